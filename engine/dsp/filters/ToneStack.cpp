/*
 * Holds a table of tone-control networks and turns one of them, with its control positions, into a
 * third-order digital filter. Components and controls feed analog(), which gives the coefficients
 * of a transfer function in s; update() maps those to the sample rate and stores the normalised
 * result. No samples are processed here, and nothing recomputes by itself: components, controls
 * and sampleRate must be in place before update() runs.
 */
#include "engine/dsp/filters/ToneStack.h"

#include <cmath>

namespace zeq
{

namespace
{

// 100 nF as the table has always held it, one step below the nearest float.
constexpr float k100n = 9.9999994e-08f;

// Each row is a name, then R1 to R4 in ohms, then C1 to C3 in farads. The first row is also what a
// new ToneStackModel starts with, so moving it changes that default.
const ToneStackEntry kModels[] = {
    {"Bass", 250000, 1000000, 25000, 56000, 250e-12f, 20e-9f, 20e-9f},
    {"Mesa", 250000, 250000, 25000, 100000, 250e-12f, k100n, 47e-9f},
    {"Twin", 250000, 250000, 10000, 100000, 120e-12f, k100n, 47e-9f},
    {"Prince", 250000, 250000, 4800, 100000, 250e-12f, k100n, 47e-9f},
    {"JC 800", 220000, 1000000, 22000, 33000, 470e-12f, 22e-9f, 22e-9f},
    {"JC 2000", 250000, 1000000, 25000, 56000, 500e-12f, 22e-9f, 22e-9f},
    {"JTM45", 250000, 1000000, 25000, 33000, 270e-12f, 22e-9f, 22e-9f},
    {"Major Lead", 250000, 1000000, 25000, 33000, 500e-12f, 22e-9f, 22e-9f},
    {"M2199", 250000, 250000, 25000, 56000, 250e-12f, 47e-9f, 47e-9f},
    {"AC-30", 1000000, 1000000, 10000, 100000, 50e-12f, 22e-9f, 22e-9f},
    {"AC-15", 220000, 220000, 220000, 100000, 470e-12f, k100n, 47e-9f},
    {"SLO 100", 250000, 1000000, 25000, 47000, 470e-12f, 20e-9f, 20e-9f},
    {"MIG 100H", 500000, 1000000, 10000, 47000, 470e-12f, 22e-9f, 22e-9f},
    {"C20", 250000, 250000, 20000, 68000, 270e-12f, 22e-9f, 22e-9f},
    {"GX20", 250000, 250000, 10000, 100000, 270e-12f, k100n, 40e-9f},
    {"Cube", 250000, 250000, 10000, 41000, 240e-12f, 33e-9f, 82e-9f},
    {"Jazz chorus", 250000, 250000, 10000, 100000, 150e-12f, 82e-9f, 47e-9f},
    {"VL-501", 250000, 1000000, 25000, 32000, 470e-12f, 22e-9f, 22e-9f},
    {"Triple Giant", 250000, 1000000, 33000, 51000, 220e-12f, 15e-9f, 47e-9f},
    {"Trio", 220000, 1000000, 22000, 68000, 470e-12f, 22e-9f, 22e-9f},
    {"H&K", 220000, 220000, 10000, 100000, 220e-12f, 47e-9f, 47e-9f},
    {"H&K Tube 0", 500000, 1000000, 25000, 47000, 150e-12f, 22e-9f, 22e-9f},
    {"F", 250000, 250000, 10000, 100000, 250e-12f, k100n, 47e-9f},
    {"F blues", 250000, 250000, 25000, 100000, 250e-12f, 22e-9f, 22e-9f},
    {"F Hot Rod", 250000, 250000, 25000, 130000, 250e-12f, k100n, 22e-9f},
    {"gs12", 1000000, 1000000, 94000, 270000, 25e-12f, 60e-9f, 20e-9f},
};

} // namespace

const std::vector<ToneStackEntry>& toneStackModels()
{
    // The entries are copied, but each name still points at a string literal, which lives as long
    // as the program.
    static const std::vector<ToneStackEntry> table(std::begin(kModels), std::end(kModels));
    return table;
}

ToneStackModel::ToneStackModel()
{
    // Fills in the components only. The filter coefficients stay zero until the owner sets
    // sampleRate and calls update().
    setComponents(kModels[0]);
}

// Leaves the controls, coefficients and history alone, so the previous network keeps sounding
// until update() is called.
void ToneStackModel::setComponents(const ToneStackEntry& entry)
{
    r1 = entry.r1;
    r2 = entry.r2;
    r3 = entry.r3;
    r4 = entry.r4;
    c1 = entry.c1;
    c2 = entry.c2;
    c3 = entry.c3;
}

float ToneStackModel::bassTaper(float bass)
{
    // Position 1 gives 1, 0.5 gives about 0.018 and 0 gives about 0.0003, so the bass resistance
    // never quite reaches zero within the control's range.
    return std::pow(10.0f, (bass - 1.0f) * 3.5f);
}

ToneStackModel::Analog ToneStackModel::analog() const
{
    // Only bass is tapered; mid and treble enter as plain fractions of their potentiometers.
    const double l = bassTaper(bass);
    const double m = mid;
    const double t = treble;
    // These locals hide the float members of the same names, so that the long sums and differences
    // below are carried out in double.
    const double c1 = this->c1, c2 = this->c2, c3 = this->c3;
    const double r1 = this->r1, r2 = this->r2, r3 = this->r3, r4 = this->r4;
    const double c123 = c1 * c2 * c3;
    const double r3s = r3 * r3;

    Analog a{};
    a.b1 = t * c1 * r1 + m * c3 * r3 + l * (c1 * r2 + c2 * r2) + (c1 * r3 + c2 * r3);
    a.b2 = t * (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4) - m * m * (c1 * c3 * r3s + c2 * c3 * r3s)
         + m * (c1 * c3 * r1 * r3 + c1 * c3 * r3s + c2 * c3 * r3s)
         + l * (c1 * c2 * r1 * r2 + c1 * c2 * r2 * r4 + c1 * c3 * r2 * r4)
         + l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3)
         + (c1 * c2 * r1 * r3 + c1 * c2 * r3 * r4 + c1 * c3 * r3 * r4);
    a.b3 = l * m * (c123 * r1 * r2 * r3 + c123 * r2 * r3 * r4) - m * m * (c123 * r1 * r3s + c123 * r3s * r4)
         + m * (c123 * r1 * r3s + c123 * r3s * r4) + t * c123 * r1 * r3 * r4 - t * m * c123 * r1 * r3 * r4
         + t * l * c123 * r1 * r2 * r4;
    // Treble does not appear in a1 to a3: turning it moves the zeros of the filter and leaves the
    // poles where they are, while bass and mid move both.
    a.a1 = (c1 * r1 + c1 * r3 + c2 * r3 + c2 * r4 + c3 * r4) + m * c3 * r3 + l * (c1 * r2 + c2 * r2);
    a.a2 = m * (c1 * c3 * r1 * r3 - c2 * c3 * r3 * r4 + c1 * c3 * r3s + c2 * c3 * r3s)
         + l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3) - m * m * (c1 * c3 * r3s + c2 * c3 * r3s)
         + l * (c1 * c2 * r2 * r4 + c1 * c2 * r1 * r2 + c1 * c3 * r2 * r4 + c2 * c3 * r2 * r4)
         + (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4 + c1 * c2 * r3 * r4 + c1 * c2 * r1 * r3 + c1 * c3 * r3 * r4
            + c2 * c3 * r3 * r4);
    a.a3 = l * m * (c123 * r1 * r2 * r3 + c123 * r2 * r3 * r4) - m * m * (c123 * r1 * r3s + c123 * r3s * r4)
         + m * (c123 * r3s * r4 + c123 * r1 * r3s - c123 * r1 * r3 * r4) + l * c123 * r1 * r2 * r4
         + c123 * r1 * r3 * r4;
    return a;
}

