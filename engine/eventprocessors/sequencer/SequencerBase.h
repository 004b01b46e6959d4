#pragma once

#include "engine/eventprocessors/sequencer/SequenceableHolder.h"
#include "engine/events/MidiState.h"
#include "engine/processing/EventProcessor.h"
#include "utils/render/EngineEvent.h"
#include "utils/signals/Signal.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class EngineEventList;
class Groove;
class RenderContext;

// Internal events the sequencers react to (types 258 to 266). Besides type and time they carry
// the launch quantisation in the port field, an argument in the field MIDI events set to -1, and
// for starts an offset in beats (a double over the note and velocity fields).
namespace sequencerevents
{
constexpr std::int32_t managerStart = 258;
constexpr std::int32_t managerStop = 259;
constexpr std::int32_t transportStart = 260;
constexpr std::int32_t transportStop = 261;
constexpr std::int32_t recordOn = 262;
constexpr std::int32_t recordOff = 263;
constexpr std::int32_t locate = 264;
constexpr std::int32_t positionReset = 265;
constexpr std::int32_t selectSequence = 266;

inline std::int32_t quantisation(const EngineEvent& e) noexcept
{
    return e.port;
}
inline std::int32_t argument(const EngineEvent& e) noexcept
{
    return e.target;
}
inline double startOffset(const EngineEvent& e) noexcept
{
    return e.readAt<double>(40);
}
// An event of the type at the time, with its quantisation (0 now, 1 next beat, else next bar),
// argument and start offset.
EngineEvent make(std::int32_t type, std::uint64_t time, std::int32_t quantisation = 0,
                 std::int32_t argument = 0, double startOffset = 0.0);
} // namespace sequencerevents

// Base of the pattern sequencers: a play position in beats kept against the host transport,
// started, stopped, recorded and positioned by the internal events, with launch quantisation
// to the next beat or bar. Each block is cut into spans at those events and at the host's loop
// end; the subclass plays (and records) each span. Notes it leaves hanging get their note-offs.
class SequencerBase : public EventProcessor, public SequenceableHolder, public Trackable
{
public:
    // Room of the event queue and of each deferred list; what does not fit is dropped and counted.
    static constexpr std::size_t queueCapacity = 64;

    SequencerBase(const String& typeName, const String& name);
    ~SequencerBase() override;

    // ----- element --------------------------------------------------------------------------------
    void initialize() override;
    void prepare() override;
    void processEvents(RenderContext& context, EngineEventList& events, unsigned frames) override;
    void updateBypassState(EventProcessorState& state, bool bypassed) override;

    // ----- holder ---------------------------------------------------------------------------------
    String getPath() const override { return EventProcessor::getPath(); }
    void queueEvent(const EngineEvent& event) override;

    // ----- subclass hooks ---------------------------------------------------------------------------
    virtual void storeSnapshot(RenderContext& context, const EngineEvent& event) = 0;
    virtual void restoreSnapshot() = 0;
    virtual void copySequence() = 0;
    virtual void pasteSequence() = 0;
    virtual void clearCurrentSequence() = 0;
    virtual bool exportMidiFile(const Path& path, float tempo, int numerator, int denominator) = 0;
    virtual void sendNoteOff(int note, EngineEventList& list, std::uint64_t time);
    virtual void onStop();
    virtual void onStart(RenderContext& context, const EngineEvent& event, int restart);
    virtual void updateTiming(RenderContext& context);
    virtual void locate(EngineEventList& list, std::uint64_t time);
    virtual void beginBlock(RenderContext& context, unsigned frames);
    virtual void playSpan(RenderContext& context, EngineEventList& list, unsigned frames, unsigned offset);
    virtual void recordSpan(RenderContext& context, EngineEventList& input, unsigned frames, unsigned offset);
    virtual void endBlock();
    virtual void grooveChanged();
    virtual void groovePositionDepthChanged();
    virtual void grooveVelocityDepthChanged();
    virtual void resolutionChanged();

