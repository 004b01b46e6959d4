#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/delays/DiffusionNetwork.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "utils/render/StateVector.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class ScratchArena;

// Feedback delay network of 4, 8 or 16 prime-length lines with modulated reads, an unnormalised
// Hadamard mix, a two-band decay filter and a DC blocker per line, optional input diffusers and a
// per-channel pre-delay. The owner writes the parameter fields and leaves marks; the next process
// applies the marked updates.
class CorvaneNetwork
{
public:
    static constexpr int kMaxLines = 16;
    static constexpr std::uint32_t kChunk = 64;
    // The diffusers keep room for the longest start (ms), so that a rebuild takes no memory.
    static constexpr float kLongestDiffusionStart = 10.0f;

    struct Line
    {
        Line() = default;
        // Taps and samples from the arena (a render clone's), the heap when null.
        explicit Line(ScratchArena* arena);
        // Each copy works on its own samples.
        Line(const Line& other);
        Line(const Line& other, ScratchArena* arena);
        Line& operator=(const Line& other);

        LFOHelper lfo;
        DelayLine delay;
        LinearRamp lengthRamp;
        float baseLength = 0.0f;
        float currentDelay = 0.0f;
        LinearRamp gain;
        float modulationDepth = 0.0f;
        StateVector<float> inputTaps;
        StateVector<float> outputTaps;
    };

    enum Mark : std::uint32_t
    {
        MarkQuality = 1u << 0,
        MarkDiffusers = 1u << 1, // the diffuser chains are built again (lengths and contents)
        MarkDiffusion = 1u << 2,
        MarkLengths = 1u << 3,
        MarkDecay = 1u << 4,
        MarkMode = 1u << 5,
        MarkModulation = 1u << 6,
        MarkOutputTaps = 1u << 7,
    };

    CorvaneNetwork();
    CorvaneNetwork(const CorvaneNetwork& other);
    // A copy whose lines, filters and taps are in the arena, where its preparation builds them
    // too (a render clone's); its diffusers take the settings and are built when it is prepared.
    CorvaneNetwork(const CorvaneNetwork& other, ScratchArena* arena);
    CorvaneNetwork& operator=(const CorvaneNetwork&) = delete;
    ~CorvaneNetwork();

    void prepare(float sampleRate, int blockSize, unsigned channels);
    void configure();
    void reset();
    // As a copy of values prepared at this network's rate, block and channels leaves it, without
    // allocating or clearing: the lines and the diffusers restart by their written marks. False
    // when this one was prepared otherwise.
    bool restartFrom(const CorvaneNetwork& values, float rate, int block, unsigned channels);
    // In place on the first min(available, prepared) channels; a channel the bus lacks feeds silence.
    void process(ScratchArena& arena, float* const* channels, unsigned available, std::uint32_t frames);
    void setRolloff(float hz);
    void rebuild();

    void updateQuality();
    void updateDiffusion();
    void updateLengths();
    void updateDecay();
    void updateMode();
    void updateModulation();
    void updateOutputTaps();
    void updateInputTaps();

    // Any thread: leaves an update for the next process.
    void mark(std::uint32_t m) noexcept { marks.fetch_or(m, std::memory_order_acq_rel); }
    std::uint32_t pendingMarks() const noexcept { return marks.load(std::memory_order_acquire); }

    static void computeLineLengths(float roomSize, float shape, float sampleRate, int count, std::uint32_t* out);

    int lineCount() const noexcept { return 1 << quality; }
    bool isPrepared() const noexcept { return prepared; }
    const Line& line(int i) const { return lines[static_cast<std::size_t>(i)]; }
    const DiffusionNetwork& diffusers() const { return diffuserChains; }
    const LinearRamp& inputGainRamp() const { return inputGain; }
    const BiquadBank& decayFilterBank() const { return decayFilters; }
    float getRolloff() const noexcept { return rolloff; }
    float getSampleRate() const noexcept { return sampleRate; }
    // Frames per chunk: 64, or less where the shortest line would be read before it was written.
    std::uint32_t chunkLength() const noexcept;

    bool prepared = false;
    float sampleRate = 0.0f;
    unsigned channelCount = 0;
    int blockSize = 0;
    float modulationDepth = 4.0f;
    float modulationRate = 1.0f;
    float roomSize = 20.0f;
    float decayTime = 1.0f;
    float lowDecay = 1.0f;
    float highDecay = 1.0f;
    float lowCrossover = 250.0f;
    float highCrossover = 12000.0f;
    float mix = 0.5f;
    float shape = 0.0f;
    int quality = 3;
    int mode = 1;
    bool freeze = false;
    float diffusion = 0.618f;
    float width = 1.0f;
    bool lowCut = false;
    bool highCut = false;
    // Written by any thread; the diffusers are rebuilt from them in process.
    std::atomic<bool> diffusionOn{false};
    std::atomic<float> diffusionStart{5.0f};
    bool clearOnChange = true;
    float preDelay = 0.0f; // seconds
    int mixMode = 1;
    // A render clone's arena: where the network's lines, filters and taps live; the heap when null.
    ScratchArena* cloneArena = nullptr;

private:
    static int interpolationFor(int mode) noexcept;
    void configureLine(Line& l, int index, std::uint32_t length, bool setPhase);
    void lineModulation(Line& l, bool phaseIncrementFromTable);

    float rolloff = 20000.0f;
    BiquadBank decayFilters;
    OnePoleBank dcBlockers;
    StateVector<Line> lines;
    StateVector<OnePoleFilter> rolloffFilters;
    DiffusionNetwork diffuserChains;
    StateVector<DelayLine> preDelayLines;
    LinearRamp inputGain{0.0f};
    std::atomic<std::uint32_t> marks{0};
};

} // namespace zeq
