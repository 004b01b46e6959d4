/*
 * Turns each input sample into a tape magnetisation and returns its scaled rate of change. process
 * draws hiss, fades it by an envelope of the input, adds it to the signal and solves an implicit
 * equation for the magnetisation step. That step and the magnetisation carry over to the next
 * sample, so samples must arrive in order, after prepare has set the rate and seeded the noise.
 */
#include "engine/tape/TapeRecordStage.h"

#include "engine/tape/XorAddRandom.h"
#include "utils/platform/Random.h"
#include "utils/simd/SimdMath.h"

#include <bit>
#include <cmath>

namespace zeq
{

double TapeRecordStage::hardnessFor(float magneticHardness) noexcept
{
    return 5.0 - 4.0 * static_cast<double>(magneticHardness);
}

double TapeRecordStage::resistanceFor(float hysteresis) noexcept
{
    return static_cast<double>(static_cast<float>(100.0 * std::pow(10.0, 3.0 * static_cast<double>(hysteresis))));
}

void TapeRecordStage::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    noiseStateA = zeq::rand();
    noiseStateB = zeq::rand();
    // drawHiss updates the running sum by differences, so rows and sum have to be zeroed together.
    for (float& row : noiseRows)
        row = 0.0f;
    noiseRunningSum = 0.0f;
    noiseCounter = 1;
    clearRunningState();
    // One-pole smoothing: at 48 kHz and 1 ms, twoTauFs is 96 and the coefficient 95 / 97, about
    // 0.979.
    const double twoTauFs = 2.0 * envelopeTime * sampleRate;
    envelopeCoefficient = (twoTauFs - 1.0) / (twoTauFs + 1.0);
}

void TapeRecordStage::clearRunningState() noexcept
{
    magnetisation = 0.0;
    magnetisationStep = 0.0;
    envelope = 0.0;
}

void TapeRecordStage::setEnabled(bool on) noexcept
{
    enabled = on;
    clearRunningState();
}

void TapeRecordStage::setNoiseGate(bool on) noexcept
{
    noiseGate = on;
    clearRunningState();
}

double TapeRecordStage::process(double x) noexcept
{
    if (!enabled)
        return x;

    float noise = drawHiss();

    if (noiseGate)
    {
        const double c = envelopeCoefficient;
        const double magnitude = std::fabs(static_cast<double>(static_cast<float>(x)));
        envelope = static_cast<double>(static_cast<float>((1.0 - c) * magnitude + c * envelope));
        // An envelope of 0.01 gives level 1 and lets 76 % of the hiss through; silence closes the
        // gate.
        const float level = 100.0f * static_cast<float>(envelope);
        if (!(static_cast<double>(level) >= gateOpen))
            noise = noise * static_cast<float>(simd::tanh(static_cast<double>(level)));
    }

    const double h = x + noiseGain * static_cast<double>(noise);

    // Implicit magnetisation step: h equals the mean anhysteretic field over the step plus damping.
    const double M = magnetisation;
    const double m = hardness;
    const double damping = sampleRate / resistance;
    const double k2 = m * 0.5 - 0.427861251;
    const double k2d = m - 0.855722502;
    auto P = [&](double z)
    {
        return 0.0224778046 * z * z * z * z + k2 * z * z;
    };
    auto dP = [&](double z)
    {
        return 0.0899112184 * z * z * z + k2d * z;
    };
    const double pM = P(M);

    // The previous step is the first guess. Newton's method then refines it: D is the negated
    // slope of F, hence the plus sign in the update. The 1e-16 terms keep the divisions defined
    // when y is 0, as after clearRunningState.
    double y = magnetisationStep;
    for (int i = 0; i < 10; ++i)
    {
        const double u = (P(M + y) - pM) / (y + 1e-16);
        const double F = h - u - damping * y;
        const double D = (dP(M + y) - u) / (y + 1e-16) + damping + 1e-16;
        const double correction = F / D;
        y = y + correction;
        // Negated so that a NaN correction ends the loop too.
        if (!(std::fabs(correction) > 1e-6))
            break;
    }
    magnetisationStep = y;
    magnetisation = M + y;

    // At a magnetisation of 1, q is 1.55 and the output is divided by about 2.4; at 2 it is
    // divided by about 14.4.
    const double M2 = magnetisation * magnetisation;
    const double q = 1.0 + 0.5 * M2 + 0.05 * M2 * M2;
    return sampleRate * y / (resistance * q * q);
}

} // namespace zeq
