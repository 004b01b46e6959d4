// The overdrive, fuzz and tube-amp circuit models: their laws, derived values, solvers and the
// handling of non-finite input.
#include "engine/effects/drive/FuzzBender.h"
#include "engine/effects/drive/JCMAmp.h"
#include "engine/effects/drive/TSDrive.h"
#include "engine/effects/drive/VoltageText.h"

#include "DriveTestSupport.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <Eigen/LU>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Keys for the tests that loop over the three circuits. FuzzBender and JCMAmp need the
// registration done in CircuitModels::SetUp, so a test that uses this list has to be a TEST_F of
// that fixture.
const char* const circuitKeys[] = {"TSDrive", "FuzzBender", "JCMAmp"};

// Largest magnitude from index from on, 0 for an empty range. A NaN sample is skipped, because
// std::max(p, NaN) finds p < NaN false and keeps p. A peak therefore says nothing about
// finiteness; finite() checks that.
double peakOf(const std::vector<float>& x, std::size_t from = 0)
{
    double p = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

bool finite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

// The fuzz and the amp are rows that only an explicit registerEffects call adds.
class CircuitModels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerEffectTypes();
        ElementRegistry::instance().registerEffects();
    }
};

TEST_F(CircuitModels, SilenceInGivesSilenceOut)
{
    // The overdrive's state stays exactly zero.
    DriveUnderTest ts("TSDrive", {{"Drive", 1}, {"Asymmetry", 0.5}}, 48000.0f, 2, 256);
    // The comparison is exact, without a tolerance, so even a rounding residue that leaks out of
    // the solver fails here or in the two state voltages read after the loop.
    for (int b = 0; b < 8; ++b)
        for (float v : ts.run(std::vector<float>(256, 0.0f)))
            ASSERT_EQ(v, 0.0f);
    for (const auto& stage : ts.state<TSDrive::State>().stages)
    {
        EXPECT_EQ(stage.vFb, 0.0);
        EXPECT_EQ(stage.vC, 0.0);
    }
    // The fuzz and the amp sit at their operating points: zero input settles to zero output, and
    // a silent bus gives silence from the end of the tail on.
    for (const char* key : {"FuzzBender", "JCMAmp"})
    {
        // A block is 4800 samples, 0.1 s at 48 kHz, so the 40 blocks below cover 4 s. The variable
        // last keeps the final block's peak, so the settling before it is not judged.
        DriveUnderTest t(key, {}, 48000.0f, 1, 4800);
        double last = 0.0;
        for (int b = 0; b < 40; ++b)
            last = peakOf(t.run(std::vector<float>(4800, 0.0f)));
        std::printf("%s: zero input after 4 s, peak %.3g\n", key, last);
        EXPECT_LT(last, 1e-3) << key;
        // The first silent render takes up what is left of the tail and its output is ignored. The
        // second must be exactly 0, a stricter demand than the 1e-3 allowed above for a bus that
        // carries zero-valued samples.
        t.rig.render(Channels(1, std::vector<float>(4800, 0.0f)), {}, true);
        const Channels out = t.rig.render(Channels(1, std::vector<float>(4800, 0.0f)), {}, true);
        for (std::size_t i = 0; i < 4800; ++i)
            ASSERT_EQ(out[0][i], 0.0f) << key << " frame " << i;
    }
}

