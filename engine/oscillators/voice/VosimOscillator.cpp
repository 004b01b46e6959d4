/*
 * Produces VOSIM tones: each period of the note opens with a burst of squared-cosine pulses at a
 * formant frequency, scaled down from pulse to pulse, and then stays silent until the next period.
 * Parameter ids are registered first, the element binds them to fields of its voice state, and
 * render() reads those fields for each block. prepare() must run before rendering, because it sets
 * the DC blocker and the starting formants, trigger() restarts the phases for a note, and
 * setPitch() supplies the frequency. Formant mode runs one pulse generator, while Phonem mode sums
 * several that glide towards a row of the phoneme table. The generators of a voice share its noise
 * source and its DC blocker.
 */
#include "engine/oscillators/voice/VosimOscillator.h"

#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

// One full turn of the 32-bit phase accumulators, so a frequency in cycles per sample times this
// is a phase increment.
constexpr double twoTo32 = 4294967296.0;

// Frequency (Hz), first-pulse amplitude and per-pulse decay of the five formants of each phoneme.
constexpr VosimPhoneme phonemes[VosimOscillator::phonemeCount] = {
    {"AA", {183, 635, 872, 926, 1163}, {0.03, 1, 0.06, 0.06, 0.34}, {0.4, 0.77, 0.82, 0.83, 0.86}},
    {"AE", {161, 345, 581, 775, 1604}, {0.07, 0.15, 1, 0.07, 0.28}, {0.5, 0.72, 0.82, 0.86, 0.93}},
    {"AO", {75, 345, 560, 980, 3714}, {0.03, 0.04, 1, 0.41, 0.03}, {0.13, 0.64, 0.76, 0.85, 0.96}},
    {"AW", {86, 215, 409, 646, 1443}, {0.12, 0.15, 0.19, 1, 0.22}, {0.17, 0.49, 0.69, 0.79, 0.9}},
    {"AX", {237, 474, 732, 1130, 1690}, {0.06, 1, 0.04, 0.49, 0.03}, {0.44, 0.66, 0.77, 0.84, 0.89}},
    {"AY", {334, 517, 700, 872, 1249}, {0.05, 1, 0.06, 0.05, 0.23}, {0.66, 0.77, 0.82, 0.85, 0.9}},
    {"EH", {517, 1604, 2444, 3456, 4005}, {1, 0.33, 0.1, 0.03, 0.02}, {0.65, 0.87, 0.91, 0.94, 0.95}},
    {"ER", {431, 1238, 1604, 2035, 3047}, {1, 0.71, 0.28, 0.03, 0.04}, {0.61, 0.84, 0.88, 0.9, 0.93}},
    {"EY", {75, 172, 431, 1593, 2207}, {0.04, 0.04, 1, 0.34, 0.08}, {0.14, 0.43, 0.71, 0.91, 0.94}},
    {"IY", {301, 2056, 2573, 3391, 3650}, {1, 0.57, 0.25, 0.4, 0.21}, {0.56, 0.92, 0.93, 0.95, 0.95}},
    {"OW", {215, 495, 743, 1055, 2885}, {0.09, 1, 0.08, 0.27, 0.02}, {0.49, 0.73, 0.81, 0.86, 0.95}},
    {"OY", {215, 538, 807, 1034, 3714}, {0.14, 1, 0.09, 0.55, 0.04}, {0.45, 0.73, 0.81, 0.85, 0.95}},
    {"UH", {409, 732, 1357, 2272, 3316}, {1, 0.08, 0.28, 0.13, 0.09}, {0.67, 0.8, 0.89, 0.93, 0.95}},
    {"UX", {108, 355, 1604, 2315, 3208}, {0.11, 1, 0.43, 0.14, 0.1}, {0.22, 0.63, 0.9, 0.93, 0.95}},
    {"Y", {75, 312, 721, 1916, 2196}, {0.13, 1, 0.09, 0.34, 0.11}, {0.26, 0.72, 0.87, 0.95, 0.95}},
};

// Registry ids of the parameters, all 0 until registerVosimTable() has filled them in.
struct VosimTable
{
    unsigned formant = 0;
    unsigned resonance = 0;
    unsigned pulseWidth = 0;
    unsigned modRate = 0;
    unsigned modDepth = 0;
    unsigned modType = 0;
    unsigned phonem = 0;
    unsigned morphTime = 0;
    unsigned formantShift = 0;
    unsigned numFormants = 0;
    unsigned mode = 0;
    // Param0 .. Param10: Mode, Formant, Resonance, PulseWidth, ModType, ModDepth, ModRate,
    // Phonem, MorphTime, FormantShift, NumFormants.
    unsigned generic[11] = {};
};

