// The one-pass mixing of unison copies gives, in its scalar and plain AVX2 forms, the bits of the
// per-copy path: each copy rendered into a buffer of its own, then summed into the channels. The
// fused AVX2 form stays within a stated rounding bound of them, over a table of spans and over ten
// seconds of a voice.
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/PhaseDistortion.h"
#include "engine/oscillators/wavetable/WaveTableMixKernel.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "engine/oscillators/wavetable/WaveTableOscillatorState.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace
{

using namespace zeq;

// One voice to mix. Frame counts such as 5, 29 and 131 are not multiples of the eight floats an
// AVX2 register holds, so the wide form has to finish a remainder; with 5 there is not even one
// full register.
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

// Lets GoogleTest print the case by name in its messages instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const MixCase& c)
{
    return out << c.name;
}

// Both vectors have the full frame count even for mono, where the right one is held at zero so
// that it can be compared like the left.
struct Channels
{
    std::vector<float> left, right;
};

// Copies as a voice has them: spread start phases, detuned increments, one frame.
void prepareGenerators(WaveTableGenerator* generators, const MixCase& c, const MipMap& table)
{
    // The callers pass arrays of eight, so a case may have at most eight copies. Copy 0 starts at
    // phase 0.01 and copy 7 at 0.969, with an increment 9.1 percent higher.
    for (unsigned i = 0; i < c.copies; ++i)
    {
        WaveTableGenerator& g = generators[i];
        // The generator keeps a plain pointer, so the table has to outlive it.
        g.table = &table;
        g.distortionMode = c.mode;
        g.distortionAmount = c.amount;
        g.phase = std::fmod(0.137f * static_cast<float>(i) + 0.01f, 1.0f);
        g.setFrequency(c.increment * (1.0f + 0.013f * static_cast<float>(i)));
        g.setFramePosition(0.0f);
    }
}

// Keeps the power of uncorrelated copies level: four copies get 0.5 each.
float gainOf(unsigned copies)
{
    return 1.0f / std::sqrt(static_cast<float>(copies));
}

// Spreads the copies evenly from -1 to 1: five land on -1, -0.5, 0, 0.5 and 1. A single copy is
// taken apart because copies - 1 would divide by zero.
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
        // At s = -1 the copy goes wholly to the left with the full gain, at 0 each side gets half
        // of it. The mixed path repeats this expression to the letter, since another order of
        // operations could round to other bits.
        const float left = gain * (1.0f - s) * 0.5f;
        const float right = gain * (1.0f + s) * 0.5f;
        for (std::uint32_t k = 0; k < c.frames; ++k)
        {
            if (c.stereo)
            {
                // The first copy is assigned, not added to zero: 0.0 + -0.0 is +0.0, and the
                // comparison by bytes would see the changed sign.
                out.left[k] = i == 0 ? y[k] * left : out.left[k] + y[k] * left;
                out.right[k] = i == 0 ? y[k] * right : out.right[k] + y[k] * right;
            }
            else
                out.left[k] = i == 0 ? y[k] : out.left[k] + y[k];
        }
    }
    // Mono copies are summed first and scaled once. Scaling each copy before the sum would round
    // differently. One copy has gain 1 and needs no scaling.
    if (!c.stereo && c.copies > 1)
        for (float& v : out.left)
            v *= gain;
    return out;
}

// Describes the same generators as plain reads (level, length, phase, increment) and lets one mix
// function render and sum them in a single pass. The gains are filled in afterwards, and the mix
// function is a parameter so that each form runs on an identical plan.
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
    // A mode at its identity amount is read without a bend, as with PWM at 0.5. Otherwise the mode
    // must be one of the three bends: others have no segments, and the expectation below would
    // fail.
    span.bend = !phaseDistortionIsIdentity(c.mode, c.amount);
    if (span.bend)
    {
        EXPECT_TRUE(phaseBendSegments(c.mode, c.amount, span.segments));
    }
    // Whatever the channels held before is overwritten.
    Channels out{std::vector<float>(c.frames, 7.0f), std::vector<float>(c.frames, -7.0f)};
    span.left = out.left.data();
    // A null right channel is what tells the mixer to sum in mono and apply monoGain.
    span.right = c.stereo ? out.right.data() : nullptr;
    span.monoGain = gain;
    mix(span, c.frames);
    // In mono the mixer has no right channel to write, so the -7 is still there; zeros match the
    // reference.
    if (!c.stereo)
        std::fill(out.right.begin(), out.right.end(), 0.0f);
    return out;
}