TEST_F(CircuitModels, TheOverdriveIsOddSymmetricWithoutAsymmetry)
{
    const std::vector<float> x = sine(2048, 0.013, 1.0);
    std::vector<float> negated(x);
    for (float& v : negated)
        v = -v;
    for (double drive : {0.0, 0.5, 1.0})
    {
        // Two instances are needed because the clipper has memory: one instance would start the
        // negated signal from the charge left by the first. Exact equality can be asked for
        // because negating a float loses nothing, so an odd circuit rounds both signals alike.
        DriveUnderTest a("TSDrive", {{"Drive", drive}, {"InputVoltage", 2}}, 44100.0f);
        DriveUnderTest b("TSDrive", {{"Drive", drive}, {"InputVoltage", 2}}, 44100.0f);
        const std::vector<float> ya = a.run(x);
        const std::vector<float> yb = b.run(negated);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(ya[i], -yb[i]) << "drive " << drive << " sample " << i;
    }
    // Asymmetry makes one half clip earlier.
    DriveUnderTest a("TSDrive", {{"Drive", 1}, {"InputVoltage", 2}, {"Asymmetry", 1}}, 44100.0f);
    DriveUnderTest b("TSDrive", {{"Drive", 1}, {"InputVoltage", 2}, {"Asymmetry", 1}}, 44100.0f);
    const std::vector<float> ya = a.run(x);
    const std::vector<float> yb = b.run(negated);
    // For an odd circuit ya[i] + yb[i] is 0 at every sample, so the largest sum measures how far
    // the two halves differ. One sample above 1e-3 is enough.
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(ya[i] + yb[i])));
    EXPECT_GT(worst, 1e-3);
}

