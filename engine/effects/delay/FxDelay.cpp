/*
 * Mixes the channels down into one feedback line with a driven input and pans its echo back over
 * them with an LFO. The element holds the sync flag and the last tempo as atomics; the state holds
 * the controls, the LFO and the line. Only states other than the prototype get a line, from
 * prepare, and process leaves the audio alone until there is one. process stores the tempo first,
 * because delaySeconds and lfoFrequency turn beats into seconds and hertz with it.
 */
#include "engine/effects/delay/FxDelay.h"

#include "engine/dsp/core/ChannelLayouts.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/delay/FilteredDelaySteps.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// These hold 0 until registerFxDelayTable has filled them, so code that may run early goes through
// the static id methods, which register first.
unsigned delayTimeParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned cutoffParameterId = 0;
unsigned speedParameterId = 0;
unsigned mixParameterId = 0;
unsigned bypassDriveParameterId = 0;

constexpr float perMinute = 0.0166666675f; // 1/60 as the conversions round it
// Frames that share one set of surround pan gains, about 0.67 ms at 48 kHz.
constexpr std::uint32_t panSlice = 32;

void registerFxDelayTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const FilteredDelayIds ids = registerFilteredDelayParameters(1.0f, 0.01f);
    delayTimeParameterId = ids.delayTime;
    feedbackParameterId = ids.feedback;
    cutoffParameterId = ids.cutoff;
    speedParameterId = r.registerFloat(ParameterDescription<float>(String("Speed"), 0.5f, {0.0f, 20.0f}, SyncHertz));
    mixParameterId = registerFilteredDelayMix();
    ParameterDescription<bool> bypass(String("BypassDrive"), false);
    bypass.flags = static_cast<std::uint8_t>(bypass.flags & ~Modulable); // saved, not modulatable
    bypassDriveParameterId = r.registerBool(bypass);
}

float clampTo(float v, float lo, float hi)
{
    return v >= lo ? std::min(v, hi) : lo; // NaN gives lo
}

} // namespace

ZEQ_PARAMETER_TABLE(FxDelay, &registerFxDelayTable);

FxDelayState::FxDelayState(Element* owner) noexcept : ProcessingElementState(owner)
{
    setupTableLfo(lfo, 0, speed);
}

void FxDelayState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Done before the prototype check below, so the prototype's LFO gets the rate too.
    if (sampleRate > 0.0f)
        lfo.setSampleRate(sampleRate);
    // The prototype only carries values, so it gets no line.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const double d = double(static_cast<FxDelay*>(element)->delaySeconds(*this) * sampleRate);
    line = makeFilteredDelayLine<DrivenFilteredDelayLine>(arena, sampleRate, d);
    // restartFrom compares this with the current rate to decide whether the line can be used
    // again.
    preparedRate = sampleRate;
}

bool FxDelayState::restartable() const
{
    // An exact type match, since a derived state could have fields that restartFrom does not copy.
    return typeid(*this) == typeid(FxDelayState);
}

bool FxDelayState::restartFrom(const ElementState& prototype)
{
    // Both refusals come before anything is changed, so a false return leaves the state as it was.
    if (element == nullptr || !line)
        return false;
    auto& owner = *static_cast<FxDelay*>(element);
    const float rate = owner.getSampleRate();
    if (!(rate > 0.0f) || rate != preparedRate)
        return false;
    const auto& from = static_cast<const FxDelayState&>(prototype);
    // The values are copied one by one and the line is left out: this state keeps the line it was
    // prepared with.
    restartValuesFrom(from);
    delayTime = from.delayTime;
    feedback = from.feedback;
    cutoff = from.cutoff;
    speed = from.speed;
    mix = from.mix;
    bypassDrive = from.bypassDrive;
    lfo = from.lfo;
    // Needed after the copy, which has just replaced the LFO's own rate with the prototype's.
    lfo.setSampleRate(rate);
    // A fresh line's drive, as its constructor leaves it.
    line->drive = 0.0f;
    line->driveShape = 0.0f;
    line->scaledDrive = 0.0f;
    line->driveBypass = false;
    // Comes after the controls are copied, because delaySeconds reads delayTime from this state.
    restartFilteredLine(*line, rate, double(owner.delaySeconds(*this) * rate));
    return true;
}

void FxDelayState::reset()
{
    if (line)
        clearLine(*line);
}

ElementState* FxDelayState::clone(ScratchArena& storage) const
{
    return cloneIntoArena(*this, storage);
}

