/*
 * Moves the frequencies of a signal by a fixed number of hertz, with an optional high-pass in
 * front and an optional unshifted low band. prepare creates one Channel per bus channel, and
 * process redesigns the Butterworth filters when a frequency differs from the one last designed.
 * Each channel then goes through a rotation, a pair of low-passes that keep one half of the
 * spectrum, and a second rotation, before the dry signal and low band are added. The phases and
 * filter memories persist in Channel from block to block. A clone starts without channels and
 * leaves the audio unchanged until it is prepared.
 */
#include "engine/effects/eq/FreqShifter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

using State = FreqShifter::State;
using Channel = FreqShifter::Channel;

constexpr float halfPi = 1.5707964f;
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;

// Registration order: CoarseFreq, FineFreq, ChannelSpread, CrossoverFreq, PreHighPassFreq, Mix,
// WetGain, Mirror, PreHighPassEnabled, CrossoverEnabled.
std::array<unsigned, 10> ids{};
// Element-local order: the same with PreHighPassFreq before CrossoverFreq.
std::array<unsigned, 10> localIds{};

ParameterDescription<float> shiftDescription(const char* name, const char* label, float maximum, double offset)
{
    ParameterDescription<float> d(String(name), 0.0f, ParameterRange<float>{-maximum, maximum}, Hertz, 7,
                                  boost::make_shared<BipolarLogMapper>(maximum, offset));
    d.displayName = String(label);
    return d;
}

ParameterDescription<float> cornerDescription(const char* name, const char* label)
{
    const ParameterRange<float> range{20.0f, 20000.0f};
    ParameterDescription<float> d(String(name), 20.0f, range, Hertz, 7, boost::make_shared<LogMapper>(range, 0.0));
    d.displayName = String(label);
    return d;
}

void registerFreqShifterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[0] = r.registerFloat(shiftDescription("CoarseFreq", "Coarse Freq", 10000.0f, 400.0));
    ids[1] = r.registerFloat(shiftDescription("FineFreq", "Fine Freq", 200.0f, 40.0));
    ids[2] = r.registerFloat(shiftDescription("ChannelSpread", "Channel Spread", 200.0f, 40.0));
    ids[3] = r.registerFloat(cornerDescription("CrossoverFreq", "Post HighPass Freq"));
    ids[4] = r.registerFloat(cornerDescription("PreHighPassFreq", "Pre HighPass Freq"));
    ids[5] = r.registerFloat(
        ParameterDescription<float>(String("Mix"), 1.0f, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent, 0));
    ParameterDescription<float> wet(String("WetGain"), 0.0f, ParameterRange<float>{-12.0f, 12.0f}, Decibels, 0);
    wet.displayName = String("Wet Gain");
    ids[6] = r.registerFloat(wet);
    ids[7] = r.registerBool(ParameterDescription<bool>(String("Mirror"), false));
    ParameterDescription<bool> pre(String("PreHighPassEnabled"), false);
    pre.displayName = String("Pre HighPass Enabled");
    ids[8] = r.registerBool(pre);
    ParameterDescription<bool> cross(String("CrossoverEnabled"), false);
    cross.displayName = String("Crossover Enabled");
    ids[9] = r.registerBool(cross);
    // Positions 3 and 4 are swapped against ids, so local index 3 is PreHighPassFreq while ids[3]
    // is CrossoverFreq.
    localIds = {ids[0], ids[1], ids[2], ids[4], ids[3], ids[5], ids[6], ids[7], ids[8], ids[9]};
}

// x + jq times e^(j theta).
inline void rotate(float& x, float& q, float theta) noexcept
{
    const float c = std::cos(theta), s = std::sin(theta);
    const float a = c * x - s * q;
    q = s * x + c * q;
    x = a;
}

// Into [-pi, pi); a phase that is not finite (a shift that is not a number) starts again at 0.
inline float wrapPhase(float v) noexcept
{
    // Must precede the loops: an infinite phase would never leave them, and a NaN would pass both
    // tests and stay in the oscillator for good.
    if (!std::isfinite(v))
        return 0.0f;
    while (v >= pi)
        v -= twoPi;
    while (v < -pi)
        v += twoPi;
    return v;
}

} // namespace

