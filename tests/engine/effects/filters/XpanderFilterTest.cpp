#include "engine/effects/filters/XpanderFilter.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

XpanderFilterState& stateOf(BasicProcessingElement& e)
{
    // The cast is unchecked, so e must be an XpanderFilter. Callers that need a snapshot copy from
    // the reference, since it follows the live state.
    return static_cast<XpanderFilterState&>(*e.getProcessingSharedState());
}

std::string text(const String& s)
{
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

EngineEvent noteOn(int note)
{
    EngineEvent e{};
    // 144 is the MIDI note-on status; data1 carries the note and data2 the velocity.
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

double db(std::complex<double> h)
{
    // A magnitude of zero gives minus infinity, which still compares as below any finite limit.
    return 20.0 * std::log10(std::abs(h));
}

// Algorithm I's fitted polynomials in double.
void designI(double f, double rate, double q, double& k, double& g)
{
    // Beyond half the rate the polynomials are evaluated at wc = pi, so the coefficients stop
    // changing. For 1000 Hz at 88200 Hz wc is about 0.07124, and with q = 1 the results are k =
    // 1.006185 and g = 0.068365.
    const double m = std::min(f / rate, 0.5);
    const double wc = 2.0 * M_PI * m;
    const double e = wc * wc;
    k = (1.0029 + 0.0526 * wc - 0.0926 * e + 0.0218 * e * wc) * q;
    g = 0.9892 * wc - 0.4242 * e + 0.1381 * e * wc - 0.0202 * e * e;
}

} // namespace

TEST(XpanderFilter, ModeTableRowsAndTexts)
{
    ASSERT_EQ(xpanderModes.size(), 37u);
    struct Row
    {
        int mode;
        const char* name;
        // Weights of the shaped input, then of stages one to four.
        std::array<float, 5> mix;
    };
    // With x for one low-pass stage the weights are polynomials in x. HP4 is (1 - x)^4, hence 1,
    // -4, 6, -4, 1. BP2 is 2x(1 - x), and at the cutoff x = 1 / (1 + j) makes that exactly 1. N2
    // is (1 - x)^2 + x^2, which is j/2 - j/2 = 0 there.
    const Row rows[] = {
        {0, "LP1", {0, 1, 0, 0, 0}},
        {1, "LP2", {0, 0, 1, 0, 0}},
        {2, "LP3", {0, 0, 0, 1, 0}},
        {3, "LP4", {0, 0, 0, 0, 1}},
        {4, "HP1", {1, -1, 0, 0, 0}},
        {5, "HP2", {1, -2, 1, 0, 0}},
        {6, "HP3", {1, -3, 3, -1, 0}},
        {7, "HP4", {1, -4, 6, -4, 1}},
        {8, "BP2", {0, 2, -2, 0, 0}},
        {9, "BP4", {0, 0, 4, -8, 4}},
        {10, "N2", {1, -2, 2, 0, 0}},
        {11, "N4", {1, -4, 8, -8, 4}},
        {12, "AP3", {1, -3, 6, -4, 0}},
        {13, "A3L1", {0, 1, -3, 6, -4}},
        {14, "PK2", {-1, 2, 0, 0, 0}},
        {15, "PK4", {1, -4, 4, 0, 0}},
        {16, "L3H1", {0, 0, 0, 1, -1}},
        {17, "L1H3", {0, 1, -3, 3, -1}},
        {18, "H2L1", {0, 1, -2, 1, 0}},
        {19, "L2H1", {0, 0, 1, -1, 0}},
        {20, "N2L1", {0, -1, 2, 0, 0}},
        {21, "N2L2", {0, 0, 1, -2, 2}},
        {22, "N2H2", {1, -4, 7, -6, 2}},
        {23, "H1N2L1", {0, 4, -12, 16, -8}},
        {24, "NP2", {1, -1, 1, 0, 0}},
        {25, "NP4", {1, 0, -1, 2, -1}},
        {26, "N2P2T", {-1, 4, -5.25f, 2.5f, 0}},
        {27, "N2L2T", {0, 0, 4, -8, 5}},
        {28, "N2H2T", {1, -4, 6.25f, -4.5f, 1.25f}},
        {29, "N2H1L1T", {0, 2, -6, 6.5f, -2.5f}},
        {30, "P2N2T", {-0.25f, 1, -2.25f, 2.5f, 0}},
        {31, "L2N2T", {0, 0, 0.25f, -0.5f, 1.25f}},
        {32, "H2N2T", {1, -4, 10, -12, 5}},
        {33, "H1L1N2T", {0, 0.5f, -1.5f, 3.5f, -2.5f}},
        {34, "N2P2N2T", {1, -4, 10.25f, -12.5f, 6.25f}},
        {35, "N2N2AT", {0.25f, -1, 2.75f, -3.5f, 2.5f}},
        {36, "N2N2BT", {1, -4, 7.25f, -6.5f, 2.5f}},
    };
    // The row numbers run from 0 to 36 without gaps, so with equal sizes the loop below reaches
    // every mode; a mode added to the table fails here until it gets a row.
    ASSERT_EQ(std::size(rows), xpanderModes.size());
    const ParameterDescription<int>& mode = ParameterRegistry::instance().findInt(XpanderFilter::modeId());
    for (const Row& r : rows)
    {
        EXPECT_STREQ(xpanderModes[static_cast<std::size_t>(r.mode)].name, r.name);
        // Exact equality works because the fractions are quarters and halves, which a float holds
        // without rounding.
        EXPECT_EQ(xpanderModes[static_cast<std::size_t>(r.mode)].mix, r.mix) << r.name;
        EXPECT_EQ(text(mode.valueToText(nullptr, r.mode)), r.name);
    }
    EXPECT_EQ(mode.defaultValue, 3);
    EXPECT_EQ(mode.minimum, 0);
    EXPECT_EQ(mode.maximum, 36);
    // One past the last mode the text falls back to the number, so the lookup must check its range
    // before it indexes the table.
    EXPECT_EQ(text(mode.valueToText(nullptr, 37)), "37");

    const ParameterRegistry& registry = ParameterRegistry::instance();
    const ParameterDescription<int>& over = registry.findInt(XpanderFilter::oversamplingId());
    EXPECT_EQ(text(over.valueToText(nullptr, 0)), "1x");
    EXPECT_EQ(text(over.valueToText(nullptr, 1)), "2x");
    EXPECT_FALSE(over.isModulable());
    const ParameterDescription<int>& algorithm = registry.findInt(XpanderFilter::algorithmId());
    EXPECT_EQ(text(algorithm.valueToText(nullptr, 0)), "I");
    EXPECT_EQ(text(algorithm.valueToText(nullptr, 1)), "II");
    const ParameterDescription<int>& distortion = registry.findInt(XpanderFilter::distortionTypeId());
    EXPECT_EQ(text(distortion.valueToText(nullptr, 0)), "Soft Sat");
    EXPECT_EQ(text(distortion.valueToText(nullptr, 1)), "Hard Clip");
    EXPECT_EQ(text(distortion.valueToText(nullptr, 2)), "Linear");
    EXPECT_EQ(text(distortion.displayName), "Distortion Type");
    EXPECT_FALSE(distortion.isModulable());
    // The identifier and the name shown to the user differ here.
    EXPECT_EQ(text(registry.findFloat(XpanderFilter::fatId()).displayName), "Boost");
}

TEST(XpanderFilter, SaturatorsAndMakeUpGains)
{
    struct Row
    {
        float driveDb;
        std::int32_t type;
        float makeUp;
        float tolerance;
    };
    // The make-up gain is the reciprocal of the saturator's output at the drive gain. At 20 dB the
    // gain is 10: the soft curve x(27 + x^2) / (27 + 9x^2) gives 1270 / 927 = 1.37, so 0.72992;
    // the hard clip gives 1, so 1; the linear type gives 10, so 0.1.
    const Row rows[] = {
        {-20, XpanderSoftSat, 10.0296f, 1e-3f}, {-20, XpanderHardClip, 10.0f, 1e-5f}, {-20, XpanderLinear, 10.0f, 1e-4f},
        {0, XpanderSoftSat, 36.0f / 28.0f, 1e-5f}, {0, XpanderHardClip, 1.0f, 0.0f},  {0, XpanderLinear, 1.0000003f, 1e-6f},
        {20, XpanderSoftSat, 0.72992f, 1e-4f},  {20, XpanderHardClip, 1.0f, 0.0f},    {20, XpanderLinear, 0.1f, 1e-5f},
    };
    for (const Row& r : rows)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect("XpanderFilter");
        e->setFloatParameter(XpanderFilter::driveId(), r.driveDb);
        // Read straight after the setter, with no rig or render, so the setter itself must convert
        // the decibels to a linear gain.
        const float gain = stateOf(*e).driveGain;
        EXPECT_NEAR(gain, std::pow(10.0f, 0.05f * r.driveDb), 1e-6f);
        // The getter has to convert back to decibels, hence a small tolerance instead of equality.
        EXPECT_NEAR(e->getFloatParameter(XpanderFilter::driveId()), r.driveDb, 1e-5f);
        EXPECT_NEAR(xpanderMakeUpGain(gain, r.type), r.makeUp, r.tolerance) << r.driveDb << " dB, type " << r.type;
    }
    std::unique_ptr<BasicProcessingElement> e = createEffect("XpanderFilter");
    EXPECT_EQ(e->getFloatParameter(XpanderFilter::driveId()), 0.0f);
    EXPECT_EQ(xpanderSaturate(1.0f, XpanderSoftSat), 28.0f / 36.0f);
    EXPECT_EQ(xpanderSaturate(-3.0f, XpanderHardClip), -1.0f);
    // The soft curve does not level off: for large inputs it grows like x / 9, so 900 comes out
    // near 100. Its output must not be taken as bounded by 1.
    EXPECT_NEAR(xpanderSaturate(900.0f, XpanderSoftSat), 900.0f / 9.0f, 1.0f);
    EXPECT_NEAR(xpanderSaturate(0.5f, XpanderLinear), 0.5f, 1e-6f);
}

