#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"

#include <cstdint>
#include <random>
#include <vector>

namespace zeq
{

class ScratchArena;

// Stages of 2^order short, damped, slightly pitch-modulated delay lines joined by orthonormal
// Hadamard mixing, inside an all-pass feedback lattice over a fixed 32-sample delay.
class SmearNetwork
{
public:
    static constexpr std::uint32_t kSubBlock = 32;

    struct UnitLfo
    {
        LFOHelper lfo;
        float amplitude = 1.0f;
    };

    SmearNetwork() = default;
    // Every line of the copy holds samples of its own.
    SmearNetwork(const SmearNetwork& other);
    SmearNetwork& operator=(const SmearNetwork& other);

    void prepare(float sampleRate);
    void reset();
    void rebuild();
    void resizeFeedbackLines();
    void processStage(int stage, float* const* buffers, std::uint32_t length);
    // buffers holds 2^order buffers of frames samples, processed in place.
    void process(ScratchArena& arena, float* const* buffers, std::uint32_t frames);

    int lineCount() const noexcept { return 1 << order; }
    const std::vector<std::int32_t>& getTaps() const { return taps; }
    const std::vector<UnitLfo>& getLfos() const { return lfos; }
    const std::vector<OnePoleFilter>& getFilters() const { return filters; }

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

private:
    std::vector<DelayLine> lines;
    std::vector<OnePoleFilter> filters;
    std::vector<std::int32_t> taps;
    std::vector<UnitLfo> lfos;
    std::vector<DelayLine> feedbackLines;
};

} // namespace zeq