// Constant initialisation puts the zeros in place before any dynamic initialiser runs, so ids
// registered during static start-up cannot be overwritten by a late constructor.
constinit VosimTable vosimParameters;

// Read the ids through this function rather than from vosimParameters directly: it asks for
// registration first, and ids read earlier would still be 0.
const VosimTable& vosimTable()
{
    registerParameterTables();
    return vosimParameters;
}

using Mapper = boost::shared_ptr<ParameterMapper>;

// A negative logOffset, the default, leaves the mapper null; zero or more installs a LogMapper
// over the same range. The logarithmic ranges that start above zero pass 0, while ModDepth, whose
// range starts at 0, passes 100.
ParameterDescription<float> floatParameter(const char* name, float defaultValue, float lo, float hi,
                                           ParameterUnit unit, double logOffset = -1.0)
{
    Mapper mapper;
    if (logOffset >= 0.0)
        mapper.reset(new LogMapper(ParameterRange<float>{lo, hi}, logOffset));
    return ParameterDescription<float>(String(name), defaultValue, ParameterRange<float>{lo, hi}, unit, 0,
                                       std::move(mapper));
}

// Writes to vosimParameters directly, since going through vosimTable() would enter
// registerParameterTables() again from inside the registration.
void registerVosimTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    VosimTable& t = vosimParameters;
    t.formant = registry.registerFloat(floatParameter("Formant", 600.0f, 20.0f, 4000.0f, Hertz, 0.0));
    t.resonance = registry.registerFloat(floatParameter("Resonance", 0.8f, 0.0f, 1.0f, NoUnit));
    t.pulseWidth = registry.registerFloat(floatParameter("PulseWidth", 0.8f, 0.0f, 1.0f, NoUnit));
    t.modRate = registry.registerFloat(floatParameter("ModRate", 6.0f, 4.0f, 15.0f, Hertz, 0.0));
    t.modDepth = registry.registerFloat(floatParameter("ModDepth", 50.0f, 0.0f, 1200.0f, Cents, 100.0));
    // The order of the names fixes the stored values: next() tests for 1 as Sine and treats other
    // values as Noise.
    ParameterDescription<int> modType = namedValuesDescription("ModType", 1, {"Noise", "Sine"});
    modType.displayName = String("Mod Type");
    t.modType = registry.registerInt(modType);
    ParameterDescription<int> phonem(String("Phonem"), 0, ParameterRange<int>{0, VosimOscillator::phonemeCount - 1});
    phonem.formatter = [](const ParameterOwner*, int v)
    {
        return VosimOscillator::phonemeName(v);
    };
    t.phonem = registry.registerInt(phonem);
    t.morphTime = registry.registerFloat(floatParameter("MorphTime", 0.1f, 0.01f, 1.0f, Seconds, 0.0));
    t.formantShift = registry.registerFloat(floatParameter("FormantShift", 0.0f, -12.0f, 12.0f, Semitones));
    // The upper limit is the size of the generator array. prepare() and render() clamp the value
    // again before they index with it.
    t.numFormants = registry.registerInt(
        ParameterDescription<int>(String("NumFormants"), 5, ParameterRange<int>{2, VosimOscillatorState::generatorCount}));
    // render() compares with 1 for Phonem, so these names must keep their order.
    t.mode = registry.registerInt(namedValuesDescription("Mode", 0, {"Formant", "Phonem"}));

    // The position in this list is the generic parameter number that toParameterId() resolves, so
    // reordering it redirects existing ParamN references. std::copy does not check the size: the
    // list must not outgrow the 11 cells of generic.
    const unsigned order[] = {t.mode,    t.formant, t.resonance, t.pulseWidth,   t.modType,    t.modDepth,
                              t.modRate, t.phonem,  t.morphTime, t.formantShift, t.numFormants};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// The polynomial is cos(pi x) over x in [-0.5, 0.5]; its square is the sin^2 pulse.
inline double pulseShape(std::uint32_t phase) noexcept
{
    // Moves the phase to [-0.5, 0.5). Phase 0 gives x = -0.5 and a value near 0, and phase 2^31
    // gives x = 0 and a value near 1, so a pulse starts and ends close to silence and successive
    // pulses join without a step.
    const double x = static_cast<double>(phase) * (1.0 / twoTo32) - 0.5;
    const double s = x * x;
    const double c =
        0.9999981156085662 + s * (-4.934464461449141 + s * (4.049090912771441 - 1.2494461822090777 * s));
    return c * c;
}

