// The circuit solver, the triode law and the two circuits of the optical levelling amplifier.
#include "engine/effects/dynamics/LA2ASideChain.h"
#include "engine/effects/dynamics/LA2ATubeStage.h"
#include "engine/effects/dynamics/PortHamiltonianCircuit.h"
#include "engine/effects/dynamics/PortHamiltonianPair.h"
#include "engine/effects/dynamics/TriodeModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zeq;

namespace
{

using RC = PortHamiltonianCircuit<1, 2>;

// Ports with no device behind them: their outputs stay 0.
void noDevices(const RC::Vec4&, RC::Vec4& z, RC::Mat4& p, bool)
{
    // With P at zero the Jacobian I - Kz P is the identity, and the charge update D v has no
    // device part. The circuit is then purely linear, which is what lets the first test compare it
    // with a closed-form recursion.
    z.setZero();
    p.setZero();
}

// u -> R1 -> R2 -> C -> ground, R1 a tree branch (current in, voltage out) and R2 a link, so the
// linear rows couple.
RC seriesRC(double r1, double r2, double c, double fs)
{
    const InterconnectionEntry entries[] = {{0, 8, 1}, {1, 8, -1}, {7, 8, 1}};
    RC circuit;
    RC::LinearLaw z = RC::LinearLaw::Zero();
    z(0, 0) = r1;
    // R1 takes a current and returns a voltage, so its entry is a resistance. R2 takes a voltage
    // and returns a current, so its entry is a conductance. Swapping the two forms would still
    // compile but describe another circuit.
    z(1, 1) = 1.0 / r2;
    RC::Storages q;
    // The state is the capacitor's charge, and 1/c turns it into a voltage. The test below
    // therefore divides x(0) by c before it compares.
    q(0) = 1.0 / c;
    circuit.reduce(RC::interconnection(entries), z, q, fs);
    return circuit;
}

} // namespace

TEST(PortHamiltonianCircuit, SeriesRCFollowsTheMidpointRecursion)
{
    // With these values a = (1/48000) / (2 * 10000 * 47e-9), about 0.0222, so the recursion keeps
    // (1 - a)/(1 + a), about 0.957, of the charge per sample. It is stable and forgets its past
    // within a few hundred samples.
    const double r1 = 4700.0, r2 = 5300.0, c = 47e-9, fs = 48000.0;
    RC circuit = seriesRC(r1, r2, c, fs);
    // fs dx = (u - (x + dx/2)/C)/R, solved for x[n+1] in closed form.
    const double t = 1.0 / fs, a = t / (2.0 * (r1 + r2) * c), b = t / (r1 + r2);
    double x = 0.0;
    double worst = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        // A sine with an offset exercises the steady following. The jump to -1 at sample 2000 then
        // exercises the transient, where a wrong time constant would show most clearly.
        const double u = n < 2000 ? std::sin(0.01 * n) + 0.5 : -1.0;
        // The port outputs are zero, so the state change does not depend on the unknowns w. The
        // limit of 5 iterations therefore has no influence on the charge compared below, even if w
        // has not settled.
        circuit.solve(RC::Inputs(u, 0.0), noDevices, 5, true, true);
        x = ((1.0 - a) * x + b * u) / (1.0 + a);
        // Both charges have advanced by the same input here. The comparison is in volts: the bound
        // of 1e-9 V on 47 nF allows a charge error of 4.7e-17 C.
        worst = std::max(worst, std::fabs(circuit.x(0) / c - x / c));
    }
    EXPECT_LT(worst, 1e-9);
    std::printf("largest capacitor voltage error %.3g V\n", worst);
}

TEST(PortHamiltonianCircuit, SingularJacobianKeepsTheUnknowns)
{
    RC circuit = seriesRC(1000.0, 1000.0, 1e-6, 48000.0);
    // The last four columns of K multiply the device outputs z, which stand at the end of v.
    // Overwriting them after the reduction sets Kz directly, without the need for a real circuit
    // that happens to be singular.
    circuit.K.rightCols<4>() = RC::Mat4::Identity();
    const RC::Vec4 start(0.25, -0.5, 1.0, 2.0);
    circuit.w = start;
    // P = I makes J = I - I = 0.
    const auto singular = [](const RC::Vec4& w, RC::Vec4& z, RC::Mat4& p, bool)
    {
        z = w;
        p.setIdentity();
    };
    circuit.solve(RC::Inputs(1.0, 0.0), singular, 10, true, true);
    EXPECT_TRUE(circuit.w.allFinite());
    // The comparison is exact because a failed inversion must apply no step at all, not a small
    // one. The four start values differ from each other, so a partial or permuted write would show
    // too.
    EXPECT_EQ(RC::Vec4(circuit.w), start);
    EXPECT_TRUE(circuit.x.allFinite());
    // A pass is counted before its inverse is checked, so the one that fails still counts, and the
    // solver gives up at once instead of using the other nine.
    EXPECT_EQ(circuit.iterations, 1);
}

TEST(TriodeModel, CurrentsAtGridAndPlateVoltages)
{
    struct Row
    {
        double vgk, vpk, ig, ip;
    };
    const Row rows[] = {
        {0.0, 250.0, 0.0, 0.005256140478112741},
        {-1.0, 200.0, -7.90964526520201e-10, 0.0021397754499444827},
        {-2.0, 100.0, -1.2853175571827677e-09, 3.5887585566869465e-05},
        {0.5, 150.0, 6.048549122046633e-10, 0.004141690483591256},
        {3.5, 120.0, 0.0005000625195613067, 0.009034764467180418},
        {-4.0, 300.0, -1.869553122846554e-09, 0.00016704087999553605},
    };
    for (const Row& r : rows)
    {
        TriodeModel t;
        t.currents(r.vgk, r.vpk);
        // The tolerance is 1e-12 A for grid currents up to 1 nA and a thousandth of the value
        // above that. For the row with 0.0005 A the factor is about 5e5, which gives 5e-7 A.
        EXPECT_NEAR(t.Ig, r.ig, 1e-12 * std::max(1.0, std::fabs(r.ig) * 1e9)) << r.vgk << ", " << r.vpk;
        EXPECT_NEAR(t.Ip, r.ip, std::fabs(r.ip) * 1e-10) << r.vgk << ", " << r.vpk;
    }
    TriodeModel t;
    t.currents(0.0, 100.0);
    // The grid law subtracts its own value at zero grid voltage, as plainSection() below writes
    // out, so the difference of two equal numbers is exactly 0 and no tolerance is needed.
    EXPECT_EQ(t.Ig, 0.0);
    // The two-section form still carries the first section's current at the limited voltage.
    t.currentsTwoSection(0.0, 100.0);
    // At a grid voltage of 0 the limiting curve returns c0, not 0. The second section, driven by
    // the unlimited voltage, adds no grid current, so the total is that of the first section
    // alone.
    EXPECT_DOUBLE_EQ(t.Ig, TriodeModel::gridCurrent(TriodeModel::c0));
    EXPECT_DOUBLE_EQ(t.Ip, TriodeModel::plateCurrent(TriodeModel::c0, 100.0) +
                               TriodeModel::plateCurrent(0.0, 100.0));
}

