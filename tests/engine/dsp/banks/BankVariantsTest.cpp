#include "engine/dsp/banks/OscillatorBank.h"
#include "engine/dsp/banks/ResonatorBank.h"
#include "utils/simd/SimdLevel.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace zeq
{
namespace
{

constexpr double kPi = 3.141592653589793;

// Every level this processor can run, the plain kernels first.
std::vector<SimdLevel> levels()
{
    std::vector<SimdLevel> out{SimdLevel::Scalar, SimdLevel::Baseline};
    if (supportedSimdLevel() == SimdLevel::Avx2)
        out.push_back(SimdLevel::Avx2);
    return out;
}

template <typename Bank> std::unique_ptr<Bank> makeBank(SimdLevel level)
{
    const ScopedSimdLevel scope(level);
    auto bank = std::make_unique<Bank>();
    EXPECT_EQ(bank->getKernelLevel(), scope.level());
    return bank;
}

// Renders in blocks of changing size, as hosts do.
void renderInBlocks(OscillatorBank& bank, std::vector<float>& out)
{
    std::size_t at = 0;
    for (std::uint32_t n = 1; at < out.size(); n = n % 67 + 5)
    {
        const std::uint32_t len = static_cast<std::uint32_t>(std::min<std::size_t>(n, out.size() - at));
        bank.render(out.data() + at, len);
        at += len;
    }
}

TEST(OscillatorBank, FreshBankStartsEmpty)
{
    for (SimdLevel level : levels())
    {
        auto bank = makeBank<OscillatorBank>(level);
        EXPECT_EQ(bank->getPartialCount(), 0u);
        EXPECT_EQ(bank->getGlideFrames(), 0);
        std::vector<float> out(37, 5.0f);
        bank->render(out.data(), 37);
        for (float v : out)
            ASSERT_EQ(v, 0.0f) << simdLevelName(level);
    }
}

// The first frame is the recursion's next value cos(phase + 2 pi f).
TEST(OscillatorBank, QuarterRateSineSteps)
{
    for (SimdLevel level : levels())
    {
        auto bank = makeBank<OscillatorBank>(level);
        bank->setPartialCount(1);
        bank->setPartial(0, 0.25, 1.0, 0.0);
        std::vector<float> out(9);
        bank->render(out.data(), 9);
        const float expected[9] = {0, -1, 0, 1, 0, -1, 0, 1, 0};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-6f) << simdLevelName(level) << " frame " << i;
        // 9 quarter turns: both whole turns are taken off.
        EXPECT_NEAR(bank->phase[0], 9 * 0.5 * kPi - 4 * kPi, 1e-12);
    }
}

TEST(OscillatorBank, GlideRisesToTheAmplitudeThenRunsSteady)
{
    for (SimdLevel level : levels())
    {
        auto steady = makeBank<OscillatorBank>(level);
        auto glided = makeBank<OscillatorBank>(level);
        for (OscillatorBank* b : {steady.get(), glided.get()})
        {
            b->setPartialCount(1);
            b->setPartial(0, 0.01, 1.0, 0.3);
        }
        glided->setPartial(0, 0.01, 0.0, 0.3);
        glided->setGlideFrames(64);
        EXPECT_EQ(glided->glidePartial(0, 1.0, 0.01), 64);
        EXPECT_EQ(glided->gainStep[0], 1.0f / 64.0f);

        std::vector<float> a(100), b(100);
        steady->render(a.data(), 100);
        glided->render(b.data(), 100);
        EXPECT_EQ(glided->getGlideFrames(), 0);
        EXPECT_EQ(glided->gain[0], 1.0f);
        for (int i = 0; i < 100; ++i)
        {
            const float g = i < 64 ? static_cast<float>(i) / 64.0f : 1.0f;
            ASSERT_NEAR(b[i], g * a[i], 1e-6f) << simdLevelName(level) << " frame " << i;
        }
        // Without glide frames left the gain is set at once.
        EXPECT_EQ(glided->glidePartial(0, 0.5, 0.01), 0);
        EXPECT_EQ(glided->gain[0], 0.5f);
        EXPECT_EQ(glided->gainStep[0], 0.0f);
    }
}

TEST(OscillatorBank, GrowingAndShrinkingTheCount)
{
    OscillatorBank bank;
    bank.setPartialCount(4);
    for (std::uint32_t k = 0; k < 4; ++k)
        bank.setPartial(k, 0.01 * (k + 1), 0.5, 0.0);
    bank.setPartialCount(6);
    EXPECT_EQ(bank.gain[4], 0.0f);
    EXPECT_EQ(bank.gain[5], 0.0f);
    EXPECT_DOUBLE_EQ(bank.phase[5], -0.5 * kPi);
    EXPECT_EQ(bank.gain[3], 0.5f);
    bank.setPartialCount(2);
    EXPECT_EQ(bank.amplitude[2], 0.0);
    EXPECT_EQ(bank.amplitude[3], 0.0);
    EXPECT_EQ(bank.amplitude[1], 0.5);
    bank.setPartialCount(1000);
    EXPECT_EQ(bank.getPartialCount(), OscillatorBank::kMaxPartials);
    bank.setPartial(256, 0.1, 1.0, 0.0); // ignored
    EXPECT_EQ(bank.glidePartial(4000, 1.0, 0.1), 0);
}

TEST(OscillatorBank, RestartsOnlyOnAFrequencyChange)
{
    OscillatorBank bank;
    bank.setPartialCount(1);
    bank.setPartial(0, 0.05, 1.0, 0.0);
    std::vector<float> out(10);
    bank.render(out.data(), 10);
    const float current = bank.current[0];
    bank.setPartial(0, 0.05, 0.7, 2.0); // same frequency: the running recursion goes on
    EXPECT_EQ(bank.current[0], current);
    EXPECT_EQ(bank.gain[0], 0.7f);
    EXPECT_EQ(bank.phase[0], 2.0);
    bank.setPartial(0, std::nan(""), 0.7, 1.0); // no number: the running frequency stays
    EXPECT_EQ(bank.current[0], current);
    EXPECT_EQ(bank.frequency[0], 0.05);
    bank.setPartial(0, 0.1, 1.0, 1.0);
    EXPECT_FLOAT_EQ(bank.current[0], std::cos(1.0f));
    EXPECT_FLOAT_EQ(bank.previous[0], static_cast<float>(std::cos(1.0 - 0.2 * kPi)));
    EXPECT_FLOAT_EQ(bank.coefficient[0], 2.0f * std::cos(static_cast<float>(0.2 * kPi)));

    bank.render(out.data(), 10);
    bank.updateCoefficients();
    EXPECT_FLOAT_EQ(bank.current[0], std::cos(static_cast<float>(bank.phase[0])));
    bank.reset();
    EXPECT_EQ(bank.current[0], 0.0f);
    EXPECT_EQ(bank.getPartialCount(), 1u);
}

// A restart of every partial puts each recursion back on its phase and leaves the coefficients,
// which belong to the frequencies, as they are.
TEST(OscillatorBank, RestartingEveryPartialPutsEachRecursionOnItsPhase)
{
    OscillatorBank bank;
    const std::uint32_t count = 11;
    bank.setPartialCount(count);
    for (std::uint32_t k = 0; k < count; ++k)
        bank.setPartial(k, 0.003 + 0.037 * k, 1.0 / (k + 1), 0.4 * k - 1.7);
    std::vector<float> out(333);
    bank.render(out.data(), 333);
    std::vector<float> coefficients(bank.coefficient, bank.coefficient + count);
    bank.updateCoefficients();
    for (std::uint32_t k = 0; k < count; ++k)
    {
        EXPECT_FLOAT_EQ(bank.current[k], std::cos(static_cast<float>(bank.phase[k]))) << k;
        // The argument one step back is held in single precision too.
        EXPECT_NEAR(bank.previous[k], std::cos(bank.phase[k] - 2 * kPi * bank.frequency[k]), 5e-7) << k;
        EXPECT_EQ(bank.coefficient[k], coefficients[k]) << k;
    }
    // Partials beyond the count are left alone.
    EXPECT_EQ(bank.current[count], 0.0f);
    bank.reset();
    EXPECT_EQ(bank.coefficient[0], 2.0f); // the coefficient of frequency 0
}

// The restart kernels of every level put the recursions on the same values, to the bit, and on the
// cosines of the phases within single-precision rounding, phases of long notes included.
TEST(OscillatorBank, RestartKernelsAgreeAtEveryLevel)
{
    constexpr std::uint32_t count = 37;
    std::vector<double> phase(count), frequency(count);
    for (std::uint32_t k = 0; k < count; ++k)
    {
        phase[k] = (k % 2 == 0 ? 1.0 : -1.0) * 0.37 * k * k * k + 0.1;
        frequency[k] = 0.001 + 0.0123 * k;
    }
    std::vector<float> c0(count), p0(count), c1(count), p1(count), c2(count), p2(count);
    bankkernels::oscillatorRestartGeneric(phase.data(), frequency.data(), c0.data(), p0.data(), count);
    bankkernels::oscillatorRestartSse(phase.data(), frequency.data(), c1.data(), p1.data(), count);
    if (supportedSimdLevel() == SimdLevel::Avx2)
        bankkernels::oscillatorRestartAvx(phase.data(), frequency.data(), c2.data(), p2.data(), count);
    else
        c2 = c0, p2 = p0;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        EXPECT_EQ(c0[k], c1[k]) << k;
        EXPECT_EQ(c0[k], c2[k]) << k;
        EXPECT_EQ(p0[k], p1[k]) << k;
        EXPECT_EQ(p0[k], p2[k]) << k;
        EXPECT_FLOAT_EQ(c0[k], std::cos(static_cast<float>(phase[k]))) << k;
        EXPECT_NEAR(p0[k], std::cos(phase[k] - 2 * kPi * frequency[k]), 1e-7) << k;
    }
}

