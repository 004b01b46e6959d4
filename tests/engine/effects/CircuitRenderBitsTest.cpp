// The circuit-model effects (the optical levelling amplifier, the fuzz and the tube amp) render
// the same bits however their per-sample solves are organised: each row's output is pinned at
// every SIMD level, over rates, widths, block patterns and settings.
#include "support/RenderDigest.h"
#include "support/SimdTestLevels.h"
#include "support/effectbench/EffectBench.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// One row of the table: which effect to build, how to drive it and the digest its output must
// have. The rows are filled by position, so a field added or moved here shifts the meaning of
// every initialiser below.
struct PinnedCircuitRender
{
    const char* name;
    const char* key;
    float rate;
    unsigned channels;
    // The largest block the rig is prepared for; in each row it equals the largest entry of
    // blocks.
    unsigned maxBlock;
    std::vector<unsigned> blocks;
    unsigned frames;
    // Gain on the noise, multiplied with the envelope of each stretch: at 2.0 the loud stretch is
    // twice the raw noise and the quiet one a tenth of it.
    float level;
    BenchValues values;
    // FNV-1a of every output sample's bits, channel after channel; every level renders these.
    std::uint64_t hash;
};

// Noise through a quiet, a loud and a middle stretch, so that the solves meet small signals, hard
// drive and the recovery between them.
Channels stretches(unsigned channels, unsigned frames, float level)
{
    // The arguments are fixed, so each SIMD level gets the same input for a row; the pinned hashes
    // hold for this noise only.
    Channels in = benchNoise(channels, frames, 23);
    for (std::vector<float>& c : in)
        for (std::size_t i = 0; i < c.size(); ++i)
        {
            // The bounds are integer divisions. With 8000 frames, samples 0 to 2665 are quiet,
            // 2666 to 5332 loud, and the rest, which also takes the remainder, is in the middle
            // range.
            const float envelope = i < frames / 3 ? 0.05f : (i < 2 * frames / 3 ? 1.0f : 0.3f);
            // The gain is multiplied out first and then applied to the sample once. Scaling the
            // sample in two steps could round differently and so move the hashes.
            c[i] *= level * envelope;
        }
    return in;
}

// The table is built on the first call and shared afterwards, so each level is compared with the
// same rows.
const std::vector<PinnedCircuitRender>& pinnedRenders()
{
    static const std::vector<PinnedCircuitRender> cases = {
        {"LA2AKeygroupBlocks",
         "LA2A",
         48000.0f,
         2,
         64,
         {64},
         9600,
         1.0f,
         {{"Compression", 60}},
         0x82ac3c8b2a838657ull},
        {"LA2ALinkedOddBlocks",
         "LA2A",
         44100.0f,
         3,
         300,
         {1, 7, 64, 300, 45},
         6000,
         2.0f,
         {{"Compression", 90}, {"LinkMode", 2}, {"Limiter", 1}, {"OptoType", 0}, {"Mix", 70}},
         0xb3d6d5d6315f25caull},
        {"LA2ATubeOffHighRate",
         "LA2A",
         96000.0f,
         2,
         128,
         {128},
         9600,
         1.5f,
         {{"Compression", 100}, {"Tube", 0}, {"Treble", 0}, {"InputGain", 6}},
         0xe54766c87e7c8dd8ull},
        {"LA2AMonoDriven",
         "LA2A",
         48000.0f,
         1,
         512,
         {512, 17},
         9600,
         1.0f,
         {{"Compression", 80}, {"MakeupDrive", 20}, {"Makeup", 60}, {"Presence", 40}, {"Responsiveness", 3}},
         0x011f7b562f1ba93dull},
        {"FuzzBenderKeygroupBlocks",
         "FuzzBender",
         48000.0f,
         2,
         64,
         {64},
         9600,
         1.0f,
         {},
         0x927e8cc47abf5b41ull},
        {"FuzzBenderHot",
         "FuzzBender",
         44100.0f,
         2,
         300,
         {1, 7, 64, 300, 45},
         8000,
         1.0f,
         {{"InputVoltage", 1.5},
          {"Fuzz", 0.8},
          {"Gate", 0.3},
          {"Pinch", 0.5},
          {"Slim", 0.4},
          {"DCVoltage", 6}},
         0x96349ab2a6889ca5ull},
        {"FuzzBenderHighRate",
         "FuzzBender",
         96000.0f,
         1,
         256,
         {256},
         9600,
         1.0f,
         {{"InputVoltage", 0.3}, {"Fuzz", 1}, {"Volume", 0.5}},
         0xe2dcd0910c8a420cull},
        {"JCMAmpKeygroupBlocks", "JCMAmp", 48000.0f, 2, 64, {64}, 9600, 1.0f, {}, 0x86f95cb68ea02719ull},
        {"JCMAmpHot",
         "JCMAmp",
         44100.0f,
         2,
         300,
         {1, 7, 64, 300, 45},
         8000,
         1.0f,
         {{"InputVoltage", 8}, {"Drive", 0.9}, {"Bass", 0.2}, {"Middle", 0.8}, {"Treble", 0.7}},
         0x4f963b5af99c2080ull},
        {"JCMAmpHighRateQuiet",
         "JCMAmp",
         96000.0f,
         1,
         256,
         {256},
         9600,
         0.2f,
         {{"Drive", 0.1}, {"OutputGain", 0.5}},
         0x83aa00968b941b55ull},
    };
    return cases;
}

