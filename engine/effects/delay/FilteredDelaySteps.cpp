/*
 * Holds the arithmetic and the per-sample steps of delay lines with a filter in their feedback
 * path. A delay value becomes seconds, then samples, then a ring length, and fitting a line to
 * another length empties it. Each tick reads the ring, overwrites the slot at the position and
 * moves on, wrapping at the length in use and not at the capacity. A restarted line is not zeroed
 * here; its written mark makes slots not yet filled read as silence.
 */
#include "engine/effects/delay/FilteredDelaySteps.h"

#include "engine/effects/EffectConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/VoiceStartAudit.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

FilteredDelayIds registerFilteredDelayParameters(float defaultTime, float shortest)
{
    ParameterRegistry& r = ParameterRegistry::instance();
    FilteredDelayIds ids;
    ParameterDescription<float> time(String("DelayTime"), defaultTime, {shortest, filteredDelayLongest},
                                     SyncSeconds);
    time.displayName = String("Delay Time");
    time.smoothed = false;
    ids.delayTime = r.registerFloat(time);
    ids.feedback = r.registerFloat(
        ParameterDescription<float>(String("Feedback"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    ids.cutoff = r.registerFloat(ParameterDescription<float>(String("Cutoff"), 0.0f, {-1.0f, 1.0f}, Filter));
    return ids;
}

unsigned registerFilteredDelayMix()
{
    return ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

float filteredDelaySeconds(float value, bool synced, float tempo, float cap) noexcept
{
    if (!synced)
        return value;
    // One beat at tempo 120 gives about 0.5 s. At tempo 0, a positive value becomes infinite and
    // ends at the cap, while 0 / 0 is not a number and gives 0.
    const float t = 59.999996f * value / tempo;
    if (std::isnan(t))
        return 0.0f;
    return std::min(t, cap);
}

double filteredDelaySamples(float value, bool synced, float tempo, float sampleRate) noexcept
{
    // Only synced times are capped; a longer unsynced value is held back later by the line's
    // capacity.
    return double(filteredDelaySeconds(value, synced, tempo, filteredDelayLongest) * sampleRate);
}

std::int32_t filteredDelayCapacity(float sampleRate) noexcept
{
    return static_cast<std::int32_t>(std::floor(double(filteredDelayLongest) * double(sampleRate))) + 2;
}

std::int32_t filteredDelayLength(double samples, std::int32_t capacity) noexcept
{
    // Zero, negative and not-a-number delays all take this way.
    if (!(samples > 0.0))
        return std::min<std::int32_t>(2, capacity);
    // A delay of 100.5 samples gives a length of 102. The capacity is compared in double, so a
    // huge value never reaches the integer cast.
    const double l = std::floor(samples) + 2.0;
    return l >= double(capacity) ? capacity : static_cast<std::int32_t>(l);
}

float filterStep(ZeqFilterHelper& filter, float value, int channel) noexcept
{
    const float x = filter.getControl();
    if (x > 0.0f)
        return filter.highPass.processSample(channel, value);
    if (x < 0.0f)
        return filter.lowPass.processSample(channel, value);
    return value;
}

bool fitLineLength(SimpleDelayLine& line, ZeqFilterHelper* filter, std::int32_t length)
{
    // Clamped before the comparison, so asking again for too long a line does not empty it each
    // time.
    length = std::clamp<std::int32_t>(length, 0, line.capacity);
    if (line.length == length)
        return false;
    line.length = length;
    if (filter != nullptr)
        filter->reset();
    line.position = 0;
    // Marks the whole ring as valid, which holds because the samples in use are zeroed next.
    // Samples past the length stay stale, but reads wrap before them.
    line.written = INT32_MAX;
    std::fill_n(line.buffer.begin(), length, 0.0f);
    return true;
}

bool fitLineLength(PingPongDelayLine& line, std::int32_t length)
{
    length = std::clamp<std::int32_t>(length, 0, line.capacity);
    if (line.length == length)
        return false;
    line.length = length;
    line.filter.reset();
    line.position = 0;
    line.written = INT32_MAX;
    for (DelayBuffer& b : line.buffers)
        std::fill_n(b.begin(), std::min<std::size_t>(b.size(), static_cast<std::size_t>(length)), 0.0f);
    return true;
}

void clearLine(FilteredDelayLine& line)
{
    voicestart::countClear();
    line.filter.reset();
    // Unlike fitLineLength(), this empties the line whatever its length, and keeps that length.
    line.position = 0;
    line.written = INT32_MAX;
    std::fill_n(line.buffer.begin(), std::clamp<std::int32_t>(line.length, 0, line.capacity), 0.0f);
}

namespace
{

template <class Sample>
float hermiteRead(std::int32_t length, std::int32_t position, double delay, Sample sample) noexcept
{
    // With length 10, position 2 and delay 5 this gives -3, wrapped to 7. Only one length is
    // added, so a delay reaching further back, or one that is not a number, falls to slot 0 below.
    double r = double(position) - delay;
    if (r < 0.0)
        r += double(length);
    if (!(r >= 0.0))
        r = 0.0;
    const auto j = static_cast<std::int32_t>(r);
    const auto t = static_cast<float>(r - double(j));
    auto at = [&](std::int32_t i)
    {
        // The neighbours may lie past either end: slot -1 becomes the last one, and slot length
        // becomes 0. The length must not be 0, which the tick functions check first.
        i %= length;
        return sample(i < 0 ? i + length : i);
    };
    // The curve goes through b at t = 0 and c at t = 1; a and e only shape its slopes. For 0, 0,
    // 1, 1 it gives 0.5 halfway.
    const float a = at(j - 1), b = at(j), c = at(j + 1), e = at(j + 2);
    return ((((b - c) * 1.5f + (e - a) * 0.5f) * t + (a - 2.5f * b + 2.0f * c - 0.5f * e)) * t + (c - a) * 0.5f) * t + b;
}

// The line's read, through its written mark until the ring is whole again.
float readMarked(const SimpleDelayLine& line, double delay) noexcept
{
    if (line.isWhole())
        return readLine(line.buffer.data(), line.length, line.position, delay);
    return readLineWritten(line.buffer.data(), line.length, line.position, delay, line.written);
}

void wroteOne(SimpleDelayLine& line) noexcept
{
    // Counts up with the position from 0 after a restart and stops at the length, when the ring is
    // whole. INT32_MAX is left alone.
    if (line.written < line.length)
        ++line.written;
}

} // namespace

float readLine(const float* s, std::int32_t length, std::int32_t position, double delay) noexcept
{
    return hermiteRead(length, position, delay, [s](std::int32_t i) { return s[i]; });
}

float readLineWritten(const float* s, std::int32_t length, std::int32_t position, double delay,
                      std::int32_t written) noexcept
{
    return hermiteRead(length, position, delay, [s, written](std::int32_t i) { return i < written ? s[i] : 0.0f; });
}

void restartFilteredLine(FilteredDelayLine& line, float sampleRate, double delaySamples)
{
    // makeFilteredDelayLine's line: made at its whole capacity, then fitted (which resets the
    // filter when the length moves).
    const std::int32_t length = std::clamp<std::int32_t>(filteredDelayLength(delaySamples, line.capacity), 0, line.capacity);
    // A new filter carries no histories, and so needs its sample rate again.
    line.filter = ZeqFilterHelper(1);
    line.filter.setSampleRate(sampleRate);
    if (length != line.capacity)
        line.filter.reset();
    line.restart(length);
}

float tickLine(FilteredDelayLine& line, float input, float feedback, double delay) noexcept
{
    if (line.length <= 0)
        return 0.0f;
    // The read comes first, as the slot at the position holds the oldest sample and is about to be
    // replaced.
    const float y = readMarked(line, delay);
    // Only the repeat is filtered: the input goes in as it is, so the first echo is unfiltered and
    // each later one has passed the filter once more.
    line.buffer[static_cast<std::size_t>(line.position)] = filterStep(line.filter, y * feedback, 0) + input;
    wroteOne(line);
    if (++line.position >= line.length)
        line.position = 0;
    return y;
}

float tickDrivenLine(DrivenFilteredDelayLine& line, float input, float feedback) noexcept
{
    if (line.length <= 0)
        return 0.0f;
    // A delay of one full length lands on the slot at the position: with length 100 and position
    // 3, 3 - 100 + 100 = 3, with no fraction to interpolate.
    const float y = readMarked(line, double(line.length));
    line.buffer[static_cast<std::size_t>(line.position)] = filterStep(line.filter, y * feedback, 0) + line.shape(input);
    wroteOne(line);
    if (++line.position >= line.length)
        line.position = 0;
    return y;
}

std::int32_t filteredDelayTail(double seconds, float feedback, float sampleRate) noexcept
{
    // Full feedback never decays, and its logarithm of 0 would be a divisor below.
    if (feedback == 1.0f)
        return -1;
    if (feedback == 0.0f)
        return static_cast<std::int32_t>(std::trunc(seconds * double(sampleRate)));
    // Each repeat multiplies the level by the feedback, and 4.5 decades are 90 dB. At 0.5 that
    // takes about 14.95 repeats: 7.47 s for a 0.5 s delay, but over 10 s, so -1, for a delay of 1
    // s.
    const double tt = seconds * (-4.5 / std::log10(double(feedback)));
    if (!(tt <= 10.0))
        return -1;
    return static_cast<std::int32_t>(std::trunc(tt * double(sampleRate)));
}

void readFilteredDelayLegacy(Element& element, const tinyxml2::XMLElement& node, unsigned mixId, unsigned cutoffId)
{
    readLegacyWetMix(element, node, mixId, true);
    readLegacyFloat(element, node, "Filter", cutoffId);
}

} // namespace zeq
