#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/processing/modulation/ControlSignalSource.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// A script-modulation event (type 270): the event id it is meant for, the voice it addresses
// (when its voice flag is set), the value to reach, the ramp time in milliseconds and an
// optional start value. Laid out over the record's data words and note payload.
struct ScriptModulationEvent
{
    static constexpr std::int32_t type = 270;

    std::uint64_t frame = 0;
    std::int32_t eventId = 0;
    std::int32_t voiceId = 0;
    bool toVoice = false;
    float value = 0.0f;
    float timeMs = 0.0f;
    float startValue = 0.0f;
    bool hasStart = false;

    EngineEvent toEvent() const;
    static ScriptModulationEvent fromEvent(const EngineEvent& event);
};

class ScriptEventModulationState : public ControlSignalSourceState
{
public:
    explicit ScriptEventModulationState(Element* owner) noexcept : ControlSignalSourceState(owner) {}
    ScriptEventModulationState(const ScriptEventModulationState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    // A voice start leaves the ramp (and the stage) as they are.
    void start(const EngineEvent& trigger, unsigned offset) override;

    LinearRamp ramp{0.0f};
};

// A source driven by events: each script-modulation event with the source's "EventId" sets a
// new value to ramp to linearly (or jump to), optionally from a start value, for every voice or
// for the voice with the event's voice id. Per voice.
class ScriptEventModulation : public ControlSignalSource
{
public:
    explicit ScriptEventModulation(const String& elementName = String(""));
    ~ScriptEventModulation() override;

    std::int32_t getEventId() const noexcept { return eventId.load(std::memory_order_relaxed); }
    void setEventId(std::int32_t id) noexcept;
    bool getBipolar() const noexcept { return bipolar.load(std::memory_order_relaxed); }
    void setBipolar(bool on);

    static unsigned eventIdId();
    static unsigned bipolarId();

    unsigned toParameterId(unsigned index) const override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    bool appliesTo(RenderContext& context, const ScriptModulationEvent& event) const;

    // This block's matching events, in the block arena; valid only in eventBlock.
    const EngineEvent* events = nullptr;
    std::uint32_t eventCount = 0;
    std::uint64_t eventBlock = 0;
    std::atomic<std::int32_t> eventId{0};
    std::atomic<bool> bipolar{true};
    std::vector<ParameterInfo<int>*> intInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;
};

} // namespace zeq
