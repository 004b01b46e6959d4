/*
 * Registers the resonator's parameters, binds them to a State and turns their values into
 * coefficients for one HarmonicResonatorBank per channel. Setters and voice notes only store a
 * value and raise the dirty flag; the next process call recomputes the coefficients and then runs
 * each channel through its bank. The banks must have been prepared first, since the channel count
 * and the delay capacity that limits the periods come from there. Parameter ids live in one table
 * shared by the whole file, so code that reads them triggers registration beforehand.
 */
#include "engine/effects/filters/HarmonicResonators.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = HarmonicResonators::State;
using Band = State::Band;
constexpr int bandCount = HarmonicResonators::bandCount;

// Arrays are indexed by zero-based band. The ids stay 0 until the table function has run. The
// trailing underscore in gain_ tells the global gain from the per-band array.
struct Ids
{
    unsigned coarse[bandCount] = {}, fine[bandCount] = {}, gain[bandCount] = {}, coupling[bandCount] = {},
             enable[bandCount] = {};
    unsigned note = 0, tone = 0, decay = 0, decayScaling = 0, gain_ = 0, mix = 0, modDepth = 0, couplingMode = 0,
             keyTracking = 0;
} ids;

// Takes the description by value, so a temporary can receive its display name inside the
// registerFloat call.
ParameterDescription<float> named(ParameterDescription<float> d, const String& display)
{
    d.displayName = display;
    return d;
}

