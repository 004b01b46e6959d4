/*
 * Renders the two simple rotary speakers through the bench and checks the sound and the state
 * behind it. Most tests stop the rotors by setting their speeds to zero, which turns the moving
 * delays into fixed ones that can be worked out by hand. Values are set before the rig is built,
 * and the shared state is looked at only once a rig has prepared the element. The last two tests
 * leave the audio and check what a clone shares and what a new preparation resets.
 */
#include "engine/effects/modulation/RotarySpeakers.h"

#include "support/effectbench/EffectBench.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The bench rigs and the expected delays both use this, so the sample positions worked out below
// move along with it.
constexpr float rate = 44100.0f;

// One unit sample on the left and silence on the right, so whatever appears in either output is
// the response to the left input alone.
Channels impulseLeft(unsigned frames)
{
    Channels c(2, std::vector<float>(frames, 0.0f));
    c[0][0] = 1.0f;
    return c;
}

void setFloat(Element& e, const char* name, double v)
{
    applyValues(e, {{name, v}});
}

TEST(RotarySpeakers, AMonoBusPassesUnchanged)
{
    for (const char* key : {"TwoWayRotarySpeaker", "OneWayRotarySpeaker"})
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect(key);
        ASSERT_NE(e, nullptr);
        BenchRig rig(*e, rate, 1, 256);
        const Channels in = benchNoise(1, 2048, 3);
        // Compares whole channel lists bit for bit, so even a gain of exactly 1 that added
        // rounding would fail.
        EXPECT_EQ(rig.render(in, {}), in) << key;
    }
}

TEST(RotarySpeakers, OneWayAtMixZeroGivesTheInput)
{
    OneWayRotarySpeaker e;
    setFloat(e, "Mix", 0.0);
    BenchRig rig(e, rate, 2, 256);
    const Channels in = benchNoise(2, 4096, 4);
    const Channels out = rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned i = 0; i < 4096; ++i)
            ASSERT_FLOAT_EQ(out[c][i], in[c][i]);
}