TEST(XpanderFilter, AlgorithmOneCoefficientsRescaleTheStages)
{
    struct Row
    {
        float freq, q, tracking;
        int note;
        std::int32_t type;
        double k, g; // expected, 0: from the polynomials in double
    };
    // With tracking at 1, note 84 lies 24 semitones above 60 and multiplies the cutoff by 4: 20000
    // Hz becomes 80000 Hz, and 80000 / 88200 is held at 0.5.
    const Row rows[] = {
        {1000, 1, 0, 60, XpanderSoftSat, 1.006185, 0.068365},
        {20000, 1, 1, 84, XpanderSoftSat, 0.930159, 1.23528}, // f / R past 0.5
        {500, 0.4f, 1, 72, XpanderHardClip, 0, 0},
        {15000, 0.8f, 1, 72, XpanderLinear, 0, 0}, // 30 kHz: the linear fade
        {15000, 0.8f, 1, 72, XpanderSoftSat, 0, 0},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("XpanderFilter", {{"Freq", r.freq}, {"Q", r.q}, {"KeyTracking", r.tracking}}, 44100.0f, 1);
        // Written to the member directly, before the render below designs the coefficients from
        // it.
        static_cast<XpanderFilter&>(*t.element).distortionType = r.type;
        // The note has to arrive before the render, or the coefficients would be designed for
        // another pitch.
        t.element->startVoice(t.rig.context, noteOn(r.note));
        t.rig.render(benchSilence(1, 8), {});
        const XpanderFilterState& s = stateOf(*t.element);
        EXPECT_TRUE(s.oversampled);
        // Oversampling is not set in these rows, yet the internal rate is twice 44100, and the
        // polynomials must be evaluated at that doubled rate.
        EXPECT_EQ(s.internalRate, 88200.0f);
        double k = r.k, g = r.g;
        // Zero marks a row without literal values, so both k and g are computed here.
        if (k == 0.0)
        {
            const double f = r.freq * std::pow(2.0, (r.note - 60) * r.tracking / 12.0);
            designI(f, 88200.0, r.q, k, g);
            // At 30000 Hz the factor is 1 - 10000 / 44100, about 0.773. The min() stops the fade
            // at 44100 Hz, so the factor does not fall below about 0.454. The last row has the
            // same pitch with the soft type and must come out without the fade.
            if (r.type == XpanderLinear && f > 20000.0)
                k *= 1.0 - (std::min(44100.0, f) - 20000.0) / 44100.0;
        }
        EXPECT_NEAR(s.feedback, k, 2e-5) << r.freq << " " << r.note;
        EXPECT_NEAR(s.stageGain, g, 2e-5) << r.freq << " " << r.note;
    }

    // A retune keeps each stage's s - y proportional to the stage gain.
    FilterUnderTest t("XpanderFilter", {{"Freq", 800}, {"Q", 0.6f}}, 44100.0f, 1);
    t.rig.render(benchNoise(1, 999, 5), {});
    // A copy, because updateCoefficients() rewrites the live channel in place.
    const XpanderChannel before = stateOf(*t.element).channels[0];
    const float oldGain = stateOf(*t.element).stageGain;
    t.element->setFloatParameter(filterFreqId(), 3000.0f);
    // Called directly, with no samples rendered in between, so a change in the histories can come
    // only from the rescaling.
    stateOf(*t.element).updateCoefficients(XpanderSoftSat, 1);
    const XpanderChannel after = stateOf(*t.element).channels[0];
    const float ratio = stateOf(*t.element).stageGain / oldGain;
    // The cutoff rises by 3.75, but the fitted curve flattens with frequency, so the stage gain
    // rises by only about 3.51.
    EXPECT_GT(ratio, 3.0f);
    // The new state is y + (s - y) * ratio with y untouched. Keeping the old s would leave an
    // offset that belongs to the old gain and make the output jump on a retune.
    EXPECT_NEAR(after.s1 - after.y1, (before.s1 - before.y1) * ratio, 1e-6f);
    EXPECT_NEAR(after.s4 - after.y4, (before.s4 - before.y4) * ratio, 1e-6f);
    EXPECT_EQ(after.y2, before.y2);

    // Dividing by an old gain of 0 would give an infinite ratio and ruin the histories for good,
    // so the states must come through as they were.
    XpanderChannel fresh{1, 2, 3, 4, 0, 0.5f, 0.5f, 0.5f, 0.5f};
    xpanderRescale(fresh, 0.0f, 0.3f); // no previous gain: ratio 1
    EXPECT_EQ(fresh.s3, 3.0f);
}

