/*
 * Implements a linear 24 dB low-pass from four identical one-pole steps with feedback from the
 * last output to the input. MoogFilterState stores the running values by stage and then by
 * channel; a block loads one channel's five values into a local Ladder, steps it through the
 * samples and stores them back. The design method turns cutoff, resonance, note and key tracking
 * into the three coefficients p, k and feedback, which all channels share. It runs in prepare and
 * again in process whenever a bound parameter has raised dirty.
 */
#include "engine/effects/filters/MoogFilter.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = MoogFilterState;

// The five values one channel carries from sample to sample.
struct Ladder
{
    float b0, b1, b2, b3, b4;

    float step(float x, float p, float k, float feedback) noexcept
    {
        // The feedback uses the output of the previous sample, so the step needs no equation to be
        // solved.
        const float in = x - feedback * b4;
        // A stage mixes its new and previous input and its own previous output. As design sets k =
        // 2p - 1, a constant input comes out at gain 2p / (1 + k) = 1. With p = 0.5, k is 0 and
        // the output is the mean of the two inputs.
        const float n1 = (in + b0) * p - b1 * k;
        const float n2 = (n1 + b1) * p - b2 * k;
        const float n3 = (n2 + b2) * p - b3 * k;
        const float n4 = (n3 + b3) * p - b4 * k;
        // The old values are overwritten after all four results exist, because each stage needs
        // the previous input, which is the old output of the stage before it.
        b0 = in;
        b1 = n1;
        b2 = n2;
        b3 = n3;
        b4 = n4;
        return n4;
    }
};

Ladder load(const State& s, std::size_t c) noexcept
{
    return {s.stages[0][c], s.stages[1][c], s.stages[2][c], s.stages[3][c], s.stages[4][c]};
}

void store(State& s, std::size_t c, const Ladder& l) noexcept
{
    s.stages[0][c] = l.b0;
    s.stages[1][c] = l.b1;
    s.stages[2][c] = l.b2;
    s.stages[3][c] = l.b3;
    s.stages[4][c] = l.b4;
}

void processChannel(State& s, std::size_t c, float* buffer, unsigned frames) noexcept
{
    Ladder l = load(s, c);
    const float p = s.p, k = s.k, fb = s.feedback;
    unsigned i = 0;
    // The samples still run strictly in order, as each step depends on the one before. With 10
    // frames this loop handles 8 and the next one the remaining 2.
    for (; i + 4 <= frames; i += 4)
    {
        buffer[i] = l.step(buffer[i], p, k, fb);
        buffer[i + 1] = l.step(buffer[i + 1], p, k, fb);
        buffer[i + 2] = l.step(buffer[i + 2], p, k, fb);
        buffer[i + 3] = l.step(buffer[i + 3], p, k, fb);
    }
    for (; i < frames; ++i)
        buffer[i] = l.step(buffer[i], p, k, fb);
    store(s, c, l);
}

// Both channels of a stereo bus in one loop, stage by stage side by side.
void processPair(State& s, float* left, float* right, unsigned frames) noexcept
{
    // Channels 0 and 1 must both exist in the state, which process checks before calling. The two
    // ladders share nothing but the coefficients.
    Ladder l[2] = {load(s, 0), load(s, 1)};
    const float p = s.p, k = s.k, fb = s.feedback;
    for (unsigned i = 0; i < frames; ++i)
    {
        left[i] = l[0].step(left[i], p, k, fb);
        right[i] = l[1].step(right[i], p, k, fb);
    }
    store(s, 0, l[0]);
    store(s, 1, l[1]);
}

} // namespace

// ----- state -------------------------------------------------------------------------------------------

MoogFilterState::MoogFilterState(const MoogFilterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), freq(other.freq), q(other.q), keyTracking(other.keyTracking),
      note(other.note), stages{ArenaVector<float>(arena), ArenaVector<float>(arena), ArenaVector<float>(arena),
                               ArenaVector<float>(arena), ArenaVector<float>(arena)}
{
}

