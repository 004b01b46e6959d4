#pragma once

#include "engine/processing/modulation/CheckedValue.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/signals/AsyncSignal.h"
#include "utils/signals/Signal.h"
#include "utils/vector/DspMath.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class MultiPointEnvelope;

// One breakpoint: the segment that ends here lasts `time` (seconds, or beats while the element's
// times are in beats) and reaches `level` along a shape set by `curve` (0 straight, -1 early, +1 late).
struct EnvelopePoint
{
    float time = 0.0f;
    float level = 0.0f;
    float curve = 0.0f;
};

// A render state of the breakpoint envelope. The points live inside the state (a fixed reserve of
// the largest count), so a voice's clone, placed in the voice's arena, never touches the heap.
class MultiPointEnvelopeState : public ControlSignalSourceState
{
public:
    static constexpr std::uint32_t maxPoints = 128;

    explicit MultiPointEnvelopeState(Element* owner) noexcept;
    // A clone: the points, loop, release, velocity, speed and smoothing; the playback starts anew.
    MultiPointEnvelopeState(const MultiPointEnvelopeState& other) noexcept;
    // The same, without the points when withPoints is false (they follow at the first render).
    MultiPointEnvelopeState(const MultiPointEnvelopeState& other, bool withPoints) noexcept;
    ~MultiPointEnvelopeState() override;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    // As a voice's clone: the points only while the editor is not changing them.
    bool restartFrom(const ElementState& prototype) override;

    // The points, loop and release fields of another state.
    void takePoints(const MultiPointEnvelopeState& from) noexcept;

    std::uint32_t currentStep = 0;
    double elapsedFrames = 0.0;
    double remainingFrames = 0.0;
    bool loopOn = false;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    bool releaseOn = false;
    std::uint32_t releaseStep = 0;
    std::uint32_t pointCount = 0;
    EnvelopePoint points[maxPoints];
    float velocityAmount = 0.0f;
    float velocitySensitivity = 0.75f;
    float velocityGain = 0.0f;
    CurveSegment segment;
    bool needsStart = false;
    float speed = 1.0f;
    float smoothTime = 0.0f;
    float smoothCoefficient = 0.0f;
    float smoothedValue = 0.0f;
    std::int32_t smoothPeriod = 32;
    std::int32_t heldCount = 0;
};

// The breakpoint envelope: up to 128 points, each reached along a curved segment, with an optional
// loop, a release step jumped to at the key's release, velocity scaling, speed, output smoothing
// and a bipolar mode. A subclass supplies its type key, its first points and the bindings it shows.
//
// Point edits run on the message thread against the prototype state, under the tree lock; a render
// copies a changed point list only when it gets that lock at once (else it keeps its points for the
// block). The position signal is raised on the audio thread: its listeners defer their work.
class MultiPointEnvelope : public ControlSignalSource
{
public:
    using State = MultiPointEnvelopeState;

    ~MultiPointEnvelope() override;

    // ----- point editing (message thread, on the prototype) -----------------------------------
    bool addPoint(float time, float level, float curve);
    bool insertPoint(std::uint32_t index, float time, float level, float curve);
    void removePoint(std::uint32_t index);
    void clearPoints();
    std::uint32_t getPointCount() const;
    EnvelopePoint getPoint(std::uint32_t index) const;
    void setLoopStart(std::uint32_t index);
    void setLoopEnd(std::uint32_t index);
    void disableLoop();
    bool isLooping() const;
    CheckedValue<std::uint32_t> getLoopStart() const;
    CheckedValue<std::uint32_t> getLoopEnd() const;
    void setReleaseStep(std::uint32_t index, bool enabled);
    CheckedValue<std::uint32_t> getReleaseStep() const;
    virtual void setTimesInBeats(bool on);
    bool getTimesInBeats() const noexcept { return timesInBeats.load(std::memory_order_relaxed); }