TEST_F(CircuitModels, DerivedResistancesAndDivisors)
{
    // The overdrive's drive taper and its level compensation.
    const struct
    {
        // The taper is geometric: half drive gives sqrt(51000 * 500000) = 159687 ohms, not the
        // arithmetic middle of 275500. The limit on the error is relative, since the values span a
        // decade and drive is passed as a float.
        double drive, ohms;
    } tapers[] = {{0.0, 51000.0}, {0.5, 51000.0 * std::sqrt(500.0 / 51.0)}, {1.0, 500000.0}};
    for (const auto& r : tapers)
    {
        TSDrive::ClipperStage s;
        s.update(static_cast<float>(r.drive), 720.0f, 61000.0f, 0.0f);
        EXPECT_NEAR(s.driveResistance(), r.ohms, r.ohms * 1e-6) << r.drive;
    }
    // Checks the table's own formula against a plain number, so that a slip in the expected value
    // is noticed apart from the model.
    EXPECT_NEAR(51000.0 * std::sqrt(500.0 / 51.0), 159687.0, 10.0);
    const struct
    {
        // The rows hold the gain at 1 up to 0.25 V and then lose 3 dB per doubling: 0.5 V is one
        // doubling, 10^(-3/20) = 0.708, and 2 V is three, 10^(-9/20) = 0.355.
        float volts;
        double gain;
    } comps[] = {{0.1f, 1.0}, {0.25f, 1.0}, {0.5f, std::pow(10.0, -0.15)}, {2.0f, std::pow(10.0, -0.45)}};
    for (const auto& r : comps)
        EXPECT_NEAR(TSDrive::levelCompensation(r.volts), r.gain, 1e-6) << r.volts;
    // Asymmetry divides the reverse diode's voltage; the corners set the capacitors.
    TSDrive::ClipperStage asym;
    // The two corners are 1 / (2 pi R C) worked out beforehand: 4700 ohms with 47 nF gives 720.48
    // Hz, and 51000 ohms with 51 pF gives 61190 Hz. The stage has to turn them back into those
    // capacitances.
    asym.update(0.0f, 720.484131f, 61189.9062f, 1.0f);
    EXPECT_DOUBLE_EQ(asym.kNeg, 0.5);
    EXPECT_NEAR(asym.Cfb, 51e-12, 1e-17);
    EXPECT_NEAR(asym.Cg, 47e-9, 1e-14);

    // The fuzz: Fuzz held at 0.01 .. 0.99 (NaN as 0.01), Gate, Pinch and Slim tapers.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* label;
        // Ra and Rb share 1000 ohms in the ratio of the held Fuzz value, so holding it at 0.01 ..
        // 0.99 keeps both at 10 ohms or more. The other three tapers are geometric, and Slim runs
        // downwards: halfway it is sqrt(500000 * 5000) = 50000 ohms.
        double fuzz, gate, pinch, slim;
        double Ra, Rb, Rg, Rp, Rs;
    } fuzzRows[] = {
        {"fuzz 0 held at 0.01", 0.0, 1.0, 0.0, 0.0, 10.0, 990.0, 33000.0, 100000.0, 500000.0},
        {"fuzz 1 held at 0.99", 1.0, 1.0, 0.0, 0.0, 990.0, 10.0, 33000.0, 100000.0, 500000.0},
        {"fuzz NaN as 0.01", nan, 1.0, 0.0, 0.0, 10.0, 990.0, 33000.0, 100000.0, 500000.0},
        {"middle fuzz", 0.5, 1.0, 0.0, 0.0, 500.0, 500.0, 33000.0, 100000.0, 500000.0},
        {"gate 0", 0.5, 0.0, 0.0, 0.0, 500.0, 500.0, 470.0, 100000.0, 500000.0},
        {"pinch 1", 0.5, 1.0, 1.0, 0.0, 500.0, 500.0, 33000.0, 500000.0, 500000.0},
        {"slim 1", 0.5, 1.0, 0.0, 1.0, 500.0, 500.0, 33000.0, 100000.0, 5000.0},
        {"gate halfway", 0.5, 0.5, 0.5, 0.5, 500.0, 500.0, std::sqrt(470.0 * 33000.0), 100000.0 * std::sqrt(5.0),
         50000.0},
    };
    for (const auto& r : fuzzRows)
    {
        FuzzBender::CircuitModel m;
        // The controls are plain fields and setup() derives the resistances from them, so they
        // must be written before the call.
        m.fuzz = r.fuzz;
        m.gate = r.gate;
        m.pinch = r.pinch;
        m.slim = r.slim;
        m.setup(48000.0);
        EXPECT_NEAR(m.Ra, r.Ra, 1e-9 * r.Ra) << r.label;
        EXPECT_NEAR(m.Rb, r.Rb, 1e-9 * r.Rb) << r.label;
        EXPECT_NEAR(m.Rg, r.Rg, 1e-9 * r.Rg) << r.label;
        EXPECT_NEAR(m.Rp, r.Rp, 1e-9 * r.Rp) << r.label;
        EXPECT_NEAR(m.Rs, r.Rs, 1e-9 * r.Rs) << r.label;
        // c is the sample period over twice the capacitance, about 47.35 at 48 kHz. It does not
        // depend on the controls, so each row expects the same value.
        EXPECT_NEAR(m.c, 1.0 / 48000.0 / (2 * 2.2e-7), 1e-9) << r.label;
        // vLim is the voltage at which a diode current of 1e-14 * (exp(v / 0.026) - 1) reaches
        // 0.02 A, found by inverting that law.
        EXPECT_NEAR(m.vLim, 0.026 * std::log1p(0.02 / 1e-14), 1e-12) << r.label;
    }
    FuzzBender::CircuitModel m;
    m.setup(48000.0);
    EXPECT_NEAR(m.vLim, 0.7364, 1e-4);
    EXPECT_NEAR(m.junction(m.vLim), 0.02, 1e-12); // exponential up to 20 mA, then its tangent
    // Ten millivolts past the limit the exponential would give 0.02 * exp(0.01 / 0.026), about
    // 29.4 mA, while the tangent gives about 27.7 mA. The straight line keeps a wild Newton guess
    // from overflowing the exponential.
    EXPECT_NEAR(m.junction(m.vLim + 0.01), 0.02 + 0.01 * m.limSlope, 1e-12);

    // The amp's power-stage divisor: min(1043 D, 116) over the allowed Drive range.
    const struct
    {
        // The row at 116 / 1043, about 0.111, is the knee where both arms of the minimum agree.
        // The rows on either side show the proportional part (1043 * 0.05 = 52.15) and the flat
        // part.
        double drive, divisor;
    } amps[] = {{0.001, 1.043}, {0.05, 52.15}, {116.0 / 1043.0, 116.0}, {0.5, 116.0}, {1.0, 116.0}};
    for (const auto& r : amps)
    {
        JCMAmp::AmpModel a;
        a.drive = r.drive;
        EXPECT_NEAR(a.powerDivisor(), r.divisor, 1e-9) << r.drive;
    }
}

