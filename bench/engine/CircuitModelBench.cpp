// One second of stereo at 96 kHz through each circuit model, per sample in double precision: the
// overdrive's diode stage, the fuzz's 4 x 4 Newton solve with LU and the tube amp's Newton solve
// with 4 x 4 inverses and its 3 x 3 tone stack. The fuzz and the amp run against the same solver
// written with dynamic-size Eigen matrices ("x_dynamic", the fixed model's time over the
// reference's, which should stay at or under 0.5; a run above is marked as an error). Every run
// reports its real-time factor ("x_realtime": seconds of audio per second of computing).

#include "engine/effects/drive/FuzzBender.h"
#include "engine/effects/drive/JCMAmp.h"
#include "engine/effects/drive/TSDrive.h"

#include "tests/support/TestSignals.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <vector>

namespace
{

constexpr double rate = 96000.0;
// One second at the rate above. The x_realtime figure relies on this, since it counts each
// iteration as one second of audio.
constexpr unsigned frames = 96000;
constexpr double ceiling = 0.5;

using Clock = std::chrono::steady_clock;
using zeq::FuzzBender;
using zeq::JCMAmp;

// Noise with a 220 Hz tone under it, the same on every run.
std::vector<float> input(unsigned seed)
{
    // The seed sets only the noise; the tone is the same in every channel.
    std::vector<float> x = zeqtest::noise(frames, seed);
    for (unsigned i = 0; i < frames; ++i)
        x[i] = 0.3f * x[i] + 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / rate));
    return x;
}

// The fuzz's solver on dynamic-size matrices, from the fixed model's set-up matrices.
struct DynamicFuzz
{
    // Copies the matrices and the voltages v, but not the three charges, which stay at zero until
    // the caller sets them. The sizes of u and i are fixed here because the comma initialisers
    // that fill them need vectors of the right length.
    explicit DynamicFuzz(const FuzzBender::CircuitModel& m)
        : model(m), K(m.K), E(m.E), Di(m.Di), Du(m.Du), v(Eigen::VectorXd(m.v)), u(5), i(4), J(4, 4)
    {
    }

    // Fills i from the junction voltages in x. Entries 0 and 1 belong to the first transistor and
    // 2 and 3 to the second, each pair depending only on its own two voltages.
    void currents(const Eigen::VectorXd& x)
    {
        const double r = 1.0 + 1.0 / model.betaR, f = 1.0 + 1.0 / model.betaF;
        const double a1 = model.junction(x[0]), b1 = model.junction(x[1]);
        const double a2 = model.junction(x[2]), b2 = model.junction(x[3]);
        i << r * a1 - b1, -a1 + f * b1, r * a2 - b2, -a2 + f * b2;
    }
    // The derivative of the residual F = v - K * i - p with respect to v, which is I - K * d. The
    // slope matrix d has two separate 2 x 2 blocks because neither transistor's currents depend on
    // the other's voltages. Signs and factors must match those in currents().
    void jacobian(const Eigen::VectorXd& x)
    {
        const double r = 1.0 + 1.0 / model.betaR, f = 1.0 + 1.0 / model.betaF;
        const double a1 = model.junctionSlope(x[0]), b1 = model.junctionSlope(x[1]);
        const double a2 = model.junctionSlope(x[2]), b2 = model.junctionSlope(x[3]);
        Eigen::MatrixXd d = Eigen::MatrixXd::Zero(4, 4);
        d(0, 0) = r * a1, d(0, 1) = -b1, d(1, 0) = -a1, d(1, 1) = f * b1;
        d(2, 2) = r * a2, d(2, 3) = -b2, d(3, 2) = -a2, d(3, 3) = f * b2;
        J = Eigen::MatrixXd::Identity(4, 4) - K * d;
    }
    void process(float* x, unsigned n)
    {
        using Model = FuzzBender::CircuitModel;
        for (unsigned k = 0; k < n; ++k)
        {
            // The sources of this sample: the scaled input, the supply and the three capacitor
            // voltages, each a charge over its capacitance. The charges are those left by the
            // previous sample.
            u << x[k] * model.inputVoltage, model.vcc, q1 / model.C1, q2 / model.C2, q3 / model.C3;
            // Does not depend on v, so it is worked out once per sample, outside the Newton
            // rounds.
            const Eigen::VectorXd p = E * u;
            // Runs Newton rounds on v in place and returns the round at which it settled, or the
            // limit if it did not. As v is kept from the last sample, each solve starts near its
            // answer.
            auto solve = [&](int limit)
            {
                double first = 0.0;
                for (int it = 0; it < limit; ++it)
                {
                    currents(v);
                    const Eigen::VectorXd F = v - K * i - p;
                    jacobian(v);
                    const Eigen::VectorXd step = J.partialPivLu().solve(F);
                    v -= step;
                    const double s = step.cwiseAbs().maxCoeff();
                    // The first step sets the scale for the relative test, so at least two rounds
                    // run. The absolute test ends the solve when the steps are already down at
                    // rounding size.
                    if (it == 0)
                        first = s;
                    else if (s <= Model::tolerance * first || s < Model::roundingStep)
                        return it;
                }
                return limit;
            };
            // A settled solve returns at most one less than the limit, so equality means it did
            // not settle. The second pass then carries on from where v stands, with its own limit.
            if (solve(Model::maxIterations) == Model::maxIterations)
                solve(Model::rescueIterations);
            // The currents held in i were taken before the last Newton step, so they are worked
            // out again at the final v.
            currents(v);
            const Eigen::VectorXd y = Du * u + Di * i;
            // The first three outputs move the charges on by one time step, for use in the next
            // sample; the fourth is the audio output.
            q1 += model.T * y[0];
            q2 += model.T * y[1];
            q3 += model.T * y[2];
            x[k] = static_cast<float>(y[3] * model.volume);
        }
    }