// Fills ids. The units chosen here are relied on by updateCoefficients, which converts fine from
// cents with 0.01, decay from milliseconds with 0.001 and gain from decibels with 0.05; a changed
// unit needs a changed factor there.
void registerHarmonicResonatorsTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    for (int k = 0; k < bandCount; ++k)
    {
        // Names count bands from 1 while the arrays count from 0: k = 0 registers BandCoarse1 into
        // ids.coarse[0].
        const int n = k + 1;
        ParameterDescription<int> coarse(String("BandCoarse%1").arg(n), 0, {-24, 24}, Semitones);
        coarse.displayName = String("Coarse %1").arg(n);
        ids.coarse[k] = r.registerInt(coarse);
        ids.fine[k] = r.registerFloat(named(
            ParameterDescription<float>(String("BandFine%1").arg(n), 0.0f, {-50.0f, 50.0f}, Cents),
            String("Fine %1").arg(n)));
        // The gain set-up of the engine's gain parameters: multiplicative modulation, 0 dB at 80 %
        // of the travel.
        const ParameterRange<float> gainRange{0.0f, 2.0f};
        ParameterDescription<float> gain(String("BandGain%1").arg(n), 1.0f, gainRange, ParameterUnit::Gain, 0,
                                         boost::shared_ptr<ParameterMapper>(new CurveMapper(0.8f, 1.0f, gainRange)));
        gain.displayName = String("Gain %1").arg(n);
        gain.modulation.reset(new MultiplicativeParameterModulation);
        gain.envelopeOption = 1;
        // Clears only the RangeChecked bit and leaves the other flags as the description set them.
        gain.flags = static_cast<uint8_t>(gain.flags & ~RangeChecked);
        ids.gain[k] = r.registerFloat(gain);
        ids.coupling[k] = r.registerFloat(named(
            ParameterDescription<float>(String("BandCoupling%1").arg(n), 0.0f, {0.0f, 1.0f}, NormalizedPercent),
            String("Coupling %1").arg(n)));
        // Of the bands, only the first is enabled by default.
        ParameterDescription<bool> enable(String("BandEnable%1").arg(n), k == 0);
        enable.displayName = String("Enable %1").arg(n);
        ids.enable[k] = r.registerBool(enable);
    }
    ids.note = r.registerInt(ParameterDescription<int>(String("Note"), 48, {12, 84}, MidiKey));
    ids.tone = r.registerFloat(ParameterDescription<float>(String("Tone"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
    ids.decay = r.registerFloat(
        ParameterDescription<float>(String("Decay"), 100.0f, {20.0f, 20000.0f}, Milliseconds, 7,
                                    boost::make_shared<LogMapper>(ParameterRange<float>{20.0f, 20000.0f}, 0.0)));
    ids.decayScaling = r.registerFloat(named(
        ParameterDescription<float>(String("DecayScaling"), 0.0f, {0.0f, 1.0f}, NormalizedPercent),
        String("Decay Scaling")));
    ids.gain_ = r.registerFloat(ParameterDescription<float>(String("Gain"), 0.0f, {-20.0f, 20.0f}, Decibels));
    ids.mix = r.registerFloat(ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
    ids.modDepth = r.registerFloat(
        named(ParameterDescription<float>(String("ModDepth"), 0.0f, {0.0f, 20.0f}, Cents), String("Mod. Depth")));
    ParameterDescription<int> mode = makeNamedListDescription("CouplingMode", 0, {"Parallel", "Reflect", "RotCirc"});
    mode.displayName = String("Coupling Mode");
    ids.couplingMode = r.registerInt(mode);
    ParameterDescription<bool> tracking(String("KeyTracking"), false);
    tracking.displayName = String("Key Tracking");
    ids.keyTracking = r.registerBool(tracking);
}

// The downcast is unchecked, so the bindings below rely on being given states of this element's
// own type.
State& of(ElementState& s)
{
    return static_cast<State&>(s);
}
const State& of(const ElementState& s)
{
    return static_cast<const State&>(s);
}

// The member pointer is a template argument, so the lambdas need no capture and the unary plus can
// turn them into plain function pointers. Each write raises dirty, even when the value is
// unchanged.
template <typename T, T State::*Field> ParameterInfo<T>* bindGlobal(Element& e, unsigned id)
{
    return new ParameterInfo<T>(e, id, ParameterGetter<T>(&e, +[](void*, const ElementState& s) { return of(s).*Field; }),
                                ParameterSetter<T>(&e,
                                                   +[](void*, ElementState& s, T v)
                                                   {
                                                       of(s).*Field = v;
                                                       of(s).dirty = true;
                                                   }));
}

// Like bindGlobal, but the band arrives as the argument b at access time, so one pair of functions
// serves all bands of a field. The index is not range-checked here; it comes from setIndices,
// which must be given a valid band.
template <typename T, T Band::*Field> ParameterInfo<T>* bindBand(Element& e, unsigned id, int band)
{
    auto* info = new ParameterInfo<T>(
        e, id, ParameterGetter<T>(&e, +[](void*, const ElementState& s, unsigned b) { return of(s).bands[b].*Field; }),
        ParameterSetter<T>(&e,
                           +[](void*, ElementState& s, unsigned b, T v)
                           {
                               of(s).bands[b].*Field = v;
                               of(s).dirty = true;
                           }));
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

} // namespace

ZEQ_PARAMETER_TABLE(HarmonicResonators, &registerHarmonicResonatorsTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* into)
    : ProcessingElementState(other), note(other.note), tone(other.tone), decay(other.decay),
      decayScaling(other.decayScaling), gain(other.gain), mix(other.mix), driftDepth(other.driftDepth),
      bands(other.bands), dirty(other.dirty), couplingMode(other.couplingMode), keyTracking(other.keyTracking),
      voiceNote(other.voiceNote), voiceNoteReceived(other.voiceNoteReceived),
      preparedChannels(other.preparedChannels), arena(into)
{
    // Each bank is copied, beyond preparedChannels too, and takes its memory from the arena given
    // to the copy.
    for (std::size_t c = 0; c < banks.size(); ++c)
        banks[c].copyFrom(other.banks[c], into);
}

ElementState* State::clone(ScratchArena& into) const
{
    // The object and its banks use the same arena, and the copy keeps the pointer for a later
    // prepare, so a clone must not outlive that arena.
    return new (into) State(*this, &into);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // A rate that is zero, negative or NaN falls back to 44100, so the delay lines still get a
    // usable size.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const std::uint32_t longest = HarmonicResonators::maxLoopLength(rate);
    // Channels beyond maxChannels get no bank, and process leaves them as they are.
    preparedChannels = std::min<unsigned>(getBusChannelCount(0), HarmonicResonators::maxChannels);
    for (unsigned c = 0; c < preparedChannels; ++c)
        banks[c].prepare(rate, HarmonicResonatorBank::maxChunk, longest, arena);
    preparedLoopLength = longest;
    // Periods depend on the sample rate and on the new line capacity, so the old coefficients no
    // longer hold.
    dirty = true;
}

bool State::restartable() const
{
    // Compares the exact type, because a derived state could hold fields that restartFrom does not
    // copy.
    return typeid(*this) == typeid(State);
}

// Takes over the prototype's values while keeping the delay lines already allocated. It returns
// false when the channel count or loop length no longer fits the current setup, or when a line has
// no buffer. All these tests come before the first write, so a refusal leaves the state as it was.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const float sampleRate = getSampleRate();
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (preparedChannels != std::min<unsigned>(getBusChannelCount(0), HarmonicResonators::maxChannels) ||
        preparedLoopLength != HarmonicResonators::maxLoopLength(rate))
        return false;
    for (unsigned c = 0; c < preparedChannels; ++c)
        for (const DelayLine& line : banks[c].lines)
            if (line.getBufferSize() == 0)
                return false;
    restartValuesFrom(from);
    note = from.note;
    tone = from.tone;
    decay = from.decay;
    decayScaling = from.decayScaling;
    gain = from.gain;
    mix = from.mix;
    driftDepth = from.driftDepth;
    bands = from.bands;
    couplingMode = from.couplingMode;
    keyTracking = from.keyTracking;
    voiceNote = from.voiceNote;
    voiceNoteReceived = from.voiceNoteReceived;
    for (unsigned c = 0; c < preparedChannels; ++c)
        banks[c].restartFrom(from.banks[c], rate);
    // The flag is set rather than copied, so the next process recomputes even if the prototype was
    // up to date.
    dirty = true;
    return true;
}

// Shortens a period until period x (1 + |driftFactor|) fits the capacity, so that drift at its
// widest stays inside the line. With capacity 1000 and drift 0.01 the limit is about 990.1: a
// period of 995 is cut to that, and 800 passes unchanged. A cut period sounds higher than the
// requested note.
float State::heldPeriod(float period, float driftFactor, std::uint32_t capacity) noexcept
{
    const float longest = static_cast<float>(capacity) / (1.0f + std::fabs(driftFactor));
    return std::min(period, longest);
}

// Derives the coefficients of all prepared banks from the parameter values. It is cheap to call
// for each block, as it returns at once unless something raised dirty.
void State::updateCoefficients() noexcept
{
    if (!dirty)
        return;
    // Cleared before the rate test, so without a valid rate nothing is retried until a setter, a
    // note, a restart or prepare raises it again.
    dirty = false;
    const float sr = getSampleRate();
    if (!(sr > 0.0f))
        return;
    // Decibels become an amplitude, and the gain acts on the wet part only: gain 20 and mix 0.5
    // give wet 10 x 0.5 = 5 and dry 0.5.
    const float wet = std::pow(10.0f, gain * 0.05f) * mix;
    const float dry = 1.0f - mix;
    // Until a voice note has arrived, key tracking falls back on the Note parameter.
    const float base = keyTracking && voiceNoteReceived ? static_cast<float>(voiceNote) : note;
    const float t = std::trunc(base);
    // The period of the base note in samples, with note 69 at 440 Hz. At 44100 Hz, note 69 gives
    // 44100 / 440, about 100.2, and note 57 gives twice that. It is the reference for the decay
    // scaling below.
    const float p0 = sr * std::pow(2.0f, (t - 69.0f) * -0.083333336f) * 0.0022727272f;
    // The factor is ln 2 / 1200, which turns cents into a relative deviation by a linear
    // approximation: 20 cents give 0.01155, where the exact ratio would give 0.01162.
    const float drift = static_cast<float>(static_cast<double>(driftDepth) * 0.00057762265046662107);
    // The tone moves the cutoff exponentially from 440 Hz at 0 to 20000 Hz at 1; 0.5 gives about
    // 2966 Hz. The filter design takes it as a fraction of the sample rate.
    const double toneHz = 440.0 * std::pow(45.454545454545453, static_cast<double>(tone));
    const OnePoleCoeffs toneCoeffs = OnePoleSection::makeLowPass(toneHz / static_cast<double>(sr));
    for (unsigned c = 0; c < preparedChannels; ++c)
    {
        HarmonicResonatorBank& bank = banks[c];
        for (int b = 0; b < bandCount; ++b)
        {
            const Band& band = bands[static_cast<std::size_t>(b)];
            // The same formula with the band's offset in semitones added. With base note 69 at
            // 44100 Hz, coarse 12 halves the period from about 100.2 to 50.1 samples.
            const float pb = sr *
                             std::pow(2.0f, (static_cast<float>(band.coarse) + t + band.fine * 0.01f - 69.0f) *
                                                -0.083333336f) *
                             0.0022727272f;
            // The exponent -3 stands for a fall of 60 dB over the decay time. At 44100 Hz, decay
            // 100 ms is 4410 samples, so a period of 100.2 gives 10^(-3 x 100.2 / 4410), about
            // 0.855. With decayScaling 0 all bands share this value, so shorter loops die away
            // sooner. With 1 the band's own period counts: an octave up gets about 0.925, which
            // evens out the decay times.
            const float g = std::pow(10.0f, -3.0f * p0 * std::pow(pb / p0, decayScaling) / (sr * decay * 0.001f));
            bank.enable[b] = band.enable;
            bank.coupling[b] = band.coupling;
            bank.modulation[b].jitterDepth = drift;
            // Low notes with coarse -24, negative fine and drift would ask for more than the line holds.
            bank.setPeriod(b, heldPeriod(pb, drift, bank.lines[b].getDelayCapacity()));
            bank.feedback[b] = g;
            // Offsets the energy that feedback builds up, since the squares of 1, g, g^2 and so on
            // sum to 1 / (1 - g^2). For g = 0.855 the input is scaled by about 0.52. The max keeps
            // a g above 1 from giving sqrt a negative number.
            bank.inputScale[b] = std::sqrt(std::max(0.0f, 1.0f - g * g));
            bank.wetGain[b] = wet * band.gain;
            bank.tone[b].setCoefficients(toneCoeffs);
        }
        bank.dryGain = dry;
        bank.couplingMode = couplingMode;
    }
}

// ----- element -----------------------------------------------------------------------------------------

std::uint32_t HarmonicResonators::maxLoopLength(float sampleRate) noexcept
{
    // The factor equals 2^(81/12) / 440 seconds, the period of note 12 with coarse -24. At 44100
    // Hz the product is rounded up to 10788 and doubled to 21576 samples. Both prepare and
    // restartFrom use this function, so their lengths can be compared directly.
    return 2u * static_cast<std::uint32_t>(std::ceil(sampleRate * 0.24462442f));
}

// Each accessor registers the tables before reading its id, so it also works before any element
// has been constructed.
#define ZEQ_ID_ACCESSOR(name, field)                                                                         \
    unsigned HarmonicResonators::name()                                                                      \
    {                                                                                                        \
        registerParameterTables();                                                                           \
        return ids.field;                                                                                    \
    }
ZEQ_ID_ACCESSOR(noteId, note)
ZEQ_ID_ACCESSOR(toneId, tone)
ZEQ_ID_ACCESSOR(decayId, decay)
ZEQ_ID_ACCESSOR(decayScalingId, decayScaling)
ZEQ_ID_ACCESSOR(gainId, gain_)
ZEQ_ID_ACCESSOR(mixId, mix)
ZEQ_ID_ACCESSOR(modDepthId, modDepth)
ZEQ_ID_ACCESSOR(couplingModeId, couplingMode)
ZEQ_ID_ACCESSOR(keyTrackingId, keyTracking)
#undef ZEQ_ID_ACCESSOR

#define ZEQ_BAND_ID_ACCESSOR(name, field)                                                                    \
    unsigned HarmonicResonators::name(int band)                                                              \
    {                                                                                                        \
        registerParameterTables();                                                                           \
        return ids.field[band];                                                                              \
    }
ZEQ_BAND_ID_ACCESSOR(bandCoarseId, coarse)
ZEQ_BAND_ID_ACCESSOR(bandFineId, fine)
ZEQ_BAND_ID_ACCESSOR(bandGainId, gain)
ZEQ_BAND_ID_ACCESSOR(bandCouplingId, coupling)
ZEQ_BAND_ID_ACCESSOR(bandEnableId, enable)
#undef ZEQ_BAND_ID_ACCESSOR

HarmonicResonators::HarmonicResonators(const String& name)
    : BasicProcessingElement(String("HarmonicResonators"), name)
{
    // Must precede the bindings below, which copy the ids by value.
    registerParameterTables();
    setDisplayType(String("Harmonic Resonators"));
    setStates(new State(this), new State(this));
    // registerParameters takes a separate list for each value type, so the bindings are collected
    // in three vectors.
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
    for (int k = 0; k < bandCount; ++k)
    {
        ints.push_back(bindBand<std::int32_t, &Band::coarse>(*this, ids.coarse[k], k));
        floats.push_back(bindBand<float, &Band::fine>(*this, ids.fine[k], k));
        floats.push_back(bindBand<float, &Band::gain>(*this, ids.gain[k], k));
        floats.push_back(bindBand<float, &Band::coupling>(*this, ids.coupling[k], k));
        // Bound by hand because the band stores enable as a number, not a bool: the getter tests
        // for nonzero and the setter writes 1 or 0.
        auto* enable = new ParameterInfo<bool>(
            *this, ids.enable[k],
            ParameterGetter<bool>(this, +[](void*, const ElementState& s, unsigned b) { return of(s).bands[b].enable != 0; }),
            ParameterSetter<bool>(this,
                                  +[](void*, ElementState& s, unsigned b, bool v)
                                  {
                                      of(s).bands[b].enable = v ? 1 : 0;
                                      of(s).dirty = true;
                                  }));
        enable->setIndices(1, static_cast<std::uint16_t>(k));
        bools.push_back(enable);
    }
    // The note is kept as a float and read back truncated.
    ints.push_back(new ParameterInfo<int>(
        *this, ids.note,
        ParameterGetter<int>(this, +[](void*, const ElementState& s) { return static_cast<int>(of(s).note); }),
        ParameterSetter<int>(this,
                             +[](void*, ElementState& s, int v)
                             {
                                 of(s).note = static_cast<float>(v);
                                 of(s).dirty = true;
                             })));
    floats.push_back(bindGlobal<float, &State::tone>(*this, ids.tone));
    // The tail follows the decay.
    floats.push_back(new ParameterInfo<float>(
        *this, ids.decay, ParameterGetter<float>(this, +[](void*, const ElementState& s) { return of(s).decay; }),
        ParameterSetter<float>(this,
                               +[](void* element, ElementState& s, float v)
                               {
                                   of(s).decay = v;
                                   of(s).dirty = true;
                                   // bindGlobal's setter touches only the state, so decay has its
                                   // own: getTailLength is computed from this value and must be
                                   // asked again after a change.
                                   static_cast<HarmonicResonators*>(element)->invalidateTail();
                               })));
    floats.push_back(bindGlobal<float, &State::decayScaling>(*this, ids.decayScaling));
    floats.push_back(bindGlobal<float, &State::gain>(*this, ids.gain_));
    floats.push_back(bindGlobal<float, &State::mix>(*this, ids.mix));
    floats.push_back(bindGlobal<float, &State::driftDepth>(*this, ids.modDepth));
    ints.push_back(bindGlobal<std::int32_t, &State::couplingMode>(*this, ids.couplingMode));
    bools.push_back(bindGlobal<bool, &State::keyTracking>(*this, ids.keyTracking));
    registerParameters(String("HarmonicResonators"), &floats, &bools, &ints, nullptr);
}

HarmonicResonators::~HarmonicResonators()
{
    emitDestroyed();
}

// Maps an index through a fixed list: enable, coarse, fine, gain and coupling for each band, then
// the nine globals. Band k starts at entry 5k, so the fine tuning of k = 1 is entry 7. Reordering
// the list would change which parameter an index means.
unsigned HarmonicResonators::toParameterId(unsigned index) const
{
    // Built once, from the registered ids, on whichever thread asks first.
    static const std::array<unsigned, 5 * bandCount + 9> aliases = []
    {
        registerParameterTables();
        // The size must match the two loops below, which write through list[a++] without a bounds
        // check.
        std::array<unsigned, 5 * bandCount + 9> list{};
        std::size_t a = 0;
        for (int k = 0; k < bandCount; ++k)
            for (unsigned id : {ids.enable[k], ids.coarse[k], ids.fine[k], ids.gain[k], ids.coupling[k]})
                list[a++] = id;
        for (unsigned id : {ids.note, ids.tone, ids.decay, ids.decayScaling, ids.gain_, ids.mix, ids.modDepth,
                            ids.couplingMode, ids.keyTracking})
            list[a++] = id;
        return list;
    }();
    return mapGenericAlias(index, aliases);
}

// Stores the note in the state this context renders with, and does nothing when there is none. The
// note is kept even while key tracking is off, so switching it on later uses the latest one.
void HarmonicResonators::takeVoiceNote(RenderContext& context, const EngineEvent& event)
{
    if (ProcessingElementState* state = renderStateFor(context))
    {
        State& s = static_cast<State&>(*state);
        s.voiceNote = event.data1;
        s.voiceNoteReceived = true;
        s.dirty = true;
    }
}

void HarmonicResonators::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    takeVoiceNote(context, event);
}

void HarmonicResonators::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    // The release event's note replaces the stored one too, so with key tracking on it also sets
    // the tuning during the release.
    takeVoiceNote(context, event);
}

