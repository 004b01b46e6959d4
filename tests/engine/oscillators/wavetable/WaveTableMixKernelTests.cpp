// The one-pass mixing of unison copies gives, at every SIMD level, the bits of the per-copy path:
// each copy rendered into a buffer of its own, then summed into the channels.
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/PhaseDistortion.h"
#include "engine/oscillators/wavetable/WaveTableMixKernel.h"
#include "engine/oscillators/wavetable/WaveTableOscillatorState.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

using namespace zeq;

struct MixCase
{
    const char* name;
    unsigned copies;
    bool stereo;
    int mode;
    float amount;
    float increment;
    std::uint32_t frames;
};

std::ostream& operator<<(std::ostream& out, const MixCase& c)
{
    return out << c.name;
}

struct Channels
{
    std::vector<float> left, right;
};

// Copies as a voice has them: spread start phases, detuned increments, one frame.
void prepareGenerators(WaveTableGenerator* generators, const MixCase& c, const MipMap& table)
{
    for (unsigned i = 0; i < c.copies; ++i)
    {
        WaveTableGenerator& g = generators[i];
        g.table = &table;
        g.distortionMode = c.mode;
        g.distortionAmount = c.amount;
        g.phase = std::fmod(0.137f * static_cast<float>(i) + 0.01f, 1.0f);
        g.setFrequency(c.increment * (1.0f + 0.013f * static_cast<float>(i)));
        g.setFramePosition(0.0f);
    }
}

float gainOf(unsigned copies)
{
    return 1.0f / std::sqrt(static_cast<float>(copies));
}

float panOf(unsigned i, unsigned copies)
{
    return copies == 1 ? 0.0f : -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(copies - 1);
}

// Each copy through the general path, summed in copy order as the oscillator sums them.
Channels perCopy(const MixCase& c, const MipMap& table)
{
    WaveTableGenerator generators[8];
    prepareGenerators(generators, c, table);
    ScratchArena arena(1 << 16);
    Channels out{std::vector<float>(c.frames), std::vector<float>(c.frames)};
    std::vector<float> y(c.frames);
    const float gain = gainOf(c.copies);
    for (unsigned i = 0; i < c.copies; ++i)
    {
        generators[i].render(y.data(), c.frames, nullptr, nullptr, 0.0f, nullptr, arena);
        const auto s = static_cast<float>(std::sin(std::numbers::pi * 0.5 * panOf(i, c.copies)));
        const float left = gain * (1.0f - s) * 0.5f;
        const float right = gain * (1.0f + s) * 0.5f;
        for (std::uint32_t k = 0; k < c.frames; ++k)
        {
            if (c.stereo)
            {
                out.left[k] = i == 0 ? y[k] * left : out.left[k] + y[k] * left;
                out.right[k] = i == 0 ? y[k] * right : out.right[k] + y[k] * right;
            }
            else
                out.left[k] = i == 0 ? y[k] : out.left[k] + y[k];
        }
    }
    if (!c.stereo && c.copies > 1)
        for (float& v : out.left)
            v *= gain;
    return out;
}

Channels mixed(const MixCase& c, const MipMap& table, wavetablemix::MixFunction mix)
{
    WaveTableGenerator generators[8];
    prepareGenerators(generators, c, table);
    wavetablemix::Copy plan[8];
    const float gain = gainOf(c.copies);
    for (unsigned i = 0; i < c.copies; ++i)
    {
        EXPECT_TRUE(generators[i].describeSingleRead(plan[i]));
        const auto s = static_cast<float>(std::sin(std::numbers::pi * 0.5 * panOf(i, c.copies)));
        plan[i].left = gain * (1.0f - s) * 0.5f;
        plan[i].right = gain * (1.0f + s) * 0.5f;
    }
    wavetablemix::Span span;
    span.copies = plan;
    span.count = c.copies;
    span.bend = !phaseDistortionIsIdentity(c.mode, c.amount);
    if (span.bend)
    {
        EXPECT_TRUE(phaseBendSegments(c.mode, c.amount, span.segments));
    }
    // Whatever the channels held before is overwritten.
    Channels out{std::vector<float>(c.frames, 7.0f), std::vector<float>(c.frames, -7.0f)};
    span.left = out.left.data();
    span.right = c.stereo ? out.right.data() : nullptr;
    span.monoGain = gain;
    mix(span, c.frames);
    if (!c.stereo)
        std::fill(out.right.begin(), out.right.end(), 0.0f);
    return out;
}

void expectSameBits(const std::vector<float>& expected, const std::vector<float>& actual, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(0, std::memcmp(&expected[k], &actual[k], sizeof(float)))
            << what << " frame " << k << ": " << expected[k] << " against " << actual[k];
}

class WaveTableMixForms : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(WaveTableMixForms, EveryLevelGivesThePerCopyBits)
{
    const MixCase c = GetParam();
    const boost::shared_ptr<MipMap> table = MipMapFactory::instance().acquire(String("sine"));
    ASSERT_TRUE(table);
    const Channels reference = perCopy(c, *table);
    if (!c.stereo)
        std::fill(const_cast<std::vector<float>&>(reference.right).begin(),
                  const_cast<std::vector<float>&>(reference.right).end(), 0.0f);
    // Not silence: the comparison means something.
    float peak = 0.0f;
    for (float v : reference.left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);

