/*
 * Converts an effect's rates or delay times when host sync is switched, and computes the synced
 * values for rendering. Parameters are first handed to govern, and bind records the owner whose
 * prototype state holds them; set then flips the flag and rewrites each governed value through
 * convert. The render side stores the tempo with noteTempo, and both set and the lfoFrequency and
 * delayTime queries read it back.
 */
#include "engine/effects/TempoSyncSwitch.h"

#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// 60 in single precision as the engine's delay conversions round it (the float just below 60).
constexpr float secondsPerMinute = 59.999996f;
constexpr float millisecondsPerMinute = 59999.996f;

} // namespace

void TempoSyncSwitch::govern(ParameterInfo<float>* info, float minimum, float maximum) noexcept
{
    // The table is fixed at maxValues entries; a null or a fifth parameter is ignored and keeps
    // its value on a switch. The pointer is kept without ownership, so the parameter must outlive
    // the switch's use.
    if (info == nullptr || governedCount == governed.size())
        return;
    governed[governedCount++] = {info, minimum, maximum};
}

ParameterInfo<bool>* TempoSyncSwitch::bind(ParameterOwner& element)
{
    owner = &element;
    // Both callbacks carry this switch's address, so it has to stay in place for as long as the
    // binding is used.
    return new ParameterInfo<bool>(element, ProcessingElement::syncToHostId(),
                                   {this, +[](void* c, const ParameterOwner&)
                                          { return static_cast<TempoSyncSwitch*>(c)->isOn(); }},
                                   {this, +[](void* c, bool v) { static_cast<TempoSyncSwitch*>(c)->set(v); }});
}

void TempoSyncSwitch::set(bool value)
{
    // Converting again would read beats as hertz or seconds, so a repeated value must stop here.
    if (value == isOn())
        return;
    on.store(value, std::memory_order_relaxed);
    // Without a bound owner or a prototype state there are no values to convert; only the flag
    // changes.
    if (owner == nullptr || owner->getPrototypeState() == nullptr)
        return;
    // Read once, so that all governed values convert at the same tempo even if the render side
    // stores a new one meanwhile.
    const float bpm = getTempo();
    for (std::size_t i = 0; i < governedCount; ++i)
    {
        const Governed& g = governed[i];
        const float held = g.info->readFromState(*owner, *owner->getPrototypeState());
        g.info->setNow(*owner, convert(held, g, value, bpm));
    }
}

float TempoSyncSwitch::convert(float value, const Governed& g, bool toBeats, float bpm) const noexcept
{
    switch (kind)
    {
    case Kind::Rate:
        return toBeats ? hertzToBeats(value, bpm) : beatsToHertz(value, bpm, g.minimum, g.maximum);
    case Kind::DelaySeconds:
    case Kind::DelayMilliseconds:
        break;
    }
    // The beat table lookup takes seconds, so 500 ms goes in as 0.5. The governed range is in the
    // free unit and therefore applies only on the way back.
    const bool ms = kind == Kind::DelayMilliseconds;
    if (toBeats)
        return secondsToBeats(ms ? value * 0.001f : value, bpm);
    const float t = ms ? beatsToMilliseconds(value, bpm) : beatsToSeconds(value, bpm);
    // NaN fails every comparison and would pass through std::min, hence the explicit test.
    if (std::isnan(t) || t < g.minimum)
        return g.minimum;
    return std::min(t, g.maximum);
}

float TempoSyncSwitch::hertzToBeats(float hz, float bpm) noexcept
{
    return snapRateToSyncValue(hz, bpm);
}

float TempoSyncSwitch::beatsToHertz(float beats, float bpm, float minimum, float maximum) noexcept
{
    // At 120 bpm, half a beat gives 2 / 0.5 = 4 Hz. Zero beats at a positive tempo gives infinity,
    // which ends at maximum.
    const float hz = bpm * oneSixtieth / beats;
    if (std::isnan(hz) || hz < minimum)
        return minimum;
    return std::min(hz, maximum);
}

float TempoSyncSwitch::syncedFrequency(float beats, float bpm) noexcept
{
    return bpm * oneSixtieth / beats;
}

float TempoSyncSwitch::lfoFrequency(float rate) const noexcept
{
    return isOn() ? syncedFrequency(rate, getTempo()) : rate;
}

float TempoSyncSwitch::secondsToBeats(float seconds, float bpm) noexcept
{
    return snapBeatsToSyncValue(seconds, bpm);
}

float TempoSyncSwitch::beatsToSeconds(float beats, float bpm) noexcept
{
    return secondsPerMinute / bpm * beats;
}

float TempoSyncSwitch::beatsToMilliseconds(float beats, float bpm) noexcept
{
    return millisecondsPerMinute / bpm * beats;
}

float TempoSyncSwitch::delayTime(float value, float cap) const noexcept
{
    if (!isOn())
        return value;
    const bool ms = kind == Kind::DelayMilliseconds;
    const float t = ms ? beatsToMilliseconds(value, getTempo()) : beatsToSeconds(value, getTempo());
    // The cap limits only synced times: at 120 bpm four beats are about 2 s, cut to 1 by a cap of
    // 1. NaN, as from zero beats at zero tempo, becomes no delay.
    return std::isnan(t) ? 0.0f : std::min(t, cap);
}

} // namespace zeq