TEST(TriodeModel, PartialsMatchDifferences)
{
    // The grid voltages fall on all three pieces of the limiting curve, whose joints are at -0.05
    // and 0.25: two points lie below, two between (0.1 and -0.04) and two above. The chain rule
    // through the curve is thus tested on each piece.
    const double points[][2] = {{-1.5, 150.0}, {-0.3, 90.0},  {0.1, 200.0},
                                {0.3, 60.0},   {3.34, 110.0}, {-0.04, 40.0}};
    for (const auto& pt : points)
    {
        const double vg = pt[0], vp = pt[1];
        for (const bool two : {false, true})
        {
            TriodeModel t;
            const auto ig = [&](double g, double p)
            {
                // Each evaluation uses a fresh model, so the differences cannot pick up results
                // left in t or in an earlier call.
                TriodeModel m;
                two ? m.currentsTwoSection(g, p) : m.currents(g, p);
                return m.Ig;
            };
            const auto ip = [&](double g, double p)
            {
                TriodeModel m;
                two ? m.currentsTwoSection(g, p) : m.currents(g, p);
                return m.Ip;
            };
            two ? t.partialsTwoSection(vg, vp) : t.partials(vg, vp);
            // Central differences have an error that grows with h squared, while rounding grows as
            // h shrinks. A step of 1e-6 V keeps both well inside the relative bound of 1e-5; the
            // extra 1e-12 covers grid slopes that are nearly zero.
            const double h = 1e-6;
            const double dgg = (ig(vg + h, vp) - ig(vg - h, vp)) / (2 * h);
            const double dpg = (ip(vg + h, vp) - ip(vg - h, vp)) / (2 * h);
            const double dpp = (ip(vg, vp + h) - ip(vg, vp - h)) / (2 * h);
            EXPECT_NEAR(t.dIgdVgk, dgg, 1e-5 * std::fabs(dgg) + 1e-12) << vg << ", " << vp << " two " << two;
            EXPECT_NEAR(t.dIpdVgk, dpg, 1e-5 * std::fabs(dpg) + 1e-12) << vg << ", " << vp << " two " << two;
            EXPECT_NEAR(t.dIpdVpk, dpp, 1e-5 * std::fabs(dpp) + 1e-12) << vg << ", " << vp << " two " << two;
            // The grid current is a function of the grid voltage alone, so this partial must be an
            // exact zero. A solver may rely on it when it leaves that entry out of P.
            EXPECT_EQ(t.dIgdVpk, 0.0);
            // The one-pass evaluation gives the same currents and partials.
            TriodeModel once;
            two ? once.evaluateTwoSection(vg, vp, true) : once.evaluate(vg, vp, true);
            const TriodeModel& ref = t;
            // The reference currents come from a model of their own, because t was filled through
            // the partials call. The one-pass form is thus checked against both separate forms.
            TriodeModel cur;
            two ? cur.currentsTwoSection(vg, vp) : cur.currents(vg, vp);
            // The grid current is a difference of two nearly equal numbers close to zero grid
            // voltage, so a purely relative bound would be too strict there. The added 1e-18 A
            // absorbs that rounding.
            EXPECT_NEAR(once.Ig, cur.Ig, 1e-14 * std::fabs(cur.Ig) + 1e-18);
            EXPECT_NEAR(once.Ip, cur.Ip, 1e-14 * std::fabs(cur.Ip));
            EXPECT_NEAR(once.dIgdVgk, ref.dIgdVgk, 1e-14 * std::fabs(ref.dIgdVgk));
            EXPECT_NEAR(once.dIpdVgk, ref.dIpdVgk, 1e-14 * std::fabs(ref.dIpdVgk));
            EXPECT_NEAR(once.dIpdVpk, ref.dIpdVpk, 1e-14 * std::fabs(ref.dIpdVpk));
        }
    }
}

TEST(TriodeModel, LimitingCurveIsSmoothAtItsJoints)
{
    for (const double joint : {-0.05, 0.25})
    {
        // Moving 1e-9 V to either side changes a continuous curve by about 2e-9 at most for slopes
        // near 1, far below the bound of 1e-6. What fails here is a jump between two pieces.
        const double e = 1e-9;
        EXPECT_NEAR(TriodeModel::limitGrid(joint - e), TriodeModel::limitGrid(joint + e), 1e-6) << joint;
        EXPECT_NEAR(TriodeModel::limitGridSlope(joint - e), TriodeModel::limitGridSlope(joint + e), 1e-5)
            << joint;
    }
    // These values pin the outer pieces: well below the lower joint the voltage passes unchanged,
    // bit for bit, and above the upper joint it is compressed, with a slope of 0.602 in place of
    // 1.
    EXPECT_EQ(TriodeModel::limitGrid(-1.0), -1.0);
    EXPECT_DOUBLE_EQ(TriodeModel::limitGrid(1.0), 0.642);
    EXPECT_EQ(TriodeModel::limitGridSlope(2.0), 0.602);
    // The slope is the derivative of the curve everywhere.
    for (double v = -0.2; v < 0.4; v += 0.013)
    {
        // The samples step over the joints without landing within h of them: around -0.05 they are
        // -0.057 and -0.044. Each difference is therefore taken inside one piece of the curve.
        const double h = 1e-7;
        const double d = (TriodeModel::limitGrid(v + h) - TriodeModel::limitGrid(v - h)) / (2 * h);
        EXPECT_NEAR(TriodeModel::limitGridSlope(v), d, 1e-5) << v;
    }
}

// ----- side chain ----------------------------------------------------------------------------------------

namespace
{

// The cell's balance under a constant light: G1 a = r light and G2 b = r light (r cancels), by
// Newton's method in the two states.
void cellBalance(const OptoCellType& c, double light, double& a, double& b)
{
    // The start must not be zero. With a = b = 0 both j21 and j22 vanish, so the determinant is 0
    // and the first step divides by it.
    a = 1e-9;
    b = 1e-7;
    for (int i = 0; i < 200; ++i)
    {
        // f1 and f2 are the loss of each state minus the light that feeds it; both are zero at the
        // balance. The j terms below are their derivatives, for example j12 = df1/db = (rateCross
        // - rateA) a.
        const double f1 = ((a + c.offset - b) * c.rateA + c.rateCross * b) * a - light;
        const double f2 = ((b - a) * c.rateB + c.rateCross * a) * b - light;
        const double j11 = (2 * a + c.offset - b) * c.rateA + c.rateCross * b;
        const double j12 = (-c.rateA + c.rateCross) * a;
        const double j21 = (-c.rateB + c.rateCross) * b;
        const double j22 = (2 * b - a) * c.rateB + c.rateCross * a;
        const double det = j11 * j22 - j12 * j21;
        // This is Cramer's rule for the 2 by 2 system. All six terms were computed before a
        // changes, so updating a first does not disturb the step of b. The loop has no convergence
        // test and runs its 200 passes in full.
        a -= (f1 * j22 - f2 * j12) / det;
        b -= (j11 * f2 - j21 * f1) / det;
    }
}

LA2ASideChain preparedSideChain(double fs)
{
    // Tests that change the position, the cell type or a resistor afterwards rebuild before they
    // step, since those values enter the reduced matrices. The responsiveness is read in the step
    // itself and may be set without a rebuild.
    LA2ASideChain s;
    s.setSampleRate(fs);
    s.rebuild();
    s.resetStates();
    return s;
}

} // namespace

TEST(LA2ASideChain, DarkCellLeavesTheAttenuatorOpen)
{
    LA2ASideChain s;
    EXPECT_NEAR(s.resistance(), 150000.0, 1e-5);
    // The gain is relative to the divider with a dark cell, whose resistance is the third
    // argument. A cell at exactly that value gives 1 with either limit resistor, because numerator
    // and denominator are then the same.
    EXPECT_NEAR(LA2ASideChain::attenuatorGain(s.resistance(), 1.0, 150000.0), 1.0, 1e-10);
    EXPECT_NEAR(LA2ASideChain::attenuatorGain(s.resistance(), 2700.0, 150000.0), 1.0, 1e-10);
}

