#pragma once

#include "host/plugin/Plugin.h"

#include "utils/signals/AsyncUpdateForwarder.h"

#include <memory>

namespace zeq
{

template <typename T> class ElementParameterValue;
class WendrelProcessor;

// The Wendrel product: an engine holding one tape flanger at "/Wendrel",
// its 45 host parameters in their fixed order, and the latency rule.
class WendrelPlugin : public Plugin
{
public:
    WendrelPlugin();
    ~WendrelPlugin() override;

    const juce::String getName() const override { return "Wendrel"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    double getTailLengthSeconds() const override;
    // The editor window comes separately; until then the plug-in shows none.
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    void renderBlock(RenderBuffers& buffers) override;

    // Recomputes and reports the latency; nothing before the first usable
    // prepare, or while the engine holds no flanger.
    void updateLatency();

    WendrelProcessor* findProcessor() const;

private:
    void clearModifiedFlags();

    std::unique_ptr<ElementParameterValue<bool>> latencyWatcher;
    AsyncUpdateForwarder latencyForwarder;
};

} // namespace zeq