void expectSameBits(const std::vector<float>& expected, const std::vector<float>& actual, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size());
    // Compares bytes rather than values: 0.0 and -0.0 count as different, and a NaN matches a NaN
    // of the same pattern, which == would refuse.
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
    // The AVX2 form may only be called where the processor has it; elsewhere the scalar comparison
    // alone decides.
    if (supportedSimdLevel() == SimdLevel::Avx2)
    {
        const Channels wide = mixed(c, *table, &wavetablemix::avx2::mix);
        expectSameBits(reference.left, wide.left, "avx2 left");
        expectSameBits(reference.right, wide.right, "avx2 right");
    }
}

// Three rows sit at an identity amount and take the plain read: PWM and PWM2 at 0.5 and Bend+ at
// 0. The others bend. The last argument turns the case name into the test name, so names must be
// unique and free of spaces.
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
    // The stored size counts the guard floats around the cycle; the mixer wants the length of the
    // cycle alone.
    const auto length = static_cast<std::int32_t>(table->levelSize(3, 0) - mipMapGuardFloats);
    wavetablemix::Copy plan[2];
    // Starts a quarter cycle in, so frame 0 reads the sine's peak and gives 0.5 on the left and
    // 0.25 on the right; by frame 25 the phase is 0.5 and both are near zero.
    plan[0] = {level, length, 0.25f, 0.01f, 0.5f, 0.25f};
    // Has gains of its own, so anything it wrongly contributed would show in both channels.
    plan[1] = {nullptr, 0, 0.5f, 0.02f, 0.5f, 0.25f};
    for (const wavetablemix::MixFunction mix : {&wavetablemix::mixScalar, &wavetablemix::avx2::mix})
    {
        // Taking the function's address is harmless on any machine, calling it without AVX2 is
        // not.
        if (mix == &wavetablemix::avx2::mix && supportedSimdLevel() != SimdLevel::Avx2)
            continue;
        // The 3.0 must be overwritten: a mixer that added to the buffer, or returned early on the
        // null level, would miss the expected values widely.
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

// Advancing by a span must give the bits of the plain fmod formula, whichever route advancePhase
// takes to them. Backward steps end inside the cycle as well: 0.25 + 4 * -0.25 = -0.75, whose fmod
// is -0.75, and adding 1 gives 0.25.
TEST(WaveTableVoiceState, TheSpanEndPhaseIsWhatFmodGives)
{
    const float phases[] = {0.0f, 0.25f, 0.999999f, 0.5f};
    // The last increment is so large that floats near it have no fraction: 0.25 + 3.0e7 rounds to
    // 3.0e7, and the phase becomes 0.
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
    // Recomputes the gains in double from the pans the state reports, and so checks the step from
    // pan to gain for the current fields. It reads the copy count afresh at each call, as the test
    // changes it in between.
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
    // Copied as a value before the spread changes, since the reference from stereoGains could show
    // the new gains later.
    const float before = state.stereoGains().left[0];
    // The parameter writes the field itself: the gains see it at the next span.
    state.stereoSpread = 1.0f;
    expectLaw("wider");
    // Proves that the wider spread moved the gains. Gains remembered from the first call would be
    // equal here.
    EXPECT_NE(state.stereoGains().left[0], before);
    state.stereoSpreadMode = 1;
    expectLaw("hard");
    state.numOscs = 7;
    expectLaw("seven copies");
    state.numOscs = 1;
    expectLaw("one copy");
    // A lone copy sits in the middle with gain 1, so each side gets (1 - 0) * 0.5.
    EXPECT_FLOAT_EQ(state.stereoGains().left[0], 0.5f);
}

// ----- the fused form against the exact one ------------------------------------------------------

bool fusedFormRuns()
{
    // Fused multiply-add is a processor feature of its own, which AVX2 does not imply, so both are
    // asked for.
    return supportedSimdLevel() == SimdLevel::Avx2 && cpuHasFma();
}

// The bound of the fused form's difference from the exact form in one channel. Each copy's read
// moves by at most 8 rounding units (2^-24) of its level length, the bend's one expression against
// its chosen piece, which the level's steepest step between neighbouring floats scales; its value
// rounds once less in the fused interpolation (2 units of the level's peak); every fused sum rounds
// once less too (2 units of the sum of the gained peaks per copy). Mono sums are then scaled.
double fusedBound(const wavetablemix::Span& span, bool stereo, bool leftChannel)
{
    constexpr double unit = 0x1p-24;
    // For one mono copy of length 1000 with peak 0.9 and steepest step 0.006, the reads give 8 *
    // 1000 * 0.006 + 2 * 0.9 = 49.8 units and the sum adds 1.8, so the bound is 51.6 units, about
    // 3.1e-6.
    double reads = 0.0, peaks = 0.0;
    for (std::uint32_t i = 0; i < span.count; ++i)
    {
        const wavetablemix::Copy& c = span.copies[i];
        // A missing level sounds as silence and adds no rounding; it also has no memory to scan.
        if (c.level == nullptr)
            continue;
        double peak = 0.0, step = 0.0;
        // The guards are scanned too, because interpolation near the ends of the cycle reads them.
        // This also counts the step across the wrap, which for a saw is the steepest of all.
        for (std::int32_t k = 0; k < c.length + static_cast<std::int32_t>(mipMapGuardFloats); ++k)
        {
            peak = std::max(peak, std::fabs(static_cast<double>(c.level[k])));
            if (k > 0)
                step = std::max(step, std::fabs(static_cast<double>(c.level[k]) - c.level[k - 1]));
        }
        // Mono copies enter the sum ungained; their common gain is applied to the whole bound at
        // the end.
        const double gain = stereo ? std::fabs(static_cast<double>(leftChannel ? c.left : c.right)) : 1.0;
        reads += gain * (8.0 * unit * c.length * step + 2.0 * unit * peak);
        peaks += gain * peak;
    }
    const double bound = reads + 2.0 * unit * span.count * peaks;
    return !stereo && span.count > 1 ? bound * span.monoGain : bound;
}

// The largest error and the bound come from the same channel, so the two can be compared directly.
// If no frame is finite, both remain 0 and the comparison holds trivially; the NaN count tells
// that case apart.
struct Difference
{
    double largest = 0.0;
    double bound = 0.0;
    std::size_t nans = 0;
};

// The largest difference over both channels, each against its bound (the bound returned is the
// channel's where the ratio is largest); a NaN must meet a NaN.
Difference compare(const Channels& exact, const Channels& fused, double leftBound, double rightBound)
{
    Difference d;
    // Starts below zero so that the first finite frame is taken even when it has no error, which
    // puts a real bound into the result.
    double worst = -1.0;
    const auto one = [&](const std::vector<float>& a, const std::vector<float>& b, double bound)
    {
        for (std::size_t k = 0; k < a.size(); ++k)
        {
            if (std::isnan(a[k]) || std::isnan(b[k]))
            {
                // A NaN on one side only fails the test, but the frame is still counted and
                // skipped: its error would be NaN and compare as false.
                EXPECT_TRUE(std::isnan(a[k]) && std::isnan(b[k])) << "frame " << k << ": " << a[k] << " against " << b[k];
                ++d.nans;
                continue;
            }
            const double e = std::fabs(static_cast<double>(a[k]) - b[k]);
            // Ranks by error relative to the bound, not by error. An error of 1e-6 against a bound
            // of 2e-6 outranks 3e-6 against 1e-5.
            if (e / bound > worst)
            {
                worst = e / bound;
                d.largest = e;
                d.bound = bound;
            }
        }
    };
    one(exact.left, fused.left, leftBound);
    one(exact.right, fused.right, rightBound);
    return d;
}

enum class Table
{
    Sine,
    Saw,
    // A level of 1000 positions: not a power of two, so that the scaled slopes round.
    Odd,
};

// One span for both forms. The level picks a level of the sine or saw table and is ignored for the
// odd one. Having a default, the last member can be left out of the rows.
struct FusedCase
{
    const char* name;
    Table table;
    std::uint32_t level;
    unsigned copies;
    bool stereo;
    int mode;
    float amount;
    float increment;
    std::uint32_t frames;
    // A phase for every copy instead of the spread ones (NaN: none).
    float phase = std::numeric_limits<float>::quiet_NaN();
};

std::ostream& operator<<(std::ostream& out, const FusedCase& c)
{
    return out << c.name;
}

// The tables the cases read, made once.
const MipMap& sawTable()
{
    // Built on first use and kept until the program ends, so the level pointers stored in the
    // plans stay valid.
    static const MipMap table = []
    {
        MipMap m;
        std::vector<float> saw(2048);
        for (std::size_t i = 0; i < saw.size(); ++i)
            saw[i] = 2.0f * static_cast<float>(i) / 2048.0f - 1.0f;
        m.addFrame(saw.data(), 2048, false);
        m.addGuards();
        return m;
    }();
    return table;
}

const std::vector<float>& oddLevel()
{
    static const std::vector<float> level = []
    {
        constexpr std::size_t n = 1000;
        std::vector<float> t(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const double x = static_cast<double>(i) / n;
            t[i] = static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * x) + 0.3 * std::sin(6.0 * std::numbers::pi * x));
        }
        // One guard goes before the cycle and three after it: element 0 repeats t[999], elements 1
        // to 1000 hold the cycle, and 1001 to 1003 repeat t[0] to t[2]. A read near either end
        // finds its neighbours without wrapping the index. The layout needs mipMapGuardFloats to
        // be at least 4.
        std::vector<float> guarded(n + mipMapGuardFloats);
        guarded[0] = t[n - 1];
        std::copy(t.begin(), t.end(), guarded.begin() + 1);
        for (std::size_t k = 0; k < 3; ++k)
            guarded[n + 1 + k] = t[k];
        return guarded;
    }();
    return level;
}