TEST(LA2ASideChain, AttenuatorIsTheResistiveDivider)
{
    // 100 k in series, then 1 M in parallel with (limit + cell), read across the cell.
    const auto divider = [](double cell, double limit)
    {
        // Worked for a 3000 ohm cell and a limit of 1 ohm: the shunt is about 2992 ohm and the
        // divider about 0.0290. The dark divider is about 0.566, so the expected gain is about
        // 0.051.
        const double shunt = 1e6 * (limit + cell) / (1e6 + limit + cell);
        return shunt / (1e5 + shunt) * cell / (limit + cell);
    };
    for (const double r : {100.0, 3000.0, 20000.0, 150000.0})
        for (const double limit : {1.0, 2700.0})
            EXPECT_NEAR(LA2ASideChain::attenuatorGain(r, limit, 150000.0),
                        divider(r, limit) / divider(150000.0, limit), 1e-12)
                << r << " ohm, limit " << limit;
    // The output is read across the cell: the limit resistor in series deepens a bright cell's
    // reduction a little.
    EXPECT_LT(LA2ASideChain::attenuatorGain(500.0, 2700.0, 150000.0),
              0.99 * LA2ASideChain::attenuatorGain(500.0, 1.0, 150000.0));
    // Each gain is normalised by the dark divider of its own limit resistor, so the ratio of two
    // gains keeps the ratio of the dark dividers, turned upside down. For 500 ohm the result is
    // about 0.982, below the 0.99 asked for above.
    EXPECT_NEAR(LA2ASideChain::attenuatorGain(500.0, 2700.0, 150000.0) /
                    LA2ASideChain::attenuatorGain(500.0, 1.0, 150000.0),
                divider(500.0, 2700.0) / divider(500.0, 1.0) * divider(150000.0, 1.0) /
                    divider(150000.0, 2700.0),
                1e-12);
}

TEST(LA2ASideChain, ClosedFormCellEntriesMatchTheReduction)
{
    struct Row
    {
        double a, b, position, presence, limit;
    };
    const Row rows[] = {
        {0.0, 0.0, 0.003, 1.0, 1.0},    {1e-6, 3e-6, 0.003, 1.0, 1.0},     {2e-5, 1e-4, 0.4, 250000.0, 1.0},
        {0.0, 0.0, 0.003, 1.0, 2700.0}, {1e-6, 3e-6, 0.2, 1000.0, 2700.0}, {3e-4, 1e-3, 0.9, 1e6, 2700.0},
    };
    for (const Row& r : rows)
    {
        LA2ASideChain s = preparedSideChain(48000.0);
        s.a = r.a;
        s.b = r.b;
        s.position = r.position;
        s.presence = r.presence;
        s.limitResistance = r.limit;
        // The closed forms are those of a 68 kohm input resistor.
        s.seriesResistance = 68000.0;
        s.rebuild();
        const auto k = s.circuit.K;
        const auto d = s.circuit.D;
        // The reduction's values are set aside in k and d, then every entry is overwritten with a
        // number none of them should have. An entry that refreshCellEntries() fails to write keeps
        // 12345 and is caught below.
        s.circuit.K.setConstant(12345.0);
        s.circuit.D.setConstant(12345.0);
        s.refreshCellEntries();
        // The columns follow the order of v: 7 states, 2 inputs, 4 device outputs. Column 7 is
        // thus the key, 10 the light and 11 the grid current, while 5 and 6 are the cell's two
        // states. Row 1 belongs to the cell's port and row 2 to the grid voltage.
        const int kEntries[][2] = {{1, 5}, {1, 6}, {1, 10}, {2, 7}, {2, 11}};
        for (const auto& e : kEntries)
            EXPECT_NEAR(s.circuit.K(e[0], e[1]), k(e[0], e[1]), 1e-8 * std::fabs(k(e[0], e[1])) + 1e-15)
                << "K " << e[0] << "," << e[1] << " a " << r.a << " limit " << r.limit << " t " << r.position;
        // In D the rows are states, so these entries are the decay of each cell state and its gain
        // from the light. They depend on a and b, so they have to be renewed as the cell moves.
        const int dEntries[][2] = {{5, 5}, {5, 10}, {6, 6}, {6, 10}};
        for (const auto& e : dEntries)
            EXPECT_NEAR(s.circuit.D(e[0], e[1]), d(e[0], e[1]), 1e-9 * std::fabs(d(e[0], e[1])) + 1e-15)
                << "D " << e[0] << "," << e[1];
    }
}

TEST(LA2ASideChain, GridRowIsRefreshedBeforeEverySolve)
{
    // Whatever the reduction left in the grid row's key and grid-current entries, a step runs on
    // the closed forms: two side chains reduced with different input resistors step alike.
    LA2ASideChain a = preparedSideChain(48000.0);
    LA2ASideChain b = preparedSideChain(48000.0);
    b.seriesResistance = 68000.0;
    b.rebuild();
    // This makes sure that the two reductions really differ in the entry under test. Without it
    // the equal outputs below would prove nothing.
    EXPECT_NE(a.circuit.K(2, 7), b.circuit.K(2, 7));
    for (int n = 0; n < 2000; ++n)
    {
        const double key = 0.9 * std::sin(0.05 * n);
        // The outputs must match bit for bit. Any use of the reduced entries, even in the first
        // step only, would leave a difference in the state.
        ASSERT_EQ(a.step(key), b.step(key)) << n;
    }
    EXPECT_EQ(a.circuit.K(2, 7), b.circuit.K(2, 7));
}

TEST(LA2ASideChain, SilenceKeepsTheQuiescentPoint)
{
    LA2ASideChain s = preparedSideChain(48000.0);
    double largestDrive = 0.0;
    for (int n = 0; n < 480000; ++n)
    {
        s.step(0.0);
        largestDrive = std::max(largestDrive, std::fabs(s.circuit.w(0)));
    }
    // Every capacitor within 50 mV of its start voltage (the start charges of the coupling
    // capacitors C3 and C4, 27 mV and -43 mV, are not a rest point: they decay through the 1 Mohm
    // within tens of milliseconds), the cell states below 1e-6, the light drive far below the
    // light threshold, the grid within 5 mV and the plate within 0.5 V of the start guess.
    for (int i = 0; i < 5; ++i)
    {
        // Dividing a charge by its capacitance gives volts, which puts capacitors of different
        // size under the same 50 mV bound. The loop stops at 5 because x(5) and x(6) hold the
        // cell's states, not charges.
        const double c = LA2ASideChain::capacitance[static_cast<std::size_t>(i)];
        EXPECT_NEAR(s.circuit.x(i) / c, LA2ASideChain::startCharges[static_cast<std::size_t>(i)] / c, 0.05)
            << "x" << i;
    }
    EXPECT_LT(std::fabs(s.a), 1e-6);
    EXPECT_LT(std::fabs(s.b), 1e-6);
    EXPECT_NEAR(s.circuit.w(0), LA2ASideChain::startGuess[0], 0.5);
    EXPECT_NEAR(s.circuit.w(1), LA2ASideChain::startGuess[1], 1e-6);
    EXPECT_NEAR(s.circuit.w(2), LA2ASideChain::startGuess[2], 5e-3);
    EXPECT_NEAR(s.circuit.w(3), LA2ASideChain::startGuess[3], 0.5);
    EXPECT_LT(largestDrive, 4.0);
    std::printf("after 10 s: w9 %.6g w10 %.6g w11 %.6g w12 %.6g a %.3g b %.3g R %.6g\n", s.circuit.w(0),
                s.circuit.w(1), s.circuit.w(2), s.circuit.w(3), s.a, s.b, s.resistance());
}

