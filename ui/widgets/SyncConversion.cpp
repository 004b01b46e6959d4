/*
 * Converts a time or rate to a note length and back by way of beats, a beat count being seconds
 * times tempo over 60.
 */
#include "ui/widgets/SyncConversion.h"

#include "engine/parameters/TempoSync.h"

namespace zeq
{

namespace
{

constexpr float perMinute = 0.016666668f;      // 1/60
constexpr float minute = 59.999996f;           // its reciprocal
constexpr float perMinuteInMs = 1.6666669e-5f; // 1/60000
constexpr float minuteInMs = 59999.996f;       // its reciprocal

float noteValue(float beats) noexcept
{
    return syncNoteMultiplier(beatsToSyncIndex(beats));
}

float withinRange(const ParameterDescription<float>& d, float v) noexcept
{
    // The maximum is tested last, so it wins on an inverted range.
    if (v < d.minimum)
        v = d.minimum;
    if (v > d.maximum)
        v = d.maximum;
    return v;
}

} // namespace

// At tempo 120, 0.5 s, 500 ms and 2 Hz all come to about 1 beat before noteValue picks the note;
// turning sync off takes 1 beat back to about 0.5 s, 500 ms or 2 Hz.
float convertForSyncChange(const ParameterDescription<float>& d, float v, float tempo, bool syncOn) noexcept
{
    const float t = tempo;
    switch (d.unit)
    {
    case SyncSeconds:
        return syncOn ? noteValue(t * v * perMinute) : withinRange(d, (minute / t) * v);
    case SyncMilliseconds:
        return syncOn ? noteValue(v * perMinuteInMs * t) : withinRange(d, (minuteInMs / t) * v);
    case SyncHertz:
        return syncOn ? noteValue((1.0f / v) * t * perMinute) : withinRange(d, t * perMinute * (1.0f / v));
    default:
        return v;
    }
}

} // namespace zeq