struct Plan
{
    boost::shared_ptr<MipMap> sine;
    wavetablemix::Copy copies[8];
    wavetablemix::Span span;
};

Plan planFor(const FusedCase& c)
{
    Plan plan;
    const float* level = nullptr;
    std::int32_t length = 0;
    if (c.table == Table::Odd)
    {
        level = oddLevel().data();
        // Leaves out the guards, as the other branch does, so that length means the cycle alone
        // for each table.
        length = static_cast<std::int32_t>(oddLevel().size() - mipMapGuardFloats);
    }
    else
    {
        if (c.table == Table::Sine)
            plan.sine = MipMapFactory::instance().acquire(String("sine"));
        const MipMap& table = c.table == Table::Saw ? sawTable() : *plan.sine;
        level = table.level(c.level, 0);
        length = static_cast<std::int32_t>(table.levelSize(c.level, 0) - mipMapGuardFloats);
    }
    const float gain = gainOf(c.copies);
    for (unsigned i = 0; i < c.copies; ++i)
    {
        wavetablemix::Copy& copy = plan.copies[i];
        copy.level = level;
        copy.length = length;
        // NaN stands for no fixed phase, since 0 is a phase that a case really asks for.
        copy.phase = std::isnan(c.phase) ? std::fmod(0.137f * static_cast<float>(i) + 0.01f, 1.0f) : c.phase;
        copy.increment = c.increment * (1.0f + 0.013f * static_cast<float>(i));
        const auto s = static_cast<float>(std::sin(std::numbers::pi * 0.5 * panOf(i, c.copies)));
        copy.left = gain * (1.0f - s) * 0.5f;
        copy.right = gain * (1.0f + s) * 0.5f;
    }
    plan.span.copies = plan.copies;
    plan.span.count = c.copies;
    // Segments are asked for only when the amount is not the identity. A mode without segments
    // falls back to the plain read, which here is no failure.
    plan.span.bend = !phaseDistortionIsIdentity(c.mode, c.amount) && phaseBendSegments(c.mode, c.amount, plan.span.segments);
    plan.span.monoGain = gain;
    return plan;
}

