/*
 * Runs each channel in place through an optional high-pass, a dual shelf and two mid peaks, in
 * that order. process() derives one set of coefficients from the current control values and the
 * rate on each call and loads it into every channel's filters, so the parameters only have to
 * write plain fields. What differs between channels is the filter history, held in one record per
 * channel that prepare() sizes and clears. The parameter ids sit in two file-level arrays of
 * different order, filled together at registration.
 */
#include "engine/effects/eq/Trident80B.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

using State = Trident80B::State;

// Registration order: FreqLowMid, FreqHighMid, Low, High, LowMid, HighMid, LowFreq, HighFreq, HP.
std::array<unsigned, 9> ids{};
// Element-local order: Low, LowFreq, High, HighFreq, HP, LowMid, FreqLowMid, HighMid, FreqHighMid.
std::array<unsigned, 9> localIds{};

// The description and its logarithmic mapper are built from the same range, so the two cannot
// disagree about the limits.
ParameterDescription<float> frequency(const char* name, const char* label, float def, float lo, float hi)
{
    const ParameterRange<float> range{lo, hi};
    ParameterDescription<float> d(String(name), def, range, Hertz, 7, boost::make_shared<LogMapper>(range, 0.0));
    d.displayName = String(label);
    return d;
}

// Limits of 15 dB either way mean linear gains from about 0.178 to 5.62 once design() has
// converted the mid levels.
ParameterDescription<float> level(const char* name, const char* label)
{
    ParameterDescription<float> d(String(name), 0.0f, ParameterRange<float>{-15.0f, 15.0f}, Decibels, 0);
    d.displayName = String(label);
    return d;
}

ParameterDescription<bool> toggle(const char* name, const char* label)
{
    ParameterDescription<bool> d(String(name), false);
    d.displayName = String(label);
    return d;
}

void registerTridentTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[0] = r.registerFloat(frequency("FreqLowMid", "LMF", 500.0f, 100.0f, 1500.0f));
    ids[1] = r.registerFloat(frequency("FreqHighMid", "HMF", 5000.0f, 1000.0f, 15000.0f));
    ids[2] = r.registerFloat(level("Low", "LOW"));
    ids[3] = r.registerFloat(level("High", "HIGH"));
    ids[4] = r.registerFloat(level("LowMid", "Low MID"));
    ids[5] = r.registerFloat(level("HighMid", "HIGH MID"));
    ids[6] = r.registerBool(toggle("LowFreq", "LF SWITCH"));
    ids[7] = r.registerBool(toggle("HighFreq", "HF SWITCH"));
    ids[8] = r.registerBool(toggle("HP", "HP"));
    // Has to follow the registrations, as it copies their results. Local index 1, for example,
    // yields ids[6], the LowFreq switch.
    localIds = {ids[2], ids[6], ids[3], ids[7], ids[8], ids[4], ids[0], ids[5], ids[1]};
}

} // namespace

ZEQ_PARAMETER_TABLE(Trident80B, &registerTridentTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), channels(arena), low(other.low), high(other.high), lowMid(other.lowMid),
      highMid(other.highMid), freqLowMid(other.freqLowMid), freqHighMid(other.freqHighMid), hp(other.hp),
      lowFreq(other.lowFreq), highFreq(other.highFreq)
{
    // The channel list starts empty in the given arena, so it is sized before the records are
    // assigned.
    channels.resize(other.channels.size());
    for (std::size_t i = 0; i < other.channels.size(); ++i)
        channels[i] = other.channels[i];
}

ElementState* State::clone(ScratchArena& arena) const
{
    // The arena is used twice: for the state object itself and, through the second argument, for
    // its channel records.
    return new (arena) State(*this, &arena);
}

bool State::restartable() const
{
    // A derived state answers false, since restartFrom() would copy only the members listed there.
    return typeid(*this) == typeid(State);
}

// The values and the records a clone copies, in this state's own storage, then prepared.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // Checked before anything is written, so a false result leaves this state unchanged.
    if (!recordsFit(channels, from.channels))
        return false;
    restartValuesFrom(from);
    low = from.low;
    high = from.high;
    lowMid = from.lowMid;
    highMid = from.highMid;
    freqLowMid = from.freqLowMid;
    freqHighMid = from.freqHighMid;
    hp = from.hp;
    lowFreq = from.lowFreq;
    highFreq = from.highFreq;
    copyRecordsInPlace(channels, from.channels);
    // prepare() ends in reset(), so the filters start cleared even though the prototype's records
    // were just copied in.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // One record for each channel of bus 0. The reset that follows clears the records that were
    // kept as well as new ones.
    channels.resize(getBusChannelCount(0));
    reset();
}

void State::reset()
{
    // Clears only the filters' memory; the control values stay, and process() loads coefficients
    // again on its next call.
    for (Trident80B::Channel& c : channels)
    {
        for (OnePoleFilter& f : c.highPass)
            f.setState(0.0f);
        c.shelf.reset();
        c.lowMid.reset();
        c.highMid.reset();
    }
}