ZEQ_PARAMETER_TABLE(FreqShifter, &registerFreqShifterTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), coarse(other.coarse), fine(other.fine), spread(other.spread),
      preHighPassFreq(other.preHighPassFreq), crossoverFreq(other.crossoverFreq), wetGain(other.wetGain),
      mix(other.mix), mirror(other.mirror), preHighPassOn(other.preHighPassOn), crossoverOn(other.crossoverOn),
      channels(arena)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

namespace
{

// A channel's filters as prepare sets them up, before their first design.
void setUpChannel(FreqShifter::Channel& c)
{
    c.inPhase.setCoefficients(halfBandEllipticRecord.data());
    c.quadrature.setCoefficients(halfBandEllipticRecord.data());
    c.crossoverLow.setOrder(4);
    c.crossoverHigh.setOrder(4);
    c.preHighPass.setOrder(4);
}

} // namespace

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    channels.resize(getBusChannelCount(0));
    for (Channel& c : channels)
        setUpChannel(c);
    // Besides clearing the filters, this invalidates the designed frequencies, so the next block
    // designs for the new channels and the new sample rate.
    reset();
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // Checked before anything is written, so a refusal leaves the state as it was. A different
    // channel count would need a resize, which prepare does.
    if (element == nullptr || channels.size() != getBusChannelCount(0))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    coarse = from.coarse;
    fine = from.fine;
    spread = from.spread;
    preHighPassFreq = from.preHighPassFreq;
    crossoverFreq = from.crossoverFreq;
    wetGain = from.wetGain;
    mix = from.mix;
    mirror = from.mirror;
    preHighPassOn = from.preHighPassOn;
    crossoverOn = from.crossoverOn;
    // A default channel holds its sections inline: the last note's designs go, nothing is allocated.
    for (Channel& c : channels)
    {
        c = Channel{};
        setUpChannel(c);
    }
    // Needed after the channels are replaced: their cascades have lost their coefficients, and
    // only the -1 markers set here make process design them again.
    reset();
    return true;
}

void State::reset()
{
    for (Channel& c : channels)
    {
        c.inPhase.reset();
        c.quadrature.reset();
        c.crossoverLow.reset();
        c.crossoverHigh.reset();
        c.preHighPass.reset();
        // With the increment at 0, the first block after a reset glides from no shift to the
        // requested one when it has more than one frame.
        c.phi = c.alpha = c.beta = c.psi = c.increment = 0.0f;
        c.shiftAfter = false;
    }
    // -1 lies outside the parameter range of 20 to 20000 Hz, so the comparison in process is bound
    // to find a difference.
    designedPreHighPass = -1.0f;
    designedCrossover = -1.0f;
}

// ----- element -----------------------------------------------------------------------------------------

FreqShifter::FreqShifter(const String& name) : BasicProcessingElement(String("FreqShifter"), name)
{
    setDisplayType(String("Freq Shifter"));
    setStates(new State(this), new State(this));
    registerParameterTables();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::coarse>(*this, ids[0]),
        bindStateField<State, float, &State::fine>(*this, ids[1]),
        bindStateField<State, float, &State::spread>(*this, ids[2]),
        bindStateField<State, float, &State::crossoverFreq>(*this, ids[3]),
        bindStateField<State, float, &State::preHighPassFreq>(*this, ids[4]),
        bindStateField<State, float, &State::mix>(*this, ids[5]),
        bindStateField<State, float, &State::wetGain>(*this, ids[6]),
    };
    std::vector<ParameterInfo<bool>*> bools{
        bindStateField<State, bool, &State::mirror>(*this, ids[7]),
        bindStateField<State, bool, &State::preHighPassOn>(*this, ids[8]),
        bindStateField<State, bool, &State::crossoverOn>(*this, ids[9]),
    };
    registerParameters(String("FreqShifter"), &floats, &bools, nullptr, nullptr);
}

