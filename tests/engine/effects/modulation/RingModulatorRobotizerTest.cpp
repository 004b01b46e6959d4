/*
 * Compares the ring modulator and the robotizer with carriers computed from the frame number, and
 * checks how their oscillators behave in silence, after parameter changes and in clones. Phases
 * are 32-bit counters in which 2^32 steps make one cycle, so sums and products wrap without harm.
 * Parameters are mostly set before the BenchRig prepares the element, and the renders then advance
 * the shared state that ringState and robotState expose. The two effects differ in silence: one
 * carrier runs on for the tail, while the robotizer's oscillators stop at once.
 */
#include "engine/effects/modulation/RingModulator.h"
#include "engine/effects/modulation/Robotizer.h"

#include "engine/effects/modulation/ModulationLfo.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr float rate = 44100.0f;
constexpr double twoPi = 6.283185307179586;

// Unchecked cast to the state that the rig's renders advance; the reference is the live state, so
// a value to compare later has to be copied first.
RingModulatorState& ringState(RingModulator& r)
{
    return static_cast<RingModulatorState&>(*r.getProcessingSharedState());
}

RobotizerState& robotState(Robotizer& r)
{
    return static_cast<RobotizerState&>(*r.getProcessingSharedState());
}

TEST(RingModulator, MixBlendsTheInputWithTheRingModulatedOne)
{
    for (float mix : {0.0f, 0.5f, 1.0f})
    {
        RingModulator r;
        r.setFloatParameter(RingModulator::mixId(), mix);
        BenchRig rig(r, rate, 2, 512);
        const Channels in = benchNoise(2, 3000, 1);
        const Channels out = rig.render(in, {});
        // At mix zero the dry path must be bit-exact, which the tolerance below would not show.
        if (mix == 0.0f)
            EXPECT_EQ(out, in);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < 3000; ++i)
            {
                // The default carrier is 1000 Hz and starts at phase zero on frame 0, the same for
                // both channels. At mix 0.5 the gain is 0.5 + 0.5 x carrier, so it moves between 0
                // and 1.
                const double carrier = std::sin(twoPi * 1000.0 * i / rate);
                const double expected = in[c][i] * (1.0 - mix + mix * carrier);
                ASSERT_NEAR(out[c][i], expected, 2e-4) << "mix " << mix << " frame " << i;
            }
    }
}

TEST(RingModulator, TheCarrierMovesThroughSilentBlocksUntilTheTailEnds)
{
    RingModulator r;
    BenchRig rig(r, rate, 1, 512);
    rig.render(benchNoise(1, 512, 2), {});
    const std::uint32_t increment = phaseIncrement(1000.0f, rate);
    const std::uint32_t before = ringState(r).carrier.phase;
    const Channels silence = benchSilence(1, 1024);
    // The third argument marks the blocks as silent, which takes the element through its silent
    // processing.
    EXPECT_EQ(rig.render(silence, {}, true), silence) << "the buffers stay untouched";
    // 1024 frames at 1000 Hz are about 23.2 cycles, so the phase wraps many times; the unsigned
    // sum wraps in the same way.
    EXPECT_EQ(ringState(r).carrier.phase, before + 1024u * increment);
    // Past the tenth of a second the silent processing leaves the carrier where it stood.
    rig.render(benchSilence(1, 8192), {}, true);
    const std::uint32_t stopped = ringState(r).carrier.phase;
    rig.render(benchSilence(1, 4096), {}, true);
    EXPECT_EQ(ringState(r).carrier.phase, stopped);
    EXPECT_EQ(r.getTailLength(), 4410);
}

TEST(RingModulator, AClonesContinuesTheCarrier)
{
    RingModulator r;
    BenchRig rig(r, rate, 1, 512);
    rig.render(benchNoise(1, 777, 3), {});
    ScratchArena arena(1 << 16);
    auto* clone = static_cast<RingModulatorState*>(ringState(r).clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->carrier.phase, ringState(r).carrier.phase);
    // Phase and increment together decide the next samples, so both have to be equal for the clone
    // to carry on without a jump.
    EXPECT_EQ(clone->carrier.increment, ringState(r).carrier.increment);
    EXPECT_FLOAT_EQ(clone->frequency, 1000.0f);
    ElementState::destroyInArena(clone);
}

TEST(Robotizer, MixZeroPassesTheInput)
{
    Robotizer r;
    r.setFloatParameter(Robotizer::mixId(), 0.0f);
    BenchRig rig(r, rate, 2, 512);
    const Channels in = benchNoise(2, 3000, 4);
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(Robotizer, WithoutDepthOrFilterItMultipliesByAUnipolarSine)
{
    Robotizer r;
    r.setFloatParameter(Robotizer::mixId(), 1.0f);
    r.setFloatParameter(Robotizer::depthId(), 0.0f);
    r.setFloatParameter(Robotizer::fmId(), 20.0f); // no audible effect without depth
    BenchRig rig(r, rate, 2, 512);
    const Channels in = benchNoise(2, 3000, 5);
    const Channels out = rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned i = 0; i < 3000; ++i)
        {
            // The sine is shifted into 0 to 1, so the product never inverts the input: a sine of
            // -1 mutes it and a sine of 1 passes it whole.
            const double carrier = (std::sin(twoPi * 1000.0 * i / rate) + 1.0) * 0.5;
            ASSERT_NEAR(out[c][i], in[c][i] * carrier, 2e-4) << i;
        }
    EXPECT_EQ(robotState(r).carrier.phaseOffset, 0u);
}