// A standing rotor at phase 0 sees both microphones at sqrt(1 + (1 + D)^2) units, so an impulse on
// the left reaches both outputs at the same fractional delay, split between its two neighbours.
TEST(RotarySpeakers, AStandingOneWayRotorDelaysBothChannelsAlike)
{
    OneWayRotarySpeaker e;
    setFloat(e, "Speed", 0.0);
    BenchRig rig(e, rate, 2, 512);
    const Channels out = rig.render(impulseLeft(4096), {});
    // The 2.1 is 1 + D for D = 1.1, the 0.27 is the depth in metres per unit, and 340 is the speed
    // of sound. That makes about 0.628 m, or 81.46 frames at 44100. Neither distance nor depth is
    // set above, so a change to their starting values breaks this figure.
    const double delay = std::sqrt(1.0 + 2.1 * 2.1) * 0.27 * rate / 340.0;
    const auto whole = static_cast<unsigned>(delay);
    const double fraction = delay - whole;
    for (unsigned i = 0; i < 4096; ++i)
        ASSERT_EQ(out[0][i], out[1][i]) << i;
    for (unsigned i = 0; i < whole; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << "before the delayed impulse, frame " << i;
    // With a delay of 81.46 frames, frame 81 gets about 0.54 of the impulse and frame 82 about
    // 0.46. Frame 83 must be exactly zero, which rules out a longer interpolation kernel.
    EXPECT_NEAR(out[0][whole], 1.0 - fraction, 2e-3);
    EXPECT_NEAR(out[0][whole + 1], fraction, 2e-3);
    EXPECT_EQ(out[0][whole + 2], 0.0f);
}

TEST(RotarySpeakers, StandingTwoWayRotorsGiveEqualChannels)
{
    TwoWayRotarySpeaker e;
    setFloat(e, "LowSpeed", 0.0);
    setFloat(e, "HighSpeed", 0.0);
    BenchRig rig(e, rate, 2, 512);
    const Channels out = rig.render(benchNoise(2, 4096, 5), {});
    double energy = 0.0;
    for (unsigned i = 0; i < 4096; ++i)
    {
        ASSERT_EQ(out[0][i], out[1][i]) << i;
        energy += out[0][i] * out[0][i];
    }
    // Two silent channels would be equal as well, so the output also has to carry some energy.
    EXPECT_GT(energy, 1.0);
}

// The two rotors add up through the crossover: low-pass plus high-pass of the same standing,
// equally delayed signal; the high rotor's delay is half the low one's.
TEST(RotarySpeakers, TwoWayImpulseArrivesAtBothRotorDelays)
{
    TwoWayRotarySpeaker e;
    setFloat(e, "LowSpeed", 0.0);
    setFloat(e, "HighSpeed", 0.0);
    // At depth 1 the path is 2.326 m for the low rotor, far enough from the high rotor's to tell
    // the two arrivals apart.
    setFloat(e, "Depth", 1.0);
    BenchRig rig(e, rate, 2, 512);
    const Channels out = rig.render(impulseLeft(2048), {});
    const double units = std::sqrt(1.0 + 2.1 * 2.1);
    // About 301.7 frames, cut to 301. The high rotor's 150.8 is cut to 150 below.
    const auto low = static_cast<unsigned>(units * rate / 340.0);
    const auto high = static_cast<unsigned>(units * rate / 680.0);
    for (unsigned i = 0; i < high; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    // The delay of 150.8 frames puts about 0.84 of the impulse on frame 151 and the small rest on
    // 150, so the later neighbour is the one to test.
    EXPECT_GT(std::fabs(out[0][high + 1]), 0.1f) << "the high-passed impulse of the high rotor";
    float lateLow = 0.0f;
    // The low-pass spreads the impulse over many frames, so the largest value in frames 301 to 340
    // is taken instead of one fixed sample.
    for (unsigned i = low; i < low + 40; ++i)
        lateLow = std::max(lateLow, std::fabs(out[0][i]));
    EXPECT_GT(lateLow, 0.01f) << "the low-passed impulse of the low rotor";
}

// A signal on the left alone reaches the left microphone at d1 and the right one at d2: while the
// rotor turns they differ; standing at phase 0 they are equal.
TEST(RotarySpeakers, TurningRotorsMakeTheChannelsDiffer)
{
    for (const char* key : {"TwoWayRotarySpeaker", "OneWayRotarySpeaker"})
        for (const bool turning : {true, false})
        {
            std::unique_ptr<BasicProcessingElement> e = createEffect(key);
            // The two effects name their speeds differently, and the two-way one has a second
            // rotor that is stopped just below. If either of its rotors kept turning, the exact
            // comparison at the end would fail.
            if (!turning)
                applyValues(*e, {{e->getTypeName() == String("OneWayRotarySpeaker") ? "Speed" : "LowSpeed", 0.0}});
            if (!turning && e->getTypeName() == String("TwoWayRotarySpeaker"))
                applyValues(*e, {{"HighSpeed", 0.0}});
            BenchRig rig(*e, rate, 2, 256);
            Channels in = benchNoise(1, 8192, 6);
            in.emplace_back(8192, 0.0f);
            const Channels out = rig.render(in, {});
            double difference = 0.0;
            for (unsigned i = 0; i < 8192; ++i)
                difference += std::fabs(out[0][i] - out[1][i]);
            // Summed over 8192 frames, 10 means an average difference of only about 0.0012 per
            // frame, while standing rotors must not differ in a single bit.
            if (turning)
                EXPECT_GT(difference, 10.0) << key;
            else
                EXPECT_EQ(difference, 0.0) << key;
        }
}

TEST(RotarySpeakers, ClonesShareTheRotorsLinesAndSections)
{
    TwoWayRotarySpeaker two;
    BenchRig rigTwo(two, rate, 2, 256);
    auto& s = static_cast<TwoWayRotarySpeakerState&>(*two.getSharedState());
    // Without this check two null pointers would compare equal below and pass for shared ones.
    ASSERT_TRUE(s.lowRotor && s.lowLines && s.lowPass);
    ScratchArena arena(1 << 16);
    auto* c = static_cast<TwoWayRotarySpeakerState*>(s.clone(arena));
    ASSERT_NE(c, nullptr);
    // Comparing addresses, not contents, shows that original and clone work on the same rotor, so
    // its phase runs on whichever of them is rendered.
    EXPECT_EQ(c->lowRotor.get(), s.lowRotor.get());
    EXPECT_EQ(c->highRotor.get(), s.highRotor.get());
    EXPECT_EQ(c->lowLines.get(), s.lowLines.get());
    EXPECT_EQ(c->highLines.get(), s.highLines.get());
    EXPECT_EQ(c->lowPass.get(), s.lowPass.get());
    EXPECT_EQ(c->highPass.get(), s.highPass.get());
    EXPECT_EQ(c->crossFrequency, s.crossFrequency);
    // The clone lives in arena memory, so it is ended through this call and not with delete.
    ElementState::destroyInArena(c);

    OneWayRotarySpeaker one;
    BenchRig rigOne(one, rate, 2, 256);
    auto& o = static_cast<OneWayRotarySpeakerState&>(*one.getSharedState());
    auto* oc = static_cast<OneWayRotarySpeakerState*>(o.clone(arena));
    ASSERT_NE(oc, nullptr);
    EXPECT_EQ(oc->rotor.get(), o.rotor.get());
    EXPECT_EQ(oc->lines.get(), o.lines.get());
    ElementState::destroyInArena(oc);
}

TEST(RotarySpeakers, PrepareRestartsTheRotorsAtPhaseZero)
{
    OneWayRotarySpeaker e;
    BenchRig rig(e, rate, 2, 256);
    rig.render(benchNoise(2, 1000, 7), {});
    auto& s = static_cast<OneWayRotarySpeakerState&>(*e.getSharedState());
    // Shows that the rotor has really moved; otherwise the zero after prepare would prove nothing.
    EXPECT_NE(s.rotor->phase, 0u);
    s.prepare(rate, 256);
    EXPECT_EQ(s.rotor->phase, 0u);
    for (const SimpleDelayLine& line : s.lines->lines)
    {
        // Half a second of line: 22050 samples at 44100.
        EXPECT_EQ(line.length, static_cast<std::int32_t>(rate * 0.5f));
        EXPECT_EQ(line.position, 0);
    }
}

} // namespace
