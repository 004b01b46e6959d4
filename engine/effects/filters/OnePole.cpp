/*
 * Runs a first-order low-pass over the channels in place and gets the high-pass as the input minus
 * that low-pass. Changes to cutoff or key tracking mark the state dirty, and the next process call
 * derives the pole before it filters. A two-channel bus goes through processPair with its history
 * in pair; other channel counts use one OnePoleFilter per channel with its memory in outputs. The
 * state has to be prepared first, since the pole depends on the sample rate.
 */
#include "engine/effects/filters/OnePole.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned modeParameterId = 0;

void registerOnePoleTable()
{
    modeParameterId =
        ParameterRegistry::instance().registerInt(makeNamedListDescription("Mode", 0, {"Lowpass", "Highpass"}));
}

using State = OnePole::State;

// Both channels of a stereo bus: four samples of each per step through the two-step form
// y[n] = (1 - p) x[n] + p (1 - p) x[n - 1] + p^2 y[n - 2], the rest one step at a time.
template <bool HighPass> void processPair(State& s, float* const* channels, unsigned frames) noexcept
{
    // Putting y[n - 1] = a x[n - 1] + p y[n - 2] into the one-step form gives these factors. With
    // p = 0.5 they are a = 0.5, pa = 0.25 and p2 = 0.25, and an impulse of 1 from rest yields 0.5,
    // 0.25, 0.125, 0.0625.
    const float p = s.pole;
    const float a = 1.0f - p;
    const float pa = p * a;
    const float p2 = p * p;
    for (int c = 0; c < 2; ++c)
    {
        float* buffer = channels[c];
        State::PairHistory& h = s.pair[static_cast<std::size_t>(c)];
        float xm1 = h.x1, ym1 = h.y1, ym2 = h.y2;
        unsigned i = 0;
        for (; i + 4 <= frames; i += 4)
        {
            // The four inputs are read before the buffer is written, because y1 to y3 need the raw
            // neighbours that the in-place output replaces.
            const float x0 = buffer[i], x1 = buffer[i + 1], x2 = buffer[i + 2], x3 = buffer[i + 3];
            const float y0 = a * x0 + pa * xm1 + p2 * ym2;
            const float y1 = a * x1 + pa * x0 + p2 * ym1;
            const float y2 = a * x2 + pa * x1 + p2 * y0;
            const float y3 = a * x3 + pa * x2 + p2 * y1;
            buffer[i] = HighPass ? x0 - y0 : y0;
            buffer[i + 1] = HighPass ? x1 - y1 : y1;
            buffer[i + 2] = HighPass ? x2 - y2 : y2;
            buffer[i + 3] = HighPass ? x3 - y3 : y3;
            xm1 = x3;
            ym2 = y2;
            ym1 = y3;
        }
        // Up to three frames remain. xm1 and ym2 are kept current although this loop does not
        // filter with them, because the next call's first group of four starts from them.
        for (; i < frames; ++i)
        {
            const float x = buffer[i];
            const float y = ym1 + (x - ym1) * a;
            buffer[i] = HighPass ? x - y : y;
            xm1 = x;
            ym2 = ym1;
            ym1 = y;
        }
        h = {xm1, ym1, ym2};
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(OnePole, &registerOnePoleTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* OnePole::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool OnePole::State::restartable() const
{
    return typeid(*this) == typeid(OnePole::State);
}

bool OnePole::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const OnePole::State&>(prototype));
}

// The histories are cleared and the pole is marked stale, as a pole computed for another sample
// rate would put the cutoff elsewhere.
void OnePole::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    reset();
    dirty = true;
}

void OnePole::State::reset()
{
    outputs.fill(0.0f);
    pair.fill(PairHistory{});
}

void OnePole::State::updatePole() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    // Without a positive rate (NaN included) the pole keeps its value. dirty is already cleared,
    // so another attempt waits until something marks the state again.
    if (!(rate > 0.0f))
        return;
    // At 48000 Hz a tracked cutoff of 30000 Hz is held at 24000, so the ratio passed on does not
    // exceed 0.5.
    const float f = std::min(keyTrackedFrequency(freq, note, keyTracking), 0.5f * rate);
    pole = static_cast<float>(onePoleCoefficient(static_cast<double>(f) / static_cast<double>(rate)));
}

// ----- element -----------------------------------------------------------------------------------------

unsigned OnePole::modeId()
{
    registerParameterTables();
    return modeParameterId;
}

OnePole::OnePole(const String& name) : KeyTrackedFilter(String("OnePole"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("One Pole"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::freq, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
    };
    // The pole does not depend on the mode.
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::mode>(*this, modeId())};
    registerParameters(String("OnePole"), &floats, nullptr, &ints, nullptr);
    aliases = {modeId(), filterFreqId(), filterKeyTrackingId()};
}

OnePole::~OnePole()
{
    emitDestroyed();
}

std::int32_t OnePole::getTailLength()
{
    return 0;
}

void OnePole::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // Comes before the null check, so a call without channels still brings the pole up to date.
    if (s.dirty)
        s.updatePole();
    if (channels == nullptr)
        return;
    // outputs holds twelve values, which bounds the channels filtered here; further ones are left
    // as they came.
    const std::uint32_t count = std::min<std::uint32_t>(getChannelCount(), 12);
    if (count == 2)
    {
        if (s.mode == 0)
            processPair<false>(s, channels, frames);
        else
            processPair<true>(s, channels, frames);
        return;
    }
    for (std::uint32_t c = 0; c < count; ++c)
    {
        OnePoleFilter filter{s.pole, s.outputs[c]};
        if (s.mode == 0)
            filter.processLowPass(channels[c], frames);
        else
            filter.processHighPass(channels[c], frames);
        s.outputs[c] = filter.state;
    }
}

} // namespace zeq