// A long block at a high frequency passes 2 pi by many turns: all of them are taken off, so that
// over a long note the phase stays within one turn and a restart (which holds the phase in single
// precision) puts the recursion where the partial is.
TEST(OscillatorBank, PhaseLosesEveryTurnARenderMakes)
{
    OscillatorBank bank;
    bank.setPartialCount(1);
    bank.setPartial(0, 0.4, 1.0, 0.5);
    std::vector<float> out(512);
    bank.render(out.data(), 100);
    EXPECT_NEAR(bank.phase[0], 0.5, 1e-9) << "forty turns";

    const double f = 0.45;
    bank.setPartial(0, f, 1.0, 0.5);
    const int renders = 1000;
    for (int r = 0; r < renders; ++r)
    {
        bank.render(out.data(), 512);
        ASSERT_GE(bank.phase[0], 0.0) << r;
        ASSERT_LE(bank.phase[0], 2 * kPi) << r;
    }
    // After the restart the first frame is the recursion's next value.
    bank.updateCoefficients();
    bank.render(out.data(), 8);
    const long double frames = 512.0L * renders;
    for (int k = 0; k < 8; ++k)
    {
        const long double turns = static_cast<long double>(f) * (frames + k + 1);
        const long double exact =
            std::cos(0.5L + 2.0L * 3.14159265358979323846L * (turns - std::floor(turns)));
        EXPECT_NEAR(out[static_cast<std::size_t>(k)], static_cast<double>(exact), 1e-5) << k;
    }
}

