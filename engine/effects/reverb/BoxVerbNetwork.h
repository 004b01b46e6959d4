#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "utils/render/StateVector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class ScratchArena;
namespace boxverb
{
struct Loops;
}

// A rectangular room: every input is a source and every output a listener inside it; 23 image
// sources per pair give the early sound, and 16 lines tuned to the periods of 16 room modes give
// the late sound, with three-band wall absorption, air absorption, a DC blocker and a rotation
// mix in the loop. The owner writes the fields and leaves change marks; the next process applies
// them with 100 ms ramps.
class BoxVerbNetwork
{
public:
    static constexpr int kLines = 16;
    static constexpr int kImages = 23;
    static constexpr std::uint32_t kChunk = 64;

    struct Triple
    {
        int x, y, z;
    };
    // The room mode of each line, and the image entries (the direct path, the 16 modes, 6 more).
    static const std::array<Triple, kLines> modes;
    static const std::array<Triple, kImages> images;

    struct Position
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };

    struct Line
    {
        Line() = default;
        // Each copy works on its own samples (in the arena when there is one).
        Line(const Line& other);
        Line(const Line& other, ScratchArena* arena);
        Line& operator=(const Line& other);

        DelayLine delay;
        LinearRamp gain{0.0f};
        LinearRamp length{0.0f}; // frames
    };

    struct Tap
    {
        LinearRamp gain{0.0f};
        LinearRamp delay{0.0f}; // frames
    };

    enum Change : std::uint32_t
    {
        ChangeLineDelays = 1u << 0,
        ChangeDecayFilters = 1u << 1,
        ChangeEarlyTaps = 1u << 2,
        ChangeInputMatrix = 1u << 3,
        ChangeOutputMatrix = 1u << 4,
        ChangeAll = 31u,
    };

    BoxVerbNetwork();
    BoxVerbNetwork(const BoxVerbNetwork& other);
    // A copy whose lines, filters and matrices are in the arena, where its preparation builds
    // them too (a render clone's).
    BoxVerbNetwork(const BoxVerbNetwork& other, ScratchArena* arena);
    BoxVerbNetwork& operator=(const BoxVerbNetwork&) = delete;
    ~BoxVerbNetwork();

    void reconfigure(float rate, int blockSize, unsigned inputs, unsigned outputs);
    void reset();
    // As a copy of values reconfigured for this network's rate and sizes leaves it, without
    // allocating: the lines restart by their written marks instead of being cleared.
    void restartFrom(const BoxVerbNetwork& values);
    void setSourcePosition(unsigned index, float x, float y, float z);
    // In place: inputs and outputs are the first channels, as many as were sized and available.
    void process(ScratchArena& arena, float* const* channels, unsigned available, std::uint32_t frames);

    // Any thread: leaves updates for the next process.
    void mark(std::uint32_t m) noexcept { changes.fetch_or(m, std::memory_order_acq_rel); }
    std::uint32_t pendingChanges() const noexcept { return changes.load(std::memory_order_acquire); }

    // The period of line k's room mode in frames.
    static float modeDelay(int k, float width, float height, float depth, float rate) noexcept;
    // The loop's rotation of the 16 line buffers: 0 leaves them apart, 1 mixes every line into all.
    static void mixLines(float* const* buffers, float amount, std::uint32_t n);
    static void mixLines(const boxverb::Loops& loops, float* const* buffers, float amount, std::uint32_t n);
    // Frames per sub-block: 64, or fewer where the shortest line would be read before it was written.
    std::uint32_t subBlockLength() const noexcept;

    bool isPrepared() const noexcept { return prepared; }
    unsigned inputCount() const noexcept { return static_cast<unsigned>(sources.size()); }
    unsigned outputCount() const noexcept { return static_cast<unsigned>(listeners.size()); }
    const Line& line(int k) const { return lines[static_cast<std::size_t>(k)]; }
    float getModeDelay(int k) const { return modeDelays[static_cast<std::size_t>(k)]; }
    float getMinimumModeDelay() const noexcept { return minimumModeDelay; }
    const Position& source(unsigned j) const { return sources[j]; }
    const Position& listener(unsigned i) const { return listeners[i]; }
    const Tap& tap(unsigned output, unsigned input, int image) const;
    const LinearRamp& inputGain(int lineIndex, unsigned input) const;
    const LinearRamp& outputGain(unsigned output, int lineIndex) const;
    // Whether every delay-line sample and filter state is finite and of at most limit.
    bool stateBounded(float limit) const noexcept;

    bool prepared = false;
    float sampleRate = 0.0f;
    float roomWidth = 3.75f;
    float roomHeight = 2.5f;
    float roomDepth = 6.25f;
    float diffusion = 1.0f;
    float decayTime = 1.0f;
    float lowCrossover = 250.0f;
    float highCrossover = 2000.0f;
    float lowAbsorption = 0.1f;
    float midAbsorption = 0.17f;
    float highAbsorption = 0.2f;
    float preDelay = 0.0f; // seconds
    float mix = 1.0f;
    float earlyGain = 1.0f;
    float lateGain = 1.0f;
    // A render clone's arena: where the network's lines, filters and matrices live; the heap when
    // null.
    ScratchArena* cloneArena = nullptr;

    // The updates, with ramps of r frames (0 takes the values at once).
    void updateLineDelays(std::int32_t r);
    void updateEarlyTaps(std::int32_t r);
    void updateDecayFilters(std::int32_t r);
    void updateInputMatrix(std::int32_t r);
    void updateOutputMatrix(std::int32_t r);

private:
    void clearAndUpdate();
    Tap& tapAt(unsigned output, unsigned input, int image);

    BiquadBank absorption;
    BiquadBank air;
    OnePoleBank dcBlockers;
    std::array<float, kLines> modeDelays{};
    float minimumModeDelay = 0.0f;
    StateVector<Line> lines;
    StateVector<DelayLine> inputLines;
    StateVector<LinearRamp> inputMatrix;  // line k, input j at k x inputs + j
    StateVector<LinearRamp> outputMatrix; // output i, line k at i x 16 + k
    StateVector<Position> sources;
    StateVector<Position> listeners;
    StateVector<Tap> taps; // (output x inputs + input) x 23 + image
    std::atomic<std::uint32_t> changes{0};
};

} // namespace zeq
