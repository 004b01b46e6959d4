/*
 * Runs a resonant two-pole low-pass in place over the audio, remembering one output and one
 * difference term per channel. Parameter changes only mark the state dirty; the next process turns
 * cutoff, note, key tracking and resonance into r2 and gain before it touches a sample. prepare
 * sizes and zeroes the per-channel memory and designs at once, so a state has to be prepared
 * before process filters anything.
 */
#include "engine/effects/filters/IIRLFOFilter.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = IIRLFOFilterState;

// y[n] = 2 r cos w y[n-1] - r^2 y[n-2] + gain x[n], kept as y and the scaled difference v.
void processChannel(const State& s, float* buffer, unsigned frames, float& yState, float& vState) noexcept
{
    // Works on local copies because the two float references could alias the buffer, which would
    // force a store and reload at each sample.
    const float gain = s.gain, r2 = s.r2;
    float y = yState, v = vState;
    auto step = [&](float& sample)
    {
        // The error is taken against the previous output, and v is damped only after y has used
        // it. From rest with gain 0.25, r2 0.5 and a constant input of 1, y becomes 0.25 and v
        // 0.125; the next sample gives y 0.5625.
        v = v + (sample - y) * gain;
        y = y + v;
        sample = y;
        v = v * r2;
    };
    unsigned i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        step(buffer[i]);
        step(buffer[i + 1]);
        step(buffer[i + 2]);
        step(buffer[i + 3]);
    }
    for (; i < frames; ++i)
        step(buffer[i]);
    yState = y;
    vState = v;
}

} // namespace

// ----- state -------------------------------------------------------------------------------------------

IIRLFOFilterState::IIRLFOFilterState(const IIRLFOFilterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), freq(other.freq), q(other.q), keyTracking(other.keyTracking),
      note(other.note), outputs(arena), velocities(arena)
{
}

// The copy carries no coefficients: its dirty flag starts out true, so it is designed by its own
// prepare or first process.
ElementState* IIRLFOFilterState::clone(ScratchArena& arena) const
{
    return new (arena) IIRLFOFilterState(*this, &arena);
}

bool IIRLFOFilterState::restartable() const
{
    // Demands the exact type, since restartFrom rebuilds a plain IIRLFOFilterState and would lose
    // whatever a derived state added.
    return typeid(*this) == typeid(IIRLFOFilterState);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool IIRLFOFilterState::restartFrom(const ElementState& prototype)
{
    return restartKeepingRecords<&IIRLFOFilterState::outputs, &IIRLFOFilterState::velocities>(
        *this, getBusChannelCount(0),
        [&prototype](IIRLFOFilterState* where)
        { return std::construct_at(where, static_cast<const IIRLFOFilterState&>(prototype), nullptr); });
}

void IIRLFOFilterState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::size_t n = getBusChannelCount(0);
    outputs.resize(n);
    velocities.resize(n);
    reset();
    design();
}

void IIRLFOFilterState::reset()
{
    outputs.fill(0.0f);
    velocities.fill(0.0f);
}

void IIRLFOFilterState::design() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    // Without a positive rate (NaN included) the old coefficients stay; prepare designs again in
    // any case.
    if (!(rate > 0.0f))
        return;
    // Capping at half the rate keeps w at or below pi.
    const float f = std::min(keyTrackedFrequency(freq, note, keyTracking), 0.5f * rate);
    w = f / rate * 6.2831855f;
    // For w above 0 and q from 0 up, r lies between 0 and 1, which keeps the poles stable. At 1000
    // Hz and 48 kHz w is about 0.131: q = 0 gives r of about 0.871, q = 1 about 0.995.
    r = 1.0f - w / (w + 1.0f / (w + 1.0f) + 24.0f * q);
    r2 = r * r;
    gain = r2 + 1.0f - 2.0f * r * std::cos(w);
}

// ----- element -----------------------------------------------------------------------------------------

IIRLFOFilter::IIRLFOFilter(const String& name) : KeyTrackedFilter(String("IIRLFOFilter"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("LowPass 12"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::freq, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::q, &State::dirty>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
    };
    registerParameters(String("IIRLFOFilter"), &floats, nullptr, nullptr, nullptr);
    aliases = {filterFreqId(), filterQId(), filterKeyTrackingId()};
}

IIRLFOFilter::~IIRLFOFilter()
{
    emitDestroyed();
}

bool IIRLFOFilter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    applyLegacyFrequency(*this, node, version);
    return true;
}

std::int32_t IIRLFOFilter::getTailLength()
{
    return static_cast<std::int32_t>(getSampleRate() * 0.01f);
}

void IIRLFOFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.design();
    if (channels == nullptr)
        return;
    // Channels beyond the prepared memory pass through unchanged.
    const std::size_t count = std::min<std::size_t>(s.outputs.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
        processChannel(s, channels[c], frames, s.outputs[c], s.velocities[c]);
}

} // namespace zeq
