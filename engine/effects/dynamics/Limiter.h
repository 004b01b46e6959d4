#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of the legacy look-ahead limiter: the values, the gain ramp and one look-ahead
// buffer per channel of bus 0. prepare sizes the buffers keeping what they hold and leaves the
// ramp alone; a clone copies everything, into its arena.
class LimiterState : public ProcessingElementState
{
public:
    explicit LimiterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    LimiterState(const LimiterState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float gainIn = 1.0f;
    float threshold = 0.5f;
    float release = 0.01f; // seconds
    float ceiling = 1.0f;
    float gain = 1.0f;   // the current gain reduction factor
    float step = 1.0f;   // gain change per frame, signed
    float target = 1.0f; // what the running ramp heads for
    float mix = 1.0f;
    float lookahead = 0.0f; // rate x 0.001, unrounded
    std::int32_t writePosition = 0;
    ArenaVector<ArenaVector<float>> buffers;
};

// "Limiter": a stereo peak limiter with a look-ahead of about a millisecond. The input is scaled
// by Gain, peaks above Threshold pull the gain down linearly within the look-ahead, and the
// result is scaled by Ceiling / Threshold so limited peaks come out near Ceiling; the gain climbs
// back to 1 over Release. Buses of another width than two pass unchanged.
class Limiter : public BasicProcessingElement
{
public:
    explicit Limiter(const String& name = String(""));
    ~Limiter() override;

    // Registry ids of "Gain", "Threshold", "Release", "Ceiling", "Mix".
    static const std::array<unsigned, 5>& ids();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