// Builds a new element and a new rig on each call, so no filter, envelope or solver state passes
// from one row or level to the next. An element that can't be created gives an empty result, which
// the caller's channel count check reports as a failure.
Channels renderPinned(const PinnedCircuitRender& c)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect(c.key);
    if (!e)
        return {};
    // The settings are in place before the rig is built around the element, so the render starts
    // with them instead of moving to them from the defaults.
    applyValues(*e, c.values);
    BenchRig rig(*e, c.rate, c.channels, c.maxBlock);
    return rig.render(stretches(c.channels, c.frames, c.level), c.blocks);
}

} // namespace

TEST(CircuitRenderBits, RendersThePinnedBitsAtEveryLevel)
{
    ElementRegistry::instance().registerEffects();
    // Scalar is put in by hand, so the pins are checked even where vectorLevels() has nothing to
    // add.
    std::vector<SimdLevel> levels{SimdLevel::Scalar};
    for (SimdLevel level : vectorLevels())
        levels.push_back(level);
    for (SimdLevel level : levels)
    {
        // Lives for one pass of the loop, so the element is both created and rendered under this
        // level.
        const ScopedSimdLevel scope(level);
        // If the requested level did not take effect, the rows would be reported under the wrong
        // level's name, so the test stops here.
        ASSERT_EQ(scope.level(), level);
        for (const PinnedCircuitRender& c : pinnedRenders())
        {
            const Channels out = renderPinned(c);
            // An ASSERT leaves the whole test: a row with the wrong width also ends the rows and
            // levels after it. The EXPECTs further down let the loop go on.
            ASSERT_EQ(out.size(), c.channels) << c.name;
            const double energy = zeqtest::renderEnergy(out);
            // A hash can be pinned from silence or from NaNs just as well as from sound; this
            // check makes sure that there is a real signal behind it.
            EXPECT_TRUE(std::isfinite(energy) && energy > 0.0) << c.name << " energy " << energy;
            const std::uint64_t hash = zeqtest::renderBitsHash(out);
            // Prints the digest in the form of the table's literals, so that a row can be pinned
            // anew after an intended change of sound. The cast matches the format, as
            // std::uint64_t need not be unsigned long long.
            std::printf("%s at %s: 0x%016llxull\n", c.name, simdLevelName(level),
                        static_cast<unsigned long long>(hash));
            EXPECT_EQ(hash, c.hash) << c.name << " at " << simdLevelName(level);
        }
    }
}

// The fuzz and the amp render channels in pairs: each channel of a three-channel bus (a pair and
// one alone) has the bits of its own signal rendered on a mono bus.
TEST(CircuitRenderBits, ChannelsRenderAsEachAlone)
{
    ElementRegistry::instance().registerEffects();
    const struct
    {
        const char* key;
        BenchValues values;
    } rows[] = {{"FuzzBender", {{"InputVoltage", 1.5}, {"Fuzz", 0.8}, {"Gate", 0.3}}},
                {"JCMAmp", {{"InputVoltage", 8}, {"Drive", 0.9}}}};
    for (const auto& r : rows)
    {
        // The mono renders below take their input from this same buffer, so a difference can come
        // only from how the channels are rendered.
        const Channels in = stretches(3, 6000, 1.0f);
        std::unique_ptr<BasicProcessingElement> wide = createEffect(r.key);
        ASSERT_TRUE(wide);
        applyValues(*wide, r.values);
        BenchRig wideRig(*wide, 48000.0f, 3, 256);
        // The wide and the mono rigs both get an empty block list and the same maximum block, so
        // block boundaries are no source of difference.
        const Channels together = wideRig.render(in, {});
        ASSERT_EQ(together.size(), 3u);
        for (unsigned c = 0; c < 3; ++c)
        {
            // Each channel gets a new element, otherwise it would start from the state that the
            // channel before it left behind.
            std::unique_ptr<BasicProcessingElement> mono = createEffect(r.key);
            applyValues(*mono, r.values);
            BenchRig monoRig(*mono, 48000.0f, 1, 256);
            const Channels alone = monoRig.render(Channels{in[c]}, {});
            // The one channel is wrapped in a bus of its own, so that both digests run over the
            // same number of samples.
            EXPECT_EQ(zeqtest::renderBitsHash(alone), zeqtest::renderBitsHash(Channels{together[c]}))
                << r.key << " channel " << c;
        }
    }
}
