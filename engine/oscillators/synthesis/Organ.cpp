/*
 * Sums nine sine partials, one per drawbar, and an optional decaying percussion partial into the
 * voice's output. Pitch updates turn the key into phase increments, and render mixes the open
 * drawbars and moves the phases on by the block. The percussion envelope is shared by the
 * element's voices: it restarts when a percussive voice is triggered while no other is counted,
 * and its values go into a per-block buffer that the voices read. The restart therefore rests on
 * the voice count, which states join at trigger and leave when they end or are destroyed.
 */
#include "engine/oscillators/synthesis/Organ.h"

#include "engine/containers/BusMixer.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/synth/Keygroup.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr unsigned drawbars = OrganState::drawbarCount;
constexpr double twoPi = 6.283185307179586;

// A full drawbar at the centre reaches each side at 0.1767767 (half of this, by the pan law).
constexpr float drawbarLevel = 0.35355338f;

// log2 of each drawbar's frequency ratio to A 440 Hz at key 0: (69 - offset) / 12 as stored
// constants (drawbar 2, the 8', is computed from the key directly).
constexpr float drawbarExponents[drawbars] = {6.75f, 5.166667f,  0.0f,       4.75f, 4.166667f,
                                              3.75f, 3.4166667f, 3.1666667f, 2.75f};

constexpr const char* footages[drawbars] = {"16'", "5 1/3'", "8'",     "4'", "2 2/3'",
                                            "2'",  "1 3/5'", "1 1/3'", "1'"};

struct OrganTable
{
    unsigned gain[drawbars] = {};
    unsigned pan[drawbars] = {};
    unsigned percussion = 0;
    unsigned fastPercussion = 0;
    unsigned harmonic = 0;
    // Param0 .. Param20: per drawbar its gain and pan, then the three percussion switches.
    unsigned generic[2 * drawbars + 3] = {};
};

constinit OrganTable organParameters;

const OrganTable& organTable()
{
    registerParameterTables();
    return organParameters;
}

// Keeps a harmonic inside the nine entries: -1 becomes 0 and 12 becomes 8. It is applied when the
// parameter is set and again before the offset lookup, so a number written straight into the state
// cannot read past the table.
int heldHarmonic(int index) noexcept
{
    return std::clamp(index, 0, static_cast<int>(drawbars) - 1);
}

void registerOrganTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    OrganTable& t = organParameters;
    for (unsigned j = 0; j < drawbars; ++j)
    {
        // Just the 8' drawbar, index 2, starts fully out, so with the defaults a voice plays a
        // single sine at the key's own pitch.
        ParameterDescription<float> gain(unitName("DrawbarGain%1", j, UnitNaming::Index),
                                         j == 2 ? 8.0f : 0.0f, ParameterRange<float>{0.0f, 8.0f});
        makeMultiplicative(gain, false);
        t.gain[j] = registry.registerFloat(gain);
        ParameterDescription<float> pan(unitName("DrawbarPan%1", j, UnitNaming::Index), 0.0f,
                                        ParameterRange<float>{-1.0f, 1.0f}, Pan);
        t.pan[j] = registry.registerFloat(pan);
    }
    t.percussion = registry.registerBool(ParameterDescription<bool>(String("Percussion"), false));
    t.fastPercussion = registry.registerBool(ParameterDescription<bool>(String("FastPercussion"), false));
    ParameterDescription<int> harmonic(String("PercussionHarmonic"), 3,
                                       ParameterRange<int>{0, static_cast<int>(drawbars) - 1});
    harmonic.formatter = [](const ParameterOwner*, int v)
    {
        return Organ::footageToText(v);
    };
    t.harmonic = registry.registerInt(harmonic);

    // Gain and pan alternate, so drawbar j takes Param 2j and 2j + 1: drawbar 2 has Param4 and
    // Param5. The pairs fill 0 to 17, which leaves 18 to 20 for the percussion settings.
    unsigned g = 0;
    for (unsigned j = 0; j < drawbars; ++j)
    {
        t.generic[g++] = t.gain[j];
        t.generic[g++] = t.pan[j];
    }
    t.generic[g++] = t.percussion;
    t.generic[g++] = t.fastPercussion;
    t.generic[g++] = t.harmonic;
}

