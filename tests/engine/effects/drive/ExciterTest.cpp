#include "engine/effects/drive/Exciter.h"

#include "DriveTestSupport.h"

#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace zeq;
using namespace zeqtest;

namespace
{

double db(double v)
{
    return std::pow(10.0, v / 20.0);
}

// The first output sample of a new element, from the laws written out: Tape
// (sin(0.8 pi/2 drive x') / sin(0.8 pi/2) blended with x'), Tube with the envelope starting at 1.
double expectedFirst(int mode, double amount, double mix, double inDb, double outDb, double x, double k)
{
    const double h = x * db(inDb);
    if (mode == 0)
    {
        const double drive = db(amount / 15.0 * 10.0);
        const double w = std::sin(0.8 * M_PI / 2 * drive * h) / 0.95105654;
        return (w * mix / 100 + h * (1 - mix / 100)) * db(outDb);
    }
    const double tubeGain = db((amount - 7.0) * 0.5);
    const double e = 1.0 + (std::fabs(h) - 1.0) * k;
    const double m = e >= 0.001 ? h * tubeGain / e : h * tubeGain * 1000.0;
    return ((m + 1) * m * m * (mix * 0.0002 * e) + h * (1 + 0.002 * mix * amount)) * db(outDb);
}

} // namespace

TEST(Exciter, TapeAndTubeLawsAtMixZeroAndFull)
{
    struct Row
    {
        const char* label;
        int mode;
        double amount, mix, inDb, outDb, x;
        double exact; // NaN: only the law
    };
    const double nan = std::nan("");
    const Row rows[] = {
        {"tape, unity, full scale stays", 0, 0, 100, 0, 0, 1.0, 1.0},
        {"tape, unity, half becomes sin(0.2pi)/sin(0.4pi)", 0, 0, 100, 0, 0, 0.5, 0.6180340},
        {"tape driven", 0, 15, 100, 0, 0, 0.3, nan},
        {"tape dry is the gains", 0, 15, 0, 6, -12, 0.4, 0.4 * db(6) * db(-12)},
        {"tape half wet", 0, 7.5, 50, -3, 3, -0.7, nan},
        {"tube dry is the gains", 1, 15, 0, 6, -12, 0.4, 0.4 * db(6) * db(-12)},
        {"tube full amount raises the direct path 4 times", 1, 15, 100, 0, 0, 0.25, nan},
        {"tube at amount 0 still adds harmonics", 1, 0, 100, 0, 0, 0.5, nan},
        {"tube negative sample", 1, 10, 100, 0, 0, -0.6, nan},
    };
    const float rate = 48000.0f;
    const double k = ExciterState::envelopeCoefficient(rate);
    for (const Row& r : rows)
    {
        DriveUnderTest t("Exciter",
                         {{"Mode", r.mode}, {"Amount", r.amount}, {"Mix", r.mix}, {"InputGain", r.inDb},
                          {"OutputGain", r.outDb}},
                         rate);
        const double want = expectedFirst(r.mode, r.amount, r.mix, r.inDb, r.outDb, r.x, k);
        if (!std::isnan(r.exact))
        {
            EXPECT_NEAR(want, r.exact, 1e-6) << r.label;
        }
        EXPECT_NEAR(t.at(static_cast<float>(r.x)), want, 2e-6 * std::max(1.0, std::fabs(want))) << r.label;
    }
    // The direct path at Amount 15 is 4 times the input; the harmonic term comes on top.
    DriveUnderTest full("Exciter", {{"Amount", 15}}, rate);
    const double y = full.at(0.25f);
    EXPECT_GT(y, 4 * 0.25);
    // At Amount 0 and Mix 100 the tube law is not transparent: the harmonic term is there.
    DriveUnderTest rest("Exciter", {}, rate);
    EXPECT_GT(std::fabs(rest.at(0.5f) - 0.5f), 1e-3);
}

TEST(Exciter, TheEnvelopeCoefficientComesFromTheBaseRate)
{
    const struct
    {
        float rate;
        double k;
    } rows[] = {{48000.0f, 0.04645}, {44100.0f, 0.04762}};
    for (const auto& r : rows)
    {
        EXPECT_NEAR(ExciterState::envelopeCoefficient(r.rate), r.k, 5e-5) << r.rate;
        for (int s : {0, 3})
        {
            DriveUnderTest t("Exciter", {{"Oversampling", s}}, r.rate);
            EXPECT_FLOAT_EQ(t.state<ExciterState>().k, ExciterState::envelopeCoefficient(r.rate))
                << r.rate << " at oversampling " << s;
        }
    }
}

TEST(Exciter, OversamplingFactorsAndTheirTexts)
{
    const unsigned id = Exciter::oversamplingId();
    const ParameterDescription<int>& d = ParameterRegistry::instance().findInt(id);
    const char* texts[] = {"None", "2x", "4x", "8x", "16x"};
    for (int s = 0; s <= 4; ++s)
        EXPECT_EQ(d.valueToText(nullptr, s).toStdString(), texts[s]);
    EXPECT_TRUE(d.isSaved());
    EXPECT_FALSE(d.isModulable());
    EXPECT_TRUE(d.isElementLevel());

    // The envelope follows per processed sample: over one block of a constant level it gets 2^s
    // times as many updates, (1 - k)^(N 2^s) of the way from 1 to the level.
    const unsigned frames = 16;
    const double k = ExciterState::envelopeCoefficient(48000.0f);
    for (int s = 0; s <= 4; ++s)
    {
        DriveUnderTest t("Exciter", {{"Oversampling", s}}, 48000.0f, 1, frames);
        EXPECT_EQ(static_cast<Exciter&>(*t.element).getOversampling(), s);
        t.run(std::vector<float>(frames, 0.5f));
        const double samples = static_cast<double>(frames << s);
        const double expected = 0.5 + 0.5 * std::pow(1.0 - k, samples);
        const double e = t.state<ExciterState>().envelopes[0];
        std::printf("oversampling %d: envelope %.5f after %g updates (constant-level law %.5f)\n", s, e, samples,
                    expected);
        // The up-sampler's filters start from rest, so the first oversampled samples lag the step.
        EXPECT_NEAR(e, expected, s == 0 ? 1e-6 : 0.03) << s;
    }
}

TEST(Exciter, ANonFiniteSampleIsForgottenByTheNextBlock)
{
    for (int s : {0, 2})
        for (int mode : {0, 1})
        {
            DriveUnderTest t("Exciter", {{"Oversampling", s}, {"Mode", mode}, {"Amount", 5}}, 48000.0f, 2, 128);
            std::vector<float> x = sine(128, 0.01, 0.5);
            x[40] = std::numeric_limits<float>::quiet_NaN();
            t.run(x);
            for (float v : t.run(sine(128, 0.01, 0.5)))
                ASSERT_TRUE(std::isfinite(v)) << "oversampling " << s << ", mode " << mode;
        }
}
