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
    // Samples the speaker's convolution runs late (uniform partitions of that size), within the
    // latency: the head reads that much nearer, the tape's own sound waits as long. Low latency
    // keeps a short one; the normal latency takes the longest the head's distance leaves room
    // for at the fastest transport (speakerLatencyFor).
    static constexpr std::uint32_t speakerLatency = 256;
    static constexpr std::uint32_t longestSpeakerLatency = 2048;
    static_assert(speakerLatency % controlStep == 0);
    // The transport at its fastest: 1 + the largest wow, flutter and drift depths.
    static constexpr double fastestTransport = 1.4;

    // The speaker's latency at a rate in either mode: in normal mode the largest power of two
    // from speakerLatency to longestSpeakerLatency no farther than the head's nearest distance
    // (the latency's samples at the fastest transport), else speakerLatency.
    static std::uint32_t speakerLatencyFor(double rate, bool lowLatencyMode) noexcept;

    SavrinChannel();

    // The machine for the rate, its tape sized to twice the latency, everything cleared and the
    // generators at their fixed seeds. The transport's lead waits for the first block, so that it
    // runs on the values in force then, not on those of the preparation. The tape is laid in the
    // arena when there is one; without withTape there is none.
    void prepare(double rate, std::uint32_t blockSize, ScratchArena* arena = nullptr, bool withTape = true);

    // As a copy of from (a channel holding no tape) prepared at the rate and given the lead,
    // without clearing its whole tape: only what it wrote since, the lead's steps included, is
    // zeroed. False, nothing changed, when its tape is not laid out for the rate.
    bool restartFrom(const SavrinChannel& from, double rate, std::uint32_t lead) noexcept;

    // The lead a preparation or a reset left pending, run now; nothing once run.
    void startPendingLead() noexcept
    {
        if (!leadPending)
            return;
        leadPending = false;
        leadBySpeakerLatency();
    }

    // The record stage's running state, the playback head and every emphasis and noise-reduction
    // section cleared; the tape and the heads stay.
    void clearFilterStates() noexcept;

    // Filter, section and head states cleared, tape emptied, write counter 0, fixed seeds, the
    // dropouts restarted and the lead left pending.
    void resetChannel();

    // The head reads readLead samples nearer than its distance, so that the speaker's latency
    // fits in the tape's; for the sound to leave the tape as it would without the lead, only
    // readLead samples early, the transport runs as many samples ahead (its first control steps
    // computed at once) and so does the hiss.
    void leadBySpeakerLatency() noexcept;

    // A new speaker latency (a change of mode): the head reads that much nearer from the next
    // sample. A longer lead than the transport has run runs it (and the hiss) ahead by the rest
    // at once; a shorter one leaves them ahead.
    void setSpeakerLead(std::uint32_t samples) noexcept;

    // Samples of tape for a rate: twice the latency, truncated.
    static std::uint64_t tapeLengthFor(double rate) noexcept;

    // The farthest distance the head reads at: both taps stay on the short tape.
    double farthestRead() const noexcept { return static_cast<double>(bufferLength - 2); }

    // The chain over n samples in place: onto tape, read back at the modulated distance less the
    // read lead, drive, encoder, record stage, decoder, playback head and makeup gain. monitor
    // receives the transport deviation of every sample.
    template <NoiseReductionType E, NoiseReductionType D>
    void processTape(float* buffer, std::uint32_t n, float* monitor) noexcept
    {
        const std::uint64_t L = bufferLength;
        if (L < 2 || speedRing[0].empty())
            return;
        startPendingLead();
        constexpr float phase[1] = {0.0f};
        const double farthest = farthestRead();
        std::uint64_t i = sampleCounter % L; // the write position, moved on with the counter
        for (std::uint32_t s = 0; s < n; ++s)
        {
            writeInput(static_cast<double>(buffer[s]));
            controlStepIfDue(speed, phase, 1);
            monitor[s] = transportDisplayValue();
            // Never ahead of the write position and never beyond the tape's far end, so that
            // both taps stay on tape however the speed swings.
            double distance = readHeads[0].rampPosition(sampleCounter, controlStep) - readLead;
            if (!(distance >= 0.0))
                distance = 0.0;
            if (distance > farthest)
                distance = farthest;
            const double whole = std::floor(distance);
            const double f = distance - whole;
            const auto v = static_cast<std::uint64_t>(whole); // at most L - 2
            const std::uint64_t i1 = i >= v ? i - v : i + L - v;
            const std::uint64_t i2 = i1 == 0 ? L - 1 : i1 - 1;
            const double y = ((1.0 - f) * tape[i1] + f * tape[i2]) * headLevel;
            buffer[s] = static_cast<float>(tapeStages<E, D>(y, 1));
            advanceSample();
            i = i + 1 == L ? 0 : i + 1;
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
    // Samples by which the head reads nearer the write position than its distance: the speaker's
    // latency, so that the tape's and the speaker's delays add up to the head's.
    double readLead = static_cast<double>(speakerLatency);
    // The lead as a whole number of samples (a multiple of the control step).
    std::uint32_t speakerLead = speakerLatency;
    // The lead has yet to run: prepared or reset, no block since.
    bool leadPending = false;
};

} // namespace zeq