using S = OrganState;

float getGain(void*, const ElementState& s, unsigned j)
{
    return static_cast<const S&>(s).gains[j] * 8.0f;
}

// The parameter runs from 0 to 8 but the state keeps 0 to 1, so a drawbar at 4 is stored as 0.5.
// getGain undoes the scaling.
void setGain(void*, ElementState& s, unsigned j, float v)
{
    static_cast<S&>(s).gains[j] = v * 0.125f;
}

int getHarmonic(void*, const ElementState& s)
{
    return static_cast<const S&>(s).percussionHarmonic;
}

void setHarmonic(void*, ElementState& s, int v)
{
    // Older documents may name any number; the footage table has nine entries.
    static_cast<S&>(s).percussionHarmonic = heldHarmonic(v);
}

// 2 pi over the period in frames of a partial r times A 440 Hz at the tuning factor t.
double incrementFor(float rate, float r, float t)
{
    // At 44100 Hz with r and t at 1, the period is about 100.23 frames and the increment about
    // 0.0627 radians per frame. A rate of zero would make the increment infinite.
    const float period = rate / (r * 440.0f * t);
    return twoPi / static_cast<double>(period);
}

// The phase is taken by value, so the caller must move its own phase on by frames * increment, or
// the next block would not join up with this one.
void fillSine(float* out, double phase, double increment, unsigned frames)
{
    for (unsigned i = 0; i < frames; ++i)
    {
        out[i] = static_cast<float>(std::sin(phase));
        phase += increment;
    }
}

void startSegment(CurveSegment& segment, float seconds, float rate)
{
    segment = CurveSegment();
    const auto length = static_cast<std::uint32_t>(rate * seconds);
    // At 44100 Hz, 0.3 seconds make 13230 frames falling from 1 to 0. If the length truncates to 0
    // there is no fall to render, so the segment starts at its end value.
    segment.start = length > 0 ? 1.0 : 0.0;
    segment.current = segment.start;
    segment.end = 0.0;
    segment.skew = 0.85;
    segment.length = length;
    segment.interval = 1;
    segment.remaining = length;
    segment.prepare();
}

} // namespace

ZEQ_PARAMETER_TABLE(Organ, &registerOrganTable);

unsigned Organ::drawbarGainId(unsigned j)
{
    return j < drawbars ? organTable().gain[j] : 0;
}
unsigned Organ::drawbarPanId(unsigned j)
{
    return j < drawbars ? organTable().pan[j] : 0;
}
unsigned Organ::percussionId()
{
    return organTable().percussion;
}
unsigned Organ::fastPercussionId()
{
    return organTable().fastPercussion;
}
unsigned Organ::percussionHarmonicId()
{
    return organTable().harmonic;
}

String Organ::footageToText(int index)
{
    return String(index >= 0 && index < static_cast<int>(drawbars) ? footages[index] : "");
}

// ----- the voice state ---------------------------------------------------------------------------------

OrganState::~OrganState()
{
    // Covers a state destroyed before its voice ended, so that the element's count still drops.
    // The ended flag stops one that has already left the count from leaving it twice.
    if (counted != 0 && ended == 0)
        if (auto* owner = static_cast<Organ*>(element))
            owner->voiceEnded();
}

ElementState* OrganState::clone(ScratchArena& arena) const
{
    return new (arena) OrganState(*this);
}

bool OrganState::restartable() const
{
    return typeid(*this) == typeid(OrganState);
}

bool OrganState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const OrganState&>(prototype));
}

void OrganState::voiceEnded() noexcept
{
    if (counted != 0 && ended == 0)
        if (auto* owner = static_cast<Organ*>(element))
            owner->voiceEnded();
    // Set after the test above, which reads it; a second call then finds 1 and leaves the count
    // alone.
    ended = 1;
}