    // ----- element-wide settings ------------------------------------------------------------------
    std::int32_t getTriggerMode() const noexcept { return triggerMode.load(std::memory_order_relaxed); }
    void setTriggerMode(std::int32_t mode);
    bool getNoteOffRetrigger() const noexcept { return noteOffRetrigger.load(std::memory_order_relaxed); }
    void setNoteOffRetrigger(bool on) noexcept { noteOffRetrigger.store(on, std::memory_order_relaxed); }
    bool getLegacyReleaseTrigger() const noexcept { return legacyReleaseTrigger.load(std::memory_order_relaxed); }
    void setLegacyReleaseTrigger(bool on) noexcept { legacyReleaseTrigger.store(on, std::memory_order_relaxed); }
    bool getBipolar() const noexcept { return bipolar.load(std::memory_order_relaxed); }
    void setBipolar(bool on);
    CheckedValue<double> getLastPosition() const noexcept;

    // The indexed values of a state (reads beyond the points give 0, writes are ignored); a time
    // or level edit of the segment a render state plays retargets it.
    void setPointTime(ElementState& state, unsigned index, float value);
    void setPointLevel(ElementState& state, unsigned index, float value);
    void setPointCurve(ElementState& state, unsigned index, float value);
    static float pointTime(const ElementState& state, unsigned index);
    static float pointLevel(const ElementState& state, unsigned index);
    static float pointCurve(const ElementState& state, unsigned index);
    void setSpeed(ElementState& state, float value);

    // ----- source interface -----------------------------------------------------------------------
    bool wantsVoiceStart(RenderContext& context) override;
    bool wantsVoiceEnd(RenderContext& context) override;
    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    // A voice's state: the prototype's points only while the editor is not changing them.
    ElementState* cloneState(ScratchArena& arena) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;

    // The velocity scale of a note: the curved velocity weighted by the amount.
    static float velocityGainFor(float velocity, float amount, float sensitivity);
    // "%1% (%2dB)" of a VelocityAmount value.
    static String velocityAmountText(float amount);

    static unsigned velocityAmountId();
    static unsigned velocitySensId();
    static unsigned retriggerId();
    static unsigned numStepsId();
    static unsigned stepTimeId(unsigned index);
    static unsigned stepLevelId(unsigned index);
    static unsigned stepCurveId(unsigned index);
    static unsigned speedId();
    static unsigned smoothId();
    static unsigned bipolarId();
    static unsigned noteOffRetriggerId();

    SignalN<dummy_mutex, MultiPointEnvelope*, CheckedValue<double>> positionChanged;
    SignalN<dummy_mutex> pointsChanged;
    SignalN<dummy_mutex> loopChanged;
    SignalN<dummy_mutex> reloaded;

protected:
    MultiPointEnvelope(const String& typeName, const String& elementName);

    State& prototype() const;
    State& shared() const;

    // Bindings a subclass adds: the per-point values under the generic names or its own ids.
    void bindPointTime(unsigned id, unsigned index);
    void bindPointLevel(unsigned id, unsigned index);
    void bindPointCurve(unsigned id, unsigned index);
    void bindSpeedAndSmooth();
    void bindBipolarSwitch();
    void bindSyncToHost();
    void bindNumSteps();
    // Registers every binding made so far under the subclass's class name.
    void finishBindings(const char* className);

    std::vector<ParameterInfo<float>*> floatInfos;
    std::vector<ParameterInfo<int>*> intInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;

private:
    friend class MultiPointEnvelopeState;

    float segmentFrames(const State& s, std::uint32_t index) const noexcept;
    void startStep(State& s, std::uint32_t index);
    void retarget(State& s, std::uint32_t index);
    void advanceBy(State& s, double frames);
    // Moves past a finished segment; false when the envelope ended or holds (output set).
    bool nextSegment(State& s, std::uint32_t& next, bool& holds);
    void reportEnd(State& s);
    void reportPosition(State& s);
    void stateGone(const State& s) noexcept;
    // Audio thread: the position for the message thread, which emits positionChanged.
    void postPosition(CheckedValue<double> position) noexcept;
    void deliverPosition(const MultiPointEnvelope&, unsigned int);

    std::atomic<std::int32_t> triggerMode{1};
    std::atomic<bool> timesInBeats{false};
    std::atomic<bool> noteOffRetrigger{false};
    std::atomic<bool> legacyReleaseTrigger{false};
    std::atomic<bool> bipolar{false};
    CheckedValue<double> lastPosition;
    float tempo = 120.0f;
    std::atomic<double> postedPosition{0.0};
    std::atomic<bool> postedValid{false};
    AsyncSignal<const MultiPointEnvelope&, unsigned int> positionPost;
};

} // namespace zeq