TEST(XpanderFilter, AlgorithmTwoIsTheBilinearLadder)
{
    struct Row
    {
        float rate, freq, tracking;
        int note;
        std::int32_t type;
        double expectedG;
    };
    // The stage gain is 2 * tan(pi * f / rate). In the second row note 96 multiplies 20000 Hz by
    // 8, far past half the rate, so the cutoff is held at 0.499 of it, just short of the pole of
    // the tangent.
    const Row rows[] = {
        {96000, 1000, 0, 60, XpanderSoftSat, 2.0 * std::tan(M_PI * 1000.0 / 96000.0)},
        {44100, 20000, 1, 96, XpanderSoftSat, 2.0 * std::tan(M_PI * 0.499)},
        {48000, 5000, 0, 60, XpanderHardClip, 2.0 * std::tan(M_PI * 5000.0 / 48000.0)},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("XpanderFilter", {{"Freq", r.freq}, {"Q", 0.7f}, {"KeyTracking", r.tracking},
                                            {"Algorithm", 1}, {"Oversampling", 0}},
                          r.rate, 1);
        t.element->startVoice(t.rig.context, noteOn(r.note));
        t.rig.render(benchSilence(1, 8), {});
        EXPECT_FALSE(stateOf(*t.element).oversampled);
        // The expected gains run from about 0.065 to about 637, so the tolerance has to be
        // relative.
        EXPECT_NEAR(stateOf(*t.element).stageGain, r.expectedG, 1e-4 * r.expectedG) << r.rate << " " << r.freq;
        // Q goes into the feedback unchanged here, without the frequency-dependent factor of
        // Algorithm I.
        EXPECT_FLOAT_EQ(stateOf(*t.element).feedback, 0.7f);
        // At the cap half the gain is tan(pi * 0.499), about 318.3, just inside this bound.
        EXPECT_LE(stateOf(*t.element).stageGain * 0.5f, 320.0f);
    }
}

