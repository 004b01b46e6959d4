/*
 * Measures the ARP4023 element against values worked out by hand: its coefficients, its diode
 * feedback table, its small-signal response and its behaviour when driven hard. Most tests render
 * through FilterUnderTest and then look into the element's shared state. Coefficients are read
 * after a frame has been rendered, which Designed does in its constructor. Tests that step the
 * model directly work on a copy of a channel, so the rendered element and the bare model run
 * separately from the same starting point.
 */
#include "engine/effects/filters/ARP4023.h"

#include "FilterTestSupport.h"
#include "engine/dsp/drive/DiodeClipperTable.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

ARP4023::State& stateOf(BasicProcessingElement& e)
{
    // The cast is unchecked, so the element passed in must have been created as "ARP4023".
    return static_cast<ARP4023::State&>(*e.getProcessingSharedState());
}

double db(std::complex<double> h)
{
    // A magnitude of 1 gives 0 dB and one half gives about -6 dB; a zero response gives minus
    // infinity.
    return 20.0 * std::log10(std::abs(h));
}

EngineEvent noteOn(int note)
{
    EngineEvent e{};
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

// A filter whose channels hold their coefficients (one silent frame rendered).
struct Designed : FilterUnderTest
{
    Designed(const BenchValues& values, float rate, unsigned width = 1)
        : FilterUnderTest("ARP4023", values, rate, width)
    {
        // The constructor of the base leaves the coefficients to the first render. Silence is used
        // so that no signal is fed into the voltages before a test starts.
        rig.render(benchSilence(width, 1), {});
    }
    ARP4023::Channel& channel(std::size_t c = 0) { return stateOf(*element).channels[c]; }
};

} // namespace

TEST(ARP4023, RegisteredHiddenWithItsOwnValuesForANewElement)
{
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String("ARP4023"));
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->hidden);
    std::unique_ptr<BasicProcessingElement> e = createEffect("ARP4023");
    EXPECT_FLOAT_EQ(e->getFloatParameter(filterQId()), 0.7f);
    EXPECT_FALSE(e->getBoolParameter(ARP4023::opaSaturationId()));
    EXPECT_TRUE(e->getBoolParameter(ARP4023::otaSaturationId()));
    EXPECT_EQ(e->getIntParameter(ARP4023::oversamplingId()), 1);
    EXPECT_EQ(e->getFloatParameter(ARP4023::voltageReferenceId()), 5.0f);
}

TEST(ARP4023, CoefficientsAndTheFeedbackRow)
{
    struct Row
    {
        float q;
        std::uint32_t row;
    };
    // The row does not grow in proportion to Q: half resonance picks row 28 of 93. The pair 0.867
    // and 0.868 straddles a row boundary, so a change in rounding shows up here.
    const Row rows[] = {{0, 0}, {0.5f, 28}, {0.867f, 49}, {0.868f, 50}, {1, 93}};
    for (const Row& r : rows)
        for (bool ota : {true, false})
        {
            Designed t({{"Q", r.q}, {"OTA_Saturation", ota}, {"Oversampling", 2}, {"Freq", 1000}}, 48000.0f);
            const ARP4023::Channel& c = t.channel();
            EXPECT_EQ(c.row, r.row) << r.q;
            EXPECT_NEAR(c.resonance, 0.98 * r.q, 1e-7);
            // The angle uses the oversampled rate, 2 x 48000 = 96000, which makes W about 20.05 at
            // 1000 Hz. Pi is written as its single-precision value: M_PI would shift W by about 3
            // parts in 10^8, more than the tolerance of 1 in 10^9.
            const double W = 612.438543288493 * std::tan(3.1415927410125732 * 1000.0 / 96000.0);
            EXPECT_NEAR(c.W, W, 1e-9 * W);
            if (ota)
            {
                // L is compared in the saturating variant and P and K in the linear one, so each
                // pass looks at the coefficients of its own model.
                EXPECT_NEAR(c.L, 0.052 * W, 1e-12);
            }
            else
            {
                EXPECT_NEAR(c.P[1], W / 1240.0, 1e-12);
                EXPECT_NEAR(c.K[3], 1.0 + 0.5 * 0.0016022388617695127 * W, 1e-12);
            }
            // A one-pole coefficient for about 7.2 Hz, again at the oversampled rate:
            // exp(-0.000473), or roughly 0.99953.
            EXPECT_NEAR(c.dcTracker.coefficient, std::exp(-2.0 * M_PI * 7.227088506579572 / 96000.0), 1e-6);
        }
}

