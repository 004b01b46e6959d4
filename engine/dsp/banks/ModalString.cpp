/*
 * Renders a bowed string by modal synthesis: the physical settings become per-mode coefficients,
 * and a friction force couples the modes to the bow sample by sample. prepare() has to come before
 * computeModes(), which reads the sample rate. renderSample() then moves u and v one step without
 * the bow into uFree and vFree, solves the force against that free motion and writes u and v back
 * with the force added. The admittance summed in computeModes() links the force to the velocity
 * change at the bow.
 */
#include "engine/dsp/banks/ModalString.h"

#include "engine/dsp/filters/FirstOrder.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kPi = 3.141592653589793;

// Sum over the first n entries of term(k), four modes per step into four partial sums, then the
// rest.
template <typename Term> float sumModes(int n, Term term)
{
    // With n = 10, terms 0 to 7 go into the partial sums and 8 and 9 are added singly; the
    // grouping also fixes the float rounding.
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int k = 0;
    for (; k + 4 <= n; k += 4)
        for (int j = 0; j < 4; ++j)
            acc[j] += term(k + j);
    float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; k < n; ++k)
        sum += term(k);
    return sum;
}

} // namespace

void ModalString::prepare(double rate)
{
    sampleRate = rate;
    // A rate of zero or below gives coefficient 0, so the smoothers follow their targets at once
    // and nothing is divided by zero.
    const float pole = rate > 0.0 ? onePoleCoefficient(static_cast<float>(100.0 / rate)) : 0.0f;
    forceCoefficient = pole;
    velocityCoefficient = pole;
    forceState = 0.0f;
    velocityState = 0.0f;
    std::fill(std::begin(u), std::end(u), 0.0f);
    std::fill(std::begin(v), std::end(v), 0.0f);
    std::fill(std::begin(uFree), std::end(uFree), 0.0f);
    std::fill(std::begin(vFree), std::end(vFree), 0.0f);
}

void ModalString::computeModes()
{
    admittance = 0.0;
    modeCount = 0;
    // Without a pitch the string has no modes.
    if (!(frequency > 0.0))
        return;

    const double m = 440.0 / frequency * (damped ? 0.1 : decay);
    // Length at which an ideal string of this tension and density sounds at the set frequency:
    // tension 100, density 0.01 and 100 Hz give 100 / 200 = 0.5.
    const double len = std::sqrt(tension / linearDensity) / (2.0 * frequency);
    const double d = diameter * diameterScale;
    const double inertia = d * d * d * d * 0.04908738521234052;
    const double wMax = 2.0 * kPi * std::min(sampleRate / 2.0, 20000.0);
    const double a = 6.907755278982138 / m;
    const double k1 = std::pow(0.125, -3.0 * highDamping);
    const double k2 = std::pow(0.005, -airDamping);
    const double k3 = 5.497016991595709e-05 / m;
    const double t = 1.0 / sampleRate;
    const double norm0 = std::sqrt(2.0 / len);

    double y = 0.0;
    double previous = 0.0;
    int count = kMaxModes;
    for (int n = 1; n <= kMaxModes; ++n)
    {
        const double k = n * kPi / len;
        // Without stiffness w is exactly n times the fundamental; the stiffness term grows with k
        // to the fourth and stretches the upper modes.
        const double w2 = (youngsModulus * inertia * k * k * k * k + tension * k * k) / linearDensity;
        const double w = std::sqrt(w2);
        // The cap at 0.99 w keeps the mode oscillating: w2 - sigma * sigma stays positive, so the
        // root below is real.
        const double sigma = std::min(k1 * 1.2302984021453663e-13 * w * w * w
                                          + std::sqrt(k2 * 4.973591971621729e-05 * w) + k3 * w + a,
                                      0.99 * w);
        const double wd = std::sqrt(w2 - sigma * sigma);
        // Written so that settings giving no number stop the list as well.
        if (!(w < wMax) || !(wd > previous))
        {
            // Mode n is refused, so n - 1 modes remain; a refused first mode leaves a string that
            // takes no force.
            count = n - 1;
            break;
        }
        previous = wd;

        const double s = std::exp(-sigma * t);
        const double c = std::cos(wd * t);
        const double sn = std::sin(wd * t);
        const double cs = c * s;
        const double in1 = (s * wd * sn + sigma * (cs - 1.0)) / w2;
        const double in2 = (-(cs - 1.0) * wd - sigma * s * sn) / w2;
        // The transition makes v the mode's displacement times wd, so its velocity is u - r * v.
        const double r = sigma / wd;
        const int idx = n - 1;
        a11[idx] = static_cast<float>(cs);
        a22[idx] = static_cast<float>(cs);
        a12[idx] = static_cast<float>(-sn * s);
        a21[idx] = static_cast<float>(sn * s);
        b1[idx] = static_cast<float>(in1);
        b2[idx] = static_cast<float>(in2);
        dampingRatio[idx] = static_cast<float>(r);

        const double wd4 = wd * wd * wd * wd;
        const double norm = norm0 / (wd4 * wd4 * 5.901598799534004e-41 + 1.0);
        // A bow at 0.5 sits on a node of the even modes: their sine is practically zero, so they
        // are neither driven nor felt there.
        const double shape = std::sin(n * kPi * bowPosition) * norm;
        bowShape[idx] = static_cast<float>(shape);
        // Dividing by wd removes the factor that v carries.
        bridgeShape[idx] = static_cast<float>((youngsModulus * inertia * k * k * k + tension * k) * norm / wd);
        // Adds the velocity the bow point gains in one sample per unit of force, with the same
        // factors as applyForce() and bowVelocity().
        y += (in1 - in2 * r) * shape * shape / linearDensity;
    }
    modeCount = count;
    admittance = y;
}

