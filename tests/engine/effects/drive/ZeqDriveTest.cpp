/*
 * Renders short signals through a DriveUnderTest rig and compares the output, or the ZeqDriveState
 * inside it, with values worked out in the test. The path assumed throughout is a saturator with
 * factor k followed by a ZeqFilterHelper2, with Gain as a plain factor. Comparisons are bit exact
 * where the test can repeat the same arithmetic and have a tolerance where it starts from a
 * formula. The fade and clone tests depend on the order of their blocks, because the filter state
 * carries over from one to the next.
 */
#include "engine/effects/drive/ZeqDrive.h"

#include "DriveTestSupport.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <tuple>

using namespace zeq;
using namespace zeqtest;

TEST(ZeqDrive, ANewElementPassesAudioUnchanged)
{
    DriveUnderTest t("ZeqDrive", {}, 44100.0f, 2);
    // Exact equality is possible because Drive 0 makes k 0, which turns the curve into v / 1 x 1,
    // and because a filter that is off must not touch the samples at all.
    const Channels in = benchNoise(2, 1500, 3);
    EXPECT_EQ(t.rig.render(in, {}), in);
}

TEST(ZeqDrive, TheSaturatorFollowsItsCurve)
{
    const struct
    {
        float drive, gain, x, y;
    } rows[] = {
        {0.0f, 1.0f, 0.3f, 0.3f},
        {1.0f, 1.0f, 1.0f, 1.0f},         // 39 / 39
        {1.0f, 1.0f, 0.1f, 0.8125f},      // 3.9 / 4.8
        {1.0f, 1.0f, -0.1f, -0.8125f},
        {1.0f, 1.0f, 1000.0f, 39.0f * 1000.0f / 38001.0f}, // towards 39 / 38
        {0.5f, 0.5f, 0.2f, 0.5f * 0.2f * (1.0f + 0.95f / 0.525f) / (0.2f * 0.95f / 0.525f + 1.0f)}, // k = 0.95 / 0.525
    };
    for (const auto& row : rows)
    {
        DriveUnderTest t("ZeqDrive", {{"Drive", row.drive}, {"Gain", row.gain}});
        const float k = t.state<ZeqDriveState>().k;
        // The factor 0.95 keeps the divisor above zero at full drive: Drive 1 gives 1.9 / 0.05 =
        // 38, where a plain 1 - drive would divide by zero.
        EXPECT_NEAR(k, 2.0f * 0.95f * row.drive / (1.0f - 0.95f * row.drive), 1e-4f);
        EXPECT_NEAR(t.at(row.x), row.y, 1e-6f * std::max(1.0f, std::fabs(row.y))) << "drive " << row.drive;
    }
}

TEST(ZeqDrive, TheCutoffMapsThroughTheSharedTable)
{
    // Negative controls a low-pass, positive ones a high-pass, Q 1 + 24 x resonance.
    const struct
    {
        // The expected Hz are fractions of 22050 although the rig runs at 48000, so the mapping
        // must not scale with the sample rate. The low-pass side squares its position, 0.5 x 0.5 =
        // 0.25; the high-pass side takes the fourth power, 0.0625.
        float cutoff, q;
        double hz;
        bool highPass;
    } rows[] = {
        {-0.5f, 0.0f, (0.005 + 0.995 * 0.25) * 22050.0, false}, // about 5595 Hz
        {0.5f, 0.5f, 0.3 * 0.0625 * 22050.0, true},             // about 413 Hz
        {-1.0f, 1.0f, 0.005 * 22050.0, false},                  // 110 Hz
        {1.0f, 0.2f, 0.3 * 22050.0, true},                      // 6615 Hz
    };
    for (const auto& row : rows)
    {
        DriveUnderTest t("ZeqDrive", {{"Cutoff", row.cutoff}, {"Q", row.q}}, 48000.0f);
        // A block is rendered first, so the coefficients read below are the ones in use after
        // rendering.
        t.run(benchNoise(1, 64, 1)[0]);
        const ZeqFilterHelper2& f = t.state<ZeqDriveState>().filter;
        double hz = 0.0, q = 0.0;
        f.mapControl(hz, q);
        EXPECT_NEAR(hz, row.hz, 1e-2) << row.cutoff;
        EXPECT_NEAR(q, 1.0 + 24.0 * row.q, 1e-6);
        // The reference is built from the hz and q the filter itself reports, not from row.hz, so
        // the table's 0.01 Hz tolerance does not spoil the exact comparison of coefficients.
        const BiquadCoeffs want = row.highPass ? BiquadCoeffs::makeHighPass(hz / 48000.0, q)
                                               : BiquadCoeffs::makeLowPass(hz / 48000.0, q);
        EXPECT_EQ(f.section(0).getCoefficients().b0, want.b0) << row.cutoff;
        EXPECT_EQ(f.section(0).getCoefficients().a1, want.a1) << row.cutoff;
    }
}