// Registering first makes an id valid even when it is asked for before an FxDelay was built.
unsigned FxDelay::delayTimeId() { registerParameterTables(); return delayTimeParameterId; }
unsigned FxDelay::feedbackId() { registerParameterTables(); return feedbackParameterId; }
unsigned FxDelay::cutoffId() { registerParameterTables(); return cutoffParameterId; }
unsigned FxDelay::speedId() { registerParameterTables(); return speedParameterId; }
unsigned FxDelay::mixId() { registerParameterTables(); return mixParameterId; }
unsigned FxDelay::bypassDriveId() { registerParameterTables(); return bypassDriveParameterId; }

FxDelay::FxDelay(const String& name) : BasicProcessingElement(String("FxDelay"), name)
{
    using S = FxDelayState;
    // Must precede the bindings below, which read the parameter ids.
    registerParameterTables();
    setDisplayType(String("FX Delay"));
    setStates(new S(this), new S(this));
    // Kept as a member, like speedInfo, because setSynced rewrites both values when the unit
    // changes.
    delayInfo = bindStateField<S, float, &S::delayTime>(*this, delayTimeParameterId);
    speedInfo = bindStateField<S, float, &S::speed>(*this, speedParameterId);
    std::vector<ParameterInfo<float>*> floats{delayInfo, bindStateField<S, float, &S::feedback>(*this, feedbackParameterId),
                                              bindStateField<S, float, &S::cutoff>(*this, cutoffParameterId), speedInfo,
                                              bindStateField<S, float, &S::mix>(*this, mixParameterId)};
    // Sync lives in the element and not in the states, so it is bound through functions on the
    // element. Its setter is setSynced, which also converts the two times.
    auto* sync = new ParameterInfo<bool>(
        *this, ProcessingElement::syncToHostId(),
        {this, +[](void* e, const ParameterOwner&) { return static_cast<FxDelay*>(e)->isSynced(); }},
        {this, +[](void* e, bool v) { static_cast<FxDelay*>(e)->setSynced(v); }});
    std::vector<ParameterInfo<bool>*> bools{sync, bindStateField<S, bool, &S::bypassDrive>(*this, bypassDriveParameterId)};
    registerParameters(String("FxDelay"), &floats, &bools, nullptr, nullptr);
}

FxDelay::~FxDelay()
{
    emitDestroyed();
}

void FxDelay::setSynced(bool on)
{
    // Without this, setting the same value twice would convert twice: at 120 bpm 0.5 s becomes 1
    // beat, and a second pass would read that as 1 s and make it 2 beats.
    if (on == isSynced())
        return;
    syncFlag.store(on, std::memory_order_relaxed);
    ElementState* prototype = getPrototypeState();
    // With no prototype there are no values to convert, and only the flag changes.
    if (prototype == nullptr)
        return;
    const float tempo = getLastTempo();
    const float v = delayInfo->readFromState(*this, *prototype);
    const float rate = speedInfo->readFromState(*this, *prototype);
    if (on)
    {
        // At 120 bpm a delay of 0.5 s is 120 * 0.5 / 60 = 1 beat, which then goes through the sync
        // index to land on a listed note value.
        delayInfo->setNow(*this, syncNoteMultiplier(beatsToSyncIndex(tempo * v * perMinute)));
        // A rate becomes beats per cycle: 0.5 Hz at 120 bpm is 120 / 0.5 / 60 = 4 beats.
        speedInfo->setNow(*this, syncNoteMultiplier(beatsToSyncIndex(tempo / rate * perMinute)));
    }
    else
    {
        // The way back, held to the parameter ranges: 1 beat at 120 bpm gives 0.5 s. The note
        // value is converted, so a time that was rounded to a note does not return to its first
        // value.
        delayInfo->setNow(*this, clampTo(59.999996f * v / tempo, 0.01f, filteredDelayLongest));
        speedInfo->setNow(*this, clampTo(tempo * perMinute / rate, 0.0f, 20.0f));
    }
}

float FxDelay::delaySeconds(const FxDelayState& s) const noexcept
{
    if (!isSynced())
        return s.delayTime;
    const float a = getLastTempo() * perMinute;
    const float t = s.delayTime / a;
    // A tempo of 0 makes t infinite for a positive delay time, which gives the longest delay; the
    // NaN of 0 / 0 fails both comparisons and gives 0.
    return t >= filteredDelayLongest ? filteredDelayLongest : (t > 0.0f ? t : 0.0f);
}

float FxDelay::lfoFrequency(const FxDelayState& s) const noexcept
{
    // Synced, speed is a length in beats, so it divides: 4 beats at 120 bpm is 2 / 4 = 0.5 Hz.
    return isSynced() ? getLastTempo() * perMinute / s.speed : s.speed;
}