FreqShifter::~FreqShifter()
{
    emitDestroyed();
}

unsigned FreqShifter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, localIds);
}

std::int32_t FreqShifter::getTailLength()
{
    // A fixed count that does not follow the sample rate; as samples at 48000 Hz it is about 0.68
    // seconds.
    return 32768;
}

float FreqShifter::channelShift(const State& s, unsigned channel, unsigned count) noexcept
{
    float h = s.coarse + s.fine;
    // Spreads the channels evenly around the common shift. With coarse 100, fine 5 and spread 20,
    // a stereo pair gets 95 and 115 Hz. A single channel skips this, as count - 1 would be 0.
    if (count > 1)
        h += static_cast<float>((static_cast<double>(channel) / static_cast<double>(count - 1) - 0.5) *
                                static_cast<double>(s.spread));
    return h;
}

bool FreqShifter::shiftsAfterFilters(float h, bool mirror) noexcept
{
    // The route decides what becomes of content pushed through 0 Hz. At a shift of -200 with
    // Mirror on, the filters pick the half-spectrum first, so 50 Hz is carried across zero and
    // heard at 150 Hz. With Mirror off the shift comes first, 50 Hz lands in the half the filters
    // reject, and it disappears.
    return !(h > 0.0f) == mirror;
}

void FreqShifter::processSilent(RenderContext&, ProcessingElementState& state, unsigned)
{
    // Only the shift oscillator returns to phase 0; the carriers, psi and the filter memories keep
    // their values.
    for (Channel& c : static_cast<State&>(state).channels)
        c.phi = 0.0f;
}

