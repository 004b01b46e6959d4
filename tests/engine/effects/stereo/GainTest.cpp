/*
 * Renders noise and constant signals through Gain and GainMatrix and compares the output with the
 * arithmetic their parameters call for. Values set before the rig is built count from the first
 * sample, which allows exact comparison; values changed afterwards through changeFloatParameter go
 * through an envelope, so those tests look at the course of the gain within a block. The remaining
 * tests cover the volume's description and the way generic parameter ids map to matrix cells.
 */
#include "engine/effects/stereo/Gain.h"
#include "engine/effects/stereo/GainMatrix.h"

#include "engine/effects/EffectConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr float rate = 48000.0f;

// Building a std::string from a null pointer is undefined, so a String without characters becomes
// an empty one.
std::string text(const String& s)
{
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

// Null for an unknown key, which is why the callers assert the result before they use it.
std::unique_ptr<BasicProcessingElement> make(const char* key, const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect(key);
    if (e)
        applyValues(*e, values);
    return e;
}

// Gives every channel its own level, so that a mixed-up channel shows: with first = 1, channel 0
// holds 1 and channel 1 holds 2.
Channels constantChannels(unsigned channels, unsigned frames, float first)
{
    Channels c(channels, std::vector<float>(frames, 0.0f));
    for (unsigned ch = 0; ch < channels; ++ch)
        std::fill(c[ch].begin(), c[ch].end(), first + static_cast<float>(ch));
    return c;
}

TEST(Gain, UnityLeavesTheBlockUntouched)
{
    auto e = make("Gain");
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 3, 256);
    const Channels in = benchNoise(3, 1000, 11);
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(Gain, ConstantGainsScaleEveryChannel)
{
    // Silence, an inexpensive power of two, and the top of the range, about +12 dB.
    const float gains[] = {0.0f, 0.5f, 3.98107f};
    for (float g : gains)
    {
        auto e = make("Gain", {{"Volume", g}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 5, 128);
        const Channels in = benchNoise(5, 700, 12);
        const Channels out = rig.render(in, {});
        // Exact equality holds only if a sample meets one single-precision multiplication by g,
        // from the first frame on; a fade-in or a detour through decibels would fail here.
        for (unsigned c = 0; c < in.size(); ++c)
            for (unsigned i = 0; i < in[c].size(); ++i)
                ASSERT_EQ(out[c][i], in[c][i] * g) << g << " " << c << " " << i;
    }
}

TEST(Gain, BlocksAfterAQueuedChangeKeepTheVolume)
{
    // A queued change has the volume's envelope computed for one block; the blocks after it
    // compute none, and the volume must still be the parameter's, not what that block's envelope
    // buffer left in the render arena.
    auto e = make("Gain", {{"Volume", 0.5}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 64);
    const unsigned volume = e->getParameterIdByName("Volume");
    // The value it has already: no glide.
    e->changeFloatParameter(volume, 0.5f, true);
    // One rig block of 64 frames, rendered four times: the first pass takes up the queued change,
    // the other three run without one.
    const Channels in = benchNoise(2, 64, 13);
    for (int block = 0; block < 4; ++block)
    {
        const Channels out = rig.render(in, {});
        for (unsigned c = 0; c < in.size(); ++c)
            for (unsigned i = 0; i < in[c].size(); ++i)
                ASSERT_EQ(out[c][i], in[c][i] * 0.5f) << block << " " << c << " " << i;
        // What other elements of a chain write into the render arena between this one's blocks.
        auto* other = static_cast<float*>(rig.context.getRenderArena().allocate(1024 * sizeof(float)));
        ASSERT_NE(other, nullptr);
        // The value is far outside the audio range, so a gain read from leftover arena memory
        // can't pass for 0.5. The 1024 floats cover much more than one 64-frame envelope.
        std::fill(other, other + 1024, 1.0e30f);
    }
}

TEST(Gain, VolumeDescription)
{
    const ParameterDescription<float>& d = ParameterRegistry::instance().findFloat(Gain::volumeId());
    EXPECT_EQ(text(d.name), "Volume");
    EXPECT_EQ(d.defaultValue, 1.0f);
    EXPECT_EQ(d.minimum, 0.0f);
    EXPECT_FLOAT_EQ(d.maximum, 3.98107f);
    // The converters get no element, so this text must come from the value alone. A gain of 0 has
    // no finite decibel value and is shown as "-oo".
    EXPECT_EQ(text(d.valueToText(nullptr, 0.0f)), "-oo dB");
    EXPECT_EQ(text(d.valueToText(nullptr, 1.0f)), "0.00 dB");
    EXPECT_EQ(d.modulationResolution, 1);
    // Position 0.8 of the host range is unity.
    float v = 0.8f;
    // Maps in place: v goes in as a host position and comes back as a gain.
    d.mapNormalized(nullptr, v);
    EXPECT_NEAR(v, 1.0f, 1e-4f);
}

// A glide set through the modulation path reaches the audio as one gain per sample.
TEST(Gain, AVaryingEnvelopeIsAppliedPerSample)
{
    auto e = make("Gain");
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 64);
    // One block at unity first, so that the change below meets an element that is already running
    // and has a gain to glide from.
    rig.render(constantChannels(2, 64, 1.0f), {});
    e->changeFloatParameter(Gain::volumeId(), 0.0f, true);
    const Channels in = benchNoise(2, 64, 13);
    const Channels out = rig.render(in, {});
    // Both channels see the same per-sample gain, and it moves within the block.
    std::vector<float> gain(64);
    for (unsigned i = 0; i < 64; ++i)
    {
        // Dividing output by input recovers the gain from the first channel; the second is then
        // checked by multiplying, which adds no second division error.
        gain[i] = out[0][i] / in[0][i];
        EXPECT_NEAR(out[1][i], in[1][i] * gain[i], 1e-5f) << i;
    }
    // The drop over the block proves a glide instead of one gain per block; the small tolerance
    // below absorbs the rounding of the quotients.
    EXPECT_LT(gain[63], gain[0] - 0.01f);
    for (unsigned i = 1; i < 64; ++i)
        EXPECT_LE(gain[i], gain[i - 1] + 1e-5f) << i;
}

TEST(GainMatrix, DefaultsAreTheIdentity)
{
    auto e = make("GainMatrix");
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 12, 256);
    const Channels in = benchNoise(12, 600, 14);
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(GainMatrix, SwapsTwoChannelsWithinOneBlock)
{
    // A cell is named Gain_input_output, counted from 1. The diagonal starts at 1, so both
    // straight paths must be switched off for a pure swap.
    auto e = make("GainMatrix", {{"Gain_1_1", 0}, {"Gain_2_2", 0}, {"Gain_1_2", 1}, {"Gain_2_1", 1}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 3, 512);
    const Channels in = benchNoise(3, 512, 15);
    const Channels out = rig.render(in, {});
    // Each output needs the other's input as it was before the block. Writing the first result
    // over its input too early would give both channels the same signal.
    EXPECT_EQ(out[0], in[1]);
    EXPECT_EQ(out[1], in[0]);
    EXPECT_EQ(out[2], in[2]);
}

TEST(GainMatrix, AZeroColumnSilencesItsOutput)
{
    auto e = make("GainMatrix", {{"Gain_2_2", 0}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 128);
    const Channels in = benchNoise(2, 300, 16);
    const Channels out = rig.render(in, {});
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], std::vector<float>(300, 0.0f));
}

TEST(GainMatrix, MixesWithSignedGains)
{
    // Output 1 becomes 0.5 x input 1 - input 2. Output 2 loses its own input and takes a quarter
    // of input 3, which also still feeds output 3 through its untouched diagonal cell.
    auto e = make("GainMatrix", {{"Gain_1_1", 0.5}, {"Gain_2_1", -1}, {"Gain_3_2", 0.25}, {"Gain_2_2", 0}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 3, 64);
    const Channels in = benchNoise(3, 200, 17);
    const Channels out = rig.render(in, {});
    for (unsigned i = 0; i < 200; ++i)
    {
        EXPECT_FLOAT_EQ(out[0][i], 0.5f * in[0][i] - in[1][i]) << i;
        EXPECT_FLOAT_EQ(out[1][i], 0.25f * in[2][i]) << i;
        EXPECT_EQ(out[2][i], in[2][i]) << i;
    }
}

TEST(GainMatrix, ChannelsPastTheTwelfthAreUntouched)
{
    // The highest output the matrix has: its own input is off and input 1 takes its place, while
    // the channels beyond it must pass bit for bit.
    auto e = make("GainMatrix", {{"Gain_12_12", 0}, {"Gain_1_12", 1}});
    ASSERT_TRUE(e);
    // Layouts 13 and 14 are four-channel codes: 16 is the first wider bus.
    BenchRig rig(*e, rate, 16, 128);
    const Channels in = benchNoise(16, 300, 18);
    const Channels out = rig.render(in, {});
    EXPECT_EQ(out[11], in[0]);
    for (unsigned c = 12; c < 16; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
}

TEST(GainMatrix, AVaryingTermIsAppliedPerSample)
{
    auto e = make("GainMatrix");
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 64);
    rig.render(constantChannels(2, 64, 1.0f), {});
    // cellId counts from 0, input first, so (0, 1) is the cell named Gain_1_2.
    e->changeFloatParameter(GainMatrix::cellId(0, 1), 1.0f, true);
    // Input 1 is 1 and input 2 is 0: output 2 carries the term's gain itself.
    Channels in = constantChannels(2, 64, 1.0f);
    std::fill(in[1].begin(), in[1].end(), 0.0f);
    const Channels out = rig.render(in, {});
    EXPECT_EQ(out[0], in[0]);
    EXPECT_GT(out[1][63], out[1][0] + 0.01f);
    for (unsigned i = 1; i < 64; ++i)
        EXPECT_GE(out[1][i], out[1][i - 1] - 1e-6f) << i;
}

// 144 cells, 128 generic ids: the map stops at cell 128 and the rest are reached by name.
TEST(GainMatrix, GenericIdsEndAtCell128)
{
    auto e = make("GainMatrix");
    ASSERT_TRUE(e);
    // Generic ids run through the cells row by row, 12 to a row: offset 13 is cell (1, 1), and 127
    // = 10 x 12 + 7 is cell (10, 7), the last one reached.
    const unsigned base = genericAliasBase();
    EXPECT_EQ(e->toParameterId(base), GainMatrix::cellId(0, 0));
    EXPECT_EQ(e->toParameterId(base + 13), GainMatrix::cellId(1, 1));
    EXPECT_EQ(e->toParameterId(base + 127), GainMatrix::cellId(10, 7));
    // An id outside the map comes back unchanged, as does one that is a real parameter id already.
    EXPECT_EQ(e->toParameterId(base + 128), base + 128);
    const unsigned id = GainMatrix::cellId(0, 0);
    EXPECT_EQ(e->toParameterId(id), id);
    // Gain_11_9 is cell 10 x 12 + 8 = 128, the first one past the map.
    for (int out = 9; out <= 12; ++out)
    {
        const std::string name = "Gain_11_" + std::to_string(out);
        EXPECT_EQ(e->getParameterIdByName(name.c_str()), GainMatrix::cellId(10, static_cast<std::size_t>(out - 1)))
            << name;
    }
    EXPECT_EQ(e->getParameterIdByName("Gain_12_12"), GainMatrix::cellId(11, 11));
    EXPECT_TRUE(readValue(*e, "Gain_12_12").has_value());
    // The defaults of a diagonal and an off-diagonal cell, read from the part that only names
    // reach.
    EXPECT_DOUBLE_EQ(*readValue(*e, "Gain_12_12"), 1.0);
    EXPECT_DOUBLE_EQ(*readValue(*e, "Gain_11_12"), 0.0);
}

} // namespace