// Takes the plan by value, so it can set the output pointers while the caller's plan stays fit for
// the next form.
Channels run(Plan plan, const FusedCase& c, wavetablemix::MixFunction mix)
{
    // The fill values differ from each other and have to be overwritten. In mono the right channel
    // is never handed to the mixer and starts at zero in both runs, so it compares as equal.
    Channels out{std::vector<float>(c.frames, 7.0f), std::vector<float>(c.frames, c.stereo ? -7.0f : 0.0f)};
    // The copied span still points into the caller's array; this aims it at the local one.
    plan.span.copies = plan.copies;
    plan.span.left = out.left.data();
    plan.span.right = c.stereo ? out.right.data() : nullptr;
    mix(plan.span, c.frames);
    return out;
}

class WaveTableFusedMix : public ::testing::TestWithParam<FusedCase>
{
};

TEST_P(WaveTableFusedMix, StaysWithinTheRoundingBoundOfTheExactForm)
{
    if (!fusedFormRuns())
    {
        GTEST_SKIP() << "no AVX2 with fused multiply-add here";
    }
    const FusedCase c = GetParam();
    const Plan plan = planFor(c);
    const Channels exact = run(plan, c, &wavetablemix::mixScalar);
    const Channels fused = run(plan, c, &wavetablemix::avx2fma::mix);
    // Only the bound is computed from this copy, which holds the levels and gains that both runs
    // read.
    Plan bounds = plan;
    bounds.span.copies = bounds.copies;
    const Difference d = compare(exact, fused, fusedBound(bounds.span, c.stereo, true),
                                 fusedBound(bounds.span, c.stereo, false));
    EXPECT_LE(d.largest, d.bound);
    // Not silence, and not the same arithmetic by accident: the comparison means something.
    float peak = 0.0f;
    // NaN frames are passed over, so the peak reflects the finite output only.
    for (float v : exact.left)
        peak = std::isnan(v) ? peak : std::max(peak, std::fabs(v));
    // With NaN in the output there may be few finite frames or none, so loudness is asked for only
    // when there were no NaNs.
    if (d.nans == 0)
    {
        EXPECT_GT(peak, 0.05f);
    }
    std::printf("%-28s largest difference %.3g, bound %.3g (%.2g of it)\n", c.name, d.largest, d.bound,
                d.largest / d.bound);
}