// Twice the decay time in frames, read from the shared state: 100 ms at 44100 Hz gives 2 x 100 x
// 0.001 x 44100 = 8820. The clamp comes before the cast, since converting a double beyond the
// int32 range is undefined.
std::int32_t HarmonicResonators::getTailLength()
{
    const auto* s = static_cast<const State*>(getProcessingSharedState());
    if (s == nullptr)
        return 0;
    const double frames = 2.0 * static_cast<double>(s->decay) * 0.001 * static_cast<double>(getSampleRate());
    return static_cast<std::int32_t>(std::clamp(frames, 0.0, 2147483647.0));
}

// Works on the channels in place. The silence flag is unnamed and stays as the caller set it.
void HarmonicResonators::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                                 float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // Runs before the early returns, so even a call without frames brings the coefficients up to
    // date.
    s.updateCoefficients();
    if (channels == nullptr || frames == 0)
        return;
    const unsigned count = std::min(getChannelCount(), s.preparedChannels);
    if (count == 0)
        return;
    ScratchArena& arena = context.getRenderArena();
    // Gives the buffers below back to the arena on return, so no bank may keep a pointer to them.
    ScopedArenaMark mark(arena);
    float* bandBuffers[bandCount] = {};
    for (float*& b : bandBuffers)
        b = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    auto* scratch = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    // If even one buffer is missing, the block passes through unprocessed.
    if (scratch == nullptr || std::find(std::begin(bandBuffers), std::end(bandBuffers), nullptr) != std::end(bandBuffers))
        return;
    // The channels run one after another on the same buffers, so whatever must last between blocks
    // or stay separate per channel belongs in the banks.
    for (unsigned c = 0; c < count; ++c)
        s.banks[c].process(channels[c], bandBuffers, scratch, frames);
}

} // namespace zeq