void ModalString::freeEvolve()
{
    const int n = modeCount;
    for (int k = 0; k < n; ++k)
    {
        uFree[k] = a11[k] * u[k] + a12[k] * v[k];
        vFree[k] = a21[k] * u[k] + a22[k] * v[k];
    }
}

float ModalString::bowVelocityFree() const
{
    return sumModes(modeCount, [this](int k) { return (uFree[k] - dampingRatio[k] * vFree[k]) * bowShape[k]; });
}

// Tries sticking first: dv / admittance is the force that brings the string to bow speed, and it
// holds while below the static limit. Otherwise the string slips at g = dv - admittance * force,
// and putting the friction law into this gives a quadratic in g, one for each direction of slip.
float ModalString::frictionForce(double dv, double bowForce) const
{
    // A string held at a node of every mode (or without modes) takes no force.
    if (!(admittance > 0.0))
        return 0.0f;
    const double mu = dynamicFriction;
    const double stick = dv / admittance;
    if (std::fabs(stick) < kStaticFriction * bowForce)
        return static_cast<float>(stick);

    // For admittance 0.5, bowForce 1, friction 0.2 and dv 1, sticking would need 2, above 0.8.
    // Then b = 0.1, the discriminant is 2.41, g is about 0.726 and the force about 0.548, which
    // leaves a slip of 1 - 0.274 = 0.726 as required.
    const double e = admittance * bowForce;
    const double b = 1.0 - dv + e * mu;
    const double discriminant = b * b - 4.0 * (kStaticFriction * e - dv);
    if (discriminant >= 0.0)
    {
        const double g = (std::sqrt(discriminant) - b) / 2.0;
        if (g > 0.0)
            return static_cast<float>((mu * g + kStaticFriction) * bowForce / (g + 1.0));
    }
    const double bb = dv + 1.0 + e * mu;
    const double discriminantBack = bb * bb - 4.0 * (kStaticFriction * e + dv);
    if (discriminantBack >= 0.0)
    {
        const double g = -(std::sqrt(discriminantBack) - bb) / 2.0;
        if (g < 0.0)
            return static_cast<float>(-(mu * std::fabs(g) + kStaticFriction) * bowForce / (std::fabs(g) + 1.0));
    }
    // Reached when neither direction has a fitting root. The clamp needs limit >= 0, so bowForce
    // must not be negative.
    const double limit = kStaticFriction * bowForce;
    return static_cast<float>(std::clamp(stick, -limit, limit));
}

// Builds u and v from uFree and vFree, so freeEvolve() must have run for this sample.
void ModalString::applyForce(float force)
{
    const float g = force / static_cast<float>(linearDensity);
    const int n = modeCount;
    for (int k = 0; k < n; ++k)
    {
        u[k] = uFree[k] + bowShape[k] * b1[k] * g;
        v[k] = vFree[k] + bowShape[k] * b2[k] * g;
    }
}

float ModalString::bowVelocity() const
{
    return sumModes(modeCount, [this](int k) { return (u[k] - dampingRatio[k] * v[k]) * bowShape[k]; });
}

float ModalString::bridgeForce() const
{
    return sumModes(modeCount, [this](int k) { return bridgeShape[k] * v[k]; });
}

float ModalString::renderSample(float targetVelocity, float targetForce)
{
    velocityState += (targetVelocity - velocityState) * (1.0f - velocityCoefficient);
    forceState += (targetForce - forceState) * (1.0f - forceCoefficient);
    freeEvolve();
    // The velocity must be the free one, before any force of this sample, because frictionForce()
    // itself accounts for the change its force causes.
    const float force = frictionForce(static_cast<double>(velocityState) - bowVelocityFree(), forceState);
    applyForce(force);
    return static_cast<float>(bridgeGain * admittance * bridgeForce() + bowGain * bowVelocity());
}

} // namespace zeq