TEST(XpanderFilter, OversamplingFollowsAlgorithmRateAndSetting)
{
    struct Row
    {
        int algorithm, oversampling;
        float rate;
        bool oversampled;
    };
    const Row rows[] = {
        {0, 1, 44100, true},  {0, 0, 44100, true},  {0, 0, 48000, true},  {0, 0, 96000, false},
        {0, 1, 96000, true},  {1, 0, 44100, false}, {1, 0, 192000, false}, {1, 1, 44100, true},
        {1, 1, 192000, true},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("XpanderFilter", {{"Algorithm", r.algorithm}, {"Oversampling", r.oversampling}}, r.rate, 2);
        // A block is rendered before the state is read, so the check covers the rate the
        // processing really used.
        t.rig.render(benchNoise(2, 64, 3), {});
        EXPECT_EQ(stateOf(*t.element).oversampled, r.oversampled) << r.algorithm << " " << r.oversampling << " " << r.rate;
        EXPECT_EQ(stateOf(*t.element).internalRate, r.oversampled ? 2.0f * r.rate : r.rate);
    }
}

TEST(XpanderFilter, SmallSignalResponsesOfTheBilinearLadder)
{
    // Algorithm II at the element's rate, the "Linear" shaper, no resonance: every stage is the
    // one-pole 1 / (1 + s) under the bilinear transform prewarped to the cutoff, so LPn is
    // (1 / (1 + s))^n and HPn (s / (1 + s))^n exactly: -3 dB per stage at the cutoff, unity far
    // into the pass band, n x 6 dB per octave beyond.
    struct Mode
    {
        int mode, poles;
        bool highPass;
    };
    const Mode modes[] = {{0, 1, false}, {1, 2, false}, {2, 3, false}, {3, 4, false}, {4, 1, true},
                          {5, 2, true},  {6, 3, true},  {7, 4, true}};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float freq : {200.0f, 1000.0f, 5000.0f})
            for (const Mode& m : modes)
            {
                FilterUnderTest t("XpanderFilter",
                                  {{"Freq", freq}, {"Mode", m.mode}, {"Algorithm", 1}, {"Oversampling", 0},
                                   {"DistortionType", 2}},
                                  rate, 1);
                for (double ratio : {0.05, 0.5, 1.0, 2.0, 4.0})
                {
                    const double hz = freq * ratio;
                    // Leaves out probes too close to half the rate: 4 * 5000 Hz is skipped at
                    // 44100 Hz, where the limit is 19845 Hz, but kept at 48000 Hz, where it is
                    // 21600 Hz.
                    if (hz > rate * 0.45)
                        continue;
                    // The ratio of tangents is the prewarping. At hz = freq it is exactly 1, so s
                    // = j and a stage has the magnitude 1 / sqrt(2).
                    const std::complex<double> s(0.0, std::tan(M_PI * hz / rate) / std::tan(M_PI * freq / rate));
                    const std::complex<double> stage = m.highPass ? s / (1.0 + s) : 1.0 / (1.0 + s);
                    // The stages are identical and in series, so their decibels add up. HP4 at
                    // 0.05 of the cutoff is about 4 * -26 = -104 dB and is skipped below.
                    const double expected = m.poles * db(stage);
                    if (expected < -80.0)
                        continue; // below the float resolution of the measurement
                    EXPECT_NEAR(db(t.response(hz)), expected, 0.02) << rate << " " << freq << " mode " << m.mode << " at " << hz;
                    if (ratio == 1.0)
                    {
                        EXPECT_NEAR(expected, -3.0103 * m.poles, 1e-3);
                    }
                }
            }
}

