#pragma once

#include "engine/processing/ProcessingElement.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

// Base of every in-place processor on exactly one bus: insert effects, containers, tape
// processors, analysis elements. Its block driver decides per block whether the DSP runs on
// the whole block or on 32-frame slices with modulated values pushed in between, and switches
// to the cheap processSilent once the input has been silent for the tail length.
class BasicProcessingElement : public ProcessingElement
{
public:
    BasicProcessingElement(const String& typeName, const String& name);
    ~BasicProcessingElement() override;

    void prepare() override;
    void invalidateTail() override;
    unsigned getBusCount() override;
    BusLayoutInfo getBusLayout(unsigned index) override;
    void setBus(unsigned index, Bus* bus) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

    // The DSP, in place on channelCount channels already advanced to the slice. inputSilent
    // says the bus arrived silent; it may be cleared and is not read back.
    virtual void process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                         float** channels, bool& inputSilent) = 0;
    // Runs instead of process once the tail has passed; the bus stays silent.
    virtual void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames);

    Bus* getInputBus() const noexcept { return inputBus; }
    std::uint32_t getChannelCount() const noexcept { return channelCount; }
    std::int32_t getLayoutCode() const noexcept { return layoutCode; }
    bool isSilentMode() const noexcept { return silentMode; }
    std::uint64_t getSilentFrames() const noexcept { return silentFrames; }

protected:
    Bus* inputBus = nullptr;
    std::uint32_t channelCount = 0;
    std::int32_t layoutCode = 0;
    bool silentMode = true;
    std::uint64_t silentFrames = 0;
    std::int32_t tailLength = -1;
    // Set from the message thread by setters that change the tail, read by the render.
    std::atomic<bool> tailDirty{true};

private:
    template <typename Call>
    void slices(RenderContext& context, unsigned frames, ProcessingElementState& state, Call call);
};

} // namespace zeq
