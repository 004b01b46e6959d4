/*
 * Plays up to two sample streams and sparse noise as an excitation, then rings six tuned resonator
 * bands per channel with it. A block runs in a fixed order: streams, noise, tilt filter,
 * excitation envelope, resonator bank, stereo width. Parameter setters write into the voice
 * state's settings and mostly just raise a dirty flag; the next render turns the flagged settings
 * into coefficients. Pitch is set before a voice is triggered, because the trigger uses the read
 * increments that the pitch update leaves in the state. Parameter ids come from a table filled
 * once by the registration function and looked up by name when the element binds its parameters.
 */
#include "engine/oscillators/synthesis/HarmonicResonatorsOscillator.h"

#include "engine/containers/BusMixer.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/SampleStream.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/startup/LoadSteps.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace zeq
{

namespace
{

using S = HarmonicResonatorsOscillatorState;
using Settings = HarmonicResonatorsSettings;

// Ids handed out by the parameter registry, kept three ways: the two sample paths by slot, the
// other parameters in a fixed order for the base class, and all of them by name for idOf.
struct HarmonicTable
{
    unsigned samplePath[2] = {};
    unsigned generic[56] = {};
    std::map<std::string, unsigned> byName;
};

// Filled while the library loads, possibly before this file's own statics are constructed.
HarmonicTable& harmonicStorage()
{
    static HarmonicTable table;
    return table;
}

// Makes sure that registration has run before an id is read. The registration function itself goes
// through harmonicStorage, so that filling the table does not ask for registration again.
const HarmonicTable& harmonicTable()
{
    registerParameterTables();
    return harmonicStorage();
}

using Mapper = boost::shared_ptr<ParameterMapper>;

// A null display leaves the display name as the description's constructor made it; an empty mapper
// is passed on as it is.
ParameterDescription<float> floatParameter(const char* name, const char* display, float defaultValue, float lo,
                                           float hi, ParameterUnit unit, Mapper mapper = {}, int option = 0)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{lo, hi}, unit, option,
                                  std::move(mapper));
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

// Builds the control curve from the pair 0.8 and atEightTenths over the range 0 to hi. The three
// source gains pass about 0.5 (-6 dB) with a top of 1, the band gains pass 1 with a top of 2.
void gainSetUp(ParameterDescription<float>& d, float hi, float atEightTenths)
{
    d.controlMapper = Mapper(new CurveMapper(0.8f, atEightTenths, ParameterRange<float>{0.0f, hi}));
    makeMultiplicative(d, false);
}

// Registers each description and files the returned id under its name, then lists the ids in the
// order the base class receives them. The names are the keys that the constructor binds by, so a
// renamed parameter has to change in both places.
void registerHarmonicTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    HarmonicTable& t = harmonicStorage();
    auto keep = [&](const std::string& name, unsigned id)
    {
        t.byName[name] = id;
        return id;
    };
    for (int slot = 0; slot < 2; ++slot)
    {
        ParameterDescription<String> path(String(slot == 0 ? "SamplePath" : "SamplePath2"), sharedTexts().unset,
                                          false, true);
        // The paths belong to the element and are saved with it, but are neither modulated nor
        // computed. The cast is needed because the bit operations promote the flags to int.
        path.flags = static_cast<std::uint8_t>((path.flags | ElementLevel | Saved) & ~(Modulable | Computed));
        t.samplePath[slot] = keep(slot == 0 ? "SamplePath" : "SamplePath2", r.registerString(path));
    }
    auto addFloat = [&](const ParameterDescription<float>& d) { return keep(d.name.toStdString(), r.registerFloat(d)); };
    addFloat(floatParameter("TextureKeyFollow", "Texture KeyFollow", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    addFloat(floatParameter("TransientKeyFollow", "Transient KeyFollow", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    addFloat(floatParameter("Width", nullptr, 1.0f, 0.0f, 2.0f, NormalizedPercent));
    addFloat(floatParameter("PitchTexture", "Texture Pitch", 0.0f, -24.0f, 24.0f, NoUnit));
    addFloat(floatParameter("PitchTransient", "Transient Pitch", 0.0f, -24.0f, 24.0f, NoUnit));
    const char* gains[3][2] = {{"GainTexture", "Texture Volume"},
                               {"GainTransient", "Transient Volume"},
                               {"GainNoise", "Noise Volume"}};
    for (auto& g : gains)
    {
        ParameterDescription<float> d =
            floatParameter(g[0], g[1], 1.0f, 0.0f, 1.0f, Gain, Mapper(new DummyMapper(ParameterRange<float>{0.0f, 1.0f})));
        gainSetUp(d, 1.0f, dbToGain(-6.0f));
        addFloat(d);
    }
    addFloat(floatParameter("Mix", nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    addFloat(floatParameter("SampleStart", "Sample Start", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    addFloat(floatParameter("RandomStartDepth", "Random Start Depth", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    // Bands are numbered 1 to 6 in parameter names, but 0 to 5 in the settings arrays; the
    // constructor does the conversion.
    for (int band = 1; band <= 6; ++band)
    {
        const std::string n = std::to_string(band);
        ParameterDescription<int> coarse(String(("BandCoarse" + n).c_str()), 0, ParameterRange<int>{-24, 24}, Semitones);
        coarse.displayName = String(("Band Coarse " + n).c_str());
        keep("BandCoarse" + n, r.registerInt(coarse));
        addFloat(floatParameter(("BandFine" + n).c_str(), ("Band Fine " + n).c_str(), 0.0f, -50.0f, 50.0f, Cents));
        ParameterDescription<float> gain =
            floatParameter(("BandGain" + n).c_str(), ("Band Gain " + n).c_str(), 1.0f, 0.0f, 2.0f, Gain);
        gainSetUp(gain, 2.0f, 1.0f);
        gain.flags = static_cast<std::uint8_t>(gain.flags & ~0x10);
        addFloat(gain);
        addFloat(floatParameter(("BandCoupling" + n).c_str(), ("Band Coupling " + n).c_str(), 0.0f, 0.0f, 1.0f,
                                NormalizedPercent));
        // Band 1 alone is on by default, so a new element sounds with one resonator per channel.
        ParameterDescription<bool> enable(String(("BandEnable" + n).c_str()), band == 1);
        enable.displayName = String(("Band Enable " + n).c_str());
        keep("BandEnable" + n, r.registerBool(enable));
    }
    const char* switches[3][2] = {{"TextureOnOff", "Texture On/Off"},
                                  {"TransientOnOff", "Transient On/Off"},
                                  {"NoiseOnOff", "Noise On/Off"}};
    for (auto& s : switches)
    {
        ParameterDescription<bool> d(String(s[0]), true);
        d.displayName = String(s[1]);
        keep(s[0], r.registerBool(d));
    }
    addFloat(floatParameter("Tone", nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    addFloat(floatParameter("Decay", nullptr, 100.0f, 20.0f, 20000.0f, Milliseconds,
                            Mapper(new LogMapper(ParameterRange<float>{20.0f, 20000.0f}, 0.0)), 7));
    addFloat(floatParameter("DecayScaling", "Decay Scaling", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    addFloat(floatParameter("ModDepth", "Mod. Depth", 0.0f, 0.0f, 20.0f, Cents));
    // The position of a name is the stored mode number, so this list must keep the same order as
    // the one in couplingModeToText.
    ParameterDescription<int> coupling = namedValuesDescription("CouplingMode", 0, {"Parallel", "Reflect", "RotCirc"});
    coupling.displayName = String("Coupling Mode");
    keep("CouplingMode", r.registerInt(coupling));
    addFloat(floatParameter("Tilt", nullptr, 0.0f, -6.0f, 6.0f, Decibels));
    addFloat(floatParameter("TiltFreq", "Tilt Freq", 1000.0f, 20.0f, 20000.0f, Hertz,
                            Mapper(new LogMapper(ParameterRange<float>{20.0f, 20000.0f}, 0.0)), 7));
    ParameterDescription<float> density = floatParameter("NoiseDensity", "Noise Density", 1.0f, 0.0f, 1.0f, NoUnit);
    density.unit = NormalizedPercent;
    addFloat(density);
    addFloat(floatParameter("NoiseCutoff", "Noise Cutoff", 0.0f, -1.0f, 1.0f, Filter));
    auto curved = [](float lo, float hi) { return Mapper(new CurveMapper(0.9f, ParameterRange<float>{lo, hi})); };
    addFloat(floatParameter("AttackTime", "Attack Time", 0.0f, 0.0f, 10.0f, Seconds, curved(0.0f, 10.0f), 7));
    // The lower bound lies just below zero on purpose: a negative hold means that the envelope
    // stays open until the voice is released, while 0 means no hold at all.
    ParameterDescription<float> hold =
        floatParameter("HoldTime", "Hold Time", 0.0f, -0.00001f, 10.0f, Seconds, curved(-0.00001f, 10.0f), 7);
    hold.formatter = [](const ParameterOwner*, float v) { return HarmonicResonatorsOscillator::holdTimeToText(v); };
    hold.parser = [](const ParameterOwner*, const String& text, float& v)
    { return HarmonicResonatorsOscillator::textToHoldTime(text, v); };
    addFloat(hold);
    addFloat(floatParameter("DecayTime", "Decay Time", 1.0f, 0.005f, 10.0f, Seconds, curved(0.005f, 10.0f), 7));

    // Six bands with five parameters give 30 ids and the list below adds 26, which fills the 56
    // places of generic exactly. A further name needs a larger array.
    std::size_t k = 0;
    for (int band = 1; band <= 6; ++band)
        for (const char* name : {"BandEnable", "BandCoarse", "BandFine", "BandGain", "BandCoupling"})
            t.generic[k++] = t.byName[name + std::to_string(band)];
    for (const char* name : {"Tone", "Decay", "DecayScaling", "ModDepth", "CouplingMode", "Mix", "TextureOnOff",
                             "GainTexture", "PitchTexture", "TextureKeyFollow", "SampleStart", "RandomStartDepth",
                             "TransientOnOff", "GainTransient", "PitchTransient", "TransientKeyFollow", "NoiseOnOff",
                             "GainNoise", "NoiseDensity", "NoiseCutoff", "AttackTime", "HoldTime", "DecayTime", "Tilt",
                             "TiltFreq", "Width"})
        t.generic[k++] = t.byName[name];
}

// The setters' follow-ups on a voice state.
void noFollowUp(S&) {}
// Only marks the work: several parameter changes between two blocks then cost one recalculation in
// updateBank, not one for each change.
void markBank(S& s)
{
    s.bankDirty = true;
}
// The shelf coefficients are recalculated in render, which clears the flag.
void markTilt(S& s)
{
    s.tiltDirty = true;
}
// Unlike the bank and the tilt, the noise filter has no flag and takes the new cutoff at once.
void updateNoiseCutoff(S& s)
{
    s.noiseFilter.setCutoff(s.settings.noiseCutoff);
}

// Connects one settings field to a parameter at compile time: field is a member pointer, and after
// is a function run once the new value is stored. The lambdas capture nothing, so the unary plus
// can turn them into plain function pointers. They work on the state they are handed, which is how
// one parameter serves many voices.
template <typename V, auto field, auto after = &noFollowUp>
ParameterInfo<V>* bind(ParameterOwner& o, unsigned id)
{
    return new ParameterInfo<V>(
        o, id,
        ParameterGetter<V>(nullptr, +[](void*, const ElementState& s) -> V
                           {
                               // Switches are stored as small integers, so a bool is read as a
                               // comparison with zero and other types are converted.
                               const auto stored = static_cast<const S&>(s).settings.*field;
                               if constexpr (std::is_same_v<V, bool>)
                                   return stored != 0;
                               else
                                   return static_cast<V>(stored);
                           }),
        ParameterSetter<V>(nullptr, +[](void*, ElementState& s, V v)
                           {
                               auto& state = static_cast<S&>(s);
                               using F = std::remove_reference_t<decltype(state.settings.*field)>;
                               state.settings.*field = static_cast<F>(v);
                               // The follow-up comes after the store because it may read the new
                               // value, as updateNoiseCutoff does.
                               after(state);
                           }));
}

// The same as bind for a field that is an array over the bands. The follow-up is fixed, since all
// the band settings feed updateBank.
template <typename V, auto field> ParameterInfo<V>* bindBand(ParameterOwner& o, unsigned id, unsigned band)
{
    auto* info = new ParameterInfo<V>(
        o, id,
        ParameterGetter<V>(nullptr, +[](void*, const ElementState& s, unsigned i) -> V
                           {
                               const auto stored = (static_cast<const S&>(s).settings.*field)[i];
                               if constexpr (std::is_same_v<V, bool>)
                                   return stored != 0;
                               else
                                   return static_cast<V>(stored);
                           }),
        ParameterSetter<V>(nullptr, +[](void*, ElementState& s, unsigned i, V v)
                           {
                               auto& state = static_cast<S&>(s);
                               using F = std::remove_extent_t<std::remove_reference_t<decltype(state.settings.*field)>>;
                               (state.settings.*field)[i] = static_cast<F>(v);
                               state.bankDirty = true;
                           }));
    // Ties this parameter to its own array element: band is the zero-based index that the getter
    // and setter above receive as i.
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

} // namespace

ZEQ_PARAMETER_TABLE(HarmonicResonatorsOscillator, &registerHarmonicTable);

// ----- texts -----------------------------------------------------------------------------------------

String HarmonicResonatorsOscillator::couplingModeToText(int mode)
{
    // A mode outside 0 to 2 gives an empty text and does not index past the array.
    static const char* const names[] = {"Parallel", "Reflect", "RotCirc"};
    return String(mode >= 0 && mode < 3 ? names[mode] : "");
}

// Shows fewer decimals as the time grows and changes to seconds at 1: 0.005 is formatted from 5 ms
// with precision 2, 0.25 from 250 ms with precision 0, and 2.5 stays in seconds. The negative case
// must come first, since it would also pass the tests below it.
String HarmonicResonatorsOscillator::holdTimeToText(float v)
{
    if (v < 0.0f)
        return String("Until Released");
    if (v < 0.01f)
        return String("%1 ms").argFloat(v * 1000.0f, 2);
    if (v < 0.1f)
        return String("%1 ms").argFloat(v * 1000.0f, 1);
    if (v < 1.0f)
        return String("%1 ms").argFloat(v * 1000.0f, 0);
    return String("%1 s").argFloat(v, 2);
}

bool HarmonicResonatorsOscillator::textToHoldTime(const String& text, float& seconds)
{
    if (text.indexOf("Until Released"))
    {
        seconds = -0.00001f;
        return true;
    }
    bool ok = false;
    if (text.indexOf("ms"))
    {
        const float v = text.replace(String("ms"), String("")).trimmed().toFloat(&ok);
        if (ok)
            seconds = v / 1000.0f;
        return ok;
    }
    if (text.indexOf("s"))
    {
        // Decimal seconds: "2.5 s" is 2.5.
        const float v = text.replace(String("s"), String("")).trimmed().toFloat(&ok);
        if (ok)
            seconds = v;
        return ok;
    }
    const float v = text.trimmed().toFloat(&ok);
    if (!ok)
        return false;
    // A bare number above 50 is taken as milliseconds and a smaller one as seconds: 250 becomes
    // 0.25, while 2 stays 2.
    seconds = v > 50.0f ? v / 1000.0f : v;
    return true;
}

unsigned HarmonicResonatorsOscillator::samplePathId(int slot)
{
    // The mask folds the argument onto 0 or 1, so the array index stays in range for any int.
    return harmonicTable().samplePath[slot & 1];
}

// Looks up without inserting, and answers 0 for a name that was not registered.
unsigned HarmonicResonatorsOscillator::idOf(const char* name)
{
    const HarmonicTable& t = harmonicTable();
    auto it = t.byName.find(name);
    return it == t.byName.end() ? 0 : it->second;
}

// Upper length in samples for one delay line. At 44100 the product is about 10787.9, rounded up to
// 10788 and doubled to 21576. prepareBanks and getVoiceArenaBytes both use it, so the reserved
// memory follows the length actually asked for.
std::uint32_t HarmonicResonatorsOscillator::maxDelayFor(float sampleRate)
{
    return 2u * static_cast<std::uint32_t>(std::ceil(sampleRate * 0.244624421f));
}

// ----- the envelope ----------------------------------------------------------------------------------

void ExcitationEnvelope::setStage(std::int32_t s)
{
    // Enters a stage, or the next one that lasts at least a frame. With attack 0 and hold 0, a
    // call with 0 falls through to stage 2 at once. Stages are 0 attack, 1 hold, 2 decay and 3
    // finished.
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (s == 0)
    {
        if (attack >= 1.0f / fs)
        {
            stage = 0;
            // An exponential rise by a factor of 1000: multiplied once per frame, the level goes
            // from 0.001 to 1 in attack x fs frames.
            multiplier = std::pow(10.0f, 3.0f / (attack * fs));
            level = 0.001f;
            return;
        }
        s = 1;
    }
    if (s == 1)
    {
        stage = 1;
        // A positive hold must last at least one frame. A negative one holds only as long as the
        // voice has not been released.
        if (hold >= 1.0f / fs || (hold < 0.0f && !released))
        {
            level = 1.0f;
            multiplier = 1.0f;
            return;
        }
        s = 2;
    }
    if (s == 2)
    {
        stage = 2;
        level = 1.0f;
        // The mirror of the attack: the level falls from 1 to 0.001, that is by 60 dB, in decay
        // seconds.
        multiplier = std::pow(10.0f, -3.0f / (fs * decay));
        return;
    }
    stage = s;
    level = 0.001f;
    multiplier = 0.0f;
}

// Writes n envelope values and moves the envelope on by n frames, so it may be called only once
// per block. Stage changes are decided from elapsed, the time in seconds since the start, and not
// from the level.
void ExcitationEnvelope::process(float* out, std::uint32_t n)
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const float step = 1.0f / fs;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        bool openHold = false;
        // setStage may go straight on to decay here when there is no hold.
        if (stage == 0 && elapsed >= attack)
            setStage(1);
        // The hold ends either by time or, when it is negative, by the release flag. Until that
        // flag is set, openHold keeps the end test below from closing the envelope.
        if (stage == 0 || stage == 1)
        {
            if ((hold >= 0.0f && elapsed >= attack + hold) || (hold < 0.0f && released))
            {
                stage = 2;
                level = 1.0f;
                multiplier = std::pow(10.0f, -3.0f / (fs * decay));
            }
            else if (hold < 0.0f && stage == 1)
                openHold = true;
        }
        if (!openHold && stage <= 2 && elapsed >= attack + std::max(hold, 0.0f) + decay)
        {
            stage = 3;
            level = 0.001f;
            multiplier = 0.0f;
        }
        // The clamp catches rounding in the attack, and also a rise that began above 0.001, as it
        // can after releaseVoice.
        level = std::min(level * multiplier, 1.0f);
        // Shifts and rescales so that the floor of 0.001 comes out as 0 and a level of 1 as 1;
        // without it the envelope would end on a small step.
        out[i] = stage == 3 ? 0.0f : (level - 0.001f) * 1.001001f;
        // The clock stands still during an open hold. With attack 0.1 and decay 1, a note held for
        // five seconds still has elapsed near 0.1 at release, so it gets its full second of decay.
        if (!(stage == 1 && hold < 0.0f))
            elapsed += step;
    }
}

// ----- the voice state --------------------------------------------------------------------------------

HarmonicResonatorsOscillatorState::HarmonicResonatorsOscillatorState(const HarmonicResonatorsOscillatorState& other) noexcept
    : OscillatorState(other), settings(other.settings)
{
}

// The state owns its two streams. voiceEnded gives them up earlier, when the voice finishes, and
// this covers a state that is destroyed before that.
HarmonicResonatorsOscillatorState::~HarmonicResonatorsOscillatorState()
{
    for (SampleStream*& stream : streams)
        TextureSlots::destroyStream(stream);
}

// May be null: the constructor of the element creates its own two states with a null element, so
// callers test the result.
HarmonicResonatorsOscillator* HarmonicResonatorsOscillatorState::owner() const noexcept
{
    return static_cast<HarmonicResonatorsOscillator*>(element);
}

// The copy constructor takes over only the base part and the settings. Streams, banks and envelope
// start afresh, so two voices never share a stream.
ElementState* HarmonicResonatorsOscillatorState::clone(ScratchArena& into) const
{
    auto* state = new (into) HarmonicResonatorsOscillatorState(*this);
    // The clone must remember the arena it lives in, because prepareBanks hands it to the banks
    // for their delay lines. The allocation can yield null, hence the test.
    if (state != nullptr)
        state->arena = &into;
    return state;
}

// Takes the bus width if there is one, otherwise that of the widest loaded sample. The cap at
// maxChannels protects the per-channel arrays of the state.
unsigned HarmonicResonatorsOscillatorState::channelCount() const
{
    unsigned channels = getBusChannelCount(0);
    if (channels == 0)
        if (HarmonicResonatorsOscillator* o = owner())
            channels = o->getSlots().widestLoaded();
    return std::min(channels, maxChannels);
}

bool HarmonicResonatorsOscillatorState::restartable() const
{
    // restartFrom rebuilds exactly this class in place, which would cut down an object of a
    // derived class; such a state therefore reports false.
    return typeid(*this) == typeid(HarmonicResonatorsOscillatorState);
}

// Reuses a finished voice's memory for a new note. The delay lines are moved aside, the object is
// destroyed and copied anew from the prototype, and the lines are moved back, so they need not be
// taken from the arena again.
bool HarmonicResonatorsOscillatorState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const HarmonicResonatorsOscillatorState&>(prototype);
    const unsigned channels = linesChannels;
    // Lines exist for linesChannels channels only, so another width cannot reuse them. The test
    // comes before anything is changed, which leaves the state intact on a refusal.
    if (from.channelCount() != channels)
        return false;
    // Rate, block size and arena must be read out now, since destroy_at ends the life of the
    // members that hold them.
    const float sampleRate = getSampleRate();
    const int blockSize = getBlockSize();
    ScratchArena* const into = arena;
    DelayLine kept[maxChannels][HarmonicResonatorBank::bandCount];
    for (unsigned c = 0; c < channels; ++c)
        for (int j = 0; j < HarmonicResonatorBank::bandCount; ++j)
            kept[c][j] = std::move(banks[c].lines[j]);
    // Rebuilt as a clone makes it, so no field of the last note is left behind.
    std::destroy_at(this);
    // From here on the new object is reached through copy.
    auto* copy = std::construct_at(this, from);
    copy->arena = into;
    for (unsigned c = 0; c < channels; ++c)
        for (int j = 0; j < HarmonicResonatorBank::bandCount; ++j)
            copy->banks[c].lines[j] = std::move(kept[c][j]);
    // The true keeps the lines just put back: the banks are restarted rather than prepared with
    // memory from the arena.
    copy->prepareBanks(sampleRate, blockSize, true);
    return true;
}

void HarmonicResonatorsOscillatorState::voiceEnded() noexcept
{
    for (SampleStream*& stream : streams)
        TextureSlots::destroyStream(stream);
}

void HarmonicResonatorsOscillatorState::prepare(float sampleRate, int blockSize)
{
    prepareBanks(sampleRate, blockSize, false);
}

// Common part of a first preparation and a restart. It sets up the rate-dependent parts, for as
// many channels as channelCount gives at this moment.
void HarmonicResonatorsOscillatorState::prepareBanks(float sampleRate, int blockSize, bool linesKept)
{
    OscillatorState::prepare(sampleRate, blockSize);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const std::uint32_t longest = HarmonicResonatorsOscillator::maxDelayFor(fs);
    const unsigned channels = channelCount();
    for (unsigned c = 0; c < channels; ++c)
    {
        if (linesKept)
            banks[c].restart(fs);
        else
            banks[c].prepare(fs, HarmonicResonatorBank::maxChunk, longest, arena);
        tiltSections[c].reset();
    }
    // Records how many channels own lines, which restartFrom compares later.
    linesChannels = channels;
    envelope.sampleRate = fs;
    noiseFilter.prepare(static_cast<int>(std::max(channels, 1u)), fs);
    noiseFilter.setCutoff(settings.noiseCutoff);
    // Coefficients depend on the sample rate, so both sets are recalculated in the next render
    // even if no parameter changes.
    bankDirty = true;
    tiltDirty = true;
}

void HarmonicResonatorsOscillatorState::trigger(RenderContext& context)
{
    random = juce::Random();
    // The times are copied at the start of the note; later changes to these three parameters do
    // not touch a running envelope.
    envelope.attack = settings.attackTime;
    envelope.hold = settings.holdTime;
    envelope.decay = settings.decayTime;
    envelope.released = 0;
    envelope.elapsed = 0.0f;
    envelope.setStage(0);
    HarmonicResonatorsOscillator* o = owner();
    if (o == nullptr)
        return;
    TextureSlots& slots = o->getSlots();
    // Slot 0 is the texture and slot 1 the transient. Only the texture gets an offset start; the
    // transient keeps u at 0 and starts at the beginning of its span.
    for (int slot = 0; slot < 2; ++slot)
    {
        float u = 0.0f;
        if (slot == 0)
        {
            // The generator's seed lives in the element, not in the voice, so successive notes
            // draw different numbers. The arithmetic relies on unsigned wrap-around.
            o->randomSeed = o->randomSeed * 1664525u + 1013904223u;
            const float r = static_cast<float>(static_cast<double>(o->randomSeed) / 4294967296.0);
            // The sum wraps at the end of the span: a start of 0.75 with r 0.5 and depth 1 gives
            // 1.25 and so 0.25. A start of exactly 1 without depth wraps to 0.
            u = std::fmod(settings.sampleStart + r * settings.randomStartDepth, 1.0f);
        }
        const PlaybackOptions& own = slots.optionsOf(slot);
        // Keeps the unsigned difference below from wrapping when end lies before start; the span
        // is then empty. With start 1000, end 5000 and u 0.25 the position is 2000.
        const std::uint32_t stop = std::max(own.end, own.start);
        readPosition[slot] = static_cast<double>(own.start) + static_cast<double>(stop - own.start) * u;
        // Playback runs forwards, so the sign is dropped. An increment that is still zero becomes
        // 1, as the position would not move otherwise.
        readIncrement[slot] = std::fabs(readIncrement[slot]) > 0.0 ? std::fabs(readIncrement[slot]) : 1.0;
        // The voice plays forwards, the first slot looped over its play span at the least.
        PlaybackOptions options = own;
        // Changes are made on a copy, which leaves the slot's own options as they are for other
        // voices.
        options.playDirection = 0;
        if (slot == 1)
            options.hasLoop = false;
        else if (!options.loopIsPlayed())
        {
            options.loop = SampleLoop(0, options.start, options.end);
            options.hasLoop = true;
        }
        slots.restartStream(slot, context, options, voiceOptions[slot], streams[slot]);
    }
}

void HarmonicResonatorsOscillatorState::onVoiceEnd(RenderContext& context)
{
    OscillatorState::onVoiceEnd(context);
    // Ends an open hold: the next call of process leaves stage 1 for the decay.
    envelope.released = 1;
}

// Combines the rate from setPitch with the slot's own pitch parameter. It runs on a pitch update
// and does nothing until the state is prepared, as the sample rate is needed.
void HarmonicResonatorsOscillatorState::updatePlaybackIncrement(int slot)
{
    const float pitch = slot == 0 ? settings.pitchTexture : settings.pitchTransient;
    if (HarmonicResonatorsOscillator* o = owner(); o != nullptr && isPrepared())
        o->getSlots().updateIncrement(slot, getSampleRate(), playbackRate[slot], pitch, readIncrement[slot]);
}

// Recalculates the tuning, decay, tone and mix of the six bands when something has marked them,
// and copies the same values to each channel's bank. Called from render before the banks run.
void HarmonicResonatorsOscillatorState::updateBank()
{
    if (!bankDirty)
        return;
    bankDirty = false;
    HarmonicResonatorsOscillator* o = owner();
    const float fs = getSampleRate() > 0.0f ? getSampleRate() : 44100.0f;
    const float b = static_cast<float>(o != nullptr ? o->getBaseNote() : 60) + resonatorPitch;
    // Period in samples of the resonator note, with note 69 at 440 Hz: at 44100 it is about
    // 100.23. The band periods below differ from it only by coarse semitones and fine cents, so a
    // coarse of 12 halves it to about 50.11.
    const float base = fs * std::exp2((b - 69.0f) * -0.083333336f) * 0.0022727272f;
    const unsigned channels = channelCount();
    const float mix = settings.mix;
    for (int j = 0; j < 6; ++j)
    {
        const float period = fs *
                             std::exp2((static_cast<float>(settings.bandCoarse[j]) + b + settings.bandFine[j] * 0.01f -
                                        69.0f) *
                                       -0.083333336f) *
                             0.0022727272f;
        // Gain per pass through the line, from a 60 dB fall over Decay. With scaling 1 the
        // exponent uses the band's own period, so all bands fade in the same time; with 0 they
        // share one gain and long periods ring longer. For period and base of 100.23, a rate of
        // 44100 and 100 ms it is about 0.855.
        const float feedback = std::pow(10.0f, -3.0f * base * std::pow(period / base, settings.decayScaling) /
                                                   (fs * settings.decay * 0.001f));
        // The cutoff runs exponentially from 440 Hz at tone 0 to 20000 Hz at tone 1, and is passed
        // as a fraction of the sample rate.
        const OnePoleCoeffs tone =
            OnePoleSection::makeLowPass(440.0 * std::pow(45.45454545454545, static_cast<double>(settings.tone)) / fs);
        for (unsigned c = 0; c < channels; ++c)
        {
            HarmonicResonatorBank& bank = banks[c];
            bank.enable[j] = settings.bandEnable[j];
            bank.coupling[j] = settings.bandCoupling[j];
            bank.feedback[j] = feedback;
            // Lowers the input as the feedback rises, so long decays do not grow louder in
            // proportion: a feedback of 0.855 gives about 0.52. The max keeps the root defined
            // should the feedback exceed 1.
            bank.inputScale[j] = std::sqrt(std::max(0.0f, 1.0f - feedback * feedback));
            bank.wetGain[j] = mix * settings.bandGain[j];
            bank.modulation[j].jitterDepth = static_cast<float>(settings.modDepth * 0.0005776226504666211);
            bank.setPeriod(j, period);
            bank.tone[j].setCoefficients(tone);
        }
    }
    for (unsigned c = 0; c < channels; ++c)
    {
        // Dry and wet share one Mix: at 1 the excitation itself is no longer passed through, at 0
        // the wet gains are all zero.
        banks[c].dryGain = 1.0f - mix;
        banks[c].couplingMode = settings.couplingMode;
    }
}

// ----- the element --------------------------------------------------------------------------------------

HarmonicResonatorsOscillator::HarmonicResonatorsOscillator()
    : TextureSlotsOscillator(String("HarmonicResonatorsOscillator"),
                             new HarmonicResonatorsOscillatorState(nullptr),
                             new HarmonicResonatorsOscillatorState(nullptr), harmonicTable().samplePath[0],
                             harmonicTable().samplePath[1], harmonicTable().generic)
{
    // Each parameter is bound to its settings field together with the follow-up it needs. A field
    // that updateBank reads must carry markBank, or a change stays unheard until something else
    // marks the bank.
    ParameterOwner& o = *this;
    auto id = [](const char* name) { return idOf(name); };
    std::vector<ParameterInfo<float>*> floats{
        bind<float, &Settings::textureKeyFollow>(o, id("TextureKeyFollow")),
        bind<float, &Settings::transientKeyFollow>(o, id("TransientKeyFollow")),
        bind<float, &Settings::width>(o, id("Width")),
        bind<float, &Settings::pitchTexture, &updateSlotIncrement<S, 0>>(o, id("PitchTexture")),
        bind<float, &Settings::pitchTransient, &updateSlotIncrement<S, 1>>(o, id("PitchTransient")),
        bind<float, &Settings::gainTexture>(o, id("GainTexture")),
        bind<float, &Settings::gainTransient>(o, id("GainTransient")),
        bind<float, &Settings::gainNoise>(o, id("GainNoise")),
        bind<float, &Settings::mix, &markBank>(o, id("Mix")),
        bind<float, &Settings::sampleStart>(o, id("SampleStart")),
        bind<float, &Settings::randomStartDepth>(o, id("RandomStartDepth")),
        bind<float, &Settings::tone, &markBank>(o, id("Tone")),
        bind<float, &Settings::decay, &markBank>(o, id("Decay")),
        bind<float, &Settings::decayScaling, &markBank>(o, id("DecayScaling")),
        bind<float, &Settings::modDepth, &markBank>(o, id("ModDepth")),
        bind<float, &Settings::tilt, &markTilt>(o, id("Tilt")),
        bind<float, &Settings::tiltFreq, &markTilt>(o, id("TiltFreq")),
        bind<float, &Settings::noiseDensity>(o, id("NoiseDensity")),
        bind<float, &Settings::noiseCutoff, &updateNoiseCutoff>(o, id("NoiseCutoff")),
        bind<float, &Settings::attackTime>(o, id("AttackTime")),
        bind<float, &Settings::holdTime>(o, id("HoldTime")),
        bind<float, &Settings::decayTime>(o, id("DecayTime"))};
    std::vector<ParameterInfo<bool>*> bools{bind<bool, &Settings::textureOn>(o, id("TextureOnOff")),
                                            bind<bool, &Settings::transientOn>(o, id("TransientOnOff")),
                                            bind<bool, &Settings::noiseOn>(o, id("NoiseOnOff"))};
    std::vector<ParameterInfo<int>*> ints{
        bind<int, &Settings::couplingMode, &markBank>(o, id("CouplingMode"))};
    for (unsigned band = 0; band < 6; ++band)
    {
        const std::string n = std::to_string(band + 1);
        ints.push_back(bindBand<int, &Settings::bandCoarse>(o, idOf(("BandCoarse" + n).c_str()), band));
        floats.push_back(bindBand<float, &Settings::bandFine>(o, idOf(("BandFine" + n).c_str()), band));
        floats.push_back(bindBand<float, &Settings::bandGain>(o, idOf(("BandGain" + n).c_str()), band));
        floats.push_back(bindBand<float, &Settings::bandCoupling>(o, idOf(("BandCoupling" + n).c_str()), band));
        bools.push_back(bindBand<bool, &Settings::bandEnable>(o, idOf(("BandEnable" + n).c_str()), band));
    }
    registerWithSlotPaths("HarmonicResonatorsOscillator", floats, bools, ints, "Harmonic Resonators");
}

HarmonicResonatorsOscillator::~HarmonicResonatorsOscillator()
{
    releaseSlots();
    emitDestroyed();
}

// Sizes one voice's arena for six delay lines per channel plus two streams. The line formula has
// to cover what prepareBanks requests, so a longer line or another band needs a change here as
// well.
std::size_t HarmonicResonatorsOscillator::getVoiceArenaBytes()
{
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : 48000.0f;
    const std::size_t longest = maxDelayFor(rate);
    const std::size_t line =
        TextureSlots::round16((HarmonicResonatorBank::maxChunk * 2 + longest + 6) * sizeof(float));
    const std::size_t channels = std::min<std::size_t>(getNumChannels(), TextureSlots::maxChannels);
    return Oscillator::getVoiceArenaBytes() + channels * 6 * line + 2 * (sizeof(SampleStream) + 65536);
}

// After the base class has handled the release, restarts the envelope of the voice's own state
// from its current level. The shared state is left alone.
void HarmonicResonatorsOscillator::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    Oscillator::releaseVoice(context, event);
    OscillatorState* base = stateIn(context);
    if (base == nullptr || base == getSharedState())
        return;
    ExcitationEnvelope& e = static_cast<S*>(base)->envelope;
    // At least 10 ms, so that setStage(0) really enters the attack and does not fall through to a
    // later stage. The trigger loads the attack from the settings again, so this lasts for the
    // current note only.
    if (e.attack <= 0.01f)
        e.attack = 0.01f;
    // setStage(0) puts the level at 0.001, so the old one is saved first and restored afterwards;
    // the output would jump otherwise.
    const float was = e.level;
    e.setStage(0);
    e.elapsed = 0.0f;
    e.released = 0;
    e.level = was > 0.001f ? was : 0.001f;
}

void HarmonicResonatorsOscillator::triggerState(OscillatorState& state, RenderContext& context)
{
    // The pitch comes first so that resonatorPitch and the read increments belong to this note
    // when the base class starts the state.
    setPitch(state, context, state.noteNumber + state.pitchOffset);
    Oscillator::triggerState(state, context);
    // Remembers the newest voice; render publishes play positions for that one only.
    if (VoiceContext* voice = context.getVoiceContext())
        lastVoiceId.store(voice->getId(), std::memory_order_relaxed);
}

// Derives the resonator tuning and a playback rate for each slot. The distance from the base note
// is scaled by note tracking, and for the slots by their key follow too. The offset o is removed
// before that scaling and added back whole. With reference 440, base note 60, pitch 72, full
// tracking and no offsets, the resonators get 12 and a slot with follow 1 gets rate 2; with follow
// 0 the slot stays at rate 1.
void HarmonicResonatorsOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<S&>(base);
    const double p = getPitchOffset();
    const double reference = context.getTuningReference();
    const double b = getBaseNote();
    const double n = getNoteTracking();
    const double o = state.pitchOffset;
    const auto r = static_cast<float>(12.0 * std::log2(reference / 440.0) + p + o + n * (pitch - b - o));
    // Recalculating six bands is costly, so a repeated call with the same pitch leaves the bank
    // unmarked.
    if (r != state.resonatorPitch)
    {
        state.resonatorPitch = r;
        state.bankDirty = true;
    }
    const double follow[2] = {state.settings.textureKeyFollow, state.settings.transientKeyFollow};
    for (int slot = 0; slot < 2; ++slot)
    {
        const double y = o + n * follow[slot] * (pitch - b - o);
        state.playbackRate[slot] = static_cast<float>(std::exp2((p + y) / 12.0) * reference / 440.0);
        state.updatePlaybackIncrement(slot);
    }
}

unsigned HarmonicResonatorsOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames,
                                              float** outputs)
{
    auto& state = static_cast<S&>(base);
    const unsigned channels = state.channelCount();
    const bool offline = context.transport.offline != 0;
    // Read before the envelope moves on in this block. Once it is finished, no stream is read and
    // no noise is made, but the bank still runs on silence so that its lines can ring out.
    const bool finished = state.envelope.stage == 3;
    const std::uint8_t on[2] = {state.settings.textureOn, state.settings.transientOn};
    const float gains[2] = {state.settings.gainTexture, state.settings.gainTransient};

    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    // Takes one block-long buffer from the render arena. The result can be null, so the users
    // below test it before writing.
    auto buffer = [&]()
    {
        return static_cast<float*>(arena.allocate(TextureSlots::round16(frames * sizeof(float))));
    };
    auto buffers = [&](unsigned count, float** pointers)
    {
        for (unsigned c = 0; c < count; ++c)
            if ((pointers[c] = buffer()) == nullptr)
                return false;
        return true;
    };

    // Which slot leads: the wider one when both stream, else the one that does; none when
    // neither slot streams.
    int first = -1;
    if (state.streams[0] != nullptr && state.streams[1] != nullptr)
        first = slots.channelsOf(1) > slots.channelsOf(0) ? 1 : 0;
    else if (state.streams[0] != nullptr)
        first = 0;
    else if (state.streams[1] != nullptr)
        first = 1;

    // Counts the leading frames of the outputs that hold valid signal. What lies beyond is
    // undefined until it is cleared, and the steps below keep to that.
    unsigned k1 = 0;
    if (first >= 0)
    {
        const unsigned m = slots.channelsOf(first);
        float* read[TextureSlots::maxChannels] = {};
        // A sample with two or more channels that fit the output is read straight into it, which
        // saves a buffer and a mix. A mono sample takes the way through mixInto.
        const bool direct = m >= 2 && m <= channels;
        bool ready = true;
        if (direct)
            for (unsigned c = 0; c < m; ++c)
                read[c] = outputs[c];
        else
            ready = m <= TextureSlots::maxChannels && buffers(m, read);
        if (!finished && ready)
            k1 = state.streams[first]->readFrames(read, state.readPosition[first], frames, state.readIncrement[first],
                                                  offline, 2);
        // The stream is read even when its switch is off, and its frames are dropped afterwards.
        // What a direct read left in the outputs is overwritten later, because k1 is 0.
        if (!on[first])
            k1 = 0;
        else if (k1 > 0)
        {
            if (!direct)
            {
                for (unsigned c = 0; c < channels; ++c)
                    vecClear(k1, outputs[c]);
                TextureSlots::mixInto(read, m, outputs, channels, k1, std::nullopt, 1.0f, arena);
            }
            else
                for (unsigned c = m; c < channels; ++c)
                    vecClear(k1, outputs[c]);
            for (unsigned c = 0; c < channels; ++c)
                vecScale(k1, outputs[c], gains[first]);
        }
    }
    if (first >= 0 && state.streams[1 - first] != nullptr)
    {
        const int second = 1 - first;
        const unsigned m = slots.channelsOf(second);
        float* read[TextureSlots::maxChannels] = {};
        unsigned k2 = 0;
        if (!finished && m <= TextureSlots::maxChannels && buffers(m, read))
            k2 = state.streams[second]->readFrames(read, state.readPosition[second], frames,
                                                   state.readIncrement[second], offline, 2);
        if (!on[second])
            k2 = 0;
        else
        {
            // The second slot is added to the first, so frames the first did not fill must be
            // cleared beforehand. With k1 100 and k2 256, frames 100 to 255 are cleared, then 256
            // frames are mixed in.
            if (k2 > k1)
                for (unsigned c = 0; c < channels; ++c)
                    vecClear(k2 - k1, outputs[c] + k1);
            if (k2 > 0)
                TextureSlots::mixInto(read, m, outputs, channels, k2, std::nullopt, gains[second], arena);
        }
        k1 = std::max(k1, k2);
    }
    // Silences the rest of the block; without any stream this is the whole block.
    for (unsigned c = 0; c < channels; ++c)
        if (k1 < frames)
            vecClear(frames - k1, outputs[c] + k1);

    const float fs = state.getSampleRate() > 0.0f ? state.getSampleRate() : 44100.0f;
    // Without a stream in either slot there is no excitation at all.
    if (state.settings.noiseOn && !finished && first >= 0)
    {
        // The squared density is the share of frames that carry noise; the floor avoids a division
        // by zero and leaves about one frame in 10000 at density 0.
        const float d = std::max(state.settings.noiseDensity * state.settings.noiseDensity, 0.0001f);
        float* noise[TextureSlots::maxChannels] = {};
        if (buffers(channels, noise))
        {
            for (unsigned c = 0; c < channels; ++c)
                for (unsigned i = 0; i < frames; ++i)
                {
                    const float v = state.random.nextFloat();
                    // One random number both picks the frame and gives its value: numbers below d
                    // are stretched from 0..d to -1..1. At density 0.5, d is 0.25, so v 0.1875
                    // gives 0.5 and v 0.3 gives silence.
                    noise[c][i] = v < d ? v * 2.0f / d - 1.0f : 0.0f;
                }
            state.noiseFilter.process(noise, frames, static_cast<int>(channels));
            for (unsigned c = 0; c < channels; ++c)
                vecAddScaled(outputs[c], noise[c], state.settings.gainNoise, frames);
        }
    }

    if (state.tiltDirty)
    {
        state.tiltDirty = false;
        const double tilt = state.settings.tilt;
        // The two shelf gains are reciprocal: a tilt of 6 gives about 0.5 and 2, a tilt of 0 gives
        // 1 for both.
        const OnePoleCoeffs shelf = OnePoleSection::makeShelf(state.settings.tiltFreq / fs, std::pow(10.0, -tilt / 20.0),
                                                              std::pow(10.0, tilt / 20.0));
        for (unsigned c = 0; c < channels; ++c)
            state.tiltSections[c].setCoefficients(shelf);
    }
    for (unsigned c = 0; c < channels; ++c)
        state.tiltSections[c].process(outputs[c], frames);

    float* envelope = buffer();
    float* bandBuffers[6] = {};
    // The bank needs the envelope and all six band buffers, and is skipped for this block if one
    // is lacking.
    const bool haveBands = envelope != nullptr && buffers(6, bandBuffers);
    if (envelope != nullptr)
    {
        // Calculated once and then applied to all channels, since a call for each channel would
        // run the envelope too fast.
        state.envelope.process(envelope, frames);
        for (unsigned c = 0; c < channels; ++c)
            vecMultiply(frames, envelope, outputs[c]);
    }
    if (haveBands)
    {
        // Must come before the banks run, so that this block already uses the current pitch and
        // settings.
        state.updateBank();
        for (unsigned c = 0; c < channels; ++c)
            state.banks[c].process(outputs[c], bandBuffers, envelope, frames);
    }

    const float width = state.settings.width;
    // Scales the difference of the channels and keeps their sum. Width 0 gives both sides the
    // mean; with left 1, right 0 and width 2 the result is 1.5 and -0.5. Width 1 would change
    // nothing and is skipped.
    if (channels == 2 && width != 1.0f)
    {
        float* l = outputs[0];
        float* r = outputs[1];
        for (unsigned i = 0; i < frames; ++i)
        {
            const float sum = l[i] + r[i];
            const float side = width * (l[i] - r[i]);
            l[i] = (sum + side) * 0.5f;
            r[i] = (sum - side) * 0.5f;
        }
    }

    // Only the newest voice reports, so that voices do not overwrite each other's positions. A
    // slot that is switched off reports 0, and so do both slots when the streams did not fill the
    // block.
    if (VoiceContext* voice = context.getVoiceContext())
        if (voice->getId() == lastVoiceId.load(std::memory_order_relaxed))
            for (int slot = 0; slot < 2; ++slot)
                publishedPosition[slot].store(on[slot] && first >= 0 && k1 == frames ? state.readPosition[slot] : 0.0,
                                              std::memory_order_relaxed);
    return frames;
}

} // namespace zeq
