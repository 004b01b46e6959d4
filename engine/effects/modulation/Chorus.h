#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/effects/modulation/SweptDelay.h"
#include "utils/render/ArenaVector.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>

namespace zeq
{

// The two voices of one channel: each a triangle LFO and a delay line, held through shared
// pointers; a render clone's are made in its arena when it is prepared.
struct ChorusVoices
{
    std::array<boost::shared_ptr<LFOHelper>, 2> lfos{};
    std::array<boost::shared_ptr<SimpleDelayLine>, 2> lines{};
};

// Render state of a Chorus: the four values and the voices of every channel.
class ChorusState : public SweptDelayState
{
public:
    explicit ChorusState(Element* owner) noexcept : SweptDelayState(owner, 0.01f, 0.38f) {}
    // The values, and the voices shared with other (their list placed in arena).
    ChorusState(const ChorusState& other, ScratchArena* arena) noexcept;

    // New lines and LFOs for every channel of bus 0, the LFOs spread over the cycle.
    void prepare(float sampleRate, int blockSize) override;
    // Empties the lines; the LFOs keep their phases.
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    ArenaVector<ChorusVoices> voices;
    float preparedRate = 0.0f; // the rate its lines were made for
};

// Two linearly interpolated delayed voices per channel added to the full dry signal: voice 1
// lies 4 ms behind voice 0, "DelayTime" sets the base delay (0 to 50 ms), a triangle LFO adds up
// to 10 ms times "Depth".
class Chorus : public SweptDelayEffect<Chorus, 4>
{
public:
    static constexpr const char* legacyPrefix = "Chorus";
    static const SweepIds& sweepIds();

    explicit Chorus(const String& name = String(""));
    ~Chorus() override;

    // Frames of every delay line at the rate: ceil(rate x 0.068) in single precision.
    static std::int32_t lineLength(float sampleRate) noexcept;

    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    void runLfos(RenderContext& context, ChorusState& state);
};

} // namespace zeq