    const Channels scalar = mixed(c, *table, &wavetablemix::mixScalar);
    expectSameBits(reference.left, scalar.left, "scalar left");
    expectSameBits(reference.right, scalar.right, "scalar right");
    if (supportedSimdLevel() == SimdLevel::Avx2)
    {
        const Channels wide = mixed(c, *table, &wavetablemix::avx2::mix);
        expectSameBits(reference.left, wide.left, "avx2 left");
        expectSameBits(reference.right, wide.right, "avx2 right");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, WaveTableMixForms,
    ::testing::Values(MixCase{"OneMonoCopyPlain", 1, false, PhaseDistortionPwm, 0.5f, 0.0046f, 256},
                      MixCase{"EightStereoCopiesBent", 8, true, PhaseDistortionBendPlus, 0.6f, 0.0046f, 256},
                      MixCase{"EightMonoCopiesBent", 8, false, PhaseDistortionBendMinus, 0.3f, 0.011f, 256},
                      MixCase{"ThreeStereoCopiesOddSpan", 3, true, PhaseDistortionBendPlusMinus, 0.2f, 0.0007f, 29},
                      MixCase{"TwoMonoCopiesShortSpan", 2, false, PhaseDistortionBendPlus, 1.0f, 0.05f, 5},
                      MixCase{"FiveStereoCopiesPlain", 5, true, PhaseDistortionBendPlus, 0.0f, 0.21f, 131},
                      MixCase{"SteepBendMinus", 4, true, PhaseDistortionBendMinus, 0.999f, 0.003f, 64},
                      MixCase{"HighIncrement", 2, true, PhaseDistortionPwm2, 0.5f, 0.3f, 40}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

TEST(WaveTableMix, AMissingLevelIsSilenceAndTheOthersStillSound)
{
    const boost::shared_ptr<MipMap> table = MipMapFactory::instance().acquire(String("sine"));
    ASSERT_TRUE(table);
    const std::uint32_t frames = 37;
    const float* level = table->level(3, 0);
    const auto length = static_cast<std::int32_t>(table->levelSize(3, 0) - mipMapGuardFloats);
    wavetablemix::Copy plan[2];
    plan[0] = {level, length, 0.25f, 0.01f, 0.5f, 0.25f};
    plan[1] = {nullptr, 0, 0.5f, 0.02f, 0.5f, 0.25f};
    for (const wavetablemix::MixFunction mix : {&wavetablemix::mixScalar, &wavetablemix::avx2::mix})
    {
        if (mix == &wavetablemix::avx2::mix && supportedSimdLevel() != SimdLevel::Avx2)
            continue;
        std::vector<float> left(frames, 3.0f), right(frames, 3.0f);
        wavetablemix::Span span;
        span.copies = plan;
        span.count = 2;
        span.left = left.data();
        span.right = right.data();
        mix(span, frames);
        for (std::uint32_t k = 0; k < frames; ++k)
        {
            const double expected = std::sin(2.0 * std::numbers::pi * (0.25 + 0.01 * k));
            ASSERT_NEAR(left[k], 0.5 * expected, 1e-3) << k;
            ASSERT_NEAR(right[k], 0.25 * expected, 1e-3) << k;
        }
    }
}

TEST(WaveTableVoiceState, TheSpanEndPhaseIsWhatFmodGives)
{
    const float phases[] = {0.0f, 0.25f, 0.999999f, 0.5f};
    const float increments[] = {0.0f, 0.0046f, 0.3f, 1.0f, 1.5f, -0.01f, -0.25f, 3.0e7f};
    const std::uint32_t spans[] = {0, 1, 4, 256, 4096};
    for (const float p : phases)
        for (const float g : increments)
            for (const std::uint32_t n : spans)
            {
                WaveTableGenerator generator;
                generator.phase = p;
                generator.increment = g;
                generator.advancePhase(n);
                float expected = std::fmod(p + static_cast<float>(n) * g, 1.0f);
                if (expected < 0.0f)
                    expected += 1.0f;
                ASSERT_EQ(0, std::memcmp(&expected, &generator.phase, sizeof(float)))
                    << p << " " << g << " " << n << ": " << expected << " against " << generator.phase;
            }
}

TEST(WaveTableVoiceState, StereoGainsFollowTheSpreadItsModeAndTheCopyCount)
{
    WaveTableOscillatorState state(nullptr);
    const auto expectLaw = [&](const char* what)
    {
        const std::uint32_t n = state.numOscs;
        const float gain = 1.0f / std::sqrt(static_cast<float>(n));
        const WaveTableOscillatorState::StereoGains& gains = state.stereoGains();
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const double s = std::sin(std::numbers::pi * 0.5 * state.unisonPan(i));
            EXPECT_NEAR(gains.left[i], gain * (1.0 - s) * 0.5, 1e-6) << what << " copy " << i;
            EXPECT_NEAR(gains.right[i], gain * (1.0 + s) * 0.5, 1e-6) << what << " copy " << i;
        }
    };
    state.numOscs = 4;
    state.stereoSpread = 0.5f;
    state.stereoSpreadMode = 0;
    expectLaw("uniform");
    const float before = state.stereoGains().left[0];
    // The parameter writes the field itself: the gains see it at the next span.
    state.stereoSpread = 1.0f;
    expectLaw("wider");
    EXPECT_NE(state.stereoGains().left[0], before);
    state.stereoSpreadMode = 1;
    expectLaw("hard");
    state.numOscs = 7;
    expectLaw("seven copies");
    state.numOscs = 1;
    expectLaw("one copy");
    EXPECT_FLOAT_EQ(state.stereoGains().left[0], 0.5f);
}

} // namespace