ElementState* MoogFilterState::clone(ScratchArena& arena) const
{
    // The stage vectors of the clone are empty, so process finds a channel count of 0 until
    // prepare has run.
    return new (arena) MoogFilterState(*this, &arena);
}

bool MoogFilterState::restartable() const
{
    // restartFrom assigns the fields of this class alone, so an object of a derived type is turned
    // down.
    return typeid(*this) == typeid(MoogFilterState);
}

// The values a clone copies and the defaults it leaves, over this state's own stages, then
// prepared.
bool MoogFilterState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const MoogFilterState&>(prototype);
    // All five vectors are tested before the first assignment, so a refused restart has changed
    // nothing.
    for (const ArenaVector<float>& stage : stages)
        if (stage.size() != getBusChannelCount(0))
            return false;
    restartValuesFrom(from);
    freq = from.freq;
    q = from.q;
    keyTracking = from.keyTracking;
    note = from.note;
    // prepare replaces these three when the rate is positive. Otherwise they stay, and with p = 0
    // and k = -1 a stage just repeats its last output, which is silence after the reset.
    feedback = 0.0f;
    p = 0.0f;
    k = -1.0f;
    dirty = true;
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void MoogFilterState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    for (ArenaVector<float>& stage : stages)
        stage.resize(getBusChannelCount(0));
    reset();
    // design clears dirty, so the first process call does not repeat the work unless a parameter
    // changes in between.
    design();
}

void MoogFilterState::reset()
{
    for (ArenaVector<float>& stage : stages)
        stage.fill(0.0f);
}

void MoogFilterState::design() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    if (!(rate > 0.0f))
        return;
    // The cutoff is expressed as a fraction of half the rate and capped at 1. A tracked 1000 Hz at
    // 48000 Hz gives fc = 0.0417, then e = 0.9583, p = 0.0736 and k = -0.8528. At the cap, e is 0
    // and both p and k are 1.
    const float fc = std::min(2.0f * keyTrackedFrequency(freq, note, keyTracking) / rate, 1.0f);
    const float e = 1.0f - fc;
    p = fc + 0.8f * fc * e;
    k = 2.0f * p - 1.0f;
    // Resonance is limited to 0.9. The factor beside it is 3.8 at fc = 0 and 1 at fc = 1, so the
    // strongest feedback there is 3.42 and 0.9.
    feedback = std::min(q, 0.9f) * (1.0f + 0.5f * e * (fc + 5.6f * e * e));
}

// ----- element -----------------------------------------------------------------------------------------

MoogFilter::MoogFilter(const String& name) : KeyTrackedFilter(String("MoogFilter"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("LowPass 24"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::freq, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::q, &State::dirty>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
    };
    registerParameters(String("MoogFilter"), &floats, nullptr, nullptr, nullptr);
    aliases = {filterFreqId(), filterQId(), filterKeyTrackingId()};
}

MoogFilter::~MoogFilter()
{
    emitDestroyed();
}

bool MoogFilter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // This follows the general reading of attributes so that a frequency it sets is not
    // overwritten by it.
    applyLegacyFrequency(*this, node, version);
    return true;
}

std::int32_t MoogFilter::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void MoogFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.design();
    if (channels == nullptr)
        return;
    // prepare gives all five vectors the same length, so the first one stands for the rest.
    const std::size_t count = std::min<std::size_t>(s.stages[0].size(), getChannelCount());
    // The state and the element must both have exactly two channels for the shared loop; other
    // layouts go channel by channel with the same arithmetic.
    if (count == 2 && getChannelCount() == 2)
    {
        processPair(s, channels[0], channels[1], frames);
        return;
    }
    for (std::size_t c = 0; c < count; ++c)
        processChannel(s, c, channels[c], frames);
}

} // namespace zeq