TEST_F(CircuitModels, SolversConvergeWithinTheirLimitsOverALevelSweep)
{
    const double levels[] = {0.01, 0.05, 0.2, 0.5, 1.0, 2.0};
    for (double level : levels)
        for (float rate : {44100.0f, 96000.0f})
        {
            // Overdrive: Newton within 20 iterations on every sample.
            TSDrive::ClipperStage ts;
            ts.update(1.0f, 720.0f, 61000.0f, 0.5f);
            ts.start(1.0 / rate);
            int tsWorst = 0;
            // Fuzz: six iterations, going on only as far as the rescue bound.
            FuzzBender::CircuitModel fb;
            // The fuzz gets the level through inputVoltage and is later fed the bare sine. The
            // overdrive and the amp are fed the sine already multiplied by level.
            fb.inputVoltage = level;
            fb.warmUp(rate);
            int fbWorst = 0;
            // Amp: ten iterations to a step below 1e-7.
            JCMAmp::AmpModel amp;
            // Rate and drive have to be in place before rebuild(), which derives the model's
            // values from them. The amp gets no warm-up here, unlike the fuzz, which is why its
            // first sample is judged separately below.
            amp.fs = rate;
            amp.drive = 1.0;
            amp.rebuild();
            int ampWorst = 0;
            double ampStep = 0.0;
            std::size_t ampUnconverged = 0;
            // A tenth of a second, 4410 or 9600 samples, which holds 22 periods of the 220 Hz
            // sine.
            const std::size_t n = static_cast<std::size_t>(rate / 10);
            for (std::size_t i = 0; i < n; ++i)
            {
                const double x = std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / rate);
                ts.processSample(level * x);
                ASSERT_TRUE(ts.lastConverged) << "overdrive at " << level << " V, sample " << i;
                tsWorst = std::max(tsWorst, ts.lastIterations);
                float y = static_cast<float>(x);
                fb.process(&y, 1);
                ASSERT_TRUE(std::isfinite(y));
                fbWorst = std::max(fbWorst, fb.lastIterations);
                amp.processSample(level * x);
                // The first sample's step is kept as a number for a looser limit, and the later
                // ones are counted when they miss the tolerance. Without the split, the jump from
                // zero voltages would fail the count.
                if (i == 0)
                    ampStep = amp.lastStepNorm;
                else
                    ampUnconverged += amp.lastStepNorm > JCMAmp::AmpModel::tolerance ? 1 : 0;
                ampWorst = std::max(ampWorst, amp.lastIterations);
            }
            std::printf("%.2f V at %.0f Hz: overdrive %d, fuzz %d, amp %d iterations at most; amp's last step "
                        "above 1e-7 V on %zu of %zu later samples, %.3g V on the first\n",
                        level, rate, tsWorst, fbWorst, ampWorst, ampUnconverged, n, ampStep);
            EXPECT_LE(tsWorst, 20);
            // The comparison is strict because the solver hands back its limit when it has not
            // converged, so a value equal to the full bound would mean an unsolved sample. The
            // amp's check allows equality, as its first sample may use up the limit.
            EXPECT_LT(fbWorst, FuzzBender::CircuitModel::maxIterations + FuzzBender::CircuitModel::rescueIterations)
                << level;
            // Only the very first sample, which starts from node voltages of 0 far below the
            // operating point, may end at the limit; it ends within a millivolt.
            EXPECT_EQ(ampUnconverged, 0u) << level << " V at " << rate;
            EXPECT_LT(ampStep, 1e-3) << level << " V at " << rate;
            EXPECT_LE(ampWorst, JCMAmp::AmpModel::maxIterations);
        }
}