TEST(XpanderFilter, AlgorithmOnePassesDirectCurrentAtUnity)
{
    for (float rate : {44100.0f, 96000.0f})
        for (int oversampling : {0, 1})
            for (float freq : {100.0f, 2000.0f, 20000.0f})
            {
                // The mode is not set, so this measures the default, LP4, where a constant passes
                // through all four stages and a wrong gain in one of them would show. The linear
                // type keeps the level of 0.25 from being bent by the shaper.
                FilterUnderTest t("XpanderFilter", {{"Freq", freq}, {"DistortionType", 2}, {"Oversampling", oversampling}},
                                  rate, 1);
                EXPECT_NEAR(t.settle(0.25f, 20000), 0.25f, 1e-3f) << rate << " " << freq << " " << oversampling;
            }
}

TEST(XpanderFilter, EveryModeIsItsMixOfInputAndStages)
{
    // The recurrences do not depend on the mode, so each mode's output is its row's mix of the
    // outputs of LP1..LP4 (the stages) and HP1 + LP1 (the shaped input), nonlinear shaper included.
    for (int algorithm : {0, 1})
    {
        const Channels in = benchNoise(1, 2048, 17 + algorithm);
        // Each call builds a new element, so every run starts from the same empty histories and
        // gets the same noise; reusing one element would carry history over from the mode before.
        auto run = [&](int mode)
        {
            FilterUnderTest t("XpanderFilter", {{"Freq", 1500}, {"Q", 0.8f}, {"Drive", 6}, {"Mode", mode},
                                                {"Algorithm", algorithm}},
                              44100.0f, 1);
            return t.rig.render(in, {})[0];
        };
        // Modes 0 to 3 are LP1 to LP4, so each of these runs is one stage output by itself.
        std::array<std::vector<float>, 4> y{run(0), run(1), run(2), run(3)};
        const std::vector<float> hp1 = run(4);
        for (int mode = 0; mode < xpanderModeCount; ++mode)
        {
            const std::array<float, 5>& c = xpanderModes[static_cast<std::size_t>(mode)].mix;
            const std::vector<float> out = run(mode);
            double worst = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i)
            {
                // HP1 is the shaped input minus stage one, so adding stage one back recovers the
                // shaped input, which no mode outputs alone.
                const double u = static_cast<double>(hp1[i]) + y[0][i];
                const double expected = c[0] * u + c[1] * y[0][i] + c[2] * y[1][i] + c[3] * y[2][i] + c[4] * y[3][i];
                worst = std::max(worst, std::abs(expected - out[i]));
            }
            // The weights go up to 16, in H1N2L1, and multiply the float rounding of the stage
            // outputs, so the limit is wider than for a single stage.
            EXPECT_LT(worst, 2e-4) << xpanderModes[static_cast<std::size_t>(mode)].name << " algorithm " << algorithm;
        }
    }
    // "LP4" through its own output form and through the general mix agree.
    for (int algorithm : {0, 1})
        for (std::int32_t type : {XpanderSoftSat, XpanderHardClip, XpanderLinear})
        {
            // b is a copy taken before processing, because xpanderProcess() overwrites its buffer.
            // Each run also has its own channel, so neither sees the other's history.
            std::vector<float> a = benchNoise(1, 1001, 9)[0], b = a;
            XpanderChannel ra, rb;
            XpanderCoefficients c{0.9f, 0.2f, 0.5f, {0, 0, 0, 0, 1}};
            // The last argument selects the short form, which is right only for the mix {0, 0, 0,
            // 0, 1}. Both forms must agree bit for bit, so switching between them cannot be heard.
            xpanderProcess(ra, a.data(), 1001, c, algorithm, type, true);
            xpanderProcess(rb, b.data(), 1001, c, algorithm, type, false);
            EXPECT_EQ(a, b) << algorithm << " " << type;
        }
}