// The kernels agree with each other within single-precision rounding (1e-5 of the summed
// amplitudes over 3000 frames) and with the exact sum of cosines within 1e-3 (the float
// recursions drift slowly).
TEST(OscillatorBank, VariantsAgree)
{
    for (std::uint32_t count : {1u, 3u, 7u, 8u, 13u, 100u, 255u, 256u})
    {
        std::mt19937 rng(count);
        std::uniform_real_distribution<double> freq(0.0005, 0.45), amp(-1.0, 1.0), ph(-kPi, kPi);
        std::vector<double> f(count), a(count), p(count);
        double scale = 0.0;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            f[k] = freq(rng);
            a[k] = amp(rng);
            p[k] = ph(rng);
            scale += std::fabs(a[k]);
        }
        std::vector<std::vector<float>> outputs;
        for (SimdLevel level : levels())
        {
            auto bank = makeBank<OscillatorBank>(level);
            bank->setPartialCount(count);
            for (std::uint32_t k = 0; k < count; ++k)
                bank->setPartial(k, f[k], a[k], p[k]);
            std::vector<float> out(3000);
            std::vector<float> first(1500), second(1500);
            renderInBlocks(*bank, first);
            // Halfway, every partial glides to half its amplitude over 200 frames.
            bank->setGlideFrames(200);
            for (std::uint32_t k = 0; k < count; ++k)
                bank->glidePartial(k, 0.5 * a[k], f[k]);
            renderInBlocks(*bank, second);
            std::copy(first.begin(), first.end(), out.begin());
            std::copy(second.begin(), second.end(), out.begin() + 1500);
            outputs.push_back(out);
        }
        for (std::size_t n = 0; n < 3000; ++n)
        {
            const double t = static_cast<double>(n) + 1.0;
            const double g = n < 1500 ? 1.0 : (n < 1700 ? 1.0 - 0.5 * (n - 1500.0) / 200.0 : 0.5);
            double exact = 0.0;
            for (std::uint32_t k = 0; k < count; ++k)
                exact += g * a[k] * std::cos(p[k] + 2 * kPi * f[k] * t);
            ASSERT_NEAR(outputs[0][n], exact, 1e-3 * scale) << count << " frame " << n;
            for (std::size_t v = 1; v < outputs.size(); ++v)
                ASSERT_NEAR(outputs[v][n], outputs[0][n], 1e-5 * scale)
                    << simdLevelName(levels()[v]) << " " << count << " frame " << n;
        }
    }
}