// The rows cover plain reads, steep and flat bends, amounts of 1, spans of odd length and all
// three tables. With HugeIncrement the first copy passes 2^23 at about frame 84 of 256; from there
// on a float has no fraction left for a phase.
INSTANTIATE_TEST_SUITE_P(
    Spans, WaveTableFusedMix,
    ::testing::Values(
        FusedCase{"OneMonoCopyPlain", Table::Sine, 4, 1, false, PhaseDistortionPwm, 0.5f, 0.0046f, 256},
        FusedCase{"EightStereoBendPlus", Table::Sine, 4, 8, true, PhaseDistortionBendPlus, 0.6f, 0.0046f, 256},
        FusedCase{"EightStereoSawBendPlus", Table::Saw, 3, 8, true, PhaseDistortionBendPlus, 0.6f, 0.0046f, 256},
        FusedCase{"SteepBendPlus", Table::Saw, 0, 4, true, PhaseDistortionBendPlus, 0.999f, 0.0011f, 256},
        FusedCase{"BendPlusAtItsJump", Table::Sine, 2, 3, true, PhaseDistortionBendPlus, 1.0f, 0.003f, 100},
        FusedCase{"EightMonoBendMinus", Table::Sine, 5, 8, false, PhaseDistortionBendMinus, 0.3f, 0.011f, 256},
        FusedCase{"SteepBendMinus", Table::Saw, 1, 4, true, PhaseDistortionBendMinus, 0.999f, 0.003f, 64},
        FusedCase{"BendMinusFlat", Table::Sine, 3, 2, false, PhaseDistortionBendMinus, 1.0f, 0.004f, 77},
        FusedCase{"BendPlusMinusLow", Table::Sine, 4, 3, true, PhaseDistortionBendPlusMinus, 0.2f, 0.0007f, 29},
        FusedCase{"BendPlusMinusHigh", Table::Saw, 2, 5, true, PhaseDistortionBendPlusMinus, 0.8f, 0.006f, 131},
        FusedCase{"BendPlusMinusTiny", Table::Sine, 4, 2, true, PhaseDistortionBendPlusMinus, 0.001f, 0.0046f, 256},
        FusedCase{"BendPlusMinusAtItsJump", Table::Saw, 2, 2, false, PhaseDistortionBendPlusMinus, 1.0f, 0.01f, 40},
        FusedCase{"OddLengthBendPlus", Table::Odd, 0, 6, true, PhaseDistortionBendPlus, 0.7f, 0.0023f, 256},
        FusedCase{"OddLengthBendMinus", Table::Odd, 0, 3, false, PhaseDistortionBendMinus, 0.8f, 0.0023f, 200},
        FusedCase{"TwoMonoShortSpan", Table::Sine, 1, 2, false, PhaseDistortionBendPlus, 1.0f, 0.05f, 5},
        FusedCase{"HighIncrement", Table::Sine, 8, 2, true, PhaseDistortionPwm2, 0.5f, 0.3f, 40},
        // Ramps that need the wrap check: going backwards, and beyond 2^23 within the span.
        FusedCase{"NegativeIncrement", Table::Sine, 0, 3, true, PhaseDistortionBendPlus, 0.6f, -0.01f, 64},
        FusedCase{"HugeIncrement", Table::Sine, 0, 2, true, PhaseDistortionBendMinus, 0.5f, 100000.37f, 256},
        FusedCase{"SpanStartingAtAWholeCycle", Table::Saw, 2, 3, true, PhaseDistortionBendPlus, 0.4f, 0.0046f, 64, 0.0f}),
    [](const ::testing::TestParamInfo<FusedCase>& info) { return std::string(info.param.name); });