TEST(ARP4023, FeedbackTableSpotChecks)
{
    // The row a resonance picks holds the diode network's output at 0.4 V steps from -20 V.
    for (float q : {0.0f, 0.3f, 0.7f, 1.0f})
    {
        Designed t({{"Q", q}}, 44100.0f);
        const int row = static_cast<int>(t.channel().row);
        const DiodeClipperCircuit circuit = diodeClipperCircuit(diodeClipperTaper(row));
        for (int column : {0, 30, 50, 51, 77, 100})
        {
            // Column 0 stands for -20 V, column 50 for 0 V, column 51 for 0.4 V and column 100 for
            // 20 V, so the list covers both ends, the centre and points between.
            const double u = 0.4 * column - 20.0;
            const double v = solveDiodeVoltage(circuit, u);
            // The expected output joins the diode's sinh current at the solved voltage, scaled by
            // c0, with a part linear in the input, scaled by c1.
            const double expected = circuit.c0 * DiodeClipperTable::kSaturation * std::sinh(DiodeClipperTable::kExponent * v) +
                                    circuit.c1 * u;
            const double* values = diodeClipperTable().row(row);
            EXPECT_NEAR(values[column], expected, 1e-9 + 1e-9 * std::abs(expected)) << q << " " << column;
            EXPECT_NEAR(diodeClipperRead(values, u), values[column], 1e-12);
        }
        // Between columns the read interpolates, and the slope is the segment's.
        const double* values = diodeClipperTable().row(row);
        // 0.1 V falls at column (0.1 + 20) / 0.4 = 50.25, hence the weights 0.75 and 0.25. The
        // slope factor 2.5 is 1 / 0.4, the inverse of the column step.
        EXPECT_NEAR(diodeClipperRead(values, 0.1), 0.75 * values[50] + 0.25 * values[51], 1e-12);
        EXPECT_NEAR(diodeClipperSlope(values, 0.1), 2.5 * (values[51] - values[50]), 1e-12);
        // 25 V is past the last column at 20 V. The slope there carries on from the last segment
        // instead of dropping to zero.
        EXPECT_NEAR(diodeClipperSlope(values, 25.0), 2.5 * (values[100] - values[99]), 1e-12);
    }
}

TEST(ARP4023, SmallSignalTwoPoleLowPass)
{
    struct Row
    {
        float rate;
        int oversampling;
    };
    const Row rows[] = {{44100, 1}, {44100, 2}, {48000, 3}, {96000, 1}, {96000, 4}};
    for (const Row& r : rows)
        for (float freq : {500.0f, 1000.0f})
        {
            FilterUnderTest t("ARP4023", {{"Q", 0}, {"Freq", freq}, {"Oversampling", r.oversampling}}, r.rate, 1);
            // Two equal poles give 1 / (1 + x^2) at x times the cutoff: about -0.5 dB at a
            // quarter, -6 dB at the cutoff, and -24.6 and -36.3 dB at four and eight times it,
            // close to 12 dB per octave.
            const double pass = db(t.quietResponse(freq / 4.0, 0.1f));
            EXPECT_NEAR(pass, 0.0, 1.5) << r.rate << " " << r.oversampling << " " << freq;
            EXPECT_NEAR(db(t.quietResponse(freq, 0.1f)), -6.0, 1.0) << r.rate << " " << r.oversampling << " " << freq;
            const double octave = db(t.quietResponse(freq * 8.0, 0.1f)) - db(t.quietResponse(freq * 4.0, 0.1f));
            EXPECT_NEAR(octave, -12.0, 1.5) << r.rate << " " << r.oversampling << " " << freq;
        }
}