void OrganState::trigger(RenderContext&)
{
    // With the phases at 0 each partial begins at sin(0) = 0, and the partials start in the same
    // relation to each other on each trigger.
    for (double& p : phases)
        p = 0.0;
    percussionPhase = 0.0;
    ended = 0;
}

void OrganState::onVoiceEnd(RenderContext& context)
{
    OscillatorState::onVoiceEnd(context);
    if (counted == 0 || ended != 0)
        return;
    ended = 1;
    if (auto* owner = static_cast<Organ*>(element))
        owner->voiceEnded();
}

// ----- the element -------------------------------------------------------------------------------------

Organ::Organ() : Oscillator(String("Organ"), String(""), new OrganState(nullptr), new OrganState(nullptr))
{
    const OrganTable& t = organTable();
    std::vector<ParameterInfo<float>*> floats;
    for (unsigned j = 0; j < drawbars; ++j)
    {
        auto* gain = new ParameterInfo<float>(*this, t.gain[j], ParameterGetter<float>(nullptr, &getGain),
                                              ParameterSetter<float>(nullptr, &setGain));
        // The gains share one getter and setter pair, which picks the drawbar by its j argument,
        // so each info has to carry its own drawbar index.
        gain->setIndices(1, static_cast<std::uint16_t>(j));
        floats.push_back(gain);
        floats.push_back(bindStateUnit<float, &S::pans>(*this, t.pan[j], j));
    }
    std::vector<ParameterInfo<bool>*> bools{
        bindStateField<bool, &S::percussion>(*this, t.percussion),
        bindStateField<bool, &S::fastPercussion>(*this, t.fastPercussion)};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.harmonic, ParameterGetter<int>(nullptr, &getHarmonic),
                               ParameterSetter<int>(nullptr, &setHarmonic))};
    registerParameters(String("Organ"), &floats, &bools, &ints, nullptr);
}

Organ::~Organ()
{
    // The voices' states count themselves off this element: they go while it is whole.
    if (Keygroup* owner = getKeygroup())
        owner->stopVoices();
    notifyEnclosingLayer();
    emitDestroyed();
}

unsigned Organ::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, organTable().generic);
}

bool Organ::readAttributes(tinyxml2::XMLElement& node, int version)
{
    Oscillator::readAttributes(node, version);
    // The Org attributes below are read for version -1 alone; other versions are done after the
    // base class's reading. An attribute that yields no number leaves its parameter as it was.
    if (version != -1)
        return true;
    const OrganTable& t = organTable();
    for (unsigned j = 0; j < drawbars; ++j)
    {
        if (auto gain =
                parseXmlFloat(node.Attribute(unitName("OrgDrawbarVolume%1", j, UnitNaming::Index).c_str())))
            setFloatParameter(t.gain[j], *gain);
        if (auto pan = parseXmlFloat(node.Attribute(unitName("OrgPan%1", j, UnitNaming::Index).c_str())))
            setFloatParameter(t.pan[j], *pan);
    }
    if (auto on = parseXmlInt(node.Attribute("OrgPercussion")))
        setBoolParameter(t.percussion, *on > 0);
    if (auto fast = parseXmlInt(node.Attribute("OrgPercFast")))
        setBoolParameter(t.fastPercussion, *fast > 0);
    if (auto harmonic = parseXmlInt(node.Attribute("OrgPercHarmonic")))
        setIntParameter(t.harmonic, *harmonic);
    return true;
}

void Organ::prepare()
{
    Oscillator::prepare();
    // Resizing may move the storage, so the pointer and capacity are taken again below. A negative
    // block size counts as 0.
    percussionBuffer.resize(static_cast<std::size_t>(std::max(getBlockSize(), 0)), 0.0f);
    percussionBlock = 0;
    percussionFilled = 0;
    percussionValues = percussionBuffer.data();
    percussionCapacity = static_cast<std::uint32_t>(percussionBuffer.size());
}