    // ----- operations -----------------------------------------------------------------------------
    void start(RenderContext& context, const EngineEvent& event, int restart);
    void stop(RenderContext& context, const EngineEvent& event);
    void handleEvent(RenderContext& context, const EngineEvent& event, double blockStartBeat);
    void setPosition(double beats, EngineEventList& list, std::uint64_t time);
    void sendAllNotesOff(EngineEventList& list, std::uint64_t time);
    // The position frames samples on, wrapped into the host loop when the host loops.
    double advancePosition(RenderContext& context, double from, unsigned frames) const;
    double getPosition() const noexcept { return position; }
    double getStepsPerWholeNote() const noexcept;
    bool isPlaying() const noexcept { return playing != 0; }
    void requestPositionReset() noexcept { positionResetPending = true; }

    // ----- parameter values -----------------------------------------------------------------------
    bool isRecording() const noexcept { return record; }
    bool isOverdub() const noexcept { return overdub; }
    bool isQuantize() const noexcept { return quantize != 0; }
    int getResolution() const noexcept { return resolution; }
    int getMidiInput() const noexcept { return midiInput; }
    int getMidiChannel() const noexcept { return midiChannel; }
    double getGroovePositionDepth() const noexcept { return groovePositionDepth; }
    double getGrooveVelocityDepth() const noexcept { return grooveVelocityDepth; }
    const String& getGroovePath() const noexcept { return groovePath; }
    const String& getSequenceableManagerPath() const noexcept { return sequenceableManagerPath; }
    // The groove element found at initialisation, or null.
    Groove* getGroove() const noexcept { return groove; }

    void setRecord(bool on) noexcept { record = on; }
    void setOverdub(bool on) noexcept { overdub = on; }
    void setQuantize(bool on) noexcept { quantize = on ? 1 : 0; }
    void setMidiInput(int port) noexcept;
    void setMidiChannel(int channel) noexcept;
    void setGroovePath(const String& path) { groovePath = path; }
    void setSequenceableManagerPath(const String& path) { sequenceableManagerPath = path; }
    void setGroovePositionDepth(double depth);
    void setGrooveVelocityDepth(double depth);
    void setResolution(int value);

    // Events passed over because a queue or list was full; readable from any thread.
    std::uint64_t getDroppedEventCount() const noexcept
    {
        return droppedEvents.load(std::memory_order_relaxed);
    }

    static unsigned overdubId();
    static unsigned recordId();
    static unsigned midiInputId();
    static unsigned midiChannelId();
    static unsigned groovePathId();
    static unsigned groovePositionDepthId();
    static unsigned grooveVelocityDepthId();
    static unsigned sequenceableManagerPathId();
    static unsigned resolutionId();
    static unsigned quantizeId();

    SignalN<dummy_mutex, double> positionChanged;
    SignalN<dummy_mutex> resolutionChangedSignal;

protected:
    MidiState midiState{true};

private:
    void onGrooveDestroyed(Element* element);
    void onGrooveChanged();
    void defer(const EngineEvent& event);
    bool append(EngineEventList& list, const EngineEvent& event);
    void countDropped(std::uint64_t n = 1) noexcept { droppedEvents.fetch_add(n, std::memory_order_relaxed); }
    void sendHeldNoteOffs(EngineEventList& list, std::uint64_t time);
    void resetPosition(RenderContext& context, EngineEventList& output, unsigned offset, double bps,
                       double blockStartBeat);

    int playing = 0;
    double position = 0.0;
    std::vector<EngineEvent> eventQueue;
    std::vector<EngineEvent> nextBarEvents;
    std::vector<EngineEvent> nextBeatEvents;

    bool record = false;
    bool overdub = true;
    int midiChannel = -1;
    int midiInput = -1;
    double grooveVelocityDepth = 1.0;
    double groovePositionDepth = 1.0;
    int quantize = 1;
    int resolution = 2;
    String groovePath;
    String sequenceableManagerPath;
    Groove* groove = nullptr;

    bool noteOffsPending = false;
    bool positionResetPending = false;
    double startBeat = 0.0;
    bool followTransport = true;
    double beatsPerSample = 0.0;
    std::atomic<std::uint64_t> droppedEvents{0};
};

} // namespace zeq
