/*
 * Packs a gain ramp into the bytes of a voice event and carries it out on a keygroup's state in
 * one voice. make writes the fields at fixed offsets and handleGainRamp reads them back from the
 * same ones, so the two must change together. The event only sets where the gain is heading; the
 * ramp itself stays in the state from block to block, and applyGainRamp multiplies it into the
 * voice's bus.
 */
#include "engine/synth/KeygroupState.h"

#include "engine/events/EventTypes.h"
#include "utils/render/Bus.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

EngineEvent GainRampEvent::make(Element* keygroup, float startGain, bool jump, float targetGain,
                                double milliseconds, std::uint8_t tag, std::uint64_t time)
{
    EngineEvent e = makeEvent(VoiceEvent, time);
    e.target = -1;
    e.writeAt(24, static_cast<void*>(keygroup));
    e.writeAt(32, startGain);
    e.writeAt(36, static_cast<std::uint8_t>(jump ? 1 : 0));
    e.writeAt(40, targetGain);
    e.writeAt(48, milliseconds);
    e.writeAt(56, tag);
    return e;
}

bool GainRampEvent::is(const EngineEvent& event)
{
    return event.type == VoiceEvent && event.readAt<std::uint8_t>(64) == 0;
}

Element* GainRampEvent::keygroupOf(const EngineEvent& event)
{
    return static_cast<Element*>(event.readAt<void*>(24));
}

ElementState* KeygroupState::clone(ScratchArena& arena) const
{
    return new (arena) KeygroupState(*this);
}

bool KeygroupState::restartable() const
{
    // A subclass has fields of its own that restartFrom would not take.
    return typeid(*this) == typeid(KeygroupState);
}

bool KeygroupState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const KeygroupState&>(prototype);
    restartValuesFrom(from);
    volume = from.volume;
    gainRamp = from.gainRamp;
    rampTag = from.rampTag;
    return true;
}

namespace
{

float heldGain(float g)
{
    // Only a NaN differs from itself; it becomes 0, since std::clamp would hand it on unchanged.
    if (!(g == g))
        return 0.0f;
    return std::clamp(g, 0.0f, 1.0f);
}

} // namespace

void KeygroupState::handleGainRamp(const EngineEvent& event)
{
    if ((event.readAt<std::uint8_t>(36) & 1) != 0)
        gainRamp.reset(heldGain(event.readAt<float>(32)));
    const double ms = event.readAt<double>(48);
    const double rate = static_cast<double>(getSampleRate());
    // Rounds to the nearest whole frame: 10 ms at 44100 Hz gives 441, 0.01 ms gives 0.441 and so
    // 0.
    double frames = std::floor(rate * ms * 0.001 + 0.5);
    // The negated comparison also turns a NaN length into 0.
    if (!(frames > 0.0))
        frames = 0.0;
    // Held to the largest 32-bit integer, as casting a larger double would be undefined.
    frames = std::min(frames, 2147483647.0);
    gainRamp.setTarget(heldGain(event.readAt<float>(40)), static_cast<std::int32_t>(frames));
    rampTag = event.readAt<std::uint8_t>(56);
}

void KeygroupState::applyGainRamp(RenderContext& context, unsigned frames, Bus& bus)
{
    if (bus.isSilent() || frames == 0)
        return;
    float** channels = bus.getChannels();
    const std::uint32_t count = bus.getChannelCount();
    const std::uint32_t n = std::min<std::uint32_t>(frames, bus.getNumFrames());
    if (gainRamp.isRamping())
    {
        // The ramp is rendered once and shared, so the channels stay in step.
        ScopedArenaMark mark(context.getRenderArena());
        auto* ramp = static_cast<float*>(context.getRenderArena().allocate(sizeof(float) * n));
        gainRamp.render(ramp, static_cast<std::int32_t>(n));
        for (std::uint32_t c = 0; c < count; ++c)
            vecMultiply(n, ramp, channels[c]);
        return;
    }
    const float g = gainRamp.current();
    if (g == 1.0f)
        return;
    for (std::uint32_t c = 0; c < count; ++c)
        vecScale(n, channels[c], g);
}

} // namespace zeq