unsigned Organ::getNumChannels()
{
    return 2;
}

void Organ::voiceEnded() noexcept
{
    // Holding at 0 matters, as triggerState restarts the percussion just when the count equals 0.
    if (activeVoices > 0)
        --activeVoices;
}

void Organ::triggerState(OscillatorState& base, RenderContext& context)
{
    auto& voice = static_cast<OrganState&>(base);
    Oscillator::triggerState(voice, context);
    // Has to run before this voice is counted, or the count could not be 0 here. With one voice
    // still counted, a second one joins the running envelope instead of restarting it.
    if (activeVoices == 0 && voice.percussion != 0)
        restartPercussion(context, voice);
    if (voice.counted == 0)
    {
        voice.counted = 1;
        ++activeVoices;
    }
    setPitch(voice, context, voice.noteNumber + voice.pitch);
}

void Organ::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& voice = static_cast<OrganState&>(base);
    const float key = voiceKey(*this, voice, pitch);
    const float t = tuningFactor(context);
    const float rate = preparedSampleRate(*this);
    for (unsigned j = 0; j < drawbars; ++j)
    {
        // At key 69, drawbar 2 has an exponent of 0, so r = 1 and the pitch is 440 Hz at a tuning
        // factor of 1; drawbar 0 has 5.75 - 6.75 = -1, so r = 0.5 and 220 Hz.
        const float r = j == 2 ? std::exp2((key - 69.0f) * 0.083333336f)
                               : std::exp2(key * 0.083333336f - drawbarExponents[j]);
        voice.increments[j] = incrementFor(rate, r, t);
    }
    // setHarmonic stores just the number, so a new harmonic is heard once the next pitch update
    // comes through here.
    const int offset = drawbarOffsets[heldHarmonic(voice.percussionHarmonic)];
    const float r = std::exp2((key + static_cast<float>(offset) - 69.0f) * 0.083333336f);
    voice.percussionIncrement = incrementFor(rate, r, t);
}

// ----- the shared percussion envelope ------------------------------------------------------------------

namespace
{

// Adds the voice's offset to the block's: 64 and 16 give frame 80. A negative render offset counts
// as 0, since the cast would turn it into a huge position.
std::uint32_t spanStart(const RenderContext& context, const OrganState& voice)
{
    return static_cast<std::uint32_t>(context.blockOffset) +
           static_cast<std::uint32_t>(std::max(voice.renderOffset, 0));
}

} // namespace

void Organ::restartPercussion(RenderContext& context, const OrganState& voice)
{
    const std::uint32_t at = spanStart(context, voice);
    // Frames before the restart keep the old envelope, for released voices still to render them.
    fillPercussion(context, voice, at);
    // Another voice may already have filled frames beyond the restart. Pulling the mark back lets
    // them be written again from the new envelope.
    percussionFilled = std::min(percussionFilled, at);
    const float rate = preparedSampleRate(*this);
    // Both decays restart, because the choice between them is made later, when frames are filled.
    startSegment(fastPercussion, 0.3f, rate);
    startSegment(normalPercussion, 0.63f, rate);
    percussionDone = false;
}

