#pragma once

#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"

#include "utils/signals/AsyncUpdateForwarder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zeq
{

class Element;
template <typename T> class ElementParameterValue;

// What one tape product hands the shared plug-in object.
struct TapeProductSetup
{
    // The product's description (the one getPluginDefinition gives).
    const PluginDefinition* definition;
    // The processor's element type key, also its element name: it lives at "/<typeKey>".
    const char* typeKey;
    // The element registry's group of the type ("FX" category).
    int registryGroup;
    // A new processor with an empty name.
    Element* (*createProcessor)(const String& name);
    // The processor's "ApplyLowLatency" id when the product reports the latency of its dry path;
    // 0 when it reports none.
    unsigned lowLatencyParameterId;
    // The ids of the host parameters in host order ("SyncToHost" first).
    std::vector<unsigned> exportedParameterIds;
    // Hosts show the parameters under their descriptions' display names ("Tape Speed"; for
    // "SyncToHost" its description text), not their registry names ("Speed").
    bool hostSeesDisplayNames = false;
};

// The plug-in object of a tape product: an engine holding one tape processor at "/<typeKey>",
// the product's host parameters in their fixed order, the latency of the dry path, the bus
// layouts of the tape products and the copy of a mono input to both sides of a stereo output. A
// state restored without the processor leaves the latency alone and clears nothing it lacks.
class TapeEffectPlugin : public Plugin
{
public:
    explicit TapeEffectPlugin(const TapeProductSetup& setup);
    ~TapeEffectPlugin() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    double getTailLengthSeconds() const override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    void renderBlock(RenderBuffers& buffers) override;
    int getMaximumLatencySamples(double sampleRate) const override;

    // Recomputes and reports the latency; nothing before the first usable prepare, while the
    // engine holds no processor, or for a product without latency.
    void updateLatency();

    // The engine's processor, or null when a restored state left the engine without it.
    Element* findTapeProcessor() const;

private:
    void clearModifiedFlags();

    const PluginDefinition& definition;
    String typeKey;
    unsigned lowLatencyId;
    std::unique_ptr<ElementParameterValue<bool>> latencyWatcher;
    AsyncUpdateForwarder latencyForwarder;
    // The rate of the last usable prepare: the message thread recomputes the latency while a host
    // thread may be preparing, so it never reads the processor's own rate field.
    std::atomic<double> preparedRate{0.0};
    // The host's prepare and the message thread's switch both report a latency.
    std::mutex latencyMutex;
};

} // namespace zeq
