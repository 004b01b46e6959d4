/*
 * Checks a high-pass built on a simulated inductor, whose magnetic flux is advanced by one solved
 * step per sample. Gain and distortion are measured on rendered sines, while the solver is
 * compared sample by sample with two independent solutions written here, one by bisection and one
 * by plain Newton steps. The remaining cases cover parameter changes, table limits, channel
 * handling and the current laws themselves. Several of them write the shared state directly, and
 * then the laws must be reloaded before rendering if the inductor was changed.
 */
#include "engine/effects/eq/HighpassFilterRL.h"
#include "engine/parameters/ParameterInfo.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

using RL = HighpassFilterRLProcessor;

// Returns null when createEffect does, in which case no values are applied.
std::unique_ptr<BasicProcessingElement> shaper(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("HighpassFilterRL");
    if (e)
        applyValues(*e, values);
    return e;
}

// The cast is unchecked, so the element must be a HighpassFilterRL. The reference is to the live
// state: what a case writes through it is used by the next render.
RL::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<RL::State&>(*e.getProcessingSharedState());
}

const unsigned blocks[] = {512};

Channels sine(double hz, double amplitude, unsigned frames, float rate, unsigned channels = 1)
{
    Channels c(channels, std::vector<float>(frames));
    for (unsigned k = 0; k < channels; ++k)
        for (unsigned i = 0; i < frames; ++i)
            c[k][i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return c;
}

// Amplitude of the component at hz over [from, end), by a least-squares sine and cosine fit.
double amplitudeAt(const std::vector<float>& y, double hz, float rate, std::size_t from)
{
    // These sums form the normal equations for y = A sin + B cos. Unlike a plain projection, the
    // fit stays exact for a single sine when the range does not hold a whole number of periods.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = from; i < y.size(); ++i)
    {
        const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    // Solves the two equations by Cramer's rule; the amplitude is the length of (A, B), whatever
    // the phase.
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// Drops the first 0.2 s as settling time and measures the next 0.5 s. The default amplitude of
// 0.001 is small enough for the saturating laws to act almost linearly; pass a larger one only
// where level should matter.
double gainDb(BasicProcessingElement& e, double hz, double amplitude = 0.001, float rate = 44100.0f)
{
    BenchRig rig(e, rate, 1, 512);
    const unsigned settle = static_cast<unsigned>(0.2 * rate), measure = static_cast<unsigned>(0.5 * rate);
    const Channels out = rig.render(sine(hz, amplitude, settle + measure, rate), blocks);
    return 20.0 * std::log10(amplitudeAt(out[0], hz, rate, settle) / amplitude);
}

TEST(HighpassFilterRL, ResistancesAndCutOffOfTheRedCoreAt100Hz)
{
    const RL::Resistances r = RL::resistances(RL::inductors[2], RL::inductorResistance[2], 100.0f);
    EXPECT_NEAR(r.rb, 439.82, 0.01);
    EXPECT_NEAR(r.rs, 366.55, 0.01);
    // The real corner is Rs / (2 pi L) = 366.55 / 4.398, about 83.3 Hz, and so lies below the 100
    // Hz set by the parameter.
    const double cutoff = r.rs / (2.0 * M_PI * 0.7);
    EXPECT_NEAR(cutoff, 83.3, 0.1);
    // A small signal at the cut-off comes out 3 dB down, with the default saturating law.
    auto e = shaper({{"HighPass", 100}});
    EXPECT_NEAR(gainDb(*e, cutoff), -3.0103, 0.05);
}

TEST(HighpassFilterRL, TheLinearLawIsAFirstOrderHighPass)
{
    const float fc = 100.0f;
    const RL::Resistances r = RL::resistances(RL::inductors[2], RL::inductorResistance[2], fc);
    const double corner = r.rs / (2.0 * M_PI * RL::inductors[2].l);
    for (double hz : {20.0, 50.0, 83.0, 200.0, 1000.0, 8000.0})
    {
        auto e = shaper({{"Model", 0}, {"HighPass", fc}, {"InputGain", 6}, {"OutputGain", -2}});
        // The two gains add 6 - 2 = 4 dB to the first-order curve. At 20 Hz the filter alone gives
        // about -12.6 dB, so about -8.6 dB is expected.
        const double expected = -10.0 * std::log10(1.0 + (corner / hz) * (corner / hz)) + 4.0;
        // Loud: the linear law does not care.
        const double db = gainDb(*e, hz, 0.5);
        std::printf("Lin %6.0f Hz: %7.3f dB (first order %7.3f)\n", hz, db, expected);
        EXPECT_NEAR(db, expected, 0.05) << hz;
    }
}

// Returns the third harmonic relative to the fundamental, a measure of saturation that does not
// depend on the output level. The measured second holds exactly 50 and 150 periods, so the strong
// fundamental does not leak into the reading at 150 Hz.
double thirdHarmonicRatio(float driveDb, double amplitude)
{
    auto e = shaper({{"HighPass", 20}, {"Drive", driveDb}});
    const float rate = 44100.0f;
    BenchRig rig(*e, rate, 1, 512);
    const unsigned settle = 22050, measure = 44100;
    const Channels out = rig.render(sine(50.0, amplitude, settle + measure, rate), blocks);
    return amplitudeAt(out[0], 150.0, rate, settle) / amplitudeAt(out[0], 50.0, rate, settle);
}

TEST(HighpassFilterRL, DriveKeepsSmallSignalsAndSaturatesLargeOnes)
{
    auto plain = shaper({{"HighPass", 20}});
    auto driven = shaper({{"HighPass", 20}, {"Drive", 6}});
    // At an amplitude of 1e-4 the core stays out of saturation, so 6 dB of drive must not show up
    // as gain.
    const double a = gainDb(*plain, 300.0, 1e-4);
    const double b = gainDb(*driven, 300.0, 1e-4);
    EXPECT_NEAR(a, b, 0.05) << "a small signal passes at the same level";
    const double h0 = thirdHarmonicRatio(0.0f, 0.05);
    const double h6 = thirdHarmonicRatio(6.0f, 0.05);
    std::printf("third harmonic at 50 Hz: %.4f at 0 dB drive, %.4f at +6 dB\n", h0, h6);
    // The ratio alone could pass with two negligible values, so the driven harmonic must also
    // exceed one percent.
    EXPECT_GT(h6, 1.5 * h0);
    EXPECT_GT(h6, 0.01);
}

TEST(HighpassFilterRL, AHighPassChangeGlidesOverATenthOfASecond)
{
    auto e = shaper({{"HighPass", 20}});
    BenchRig rig(*e, 48000.0f, 2, 480);
    const unsigned bl[] = {480};
    rig.render(sine(40.0, 0.01, 4800, 48000.0f, 2), bl);
    RL::State& s = stateOf(*e);
    // The step must be non-zero here, or finding it at 0 after the parameter change would prove
    // nothing.
    ASSERT_NE(s.channels[0].delta, 0.0);
    // Setting the parameter starts a glide of 0.1 s, 4800 frames at 48 kHz, in every channel. The
    // current value remains 20 until audio is rendered.
    e->setFloatParameter(RL::highPassId(), 420.0f);
    for (const RL::Channel& c : s.channels)
    {
        EXPECT_EQ(c.delta, 0.0) << "the solve restarts from a step of 0";
        EXPECT_EQ(c.frequency.getLength(), 4800);
        EXPECT_FLOAT_EQ(c.frequency.current(), 20.0f);
    }
    rig.render(sine(40.0, 0.01, 2400, 48000.0f, 2), bl);
    // Half of the 4800 frames have passed, and the ramp is linear: 20 + 400 / 2 = 220.
    EXPECT_NEAR(s.channels[0].frequency.current(), 220.0f, 1e-3f);
    EXPECT_NEAR(s.channels[1].frequency.current(), 220.0f, 1e-3f);
    rig.render(sine(40.0, 0.01, 2400, 48000.0f, 2), bl);
    EXPECT_FLOAT_EQ(s.channels[0].frequency.current(), 420.0f);
    EXPECT_FALSE(s.channels[0].frequency.isRamping());
}

TEST(HighpassFilterRL, ModelAndInductorClearTheFlux)
{
    auto e = shaper();
    BenchRig rig(*e, 44100.0f, 1, 512);
    rig.render(sine(40.0, 0.3, 4410, 44100.0f), blocks);
    RL::State& s = stateOf(*e);
    // Flux must have built up first, so that the zero after the change is a real reset. laws[1] is
    // the law in use with the default model.
    ASSERT_NE(s.channels[0].laws[1].flux, 0.0);
    e->setIntParameter(RL::inductorId(), 3);
    EXPECT_EQ(s.channels[0].laws[1].flux, 0.0);
    EXPECT_EQ(s.channels[0].delta, 0.0);
    // The setter also hands the new inductor to the laws, including laws[0], which is not the one
    // rendering.
    EXPECT_EQ(s.channels[0].laws[0].inductor.a, 3.5f);
    rig.render(sine(40.0, 0.3, 4410, 44100.0f), blocks);
    ASSERT_NE(s.channels[0].laws[1].flux, 0.0);
    e->setIntParameter(RL::modelId(), 2);
    EXPECT_EQ(s.channels[0].laws[1].flux, 0.0);
}

TEST(HighpassFilterRL, SilenceGivesSilence)
{
    for (int law = 0; law < 3; ++law)
    {
        auto e = shaper({{"Drive", 30}, {"InputGain", 30}});
        BenchRig rig(*e, 44100.0f, 2, 512);
        // The law is written straight into the state, so all three are covered whatever range the
        // Model parameter advertises.
        stateOf(*e).law = law;
        const Channels out = rig.render(benchSilence(2, 4096), blocks);
        for (const auto& c : out)
            for (float v : c)
                ASSERT_EQ(v, 0.0f) << "law " << law;
    }
}

TEST(HighpassFilterRL, FullScaleBassAtFullDriveStaysFinite)
{
    for (int law = 0; law < 3; ++law)
        for (int row = 0; row < RL::inductorCount; ++row)
        {
            auto e = shaper({{"Drive", 30}, {"InputGain", 30}, {"HighPass", 500}});
            BenchRig rig(*e, 48000.0f, 1, 512);
            RL::State& s = stateOf(*e);
            s.law = law;
            s.inductor = row;
            // Writing inductor directly skips the parameter setter that refreshes the laws, so the
            // reload has to follow by hand and before the render.
            s.reloadLaws();
            const Channels out = rig.render(sine(20.0, 1.0, 48000, 48000.0f), blocks);
            float peak = 0.0f;
            for (float v : out[0])
            {
                ASSERT_TRUE(std::isfinite(v)) << "law " << law << ", inductor " << row;
                peak = std::max(peak, std::fabs(v));
            }
            // Rules out a silent output, which would also count as finite.
            EXPECT_GT(peak, 0.0f);
            std::printf("law %d, inductor %d: peak %.3f\n", law, row, peak);
        }
}

TEST(HighpassFilterRL, ALawOutsideTheTableLeavesTheAudioAlone)
{
    auto e = shaper();
    BenchRig rig(*e, 44100.0f, 1, 512);
    // 3 and -1 are the nearest indices outside the valid range of 0 to 2. The output must equal
    // the input bit for bit, so not even a gain may be applied.
    stateOf(*e).law = 3;
    const Channels in = benchNoise(1, 2048, 3);
    EXPECT_EQ(rig.render(in, blocks), in);
    stateOf(*e).law = -1;
    EXPECT_EQ(rig.render(in, blocks), in);
}

TEST(HighpassFilterRL, ValueTextsAndLookupsStayInTheirTables)
{
    auto e = shaper();
    auto text = [&](unsigned id, int v) { return e->getIntParameterInfo(id)->getDescription().valueToText(e.get(), v); };
    EXPECT_EQ(text(RL::modelId(), 0), "Lin");
    EXPECT_EQ(text(RL::modelId(), 2), "Model I");
    // Indices beyond the table take the nearest end: 7 reads as model 2, and for the inductor -4
    // reads as row 0 and 9 as row 3.
    EXPECT_EQ(text(RL::modelId(), 7), "Model I");
    EXPECT_EQ(text(RL::inductorId(), 1), "Custom 2");
    EXPECT_EQ(text(RL::inductorId(), -4), "Custom 1");
    EXPECT_EQ(text(RL::inductorId(), 9), "Fasel Yellow");
    const auto& model = e->getIntParameterInfo(RL::modelId())->getDescription();
    // The advertised ranges are narrower than the tables. Model 0 and inductors 0 and 1 have texts
    // and can be rendered, but lie outside the range the parameter describes.
    EXPECT_EQ(model.minimum, 1);
    EXPECT_EQ(model.maximum, 2);
    const auto& inductor = e->getIntParameterInfo(RL::inductorId())->getDescription();
    EXPECT_EQ(inductor.minimum, 2);
    EXPECT_EQ(inductor.maximum, 3);
    // An index past the table renders with its last row.
    BenchRig rig(*e, 44100.0f, 1, 512);
    e->setIntParameter(RL::inductorId(), 40);
    EXPECT_EQ(stateOf(*e).inductorIndex(), 3);
    const Channels out = rig.render(sine(60.0, 0.5, 4096, 44100.0f), blocks);
    for (float v : out[0])
        ASSERT_TRUE(std::isfinite(v));
}

TEST(HighpassFilterRL, ChannelsPastTwelvePassUnchanged)
{
    auto e = shaper({{"HighPass", 300}});
    BenchRig rig(*e, 44100.0f, 16, 512);
    const Channels in = benchNoise(16, 2048, 6);
    const Channels out = rig.render(in, blocks);
    for (unsigned c = 0; c < 12; ++c)
        EXPECT_NE(out[c], in[c]) << c;
    for (unsigned c = 12; c < 16; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
}

// The flux step of one sample by bisection on v - fs delta - Rs mean(delta) = 0, which falls
// strictly with delta: no starting guess and no Newton step involved.
double bisectedStep(int law, const RL::Inductor& l, double phi, double v, double fs, double rs)
{
    // The energy W is the antiderivative of the current, so (W(phi + d) - W(phi)) / d is the mean
    // current over the step. For a tiny d that quotient would lose its digits to cancellation, and
    // the current at the midpoint takes its place.
    const double wPhi = RL::energy(law, l, phi);
    const auto f = [&](double d)
    {
        const double mean =
            std::fabs(d) < 1e-9 ? RL::current(law, l, phi + 0.5 * d) : (RL::energy(law, l, phi + d) - wPhi) / d;
        return v - fs * d - rs * mean;
    };
    // Widens the bracket by doubling until f is not negative at lo and not positive at hi. Since f
    // falls with d, the root then lies between them.
    double lo = -1e-6, hi = 1e-6;
    while (f(lo) < 0.0)
        lo *= 2.0;
    while (f(hi) > 0.0)
        hi *= 2.0;
    for (int k = 0; k < 200 && lo < hi; ++k)
    {
        // When the midpoint equals one of the ends, no double is left between them and the bracket
        // cannot shrink further.
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        (f(mid) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(HighpassFilterRL, TheSolveMatchesABisectedStepOnADrivenSignal)
{
    struct Case
    {
        int model;
        int inductor;
        double highPass;
    };
    const Case cases[] = {{1, 2, 100.0}, {1, 3, 30.0}, {2, 2, 500.0}, {2, 3, 100.0}};
    const float rate = 48000.0f;
    const unsigned frames = 9600;
    // Loud bass under noise: the core swings deep into saturation and back.
    Channels in = benchNoise(1, frames, 11);
    for (unsigned i = 0; i < frames; ++i)
        in[0][i] = static_cast<float>(0.3 * in[0][i] + 0.7 * std::sin(2.0 * M_PI * 40.0 * i / rate));
    for (const Case& c : cases)
    {
        auto e = shaper({{"Drive", 30}, {"Model", c.model}, {"Inductor", c.inductor}, {"HighPass", c.highPass}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 1, 512);
        const Channels out = rig.render(in, blocks);
        const RL::State& s = stateOf(*e);
        const RL::Inductor& l = RL::inductors[s.inductorIndex()];
        // One set of resistances serves the whole run, which requires the cut-off to be at its
        // final value when rendering starts, with no glide under way.
        const RL::Resistances r =
            RL::resistances(l, RL::inductorResistance[s.inductorIndex()], static_cast<float>(c.highPass));
        const double fs = s.sampleRate;
        // The flux is summed from the bisected steps and never taken from the element, so an error
        // that builds up in the element's own flux would show as a growing difference.
        double phi = 0.0, peak = 0.0, worst = 0.0;
        for (unsigned i = 0; i < frames; ++i)
        {
            const double v = static_cast<double>(s.inputTarget) * in[0][i];
            const double delta = bisectedStep(c.model, l, phi, v, fs, r.rs);
            phi += delta;
            // The output is the voltage across the inductor, the flux step times the sample rate,
            // scaled by the output gain.
            const double expected = static_cast<double>(s.outputTarget) * delta * fs;
            peak = std::max(peak, std::fabs(expected));
            worst = std::max(worst, std::fabs(expected - out[0][i]));
        }
        std::printf("model %d inductor %d at %g Hz: peak %.4g, largest difference %.3g\n", c.model, c.inductor,
                    c.highPass, peak, worst);
        EXPECT_GT(peak, 0.1);
        EXPECT_LT(worst, 1e-5 * peak) << c.model << " " << c.inductor;
    }
}

// The per-sample solve in its plain form: each sample started one linearised step away from a
// zero step at the present flux, every correction the averaged-current Newton step with its three
// divisions, stopped as the element stops. The element's faster start must land on the same
// steps to well within the stopping tolerance.
std::vector<float> plainSolve(int law, const RL::Inductor& l, const RL::Resistances& r, double fs, float gi, float go,
                              const std::vector<float>& x)
{
    // These are 1e-6 and 1e-7 in single precision, widened to double. Below epsilon the midpoint
    // formulas are used; a correction no larger than the tolerance ends the iteration.
    const double epsilon = 9.999999974752427e-7, tolerance = 1.0000000116860974e-7;
    std::vector<float> out(x.size());
    double phi = 0.0, stored = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // Dividing by k and multiplying it back changes v by rounding at most.
        const double v = (static_cast<double>(gi) * static_cast<double>(x[n]) / r.k) * r.k;
        const double w0 = RL::energy(law, l, phi);
        // Near zero the mean current is about i(phi) + 0.5 * slope * delta. Putting this into v -
        // fs * delta - Rs * mean = 0 and solving for delta gives the guess.
        const double guess = (v - r.rs * RL::current(law, l, phi)) / (fs + 0.5 * r.rs * RL::slope(law, l, phi));
        // If the guess overflows, the step of the previous sample serves as the start.
        double delta = std::isfinite(guess) ? guess : stored;
        for (int iteration = 0; iteration < 10; ++iteration)
        {
            double mean, meanSlope;
            if (std::fabs(delta) >= epsilon)
            {
                mean = (RL::energy(law, l, phi + delta) - w0) / delta;
                // This is the derivative of the mean current with respect to delta, by the
                // quotient rule. As delta goes to 0 it tends to half the slope, which the other
                // branch uses.
                meanSlope = (RL::current(law, l, phi + delta) - mean) / delta;
            }
            else
            {
                mean = RL::current(law, l, phi + 0.5 * delta);
                meanSlope = 0.5 * RL::slope(law, l, phi + 0.5 * delta);
            }
            // A Newton step: the residual divided by the negative of its derivative.
            const double correction = (v - fs * delta - r.rs * mean) / (fs + r.rs * meanSlope);
            // A correction that would make the step infinite or NaN is dropped, and delta keeps
            // its last finite value.
            if (!std::isfinite(delta + correction))
                break;
            delta += correction;
            // The check follows the addition, so the last small correction is still part of the
            // result.
            if (!(std::fabs(correction) > tolerance))
                break;
        }
        stored = delta;
        phi += delta;
        out[n] = static_cast<float>(static_cast<double>(go) * delta * fs);
    }
    return out;
}

TEST(HighpassFilterRL, TheSaturatingSolveStaysOnThePlainNewtonSolve)
{
    struct Case
    {
        int inductor;
        double highPass;
        double drive;
        double level; // of the noise; 0.7 of a 40 Hz tone rides on it when bass is set
        bool bass;
    };
    // The rows cover all four inductors, loud noise with and without bass, and in the last row a
    // signal near silence. Their peaks differ widely, which is why the limit below is relative to
    // the peak.
    const Case cases[] = {{2, 100.0, 30.0, 1.0, false}, {2, 100.0, 30.0, 0.3, true}, {3, 30.0, 24.0, 0.3, true},
                          {0, 200.0, 30.0, 1.0, false}, {1, 500.0, 12.0, 0.5, true}, {2, 100.0, 0.0, 1e-6, false}};
    const float rate = 48000.0f;
    const unsigned frames = 9600;
    for (const Case& c : cases)
        for (unsigned width : {1u, 2u})
        {
            Channels in = benchNoise(width, frames, 31 + c.inductor);
            for (auto& channel : in)
                for (unsigned i = 0; i < frames; ++i)
                    channel[i] = static_cast<float>(c.level * channel[i] +
                                                    (c.bass ? 0.7 * std::sin(2.0 * M_PI * 40.0 * i / rate) : 0.0));
            auto e = shaper({{"Drive", c.drive}, {"Inductor", c.inductor}, {"HighPass", c.highPass}});
            RL::State& s = stateOf(*e);
            // The row is put into the state as well, so the element and plainSolve surely use the
            // same inductor, including rows 0 and 1 below the parameter's advertised minimum.
            s.inductor = c.inductor;
            s.reloadLaws();
            BenchRig rig(*e, rate, width, 512);
            const Channels out = rig.render(in, blocks);
            const RL::Inductor& l = RL::inductors[c.inductor];
            const RL::Resistances r =
                RL::resistances(l, RL::inductorResistance[c.inductor], static_cast<float>(c.highPass));
            for (unsigned k = 0; k < width; ++k)
            {
                // Law 1 is passed here because the element above keeps its default model.
                const std::vector<float> plain = plainSolve(1, l, r, s.sampleRate, s.inputTarget, s.outputTarget, in[k]);
                double peak = 0.0, worst = 0.0;
                for (unsigned i = 0; i < frames; ++i)
                {
                    peak = std::max(peak, static_cast<double>(std::fabs(plain[i])));
                    worst = std::max(worst, static_cast<double>(std::fabs(plain[i] - out[k][i])));
                }
                std::printf("inductor %d, %g Hz, drive %g, level %g%s, %u channel(s): peak %.4g, largest difference %.3g\n",
                            c.inductor, c.highPass, c.drive, c.level, c.bass ? " with bass" : "", width, peak, worst);
                // With a peak of 0 the relative limit below would be met by two silent outputs.
                EXPECT_GT(peak, 0.0);
                EXPECT_LE(worst, 2e-6 * peak) << "inductor " << c.inductor << ", channel " << k;
            }
        }
}

// Channels are solved two at a time; each must hold the bits it gets when solved alone, through
// saturation, tiny steps (a channel near silence) and a glide of the cut-off.
TEST(HighpassFilterRL, ChannelsSolvedInPairsMatchChannelsSolvedAlone)
{
    const float rate = 48000.0f;
    const unsigned frames = 6000;
    Channels in = benchNoise(2, frames, 21);
    for (unsigned i = 0; i < frames; ++i)
    {
        in[0][i] = static_cast<float>(0.3 * in[0][i] + 0.7 * std::sin(2.0 * M_PI * 40.0 * i / rate));
        // Channel 1 stays near silence for 3000 frames while channel 0 saturates, and then becomes
        // loud as well. The pair thus meets very unequal channels first and two busy ones after.
        in[1][i] = i < frames / 2 ? 1e-9f * in[1][i] : 0.5f * in[1][i];
    }
    for (int model : {0, 1, 2})
    {
        const BenchValues values{{"Drive", 30}, {"Model", model}, {"HighPass", 100}};
        auto pairOf = shaper(values);
        BenchRig pairRig(*pairOf, rate, 2, 512);
        Channels together = pairRig.render(in, blocks);
        for (unsigned c = 0; c < 2; ++c)
        {
            auto alone = shaper(values);
            BenchRig rig(*alone, rate, 1, 512);
            const Channels out = rig.render(Channels{in[c]}, blocks);
            // Compares for exact equality, so the pair must round just as the single solve does,
            // in the linear law as well as in both saturating ones.
            EXPECT_EQ(out[0], together[c]) << "model " << model << " channel " << c;
        }
    }
}

TEST(HighpassFilterRL, TheLawsAndTheirAntiderivatives)
{
    // W' = i and i' = slope, by central differences, at a few fluxes of both signs.
    for (int law = 0; law < 3; ++law)
        for (const RL::Inductor& l : RL::inductors)
            for (double phi : {-2e-3, -1e-4, 0.0, 3e-5, 5e-4, 1.5e-3})
            {
                // A central difference cancels the second-order error, so this small step is
                // accurate enough for the limits below. They are relative for values above 1 and
                // absolute for smaller ones, which keeps the check usable at zero flux.
                const double h = 1e-8;
                const double dW = (RL::energy(law, l, phi + h) - RL::energy(law, l, phi - h)) / (2 * h);
                const double di = (RL::current(law, l, phi + h) - RL::current(law, l, phi - h)) / (2 * h);
                const double i = RL::current(law, l, phi);
                EXPECT_NEAR(dW, i, 1e-5 * std::max(1.0, std::fabs(i))) << law << " " << phi;
                EXPECT_NEAR(di, RL::slope(law, l, phi), 1e-4 * std::max(1.0, std::fabs(di))) << law << " " << phi;
            }
    // The derivatives above cannot reveal a constant added to W, so its zero at zero flux is
    // checked separately.
    EXPECT_EQ(RL::energy(1, RL::inductors[2], 0.0), 0.0);
    EXPECT_EQ(RL::energy(2, RL::inductors[2], 0.0), 0.0);
    // The odd power keeps the sign: the current law is odd.
    EXPECT_DOUBLE_EQ(RL::current(1, RL::inductors[2], -1e-3), -RL::current(1, RL::inductors[2], 1e-3));
}

} // namespace