TEST(LA2ASideChain, DarkLightSettlesAtTheBalance)
{
    for (const int type : {4, 0, 1})
    {
        LA2ASideChain s;
        s.loadType(type);
        s.setSampleRate(8000.0);
        // The responsiveness scales the light and the cell's losses alike, so it cancels in the
        // balance and changes only how soon it is reached. The 40 s below then count as 400 s of
        // the cell's own time, at a low sample rate that keeps the run short.
        s.responsiveness = 10.0;
        s.rebuild();
        s.resetStates();
        for (int n = 0; n < 8000 * 40; ++n)
            s.step(0.0);
        double a = 0.0, b = 0.0;
        cellBalance(optoCellType(type), optoCellType(type).dark, a, b);
        EXPECT_NEAR(s.a, a, 0.01 * a) << "type " << type;
        EXPECT_NEAR(s.b, b, 0.01 * b) << "type " << type;
        // Even the dark light leaves the cell slightly conducting, so the settled gain lies just
        // under 1, unlike that of a new object with its cell at rest.
        EXPECT_LT(s.gain, 1.0);
        std::printf("type %d: a %.4g (balance %.4g) b %.4g (balance %.4g) gain %.9f\n", type, s.a, a, s.b, b,
                    s.gain);
    }
}

TEST(LA2ASideChain, ResponsivenessTwoHalvesTheSettlingTime)
{
    double a = 0.0, b = 0.0;
    cellBalance(optoCellType(4), optoCellType(4).dark, a, b);
    int frames[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
    {
        LA2ASideChain s = preparedSideChain(48000.0);
        s.responsiveness = k == 0 ? 1.0 : 2.0;
        int n = 0;
        // The limit of 5 s, 240000 frames, ends the loop if the state never gets to half the
        // balance. If both runs hit it, the ratio would be 1 and the test would fail.
        while (s.a < 0.5 * a && n < 48000 * 5)
        {
            s.step(0.0);
            ++n;
        }
        frames[k] = n;
    }
    // The division below needs a count above zero, and the counts are whole frames. With 1000
    // frames at x 1, an error of one frame in the other run moves the ratio by 0.001; with very
    // few frames rounding alone could exceed 0.01.
    ASSERT_GT(frames[0], 100);
    EXPECT_NEAR(static_cast<double>(frames[1]) / frames[0], 0.5, 0.01);
    std::printf("half of the balance after %d frames at x 1, %d at x 2\n", frames[0], frames[1]);
}

// The classic cell's curve, coefficient by coefficient; every cell type carries 28 of them.
TEST(LA2ASideChain, ClassicCellCurveRowByRow)
{
    const double expected[28] = {
        4.153244321198074e-05, -1.465052947162149e-05, 3.366730318236671e-06, -1.417419972852746e-06,
        3.810044653551621e-07, -1.915790314469182e-07, 3.26047681803977e-08, -2.991121585186892e-08,
        -2.164076141424897e-09, -6.625727473008061e-09, -1.982699961237113e-09, 3.167282450923772e-10,
        6.561012647008051e-09, 2.158496727856278e-08, 6.113678607476592e-08, 1.634714298944564e-07,
        4.170696578353384e-07, 1.003093369118273e-06, 2.23833258649239e-06, 4.569104405314116e-06,
        8.332693358478607e-06, 1.287903694759095e-05, 1.534113815747387e-05, 1.195984761009469e-05,
        3.107995640190697e-06, -5.553785243377485e-06, -9.754447966451289e-06, -1.579848288439251e-05};
    for (std::size_t i = 0; i < 28; ++i)
        EXPECT_EQ(optoCellType(4).coefficients[i], expected[i]) << "coefficient " << i;
    for (int type = 0; type < optoCellTypeCount; ++type)
        EXPECT_EQ(optoCellType(type).coefficients.size(), 28u) << type;
    EXPECT_EQ(optoCellTypeCount, 7);
}

TEST(LA2ASideChain, LightCurveMeetsTheDarkLight)
{
    for (int type = 0; type < optoCellTypeCount; ++type)
    {
        LA2ASideChain s;
        s.loadType(type);
        // Below the threshold of 4 the function returns the stored dark value itself, so the
        // comparison is exact. At 4.0 the curve takes over, and the next check limits the size of
        // the step between the two.
        EXPECT_EQ(s.light(3.999), optoCellType(type).dark);
        EXPECT_LT(std::fabs(s.light(4.0) - optoCellType(type).dark), 3e-8) << type;
        EXPECT_GT(s.light(20.0), 100.0 * s.light(4.0)) << type;
    }
    LA2ASideChain classic;
    EXPECT_NEAR(classic.light(4.0), optoCellType(4).dark, 1e-15);
    EXPECT_NEAR(optoCellType(4).knots[27], 31.622776601683793, 1e-12);
}

TEST(LA2ASideChain, LimiterRaisesTheSeriesResistanceInBothPlaces)
{
    LA2ASideChain off = preparedSideChain(48000.0);
    LA2ASideChain on = preparedSideChain(48000.0);
    on.limitResistance = 2700.0;
    on.rebuild();
    for (LA2ASideChain* s : {&off, &on})
    {
        s->position = 1.0;
        // The new position has to be worked into the matrices before the loop, for both side
        // chains, so that the limit resistor stays the one difference between them.
        s->partialRebuild();
        for (int n = 0; n < 24000; ++n)
            s->step(std::sin(2.0 * 3.141592653589793 * 500.0 * n / 48000.0));
    }
    // The key reaches the grid through the limit resistor's branch ...
    EXPECT_NE(on.circuit.K(2, 7), off.circuit.K(2, 7));
    // ... and the audio attenuator reads the cell through the same resistance.
    EXPECT_EQ(on.gain, LA2ASideChain::attenuatorGain(on.resistance(), 2700.0, 150000.0));
    // Exact equality holds because the step computes its gain with the same function from the same
    // resistance. A difference would mean that the gain was taken from an older cell state or
    // another limit value.
    EXPECT_EQ(off.gain, LA2ASideChain::attenuatorGain(off.resistance(), 1.0, 150000.0));
    std::printf("limiter off: R %.4g gain %.4f; on: R %.4g gain %.4f\n", off.resistance(), off.gain,
                on.resistance(), on.gain);
}

TEST(LA2ASideChain, ForcedStateStaysFinite)
{
    LA2ASideChain s = preparedSideChain(48000.0);
    // The square of 1e300 overflows to infinity, so the triode law and the residual can turn
    // infinite or NaN. The solver has to drop such a step and keep the old unknowns, and likewise
    // skip a state change that is not finite.
    s.circuit.x(1) = 1e300;
    s.circuit.w << 1e300, -1e300, 1e300, -1e300;
    for (int n = 0; n < 100; ++n)
        s.step(n % 2 == 0 ? 1.0 : -1.0);
    EXPECT_TRUE(s.circuit.x.allFinite());
    EXPECT_TRUE(s.circuit.w.allFinite());
    EXPECT_TRUE(std::isfinite(s.a) && std::isfinite(s.b) && std::isfinite(s.gain));
    EXPECT_TRUE(std::isfinite(s.resistance()));
}

TEST(LA2ASideChain, LoudKeyLightsTheCell)
{
    LA2ASideChain s = preparedSideChain(48000.0);
    s.position = 1.0;
    s.rebuild();
    double largestDrive = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        s.step(std::sin(2.0 * 3.141592653589793 * 1000.0 * n / 48000.0));
        largestDrive = std::max(largestDrive, std::fabs(s.circuit.w(0)));
    }
    // The cell's light curve starts at a drive of 4, so this shows that the key got past the
    // threshold. The fall in resistance and gain checked next then comes from light above the dark
    // level.
    EXPECT_GT(largestDrive, 4.0);
    EXPECT_LT(s.resistance(), 100000.0);
    EXPECT_LT(s.gain, 0.9);
    std::printf("full key, 1 s: drive peak %.3g, R %.4g ohm, gain %.4f\n", largestDrive, s.resistance(),
                s.gain);
}

// ----- make-up stage -------------------------------------------------------------------------------------