bool FxDelay::processes(std::uint32_t channels) noexcept
{
    // The largest count accepted here must fit the gains array in process, which has 12 entries.
    switch (channels)
    {
    case 1: case 2: case 4: case 6: case 7: case 8: case 12:
        return true;
    default:
        return false;
    }
}

unsigned FxDelay::toParameterId(unsigned index) const
{
    // The order gives the alias index its meaning, so entries must not be moved. BypassDrive and
    // sync have no alias here.
    const unsigned list[] = {delayTimeParameterId, feedbackParameterId, cutoffParameterId, speedParameterId,
                             mixParameterId};
    return mapGenericAlias(index, list);
}

bool FxDelay::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
        readFilteredDelayLegacy(*this, node, mixParameterId, cutoffParameterId);
    return true;
}

void FxDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** ch, bool&)
{
    FxDelayState& s = static_cast<FxDelayState&>(state);
    // Stored even when the block is then passed through, so setSynced converts with the latest
    // tempo.
    noteTempo(context.transport.tempo);
    DrivenFilteredDelayLine* line = s.line.get();
    const std::uint32_t n = getChannelCount();
    if (ch == nullptr || line == nullptr || !processes(n))
        return;
    const float fs = getSampleRate();
    // Refitted per block, so that a new delay time, tempo or sync setting takes effect at the next
    // block.
    fitLineLength(*line, &line->filter, filteredDelayLength(double(delaySeconds(s) * fs), line->capacity));
    line->filter.setCutoff(s.cutoff);
    // The drive is derived from the cutoff, not from a control of its own.
    line->setDrive(s.cutoff);
    line->driveBypass = s.bypassDrive;
    const float m = s.mix;
    const float g = s.feedback;
    // One channel leaves nothing to pan, so the LFO is neither read nor advanced here.
    if (n == 1)
    {
        for (unsigned i = 0; i < frames; ++i)
        {
            const float y = tickDrivenLine(*line, ch[0][i], g);
            ch[0][i] = y * m + ch[0][i] * (1.0f - m);
        }
        return;
    }
    s.lfo.increment = phaseIncrement(lfoFrequency(s), fs);
    ScratchArena& arena = context.getRenderArena();
    // Gives the pan and wet buffers back to the arena on every way out of the function.
    const ScopedArenaMark mark(arena);
    auto* pan = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    // Stereo mixes in a single loop and needs no wet buffer.
    auto* wet = n == 2 ? nullptr : static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (pan == nullptr || (n != 2 && wet == nullptr))
    {
        // Without memory the block stays dry, but the LFO still moves on by its length, so the pan
        // keeps time.
        s.lfo.skip(frames);
        return;
    }
    for (unsigned i = 0; i < frames; ++i)
        pan[i] = s.lfo.next();
    if (n == 2)
    {
        for (unsigned i = 0; i < frames; ++i)
        {
            // Maps -1 .. 1 to 0 .. 1: -1 sends the echo fully left, 0 gives each side half, 1
            // sends it fully right. The two gains add up to 1.
            const float p = (pan[i] + 1.0f) * 0.5f;
            // Both inputs are read before either channel is overwritten.
            const float y = tickDrivenLine(*line, ch[0][i] + ch[1][i], g);
            ch[0][i] = (1.0f - p) * y * m + ch[0][i] * (1.0f - m);
            ch[1][i] = p * y * m + ch[1][i] * (1.0f - m);
        }
        return;
    }
    // Scales the sum of n channels by 1 / sqrt(n), so 0.5 for four.
    const float norm = 1.0f / std::sqrt(static_cast<float>(n));
    for (unsigned i = 0; i < frames; ++i)
    {
        float sum = 0.0f;
        for (std::uint32_t c = 0; c < n; ++c)
            sum += ch[c][i];
        // The mix is applied here, so the pan loop below adds the echo with the channel gains
        // alone. The whole block is read before that loop starts to change the channels.
        wet[i] = tickDrivenLine(*line, sum * norm, g) * m;
    }
    float gains[12] = {};
    for (unsigned j = 0; j < frames; j += panSlice)
    {
        const std::uint32_t len = std::min<std::uint32_t>(panSlice, frames - j);
        // The gains follow the LFO value at the start of the slice: 100 frames give slices at 0,
        // 32, 64 and 96, the last one 4 frames long.
        computeSurroundPanGains(pan[j], static_cast<std::int32_t>(n), gains);
        for (std::uint32_t c = 0; c < n; ++c)
        {
            // The dry signal is scaled before the echo is added; the other way round the echo
            // would be scaled down as well.
            vecScale(len, ch[c] + j, 1.0f - m);
            vecAddScaled(ch[c] + j, wet + j, gains[c], len);
        }
    }
}

} // namespace zeq
