#pragma once

#include "engine/processing/modulation/ControlSignalSource.h"

#include <cstdint>

namespace zeq
{

struct EngineEvent;

// The render state of a MIDI source: the value it glides from (current) towards the latest
// message's value (target). A per-voice (polyphonic aftertouch) state remembers the key of the
// note that started its voice.
class MidiEventModulationState : public ControlSignalSourceState
{
public:
    MidiEventModulationState(Element* owner, float initialValue) noexcept;
    MidiEventModulationState(const MidiEventModulationState& other) noexcept;

    ElementState* clone(ScratchArena& arena) const override;
    // Back to the initial value, jumping to the first message; the stage stays.
    void start(const EngineEvent& trigger, unsigned offset) override;

    float target = 0.0f;
    float current = 0.0f;
    float initial = 0.0f;
    std::uint8_t jump = 0;
    std::int32_t triggerKey = -1;
};

// A control signal from one kind of incoming MIDI message, on every port and channel: pitch
// bend, channel aftertouch, polyphonic aftertouch or one controller. Its value is the latest
// message's, normalised (0..1, pitch bend -1..1) and glided: the distance to a new value
// shrinks to 33 % every 10 ms. Made on demand by name ("@MIDI CC 74") and never saved.
class MidiEventModulation : public ControlSignalSource
{
public:
    enum Kind : std::int32_t
    {
        PolyAfterTouch = 160,
        Controller = 176,
        ProgramChange = 192,
        ChannelAfterTouch = 208,
        PitchBend = 224
    };

    // Keeps the low byte of controller.
    MidiEventModulation(std::int32_t type, std::int32_t controller);
    ~MidiEventModulation() override;

    // The source a name designates ("@PitchBend", "@PolyAfterTouch", "@ChanAfterTouch",
    // "@MIDI CC n" or "@Midi CC n"), or null.
    static MidiEventModulation* fromSourceName(const String& name);
    // The canonical name of the source fromSourceName would make, or a null String.
    static String canonicalSourceName(const String& name);
    // "@MIDI CC 74", or with display "MIDI CC 74"; a null String for a kind without names.
    static String sourceName(std::int32_t type, std::int32_t controller, bool display);

    std::int32_t getType() const noexcept { return type; }
    std::int32_t getController() const noexcept { return controller; }
    void setType(std::int32_t value);
    void setController(std::int32_t value);
    float getGlidePerFrame() const noexcept { return glidePerFrame; }
    float getGlidePer32() const noexcept { return glidePer32; }

    // The value of a message of this source's kind, polarity applied.
    float eventValue(const EngineEvent& event) const noexcept;

    static unsigned typeId();
    static unsigned subTypeId();

    // ----- overrides ----------------------------------------------------------------------------
    void prepare() override;
    ElementState* cloneState(ScratchArena& arena) override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    void applyKind();
    void updateGlide();
    bool accepts(const EngineEvent& event, const MidiEventModulationState& state) const noexcept;

    std::int32_t type;
    std::int32_t controller;
    float glidePerFrame = 0.0f;
    float glidePer32 = 0.0f;
    // This block's events, copied into the block arena; valid only in eventBlock.
    const EngineEvent* events = nullptr;
    std::uint32_t eventCount = 0;
    std::uint64_t eventBlock = 0;
    std::vector<ParameterInfo<int>*> intInfos;
};

} // namespace zeq