TEST_F(CircuitModels, TheFuzzSolverReturnsItsIterationIndex)
{
    FuzzBender::CircuitModel m;
    m.setup(48000.0);
    FuzzBender::Vector5 u;
    u << 0.5, 9.0, 0.0, 0.0, 0.0;
    // From far away six iterations do not reach a relative step of 1e-30: the limit comes back.
    m.v << 5.0, -5.0, 5.0, -5.0;
    EXPECT_EQ(m.solve(u, 6, 1e-30), 6);
    // From the solution itself the first step is rounding: it ends at iteration 1, never 0.
    for (int k = 0; k < 40; ++k)
        m.solve(u, 6, 1e-5);
    // Each of the 40 calls before this starts from the voltages the previous one left in m.v.
    // Together they allow up to 240 iterations, so the deliberately far start no longer matters
    // here.
    EXPECT_EQ(m.solve(u, 6, 1e-5), 1);
}

// Both circuits start at rest for the values they run with: one more zero sample moves no charge
// and gives no output, whatever the controls and the rate.
TEST_F(CircuitModels, PrepareStartsTheFuzzAndTheAmpAtTheirRestPoints)
{
    // An empty row runs the defaults. The others push controls to their ends, where a rest point
    // computed for different values would show up as moving charge.
    const BenchValues fuzzSettings[] = {{},
                                        {{"Fuzz", 1}, {"Gate", 0}, {"Pinch", 1}, {"Slim", 1}},
                                        {{"Fuzz", 0}, {"Gate", 1}, {"DCVoltage", 1}, {"InputVoltage", 2}},
                                        {{"Pinch", 0.5}, {"Slim", 0.3}, {"DCVoltage", 4.5}, {"Volume", 0}}};
    const BenchValues ampSettings[] = {{},
                                       {{"Drive", 0.001}, {"Bass", 1}, {"Middle", 0.001}},
                                       {{"Drive", 1}, {"Bass", 0.001}, {"Middle", 1}, {"Treble", 1}},
                                       {{"Drive", 0.1}, {"InputVoltage", 2}, {"OutputGain", 10}}};
    for (float rate : {44100.0f, 96000.0f})
    {
        for (const BenchValues& values : fuzzSettings)
        {
            // Two channels are prepared and the second model is examined, so a start-up that sets
            // just the first channel would fail.
            DriveUnderTest t("FuzzBender", values, rate, 2);
            const FuzzBender::State& s = t.state<FuzzBender::State>();
            ASSERT_EQ(s.models.size(), 2u);
            EXPECT_TRUE(s.dirty);
            // A copy, so the trial sample below leaves the prepared state alone.
            FuzzBender::CircuitModel m = s.models[1];
            EXPECT_EQ(m.vcc, s.dcVoltage);
            EXPECT_EQ(m.fuzz, s.fuzz);
            // A charge of exactly 0 would mean that the model had been left at its cleared state
            // and not brought to a rest point.
            EXPECT_NE(m.q2, 0.0);
            const double q[] = {m.q1, m.q2, m.q3};
            float y = 0.0f;
            m.process(&y, 1);
            EXPECT_LT(std::fabs(y), 1e-9f) << rate;
            const double after[] = {m.q1, m.q2, m.q3};
            // The absolute part of 1e-20 keeps the limit above 0 when a rest charge is itself 0,
            // where a purely relative limit would accept no rounding at all.
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::fabs(after[k] - q[k]), 1e-9 * std::fabs(q[k]) + 1e-20) << "charge " << k << " at " << rate;
        }
        for (const BenchValues& values : ampSettings)
        {
            DriveUnderTest t("JCMAmp", values, rate, 2);
            const JCMAmp::State& s = t.state<JCMAmp::State>();
            ASSERT_EQ(s.models.size(), 2u);
            JCMAmp::AmpModel m = s.models[1];
            EXPECT_DOUBLE_EQ(m.fs, rate);
            EXPECT_EQ(m.drive, s.drive);
            // Not the charges the circuit was once started from.
            EXPECT_NE(m.qa, 0.0002);
            const double qa = m.qa, qb = m.qb;
            const Eigen::Vector3d x = m.x;
            const double y = m.processSample(0.0);
            // One iteration means that the first Newton step was already below the tolerance: the
            // stored voltages were the solution before the sample ran.
            EXPECT_EQ(m.lastIterations, 1) << rate;
            EXPECT_LT(std::fabs(y), 1e-9) << rate;
            // The limit is relative to the charge without taking its magnitude, so this also
            // demands that qa, and qb below, are not negative.
            EXPECT_LE(std::fabs(m.qa - qa), 1e-12 * qa) << rate;
            EXPECT_LE(std::fabs(m.qb - qb), 1e-12 * qb) << rate;
            // The inner maximum keeps the limit at 1e-24 or more should the whole vector x be 0.
            EXPECT_LE((m.x - x).cwiseAbs().maxCoeff(), 1e-12 * std::max(1e-12, x.cwiseAbs().maxCoeff())) << rate;
        }
    }
}