void ToneStackModel::update()
{
    const Analog a = analog();
    // The bilinear transform replaces s by c (1 - z^-1) / (1 + z^-1), with c = 96000 at 48 kHz.
    // The frequency axis is not prewarped.
    const double c = 2.0 * sampleRate;
    const double c2s = c * c;
    const double c3s = c2s * c;

    // Both polynomials are multiplied by (1 + z^-1)^3 and negated throughout. The s term, for
    // example, expands to 1, 1, -1, -1 and appears here as -1, -1, 1, 1. B0 to B3 sum to zero, up
    // to rounding, because the numerator has no constant term, so the filter blocks DC.
    const double B0 = -a.b1 * c - a.b2 * c2s - a.b3 * c3s;
    const double B1 = -a.b1 * c + a.b2 * c2s + 3.0 * a.b3 * c3s;
    const double B2 = a.b1 * c + a.b2 * c2s - 3.0 * a.b3 * c3s;
    const double B3 = a.b1 * c - a.b2 * c2s + a.b3 * c3s;
    const double A0 = -1.0 - a.a1 * c - a.a2 * c2s - a.a3 * c3s;
    const double A1 = -3.0 - a.a1 * c + a.a2 * c2s + 3.0 * a.a3 * c3s;
    const double A2 = -3.0 + a.a1 * c + a.a2 * c2s - 3.0 * a.a3 * c3s;
    const double A3 = -1.0 + a.a1 * c - a.a2 * c2s + a.a3 * c3s;

    // Dividing by A0 cancels the shared minus sign and makes the leading denominator coefficient
    // 1, which is why it is not stored. The history is untouched, so a control change continues
    // from the running signal.
    b0 = B0 / A0;
    b1 = B1 / A0;
    b2 = B2 / A0;
    b3 = B3 / A0;
    a1 = A1 / A0;
    a2 = A2 / A0;
    a3 = A3 / A0;
}

} // namespace zeq