void Organ::fillPercussion(RenderContext& context, const OrganState& voice, std::uint32_t upTo)
{
    // The first fill in a new block drops the old frames and goes back to the prepared buffer, as
    // memory from the last block's arena must not be used any more.
    if (context.blockCounter != percussionBlock)
    {
        percussionBlock = context.blockCounter;
        percussionFilled = 0;
        percussionValues = percussionBuffer.data();
        percussionCapacity = static_cast<std::uint32_t>(percussionBuffer.size());
    }
    // Frames are made once per block: after one voice has filled up to 64, another asking for the
    // same 64 reads them without moving the envelope on.
    if (upTo <= percussionFilled)
        return;
    if (upTo > percussionCapacity)
    {
        // A block longer than the prepared size: its values move to the block arena, which
        // lasts as long as the block, so no write goes past the buffer.
        auto* larger = static_cast<float*>(context.getBlockArena().allocate(sizeof(float) * upTo));
        if (larger == nullptr)
            upTo = percussionCapacity;
        else
        {
            // The frames made so far move too, because voices rendered later in the block may
            // still read them.
            vecCopy(percussionFilled, percussionValues, larger);
            percussionValues = larger;
            percussionCapacity = upTo;
        }
        if (upTo <= percussionFilled)
            return;
    }
    float* out = percussionValues + percussionFilled;
    const std::uint32_t count = upTo - percussionFilled;
    std::uint32_t made = 0;
    if (!percussionDone)
    {
        // The voice that causes the fill picks the decay by its own flag, and others reading those
        // frames get the same values whatever their flag. The segment not picked stands still.
        CurveSegment& segment = voice.fastPercussion != 0 ? fastPercussion : normalPercussion;
        made = std::min(count, segment.remaining);
        if (made > 0)
            segment.render(out, made);
        if (segment.remaining == 0)
            percussionDone = true;
    }
    // Silence follows the end of the envelope: with 10 frames left and 64 wanted, the last 54 are
    // cleared.
    vecClear(count - made, out + made);
    percussionFilled = upTo;
}

const float* Organ::percussionLevels(RenderContext& context, const OrganState& voice, std::uint32_t at,
                                     std::uint32_t frames)
{
    // Both early exits mean the envelope has run out. Within the current block, frames before
    // percussionFilled may still hold its tail, so they stay readable.
    if (context.blockCounter != percussionBlock && percussionDone)
        return nullptr;
    if (context.blockCounter == percussionBlock && percussionDone && at >= percussionFilled)
        return nullptr;
    fillPercussion(context, voice, at + frames);
    if (at + frames > percussionFilled)
        return nullptr; // the block arena refused the longer block
    return percussionValues + at;
}

// ----- render ------------------------------------------------------------------------------------------

unsigned Organ::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    if (frames == 0)
        return 0;
    auto& voice = static_cast<OrganState&>(base);
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    auto* scratch = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    float* monoChannels[1] = {scratch};
    Bus mono(1, frames, monoChannels);
    mono.setSilent(false);
    const Bus* own = getBus(0);
    const std::uint32_t layout = own != nullptr && own->getChannelCount() < 2 ? 1 : 2;
    Bus out(layout, frames, outputs);
    // The partials are summed into the outputs, so whatever these held before has to go first.
    for (std::uint32_t c = 0; c < out.getChannelCount(); ++c)
        vecClear(frames, outputs[c]);
    out.setSilent(false);

    BusMix mix;
    mix.panOn = true;
    mix.gainOn = true;
    mix.layoutCorrection = false;
    for (unsigned j = 0; j < drawbars; ++j)
    {
        if (voice.gains[j] != 0.0f)
        {
            fillSine(scratch, voice.phases[j], voice.increments[j], frames);
            mix.pan = MixValue::constant(voice.pans[j]);
            mix.gain = MixValue::constant(voice.gains[j] * drawbarLevel);
            mixBusInto(mix, mono, out, frames, arena);
        }
        // Every partial keeps running, heard or not.
        voice.phases[j] += static_cast<double>(frames) * voice.increments[j];
    }

    if (voice.percussion != 0)
        if (const float* levels = percussionLevels(context, voice, spanStart(context, voice), frames))
        {
            fillSine(scratch, voice.percussionPhase, voice.percussionIncrement, frames);
            vecMultiply(frames, levels, scratch);
            mix.pan = MixValue::constant(0.0f);
            mix.gain = MixValue::constant(1.0f);
            mixBusInto(mix, mono, out, frames, arena);
            // Moves on just while there are levels to play; after the envelope's end the phase
            // stands still until a trigger resets it or the percussion is heard again.
            voice.percussionPhase += static_cast<double>(frames) * voice.percussionIncrement;
        }
    return frames;
}

} // namespace zeq
