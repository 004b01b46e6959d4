/*
 * Checks a room reverb whose late sound comes from sixteen feedback delay lines, each as long as
 * one mode of the room, and whose early sound comes from delayed taps per mirror image. One table
 * of settings goes to the shared effect bench; the remaining tests build an element, prepare it
 * through a BenchRig and read its network next to the rendered sound. Values set before the rig
 * exists are in force at once, while later ones stay pending until a render takes them up, and the
 * lines then glide to their new lengths. Tests that read the network after a change therefore
 * render a block first.
 */
#include "engine/effects/reverb/BoxVerb.h"

#include "engine/elements/ElementXml.h"
#include "support/effectbench/EffectBench.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The settings reach both ends of the room sizes. A side of 50 m gives its first mode a delay of
// 50 / 170 s, about 14118 frames at 48 kHz, while sides of 0.1 m bring the shortest line down to
// about 11.5 frames, which forces very short sub-blocks.
const EffectBenchRow boxRows[] = {
    {.typeKey = "BoxVerb",
     .displayName = "BoxVerb [Internal]",
     .group = zeq::EffectGroupReverb,
     .displayType = "BoxVerb",
     .aliases = {"RoomWidth", "RoomHeight", "RoomDepth", "DecayTime", "AbsorbtionLow", "AbsorbtionMid",
                 "AbsorbtionHigh", "FreqLow", "FreqHigh", "Mix", "PreDelay", "Diffusion", "EarlyGain", "LateGain",
                 "SourceAzimuth", "SourceDistance", "SourceElevation", "SourceWidth"},
     .constructed = {{"RoomHeight", 3}, {"AbsorbtionMid", 0.17}}, // a new state's room and middle absorption
     .tail = TailRule::endless(),
     .settings = {{"small, undiffused, half dry", {{"RoomWidth", 0.1}, {"RoomHeight", 0.1}, {"RoomDepth", 0.1}, {"Diffusion", 0}, {"Mix", 0.5}}},
                  {"large, long, pre-delayed", {{"RoomWidth", 50}, {"RoomDepth", 40}, {"DecayTime", 10}, {"PreDelay", 100},
                                                {"AbsorbtionLow", 0.001}, {"AbsorbtionMid", 0.001}, {"AbsorbtionHigh", 0.001}}},
                  {"placed and spread", {{"SourceAzimuth", -180}, {"SourceWidth", 180}, {"SourceDistance", 1},
                                         {"SourceElevation", 0}, {"EarlyGain", 0.2}, {"LateGain", 0.5}}}},
     // Delay and gain ramps move per sub-block, and sub-blocks restart with every block.
     .blockSplitTolerance = 1e-4f,
     .cloneTakesNoHeap = false, // the lines are heap buffers, copied with their contents
     .extraWidths = {6},
     .loadingRunsSetters = {"RoomWidth"}}, // a new network keeps its own room until a room value is set
};

// The cast is unchecked, so the element must be a BoxVerb. The tests call this after a BenchRig
// has prepared the element, and the reference stays tied to the element's own state.
BoxVerb::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<BoxVerb::State&>(*e.getProcessingSharedState());
}

// The values are applied before the caller builds a rig, so the network starts out at them instead
// of gliding there from the defaults. A null result from createEffect is handed back as it is.
std::unique_ptr<BasicProcessingElement> box(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("BoxVerb");
    if (e)
        applyValues(*e, values);
    return e;
}