TEST(ResonatorBank, PassThroughAndSilence)
{
    for (SimdLevel level : levels())
    {
        auto bank = makeBank<ResonatorBank>(level);
        std::vector<float> x = zeqtest::noise(50, 1);
        std::vector<float> y = x;
        bank->process(y.data(), 50);
        for (float v : y)
            ASSERT_EQ(v, 0.0f) << simdLevelName(level);

        BiquadCoeffs unit;
        unit.b0 = 1.0;
        bank->setResonator(0, unit);
        bank->setCount(1);
        y = x;
        bank->process(y.data(), 50);
        EXPECT_EQ(y, x) << simdLevelName(level);
    }
}

TEST(ResonatorBank, CountIndexAndReset)
{
    ResonatorBank bank;
    bank.setCount(5000);
    EXPECT_EQ(bank.getCount(), ResonatorBank::kMaxResonators);
    BiquadCoeffs c;
    c.b0 = 0.5;
    c.a1 = -0.25;
    bank.setResonator(2048, c); // ignored
    bank.setResonator(7, c);
    EXPECT_EQ(bank.b0[7], 0.5f);
    EXPECT_EQ(bank.a1[7], -0.25f);
    bank.state1[3] = 1.0f;
    bank.state2[9] = 2.0f;
    bank.reset();
    EXPECT_EQ(bank.state1[3], 0.0f);
    EXPECT_EQ(bank.state2[9], 0.0f);
    EXPECT_EQ(bank.b0[7], 0.5f);
}

