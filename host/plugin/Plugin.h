#pragma once

#include "host/plugin/AudioBufferView.h"
#include "host/plugin/BypassPath.h"
#include "host/plugin/HostCallGuard.h"
#include "host/plugin/HostThreadLock.h"
#include "host/plugin/HostTransport.h"
#include "host/plugin/NksExtensions.h"
#include "host/plugin/ParameterTarget.h"

#include "engine/events/EngineEventList.h"
#include "engine/proxy/AutomationSlots.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace zeq
{

class Engine;
class EngineProxy;
class ExportedPluginParameter;
class Preferences;

// What the host-automation settings use to point host parameters anywhere.
class AutomationParameterInterface
{
public:
    virtual ~AutomationParameterInterface() = default;
    virtual bool bindAutomation(const ParameterTarget& target, const String& displayName) = 0;
    virtual void unbindAutomation(const ParameterTarget& target) = 0;
    virtual bool writeAutomationXml(tinyxml2::XMLElement* parent) = 0;
    virtual void readAutomationXml(tinyxml2::XMLElement* parent) = 0;
};

// The lock a plug-in's teardown holds on the message thread until the last of its parts, the
// host parameters its processor base owns among them, is gone: a base before that one.
struct PluginTeardownLock
{
    std::unique_ptr<HostThreadLock> held;
};

// The engine behind the host's audio-processor interface. Products derive
// from it, build their engine, call setEngine and export their parameters.
class Plugin : private PluginTeardownLock,
               public juce::AudioProcessor,
               public AutomationParameterInterface,
               public AutomationSlots,
               public juce::VST3ClientExtensions
{
public:
    Plugin();
    explicit Plugin(const BusesProperties& buses);
    ~Plugin() override;

    // Takes ownership; null detaches the current engine.
    void setEngine(Engine* newEngine);
    static int32_t getInstanceCount() noexcept;
    // Render lock held.
    void prepareEngine(double sampleRate, int blockSize);

    // ----- host queries --------------------------------------------------------------------------
    juce::int32 getAAXPluginIDForMainBusConfig(const juce::AudioChannelSet& mainIn,
                                               const juce::AudioChannelSet& mainOut,
                                               bool forAudioSuite) const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    // prepareToPlay's work, for a caller that has already tried for the message thread's lock.
    void prepareHeld(double sampleRate, int blockSize);
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The format wrapper's bypass: the input, delayed by the reported latency.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool canAddBus(bool) const override { return false; }
    bool canRemoveBus(bool) const override { return false; }
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return programName; }
    void changeProgramName(int, const juce::String& name) override { programName = name; }
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // The file the next state handed to setStateInformation was read from (the standalone
    // program's state files): relative paths in that state are found beside it. Used once.
    void setNextStateFile(const String& path);
    void processorLayoutsChanged() override { reprepareRequested = true; }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    // ----- VST3 extensions -----------------------------------------------------------------------
    int32_t queryIAudioProcessor(const Steinberg::TUID iid, void** obj) override;
    void setIHostApplication(Steinberg::FUnknown* host) override;
    void setIComponentHandler(Steinberg::FUnknown* handler) override;
    // Tells a VST3 host on the calling thread, which must be its own, that the latency changed:
    // a host that handles the news on its thread reads the new figure before the call returns.
    // Nothing without the host's component handler.
    void tellHostLatencyChanged();
    bool queryHostInterface(uint32_t code, int64_t a, int64_t b) const;
    static uint8_t nearestNksColourIndex(juce::Colour colour) noexcept;

    // ----- own hooks -----------------------------------------------------------------------------
    virtual bool canQuit() { return true; }
    virtual void handleMidiInput(uint8_t port, uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2,
                                 uint64_t sampleTime);
    virtual void renderBlock(RenderBuffers& buffers);
    virtual void renderEngine(RenderBuffers& buffers);
    // The most latency the plug-in reports at a rate: the room its bypassed input is delayed in.
    virtual int getMaximumLatencySamples(double /*sampleRate*/) const { return 0; }

    // Tells the host the latency, which the bypassed input is delayed by too.
    void reportLatencySamples(int samples);

    // ----- exported parameters -------------------------------------------------------------------
    ExportedPluginParameter* exportParameter(const String& elementPath, unsigned parameterId,
                                             const String& displayName, int versionHint);
    ExportedPluginParameter* addAutomationSlot(const String& defaultName);
    int32_t getNumExportedParameters() const noexcept { return int32_t(exportedParameters.size()); }
    ExportedPluginParameter* getExportedParameter(int32_t index) const;
    std::optional<int32_t> findExportedParameterIndex(const String& elementPath, unsigned parameterId) const;
    void releaseExportedBindings();

    // ----- automation slots ----------------------------------------------------------------------
    bool bindAutomation(const ParameterTarget& target, const String& displayName) override;
    void unbindAutomation(const ParameterTarget& target) override;
    bool writeAutomationXml(tinyxml2::XMLElement* parent) override;
    void readAutomationXml(tinyxml2::XMLElement* parent) override;
    void clearAutomation();
    void releaseAutomationSlot(int32_t index) override;
    void assignAutomationSlot(int32_t index, const ParameterTarget& target);

    // ----- the slots as the editor sees them ------------------------------------------------------
    int32_t getAutomationSlotCount() const override { return getNumExportedParameters(); }
    String getAutomationSlotName(int32_t index) const override;
    std::optional<int32_t> findAutomationSlot(const String& elementPath, unsigned parameterId) const override
    {
        return findExportedParameterIndex(elementPath, parameterId);
    }
    void assignAutomationSlot(int32_t index, const String& elementPath, const String& parameterName) override
    {
        assignAutomationSlot(index, ParameterTarget{elementPath, parameterName});
    }

    // ----- state ---------------------------------------------------------------------------------
    // The engine's tree under root (message thread).
    void writeStateDocument(tinyxml2::XMLElement* root);
    // Message thread: replaces the engine from the newest pending state whose tree loads; the
    // pending states are then done with. Nothing pending, or nothing that loads: nothing changes.
    void applyPendingState();
    // The message thread, or a thread that holds the message manager's lock (JUCE-based hosts
    // take it around state calls made on other threads): message-thread work may run here.
    static bool actsAsMessageThread();
    // How long a call from another thread waits for the message thread to write the state.
    static constexpr int stateWaitMilliseconds = 5000;
    // How long a state call from a host thread waits for the message thread's lock before it
    // does without: the message thread may itself be waiting for that host thread.
    static constexpr int hostLockWaitMilliseconds = 5;
    // How long preparation, the host-rate follow-up, creation and teardown wait for the message
    // thread's lock before they go on without it: a busy message thread is waited for, but not
    // one that waits for the calling thread (in a call to the host, for a lock the host holds
    // across this call), nor a loop that nobody runs. Without the lock the work is done here, as
    // where there is no message manager; the render lock keeps the engine whole.
    static constexpr int messageThreadWaitMilliseconds = 2000;

    // Read by product layers and editors.
    boost::shared_ptr<Engine> engine;
    std::unique_ptr<EngineProxy> engineProxy;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<RenderContext> renderContext;
    CriticalSection renderLock;

    int getPreparedBlockSize() const noexcept { return preparedBlockSize.load(std::memory_order_relaxed); }
    const EngineEventList& getPendingEvents() const noexcept { return events; }

    // True in a plug-in module: there the host's own threads call in while the module's message
    // thread runs, and the entries that touch what that thread touches hold it still.
    bool locksOutMessageThread() const noexcept;

protected:
    // The first thing a plug-in's destructor does: the message thread stays still until the
    // whole object is gone.
    void holdMessageThreadForTeardown();

    // False once the object is being destroyed: for work posted to the message thread.
    std::shared_ptr<std::atomic<bool>> lifeToken() const { return alive; }

private:
    // An engine with everything the audio thread renders it with. A fresh engine gets its own,
    // made and prepared off the render lock; putting it in place takes a few pointer moves under
    // the lock, and what it replaced is released afterwards, on the message thread.
    struct EngineSetup
    {
        std::unique_ptr<zeq::Bus> mainBus;
        std::vector<std::shared_ptr<zeq::Bus>> auxBuses;
        juce::AudioBuffer<float> scratchBuffer;
        int scratchChannels = 0;
        int scratchFrames = 0;
        std::vector<float*> channelPointers;
        RenderBuffers renderBuffers;
        int blockSize = 0;
        double sampleRate = 0.0;
        // Declared last, so that it goes before the buses its elements point at.
        boost::shared_ptr<Engine> engine;
    };
    // Prepares setup's engine and builds its buses, views and scratch channels for the current
    // bus layout. Off the render lock for an engine the audio thread does not render yet.
    void buildSetup(EngineSetup& setup, double sampleRate, int blockSize);
    // Render lock held: setup and the plug-in's own change places.
    void swapSetup(EngineSetup& setup, bool withEngine = true) noexcept;
    // Message thread, render lock not held: fresh becomes the engine, prepared before it is
    // rendered; returns what it replaced, for retireEngine and release.
    EngineSetup installEngine(boost::shared_ptr<Engine> fresh);
    // Message thread: the exported parameters let go of the old engine and every host call
    // still inside one of its elements leaves, so that releasing it afterwards is safe.
    void retireEngine(const boost::shared_ptr<Engine>& old);
    bool isEngineElementValid(const ParameterTarget& target) const;
    void processHostBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void renderOrBypass(juce::AudioBuffer<float>& buffer, int start, int frames, bool bypassed);
    void renderSubBlock(juce::AudioBuffer<float>& buffer, int start, int frames);
    std::string serialiseState();
    bool renderRangeOfMidi(const juce::MidiBuffer& midi, int start, int frames);

    std::shared_ptr<HostCallGuard> hostCalls = std::make_shared<HostCallGuard>();
    std::vector<ExportedPluginParameter*> exportedParameters;
    std::map<ParameterTarget, int32_t> automationTargets;
    uint32_t nextAutomationSlot = 0;
    NksHostInterface hostInterface;
    // The host's component handler (a reference held), or null.
    std::atomic<Steinberg::FUnknown*> componentHandler{nullptr};
    std::unique_ptr<zeq::Bus> mainBus;
    std::vector<std::shared_ptr<zeq::Bus>> auxBuses;
    RenderBuffers renderBuffers;
    EngineEventList events;
    juce::MidiBuffer outputMidi; // the engine's MIDI output of the current host block
    HostTransport transport;
    juce::AudioBuffer<float> scratchBuffer;
    int scratchChannels = 0;
    int scratchFrames = 0;
    std::vector<float*> channelPointers;
    BypassPath bypass;
    std::vector<float*> bypassPointers;
    std::atomic<int> bypassDelay{0};

    // A state set but not applied yet, with the file it was read from (the standalone program's).
    struct PendingState
    {
        std::shared_ptr<tinyxml2::XMLDocument> document;
        String path;
    };
    // How many pending states are kept: a newer one that does not load falls back on the one
    // before it.
    static constexpr std::size_t pendingStateLimit = 4;
    std::mutex stateMutex; // guards pendingStates and lastSavedState; never taken by the audio thread
    std::vector<PendingState> pendingStates; // oldest first
    String nextStateFile;
    std::string lastSavedState;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    std::atomic<bool> reprepareRequested{true};
    // Set under the render lock when a prepared engine is put in place: the first block rendered
    // then lets what the host set since take effect at once, as if set before the preparation.
    bool settleBeforeFirstBlock = false;
    std::atomic<bool> resetRequested{false};
    // Read by the audio thread to cut host blocks, written under the render lock by preparation.
    std::atomic<int> preparedBlockSize{0};
    // Written under the render lock by preparation, read by the message thread for a fresh engine.
    std::atomic<double> preparedSampleRate{0.0};
    juce::String programName = "Default";

    static std::atomic<int32_t> instanceCount;
};

} // namespace zeq
