#pragma once

#include "engine/dsp/cabinets/MicDelayLine.h"
#include "engine/dsp/fft/ConvolutionSegment.h"
#include "engine/dsp/filters/FIRFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// One cabinet response at the prepared rate with what renders it: a zero-latency FIR head of its
// first (up to) 1024 taps per channel and, for longer ones, the partitioned tail of the rest.
struct BoxResponse
{
    std::vector<float> taps;
    std::vector<std::unique_ptr<FIRFilter>> heads;
    std::unique_ptr<ConvolutionSegment> tail;
};

// Render state of a BoxModeler. Every response is prepared with the state, so a Model or MicType
// change on the render thread only switches an index (no allocation, no design).
class BoxModelerState : public ProcessingElementState
{
public:
    static constexpr std::uint32_t headLength = 1024;
    static constexpr std::uint32_t blockLength = 1024;
    static constexpr float maxSeparationMs = 30.0f;

    explicit BoxModelerState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // The five values only; the engine prepares a clone before use.
    BoxModelerState(const BoxModelerState& other) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;

    // Switches to the response of (model, micType); a pair outside the table uses the first.
    void selectModel() noexcept;
    void updateMicDelays() noexcept;
    bool isRenderState() const noexcept;
    // The current response (null before preparation).
    const BoxResponse* current() const noexcept { return active; }
    std::uint32_t responseLength() const noexcept
    {
        return active != nullptr ? static_cast<std::uint32_t>(active->taps.size()) : 0;
    }

    float mix = 1.0f;
    float separation = 0.0f;
    float spread = 1.0f;
    std::int32_t model = 0;
    std::int32_t micType = 0;

    std::vector<BoxResponse> responses; // by model, then microphone
    BoxResponse* active = nullptr;
    std::vector<std::unique_ptr<MicDelayLine>> micDelays; // two, on a stereo bus only
    std::vector<std::vector<float>> tailOutputs;
    std::vector<float> wet;
    std::vector<std::vector<float>> blockBuffers;
    std::vector<float*> blockPointers;
    std::uint32_t blockFill = 0;
    std::uint32_t channels = 0;
};

// A loudspeaker cabinet or sounding object recorded by a microphone: every channel convolved with
// one of 45 built-in responses (15 models x 3 microphones) with no latency, mixed with the dry
// signal; a stereo pair can be offset in time ("Separation") and narrowed ("Spread").
class BoxModeler : public BasicProcessingElement
{
public:
    explicit BoxModeler(const String& name = String(""));
    ~BoxModeler() override;

    static unsigned mixId();
    static unsigned separationId();
    static unsigned spreadId();
    static unsigned modelId();
    static unsigned micTypeId();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