// The low 32 bits of floor(x + 0.5): increments above one cycle wrap, as the accumulators do.
inline std::uint32_t toPhase(double x) noexcept
{
    // The detour through a 64-bit integer is needed because converting a double beyond the 32-bit
    // range straight to uint32_t is undefined. An input of 1.25 * 2^32 comes out as a quarter
    // turn.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x + 0.5));
}

} // namespace

// The only link to registerVosimTable() in this file; without it the ids would stay 0.
ZEQ_PARAMETER_TABLE(VosimOscillator, &registerVosimTable);

// ----- the pulse generator -----------------------------------------------------------------------

void VosimPulseGenerator::reset() noexcept
{
    // The increments need no reset: with periodPhase at 0, next() does not use the old period
    // increment and then stores both anew.
    periodPhase = 0;
    pulsePhase = 0;
    lfoPhase = 0;
    pulse = 0;
    pulseCount = 1;
    fraction = 0.0;
    amplitude = 1.0;
    // Makes the first call of next() open a period, which is where the frequencies, pulse count
    // and amplitude are set.
    periodStart = 1;
}

// Returns the current sample and then advances the phases. Frequencies and rates are in cycles per
// sample. The arguments are read only when a period starts, so a changed setting waits for the
// next period instead of bending a pulse halfway through.
double VosimPulseGenerator::next(double f0, double formantFrequency, double decay, double width, int modType,
                                 double modRate, double modDepth, double firstAmplitude, Rand15& noise) noexcept
{
    if (periodStart != 0)
    {
        // Gives a modulation value for the whole period. The sine's constant is 2 pi / 2^32, so
        // one turn of lfoPhase is one cycle; the noise branch scales by 1/32767 and stretches the
        // result to -1..1.
        const double m = modType == 1 ? std::sin(static_cast<double>(lfoPhase) * 1.4629180792671596e-9)
                                      : static_cast<double>(noise.next()) * 3.0518509476e-05 * 2.0 - 1.0;
        // The depth is in cents, and the constant is 1/1200. A depth of 1200 with m = 1 doubles
        // f0, and with m = -1 halves it.
        const double f = std::exp2(m * modDepth * 0.000833333333333) * f0;
        // The LFO moves once per period, by the share of its cycle that the period lasts: 6 Hz
        // against a 120 Hz note gives 0.05 turns, or 20 periods per LFO cycle.
        lfoPhase += toPhase(std::fmod(modRate / f, 1.0) * twoTo32);
        // A formant below the fundamental is raised to it, so that a pulse is no longer than the
        // period.
        const double p = std::max(f, formantFrequency);
        // The first pulse starts where the period did, between two samples: the overshoot of the
        // period phase, in the previous period's increment, is that many samples late.
        if (periodPhase != 0 && periodIncrement != 0)
            pulsePhase = toPhase(18446744073709551616.0 / static_cast<double>(periodIncrement) * p *
                                 static_cast<double>(periodPhase) * (1.0 / twoTo32));
        else
            pulsePhase = 0;
        pulse = 0;
        amplitude = firstAmplitude;
        factor = decay;
        // Stored only after pulsePhase has been worked out, since that calculation divides by the
        // increment of the period just ended.
        periodIncrement = toPhase(f * twoTo32);
        pulseIncrement = toPhase(p * twoTo32);
        // The number of pulses that fit in the sounding part of the period. At 100 Hz with a 600
        // Hz formant and a width of 0.8 it is 6 * 0.8 = 4.8, which gives a pulseCount of 4 and a
        // fraction of 0.8.
        const double ideal = p * width / f;
        const double whole = std::floor(ideal);
        pulseCount = static_cast<std::int32_t>(whole);
        fraction = ideal - whole;
    }

    const double y = amplitude * pulseShape(pulsePhase);

    // The unsigned sum wraps at the end of a period, so a smaller result marks the end, and the
    // overshoot stays in periodPhase to place the next period's first pulse between samples.
    const std::uint32_t nextPeriod = periodPhase + periodIncrement;
    periodStart = nextPeriod < periodPhase ? 1 : 0;
    periodPhase = nextPeriod;
    const std::uint32_t nextPulse = pulsePhase + pulseIncrement;
    if (nextPulse < pulsePhase)
    {
        // The first pulse plays at full level whatever pulseCount is; later ones are scaled here,
        // and the last also by fraction. With 4.8 pulses, a decay of 0.8 and a first amplitude of
        // 1, the levels are 1, 0.8, 0.64 and 0.512 * 0.8 = 0.41, then 0. At exactly 5 the fourth
        // is full and a fifth enters at 0, so sweeping the width or formant adds pulses without a
        // jump.
        ++pulse;
        if (pulse < pulseCount)
        {
            amplitude *= factor;
            if (pulse + 1 == pulseCount)
                amplitude *= fraction;
        }
        else
            amplitude = 0.0;
    }
    pulsePhase = nextPulse;
    return y;
}