    FuzzBender::CircuitModel model;
    Eigen::MatrixXd K, E, Di, Du;
    Eigen::VectorXd v, u, i;
    Eigen::MatrixXd J;
    double q1 = 0.0, q2 = 0.0, q3 = 0.0;
};

// The amp's solver on dynamic-size matrices.
struct DynamicAmp
{
    explicit DynamicAmp(const JCMAmp::AmpModel& m)
        : model(m), K(m.K), E(m.E), M(m.M), At(m.At), Bt(Eigen::VectorXd(m.Bt)), v(Eigen::VectorXd(m.v)),
          x(Eigen::VectorXd(m.x))
    {
    }

    // Voltages 0 and 1 belong to the first triode, 2 and 3 to the second. Each triode gives its
    // grid current and then the cathode current less that grid current.
    Eigen::VectorXd currents(const Eigen::VectorXd& n) const
    {
        Eigen::VectorXd c(4);
        const double g1 = model.triode1.gridCurrent(n[0]), g2 = model.triode2.gridCurrent(n[2]);
        c << g1, model.triode1.cathodeCurrent(n[0], n[1]) - g1, g2, model.triode2.cathodeCurrent(n[2], n[3]) - g2;
        return c;
    }
    // Rows follow the order of currents() and columns the voltages. The second row of each triode
    // subtracts the grid slope because currents() subtracts the grid current there.
    Eigen::MatrixXd slopes(const Eigen::VectorXd& n) const
    {
        Eigen::MatrixXd j = Eigen::MatrixXd::Zero(4, 4);
        const double g1 = model.triode1.gridSlope(n[0]), p1 = model.triode1.cathodePlateSlope(n[0], n[1]);
        const double g2 = model.triode2.gridSlope(n[2]), p2 = model.triode2.cathodePlateSlope(n[2], n[3]);
        j(0, 0) = g1, j(1, 0) = model.triode1.mu * p1 - g1, j(1, 1) = p1;
        j(2, 2) = g2, j(3, 2) = model.triode2.mu * p2 - g2, j(3, 3) = p2;
        return j;
    }
    void process(float* buffer, unsigned n)
    {
        const double fs = model.fs;
        for (unsigned k = 0; k < n; ++k)
        {
            // These dynamic vectors allocate on the heap for each sample, and that cost is part of
            // what the fixed-size model is compared with.
            Eigen::VectorXd u(5);
            u << model.Vs1, model.Vs2, 0.4 * buffer[k], qa / model.C330u, qb / model.C22n;
            const Eigen::VectorXd p = E * u;
            Eigen::VectorXd step = Eigen::VectorXd::Zero(4);
            // Gives the step a norm of 1, so that the loop test does not see a zero step and stop
            // before the first Newton round.
            step[0] = 1.0;
            for (int it = 0; step.norm() > JCMAmp::AmpModel::tolerance && it < JCMAmp::AmpModel::maxIterations; ++it)
            {
                const Eigen::MatrixXd J = Eigen::MatrixXd::Identity(4, 4) - K * slopes(v);
                const Eigen::VectorXd F = v - (K * currents(v) + p);
                step = J.inverse() * F;
                v -= step;
            }
            Eigen::VectorXd w(9);
            // M takes the four currents first and the five sources after them, so this order must
            // be kept. It also makes w[3] below the second current of the second triode.
            w << currents(v), u;
            const Eigen::VectorXd dq = M * w / fs;
            qa += dq[0];
            qb += dq[1];
            const double y = (model.powerSupply - model.R100kb * w[3] - 144.0) / model.powerDivisor();
            // The tone stack's change over one sample, from its state before the update.
            const Eigen::VectorXd d = (At * x + Bt * y) / fs;
            x += d;
            const double mid = model.middle, b = model.bass, t = model.treble;
            // The output is built from the rates of change, not from the state itself: multiplying
            // by fs undoes the division in d.
            buffer[k] = static_cast<float>(
                fs * (d[0] * (model.R220k * t + (1 - mid) * model.R22k + b * model.R1Mt + model.R22k * mid) +
                      d[1] * (model.R22k * mid + (1 - mid) * model.R22k + b * model.R1Mt) + d[2] * model.R22k * mid));
        }
    }

