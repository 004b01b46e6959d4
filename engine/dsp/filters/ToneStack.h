#pragma once

#include <vector>

namespace zeq
{

// Components of one passive treble-middle-bass network: potentiometers R1 (treble), R2 (bass),
// R3 (middle), slope resistor R4 (ohms) and capacitors C1..C3 (farads).
struct ToneStackEntry
{
    const char* name;
    float r1, r2, r3, r4;
    float c1, c2, c3;
};

// The 26 component sets, built once on first use; the same vector on every call. The tone-stack
// effect hands it out as ToneStack::models().
const std::vector<ToneStackEntry>& toneStackModels();

// One channel's third-order tone-stack filter: the analogue network of its components and control
// positions, discretised by the bilinear transform. The owner runs the filter from the
// coefficients and the six history values; update() after every change of a setting.
struct ToneStackModel
{
    float r1, r2, r3, r4;
    float c1, c2, c3;
    float bass = 0.5f;
    float mid = 0.5f;
    float treble = 0.5f;
    float sampleRate = 0.0f;
    // Double precision: with float coefficients the near-DC pole of the low bass settings sits on
    // or outside the unit circle from 88.2 kHz on, and the filter grows without bound.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double history[6] = {};

    ToneStackModel();

    void setComponents(const ToneStackEntry& entry);
    void update();

    // The bass potentiometer's logarithmic taper: 10^((bass - 1) x 3.5).
    static float bassTaper(float bass);

    // Coefficients of the analogue transfer function
    // (b1 s + b2 s^2 + b3 s^3) / (1 + a1 s + a2 s^2 + a3 s^3).
    struct Analog
    {
        double b1, b2, b3, a1, a2, a3;
    };
    Analog analog() const;
};

} // namespace zeq
