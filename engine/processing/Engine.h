#pragma once

#include "engine/events/MidiState.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/errors/Error.h"
#include "utils/platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace zeq
{

// Optional extension that saves and restores automation data with the engine's XML.
class EngineAutomation
{
public:
    virtual ~EngineAutomation() = default;
    // Fills the "Automation" element; false drops it.
    virtual bool write(tinyxml2::XMLElement& automation) = 0;
    virtual void read(tinyxml2::XMLElement& automation) = 0;
};

// The root of an element tree and what a plug-in instance renders. It holds the top-level
// elements and the tree's lock, queues events that arrive while the tree is busy, and runs an
// internal transport (play, stop, record with a count-in, song position, tempo and meter with
// optional host sync; controllers 117, 118 and 119 as transport keys).
//
// The audio thread calls handleEventBlock and then render once per block; both only try-lock
// the tree's lock. The message thread edits the tree under the same lock.
class Engine : public ProcessingElement
{
public:
    static constexpr std::uint32_t ringCapacity = 64;

    // Creates a source for an "@..." name that no child answers, or null.
    using OnDemandSourceFactory = ControlSignalSource* (*)(const String& name);

    explicit Engine(const String& name);
    ~Engine() override;

    // ----- top-level elements -------------------------------------------------------------------
    void addElement(ProcessingElement* element);
    void addElement(const boost::shared_ptr<ProcessingElement>& element);
    void replaceElement(ProcessingElement* element);
    void removeElement(ProcessingElement* element);
    void removeAllElements();
    const std::vector<ProcessingElement*>& getTopLevelElements() const noexcept { return topLevelElements; }

    // ----- transport ------------------------------------------------------------------------------
    void setPosition(double quarterNotes);
    void setStoredPosition(double quarterNotes) { storedPosition = quarterNotes; }
    double getPosition() const noexcept { return position; }
    double getStoredPosition() const noexcept { return storedPosition; }
    bool isPlaying() const noexcept { return playing.load() != 0; }
    bool isRecording() const noexcept { return recording.load() != 0; }
    bool isCountInActive() const noexcept { return countInActive != 0; }
    std::int32_t getCountInSamples() const noexcept { return countInSamples; }
    double getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }
    float getOwnTempo() const noexcept { return ownTempo; }
    std::int32_t getMeterNumerator() const noexcept { return meterNumerator.load(std::memory_order_relaxed); }
    std::int32_t getMeterDenominator() const noexcept
    {
        return meterDenominator.load(std::memory_order_relaxed);
    }
    float getGlobalTune() const noexcept { return globalTune; }
    bool isSyncedToHostTempo() const noexcept { return syncToHost.load(std::memory_order_relaxed) != 0; }
    MidiState& getMidiState() noexcept { return midiState; }

    // ----- other ----------------------------------------------------------------------------------
    void setAutomation(EngineAutomation* object) { automation = object; }
    bool hasStoredAutomation() const noexcept { return storedAutomationXml != nullptr; }
    static void setOnDemandSourceFactory(OnDemandSourceFactory factory) noexcept;

    // Parameter ids of the engine's table.
    static unsigned displayNameId();
    static unsigned meterNumeratorId();
    static unsigned meterDenominatorId();
    static unsigned globalTuneId();
    static unsigned tempoId();
    static unsigned playingId();
    static unsigned recordingId();
    static unsigned autoPlayId();

    ErrorSignal errorReported;

    // ----- overrides ------------------------------------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void initialize() override;
    void reset() override;
    CriticalSection& getLock() override { return lock; }
    ControlSignalSource* findControlSignalSource(const String& name, bool lock) override;
    void reportError(Error* error) override;
    void forwardStoredErrors() override;
    void prepare() override;
    void handleEventBlock(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    void setBus(unsigned index, Bus* bus) override;
    void render(RenderContext& context, unsigned frames) override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

private:
    friend struct EngineParameterAccess;

    void adopt(ProcessingElement& element);
    // Audio thread: NaN and infinite samples on the engine's buses become silence.
    void silenceNonFiniteInput(unsigned frames);
    void armCountIn(double spb);
    void setTempoParameter(float value);
    void setSyncToHost(bool on);
    void setPlaying(bool on);
    void setRecording(bool on);

    std::vector<ProcessingElement*> topLevelElements;
    float globalTune = 440.0f;
    // Written by the render, read by editors on the message thread.
    std::atomic<std::int32_t> meterNumerator{4};
    std::atomic<std::int32_t> meterDenominator{4};
    std::atomic<double> tempo{120.0};
    double position = 0.0;
    std::atomic<std::uint8_t> syncToHost{1};
    float ownTempo = 120.0f;
    String displayName;
    MidiState midiState{false};
    std::uint8_t autoPlay = 1;
    // Written by the audio thread's transport and by the message thread's setters.
    std::atomic<std::uint8_t> playing{0};
    std::atomic<std::uint8_t> recording{0};
    std::uint8_t hostWasPlaying = 0;
    double storedPosition = 0.0;
    std::uint8_t countInActive = 0;
    std::int32_t countInSamples = 0;
    EngineAutomation* automation = nullptr;
    std::unique_ptr<tinyxml2::XMLDocument> storedAutomationXml;
    CriticalSection lock;
};

} // namespace zeq