void FreqShifter::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    const float fs = s.getSampleRate();
    if (buffers == nullptr || frames == 0 || !(fs > 0.0f))
        return;
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* Q = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    float* X = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    float* D = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (Q == nullptr || X == nullptr || D == nullptr)
        return;

    std::array<BiquadCoeffs, 2> sections{};
    // Tested whether or not the high-pass is switched on, so its coefficients are already in place
    // when it is enabled. One design serves all channels.
    if (s.preHighPassFreq != s.designedPreHighPass)
    {
        const std::size_t n = BiquadCascade::design(s.preHighPassFreq / fs, 4, 1, sections);
        for (Channel& c : s.channels)
            c.preHighPass.setCoefficients(std::span<const BiquadCoeffs>(sections.data(), n));
        s.designedPreHighPass = s.preHighPassFreq;
    }
    if (s.crossoverFreq != s.designedCrossover)
    {
        // The third argument selects the response: 0 for the low band here, 1 for the high band
        // below.
        std::size_t n = BiquadCascade::design(s.crossoverFreq / fs, 4, 0, sections);
        for (Channel& c : s.channels)
            c.crossoverLow.setCoefficients(std::span<const BiquadCoeffs>(sections.data(), n));
        n = BiquadCascade::design(s.crossoverFreq / fs, 4, 1, sections);
        for (Channel& c : s.channels)
            c.crossoverHigh.setCoefficients(std::span<const BiquadCoeffs>(sections.data(), n));
        s.designedCrossover = s.crossoverFreq;
    }

    // Channels the state was not prepared for pass unchanged.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(s.channels.size(), getChannelCount()));
    // Keeping one half of the spectrum halves a real signal, and the factor 2 makes up for it. At
    // Mix 0.5 and 0 dB, wet is 1.414 against a dry gain of 0.707.
    const float wet = dbToGain(s.wetGain) * 2.0f * std::sqrt(s.mix);
    for (unsigned ch = 0; ch < count; ++ch)
    {
        Channel& c = s.channels[ch];
        float* x = buffers[ch];
        // Uses the bus count and not the prepared count, so the spread offsets do not depend on
        // how many channels the state holds.
        const float h = channelShift(s, ch, getChannelCount());
        // The input is real, so its imaginary part starts at zero; without this, the rotated
        // remains of the previous channel would be mixed in.
        vecClear(frames, Q);
        // X and D are taken before the pre high-pass, so neither the low band nor the dry part is
        // filtered by it.
        if (s.crossoverOn)
            vecCopy(frames, x, X);
        if (s.mix < 1.0f)
            vecCopy(frames, x, D);
        if (s.preHighPassOn)
            c.preHighPass.process(x, frames);

        // Decided per channel, because spread can split the signs: a coarse shift of 0 with spread
        // 20 sends a stereo pair to -10 and +10 Hz, which take different routes.
        const bool after = shiftsAfterFilters(h, s.mirror);
        if (after != c.shiftAfter)
        {
            // Keeps the rotation on each side of the filters unchanged when the route flips, so
            // their memories still fit the signal. With phi 1.0 and psi 0.25, the input side adds
            // 0.75 to alpha and the output side 0.25 to beta; psi becomes 0.75, and the other
            // route's formulas give the same two angles.
            c.psi = c.phi - c.psi;
            c.shiftAfter = after;
        }
        // The kept half lies at negative frequencies, where -f has to move to -(f + h) for the
        // real output to rise by h; hence the minus. A shift of 100 Hz at 48000 Hz gives about
        // -0.01309 radians per frame.
        const float omega = h * -6.2831855f / fs;
        const float omega0 = c.increment;
        // Glides linearly from the previous increment to the new one over the block, ending
        // exactly on omega at the last frame. A block of one frame takes omega directly, since
        // last would be 0 and the division invalid.
        const bool ramps = omega != omega0 && frames > 1;
        const float last = static_cast<float>(frames - 1);
        auto step = [&](unsigned i)
        {
            if (!ramps)
                return omega;
            const float t = static_cast<float>(i) / last;
            return (1.0f - t) * omega0 + t * omega;
        };

        if (after)
        {
            for (unsigned i = 0; i < frames; ++i)
            {
                // alpha lifts the spectrum by a quarter of the sample rate. At 48000 Hz, -1000 Hz
                // moves to 11000 and passes the half-band filters, while +1000 Hz moves to 13000
                // and is rejected; beta later brings the kept half back down.
                rotate(x[i], Q[i], c.alpha + c.psi);
                c.alpha += halfPi;
            }
            c.inPhase.process(x, frames);
            c.quadrature.process(Q, frames);
            for (unsigned i = 0; i < frames; ++i)
            {
                rotate(x[i], Q[i], c.phi - c.psi + c.beta);
                c.phi += step(i);
                c.beta -= halfPi;
            }
        }
        else
        {
            for (unsigned i = 0; i < frames; ++i)
            {
                // The oscillator already turns the signal here, so the filters select by shifted
                // frequency instead of input frequency.
                rotate(x[i], Q[i], c.phi - c.psi + c.alpha);
                c.phi += step(i);
                c.alpha += halfPi;
            }
            c.inPhase.process(x, frames);
            c.quadrature.process(Q, frames);
            for (unsigned i = 0; i < frames; ++i)
            {
                rotate(x[i], Q[i], c.beta + c.psi);
                c.beta -= halfPi;
            }
        }
        if (ramps)
            c.increment = omega;
        // alpha gains a quarter turn per frame, so wrapping after each block keeps the float
        // phases small and their steps precise.
        c.alpha = wrapPhase(c.alpha);
        c.beta = wrapPhase(c.beta);
        c.phi = wrapPhase(c.phi);
        c.psi = wrapPhase(c.psi);

        vecScale(frames, x, wet);
        if (s.mix < 1.0f)
            vecAddScaled(x, D, std::sqrt(1.0f - s.mix), frames);
        if (s.crossoverOn)
        {
            // Filters the finished wet and dry sum and then adds the low band of the untouched
            // input, so Mix and Wet Gain have no effect on that band.
            c.crossoverHigh.process(x, frames);
            c.crossoverLow.process(X, frames);
            vecAdd(frames, X, x);
        }
    }
}

} // namespace zeq