// ----- element -----------------------------------------------------------------------------------------

Trident80B::Trident80B(const String& name) : BasicProcessingElement(String("Trident80B"), name)
{
    setDisplayType(String("Trident 80B"));
    setStates(new State(this), new State(this));
    // Registration has to come before the bindings below, which read the ids by value.
    registerParameterTables();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::freqLowMid>(*this, ids[0]),
        bindStateField<State, float, &State::freqHighMid>(*this, ids[1]),
        bindStateField<State, float, &State::low>(*this, ids[2]),
        bindStateField<State, float, &State::high>(*this, ids[3]),
        bindStateField<State, float, &State::lowMid>(*this, ids[4]),
        bindStateField<State, float, &State::highMid>(*this, ids[5]),
    };
    // Each field is matched to its parameter by position in ids alone. All ids are plain unsigned
    // values, so the compiler would accept a swapped index between two parameters of the same
    // type.
    std::vector<ParameterInfo<bool>*> bools{
        bindStateField<State, bool, &State::hp>(*this, ids[8]),
        bindStateField<State, bool, &State::lowFreq>(*this, ids[6]),
        bindStateField<State, bool, &State::highFreq>(*this, ids[7]),
    };
    registerParameters(String("Trident80B"), &floats, &bools, nullptr, nullptr);
}

Trident80B::~Trident80B()
{
    emitDestroyed();
}

unsigned Trident80B::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, localIds);
}

std::int32_t Trident80B::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

BiquadCoeffs Trident80B::peak(double g, double f0) noexcept
{
    constexpr double q = 1.0;
    const double w0 = 2.0 * 3.14159265358979323846 * f0;
    // The squared gain at the band edges.
    const double gb2 = g >= 1.0 ? std::min(g, 2.0) : std::max(g, 0.5);
    // The bandwidth is the centre divided by Q, so with Q = 1 it equals the centre frequency.
    return BiquadCoeffs::makePeakPrescribedNyquist(1.0, g, std::sqrt(gb2), w0, w0 / q);
}

// Divides by the rate, so fs must be positive; process() checks this before calling.
Trident80B::Coefficients Trident80B::design(const State& s, float fs) noexcept
{
    Coefficients c;
    c.highPass = static_cast<float>(onePoleCoefficient(50.0 / static_cast<double>(fs)));
    // Corners are fractions of the rate: at 48 kHz, 60 Hz becomes 0.00125 and 8000 Hz about
    // 0.1667.
    const double fL = static_cast<double>((s.lowFreq ? 120.0f : 60.0f) / fs);
    const double fH = static_cast<double>((s.highFreq ? 12000.0f : 8000.0f) / fs);
    // The shelf takes its levels in dB, with 0 dB for the middle, whereas peak() below wants
    // linear gain.
    c.shelf = BiquadCoeffs::makeDualShelf(s.low, 0.0, s.high, fL, fH);
    const float inverseRate = 1.0f / fs;
    // The factor 0.05 is 1 / 20: +6 dB becomes 10^0.3, about 1.995. The 500 Hz default at 48 kHz
    // becomes a centre of about 0.0104.
    c.lowMid = peak(std::pow(10.0, static_cast<double>(s.lowMid * 0.05f)), static_cast<double>(s.freqLowMid * inverseRate));
    c.highMid = peak(std::pow(10.0, static_cast<double>(s.highMid * 0.05f)), static_cast<double>(s.freqHighMid * inverseRate));
    return c;
}

void Trident80B::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool& inputSilent)
{
    State& s = static_cast<State&>(state);
    const float fs = s.getSampleRate();
    // The negated test stops a rate of 0 as well as NaN, before design() divides by it.
    if (buffers == nullptr || !(fs > 0.0f))
        return;
    // Computed once per call and shared, so all channels get identical coefficients for the block.
    const Coefficients c = design(s, fs);
    // Channels the state was not prepared for pass unchanged.
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    for (std::size_t i = 0; i < count; ++i)
    {
        Channel& ch = s.channels[i];
        float* x = buffers[i];
        if (s.hp)
            for (OnePoleFilter& f : ch.highPass)
            {
                // The three sections run in series on the same buffer with one coefficient, adding
                // up to a slope of 18 dB per octave.
                f.setCoefficient(c.highPass);
                f.processHighPass(x, frames);
            }
        ch.shelf.setCoefficients(c.shelf);
        ch.shelf.process(x, frames);
        ch.lowMid.setCoefficients(c.lowMid);
        ch.lowMid.process(x, frames);
        ch.highMid.setCoefficients(c.highMid);
        ch.highMid.process(x, frames);
    }
    // The filters can still ring from their histories when the input is silent, so the block is
    // reported as not silent. The early return above leaves the flag alone.
    inputSilent = false;
}

} // namespace zeq