// A ringing mode moved far rings on with the amplitude it had (its state read by the new poles as
// it stood rang at hundreds of times that), and a mode that becomes active starts at rest.
TEST(ResonatorBank, ARetunedModeRingsOnAtItsLevel)
{
    const double radius = std::pow(10.0, -3.0 / 480000.0); // ten seconds to fall by 60 dB
    const BiquadCoeffs low = BiquadCoeffs::makeModeResonator(2.0 * kPi * 100.0 / 48000.0, 0.01, radius, 0.0);
    const BiquadCoeffs high = BiquadCoeffs::makeModeResonator(2.0 * kPi * 5000.0 / 48000.0, 0.01, radius, 0.0);
    const auto ring = [&](bool retune)
    {
        ResonatorBank bank;
        bank.setResonator(0, high);
        bank.setCount(1);
        std::vector<float> x(4800, 0.0f);
        x[0] = 1.0f;
        bank.process(x.data(), 4800);
        float before = 0.0f;
        for (std::size_t i = 4700; i < 4800; ++i)
            before = std::max(before, std::fabs(x[i]));
        if (retune)
            bank.retuneResonator(0, low);
        else
            bank.setResonator(0, low);
        std::vector<float> y(4800, 0.0f);
        bank.process(y.data(), 4800);
        float after = 0.0f;
        for (float v : y)
            after = std::max(after, std::fabs(v));
        return after / before;
    };
    const float kept = ring(true);
    std::printf("a mode moved from 5 kHz to 100 Hz rings at %.3g times its level (%.3g without carrying it)\n", kept,
                ring(false));
    EXPECT_NEAR(kept, 1.0f, 0.02f);
    EXPECT_GT(ring(false), 5.0f);

    ResonatorBank bank;
    bank.setCount(4);
    bank.state1[5] = 1.0f;
    bank.state2[5] = 2.0f;
    bank.setCount(8);
    EXPECT_EQ(bank.state1[5], 0.0f);
    EXPECT_EQ(bank.state2[5], 0.0f);
}

// Decaying mode sections of all kinds: the kernels agree within single-precision rounding, and
// with a double-precision reference within 1e-4 of the output's peak.
TEST(ResonatorBank, VariantsAgree)
{
    for (std::uint32_t count : {1u, 5u, 8u, 9u, 31u, 300u, 2047u, 2048u})
    {
        std::mt19937 rng(100 + count);
        std::uniform_real_distribution<double> w(0.001, 3.1), radius(0.95, 0.9995), gain(0.0, 0.01), ph(-kPi, kPi);
        std::vector<BiquadCoeffs> sections(count);
        for (BiquadCoeffs& s : sections)
            s = BiquadCoeffs::makeModeResonator(w(rng), gain(rng), radius(rng), ph(rng));
        const std::vector<float> input = zeqtest::noise(2000, count);

        std::vector<double> exact(input.size(), 0.0);
        for (const BiquadCoeffs& s : sections)
        {
            const double b0 = static_cast<float>(s.b0), b1 = static_cast<float>(s.b1), b2 = static_cast<float>(s.b2);
            const double a1 = static_cast<float>(s.a1), a2 = static_cast<float>(s.a2);
            double s1 = 0.0, s2 = 0.0;
            for (std::size_t n = 0; n < input.size(); ++n)
            {
                const double x = input[n];
                const double y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                exact[n] += y;
            }
        }
        double peak = 0.0;
        for (double v : exact)
            peak = std::max(peak, std::fabs(v));

        std::vector<std::vector<float>> outputs;
        for (SimdLevel level : levels())
        {
            auto bank = makeBank<ResonatorBank>(level);
            for (std::uint32_t k = 0; k < count; ++k)
                bank->setResonator(k, sections[k]);
            bank->setCount(count);
            std::vector<float> y = input;
            for (std::size_t at = 0; at < y.size(); at += 96)
                bank->process(y.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(96, y.size() - at)));
            outputs.push_back(y);
        }
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            ASSERT_NEAR(outputs[0][n], exact[n], 1e-4 * peak) << count << " frame " << n;
            for (std::size_t v = 1; v < outputs.size(); ++v)
                ASSERT_NEAR(outputs[v][n], outputs[0][n], 2e-5 * peak)
                    << simdLevelName(levels()[v]) << " " << count << " frame " << n;
        }
    }
}

} // namespace
} // namespace zeq
