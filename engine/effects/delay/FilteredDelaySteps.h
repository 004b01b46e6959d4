#pragma once

#include "engine/dsp/delays/DelayLineRecords.h"
#include "utils/render/ScratchArena.h"

#include <cstdint>
#include <memory>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class Element;
class ElementState;

// What the filtered feedback delays (simple, stereo, ping-pong, fat and FX) share: the delay time
// in samples, the line's length rule, the feedback filter step, the read and write of a line, the
// tail and the legacy attributes.

// The longest delay of these effects, in seconds.
inline constexpr float filteredDelayLongest = 10.0f;

// Registry ids of the values these effects share.
struct FilteredDelayIds
{
    unsigned delayTime = 0, feedback = 0, cutoff = 0;
};

// Registers, in this order, "DelayTime" (seconds from shortest to the longest, or beats while
// synced; not smoothed, as a new time empties the line), "Feedback" (0 to 1) and "Cutoff" (-1 to
// 1, the feedback filter).
FilteredDelayIds registerFilteredDelayParameters(float defaultTime, float shortest);
// "Mix": 0 to 1, full by default.
unsigned registerFilteredDelayMix();

// Seconds for a delay value: the value itself, or while synced 59.999996 x beats / tempo, at
// most cap (no cap for an infinite one).
float filteredDelaySeconds(float value, bool synced, float tempo, float cap) noexcept;
// The delay in samples, seconds times the rate in single precision (synced times capped at 10 s).
double filteredDelaySamples(float value, bool synced, float tempo, float sampleRate) noexcept;
// floor(10 fs) + 2 samples: room for the longest delay.
std::int32_t filteredDelayCapacity(float sampleRate) noexcept;
// floor(d) + 2 for a delay of d samples, at most the capacity (at least 2).
std::int32_t filteredDelayLength(double samples, std::int32_t capacity) noexcept;

// One sample through the filter's section for one channel's history: the high-pass above 0, the
// low-pass below, unchanged at 0.
float filterStep(ZeqFilterHelper& filter, float value, int channel) noexcept;

// Empties the line when its length differs from the one given: new length, filter histories
// cleared, position 0, the first length samples zeroed. Returns whether it did.
bool fitLineLength(SimpleDelayLine& line, ZeqFilterHelper* filter, std::int32_t length);
bool fitLineLength(PingPongDelayLine& line, std::int32_t length);
// Clears the filter histories, the position and the samples in use.
void clearLine(FilteredDelayLine& line);

// A line in arena (the heap when null) with room for the longest delay at the rate, its filter
// at the rate and its length fitted to a delay of delaySamples.
template <class Line>
std::shared_ptr<Line> makeFilteredDelayLine(ScratchArena* arena, float sampleRate, double delaySamples)
{
    const std::int32_t capacity = filteredDelayCapacity(sampleRate);
    std::shared_ptr<Line> line = makeDelayLine<Line>(arena, capacity, capacity);
    line->filter.setSampleRate(sampleRate);
    fitLineLength(*line, &line->filter, filteredDelayLength(delaySamples, capacity));
    return line;
}

// A render clone of state in storage, whose lines are made there when it is prepared (State has
// the ScratchArena* `arena`).
template <class State> ElementState* cloneIntoArena(const State& state, ScratchArena& storage)
{
    auto* copy = new (storage) State(state);
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

// The four-point Hermite read of a ring, delay samples behind the write position.
float readLine(const float* ring, std::int32_t length, std::int32_t position, double delay) noexcept;
// The same where only the first `written` samples of the ring hold the line's (the others read 0).
float readLineWritten(const float* ring, std::int32_t length, std::int32_t position, double delay,
                      std::int32_t written) noexcept;
// A made-ahead line of a voice as makeFilteredDelayLine makes it, for a delay of delaySamples:
// a fresh filter at the rate, the length fitted, reading silence (by its written mark).
void restartFilteredLine(FilteredDelayLine& line, float sampleRate, double delaySamples);

// Reads the delayed sample, writes the filtered repeat plus the input and advances.
float tickLine(FilteredDelayLine& line, float input, float feedback, double delay) noexcept;

// The driven line's step: reads the sample written one length earlier, writes the filtered repeat
// plus the input through the line's drive (the repeats are not driven again) and advances.
float tickDrivenLine(DrivenFilteredDelayLine& line, float input, float feedback) noexcept;

// Frames the repeats of a delay of T seconds take to fall by 90 dB at the feedback: -1 for
// feedback 1 or when that passes 10 seconds, one delay time for feedback 0.
std::int32_t filteredDelayTail(double seconds, float feedback, float sampleRate) noexcept;

// Legacy "WetMix" (a percentage above 1, a full mix when missing) and "Filter" into the cutoff.
void readFilteredDelayLegacy(Element& element, const tinyxml2::XMLElement& node, unsigned mixId, unsigned cutoffId);

} // namespace zeq