TEST(LA2ATubeStage, SilenceKeepsTheQuiescentPoint)
{
    LA2ATubeStage t;
    t.prepare(48000.0);
    double largest = 0.0;
    for (int n = 0; n < 48000; ++n)
        largest = std::max(largest, std::fabs(t.step(0.0)));
    for (int i = 0; i < 4; ++i)
    {
        // The bounds are relative, half a percent of each start value, since charges and port
        // voltages differ by orders of magnitude.
        const double start = LA2ATubeStage::startCharges[static_cast<std::size_t>(i)];
        EXPECT_NEAR(t.circuit.x(i), start, 5e-3 * std::fabs(start)) << "x" << i;
        EXPECT_NEAR(t.circuit.w(i), LA2ATubeStage::startGuess[static_cast<std::size_t>(i)],
                    5e-3 * std::fabs(LA2ATubeStage::startGuess[static_cast<std::size_t>(i)]))
            << "w" << i;
    }
    EXPECT_LT(largest, 1e-2);
    std::printf("make-up stage at rest: largest output %.3g V\n", largest);
}

TEST(LA2ATubeStage, TrebleRebuildKeepsTheState)
{
    LA2ATubeStage t;
    t.prepare(48000.0);
    // Running a signal first moves the state away from its start values. A rebuild that reset the
    // circuit would otherwise leave it unchanged and go unnoticed.
    for (int n = 0; n < 1000; ++n)
        t.step(0.03 * std::sin(0.1 * n));
    const auto x = t.circuit.x;
    const auto w = t.circuit.w;
    const auto k = t.circuit.K;
    t.trebleCapacitance = 3e-11;
    t.rebuild();
    EXPECT_EQ(decltype(x)(t.circuit.x), x);
    EXPECT_EQ(decltype(w)(t.circuit.w), w);
    // The matrix has to change, otherwise the capacitance was not applied and the equal states
    // above would say nothing about a rebuild.
    EXPECT_NE(decltype(k)(t.circuit.K), k);
}

TEST(LA2ATubeStage, AmplifiesASmallSignal)
{
    LA2ATubeStage t;
    t.prepare(48000.0);
    const double amplitude = 0.033;
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const double y = t.step(amplitude * std::sin(2.0 * 3.141592653589793 * 1000.0 * n / 48000.0));
        // The first half second is left out so that the start-up transient of the coupling
        // capacitors does not count as signal peak.
        if (n > 24000)
            peak = std::max(peak, std::fabs(y));
        ASSERT_TRUE(std::isfinite(y));
    }
    EXPECT_GT(peak, amplitude);
    std::printf("make-up stage: %.3g V in, %.4g V out at 1 kHz (x %.2f)\n", amplitude, peak,
                peak / amplitude);
}

TEST(LA2ATubeStage, SubstituteFiltersPassMidBandNear213)
{
    for (const double fs : {44100.0, 96000.0})
        for (const bool on : {true, false})
        {
            const BiquadCoeffs c =
                on ? LA2ATubeStage::trebleOnFilter(fs) : LA2ATubeStage::trebleOffFilter(fs);
            const Complex r = c.response(1000.0 / fs);
            const double g = std::hypot(r.re, r.im);
            EXPECT_NEAR(g, 213.0, 6.0) << fs << " treble " << on;
        }
    const BiquadCoeffs m = LA2ATubeStage::meterFilter(48000.0);
    // At zero frequency z is 1, so a biquad's gain is the sum of its numerator coefficients over
    // the sum of its denominator coefficients. A meter filter must pass a constant level
    // unchanged.
    EXPECT_NEAR((m.b0 + m.b1 + m.b2) / (1.0 + m.a1 + m.a2), 1.0, 1e-8);
}

// ----- the per-sample work against its plain formulation ----------------------------------------------

