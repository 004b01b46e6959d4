#pragma once

#include "engine/dsp/cabinets/MicDelayLine.h"
#include "engine/dsp/fft/ConvolutionSegment.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaAllocator.h"
#include "utils/render/ArenaShared.h"
#include "utils/vector/Filters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// One cabinet response at the prepared rate: its taps (the first, up to 1024, played by a
// zero-latency FIR head) and, for longer ones, the transformed partitions of the rest.
struct BoxResponse
{
    std::vector<float> taps;
    std::unique_ptr<ConvolutionSegment> tail; // one response, read by every channel
};

// Every response at one rate, built off the audio thread when the element is prepared and read
// by every state that renders (voices included) without being written.
struct BoxResponseSet
{
    float sampleRate = 0.0f;
    std::vector<BoxResponse> responses; // by model, then microphone
    const ConvolutionSegment* longestTail = nullptr;
    std::uint32_t tailRoom = 0; // partitions of the longest tail
};

// Render state of a BoxModeler. It renders the element's response set through heads and a tail of
// its own sized for the longest response, so a Model or MicType change on the render thread only
// loads other taps and points the tail at other partitions (no allocation, no design). A render
// clone takes what it writes from its voice's arena.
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
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Switches to the response of (model, micType); a pair outside the table uses the first.
    void selectModel() noexcept;
    void updateMicDelays() noexcept;
    bool isRenderState() const noexcept;
    // The current response (null before preparation).
    const BoxResponse* current() const noexcept { return active; }
    bool tailActive() const noexcept { return active != nullptr && active->tail != nullptr && tail != nullptr; }
    std::uint32_t responseLength() const noexcept
    {
        return active != nullptr ? static_cast<std::uint32_t>(active->taps.size()) : 0;
    }

    float mix = 1.0f;
    float separation = 0.0f;
    float spread = 1.0f;
    std::int32_t model = 0;
    std::int32_t micType = 0;

    template <typename T> using Vector = std::vector<T, ArenaAllocator<T>>;

    std::shared_ptr<const BoxResponseSet> responses;
    const BoxResponse* active = nullptr;
    Vector<PlacedPtr<IppFir>> heads; // per channel, room for headLength taps
    ArenaUniquePtr<ConvolutionSegment> tail;
    Vector<ArenaUniquePtr<MicDelayLine>> micDelays; // two, on a stereo bus only
    Vector<Vector<float>> tailOutputs;
    Vector<float> wet;
    Vector<Vector<float>> blockBuffers;
    Vector<float*> blockPointers;
    std::uint32_t blockFill = 0;
    std::uint32_t channels = 0;
    ScratchArena* arena = nullptr; // a render clone's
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

    // The responses at the prepared rate (null before the element is prepared at a rate); any
    // thread. Built by the prototype's preparation.
    std::shared_ptr<const BoxResponseSet> getResponses() const { return responseSet.load(); }
    // Builds the set for the rate when the one held is for another; message thread.
    void buildResponses(float sampleRate);

private:
    std::array<unsigned, 5> aliases{};
    std::atomic<std::shared_ptr<const BoxResponseSet>> responseSet;
    // Sets replaced while a state may still hold them, freed by a later build or with the element.
    std::vector<std::shared_ptr<const BoxResponseSet>> retired;
};

} // namespace zeq
