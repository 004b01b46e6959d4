/*
 * Reduces bit depth and sample rate by modelling the filters in continuous time, so a sampling
 * instant may fall anywhere inside a frame. The input bank gives the band-limited value at that
 * instant, a quantiser rounds it, and the output bank turns the resulting staircase or impulse
 * into frames. Redux2::process picks one processKernel instance per block from type, law and
 * anti-aliasing. Banks, phase, held values and seeds persist in the State between blocks. The
 * output banks are designed by prepare and updateBandLimit, the input banks again in each kernel
 * call.
 */
#include "engine/effects/lofi/Redux2.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/lofi/ReducerDescriptions.h"
#include "engine/effects/lofi/ReducerSeeds.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Zero until registerRedux2Table has run; redux2Ids() asks for the tables first and is the way to
// read them.
struct Redux2Ids
{
    unsigned frequency = 0, bits = 0, jitter = 0, type = 0, law = 0, dither = 0, filterFreq = 0, filterRes = 0,
             filterMode = 0, filterPosition = 0, antialiasing = 0, mix = 0, bandLimit = 0;
};

Redux2Ids ids;

constexpr double pi = 3.141592653589793;

using lofi::linearDescription;
using lofi::logarithmicDescription;
using lofi::namedDescription;

void registerRedux2Table()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.frequency = r.registerFloat(logarithmicDescription("Frequency", "Frequency", 44100.0f, 200.0f, 44100.0f, Hertz));
    // A float here, unlike the integer of Redux, so the depth can move smoothly between whole
    // bits.
    ids.bits = r.registerFloat(logarithmicDescription("Bits", "Bits", 32.0f, 1.0f, 32.0f, NoUnit));
    ids.jitter = r.registerFloat(linearDescription("Jitter", "Jitter", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.type = r.registerInt(namedDescription("Type", "Type", 1, {"Decimate", "Blocker"}));
    ids.law = r.registerInt(namedDescription("QuantizeLaw", "Quantize Law", 0, {"Linear", "MuLaw"}));
    ids.dither = r.registerFloat(linearDescription("Dither", "Dither", 0.0f, 0.0f, 2.0f, NormalizedPercent));
    ids.filterFreq = r.registerFloat(logarithmicDescription("FilterFreq", "Filter Freq", 10000.0f, 20.0f, 20000.0f, Hertz));
    ids.filterRes = r.registerFloat(linearDescription("FilterRes", "Filter Res", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.filterMode = r.registerInt(namedDescription("FilterMode", "Filter Mode", 0, {"LP", "BP", "HP"}));
    ids.filterPosition = r.registerInt(namedDescription("FilterPosition", "Filter Position", 0, {"Off", "Pre", "Post"}));
    ParameterDescription<bool> aa(String("Antialiasing"), true);
    aa.displayName = String("Antialiasing");
    ids.antialiasing = r.registerBool(aa);
    ids.mix = r.registerFloat(linearDescription("Mix", "Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.bandLimit = r.registerFloat(logarithmicDescription("BandLimitFreq", "BandLimitFreq", 20000.0f, 200.0f, 20000.0f, Hertz));
}

const Redux2Ids& redux2Ids()
{
    registerParameterTables();
    return ids;
}

using State = Redux2::State;

float getBandLimit(void*, const ElementState& state)
{
    return static_cast<const State&>(state).bandLimitFrequency;
}

// The band limit has its own setter because storing the number is not enough: the output banks
// must be redesigned to follow it.
void setBandLimit(void*, ElementState& state, float hz)
{
    State& s = static_cast<State&>(state);
    s.bandLimitFrequency = hz;
    s.updateBandLimit();
}

// Round half away from zero.
float roundAway(float x) noexcept
{
    return std::round(x);
}

// Law is a template argument, so the choice is settled at compile time and costs nothing per
// sample.
template <int Law> float quantize(float v, float levels, float d) noexcept
{
    return Law == 0 ? Redux2::quantizeLinear(v, levels, d) : Redux2::quantizeMuLaw(v, levels, d);
}

} // namespace

ZEQ_PARAMETER_TABLE(Redux2, &registerRedux2Table);

unsigned Redux2::frequencyId() { return redux2Ids().frequency; }
unsigned Redux2::bitsId() { return redux2Ids().bits; }
unsigned Redux2::jitterId() { return redux2Ids().jitter; }
unsigned Redux2::typeId() { return redux2Ids().type; }
unsigned Redux2::quantizeLawId() { return redux2Ids().law; }
unsigned Redux2::ditherId() { return redux2Ids().dither; }
unsigned Redux2::filterFreqId() { return redux2Ids().filterFreq; }
unsigned Redux2::filterResId() { return redux2Ids().filterRes; }
unsigned Redux2::filterModeId() { return redux2Ids().filterMode; }
unsigned Redux2::filterPositionId() { return redux2Ids().filterPosition; }
unsigned Redux2::antialiasingId() { return redux2Ids().antialiasing; }
unsigned Redux2::mixId() { return redux2Ids().mix; }
unsigned Redux2::bandLimitFreqId() { return redux2Ids().bandLimit; }

// ----- the pole bank -----------------------------------------------------------------------------------

float Redux2::PoleBank::output() const noexcept
{
    // The poles come in conjugate pairs, whose imaginary parts cancel in the sum, so the real
    // parts alone are the output.
    float sum = 0.0f;
    for (int k = 0; k < order; ++k)
        sum += static_cast<float>(s[k].real());
    return sum;
}

// Exact solution over one frame of ds/dt = p * s + r * x with x held constant. Under a constant
// input s settles at -w * x, and those terms add up to x for a Butterworth design, so the gain at
// zero frequency is 1.
void Redux2::PoleBank::advanceHeld(double x) noexcept
{
    for (int k = 0; k < order; ++k)
        s[k] = (s[k] + w[k] * x) * z[k] - w[k] * x;
}

// The impulse arrives at the start of the frame and then decays for the whole of it; with x = 0
// this is plain decay.
void Redux2::PoleBank::advanceImpulse(double x) noexcept
{
    for (int k = 0; k < order; ++k)
        s[k] = (s[k] + r[k] * x) * z[k];
}

// The same solution for t frames. Advancing by t and then by 1 - t with one value equals a full
// advanceHeld, which lets the kernel change the value in mid-frame without losing accuracy.
void Redux2::PoleBank::advanceHeldPartial(double a, double t) noexcept
{
    for (int k = 0; k < order; ++k)
        s[k] = (s[k] + w[k] * a) * std::exp(p[k] * t) - w[k] * a;
}

// The impulse is added first and then decays for the t frames that remain, so t is the time left
// in the frame, not the position of the impulse.
void Redux2::PoleBank::injectImpulsePartial(double a, double t) noexcept
{
    for (int k = 0; k < order; ++k)
        s[k] = (s[k] + r[k] * a) * std::exp(p[k] * t);
}

void Redux2::PoleBank::decayPartial(double t) noexcept
{
    for (int k = 0; k < order; ++k)
        s[k] *= std::exp(p[k] * t);
}

// Gives the output that advanceHeldPartial would lead to, but leaves the state alone so the caller
// can still advance by the full frame.
float Redux2::PoleBank::peekHeld(double a, double t) const noexcept
{
    float sum = 0.0f;
    for (int k = 0; k < order; ++k)
        sum += static_cast<float>(((s[k] + w[k] * a) * std::exp(p[k] * t) - w[k] * a).real());
    return sum;
}

// Leaves the states s as they are, so a new design takes over without a break in the signal. z and
// w are derived from p and r and have to be refreshed with them; a pole at zero is not allowed
// because w divides by it.
void Redux2::PoleBank::load(const Design& design) noexcept
{
    for (int k = 0; k < order; ++k)
    {
        p[k] = design.poles[static_cast<std::size_t>(k)];
        r[k] = design.residues[static_cast<std::size_t>(k)];
        z[k] = std::exp(p[k]);
        w[k] = r[k] / p[k];
    }
}

// ----- design and quantisers ---------------------------------------------------------------------------

void Redux2::butterworthResidues(Design& design, double w) noexcept
{
    const double w8 = std::pow(w, 8.0);
    for (int k = 0; k < order; ++k)
    {
        Complex product(1.0, 0.0);
        for (int j = 0; j < order; ++j)
            if (j != k)
                product *= design.poles[static_cast<std::size_t>(k)] - design.poles[static_cast<std::size_t>(j)];
        design.residues[static_cast<std::size_t>(k)] = w8 / product;
    }
}

// Takes the cutoff as a fraction of the sample rate and measures time in frames. The poles lie on
// a circle of radius w at angles from 9/16 pi in steps of pi/8, all in the left half-plane, so
// each one decays. For x = 0.25 the radius is 1.571 and the first pole is about -0.306 + 1.541i.
Redux2::Design Redux2::designButterworth(double x) noexcept
{
    Design d;
    const double w = 2.0 * pi * x;
    for (int k = 0; k < order; ++k)
    {
        const double a = 7.0 * pi / 16.0 + (k + 1) * pi / 8.0;
        d.poles[static_cast<std::size_t>(k)] = Complex(w * std::cos(a), w * std::sin(a));
    }
    butterworthResidues(d, w);
    return d;
}

// Rounds the magnitude and puts the sign back, so the steps are symmetric about zero. With levels
// = 4 and d = 0, v = 0.3 gives 1.2, step 1 and output 0.25; v = 1 gives step 4, clamped to 3, and
// output 0.75.
float Redux2::quantizeLinear(float v, float levels, float d) noexcept
{
    const float sign = v >= 0.0f ? 1.0f : -1.0f;
    float n = roundAway(std::fabs(v) * levels + d);
    // Dither is added to the magnitude, so a negative d pulls either sign towards zero; the lower
    // clamp stops it from crossing over.
    n = std::min(std::max(n, 0.0f), levels - 1.0f);
    return sign * n / levels;
}

// Rounds on the compressed scale, which makes the steps finer near zero. With levels = 4 and d =
// 0, v = 0.1 compresses to about 0.59, lands on step 2 and expands to (16 - 1) / 255 = 0.059,
// while v = 1 is clamped to step 3 and gives 63 / 255 = 0.247.
float Redux2::quantizeMuLaw(float v, float levels, float d) noexcept
{
    const float sign = v >= 0.0f ? 1.0f : -1.0f;
    float n = roundAway(std::log(std::fabs(v) * 255.0f + 1.0f) * 0.180336878f * levels + d);
    n = std::min(std::max(n, 0.0f), levels - 1.0f);
    return sign * (std::pow(256.0f, n / levels) - 1.0f) * 0.00392156886f;
}

// Turns a uniform number in [0, 1] into a triangular one in [-1, 1] by the inverse of its
// distribution: 0.125 gives -0.5, 0.5 gives 0 and 0.875 gives 0.5.
float Redux2::triangular(float v) noexcept
{
    return v < 0.5f ? std::sqrt(2.0f * v) - 1.0f : 1.0f - std::sqrt(2.0f * (1.0f - v));
}

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) : ProcessingElementState(owner)
{
    for (SmoothedBiquad& f : filters)
        f.reset();
    jitterSeed = nextReducerSeed();
    ditherSeed = nextReducerSeed();
}

// Clears the filter history and designs the banks for the new rate. The input design stands only
// until the next kernel call, which loads one for the current frequency.
void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const Design d = designButterworth(static_cast<double>(20000.0f / sampleRate) * 0.8);
    for (int c = 0; c < maxChannels; ++c)
    {
        inputBanks[c].clearStates();
        outputBanks[c].clearStates();
        filters[c].reset();
        inputBanks[c].load(d);
        outputBanks[c].load(d);
        held[c] = 0.0f;
    }
    // The same cutoff rule as in updateBandLimit, and the two must stay alike. At 48 kHz a band
    // limit of 20000 Hz is held to 16000, giving x = 0.333.
    const float x = std::min({bandLimitFrequency / sampleRate, 16000.0f / sampleRate, 0.5f});
    const Design limit = designButterworth(x);
    for (PoleBank& b : outputBanks)
        b.load(limit);
}

// Forgets the signal but keeps the loaded designs and the seeds. With the phase at zero, the very
// next frame takes a sample.
void State::reset()
{
    for (int c = 0; c < maxChannels; ++c)
    {
        inputBanks[c].clearStates();
        outputBanks[c].clearStates();
        filters[c].reset();
        held[c] = 0.0f;
        previousInput[c] = 0.0f;
    }
    phase = 0.0f;
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool State::restartable() const
{
    // Only an exact State qualifies, since the restart copies as that type.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

void State::updateBandLimit() noexcept
{
    const float fs = getSampleRate();
    // Before preparation there is no rate to design for; the stored frequency is picked up by
    // prepare. The negated comparison also turns away a NaN rate.
    if (!isPrepared() || !(fs > 0.0f))
        return;
    const float x = std::min({bandLimitFrequency / fs, 16000.0f / fs, 0.5f});
    const Design d = designButterworth(x);
    for (PoleBank& b : outputBanks)
        b.load(d);
}

template <int Type, int Law, bool Antialiasing>
void State::processKernel(RenderContext& context, float** channels, unsigned count, unsigned frames)
{
    const float fs = getSampleRate();
    // The cutoff is 80 percent of the reduced rate's Nyquist frequency: for a frequency of 12000
    // at 48 kHz that is 4800 Hz, or 0.1. It is redone each call because the frequency may have
    // changed since the last one.
    const Design input = designButterworth(static_cast<double>(frequency / (2.0f * fs)) * 0.8);
    for (unsigned c = 0; c < count; ++c)
        inputBanks[c].load(input);

    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    std::array<float*, maxChannels> dry{};
    // The dry copy has to be taken before the pre filter and the loop write over the channels.
    const bool blend = 1.0f - mix > 0.0f;
    if (blend)
        for (unsigned c = 0; c < count; ++c)
        {
            dry[c] = static_cast<float*>(arena.allocate(sizeof(float) * frames));
            if (dry[c] != nullptr)
                vecCopy(frames, channels[c], dry[c]);
        }

    // One bit fewer than the setting, because the quantisers keep the sign apart: 8 bits give 128
    // levels of magnitude. Fractional depths work too, 8.5 bits giving about 181.
    const float levels = std::pow(2.0f, bits - 1.0f);
    BiquadCoeffs coeffs;
    // Skipped when the filter is off, as the coefficients are then not read.
    if (filterPosition == 1 || filterPosition == 2)
    {
        const double f = static_cast<double>(filterFrequency) / fs;
        const double q = static_cast<double>(filterResonance) * 9.5 + 0.5;
        coeffs = filterMode == 1   ? BiquadCoeffs::makeBandPass(f, q)
                 : filterMode == 2 ? BiquadCoeffs::makeHighPass(f, q)
                                   : BiquadCoeffs::makeLowPass(f, q);
    }
    if (filterPosition == 1)
        for (unsigned c = 0; c < count; ++c)
        {
            filters[c].setCoefficients(coeffs);
            filters[c].process(channels[c], frames);
        }

    for (unsigned i = 0; i < frames; ++i)
    {
        // The phase is the time in frames until the next sampling instant. At 1 or more the
        // instant lies beyond this frame, so the filters merely move on. With a period of 2.5 and
        // a start at 0, samples fall at 0, 2.5 and 5.
        if (phase >= 1.0f)
        {
            for (unsigned c = 0; c < count; ++c)
            {
                const float x = channels[c][i];
                // The input bank has to see each frame, sampled or not, or its value at the next
                // instant would miss part of the input.
                if constexpr (Antialiasing)
                    inputBanks[c].advanceHeld(x);
                else
                    previousInput[c] = x;
                PoleBank& out = outputBanks[c];
                // Read before the bank advances, so it is the output at the start of the frame.
                // The input was saved in x above because this overwrites it.
                channels[c][i] = out.output();
                if constexpr (Type == 1)
                    out.advanceHeld(held[c]);
                else
                    out.advanceImpulse(0.0);
            }
        }
        else
        {
            const double phi = phase;
            // Drawn once per sampling instant and shared by the channels, which keeps their dither
            // identical.
            ditherSeed = nextReducerRandom(ditherSeed);
            const float u = triangular(static_cast<float>(ditherSeed) * 2.3283064e-10f);
            const float d = dither * u;
            for (unsigned c = 0; c < count; ++c)
            {
                const float x = channels[c][i];
                float v;
                if constexpr (Antialiasing)
                {
                    // The peek must come before the advance: both start from the state at the
                    // beginning of the frame, one going to the instant and the other to the
                    // frame's end.
                    v = inputBanks[c].peekHeld(x, phi);
                    inputBanks[c].advanceHeld(x);
                }
                else
                {
                    v = (1.0f - phase) * x + phase * previousInput[c];
                    previousInput[c] = x;
                }
                PoleBank& out = outputBanks[c];
                channels[c][i] = out.output();
                // The part of the frame before the instant still belongs to the old value; the
                // call after the quantiser covers the rest. At phi = 0.25 the bank gets a quarter
                // frame of the old value and three quarters of the new one.
                if constexpr (Type == 1)
                    out.advanceHeldPartial(held[c], phi);
                else
                    out.decayPartial(phi);
                const float q = quantize<Law>(v, levels, d);
                held[c] = q;
                if constexpr (Type == 1)
                    out.advanceHeldPartial(q, 1.0 - phi);
                else
                    out.injectImpulsePartial(q, 1.0 - phi);
            }
            // Jitter is drawn for each sampling instant, not for each block as in Redux, and
            // shifts the rate by at most 5 percent either way.
            jitterSeed = nextReducerRandom(jitterSeed);
            const float period =
                fs / (((static_cast<float>(jitterSeed) * 2.3283065e-11f - 0.05f) * jitter + 1.0f) * frequency);
            // At least one frame, because a frame handles a single instant. This also keeps the
            // phase from going negative after the subtraction below: at 32 kHz with a frequency of
            // 44100 the period of 0.73 becomes 1.
            phase += std::max(period, 1.0f);
        }
        phase -= 1.0f;
    }

    if (filterPosition == 2)
        for (unsigned c = 0; c < count; ++c)
        {
            filters[c].setCoefficients(coeffs);
            filters[c].process(channels[c], frames);
        }

    if (blend)
        for (unsigned c = 0; c < count; ++c)
        {
            // Without a dry copy the channel keeps its full wet signal.
            if (dry[c] == nullptr)
                continue;
            vecScale(frames, channels[c], mix);
            vecScale(frames, dry[c], 1.0f - mix);
            vecAdd(frames, dry[c], channels[c]);
        }
}

// ----- element -----------------------------------------------------------------------------------------

Redux2::Redux2(const String& name) : BasicProcessingElement(String("Redux2"), name)
{
    const Redux2Ids& t = redux2Ids();
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::frequency>(*this, t.frequency),
        bindStateField<State, float, &State::bits>(*this, t.bits),
        bindStateField<State, float, &State::jitter>(*this, t.jitter),
        bindStateField<State, float, &State::dither>(*this, t.dither),
        bindStateField<State, float, &State::filterFrequency>(*this, t.filterFreq),
        bindStateField<State, float, &State::filterResonance>(*this, t.filterRes),
        bindStateField<State, float, &State::mix>(*this, t.mix),
        new ParameterInfo<float>(*this, t.bandLimit, ParameterGetter<float>(this, &getBandLimit),
                                 ParameterSetter<float>(this, &setBandLimit))};
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::type>(*this, t.type),
                                          bindStateField<State, std::int32_t, &State::quantizeLaw>(*this, t.law),
                                          bindStateField<State, std::int32_t, &State::filterMode>(*this, t.filterMode),
                                          bindStateField<State, std::int32_t, &State::filterPosition>(*this, t.filterPosition)};
    std::vector<ParameterInfo<bool>*> bools{bindStateField<State, bool, &State::antialiasing>(*this, t.antialiasing)};
    setDisplayType(String("Redux"));
    registerParameters(String("Redux2"), &floats, &bools, &ints, nullptr);
    // The first twelve entries keep the order Redux uses and the band limit comes last, so an
    // index below 12 means the same parameter in both.
    aliases = {t.frequency, t.type,       t.bits,           t.jitter,     t.dither, t.law,      t.antialiasing,
               t.filterMode, t.filterPosition, t.filterFreq, t.filterRes, t.mix,    t.bandLimit};
}

Redux2::~Redux2()
{
    emitDestroyed();
}

unsigned Redux2::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t Redux2::getTailLength()
{
    return 20;
}

void Redux2::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr)
        return;
    State& s = static_cast<State&>(state);
    const unsigned count = std::min<unsigned>(s.getBusChannelCount(0), maxChannels);
    const bool aa = s.antialiasing;
    // Packs the three choices into 0 to 7: type 1 with the linear law and anti-aliasing on gives 4
    // + 0 + 1 = 5. A type or law outside 0 and 1 gives -1, which matches no case and leaves the
    // channels as they came.
    const int key = (s.type == 0 || s.type == 1) && (s.quantizeLaw == 0 || s.quantizeLaw == 1)
                        ? s.type * 4 + s.quantizeLaw * 2 + (aa ? 1 : 0)
                        : -1;
    // The template arguments must follow the same packing as the key. Each instance has its
    // choices fixed, so the frame loop does not test them again.
    switch (key)
    {
    case 0: s.processKernel<0, 0, false>(context, channels, count, frames); break;
    case 1: s.processKernel<0, 0, true>(context, channels, count, frames); break;
    case 2: s.processKernel<0, 1, false>(context, channels, count, frames); break;
    case 3: s.processKernel<0, 1, true>(context, channels, count, frames); break;
    case 4: s.processKernel<1, 0, false>(context, channels, count, frames); break;
    case 5: s.processKernel<1, 0, true>(context, channels, count, frames); break;
    case 6: s.processKernel<1, 1, false>(context, channels, count, frames); break;
    case 7: s.processKernel<1, 1, true>(context, channels, count, frames); break;
    default: break;
    }
}

} // namespace zeq