namespace
{

// The iteration written plainly: K v as one product over the whole of v per iteration, every
// triode section one scalar pass. The circuits' own solve and laws must give the same bits.
template <int NX, int NL, class Law>
void plainSolve(PortHamiltonianCircuit<NX, NL>& c, const Eigen::Matrix<double, 2, 1>& u, Law&& law,
                int maxIterations, bool freshJacobian, bool measureFullStep)
{
    using C = PortHamiltonianCircuit<NX, NL>;
    using Vec4 = typename C::Vec4;
    using Mat4 = typename C::Mat4;
    using Storages = typename C::Storages;
    // v is ordered states, inputs, device outputs, so the last four columns of K are the part
    // through which the devices act back on their own unknowns.
    const Mat4 kz = c.K.template rightCols<4>();
    Vec4 unknowns = c.w;
    Vec4 z;
    Mat4 p = Mat4::Zero();
    Mat4 inverse = Mat4::Identity();
    bool invertible = false;
    bool haveJacobian = false;
    // The first entry of 1 gets the loop past its convergence test before any step has been
    // measured. With maxIterations at 0 the loop is still skipped.
    Vec4 last(1.0, 0.0, 0.0, 0.0);
    Eigen::Matrix<double, C::columns, 1> values;
    int n = 0;
    while (last.norm() > C::convergence && n < maxIterations)
    {
        // Without freshJacobian the first pass computes the partials and the inverse, and later
        // passes of the same sample reuse them. This saves an inversion per pass while the
        // residual is still evaluated anew.
        const bool partials = freshJacobian || !haveJacobian;
        law(unknowns, z, p, partials);
        values << Storages(c.x), u, z;
        // The unknowns must satisfy w = K v, where v contains the device outputs at w. The
        // residual is the mismatch, and its derivative with respect to w is the I - Kz P built
        // below.
        const Vec4 residual = unknowns - c.K * values;
        if (partials)
        {
            const Mat4 j = Mat4::Identity() - kz * p;
            double det = 0.0;
            j.computeInverseAndDetWithCheck(inverse, det, invertible, C::singularBound);
            // The library's check compares the determinant with the bound. The added tests also
            // reject an infinite determinant or an inverse that holds infinities or NaN.
            invertible = invertible && std::isfinite(det) && inverse.allFinite();
            haveJacobian = true;
        }
        ++n;
        const Vec4 s = inverse * residual;
        if (!invertible || !s.allFinite())
        {
            last.setZero();
            break;
        }
        // A tenth of the Newton step is taken. On a linear problem each pass leaves 0.9 of the
        // error, so 10 passes leave about 0.35 of it; the rest is worked off over the following
        // samples, because w is carried on as the next start.
        unknowns -= 0.1 * s;
        // This chooses what the convergence test sees. For a Newton step of norm 1 it is 1 with
        // the full step and 0.1 with the step taken, so the second form stops at a Newton step ten
        // times larger.
        last = measureFullStep ? s : Vec4(0.1 * s);
    }
    c.iterations = n;
    // If no pass ran, the device outputs and v have not been filled yet, and the state change
    // below reads them.
    if (n == 0)
    {
        law(unknowns, z, p, false);
        values << Storages(c.x), u, z;
    }
    c.w = unknowns;
    c.step = last;
    c.v = values;
    // v still holds the device outputs of the last pass, taken before that pass moved the
    // unknowns. Evaluating the law once more here would be a different recursion and would no
    // longer give equal bits.
    const Storages change = c.D * values;
    if (change.allFinite())
    {
        c.dx = change;
        c.x += change;
    }
    else
    {
        c.dx.setZero();
    }
}

struct PlainSection
{
    // The two currents come first, then the partials: gg is the grid current by grid voltage, pg
    // the plate current by grid voltage and pp the plate current by plate voltage.
    double ig, ip, gg, pg, pp;
};

PlainSection plainSection(double vgk, double vpk)
{
    using T = TriodeModel;
    constexpr double invKp = 1.0 / T::kp;
    constexpr double invWg = 1.0 / T::wg;
    // This is the grid law's soft curve at vgk = 0. Subtracting it makes the grid current exactly
    // zero there, at the price of a small negative current for negative grid voltages.
    const double offset = 0.5 * (-T::Vg0 / T::wg + std::sqrt((-T::Vg0 / T::wg) * (-T::Vg0 / T::wg) + 1.0));
    const double q = vpk * vpk + T::kvb;
    const double invRoot = 1.0 / std::sqrt(q);
    const double e = (1.0 / T::mu + vgk * invRoot) * invKp;
    const double re = std::sqrt(e * e + 1.0);
    const double y = (vgk - T::Vg0) * invWg;
    const double ry = std::sqrt(y * y + 1.0);
    // The mean of e and sqrt(e * e + 1) is a smooth rectifier: close to e for large positive e,
    // 0.5 at e = 0, and near zero but positive for large negative e. The plate current thus has no
    // corner at cut-off.
    const double se = 0.5 * (e + re);
    PlainSection s;
    s.ig = T::Gg * (0.5 * (y + ry) - offset);
    s.ip = T::G * vpk * se;
    const double de = 0.5 * (e / re + 1.0);
    s.gg = T::Gg * invWg * 0.5 * (y / ry + 1.0);
    const double common = T::G * de * invKp * invRoot;
    s.pg = vpk * common;
    // By the product rule, the first term comes from the factor vpk and the second from e, where
    // the plate voltage sits under the root. The two inverse roots together with the one in common
    // make the power of three that this derivative has.
    s.pp = T::G * se - common * vgk * vpk * vpk * invRoot * invRoot;
    return s;
}

double plainLight(const LA2ASideChain& s, double d)
{
    // Written as a negated comparison, the test also sends a NaN drive to the dark value, where d
    // < threshold would let it through into the sum.
    if (!(d >= s.cell.threshold))
        return s.cell.dark;
    double sum = 0.0;
    for (std::size_t k = 0; k < 28; ++k)
    {
        const double t = (d - s.cell.knots[k]) / s.cell.width;
        sum += s.cell.coefficients[k] * std::sqrt(t * t + 1.0);
    }
    return sum;
}

double plainTubeStep(LA2ATubeStage& t, double input)
{
    using C = LA2ATubeStage::Circuit;
    plainSolve(
        t.circuit, C::Inputs(input, LA2ATubeStage::supply),
        [](const C::Vec4& w, C::Vec4& z, C::Mat4& p, bool)
        {
            // The four unknowns are the grid and plate voltages of two triodes. Neither law sees
            // the other's voltages, so P consists of two 2 by 2 blocks; the coupling between the
            // tubes comes from K.
            const PlainSection a = plainSection(w(0), w(1));
            const PlainSection b = plainSection(w(2), w(3));
            z << a.ig, a.ip, b.ig, b.ip;
            p << a.gg, 0.0, 0.0, 0.0, a.pg, a.pp, 0.0, 0.0, 0.0, 0.0, b.gg, 0.0, 0.0, 0.0, b.pg, b.pp;
        },
        10, true, true);
    // fs times the charge moved in this sample is the mean current through the last capacitor, and
    // the load resistance turns it into the output voltage. A rejected state change has dx = 0 and
    // so gives an output of 0.
    return LA2ATubeStage::outputLoad * t.fs * t.circuit.dx(3);
}

double plainSideChainStep(LA2ASideChain& s, double key)
{
    using C = LA2ASideChain::Circuit;
    // The tanh bounds the drive, whatever the key. With an input gain of 1, a key of 1 gives
    // tanh(0.1), about 0.0997 of keyScale, nearly linear, and a key of 10 gives about 0.76 of it.
    const C::Inputs u(LA2ASideChain::keyScale * std::tanh(0.1 * s.inputGain * key), LA2ASideChain::supply);
    // The cell's entries depend on the states reached in the previous sample, so they are renewed
    // before the solve and then stay fixed during its iterations.
    s.refreshCellEntries();
    const double r = s.responsiveness;
    plainSolve(
        s.circuit, u,
        [&s, r](const C::Vec4& w, C::Vec4& z, C::Mat4& p, bool partials)
        {
            z(0) = 0.0;
            // The light depends on the size of w(0), not its sign. P gets no entry for this
            // dependence: Newton's matrix covers the triode alone, and the light follows through
            // the residual.
            z(1) = -r * plainLight(s, std::fabs(w(0)));
            const double vgk = w(2), vpk = w(3);
            const PlainSection first = plainSection(TriodeModel::limitGrid(vgk), vpk);
            const PlainSection second = plainSection(vgk, vpk);
            z(2) = first.ig + second.ig;
            z(3) = first.ip + second.ip;
            if (partials)
            {
                const double slope = TriodeModel::limitGridSlope(vgk);
                p.setZero();
                // The first section sees the grid voltage through the limiting curve, so its grid
                // partials are multiplied by the curve's slope. The plate voltage is not limited,
                // so p(3, 3) is a plain sum.
                p(2, 2) = first.gg * slope + second.gg;
                p(3, 2) = first.pg * slope + second.pg;
                p(3, 3) = first.pp + second.pp;
            }
        },
        5, false, false);
    // The new cell states are copied out of the circuit before the resistance and gain are
    // computed. The next sample's refresh also starts from them.
    s.a = s.circuit.x(5);
    s.b = s.circuit.x(6);
    const double cellResistance = s.resistance();
    s.gain = LA2ASideChain::attenuatorGain(cellResistance, s.limitResistance, s.cell.Rp);
    return cellResistance;
}

// A signal that sweeps the circuits through quiet, loud and clipped stretches.
double testSignal(int n, double level)
{
    // The level changes after 0.25 s and 0.625 s of each second. The two tones add up to at most
    // 1.4, so a level of 4 stays within 5.6 in the loud part and 0.28 in the quiet one.
    const double envelope = n < 12000 ? 0.05 : (n < 30000 ? 1.0 : 0.3);
    return level * envelope *
           (std::sin(2.0 * 3.141592653589793 * 220.0 * n / 48000.0) +
            0.4 * std::sin(2.0 * 3.141592653589793 * 3100.0 * n / 48000.0));
}

} // namespace

TEST(LA2ATubeStage, StepGivesThePlainIterationsBits)
{
    for (const double level : {0.01, 0.1, 2.0})
    {
        LA2ATubeStage fast;
        fast.prepare(48000.0);
        // The copy is taken after prepare(), so both start from the same matrices and states, and
        // any difference must come from the stepping.
        LA2ATubeStage plain = fast;
        int differing = 0;
        for (int n = 0; n < 48000; ++n)
        {
            const double in = testSignal(n, level);
            const double a = fast.step(in);
            const double b = plainTubeStep(plain, in);
            // Iteration counts are compared as well, since two solvers could agree on an output
            // while stopping at different passes. Counting, instead of asserting, gives one
            // message per level.
            differing += a != b || fast.circuit.iterations != plain.circuit.iterations;
        }
        EXPECT_EQ(differing, 0) << "level " << level;
        EXPECT_EQ(decltype(plain.circuit.x)(fast.circuit.x), plain.circuit.x);
        EXPECT_EQ(decltype(plain.circuit.w)(fast.circuit.w), plain.circuit.w);
    }
}