TEST_F(CircuitModels, OnlyTheCircuitParametersRebuildTheModels)
{
    struct Row
    {
        const char* key;
        const char* parameter;
        double value;
        // Expected outcome: true if a change of this parameter must recompute the circuit, false
        // if it acts outside it, as the input and output scaling do.
        bool rebuilds;
    };
    const Row rows[] = {
        {"TSDrive", "InputVoltage", 1.0, false}, {"TSDrive", "OutputGain", 2.0, false},
        {"TSDrive", "Drive", 0.7, true},         {"TSDrive", "LowFreq", 300, true},
        {"TSDrive", "HighFreq", 20000, true},    {"TSDrive", "Asymmetry", 0.3, true},
        {"JCMAmp", "InputVoltage", 0.5, false},  {"JCMAmp", "OutputGain", 3.0, false},
        {"JCMAmp", "Drive", 0.9, true},          {"JCMAmp", "Bass", 0.2, true},
        {"JCMAmp", "Middle", 0.8, true},         {"JCMAmp", "Treble", 0.1, true},
    };
    for (const Row& r : rows)
    {
        DriveUnderTest t(r.key, {}, 48000.0f, 2, 64);
        // This block comes before the marker is planted, so that a rebuild still due from
        // preparation is done by then and cannot be mistaken for one caused by the parameter.
        t.run(std::vector<float>(64, 0.1f));
        // A marker in every channel's model that only a rebuild overwrites.
        if (std::string(r.key) == "TSDrive")
            for (auto& s : t.state<TSDrive::State>().stages)
                s.k1 = -1.0;
        else
            for (auto& m : t.state<JCMAmp::State>().models)
                m.K(0, 0) = 1.0;
        applyValues(*t.element, {{r.parameter, r.value}});
        t.run(std::vector<float>(64, 0.1f));
        // Starts true and is and-ed over the channels, so a rebuild that misses one of the two
        // leaves it false.
        bool rebuilt = true;
        if (std::string(r.key) == "TSDrive")
            for (auto& s : t.state<TSDrive::State>().stages)
                rebuilt = rebuilt && s.k1 != -1.0;
        else
            for (auto& m : t.state<JCMAmp::State>().models)
                rebuilt = rebuilt && m.K(0, 0) != 1.0;
        EXPECT_EQ(rebuilt, r.rebuilds) << r.key << " " << r.parameter;
    }
}