// Sums squares in double, because float would lose the small late samples next to the loud early
// ones. A start at or past the end gives 0.
double energyOf(const std::vector<float>& x, std::size_t from = 0)
{
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// Collects the ids in the order the signal sends them, duplicates included, so a test can tell
// whether setting one parameter also announced another.
struct Counter
{
    std::vector<unsigned> ids;
    void changed(const Element&, unsigned id) { ids.push_back(id); }
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(BoxVerb, boxRows)

TEST(BoxVerb, ModeDelaysOfARoomAndTheSubBlock)
{
    struct Case
    {
        int line;
        float frames;
    } cases[] = {{0, 1129.4f}, {1, 762.4f}, {2, 1411.8f}, {14, 349.9f}};
    auto e = box({{"RoomWidth", 4}, {"RoomHeight", 2.7}, {"RoomDepth", 5}});
    BenchRig rig(*e, 48000.0f, 2, 512);
    const BoxVerbNetwork& n = stateOf(*e).network;
    for (const Case& c : cases)
    {
        EXPECT_NEAR(n.getModeDelay(c.line), c.frames, 0.05f) << c.line;
        EXPECT_NEAR(BoxVerbNetwork::modeDelay(c.line, 4.0f, 2.7f, 5.0f, 48000.0f), c.frames, 0.05f) << c.line;
        // Exact equality holds because nothing has been rendered yet: the line's ramp stands on
        // its target, with no glide under way.
        EXPECT_EQ(n.line(c.line).length.current(), n.getModeDelay(c.line));
    }
    EXPECT_NEAR(n.getMinimumModeDelay(), 349.9f, 0.05f);
    // The shortest line would allow 349 frames, so here the limit of 64 decides. In the tiny room
    // below the shortest line decides instead, since a feedback line cannot be read further ahead
    // than its own delay.
    EXPECT_EQ(n.subBlockLength(), 64u);

    // A room of 10 cm has its shortest mode at sqrt(6) / 0.1 m^-1: 11.5 frames, so 11-frame sub-blocks.
    auto tiny = box({{"RoomWidth", 0.1}, {"RoomHeight", 0.1}, {"RoomDepth", 0.1}});
    BenchRig small(*tiny, 48000.0f, 2, 512);
    const BoxVerbNetwork& t = stateOf(*tiny).network;
    EXPECT_NEAR(t.getMinimumModeDelay(), 48000.0 / 170.0 / (std::sqrt(6.0) / 0.1), 0.01);
    EXPECT_EQ(t.subBlockLength(), 11u);
    // Growing the room again: the lines are still short while their delays glide, and so are the sub-blocks.
    applyValues(*tiny, {{"RoomWidth", 4}, {"RoomHeight", 2.7}, {"RoomDepth", 5}});
    // After this block the targets are those of the large room, but the lengths have covered just
    // 64 of the 4800 frames of their glide. A sub-block sized from the targets would read past
    // what the short lines hold.
    small.render(benchNoise(2, 64, 1), {});
    EXPECT_GT(t.getMinimumModeDelay(), 64.0f);
    EXPECT_LT(t.subBlockLength(), 64u);
    // 9600 frames are twice the glide, so the lines have arrived and the sub-block is back at its
    // limit. The noise running meanwhile would show a read outside the lines as a non-finite
    // sample.
    const Channels out = small.render(benchNoise(2, 9600, 2), {});
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
    EXPECT_EQ(t.subBlockLength(), 64u);
}

// Image 0 stands apart from the modes, so image k + 1 carries the x and z of mode k. That offset
// must be kept when either table is edited, and the images from 17 on have no mode beside them.
TEST(BoxVerb, TablesAsTyped)
{
    EXPECT_EQ(BoxVerbNetwork::modes[0].x, 1);
    EXPECT_EQ(BoxVerbNetwork::modes[15].z, 2);
    EXPECT_EQ(BoxVerbNetwork::modes[7].x, 2);
    EXPECT_EQ(BoxVerbNetwork::images[0].x + BoxVerbNetwork::images[0].y + BoxVerbNetwork::images[0].z, 0);
    for (int k = 0; k < BoxVerbNetwork::kLines; ++k)
    {
        EXPECT_EQ(BoxVerbNetwork::images[static_cast<std::size_t>(k + 1)].x, BoxVerbNetwork::modes[static_cast<std::size_t>(k)].x);
        EXPECT_EQ(BoxVerbNetwork::images[static_cast<std::size_t>(k + 1)].z, BoxVerbNetwork::modes[static_cast<std::size_t>(k)].z);
    }
    EXPECT_EQ(BoxVerbNetwork::images[17].x, 3);
    EXPECT_EQ(BoxVerbNetwork::images[22].z, 3);
}

// The comparison is exact, so even a tiny share of reverb would fail it. A ten second decay and
// half a second of noise make sure the network is full of sound that could leak through.
TEST(BoxVerb, MixZeroPassesTheDrySignalUnchanged)
{
    for (unsigned channels : {1u, 2u, 6u})
    {
        auto e = box({{"Mix", 0}, {"DecayTime", 10}});
        BenchRig rig(*e, 44100.0f, channels, 512);
        const Channels in = benchNoise(channels, 22050, 5);
        EXPECT_EQ(rig.render(in, {}), in) << channels;
    }
    // Mix 1 removes it: the direct path arrives after its travel time, never at once.
    auto e = box({{"Mix", 1}});
    BenchRig rig(*e, 48000.0f, 2, 512);
    const Channels out = rig.render(benchImpulse(2, 4800), {});
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_GT(energyOf(out[0]), 1e-4);
}

TEST(BoxVerb, DiffusionZeroKeepsTheLinesApart)
{
    // One sample on one line makes any spreading visible. The lines are mixed in place, and since
    // the first call leaves them as they were, the second starts from the same single sample.
    std::vector<std::vector<float>> lines(16, std::vector<float>(8, 0.0f));
    std::vector<float*> pointers;
    for (auto& l : lines)
        pointers.push_back(l.data());
    lines[5][3] = 1.0f;
    BoxVerbNetwork::mixLines(pointers.data(), 0.0f, 8);
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(lines[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)], k == 5 && i == 3 ? 1.0f : 0.0f);
    // Diffusion 1 spreads it evenly over all sixteen, keeping its energy.
    BoxVerbNetwork::mixLines(pointers.data(), 1.0f, 8);
    // Spreading 1 over sixteen lines without losing energy leaves 1 / sqrt(16) = 0.25 on each, and
    // 16 * 0.25^2 = 1 again. The magnitude is compared because the mixing may flip signs. A loop
    // that gained energy here would grow on every pass.
    double energy = 0.0;
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_NEAR(std::fabs(lines[static_cast<std::size_t>(k)][3]), 0.25f, 1e-6f) << k;
        energy += lines[static_cast<std::size_t>(k)][3] * lines[static_cast<std::size_t>(k)][3];
    }
    EXPECT_NEAR(energy, 1.0, 1e-5);

    // As heard: the late sound differs with the mixing.
    auto apart = box({{"Diffusion", 0}, {"Mix", 1}});
    auto mixed = box({{"Diffusion", 1}, {"Mix", 1}});
    BenchRig a(*apart, 48000.0f, 2, 512);
    BenchRig b(*mixed, 48000.0f, 2, 512);
    const Channels in = benchImpulse(2, 48000);
    EXPECT_NE(a.render(in, {}), b.render(in, {}));
}

