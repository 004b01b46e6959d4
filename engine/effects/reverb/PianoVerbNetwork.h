#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "utils/render/StateVector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class ScratchArena;

// Thirty-six delay lines tuned to the periods of the twelve lowest piano notes, three slightly
// detuned strings each, with a dispersion allpass, a per-note decay, a block Hadamard mix and a
// 15 kHz low-pass in the loop. The pedal lifts the dampers and opens the input; the wet sound is
// added to the dry signal, which always passes unchanged.
class PianoVerbNetwork
{
public:
    static constexpr int kLines = 36;
    static constexpr int kNotes = 12;
    static constexpr std::uint32_t kChunk = 64;

    // The strings of one note, by line index k % 12.
    struct NoteRow
    {
        float note;
        double allpass;
        double decayFactor;
    };
    static const std::array<NoteRow, kNotes> notes;

    struct Line
    {
        Line() = default;
        // Gains and samples from the arena (a render clone's), the heap when null.
        explicit Line(ScratchArena* arena) : outputGains(ArenaAllocator<float>(arena)) {}
        // Each copy works on its own samples.
        Line(const Line& other);
        Line(const Line& other, ScratchArena* arena);
        Line& operator=(const Line& other);

        DelayLine delay;
        float delayFrames = 0.0f;
        LinearRamp decayGain{0.0f};
        AllpassFilter1 allpass;
        StateVector<float> outputGains; // one per channel
    };

    enum Change : std::uint32_t
    {
        ChangeDecay = 1u << 0,
        ChangeWidth = 1u << 1,
        ChangePedal = 1u << 2,
    };

    PianoVerbNetwork() = default;
    PianoVerbNetwork(const PianoVerbNetwork& other);
    // A copy whose lines and filters are in the arena, where its preparation builds them too (a
    // render clone's).
    PianoVerbNetwork(const PianoVerbNetwork& other, ScratchArena* arena);
    PianoVerbNetwork& operator=(const PianoVerbNetwork&) = delete;
    ~PianoVerbNetwork();

    void prepare(float rate, int block, unsigned channels);
    void reset();
    // As a copy of values prepared for this network's rate and channels leaves it, without
    // allocating: the lines restart by their written marks instead of being cleared.
    void restartFrom(const PianoVerbNetwork& values);
    // In place on the first min(available, prepared) channels.
    void process(ScratchArena& arena, float* const* channels, unsigned available, std::uint32_t frames);

    // Any thread: leaves an update for the next process.
    void mark(std::uint32_t m) noexcept { changes.fetch_or(m, std::memory_order_acq_rel); }
    std::uint32_t pendingChanges() const noexcept { return changes.load(std::memory_order_acquire); }

    // Period of line k in frames at the rate (the detuned string of its note).
    static float linePeriod(int k, float rate) noexcept;
    // The whole-frame loop delay of line k, the allpass's delay at DC taken off the period.
    static float lineDelay(int k, float rate) noexcept;
    // The 60 dB decay time of line k's note in seconds.
    static float decaySeconds(int k, float decayTime, float pedal) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    const Line& line(int k) const { return lines[static_cast<std::size_t>(k)]; }
    const LinearRamp& inputGainRamp() const noexcept { return inputGain; }
    float inputNormalisation() const noexcept { return normalisation; }
    unsigned getChannelCount() const noexcept { return channelCount; }
    // Whether every delay-line sample, filter state and ramp is a finite number of at most limit.
    bool stateBounded(float limit) const noexcept;

    bool prepared = false;
    float sampleRate = 0.0f;
    unsigned channelCount = 0;
    int blockSize = 0;
    float decayTime = 30.0f;
    float mix = 0.15f;
    float width = 1.0f;
    float pedal = 0.0f;
    // A render clone's arena: where the network's lines and filters live; the heap when null.
    ScratchArena* cloneArena = nullptr;

private:
    void rebuild();
    void updateDecay();
    std::int32_t rampFrames() const noexcept;

    float normalisation = 0.0f;
    OnePoleBank loopLowPass;
    StateVector<Line> lines;
    StateVector<OnePoleFilter> outputLowPass;
    StateVector<OnePoleFilter> outputHighPass;
    LinearRamp inputGain{0.0f};
    std::atomic<std::uint32_t> changes{0};
};

} // namespace zeq