TEST(LA2ASideChain, StepGivesThePlainIterationsBits)
{
    for (const int type : {4, 0, 6})
        for (const double level : {0.05, 1.0, 4.0})
        {
            LA2ASideChain fast = preparedSideChain(48000.0);
            fast.loadType(type);
            fast.position = 0.8;
            fast.rebuild();
            // Copying after the last rebuild gives both the same cell, position and matrices to
            // the bit.
            LA2ASideChain plain = fast;
            int differing = 0;
            double lit = 0.0;
            for (int n = 0; n < 48000; ++n)
            {
                const double key = testSignal(n, level);
                const double a = fast.step(key);
                const double b = plainSideChainStep(plain, key);
                differing += a != b || fast.gain != plain.gain || fast.circuit.iterations != plain.circuit.iterations;
                lit = std::max(lit, std::fabs(fast.circuit.w(0)));
            }
            EXPECT_EQ(differing, 0) << "type " << type << " level " << level;
            EXPECT_EQ(decltype(plain.circuit.x)(fast.circuit.x), plain.circuit.x);
            std::printf("type %d level %.2f: drive peak %.3g, gain %.4f\n", type, level, lit, fast.gain);
        }
}

// ----- two channels in the lanes of a vector against the one-channel solve ------------------------------

namespace
{

// The closed-form inverse bound for the paired solves: relative to the signal's own size, the
// lanes stay within this of the one-channel solve over the whole run (rounding differs, no more).
constexpr double pairBound = 1e-9;

// Ten seconds at 48 kHz of testSignal's quiet, loud and clipped stretches, the envelope repeating.
double longSignal(int n, double level)
{
    // Both tones complete whole cycles in 48000 samples, 220 and 3100 of them, so the wrap brings
    // no jump in phase. Only the envelope changes at the seam, from 0.3 back to 0.05.
    return testSignal(n % 48000, level);
}

// The largest difference of each second, relative to that quantity's largest size in the run.
struct Drift
{
    double worst[10] = {};
    double size = 0.0;

    void add(int n, double a, double b)
    {
        // Samples past the tenth second count towards the last slot, so a longer run cannot write
        // outside the array.
        const std::size_t second = std::min<std::size_t>(static_cast<std::size_t>(n / 48000), 9);
        worst[second] = std::max(worst[second], std::fabs(a - b));
        // The size is taken from b, the reference, and grows during the run. relative() is
        // therefore meaningful once the run is over; a reference that stays at zero makes it
        // return the absolute difference.
        size = std::max(size, std::fabs(b));
    }
    double relative(std::size_t second) const { return size > 0.0 ? worst[second] / size : worst[second]; }
    double largest() const
    {
        double r = 0.0;
        for (std::size_t i = 0; i < 10; ++i)
            r = std::max(r, relative(i));
        return r;
    }
};

} // namespace

TEST(PortHamiltonianPair, ClosedFormInverseAgreesWithEigen)
{
    using circuitlanes::Lanes;
    using circuitlanes::pair;
    using Mat4 = Eigen::Matrix4d;
    Mat4 rows[5];
    rows[0] = Mat4::Identity();
    rows[1] << 1.0, 0.2, -0.3, 0.0, 0.5, 3.0, 0.0, 1.0, 0.0, -2.0, 7.0, 0.25, 4.0, 0.0, 1.0, 9.0;
    rows[2] << 1.0, -120.0, 0.0, 0.0, 0.001, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, -4400.0, 0.0, 0.0, 2e-5, 1.0;
    rows[3] = Mat4::Random() + 4.0 * Mat4::Identity();
    rows[4] << 1.0, 2.0, 3.0, 4.0, 2.0, 4.0, 6.0, 8.0, 0.5, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0; // rank 3
    for (int a = 0; a < 5; ++a)
    {
        // The pairs are 0-2, 1-3, 2-4, 3-0 and 4-1, so the singular matrix visits both lanes, each
        // time beside an invertible one. A check that mixed the lanes would report the wrong one.
        const int b = (a + 2) % 5; // a different matrix in the other lane
        Lanes m[16], inv[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r * 4 + c] = pair(rows[a](r, c), rows[b](r, c));
        const auto ok = circuitlanes::inverse4(m, inv, 1e-12);
        alignas(16) double okLanes[2];
        // The result is one truth value per lane. Turning it into 1.0 or 0.0 makes each readable
        // from the array, which has to be aligned to 16 bytes for this store.
        xsimd::select(ok, Lanes(1.0), Lanes(0.0)).store_aligned(okLanes);
        for (int lane = 0; lane < 2; ++lane)
        {
            const Mat4& j = rows[lane == 0 ? a : b];
            Mat4 expected;
            double det = 0.0;
            bool invertible = false;
            j.computeInverseAndDetWithCheck(expected, det, invertible, 1e-12);
            EXPECT_EQ(okLanes[lane] == 1.0, invertible) << a << " lane " << lane;
            if (!invertible)
                continue;
            Mat4 got;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    got(r, c) = lane == 0 ? circuitlanes::low(inv[r * 4 + c]) : circuitlanes::high(inv[r * 4 + c]);
            EXPECT_LT((got - expected).norm(), 1e-13 * expected.norm()) << a << " lane " << lane;
            // Multiplying back tests the inverse by its own meaning, without trusting the
            // library's result as the single reference.
            EXPECT_LT((got * j - Mat4::Identity()).norm(), 1e-12) << a << " lane " << lane;
        }
    }
}

TEST(PortHamiltonianPair, SingularJacobianKeepsTheUnknownsOfItsLaneOnly)
{
    using circuitlanes::Lanes;
    RC singular = seriesRC(1000.0, 1000.0, 1e-6, 48000.0);
    singular.K.rightCols<4>() = RC::Mat4::Identity();
    RC plain = seriesRC(1000.0, 1000.0, 1e-6, 48000.0);
    RC reference = plain;
    const RC::Vec4 start(0.25, -0.5, 1.0, 2.0);
    singular.w = start;
    // Ports that pass their unknowns through: with Kz = I the first circuit's J is 0; the second
    // circuit's Kz is 0 and its J is I.
    constexpr std::uint16_t diagonal = (1u << 0) | (1u << 5) | (1u << 10) | (1u << 15);
    const auto through = [](circuitlanes::PortLanes& ports, bool)
    {
        // The entries of P are stored row by row, so i * 5 is the diagonal: 0, 5, 10 and 15. These
        // are the same positions that the bits of the mask announce to the solver.
        for (int i = 0; i < 4; ++i)
        {
            ports.z[i] = ports.w[i];
            ports.p[i * 5] = Lanes(1.0);
        }
    };
    circuitlanes::solvePair<diagonal>(singular, plain, Lanes(1.0), Lanes(0.0), through, 10, true, true);
    EXPECT_EQ(RC::Vec4(singular.w), start);
    EXPECT_TRUE(singular.x.allFinite());
    EXPECT_EQ(singular.iterations, 1);
    // The healthy circuit is solved again alone with the same law and input. Its partner left the
    // iteration after one pass, and that must neither stop this lane early nor change its result.
    reference.solve(
        RC::Inputs(1.0, 0.0),
        [](const RC::Vec4& w, RC::Vec4& z, RC::Mat4& p, bool)
        {
            z = w;
            p.setIdentity();
        },
        10, true, true);
    EXPECT_EQ(plain.iterations, reference.iterations);
    EXPECT_NEAR(plain.x(0), reference.x(0), 1e-15);
}