// ----- the voice state ---------------------------------------------------------------------------

ElementState* VosimOscillatorState::clone(ScratchArena& arena) const
{
    return new (arena) VosimOscillatorState(*this);
}

bool VosimOscillatorState::restartable() const
{
    // Compares the exact type, so a derived state is refused: restartFrom() copies as a
    // VosimOscillatorState and would miss whatever a subclass adds.
    return typeid(*this) == typeid(VosimOscillatorState);
}

bool VosimOscillatorState::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked, so the prototype must really be a VosimOscillatorState.
    return restartAsCopy(*this, static_cast<const VosimOscillatorState&>(prototype));
}

// Leaves the gliding formant values alone, so a trigger restarts the phases without moving the
// vowel.
void VosimOscillatorState::resetGenerators() noexcept
{
    for (VosimPulseGenerator& g : generators)
        g.reset();
    dcBlocker.setState(0.0f);
}

void VosimOscillatorState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    // A rate of zero or below falls back to 44100, which keeps the divisions below finite.
    const double rate = sampleRate > 0.0f ? sampleRate : 44100.0;
    resetGenerators();
    // Puts the DC blocker's corner at 10 Hz, expressed as a fraction of the sample rate.
    dcBlocker.setCoefficient(onePoleCoefficient(static_cast<float>(10.0 / rate)));
    const VosimPhoneme& row = VosimOscillator::phoneme(phonem);
    const double shift = std::exp2(formantShift / 12.0);
    const int count = std::clamp(numFormants, 2, generatorCount);
    for (int i = 0; i < count; ++i)
    {
        // Starts the glide at its target, so the first note does not sweep up from stale values.
        // The result is in cycles per sample and therefore valid for this rate only: 183 Hz
        // shifted by 12 semitones at 48000 is 366 / 48000 = 0.007625.
        currentFrequency[i] = row.frequency[i] * shift / rate;
        currentDecay[i] = row.decay[i];
        currentAmplitude[i] = row.amplitude[i];
    }
}

void VosimOscillatorState::trigger(RenderContext&)
{
    resetGenerators();
    // Voices cloned from one prototype would otherwise jitter alike.
    noise.seed((static_cast<std::uint32_t>(zeq::rand()) << 15) ^ static_cast<std::uint32_t>(zeq::rand()));
}

// ----- the element -------------------------------------------------------------------------------

const VosimPhoneme& VosimOscillator::phoneme(int index) noexcept
{
    // An index outside the table gives the first or last row, so prepare() and render() get a
    // usable row for any stored value.
    return phonemes[std::clamp(index, 0, phonemeCount - 1)];
}

String VosimOscillator::phonemeName(int index)
{
    return String(index >= 0 && index < phonemeCount ? phonemes[index].name : "");
}

// The match is exact and case-sensitive, and an unknown name gives 0. The name must not be null,
// since strcmp reads it.
unsigned VosimOscillator::idOf(const char* name)
{
    const VosimTable& t = vosimTable();
    const struct
    {
        const char* name;
        unsigned id;
    } ids[] = {{"Formant", t.formant},   {"Resonance", t.resonance}, {"PulseWidth", t.pulseWidth},
               {"ModRate", t.modRate},   {"ModDepth", t.modDepth},   {"ModType", t.modType},
               {"Phonem", t.phonem},     {"MorphTime", t.morphTime}, {"FormantShift", t.formantShift},
               {"NumFormants", t.numFormants}, {"Mode", t.mode}};
    for (const auto& entry : ids)
        if (std::strcmp(entry.name, name) == 0)
            return entry.id;
    return 0;
}