// A voice as the benchmark plays it for ten seconds, through the exact form and the fused one:
// the spans start from the phases the voice advances exactly in both, so the difference stays
// within its bound in every second, the last as the first.
TEST(WaveTableFusedMix, TenSecondsOfAVoiceStayWithinTheBound)
{
    if (!fusedFormRuns())
    {
        GTEST_SKIP() << "no AVX2 with fused multiply-add here";
    }
    struct Voice
    {
        unsigned copies;
        bool stereo;
        int mode;
        float amount;
    };
    // Each bend mode gets one voice, two in stereo and one in mono, so the gains per copy and the
    // common mono gain are both exercised.
    for (const Voice v : {Voice{8, true, PhaseDistortionBendPlus, 0.6f}, Voice{5, false, PhaseDistortionBendMinus, 0.9f},
                          Voice{4, true, PhaseDistortionBendPlusMinus, 0.3f}})
    {
        constexpr int block = 256;
        constexpr int second = 48000;
        // Plays the whole ten seconds at one level with a new oscillator and state, so nothing
        // carries over between the two renderings. The bounds are wanted from one call only; a
        // null pointer skips them.
        const auto render = [&](SimdLevel level, std::vector<float>& left, std::vector<float>& right, double* bounds)
        {
            // Declared first and therefore destroyed last, so the level is in force for everything
            // the lambda creates and renders.
            const ScopedSimdLevel scope(level);
            WaveTableOscillator oscillator(String("sine"));
            oscillator.setStereo(v.stereo);
            WaveTableOscillatorState state(&oscillator);
            state.bindMipMap(oscillator.getMipMap());
            state.setDistortionMode(v.mode);
            state.setDistortionAmount(v.amount);
            state.spread = 0.3f;
            state.setNumOscs(v.copies);
            // The frequency is given in cycles per sample: 220 / 48000 is about 0.0046.
            state.setBaseFrequency(220.0f / 48000.0f);
            RenderContext context;
            context.setSampleRate(48000.0f);
            left.assign(10 * second, 0.0f);
            right.assign(10 * second, 0.0f);
            // Ten seconds are 480000 frames, exactly 1875 blocks of 256, so the last block ends at
            // the end of the buffers. Another block size must divide them too, or the last render
            // would write past the end.
            for (int done = 0; done < 10 * second; done += block)
            {
                float* out[2] = {left.data() + done, right.data() + done};
                oscillator.render(context, state, block, out);
            }
            if (bounds == nullptr)
                return;
            // The bound of the copies as they read: their levels do not change with a held pitch.
            wavetablemix::Copy copies[8];
            const WaveTableOscillatorState::StereoGains& gains = state.stereoGains();
            for (unsigned i = 0; i < v.copies; ++i)
            {
                // On failure this returns from the lambda only, leaving the bounds at zero; the
                // comparisons below still run.
                ASSERT_TRUE(state.generators[i].describeSingleRead(copies[i]));
                copies[i].left = gains.left[i];
                copies[i].right = gains.right[i];
            }
            wavetablemix::Span span;
            span.copies = copies;
            span.count = v.copies;
            // The bend is not set, since fusedBound does not read it: its allowance for the bend
            // is part of the fixed 8 units.
            span.monoGain = gainOf(v.copies);
            bounds[0] = fusedBound(span, v.stereo, true);
            bounds[1] = fusedBound(span, v.stereo, false);
        };
        std::vector<float> exactLeft, exactRight, fusedLeft, fusedRight;
        double bounds[2] = {};
        render(SimdLevel::Scalar, exactLeft, exactRight, nullptr);
        // Whether this level really runs the fused form is not visible here. The differs flag
        // settles it, as equal arithmetic would give no difference at all.
        render(SimdLevel::Avx2, fusedLeft, fusedRight, bounds);
        std::printf("%u copies, mode %d: largest difference per second", v.copies, v.mode);
        bool differs = false;
        for (int s = 0; s < 10; ++s)
        {
            // Copies out one second: for s = 9 these are frames 432000 to 479999.
            const auto part = [&](const std::vector<float>& x)
            { return std::vector<float>(x.begin() + s * second, x.begin() + (s + 1) * second); };
            // The bound is the same for each second, so an error that builds up over time would
            // break it in the later ones.
            const Difference d = compare(Channels{part(exactLeft), part(exactRight)},
                                         Channels{part(fusedLeft), part(fusedRight)}, bounds[0], bounds[1]);
            EXPECT_LE(d.largest, d.bound) << v.copies << " copies, second " << s;
            EXPECT_EQ(d.nans, 0u);
            // One nonzero difference in any of the ten seconds is enough, as a single second may
            // happen to agree.
            differs = differs || d.largest > 0.0;
            std::printf(" %.2g", d.largest);
        }
        std::printf(" (bound %.2g)\n", std::max(bounds[0], bounds[1]));
        // The two forms are not one arithmetic.
        EXPECT_TRUE(differs);
    }
}

} // namespace
