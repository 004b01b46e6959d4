#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "utils/render/StateVector.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace zeq
{

class ScratchArena;

// Stages of 2^order short, damped, slightly pitch-modulated delay lines joined by orthonormal
// Hadamard mixing, inside an all-pass feedback lattice over a fixed 32-sample delay.
//
// Preparing takes the room of every layout the parameter ranges allow (the lines' samples in one
// pool, the lists at their longest), so a rebuild for new settings, which runs on the audio
// thread, takes no memory; a line beyond the room of values outside the ranges stays silent.
class SmearNetwork
{
public:
    static constexpr std::uint32_t kSubBlock = 32;
    // The ranges of the parameters that size the network.
    static constexpr float kLongestDelay = 1.0f;
    static constexpr int kMostStages = 8;
    static constexpr int kHighestOrder = 4;

    struct UnitLfo
    {
        LFOHelper lfo;
        float amplitude = 1.0f;
    };

    SmearNetwork() = default;
    // Every line of the copy holds samples of its own.
    SmearNetwork(const SmearNetwork& other);
    // The settings of other and no lines: a network that takes its room in the arena when it is
    // prepared (a render clone's).
    SmearNetwork(const SmearNetwork& settings, ScratchArena* arena);
    SmearNetwork& operator=(const SmearNetwork& other);

    void prepare(float sampleRate);
    // As a network with these settings prepared at the rate leaves it, in the room it took and
    // without clearing its lines (their written marks); false when that room does not fit.
    bool restart(float sampleRate);
    void reset();
    void rebuild();
    void resizeFeedbackLines();
    void processStage(int stage, float* const* buffers, std::uint32_t length);
    // buffers holds 2^order buffers of frames samples, processed in place.
    void process(ScratchArena& arena, float* const* buffers, std::uint32_t frames);

    int lineCount() const noexcept { return 1 << order; }
    const StateVector<std::int32_t>& getTaps() const { return taps; }
    const StateVector<UnitLfo>& getLfos() const { return lfos; }
    const StateVector<OnePoleFilter>& getFilters() const { return filters; }
    const StateVector<DelayLine>& getLines() const { return lines; }

    // A uniform draw on [0, 1): the generator's next output rounded to single precision, times 2^-32,
    // drawn again when it reaches 1.
    static float uniform(std::mt19937& generator);

    int distribution = 0;
    float delay = 0.05f;
    float damping = 0.0f;
    float spread = 1.0f;
    std::int32_t blockLength = 0;
    float sampleRate = 0.0f;
    int stages = 4;
    int order = 4;
    float modulationDepth = 0.0f;
    bool rebuildPending = false;
    float feedback = 0.0f;
    float feedForwardDepth = 1.0f;
    // A render clone's arena: where the network takes its room; the heap when null.
    ScratchArena* cloneArena = nullptr;

private:
    // Samples for the lines of any layout at the rate.
    static std::size_t poolSize(float sampleRate, float delay);
    void takeRoom();
    void takePool(std::size_t floats);
    void reserveLists();

    StateVector<DelayLine> lines;
    StateVector<OnePoleFilter> filters;
    StateVector<std::int32_t> taps;
    StateVector<UnitLfo> lfos;
    StateVector<DelayLine> feedbackLines;
    // The samples of the lines: in the arena of a render clone, else owned; never zeroed as a
    // whole (each line clears its own part).
    std::unique_ptr<float[]> ownPool;
    float* pool = nullptr;
    std::size_t poolFloats = 0;
    std::size_t feedbackInUse = 0;
};

} // namespace zeq