VosimOscillator::VosimOscillator()
    : Oscillator(String("VosimOscillator"), String(""), new VosimOscillatorState(nullptr),
                 new VosimOscillatorState(nullptr))
{
    using S = VosimOscillatorState;
    // Fetched before the bindings below, which need registered ids.
    const VosimTable& t = vosimTable();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &S::formant>(*this, t.formant),
        bindStateField<float, &S::resonance>(*this, t.resonance),
        bindStateField<float, &S::pulseWidth>(*this, t.pulseWidth),
        bindStateField<float, &S::modRate>(*this, t.modRate),
        bindStateField<float, &S::modDepth>(*this, t.modDepth),
        bindStateField<float, &S::morphTime>(*this, t.morphTime),
        bindStateField<float, &S::formantShift>(*this, t.formantShift)};
    std::vector<ParameterInfo<int>*> ints{bindStateField<int, &S::modType>(*this, t.modType),
                                          bindStateField<int, &S::phonem>(*this, t.phonem),
                                          bindStateField<int, &S::numFormants>(*this, t.numFormants),
                                          bindStateField<int, &S::mode>(*this, t.mode)};
    registerParameters(String("VosimOscillator"), &floats, nullptr, &ints, nullptr);
    setDisplayType(String("VOSIM"));
}

VosimOscillator::~VosimOscillator()
{
    // Runs while the object is still a VosimOscillator, before the base destructors.
    emitDestroyed();
}

unsigned VosimOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, vosimTable().generic);
}

unsigned VosimOscillator::getNumChannels()
{
    // render() writes to outputs[0] alone.
    return 1;
}

void VosimOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<VosimOscillatorState&>(base);
    // Kept in Hz; render() divides by the sample rate, and a sounding generator takes up the new
    // pitch when its next period starts.
    state.frequency = static_cast<double>(tuningFactor(context) * keyFrequency(voiceKey(*this, state, pitch)));
}

unsigned VosimOscillator::render(RenderContext&, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<VosimOscillatorState&>(base);
    float* out = outputs[0];
    const double rate = static_cast<double>(preparedSampleRate(*this));
    // Limits the fundamental to half the sample rate, before modulation is applied.
    const double f0 = std::min(state.frequency / rate, 0.5);
    const double modRate = state.modRate / rate;

    // Any mode other than 1 is rendered as a single formant, with resonance as the decay from
    // pulse to pulse.
    if (state.mode != 1)
    {
        VosimPulseGenerator& g = state.generators[0];
        const double formantFrequency = state.formant / rate;
        for (unsigned i = 0; i < frames; ++i)
            out[i] = static_cast<float>(g.next(f0, formantFrequency, state.resonance, state.pulseWidth,
                                               state.modType, modRate, state.modDepth, 1.0, state.noise));
        // The pulses are squares and never go negative, so the raw signal has a constant offset
        // that this high-pass removes.
        state.dcBlocker.processHighPass(out, frames);
        return frames;
    }

    const VosimPhoneme& row = phoneme(state.phonem);
    const int count = std::clamp(state.numFormants, 2, static_cast<int>(VosimOscillatorState::generatorCount));
    const double shift = std::exp2(state.formantShift / 12.0);
    for (unsigned done = 0; done < frames;)
    {
        const unsigned n = std::min(frames - done, morphChunk);
        // The share of the remaining distance covered in this chunk. With n = 64, a rate of 48000
        // and a morph time of 0.1 s it is 64 / 4800 = 0.0133, so about 63 percent of the way is
        // done after the morph time. It scales with n, which lets a short last chunk move less,
        // and the cap at 1 prevents overshooting when the chunk is longer than the morph time.
        const double step = std::min(static_cast<double>(n) / (rate * state.morphTime), 1.0);
        for (int i = 0; i < count; ++i)
        {
            // The target is recomputed for each chunk from the row and shift, so a new phoneme or
            // shift glides in from wherever the values stand.
            state.currentFrequency[i] += (shift * row.frequency[i] / rate - state.currentFrequency[i]) * step;
            state.currentDecay[i] += (row.decay[i] - state.currentDecay[i]) * step;
            state.currentAmplitude[i] += (row.amplitude[i] - state.currentAmplitude[i]) * step;
        }
        float* chunk = out + done;
        for (unsigned j = 0; j < n; ++j)
        {
            // With sine modulation, generators started together stay in step, because they get the
            // same pitch and LFO settings. With noise each draws its own values from the shared
            // source, so their periods drift apart.
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += static_cast<float>(state.generators[i].next(
                    f0, state.currentFrequency[i], state.currentDecay[i], state.pulseWidth, state.modType, modRate,
                    state.modDepth, state.currentAmplitude[i], state.noise));
            chunk[j] = sum;
        }
        state.dcBlocker.processHighPass(chunk, n);
        done += n;
    }
    return frames;
}

} // namespace zeq