TEST(XpanderFilter, TwoLaneAndPerChannelPathsAgree)
{
    for (std::int32_t type : {XpanderSoftSat, XpanderHardClip, XpanderLinear})
        for (int mode : {3, 7, 30})
            for (int oversampling : {0, 1})
            {
                const Channels in = benchNoise(2, 960, 23);
                const BenchValues values{{"Freq", 900}, {"Q", 0.9f}, {"Mode", mode}, {"Oversampling", oversampling},
                                         {"DistortionType", type}};
                FilterUnderTest pairs("XpanderFilter", values, 48000.0f, 2);
                FilterUnderTest singles("XpanderFilter", values, 48000.0f, 2);
                // The two stereo elements have equal values and equal input. Only the list given
                // to render differs, 8 against 4, so any difference comes from the path that this
                // selects.
                const unsigned eight[] = {8}, four[] = {4};
                const Channels a = pairs.rig.render(in, eight);
                const Channels b = singles.rig.render(in, four);
                // Each channel of the stereo bus as on a bus of its own.
                FilterUnderTest mono("XpanderFilter", values, 48000.0f, 1);
                // The second channel rendered alone. Comparing it with a[1] shows any leakage from
                // the first channel when both are processed together.
                const std::vector<float> c = mono.rig.render(Channels{in[1]}, four)[0];
                float worst = 0.0f;
                for (std::size_t i = 0; i < in[0].size(); ++i)
                    worst = std::max({worst, std::abs(a[0][i] - b[0][i]), std::abs(a[1][i] - b[1][i]),
                                      std::abs(c[i] - a[1][i])});
                // The same recurrences, up to the rounding of contracted multiply-adds.
                EXPECT_LT(worst, 1e-5f) << type << " " << mode << " " << oversampling;
            }
}

