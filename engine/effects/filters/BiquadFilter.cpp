/*
 * Turns frequency, Q, mode and key tracking into one set of second-order coefficients and runs it
 * over the channels of bus 0. A parameter change only marks the state dirty; the next process call
 * designs once and hands the result to the section of each channel before filtering. prepare has
 * to run first, because it sizes the sections and a cloned state starts with none.
 */
#include "engine/effects/filters/BiquadFilter.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned modeParameterId = 0;

void registerBiquadTable()
{
    // The names stand in the order of the Mode enum, since the position is stored as the mode:
    // "BP" is index 2, BandPass.
    modeParameterId = ParameterRegistry::instance().registerInt(
        makeNamedListDescription("Mode", BiquadFilterState::LowPass, {"HP", "LP", "BP", "Notch"}));
}

// The notch has to stay last: exportTags takes the first three entries, so another order would
// change which modes go out under an older key.
constexpr LegacyModeTag legacyTags[] = {
    {"HPFBiQuad", BiquadFilterState::HighPass},
    {"LPFBiQuad", BiquadFilterState::LowPass},
    {"BandBiQuad", BiquadFilterState::BandPass},
    {"NotchBiQuad", BiquadFilterState::Notch},
};
// The export writes the three older keys back; a notch keeps the type key.
constexpr std::span<const LegacyModeTag> exportTags{legacyTags, 3};

} // namespace

ZEQ_PARAMETER_TABLE(BiquadFilter, &registerBiquadTable);

// ----- state -------------------------------------------------------------------------------------------

BiquadFilterState::BiquadFilterState(const BiquadFilterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), freq(other.freq), q(other.q), mode(other.mode),
      keyTracking(other.keyTracking), note(other.note), histories(arena)
{
}

ElementState* BiquadFilterState::clone(ScratchArena& arena) const
{
    return new (arena) BiquadFilterState(*this, &arena);
}

bool BiquadFilterState::restartable() const
{
    return typeid(*this) == typeid(BiquadFilterState);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool BiquadFilterState::restartFrom(const ElementState& prototype)
{
    // The copy constructor leaves the coefficients and dirty at their starting values, so the next
    // process call designs again after a restart.
    return restartKeepingRecords<&BiquadFilterState::histories>(
        *this, getBusChannelCount(0),
        [&prototype](BiquadFilterState* where)
        { return std::construct_at(where, static_cast<const BiquadFilterState&>(prototype), nullptr); });
}

void BiquadFilterState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    histories.resize(getBusChannelCount(0));
    reset();
    dirty = true;
}

void BiquadFilterState::reset()
{
    for (StateVariableSection& h : histories)
        h.reset();
}

void BiquadFilterState::design() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    if (!(rate > 0.0f))
        return;
    // Staying just under half the rate keeps w below pi, where the sine and with it alpha are
    // still positive; at 48000 Hz the limit is 23952 Hz.
    const float f = std::min(keyTrackedFrequency(freq, note, keyTracking), 0.499f * rate);
    const float w = f / rate * 6.2831855f;
    const float s = std::sin(w);
    const float c = std::cos(w);
    // k sets how far Q reaches: alpha is s / (2 * quality), so the quality is (1 + k * q) / 2. Q
    // from 0 to 1 spans 0.5 to 12.5 for the high-pass, to 6.5 for the low-pass and to 4.5 for the
    // other two.
    float k = 0.0f;
    switch (mode)
    {
    case HighPass:
        k = 24.0f;
        break;
    case LowPass:
        k = 12.0f;
        break;
    case BandPass:
    case Notch:
        k = 8.0f;
        break;
    default:
        return;
    }
    const float alpha = s / (1.0f + k * q);
    // Divides by the leading denominator term. Low-pass at 12000 Hz, rate 48000, Q 0: s = 1, c =
    // 0, alpha = 1, n = 0.5, so a1 = a2 = 0, b1 = 0.5 and b0 = b2 = 0.25, which sum to a gain of 1
    // at 0 Hz.
    const float n = 1.0f / (1.0f + alpha);
    a1 = -2.0f * c * n;
    a2 = (1.0f - alpha) * n;
    switch (mode)
    {
    case HighPass:
        b0 = b2 = (1.0f + c) / 2.0f * n;
        b1 = -(1.0f + c) * n;
        break;
    case LowPass:
        b1 = (1.0f - c) * n;
        b0 = b2 = b1 / 2.0f;
        break;
    case BandPass:
        b0 = alpha * n;
        b1 = 0.0f;
        b2 = -alpha * n;
        break;
    // Only the notch gets here, as other values returned above. Its numerator is zero exactly at
    // w.
    default:
        b0 = b2 = n;
        b1 = -2.0f * c * n;
        break;
    }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned BiquadFilter::modeId()
{
    registerParameterTables();
    return modeParameterId;
}

float BiquadFilter::resonanceToQ(float r) noexcept
{
    // Solves r = (1 + 12 * q) / 2 for q, the low-pass relation in design: 3.5 gives 0.5. A new
    // low-pass k there needs new factors here.
    const float q = r * 0.16666667f - 0.083333336f;
    return std::clamp(q, 0.0f, 1.0f);
}

BiquadFilter::BiquadFilter(const String& name)
    : LegacyModeFilter(String("BiquadFilter"), name, legacyTags, exportTags)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Biquad Filter"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::freq, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::q, &State::dirty>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::mode, &State::dirty>(*this, modeId()),
    };
    registerParameters(String("BiquadFilter"), &floats, nullptr, &ints, nullptr);
    aliases = {modeId(), filterFreqId(), filterQId(), filterKeyTrackingId()};
}

BiquadFilter::~BiquadFilter()
{
    emitDestroyed();
}

std::int32_t BiquadFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void BiquadFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
    {
        s.design();
        const BiquadCoeffs taps{s.b0, s.b1, s.b2, s.a1, s.a2};
        for (StateVariableSection& h : s.histories)
            h.setCoefficients(taps);
    }
    if (channels == nullptr)
        return;
    // Channels the state was not prepared for pass unchanged.
    const std::size_t count = std::min<std::size_t>(s.histories.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
        s.histories[c].process(channels[c], frames);
}

} // namespace zeq