TEST(BoxVerb, SourcePositionsFollowAzimuthDistanceElevationAndWidth)
{
    // The azimuth acts as half-degrees: x is distance * sin(azimuth / 2) and z is distance *
    // cos(azimuth / 2). At distance 0.7, an azimuth of 180 turns the source by 90 degrees to x =
    // 0.7, z = 0, and -180 puts it at x = -0.7.
    struct Case
    {
        float azimuth;
        float x, z;
    } cases[] = {{0.0f, 0.0f, 0.7f}, {-180.0f, -0.7f, 0.0f}, {180.0f, 0.7f, 0.0f}};
    for (const Case& c : cases)
    {
        // One even and one odd channel are tried, since the width moves them in opposite
        // directions. With width 0 both must land on the same spot.
        for (unsigned i : {0u, 1u})
        {
            const BoxVerbNetwork::Position p = BoxVerb::sourcePosition(i, c.azimuth, 0.7f, 0.3f, 0.0f);
            EXPECT_NEAR(p.x, c.x, 1e-6f) << c.azimuth;
            EXPECT_FLOAT_EQ(p.y, 0.3f);
            EXPECT_NEAR(p.z, c.z, 1e-6f) << c.azimuth;
        }
        auto e = box({{"SourceAzimuth", c.azimuth}, {"SourceDistance", 0.7}, {"SourceElevation", 0.3}, {"SourceWidth", 0}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        rig.render(benchSilence(2, 256), {});
        const BoxVerbNetwork& n = stateOf(*e).network;
        EXPECT_NEAR(n.source(1).x, c.x, 1e-6f);
        EXPECT_NEAR(n.source(1).z, c.z, 1e-6f);
    }
    // The width spreads even channels one way and odd ones the other, by half its angle in
    // half-degrees: 180 puts them 45 degrees either side.
    const BoxVerbNetwork::Position left = BoxVerb::sourcePosition(0, 0.0f, 1.0f, 0.5f, 180.0f);
    const BoxVerbNetwork::Position right = BoxVerb::sourcePosition(3, 0.0f, 1.0f, 0.5f, 180.0f);
    EXPECT_NEAR(left.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(left.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(right.x, std::sqrt(0.5f), 1e-6f);

    // At distance 0 every channel's source sits at x = z = 0 and all share the same early taps.
    auto e = box({{"SourceDistance", 0}});
    BenchRig rig(*e, 48000.0f, 4, 256);
    rig.render(benchSilence(4, 256), {});
    const BoxVerbNetwork& n = stateOf(*e).network;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 1; j < 4; ++j)
            for (int k = 0; k < BoxVerbNetwork::kImages; ++k)
            {
                EXPECT_EQ(n.tap(i, j, k).gain.getTarget(), n.tap(i, 0, k).gain.getTarget());
                EXPECT_EQ(n.tap(i, j, k).delay.getTarget(), n.tap(i, 0, k).delay.getTarget());
            }
}

// The element reports a room of 4 by 3 while its network still runs one of 3.75 by 2.5 by 6.25.
// Setting a single side hands over the whole room, so width and height change in the network too
// although only the depth was set.
TEST(BoxVerb, AFreshElementUsesTheNetworksRoomUntilARoomValueIsSet)
{
    auto e = box();
    EXPECT_EQ(*readValue(*e, "RoomWidth"), 4.0);
    EXPECT_EQ(*readValue(*e, "RoomHeight"), 3.0);
    BenchRig rig(*e, 48000.0f, 2, 256);
    const BoxVerbNetwork& n = stateOf(*e).network;
    EXPECT_NEAR(n.getModeDelay(0), 3.75 / 170.0 * 48000.0, 0.05);
    EXPECT_NEAR(n.getModeDelay(1), 2.5 / 170.0 * 48000.0, 0.05);
    EXPECT_NEAR(n.getModeDelay(2), 6.25 / 170.0 * 48000.0, 0.05);

    // Setting the depth also announces DecayTime, so a display that shows the decay must follow
    // room changes. The id is searched for because others may arrive with it.
    Counter counter;
    e->getSignals().parameterChanged.connect(&counter, &Counter::changed);
    e->setFloatParameter(BoxVerb::parameterId("RoomDepth"), 5.0f);
    EXPECT_NE(std::find(counter.ids.begin(), counter.ids.end(), BoxVerb::parameterId("DecayTime")), counter.ids.end());
    EXPECT_EQ(n.pendingChanges(), static_cast<std::uint32_t>(BoxVerbNetwork::ChangeAll));
    // The change waits in the network until this render takes it up. Afterwards getModeDelay gives
    // the new target at once, but only 256 of the 4800 glide frames have passed, so the line
    // itself is still moving.
    rig.render(benchSilence(2, 256), {});
    EXPECT_EQ(n.pendingChanges(), 0u);
    EXPECT_NEAR(n.getModeDelay(0), 4.0 / 170.0 * 48000.0, 0.05);
    EXPECT_NEAR(n.getModeDelay(1), 3.0 / 170.0 * 48000.0, 0.05);
    EXPECT_NEAR(n.getModeDelay(2), 5.0 / 170.0 * 48000.0, 0.05);
    // The lines glide there over 100 ms.
    EXPECT_TRUE(n.line(0).length.isRamping());
    rig.render(benchSilence(2, 4800), {});
    EXPECT_FALSE(n.line(0).length.isRamping());
    EXPECT_EQ(n.line(0).length.current(), n.getModeDelay(0));
}

// No parameter is set after the reset, so nothing would bring back gains that it had left at zero.
// The second half of one second of output is measured, where the late lines must carry the sound
// alone.
TEST(BoxVerb, AfterResetTheRoomStillSounds)
{
    auto e = box({{"RoomWidth", 6}, {"Mix", 1}});
    BenchRig rig(*e, 48000.0f, 2, 512);
    rig.render(benchNoise(2, 4800, 9), {});
    e->getProcessingSharedState()->reset();
    const Channels out = rig.render(benchImpulse(2, 48000), {});
    // Late sound well after the early images are over.
    EXPECT_GT(energyOf(out[0], 24000), 1e-7);
    EXPECT_GT(energyOf(out[1], 24000), 1e-7);
    const BoxVerbNetwork& n = stateOf(*e).network;
    EXPECT_NE(n.outputGain(0, 0).current(), 0.0f);
    EXPECT_NE(n.inputGain(0, 0).current(), 0.0f);
}

// An attribute lost in saving or loading would read back as its default and fail. Comparing the
// renders exactly is stricter than the 1e-4 on each value, as small differences in a delay or gain
// would show in the samples.
TEST(BoxVerb, XmlRoundTripKeepsValuesAwayFromTheDefaults)
{
    const BenchValues values = {{"RoomWidth", 7.5}, {"RoomHeight", 4.25}, {"RoomDepth", 12}, {"DecayTime", 3.5},
                                {"AbsorbtionLow", 0.3}, {"AbsorbtionMid", 0.4}, {"AbsorbtionHigh", 0.6},
                                {"FreqLow", 120}, {"FreqHigh", 5000}, {"Mix", 0.4}, {"PreDelay", 25},
                                {"Diffusion", 0.3}, {"EarlyGain", 0.7}, {"LateGain", 0.2}, {"SourceAzimuth", -45},
                                {"SourceDistance", 0.8}, {"SourceElevation", 0.1}, {"SourceWidth", 30}};
    auto e = box(values);
    std::vector<char> xml;
    XmlSaveContext save;
    e->toXmlText(xml, save);
    auto fresh = box();
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(*fresh, xml, load));
    for (const BenchValue& v : values)
        EXPECT_NEAR(*readValue(*fresh, v.name), v.value, 1e-4) << v.name;
    BenchRig a(*e, 48000.0f, 2, 512);
    BenchRig b(*fresh, 48000.0f, 2, 512);
    const Channels in = benchNoise(2, 9600, 4);
    EXPECT_EQ(a.render(in, {}), b.render(in, {}));
}

TEST(BoxVerb, SixtySecondsOfFullScaleNoiseAtTheLowestAbsorptionStayBounded)
{
    for (float fs : {44100.0f, 48000.0f, 96000.0f})
    {
        auto e = box({{"AbsorbtionLow", 0.001}, {"AbsorbtionMid", 0.001}, {"AbsorbtionHigh", 0.001}, {"DecayTime", 10},
                      {"Diffusion", 1}, {"Mix", 1}});
        BenchRig rig(*e, fs, 2, 512);
        const auto second = static_cast<unsigned>(fs);
        std::vector<float> peaks;
        for (int s = 0; s < 60; ++s)
        {
            // Each second has its own seed, so the input does not repeat. Replacing the samples by
            // their signs puts every one at full scale, the most energy an input within that range
            // can bring.
            Channels in = benchNoise(2, second, 200 + static_cast<unsigned>(s));
            for (auto& c : in)
                for (float& v : c)
                    v = v > 0.0f ? 1.0f : -1.0f;
            float p = 0.0f;
            const Channels out = rig.render(in, {});
            ASSERT_TRUE(allFinite(out, p)) << fs << " second " << s;
            peaks.push_back(p);
        }
        // The maxima cover the eleventh to twentieth second after the start-up of 20 and the last
        // ten. Square-root growth from 30 to 60 seconds gives a factor of about 1.4, well under
        // the 3 allowed.
        const float early = *std::max_element(peaks.begin() + 20, peaks.begin() + 30);
        const float late = *std::max_element(peaks.begin() + 50, peaks.end());
        std::printf("%.0f Hz: peak %.2f in seconds 20-30, %.2f in seconds 50-60\n", fs, early, late);
        // A random walk in a nearly lossless loop grows with the square root of time; an unstable
        // loop would grow exponentially.
        EXPECT_LT(late, early * 3.0f) << fs;
        EXPECT_LT(late, 1e4f) << fs;
        EXPECT_TRUE(stateOf(*e).network.stateBounded(1e4f)) << fs;
    }
}

// The room's samples pinned bit for bit to a render of the build before its loops were
// vectorised, at every SIMD level: at its defaults, then gliding to another room and position.
TEST(BoxVerb, EveryLevelRendersTheRecordedBits)
{
    for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Baseline, SimdLevel::Avx2})
    {
        // The level is set before the element is created and stays for the whole pass, so both
        // renders run under it. One expected hash for all three levels means their loops must
        // agree to the last bit.
        const ScopedSimdLevel scope(level);
        auto e = box();
        BenchRig rig(*e, 48000.0f, 2, 512);
        // The block list belongs to the recorded result, because sub-blocks restart with each
        // block and ramps move per sub-block. Lengths such as 7 and 333 also leave remainders for
        // the vector loops.
        const unsigned blocks[] = {512, 64, 100, 7, 333};
        const Channels out = rig.render(benchNoise(2, 24000, 5), blocks);
        applyValues(*e, {{"RoomWidth", 9}, {"DecayTime", 3}, {"SourceAzimuth", 40}, {"PreDelay", 20}});
        const Channels glide = rig.render(benchNoise(2, 24000, 6), blocks);
        std::uint64_t hash = 1469598103934665603ull;
        for (const Channels* part : {&out, &glide})
            for (const std::vector<float>& channel : *part)
                for (const float v : channel)
                {
                    // Hashing the bit pattern, not the value, tells -0 from 0. The multiplication
                    // makes the order count too: the first render, then the glide, each channel by
                    // channel.
                    std::uint32_t bits = 0;
                    std::memcpy(&bits, &v, sizeof bits);
                    hash = (hash ^ bits) * 1099511628211ull;
                }
        EXPECT_EQ(hash, 4481026582944267348ull) << static_cast<int>(level);
    }
}