TEST(XpanderFilter, FullResonanceStaysBoundedEverywhere)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (int algorithm : {0, 1})
            for (int oversampling : {0, 1})
                for (int type : {0, 1, 2})
                {
                    // Each setting pushes the loop hard: note 96 with full tracking asks for
                    // 160000 Hz, Q is at 1, 20 dB of drive multiplies by 10, and the weights of
                    // mode 11, N4, add up to 25 in magnitude.
                    FilterUnderTest t("XpanderFilter", {{"Freq", 20000}, {"Q", 1}, {"Drive", 20}, {"Algorithm", algorithm},
                                                        {"Oversampling", oversampling}, {"DistortionType", type},
                                                        {"Mode", 11}, {"KeyTracking", 1}},
                                      rate, 2);
                    t.element->startVoice(t.rig.context, noteOn(96));
                    // As many frames as the rate, one second, which gives a slowly growing
                    // oscillation time to show.
                    Channels in = benchNoise(2, static_cast<unsigned>(rate), 31);
                    for (auto& c : in)
                        for (float& x : c)
                            x *= 4.0f;
                    float peak = 0.0f;
                    EXPECT_TRUE(allFinite(t.rig.render(in, {}), peak)) << rate << " " << algorithm << " " << type;
                    // A wide limit meant to catch divergence, not to fix a level: input peaks,
                    // drive and mix weights already allow outputs well above 1.
                    EXPECT_LT(peak, 1e4f) << rate << " " << algorithm << " " << oversampling << " " << type;
                }
}

