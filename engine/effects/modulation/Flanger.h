#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/effects/modulation/SweptDelay.h"
#include "utils/render/ArenaVector.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a Flanger: the five values, the one triangle LFO of all channels (a member, so
// a clone copies it) and a delay line per channel (shared with clones).
class FlangerState : public SweptDelayState
{
public:
    explicit FlangerState(Element* owner) noexcept;
    // The values and the LFO copied, the lines shared (their list placed in arena).
    FlangerState(const FlangerState& other, ScratchArena* arena) noexcept;

    // The LFO's rate; every state but the element's prototype gets new, zeroed lines.
    void prepare(float sampleRate, int blockSize) override;
    // Empties the lines; the LFO keeps its phase.
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float feedback = 0.0f;
    LFOHelper lfo;
    ArenaVector<boost::shared_ptr<SimpleDelayLine>> lines;
    float preparedRate = 0.0f; // the rate its lines were made for
};

// One cubic-interpolated delay line per channel with feedback, all channels swept alike by one
// triangle LFO from 20 ms x "DelayTime" to that plus 20 ms x "Depth"; the delayed signal is added
// to the dry one.
class Flanger : public SweptDelayEffect<Flanger, 5>
{
public:
    static constexpr const char* legacyPrefix = "Flanger";
    static const SweepIds& sweepIds();

    explicit Flanger(const String& name = String(""));
    ~Flanger() override;

    static unsigned feedbackId();

    // Frames of every delay line at the rate: ceil(rate x 0.044) in single precision.
    static std::int32_t lineLength(float sampleRate) noexcept;
    // The frames for the feedback to fall by 90 dB (the delay time counted as seconds): -1 at a
    // feedback of 1 or above, not a number, or from 2^31 frames on.
    static std::int32_t tailFor(float feedback, float delayTime, float sampleRate) noexcept;

    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    void runLfo(RenderContext& context, FlangerState& state);
    // One channel's line over the block; Marked reads a restarted line through its written mark.
    template <bool Marked>
    static void flange(SimpleDelayLine& line, const float* delays, float* x, unsigned frames, float feedback,
                       float mix) noexcept;
};

} // namespace zeq