TEST(ARP4023, OversampledRunIsTheMeanOfTheHeldModel)
{
    for (int n : {1, 2, 3, 4})
    {
        Designed t({{"Q", 0.6f}, {"Freq", 2500}, {"Oversampling", n}, {"VoltageReference", 7}}, 44100.0f);
        // The copy has to be taken before the render, which moves the element's own channel on;
        // both then start from the same voltages.
        ARP4023::Channel copy = t.channel();
        const std::vector<float> x = benchNoise(1, 300, 19)[0];
        const std::vector<float> out = t.rig.render({x}, {})[0];
        std::vector<float> work(x.size() * n);
        // Each input sample is scaled by the voltage reference of 7 and held for n steps.
        // Averaging the n results and dividing by 7 undoes both, giving the frame the element
        // should output.
        for (std::size_t i = 0; i < x.size(); ++i)
            for (int j = 0; j < n; ++j)
                work[i * n + j] = x[i] * 7.0f;
        copy.process(work.data(), static_cast<std::uint32_t>(work.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            float sum = 0.0f;
            for (int j = 0; j < n; ++j)
                sum += work[i * n + j];
            ASSERT_NEAR(out[i], sum / static_cast<float>(n) / 7.0f, 1e-6f) << n << " frame " << i;
        }
    }
}

TEST(ARP4023, NewtonStopsAtItsCapAndStaysFinite)
{
    // A loud input at full resonance, the cutoff at its cap at the rate itself: no variant
    // passes the cap of applied steps, and every voltage stays finite (within the rails with
    // OPA on).
    for (bool ota : {true, false})
        for (bool opa : {true, false})
        {
            Designed t({{"Q", 1}, {"Freq", 20000}, {"OTA_Saturation", ota}, {"OPA_Saturation", opa}}, 44100.0f);
            ARP4023::Channel c = t.channel();
            int most = 0, capped = 0;
            for (int i = 0; i < 20000; ++i)
            {
                // The factor switches between 1 and -3 within every 97 samples, so the input
                // reaches a magnitude near 6 and jumps in sign, which gives the solver poor
                // starting points.
                const double x = 2.0 * std::sin(2.0 * M_PI * 0.0173 * i) * (i % 97 < 50 ? 1.0 : -3.0);
                const int steps = c.step(x);
                most = std::max(most, steps);
                capped += steps == ARP4023::maxNewtonSteps;
                ASSERT_TRUE(std::isfinite(c.V0) && std::isfinite(c.V1)) << ota << opa << " at " << i;
                if (opa)
                {
                    // Without OPA saturation nothing is asserted about the size of the voltages,
                    // just that they are finite.
                    ASSERT_LE(std::max(std::abs(c.V0), std::abs(c.V1)), ARP4023::rail) << ota << opa << " at " << i;
                }
            }
            EXPECT_LE(most, ARP4023::maxNewtonSteps) << "OTA " << ota << " OPA " << opa;
            // The saturating OTAs make the residual steep enough to use every step; the linear
            // model's residual is piecewise linear and settles within a few.
            if (ota)
            {
                // Equality also proves that the input is hard enough to reach the cap; otherwise
                // the upper bound above would say little.
                EXPECT_EQ(most, ARP4023::maxNewtonSteps) << "OTA " << ota << " OPA " << opa;
            }
            std::printf("OTA %d OPA %d: %d of 20000 steps at the cap\n", ota, opa, capped);
        }
}

TEST(ARP4023, SelfOscillationStaysWithinTheRails)
{
    Designed t({{"Q", 1}, {"OPA_Saturation", 1}, {"Freq", 800}}, 48000.0f);
    ARP4023::Channel c = t.channel();
    double peak = 0.0;
    float kick = 5.0f;
    std::vector<float> block(512);
    for (int b = 0; b < 400; ++b)
    {
        std::fill(block.begin(), block.end(), 0.0f);
        // A single sample of the first block is non-zero. The other 204799 steps get silence, so
        // lasting motion comes from the feedback loop.
        block[0] = kick;
        kick = 0.0f;
        for (float& v : block)
        {
            // The kick of 5 arrives here as about 0.0079. A peak above 1 is thus more than a
            // hundred times the input and cannot be its direct passage.
            c.step(0.001584893192461114 * v);
            peak = std::max({peak, std::abs(c.V0), std::abs(c.V1)});
        }
    }
    EXPECT_LE(peak, ARP4023::rail);
    EXPECT_GT(peak, 1.0) << "full resonance oscillates on its own";

    // The element at every rate and factor, a long loud render.
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (int n : {1, 2, 3, 4})
        {
            FilterUnderTest e("ARP4023", {{"Q", 1}, {"OPA_Saturation", 1}, {"Oversampling", n}, {"Freq", 20000},
                                          {"KeyTracking", 1}},
                              rate, 2);
            // Note 84 is two octaves above 60, so full key tracking asks for 80000 Hz and the
            // cutoff cap is in force at each of these rates.
            e.element->startVoice(e.rig.context, noteOn(84));
            Channels in = benchNoise(2, static_cast<unsigned>(rate / 2), 29);
            float outPeak = 0.0f;
            EXPECT_TRUE(allFinite(e.rig.render(in, {}), outPeak)) << rate << " " << n;
            // The bound is 2 x 15 / 5 = 6, with 5 being the default voltage reference that the
            // output is divided by.
            EXPECT_LT(outPeak, 2.0f * 15.0f / 5.0f) << rate << " " << n;
        }
}

TEST(ARP4023, TopCutoffTrackedTwoOctavesUpAtTheRateItself)
{
    for (bool ota : {true, false})
        for (bool opa : {true, false})
        {
            FilterUnderTest t("ARP4023", {{"Freq", 20000}, {"KeyTracking", 1}, {"Oversampling", 1},
                                          {"OTA_Saturation", ota}, {"OPA_Saturation", opa}, {"Q", 0.5f}},
                              44100.0f, 1);
            t.element->startVoice(t.rig.context, noteOn(84));
            float peak = 0.0f;
            EXPECT_TRUE(allFinite(t.rig.render(benchNoise(1, 44100, 2), {}), peak)) << ota << " " << opa;
            EXPECT_LE(stateOf(*t.element).channels[0].cutoff, 0.49 * 44100.0 + 1e-3);
            // At 80000 Hz the angle would be 1.81 pi, where the tangent is negative. Held to 0.49
            // of the rate it stays below pi / 2, so W stays positive.
            EXPECT_GT(stateOf(*t.element).channels[0].W, 0.0);
        }
}

TEST(ARP4023, DirectCurrentIsTrackedOut)
{
    FilterUnderTest t("ARP4023", {{"Q", 0}, {"HighPassCutoff", 0}}, 48000.0f, 1);
    // Two seconds of a constant level are about 90 time constants of the 7.2 Hz tracker. The
    // high-pass cutoff is 0, so the offset has to be removed by the tracker.
    const Channels out = t.rig.render({std::vector<float>(96000, 0.2f)}, {});
    EXPECT_LT(std::abs(out[0].back()), 1e-4f);
}