    JCMAmp::AmpModel model;
    Eigen::MatrixXd K, E, M, At;
    Eigen::VectorXd Bt, v, x;
    double qa = 0.0002, qb = 2.7e-6;
};

// Times two channels of a fixed model and, unless makeDynamic is nullptr, of its dynamic
// reference. Each maker returns something indexed by channel whose elements have process().
template <typename Fixed, typename Dynamic>
void run(benchmark::State& state, Fixed makeFixed, Dynamic makeDynamic)
{
    const std::vector<float> sources[2] = {input(1), input(2)};
    double fixedSeconds = 0.0, dynamicSeconds = 0.0;
    for (auto _ : state)
    {
        // process() overwrites its buffer, so every iteration and each of the two models gets
        // fresh copies of the sources.
        std::vector<float> a[2] = {sources[0], sources[1]}, b[2] = {sources[0], sources[1]};
        // New models each iteration, made before the clock starts, so that warm-up is not timed
        // and every pass starts from the same state.
        auto fixed = makeFixed();
        const auto t0 = Clock::now();
        for (int c = 0; c < 2; ++c)
            fixed[c].process(a[c].data(), frames);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(a[0].data());
        // Decided at compile time, so a null maker is never called and its counters are left out.
        if constexpr (!std::is_same_v<Dynamic, std::nullptr_t>)
        {
            auto dynamic = makeDynamic(fixed);
            const auto t2 = Clock::now();
            for (int c = 0; c < 2; ++c)
                dynamic[c].process(b[c].data(), frames);
            const auto t3 = Clock::now();
            benchmark::DoNotOptimize(b[0].data());
            dynamicSeconds += std::chrono::duration<double>(t3 - t2).count();
        }
        const double s = std::chrono::duration<double>(t1 - t0).count();
        fixedSeconds += s;
        state.SetIterationTime(s);
    }
    const double iterations = static_cast<double>(state.iterations());
    // Ten iterations that took 0.5 s in all give 20. Both channels are included in the time.
    state.counters["x_realtime"] = iterations / fixedSeconds;
    if constexpr (!std::is_same_v<Dynamic, std::nullptr_t>)
    {
        // Uses the sums over all iterations: 0.2 s against 0.5 s gives 0.4, which is under the
        // ceiling.
        const double ratio = fixedSeconds / dynamicSeconds;
        state.counters["x_dynamic"] = ratio;
        state.counters["ceiling"] = ceiling;
        if (ratio > ceiling)
            state.SkipWithError("the fixed-size model costs more than half the dynamic-size reference");
    }
}

void BM_TSDriveSecond(benchmark::State& state)
{
    run(
        state,
        []
        {
            std::array<zeq::TSDrive::ClipperStage, 2> s;
            for (auto& c : s)
            {
                c.update(1.0f, 720.0f, 61000.0f, 0.3f);
                // Takes the length of a sample in seconds, not the rate.
                c.start(1.0 / rate);
            }
            return s;
        },
        nullptr);
}

void BM_FuzzBenderSecond(benchmark::State& state)
{
    run(
        state,
        []
        {
            std::array<FuzzBender::CircuitModel, 2> m;
            for (auto& c : m)
            {
                c.inputVoltage = 0.2;
                c.warmUp(rate);
            }
            return m;
        },
        [](const std::array<FuzzBender::CircuitModel, 2>& fixed)
        {
            // Started from the same settled circuit the fixed models started from.
            std::array<FuzzBender::CircuitModel, 2> m;
            // By the time this maker is called the fixed models have already processed their
            // second, so copying them would start the reference from the end of the signal.
            for (auto& c : m)
            {
                c.inputVoltage = 0.2;
                c.warmUp(rate);
            }
            (void)fixed;
            std::vector<DynamicFuzz> d;
            for (auto& c : m)
            {
                d.emplace_back(c);
                // The constructor leaves the charges at zero, so the settled ones are handed over
                // here.
                d.back().q1 = c.q1, d.back().q2 = c.q2, d.back().q3 = c.q3;
            }
            return d;
        });
}

void BM_JCMAmpSecond(benchmark::State& state)
{
    // Shared by both sides, so the fixed and the dynamic amp start from identical models. The rate
    // and drive are set before rebuild().
    auto make = []
    {
        std::array<JCMAmp::AmpModel, 2> m;
        for (auto& c : m)
        {
            c.fs = rate;
            c.drive = 0.8;
            c.rebuild();
        }
        return m;
    };
    run(state, make,
        [make](const std::array<JCMAmp::AmpModel, 2>&)
        {
            std::vector<DynamicAmp> d;
            for (const auto& c : make())
                d.emplace_back(c);
            return d;
        });
}

} // namespace

// With no iteration count given, the library chooses it from the reported time, which is that of
// the fixed model alone.
BENCHMARK(BM_TSDriveSecond)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzBenderSecond)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JCMAmpSecond)->UseManualTime()->Unit(benchmark::kMillisecond);