TEST(XpanderFilter, VoiceNotesAreWholeNumbersAndRetune)
{
    FilterUnderTest t("XpanderFilter", {{"Freq", 1000}, {"KeyTracking", 1}, {"Algorithm", 1}, {"Oversampling", 0}},
                      96000.0f, 1);
    t.element->startVoice(t.rig.context, noteOn(72));
    // The note is in the state as soon as the voice starts, before any block; the stage gain is
    // checked only after the render that follows.
    EXPECT_EQ(stateOf(*t.element).note, 72);
    t.rig.render(benchSilence(1, 4), {});
    // Note 72 is 12 semitones above 60, so full tracking doubles 1000 Hz to 2000 Hz.
    EXPECT_NEAR(stateOf(*t.element).stageGain, 2.0 * std::tan(M_PI * 2000.0 / 96000.0), 1e-5);
    EngineEvent off = noteOn(48);
    // 128 is the MIDI note-off status.
    off.type = 128;
    // The release event carries its own note and retunes too: 48 is an octave below 60, so the
    // cutoff falls to 500 Hz.
    t.element->releaseVoice(t.rig.context, off);
    t.rig.render(benchSilence(1, 4), {});
    EXPECT_NEAR(stateOf(*t.element).stageGain, 2.0 * std::tan(M_PI * 500.0 / 96000.0), 1e-5);
}

TEST(XpanderFilter, LegacyDistortionSpellingAtEveryVersion)
{
    struct Row
    {
        const char* xml;
        int distortion;
    };
    // A whole number under the old spelling wins over the current attribute, whatever the root
    // element or version. Text that is not a whole number, such as 1.5 or hard, is ignored and
    // leaves the current attribute's value. With neither attribute the default, 0, remains.
    const Row rows[] = {
        {R"(<TollicProgram><XpanderFilter DistorsionType="1"/></TollicProgram>)", 1},
        {R"(<ZEQ4><XpanderFilter DistorsionType="2"/></ZEQ4>)", 2},
        {R"(<ZEQ4><XpanderFilter XpanderFilterVersion="3" DistorsionType="1"/></ZEQ4>)", 1},
        {R"(<ZEQ4><XpanderFilter DistortionType="2" DistorsionType="1"/></ZEQ4>)", 1},
        {R"(<ZEQ4><XpanderFilter DistortionType="2" DistorsionType="1.5"/></ZEQ4>)", 2},
        {R"(<ZEQ4><XpanderFilter DistortionType="2" DistorsionType="hard"/></ZEQ4>)", 2},
        {R"(<TollicProgram><XpanderFilter/></TollicProgram>)", 0},
    };
    for (const Row& r : rows)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect("XpanderFilter");
        const std::string xml(r.xml);
        XmlLoadContext load;
        // Stops the test on a failed load, since the values read below would then be just the
        // defaults.
        ASSERT_TRUE(Element::loadFromXmlText(*e, std::vector<char>(xml.begin(), xml.end()), load)) << xml;
        EXPECT_EQ(e->getIntParameter(XpanderFilter::distortionTypeId()), r.distortion) << xml;
        // No legacy cutoff rule here.
        EXPECT_EQ(e->getFloatParameter(filterFreqId()), 1000.0f) << xml;
    }
}

TEST(XpanderFilter, NoFramesLeaveEverythingAlone)
{
    FilterUnderTest t("XpanderFilter", {{"Freq", 700}, {"Q", 0.5f}}, 44100.0f, 2);
    t.rig.render(benchNoise(2, 300, 2), {});
    const XpanderChannel before = stateOf(*t.element).channels[1];
    // Two channels with no samples. Such a block must not advance the histories, so the copies
    // taken before and after it are compared exactly.
    t.rig.render(Channels(2), {});
    const XpanderChannel after = stateOf(*t.element).channels[1];
    EXPECT_EQ(before.s2, after.s2);
    EXPECT_EQ(before.y4prev, after.y4prev);
}
