#pragma once

#include "engine/tape/TapeMachine.h"

#include <cstdint>

namespace zeq
{

// One read head, no feedback: a short tape that only colours.
inline constexpr TapeLayout colourTapeLayout{1, 1, true, false};

// One channel of the colour processor: a tape machine with a single read head at the latency,
// holding 0.12 s of tape.
class SavrinChannel : public TapeMachine<colourTapeLayout>
{
public:
    static constexpr float latency = 0.06f;
    static constexpr float lowLatency = 0.01f;

    SavrinChannel();

    // The machine for the rate, its tape sized to twice the latency, everything cleared and the
    // generators at their fixed seeds.
    void prepare(double rate, std::uint32_t blockSize);

    // The record stage's running state, the playback head and every emphasis and noise-reduction
    // section cleared; the tape and the heads stay.
    void clearFilterStates() noexcept;

    // Filter, section and head states cleared, tape emptied, write counter 0, fixed seeds.
    void resetChannel();

    // Samples of tape for a rate: twice the latency, truncated.
    static std::uint64_t tapeLengthFor(double rate) noexcept;

    // The chain over n samples in place: onto tape, read back at the modulated distance, drive,
    // encoder, record stage, decoder, playback head and makeup gain. monitor receives the
    // transport deviation of every sample.
    template <NoiseReductionType E, NoiseReductionType D>
    void processTape(float* buffer, std::uint32_t n, float* monitor) noexcept
    {
        const std::uint64_t L = bufferLength;
        if (L < 2 || speedRing[0].empty())
            return;
        constexpr float phase[1] = {0.0f};
        const double farthest = static_cast<double>(L - 2);
        for (std::uint32_t s = 0; s < n; ++s)
        {
            writeInput(static_cast<double>(buffer[s]));
            controlStepIfDue(speed, phase, 1);
            monitor[s] = transportDisplayValue();
            // Never ahead of the write position and never beyond the tape's far end, so that
            // both taps stay on tape however the speed swings.
            double distance = readHeads[0].rampPosition(sampleCounter, controlStep);
            if (!(distance >= 0.0))
                distance = 0.0;
            if (distance > farthest)
                distance = farthest;
            const double whole = std::floor(distance);
            const double f = distance - whole;
            const std::uint64_t v = static_cast<std::uint64_t>(whole);
            const std::uint64_t i = sampleCounter % L;
            const std::uint64_t i1 = (L - v + i) % L;
            const std::uint64_t i2 = (L - v + i - 1) % L;
            const double y = ((1.0 - f) * tape[i1] + f * tape[i2]) * headLevel;
            buffer[s] = static_cast<float>(tapeStages<E, D>(y, 1));
            advanceSample();
        }
        endBlock();
    }

    // Run-time choice of the instance (tests and tools).
    void processTape(float* buffer, std::uint32_t n, float* monitor) noexcept
    {
        dispatch(encoderType, decoderType,
                 [&]<NoiseReductionType E, NoiseReductionType D>()
                 { processTape<E, D>(buffer, n, monitor); });
    }

    double headLevel = 1.0;
};

} // namespace zeq