TEST_F(CircuitModels, ANonFiniteBlockIsForgottenWithinOneBlock)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const char* key : circuitKeys)
        for (float b : bad)
        {
            // A new instance for each bad value, so that no case inherits state from the one
            // before.
            DriveUnderTest t(key, {}, 48000.0f, 2, 256);
            t.run(sine(256, 0.01, 0.5));
            std::vector<float> poisoned = sine(256, 0.01, 0.5);
            // The bad sample sits inside the block, with good ones on both sides, so the circuit
            // has real state when it is hit.
            poisoned[100] = b;
            // The output of the poisoned block is dropped on purpose: it may hold non-finite
            // samples. The requirement starts with the next block.
            t.run(poisoned);
            const std::vector<float> after = t.run(sine(256, 0.01, 0.5));
            EXPECT_TRUE(finite(after)) << key << " after " << b;
            // A circuit that recovers by falling silent would pass the finite check, so some
            // output is demanded too.
            EXPECT_GT(peakOf(after), 0.0) << key;
        }
}

TEST_F(CircuitModels, VoltageTexts)
{
    const struct
    {
        // Below 1 V the text is in whole millivolts, cut off and not rounded: 0.0999 V is 99.9 mV
        // and reads 99 mV. From 1 V on it is volts with two decimals.
        float value;
        const char* text;
    } formats[] = {{0.2f, "200 mV"}, {1.5f, "1.50 V"}, {1.0f, "1.00 V"}, {0.0999f, "99 mV"}, {2.0f, "2.00 V"},
                   {0.01f, "10 mV"}};
    const struct
    {
        // Units ignore case, so MV means millivolts too. A bare number is read as volts up to 2
        // and as millivolts above: 2 gives 2 V, 2.5 gives 0.0025 V and 150 gives 0.15 V. Text
        // after the unit is refused.
        const char* text;
        bool ok;
        float value;
    } parses[] = {{"300 mv", true, 0.3f}, {"300 MV", true, 0.3f}, {"1.2V", true, 1.2f}, {" 0.5 v ", true, 0.5f},
                  {"150", true, 0.15f},   {"1.5", true, 1.5f},     {"2", true, 2.0f},     {"2.5", true, 0.0025f},
                  {"abc", false, 0.0f},   {"", false, 0.0f},       {"mV", false, 0.0f},   {"1.2 Volt", false, 0.0f}};
    // Every InputVoltage description of the three models converts the same way.
    const unsigned ids[] = {TSDrive::ids()[1], FuzzBender::ids()[4], JCMAmp::ids()[4]};
    for (unsigned id : ids)
    {
        const ParameterDescription<float>& d = ParameterRegistry::instance().findFloat(id);
        // The ids are picked by position, 1 or 4, so this name check catches a reordered parameter
        // list before the conversions are compared.
        EXPECT_EQ(d.name.toStdString(), "InputVoltage");
        for (const auto& f : formats)
        {
            EXPECT_EQ(formatVoltage(f.value).toStdString(), f.text);
            EXPECT_EQ(d.valueToText(nullptr, f.value).toStdString(), f.text);
        }
        for (const auto& p : parses)
        {
            // Starts at -1 to show whether the parser wrote to it: the failing rows expect 0, so
            // parseVoltage must store 0 even when it returns false.
            float v = -1.0f;
            EXPECT_EQ(parseVoltage(String(p.text), v), p.ok) << p.text;
            EXPECT_NEAR(v, p.value, 1e-6) << p.text;
            float w = -1.0f;
            EXPECT_EQ(d.textToValue(nullptr, String(p.text), w), p.ok) << p.text;
            // The description's own converter is held to its result just on success; what it
            // leaves in w after a failure is left open.
            if (p.ok)
            {
                EXPECT_NEAR(w, p.value, 1e-6) << p.text;
            }
        }
    }
}

