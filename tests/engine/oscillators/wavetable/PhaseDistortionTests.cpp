/*
 * Checks the phase distortion modes through two function tables indexed by mode: one applies a
 * single amount to a block of phases, the other reads an amount for each frame. Both rewrite the
 * phases in place, so the tests hand each form its own copy and compare the results with
 * hand-worked values or with the untouched input. Further tests sweep the amounts for phases that
 * leave the cycle, and hold the three bends against a blend computed here from the same segments.
 * The mode and amount at which a distortion does nothing matter throughout, because the
 * single-amount form then returns the phases bit for bit.
 */
#include "engine/oscillators/wavetable/PhaseDistortion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace zeq;

namespace
{

struct BendCase
{
    int mode;
    float amount;
    float phase;
    float expected;
};

class PhaseDistortionTable : public ::testing::TestWithParam<BendCase>
{
};

TEST_P(PhaseDistortionTable, BothFormsBendAPhaseAlike)
{
    const BendCase c = GetParam();
    float constant = c.phase;
    phaseDistortConstant[c.mode](&constant, c.amount, 1);
    EXPECT_NEAR(constant, c.expected, 1e-6f);
    float perFrame = c.phase;
    phaseDistortPerFrame[c.mode](&perFrame, &c.amount, 1);
    EXPECT_NEAR(perFrame, c.expected, 1e-6f);
}

// The rows favour the joints between pieces, where a wrong slope or a wrong comparison shows. For
// mode 3 at amount 0.5 the outer slope is 2/3 and the middle slope 2: phase 0.375 gives 0.25 from
// either piece. For mode 8 at 0.25, phase 0.6 leaves 0.1 modulo the amount, hence 0.7.
INSTANTIATE_TEST_SUITE_P(
    Modes, PhaseDistortionTable,
    ::testing::Values(
        // PWM: the first quarter stretched over half the cycle.
        BendCase{0, 0.25f, 0.125f, 0.25f}, BendCase{0, 0.25f, 0.25f, 0.5f}, BendCase{0, 0.25f, 0.625f, 0.75f},
        BendCase{0, 0.0f, 0.5f, 0.75f}, BendCase{0, 1.0f, 0.5f, 0.25f},
        // PWM2+: c = 4 at amount 1.
        BendCase{1, 1.0f, 0.5f, std::pow(1.0f - std::pow(0.5f, 4.0f), 0.25f)},
        // PWM2 on either side of its identity.
        BendCase{2, 1.0f, 0.5f, std::pow(1.0f - std::pow(0.5f, 4.0f), 0.25f)},
        BendCase{2, 0.0f, 0.5f, 1.0f - std::pow(1.0f - std::pow(0.5f, 4.0f), 0.25f)},
        // Bend+: amount 1 folds the middle away; lower and upper meet at 0.5.
        BendCase{3, 1.0f, 0.25f, 0.125f}, BendCase{3, 1.0f, 0.75f, 0.875f}, BendCase{3, 0.5f, 0.375f, 0.25f},
        BendCase{3, 0.5f, 0.625f, 0.75f},
        // Bend-: amount 1 maps every phase to 0.5 p + 0.25.
        BendCase{4, 1.0f, 0.0f, 0.25f}, BendCase{4, 1.0f, 0.6f, 0.55f}, BendCase{4, 0.5f, 0.125f, 0.25f},
        // Bend+-: lower and upper at a / 2 and 1 - a / 2.
        BendCase{5, 0.2f, 0.1f, 0.25f}, BendCase{5, 0.2f, 0.9f, 0.75f}, BendCase{5, 0.2f, 0.5f, 0.5f},
        // At 0 the whole cycle goes to the middle half.
        BendCase{5, 0.0f, 0.3f, 0.4f},
        // Formant: the cycle repeats 8 times at amount 1.
        BendCase{6, 1.0f, 0.3f, 0.4f}, BendCase{6, 0.5f, 0.5f, 0.25f},
        // SymForm: a symmetric ramp at 0.
        BendCase{7, 0.0f, 0.25f, 0.5f}, BendCase{7, 0.0f, 0.75f, 0.5f}, BendCase{7, 0.0f, 0.0f, 0.0f},
        BendCase{7, 1.0f, 0.25f, 0.0f},
        // Fuzzy: p plus p modulo the amount, wrapped.
        BendCase{8, 0.25f, 0.6f, 0.7f}, BendCase{8, 0.5f, 0.3f, 0.6f},
        // ResoForm at r = 1: the first half doubled, the second wrapping to 0.
        BendCase{9, 0.125f, 0.2f, 0.4f}, BendCase{9, 0.125f, 0.5f, 0.0f}, BendCase{9, 0.125f, 0.8f, 0.0f},
        BendCase{9, 0.0f, 0.75f, 0.75f}));

// The amount at which a mode changes nothing. Mode 7 has no row, since it reshapes the phase even
// at amount 0.
struct IdentityCase
{
    int mode;
    float amount;
};

class PhaseDistortionIdentity : public ::testing::TestWithParam<IdentityCase>
{
};

TEST_P(PhaseDistortionIdentity, TheIdentityAmountLeavesPhasesAsTheyWere)
{
    const IdentityCase c = GetParam();
    std::vector<float> phases;
    // Most multiples of 1/37 have no exact float, so a formula that merely comes close would fail
    // the exact comparison below.
    for (int i = 0; i < 37; ++i)
        phases.push_back(static_cast<float>(i) / 37.0f);
    std::vector<float> constant = phases;
    phaseDistortConstant[c.mode](constant.data(), c.amount, static_cast<std::uint32_t>(constant.size()));
    EXPECT_EQ(constant, phases);
    // The per-frame form has no shortcut; its formula gives the phase back.
    std::vector<float> perFrame = phases;
    const std::vector<float> amounts(phases.size(), c.amount);
    phaseDistortPerFrame[c.mode](perFrame.data(), amounts.data(), static_cast<std::uint32_t>(perFrame.size()));
    // Mode 8 gets a much wider tolerance than the others: its per-frame form may be off by up to
    // 1e-3 at amount 0.
    for (std::size_t i = 0; i < phases.size(); ++i)
        EXPECT_NEAR(perFrame[i], phases[i], c.mode == 8 ? 1e-3f : 2e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, PhaseDistortionIdentity,
                         ::testing::Values(IdentityCase{0, 0.5f}, IdentityCase{1, 0.0f}, IdentityCase{2, 0.5f},
                                           IdentityCase{3, 0.0f}, IdentityCase{4, 0.0f}, IdentityCase{5, 0.5f},
                                           IdentityCase{6, 0.0f}, IdentityCase{8, 0.0f}, IdentityCase{9, 0.0f}));

// At amount 0 the phase becomes |1 - 2p|: 0.1 gives 0.8, and the 1 reached at phase 0 wraps to 0.
// A shortcut that took amount 0 for the identity would leave 0.1 here.
TEST(PhaseDistortion, SymFormIsAlwaysApplied)
{
    float p = 0.1f;
    phaseDistortConstant[7](&p, 0.0f, 1);
    EXPECT_NEAR(p, 0.8f, 1e-6f);
}

TEST(PhaseDistortion, PerFrameAmountsFollowEachFrame)
{
    // The first two frames share a phase, so only their amounts can tell them apart: 0.25 doubles
    // it to 0.25, while 0.5 is the identity of mode 0. The third goes through mode 6 alone: 0.3 *
    // 8 = 2.4, which wraps to 0.4.
    float phases[3] = {0.125f, 0.125f, 0.3f};
    const float amounts[3] = {0.25f, 0.5f, 1.0f};
    phaseDistortPerFrame[0](phases, amounts, 2);
    phaseDistortPerFrame[6](phases + 2, amounts + 2, 1);
    EXPECT_FLOAT_EQ(phases[0], 0.25f);
    EXPECT_FLOAT_EQ(phases[1], 0.125f);
    EXPECT_NEAR(phases[2], 0.4f, 1e-6f);
}

TEST(PhaseDistortion, EveryModeKeepsPhasesInsideTheCycle)
{
    // The amount step is a power of two, so the sum stays exact and the loop really reaches 1.0. A
    // result of exactly 1.0 is accepted, although the phases fed in stop at 63/64.
    for (int mode = 0; mode < phaseDistortionModeCount; ++mode)
        for (float amount = 0.0f; amount <= 1.0f; amount += 0.0625f)
            for (int i = 0; i < 64; ++i)
            {
                float p = static_cast<float>(i) / 64.0f;
                phaseDistortConstant[mode](&p, amount, 1);
                ASSERT_TRUE(p >= 0.0f && p <= 1.0f) << mode << " " << amount << " " << i << " " << p;
            }
}

// The bends once blended their three pieces by weights of 0 and 1; they now take the piece the
// phase falls in. The two differ by the rounding of the blend alone, which grows with the
// largest piece (steep bends extrapolate far outside the cycle).
float blendedBend(const PhaseBendSegments& s, float p)
{
    // The outer pieces share one slope: the low one runs through the origin, the high one through
    // 0.75 at the upper joint. The middle one turns around (0.5, 0.5).
    const float low = p * s.outer;
    const float mid = s.middle * (p - 0.5f) + 0.5f;
    const float high = (p - s.upper) * s.outer + 0.75f;
    // Strict comparisons give a phase equal to a joint to the piece above it.
    const float inLow = p < s.lower ? 1.0f : 0.0f;
    const float inMid = p < s.upper ? 1.0f : 0.0f;
    // With a weight of 1 this is high + (mid - high), which need not round back to mid when high
    // is large. That is the error the bound below allows for.
    const float rest = high + (mid - high) * inMid;
    return rest + (low - rest) * inLow;
}

TEST(PhaseDistortion, BendsDifferFromTheBlendOfTheirPiecesByItsRoundingAlone)
{
    const float amounts[] = {0.0f, 0.05f, 0.2f, 0.5f, 0.6f, 0.9f, 0.999f, 1.0f};
    double largest = 0.0;
    for (const int mode : {PhaseDistortionBendPlus, PhaseDistortionBendMinus, PhaseDistortionBendPlusMinus})
        for (const float amount : amounts)
        {
            PhaseBendSegments s;
            ASSERT_TRUE(phaseBendSegments(mode, amount, s));
            std::vector<float> phases(1001), perFrame(1001);
            const std::vector<float> amountPerFrame(1001, amount);
            for (std::size_t i = 0; i < phases.size(); ++i)
                phases[i] = perFrame[i] = static_cast<float>(i) / 1000.0f;
            const std::vector<float> before = phases;
            // At an identity amount the single-amount form would leave the phases alone and skip
            // the pieces, so the bend is evaluated directly. This happens at 0 for the first two
            // modes and at 0.5 for the third.
            if (!phaseDistortionIsIdentity(mode, amount))
                phaseDistortConstant[mode](phases.data(), amount, 1001);
            else
                for (float& p : phases)
                    p = bendPhase(s, p);
            phaseDistortPerFrame[mode](perFrame.data(), amountPerFrame.data(), 1001);
            for (std::size_t i = 0; i < phases.size(); ++i)
            {
                const float p = before[i];
                // Sums the sizes of the three pieces, including the two not chosen, because their
                // rounding enters the blend too. If they add up to 9, the scale is 10 and the
                // bound about 4.8e-6.
                const double scale = 1.0 + std::fabs(p * s.outer) + std::fabs(s.middle * (p - 0.5f) + 0.5f) +
                                     std::fabs((p - s.upper) * s.outer + 0.75f);
                const double bound = 4.0 * 1.1920929e-7 * scale;
                const double difference = std::fabs(static_cast<double>(phases[i]) - blendedBend(s, p));
                largest = std::max(largest, difference);
                ASSERT_LE(difference, bound) << mode << " " << amount << " " << p;
                // The two forms must agree exactly here; only the comparison with the blend has a
                // tolerance.
                ASSERT_EQ(phases[i], perFrame[i]) << mode << " " << amount << " " << p;
            }
        }
    std::printf("largest difference from the blended bends: %.3g\n", largest);
}

TEST(PhaseDistortion, OnlyTheBendsHaveSegmentsAndEachModeItsIdentity)
{
    for (int mode = 0; mode < phaseDistortionModeCount; ++mode)
    {
        PhaseBendSegments s;
        const bool bend = mode == PhaseDistortionBendPlus || mode == PhaseDistortionBendMinus ||
                          mode == PhaseDistortionBendPlusMinus;
        EXPECT_EQ(phaseBendSegments(mode, 0.3f, s), bend) << mode;
    }
    // Indexed by mode. Mode 7 reports its identity at -1, outside the 0 to 1 range the sweeps use,
    // so no amount in that range skips it. No entry is 0.25, which makes that amount a valid
    // counterexample for each mode.
    const float identities[] = {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, -1.0f, 0.0f, 0.0f};
    for (int mode = 0; mode < phaseDistortionModeCount; ++mode)
    {
        EXPECT_TRUE(phaseDistortionIsIdentity(mode, identities[mode])) << mode;
        EXPECT_FALSE(phaseDistortionIsIdentity(mode, 0.25f)) << mode;
    }
    // Modes just outside the table on both sides must answer false, even with an amount that is
    // the identity of several modes.
    EXPECT_FALSE(phaseDistortionIsIdentity(-1, 0.0f));
    EXPECT_FALSE(phaseDistortionIsIdentity(phaseDistortionModeCount, 0.0f));
}

} // namespace