TEST(Robotizer, DepthShiftsTheCarriersPhase)
{
    Robotizer r;
    r.setFloatParameter(Robotizer::depthId(), 0.5f);
    BenchRig rig(r, rate, 1, 512);
    rig.render(benchNoise(1, 10000, 6), {});
    const RobotizerState& s = robotState(r);
    // The offset after the last frame, from the modulator where it now stands.
    const float v = s.modulator.valueAt(s.modulator.phase - s.modulator.increment + s.modulator.phaseOffset);
    // At depth 0.5 the largest shift is 2147483648 steps, half a cycle. A modulator value of 0
    // gives (0 + 1) x 0.5 of that, a quarter of a cycle.
    EXPECT_EQ(s.carrier.phaseOffset, phaseSteps((v + 1.0f) * 0.5f * 2147483648.0f));
    EXPECT_NE(s.carrier.phaseOffset, 0u);
}

TEST(Robotizer, CutoffSelectsTheHighOrTheLowPassSection)
{
    // The sign of the cutoff picks the section: positive is the high-pass, negative the low-pass.
    for (float cutoff : {0.5f, -0.5f})
    {
        Robotizer r;
        r.setFloatParameter(Robotizer::mixId(), 1.0f);
        r.setFloatParameter(Robotizer::depthId(), 0.0f);
        r.setFloatParameter(Robotizer::cutoffId(), cutoff);
        EXPECT_FLOAT_EQ(r.getFloatParameter(Robotizer::cutoffId()), cutoff);
        BenchRig rig(r, rate, 1, 512);
        const Channels in = benchNoise(1, 2000, 7);
        const Channels out = rig.render(in, {});
        // The same product through a filter of its own.
        ZeqFilterHelper filter(12);
        filter.setSampleRate(rate);
        filter.setCutoff(cutoff);
        // The reference filter has memory, so the frames must go through it once each and in
        // order.
        for (unsigned i = 0; i < 2000; ++i)
        {
            LFOHelper lfo;
            // The phase is computed from the frame number, not accumulated. The product wraps at
            // 2^32, which is exactly where the cycle starts again.
            lfo.phase = static_cast<std::uint32_t>(i) * phaseIncrementScaled(1000.0f, rate);
            const float c = (lfo.valueAt(lfo.phase) + 1.0f) * 0.5f;
            // The carrier is applied before the filter; filtering the input first would give
            // another signal, as the gain changes from frame to frame.
            const float p = c * in[0][i];
            const float y = cutoff > 0.0f ? filter.highPass.processSample(0, p) : filter.lowPass.processSample(0, p);
            ASSERT_NEAR(out[0][i], y, 1e-5f) << cutoff << " frame " << i;
        }
    }
}

TEST(Robotizer, OscillatorsStandStillOnceTheSilentProcessingTakesOver)
{
    Robotizer r;
    BenchRig rig(r, rate, 2, 512);
    rig.render(benchNoise(2, 600, 8), {});
    const std::uint32_t carrier = robotState(r).carrier.phase;
    const std::uint32_t modulator = robotState(r).modulator.phase;
    rig.render(benchSilence(2, 2048), {}, true);
    // Unlike the ring modulator's carrier, neither oscillator moves during the very first silent
    // blocks.
    EXPECT_EQ(robotState(r).carrier.phase, carrier);
    EXPECT_EQ(robotState(r).modulator.phase, modulator);
}

TEST(Robotizer, FrequencySettersTakeEffectAtOnce)
{
    Robotizer r;
    const RobotizerState& proto = static_cast<const RobotizerState&>(*r.getPrototypeState());
    // The prototype is read before any rig exists: it holds 1000 Hz and 1 Hz worked out for 44.1
    // kHz.
    EXPECT_EQ(proto.carrier.increment, static_cast<std::uint32_t>(4.2949673e12f / 44100.0f));
    EXPECT_EQ(proto.modulator.increment, static_cast<std::uint32_t>(4294967296.0f / 44100.0f));
    BenchRig rig(r, 48000.0f, 1, 64);
    r.setFloatParameter(Robotizer::freqId(), 500.0f);
    r.setFloatParameter(Robotizer::fmId(), 4.0f);
    // Computed with the rig's 48 kHz and visible without a render, so the setter itself updates
    // the live state.
    EXPECT_EQ(robotState(r).carrier.increment, phaseIncrementScaled(500.0f, 48000.0f));
    EXPECT_EQ(robotState(r).modulator.increment, phaseIncrementScaled(4.0f, 48000.0f));
    EXPECT_FLOAT_EQ(r.getFloatParameter(Robotizer::freqId()), 500.0f);
}

TEST(Robotizer, AClonesSharesTheFilterAndCopiesTheOscillators)
{
    Robotizer r;
    r.setFloatParameter(Robotizer::cutoffId(), -0.25f);
    BenchRig rig(r, rate, 2, 512);
    rig.render(benchNoise(2, 900, 9), {});
    ScratchArena arena(1 << 16);
    RobotizerState& source = robotState(r);
    auto* clone = static_cast<RobotizerState*>(source.clone(arena));
    ASSERT_NE(clone, nullptr);
    // Compared by address: source and clone hold the same filter object, while the oscillators are
    // separate copies, as the phase change below shows.
    EXPECT_EQ(clone->filter.get(), source.filter.get());
    EXPECT_EQ(clone->carrier.phase, source.carrier.phase);
    EXPECT_EQ(clone->carrier.phaseOffset, source.carrier.phaseOffset);
    EXPECT_EQ(clone->modulator.phase, source.modulator.phase);
    clone->carrier.phase += 1u;
    EXPECT_NE(clone->carrier.phase, source.carrier.phase);
    ElementState::destroyInArena(clone);
}

} // namespace