// Random values of every parameter between blocks, on wide and narrow buses (run under the
// address and undefined-behaviour sanitizers by the suite).
TEST_F(CircuitModels, RandomParameterChangesBetweenBlocksStayFinite)
{
    // The fixed seed makes a failure repeatable. One generator serves the whole nest of loops, so
    // adding a key or a width changes the values drawn for the cases after it.
    std::mt19937 random(69);
    for (const char* key : circuitKeys)
        for (unsigned width : {1u, 2u, 5u})
        {
            DriveUnderTest t(key, {}, 44100.0f, width, 128);
            std::vector<ParameterInfoBase*> floats;
            // The filter on FloatKind is what makes the unchecked static_cast to
            // ParameterDescription<float> below valid.
            for (unsigned k = 0; k < t.element->getParameterCount(); ++k)
                if (ParameterInfoBase* p = t.element->getParameterAt(k); p != nullptr && p->getKind() == FloatKind)
                    floats.push_back(p);
            // With no parameters found the loops below would change nothing and the test would
            // still pass.
            ASSERT_FALSE(floats.empty());
            for (int block = 0; block < 60; ++block)
            {
                for (ParameterInfoBase* p : floats)
                {
                    const auto& d = static_cast<const ParameterDescription<float>&>(p->getDescription());
                    std::uniform_real_distribution<float> in(d.minimum, d.maximum);
                    // Each parameter changes in about one block out of three, so new values meet
                    // old ones in many combinations.
                    if (random() % 3 == 0)
                        t.element->setFloatParameter(p->getId(), in(random));
                }
                // Block lengths run from 1 to 128, the size the instance was built with, so short
                // and odd lengths are covered and the limit is not exceeded.
                const unsigned frames = 1 + random() % 128;
                Channels x = benchNoise(width, frames, static_cast<unsigned>(block));
                const Channels y = t.rig.render(x, {});
                for (const auto& c : y)
                    ASSERT_TRUE(finite(c)) << key << " block " << block;
            }
            EXPECT_EQ(t.rig.arenaFailures, 0) << key;
            // The allocation count means something just where the counter is built in, so the
            // check depends on it.
            if (AllocationCounter::available())
            {
                EXPECT_EQ(t.rig.allocationFailures, 0) << key;
            }
        }
}

// The fuzz's own 4 x 4 solve against Eigen's partial-pivoting LU, bit for bit: matrices of the
// solver's form (identity less a product), entries over many decades, ties between pivot
// candidates, a zero column and a singular matrix.
TEST(FuzzBenderLinearSolve, HasThePartialPivotingBits)
{
    using Model = FuzzBender::CircuitModel;
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> decades(-6.0, 6.0);
    const auto entry = [&]
    {
        // The factor gives sign and digits and the power of ten spreads the size from 1e-6 to 1e6,
        // so rows differ widely and the choice of pivot matters.
        return unit(generator) * std::pow(10.0, decades(generator));
    };
    long compared = 0, differing = 0;
    for (int run = 0; run < 20000; ++run)
    {
        Eigen::Matrix4d j;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                j(r, c) = entry();
        // The run number picks the kind of matrix. The first form is the identity less j times its
        // own diagonal part. The zeroed column cycles through all four positions (runs 3, 8, 13
        // and 18 give 3, 0, 1 and 2), and equal rows come once in 15 runs. The remaining runs keep
        // the plain random matrix.
        if (run % 5 == 1)
            j = Eigen::Matrix4d::Identity() - j * Eigen::Matrix4d::Identity().cwiseProduct(j);
        else if (run % 5 == 2)
            j.row(2) = -j.row(0); // equal magnitudes in every column
        else if (run % 5 == 3)
            j.col(run % 4).setZero();
        else if (run % 5 == 4 && run % 3 == 0)
            j.row(3) = j.row(1);
        Eigen::Vector4d f;
        for (int r = 0; r < 4; ++r)
            f(r) = entry();
        const Eigen::Vector4d expected = Eigen::PartialPivLU<Eigen::Matrix4d>(j).solve(f);
        const Eigen::Vector4d got = Model::solveLinear(j, f);
        for (int r = 0; r < 4; ++r)
        {
            ++compared;
            // Bytes are compared because the singular cases can give NaN, which is unequal to
            // itself under ==, and because == would take -0 and 0 as the same.
            if (std::memcmp(&expected(r), &got(r), sizeof(double)) != 0)
                ++differing;
        }
    }
    std::printf("solution entries compared: %ld\n", compared);
    EXPECT_EQ(differing, 0);
}

