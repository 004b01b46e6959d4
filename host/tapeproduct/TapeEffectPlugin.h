#pragma once

#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"

#include "utils/signals/AsyncUpdateForwarder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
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
class TapeEffectPlugin : public Plugin, private juce::AudioProcessorParameter::Listener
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

    // Recomputes and reports the latency; nothing before the host gave a usable rate, while the
    // engine holds no processor, or for a product without latency.
    void updateLatency();

    // The engine's processor, or null when a restored state left the engine without it.
    Element* findTapeProcessor() const;

private:
    void clearModifiedFlags();
    // The rate the host gave, once it differs from the one the latency follows: the latency is
    // brought up to date at once.
    void followHostRate();
    // The host's low-latency switch: on the host's own thread the latency is reported and the
    // host told at once; elsewhere (its audio thread) the message thread does it.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    const PluginDefinition& definition;
    String typeKey;
    unsigned lowLatencyId;
    std::unique_ptr<ElementParameterValue<bool>> latencyWatcher;
    AsyncUpdateForwarder latencyForwarder;
    // The last usable rate the host gave (preparing, or asking about layouts once it gave the
    // rate): the message thread recomputes the latency while a host thread may be preparing, so
    // it never reads the processor's own rate field.
    std::atomic<double> hostRate{0.0};
    // The thread the host created the plug-in on: its own (user interface) thread.
    const std::thread::id hostThread = std::this_thread::get_id();
    // The exported low-latency switch, listened to; null for a product without latency.
    juce::AudioProcessorParameter* lowLatencyParameter = nullptr;
    // The host's prepare and the message thread's switch both report a latency.
    std::mutex latencyMutex;
};

} // namespace zeq