TEST(ZeqDrive, NextToOffTheSharedFilterDecidesTheLowPass)
{
    // Between -0.0025 and -0.001 the control reads the table's entry at 0; whatever the shared
    // filter makes of it, the drive renders exactly that filter after its saturator.
    for (float cutoff : {-0.002f, -0.0015f})
    {
        DriveUnderTest t("ZeqDrive", {{"Cutoff", cutoff}, {"Q", 0.25}, {"Drive", 0.3}}, 44100.0f);
        const std::vector<float> x = benchNoise(1, 2000, 9)[0];
        const std::vector<float> out = t.run(x);
        // The reference filter gets its mapping, cutoff and resonance before prepare and is not
        // moved afterwards, so no control change falls inside the compared audio.
        ZeqFilterHelper2 shared;
        shared.setMappingMode(ZeqDrive::tableMapping);
        shared.setCutoff(cutoff);
        shared.setResonance(0.25f);
        shared.prepare(1, 44100.0f);
        std::vector<float> want = x;
        const float k = t.state<ZeqDriveState>().k;
        // Keep this order of operations: the result is compared bit for bit, and an algebraically
        // equal form could round differently. Gain is left at 1, so it has no term here.
        for (float& v : want)
            v = v / (std::fabs(v) * k + 1.0f) * (k + 1.0f);
        float* p = want.data();
        shared.process(&p, static_cast<std::uint32_t>(want.size()));
        EXPECT_EQ(out, want) << cutoff;
        double hz = 0.0, q = 0.0;
        shared.mapControl(hz, q);
        std::printf("Cutoff %g: low-pass at %.1f Hz\n", static_cast<double>(cutoff), hz);
    }
}

TEST(ZeqDrive, ASideChangeFadesTwiceAndAMoveWithinASideDoesNot)
{
    DriveUnderTest t("ZeqDrive", {}, 44100.0f);
    const ZeqFilterHelper2& f = t.state<ZeqDriveState>().filter;
    t.run(benchNoise(1, 64, 1)[0]);
    t.element->setFloatParameter(ZeqDrive::cutoffId(), 0.5f);
    // The change of side is still fading after 100 and after 200 frames and is over by 300, so
    // these block lengths are tied to the fade length.
    t.run(benchNoise(1, 100, 2)[0]);
    EXPECT_NE(f.getFadeState(), 0); // out to the dry signal
    t.run(benchNoise(1, 100, 3)[0]);
    EXPECT_NE(f.getFadeState(), 0); // in to the new filter
    t.run(benchNoise(1, 100, 4)[0]);
    EXPECT_EQ(f.getFadeState(), 0);
    t.element->setFloatParameter(ZeqDrive::cutoffId(), 0.6f);
    // With just 32 frames, a fade started by the move from 0.5 to 0.6 would still be running when
    // the state is read.
    t.run(benchNoise(1, 32, 5)[0]);
    EXPECT_EQ(f.getFadeState(), 0);
    double hz = 0.0, q = 0.0;
    f.mapControl(hz, q);
    EXPECT_EQ(f.section(0).getCoefficients().b0, BiquadCoeffs::makeHighPass(hz / 44100.0, q).b0);
}

TEST(ZeqDrive, TwoRenderClonesKeepTheirOwnFilters)
{
    const BenchValues values{{"Drive", 0.5}, {"Cutoff", -0.4}, {"Q", 0.8}, {"Gain", 0.7}};
    DriveUnderTest t("ZeqDrive", values, 44100.0f, 2);
    ScratchArena arena(std::size_t(1) << 20);
    auto* a = static_cast<ProcessingElementState*>(t.element->createState(arena));
    auto* b = static_cast<ProcessingElementState*>(t.element->createState(arena));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const Channels inA = benchNoise(2, 2048, 31);
    const Channels inB = benchImpulse(2, 2048);
    Channels outA(2), outB(2);
    // The two streams alternate every 64 frames through one element, so any filter memory kept in
    // the element instead of the state would leak noise into the impulse response.
    for (std::size_t start = 0; start < 2048; start += 64)
        for (auto [state, in, out] : {std::tuple{a, &inA, &outA}, std::tuple{b, &inB, &outB}})
        {
            t.rig.useState(state);
            Channels block(2);
            for (unsigned c = 0; c < 2; ++c)
                block[c].assign((*in)[c].begin() + start, (*in)[c].begin() + start + 64);
            const Channels o = t.rig.render(block, {});
            for (unsigned c = 0; c < 2; ++c)
                (*out)[c].insert((*out)[c].end(), o[c].begin(), o[c].end());
        }
    // The rig lets go of the borrowed states before they are destroyed below.
    t.rig.useState(nullptr);
    DriveUnderTest aloneA("ZeqDrive", values, 44100.0f, 2);
    DriveUnderTest aloneB("ZeqDrive", values, 44100.0f, 2);
    EXPECT_EQ(outA, aloneA.rig.render(inA, {}));
    EXPECT_EQ(outB, aloneB.rig.render(inB, {}));
    // The memory belongs to the arena, so the states are destroyed in place, while the arena is
    // still alive, and not deleted.
    ElementState::destroyInArena(a);
    ElementState::destroyInArena(b);
}

TEST(ZeqDrive, TheOutputStopsWithTheInput)
{
    DriveUnderTest t("ZeqDrive", {{"Cutoff", -0.3}, {"Q", 1}}, 48000.0f);
    // Even at a filter q of 1 + 24 = 25 the element reports no tail, in line with the bench row's
    // TailRule::after(0.0).
    EXPECT_EQ(t.element->getTailLength(), 0);
}
