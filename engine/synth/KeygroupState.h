#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/synth/BasicSynthElement.h"

#include <cstdint>

namespace zeq
{

class Bus;
class Element;
class RenderContext;
struct EngineEvent;

// The gain-ramp form of the voice event (type 257; byte 64 stays 0, which tells it from the
// release form): the keygroup it is for at bytes 24..31 (null: every keygroup), the start gain
// (float) at 32, a flag byte at 36 whose bit 0 jumps to the start gain first, the target gain
// (float) at 40, the ramp time in milliseconds (double) at 48 and a byte the state keeps at 56.
struct GainRampEvent
{
    static EngineEvent make(Element* keygroup, float startGain, bool jump, float targetGain,
                            double milliseconds, std::uint8_t tag, std::uint64_t time);
    static bool is(const EngineEvent& event);
    static Element* keygroupOf(const EngineEvent& event);
};

// A keygroup's state in one voice: its gain, pan and volume, and a gain ramp that starts at 1.
class KeygroupState : public BasicSynthElementState
{
public:
    using BasicSynthElementState::BasicSynthElementState;
    KeygroupState(const KeygroupState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Ramps from where it is (or first jumps to the start gain) to the target over the event's
    // time; gains are held to 0..1.
    void handleGainRamp(const EngineEvent& event);
    // Scales every channel of the voice's bus by the ramp for these frames.
    void applyGainRamp(RenderContext& context, unsigned frames, Bus& bus);

    float volume = 1.0f;
    LinearRamp gainRamp{1.0f};
    std::uint8_t rampTag = 0;
};

} // namespace zeq
