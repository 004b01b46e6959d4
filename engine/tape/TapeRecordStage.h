#pragma once

#include "engine/tape/XorAddRandom.h"

#include <bit>
#include <cstdint>

namespace zeq
{

// Writing onto tape: gated pink hiss is added, and the sum drives a magnetisation model solved
// per sample. Returns the rate of change of magnetisation, scaled down as the tape saturates.
class TapeRecordStage
{
public:
    TapeRecordStage() = default;

    void prepare(double newSampleRate);
    void clearRunningState() noexcept;

    void setEnabled(bool on) noexcept;
    bool isEnabled() const noexcept { return enabled; }
    void setNoiseGate(bool on) noexcept;
    bool getNoiseGate() const noexcept { return noiseGate; }

    // The hardness and resistance of the tape parameters "MagneticHardness" and "Hysteresis"
    // (0 ... 1): 5 - 4 x hardness, and 100 x 10^(3 x hysteresis) rounded to single precision.
    static double hardnessFor(float magneticHardness) noexcept;
    static double resistanceFor(float hysteresis) noexcept;

    void setHardness(double value) noexcept { hardness = value; }
    double getHardness() const noexcept { return hardness; }
    void setResistance(double value) noexcept { resistance = value; }
    double getResistance() const noexcept { return resistance; }
    void setNoiseGain(double value) noexcept { noiseGain = value; }
    double getNoiseGain() const noexcept { return noiseGain; }

    double process(double x) noexcept;

    // The gate's level (100 x the envelope, in single precision) from which its tanh rounds to
    // exactly 1 in single precision: 2 / (1 + e^18.2) is below half an ulp of 1.
    static constexpr double gateOpen = 9.1;

    // The next hiss sample before the gate: renews one pink row and draws the white part. The
    // first half of process, for callers that run the rest of it on several stages at once.
    // Inline: the lanes draw it for every lane and sample.
    float drawHiss() noexcept
    {
        // Pink hiss: one of five rows renewed per sample, picked by the counter's trailing zeros.
        int row = noiseCounter == 0 ? 4 : std::countr_zero(noiseCounter);
        if (row > 4)
            row = 4;
        const float old = noiseRows[row];
        for (;;)
        {
            const float v = drawNoise();
            noiseRows[row] = v;
            const float s = noiseRunningSum + (v - old);
            if (s >= -8.0f && s <= 8.0f)
            {
                noiseRunningSum = s;
                break;
            }
        }
        ++noiseCounter;
        const float white = drawNoise();
        return (white + noiseRunningSum) * 0.25f;
    }

    double getMagnetisation() const noexcept { return magnetisation; }
    float getNoiseRunningSum() const noexcept { return noiseRunningSum; }

private:
    friend struct TapeLaneAccess;

    float drawNoise() noexcept { return xorAddDrawUnit(noiseStateA, noiseStateB); }

    double sampleRate = 0.0;
    double magnetisation = 0.0;
    double magnetisationStep = 0.0;
    double hardness = 1.0;
    double resistance = 100.0;
    std::int32_t noiseStateA = 0;
    std::int32_t noiseStateB = 0;
    float noiseRows[16] = {};
    float noiseRunningSum = 0.0f;
    std::uint32_t noiseCounter = 1;
    double noiseGain = 0.0001;
    bool enabled = true;
    bool noiseGate = true;
    double envelopeTime = static_cast<double>(0.001f);
    double envelopeCoefficient = 0.0;
    double envelope = 0.0;
};

} // namespace zeq