TEST(LA2ATubeStage, PairStepStaysWithinRoundingOfTheStep)
{
    struct Row
    {
        double level;
        double rate;
        double treble;
    };
    const Row rows[] = {{0.01, 48000.0, LA2ATubeStage::trebleOnCapacitance},
                        {2.0, 44100.0, LA2ATubeStage::trebleOnCapacitance},
                        {0.1, 96000.0, 3e-11},
                        {0.5, 48000.0, 3e-11}};
    // The rows two at a time in the lanes, each against its own one-channel run.
    for (std::size_t k = 0; k < std::size(rows); k += 2)
    {
        const Row& r1 = rows[k];
        const Row& r2 = rows[k + 1];
        LA2ATubeStage plain[2];
        for (int i = 0; i < 2; ++i)
        {
            plain[i].trebleCapacitance = (i == 0 ? r1 : r2).treble;
            // Rate and treble capacitance may differ between the lanes, so each lane has to carry
            // its own matrices.
            plain[i].prepare((i == 0 ? r1 : r2).rate);
        }
        LA2ATubeStage lanes[2] = {plain[0], plain[1]};
        LA2ATubeStage alone = plain[0]; // the first row alone, in both lanes
        Drift drift[2];
        double stateDrift = 0.0;
        int partnerDiffers = 0;
        for (int n = 0; n < 480000; ++n)
        {
            // The shift of 7 samples gives the lanes different inputs even at equal levels, so
            // that swapped lanes would show.
            const double in1 = longSignal(n, r1.level), in2 = longSignal(n + 7, r2.level);
            double out1 = 0.0, out2 = 0.0, single = 0.0, unused = 0.0;
            LA2ATubeStage::stepPair(lanes[0], lanes[1], in1, in2, out1, out2);
            // One object stands in both lanes here. Both lanes load the same state and get the
            // same input, so their results agree and the order in which they are written back does
            // not matter.
            LA2ATubeStage::stepPair(alone, alone, in1, in1, single, unused);
            drift[0].add(n, out1, plain[0].step(in1));
            drift[1].add(n, out2, plain[1].step(in2));
            // This comparison is exact, unlike the one with the one-channel step: the same lane
            // arithmetic ran on the same numbers, just with another partner.
            partnerDiffers += single != out1 || unused != single;
            ASSERT_TRUE(std::isfinite(out1) && std::isfinite(out2)) << n;
        }
        EXPECT_EQ(partnerDiffers, 0) << "a lane's result does not depend on its partner";
        for (int i = 0; i < 2; ++i)
        {
            for (int c = 0; c < 4; ++c)
            {
                stateDrift = std::max(stateDrift, std::fabs(lanes[i].circuit.x(c) - plain[i].circuit.x(c)) /
                                                      std::fabs(plain[i].circuit.x(c)));
                stateDrift = std::max(stateDrift, std::fabs(lanes[i].circuit.w(c) - plain[i].circuit.w(c)) /
                                                      std::fabs(plain[i].circuit.w(c)));
            }
            EXPECT_LE(drift[i].largest(), pairBound) << "row " << k + static_cast<std::size_t>(i);
            std::printf("make-up row %zu: output difference per second relative to its peak:",
                        k + static_cast<std::size_t>(i));
            for (std::size_t sec = 0; sec < 10; ++sec)
                std::printf(" %.2g", drift[i].relative(sec));
            std::printf("\n");
        }
        EXPECT_LE(stateDrift, pairBound);
        std::printf("make-up rows %zu, %zu: largest relative state difference after 10 s %.3g\n", k, k + 1,
                    stateDrift);
    }
}

TEST(LA2ASideChain, PairStepStaysWithinRoundingOfTheStep)
{
    struct Row
    {
        int type;
        double level;
        double position;
        double limiter;
        double responsiveness;
    };
    // The rows are paired so that the partners differ in cell type, level, limiter or speed. In
    // the last pair the lanes need different limit resistors in the same step.
    const Row rows[] = {{4, 1.0, 0.8, 1.0, 1.0},    {0, 4.0, 0.8, 1.0, 1.0},    {6, 0.05, 0.8, 1.0, 1.0},
                        {4, 4.0, 1.0, 2700.0, 1.0}, {2, 1.0, 0.5, 2700.0, 2.0}, {5, 2.0, 0.3, 1.0, 2.0}};
    for (std::size_t k = 0; k < std::size(rows); k += 2)
    {
        LA2ASideChain plain[2];
        for (int i = 0; i < 2; ++i)
        {
            const Row& r = rows[k + static_cast<std::size_t>(i)];
            plain[i] = preparedSideChain(48000.0);
            plain[i].loadType(r.type);
            plain[i].position = r.position;
            plain[i].limitResistance = r.limiter;
            plain[i].responsiveness = r.responsiveness;
            plain[i].rebuild();
        }
        LA2ASideChain lanes[2] = {plain[0], plain[1]};
        LA2ASideChain alone = plain[1]; // the second row alone, in both lanes
        Drift gain[2], resistance[2];
        int partnerDiffers = 0, iterationsDiffer = 0;
        for (int n = 0; n < 480000; ++n)
        {
            const double key1 = longSignal(n, rows[k].level), key2 = longSignal(n + 11, rows[k + 1].level);
            double r1 = 0.0, r2 = 0.0, single = 0.0, same = 0.0;
            LA2ASideChain::stepPair(lanes[0], lanes[1], key1, key2, r1, r2);
            LA2ASideChain::stepPair(alone, alone, key2, key2, single, same);
            resistance[0].add(n, r1, plain[0].step(key1));
            resistance[1].add(n, r2, plain[1].step(key2));
            gain[0].add(n, lanes[0].gain, plain[0].gain);
            gain[1].add(n, lanes[1].gain, plain[1].gain);
            partnerDiffers += single != r2 || same != single || alone.gain != lanes[1].gain;
            // A difference in rounding can carry a step across the convergence bound one pass
            // earlier or later. These cases are counted for the printout and do not fail the test.
            for (int i = 0; i < 2; ++i)
                iterationsDiffer += lanes[i].circuit.iterations != plain[i].circuit.iterations;
            ASSERT_TRUE(std::isfinite(r1) && std::isfinite(r2)) << n;
        }
        EXPECT_EQ(partnerDiffers, 0) << "a lane's result does not depend on its partner";
        for (int i = 0; i < 2; ++i)
        {
            const std::size_t row = k + static_cast<std::size_t>(i);
            EXPECT_LE(gain[i].largest(), pairBound) << "row " << row;
            EXPECT_LE(resistance[i].largest(), pairBound) << "row " << row;
            double stateDrift = 0.0;
            // The scale is the largest of the state itself, its start charge and 1e-30. A coupling
            // capacitor passing through zero would otherwise turn plain rounding into a huge
            // relative error, and a zero scale would divide by zero.
            for (int c = 0; c < 7; ++c)
                stateDrift = std::max(stateDrift, std::fabs(lanes[i].circuit.x(c) - plain[i].circuit.x(c)) /
                                                      std::max({std::fabs(plain[i].circuit.x(c)),
                                                                std::fabs(LA2ASideChain::startCharges[
                                                                    static_cast<std::size_t>(c)]),
                                                                1e-30}));
            EXPECT_LE(stateDrift, pairBound) << "row " << row;
            std::printf("side chain row %zu (type %d): gain difference per second relative to 1:", row,
                        rows[row].type);
            for (std::size_t sec = 0; sec < 10; ++sec)
                std::printf(" %.2g", gain[i].relative(sec));
            std::printf("; states after 10 s %.3g, gain %.4f\n", stateDrift, plain[i].gain);
        }
        std::printf("side chain rows %zu, %zu: %d of 960000 iteration counts differ\n", k, k + 1,
                    iterationsDiffer);
    }
}

// The paired solves test the squared step against the square's bound: the same answer as the
// root against convergence, for every double.
TEST(PortHamiltonianPair, SquaredConvergenceBoundSplitsWhereTheRootDoes)
{
    using C = PortHamiltonianCircuit<4, 12>;
    // The root never decreases as its argument grows, so checking two neighbouring doubles settles
    // all others: the bound itself must pass as converged and the next larger double must not.
    // Squaring the convergence limit alone could land one rounding step away from this split.
    const double bound = C::convergenceSquared;
    EXPECT_LE(std::sqrt(bound), C::convergence);
    EXPECT_GT(std::sqrt(std::nextafter(bound, 1.0)), C::convergence);
    std::printf("bound %.17g, root %.17g\n", bound, std::sqrt(bound));
}
