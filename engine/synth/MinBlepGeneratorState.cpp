#include "engine/synth/MinBlepGeneratorState.h"

#include "engine/synth/MinBlepTables.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zeq
{

namespace
{

constexpr float twoPi = 6.28318530717958647692f;
constexpr float highestIncrement = 0.49f; // below the Nyquist frequency

float naiveValue(const MinBlepGeneratorState& r, float p) noexcept
{
    switch (r.waveform)
    {
    case MinBlepGeneratorState::Saw:
        return 2.0f * p - 1.0f;
    case MinBlepGeneratorState::Square:
    case MinBlepGeneratorState::Triangle:
        return p < 0.5f ? 1.0f : -1.0f;
    case MinBlepGeneratorState::Pulse:
        return p < r.pulseWidth ? 1.0f : -1.0f;
    default:
        return 0.0f;
    }
}

float edgeOf(const MinBlepGeneratorState& r) noexcept
{
    return r.waveform == MinBlepGeneratorState::Pulse ? std::clamp(r.pulseWidth, 0.01f, 0.99f) : 0.5f;
}

bool hasSteps(std::int32_t waveform) noexcept
{
    return waveform == MinBlepGeneratorState::Saw || waveform == MinBlepGeneratorState::Square ||
           waveform == MinBlepGeneratorState::Triangle || waveform == MinBlepGeneratorState::Pulse;
}

// A step of the given height whose first sample after it lies since samples later: the leading
// two taps are the step itself (the naive wave has not jumped yet, being 2 samples late), the
// rest its difference from the jumped naive wave.
void addStep(MinBlepGeneratorState& r, float height, float since) noexcept
{
    since = std::clamp(since, 0.0f, 0.999999f);
    for (int i = 0; i < MinBlepGeneratorState::correctionLength; ++i)
    {
        float t = minBlepLookup(minBlepTable, static_cast<std::size_t>(i), since);
        if (i >= 2)
            t -= 1.0f;
        r.correction[(r.correctionPosition + static_cast<std::uint32_t>(i)) & 31u] += height * t;
    }
}

float triangleAt(float p) noexcept
{
    return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
}

} // namespace

void MinBlepGeneratorState::initVoice(MinBlepGeneratorState& r, bool isMaster) noexcept
{
    r = MinBlepGeneratorState();
    r.master = isMaster;
}

float MinBlepGeneratorState::increment(const MinBlepGeneratorState& r) noexcept
{
    const double exponent =
        (static_cast<double>(r.coarseTune) + r.pitchOffset) / 12.0 + r.octave + r.fineTune / 1200.0;
    const double f = static_cast<double>(r.baseFrequency) * std::exp2(exponent);
    if (!(r.sampleRate > 0.0f) || !std::isfinite(f))
        return 0.0f;
    return std::clamp(static_cast<float>(f / r.sampleRate), 0.0f, highestIncrement);
}

void MinBlepGeneratorState::resetVoice(MinBlepGeneratorState& r) noexcept
{
    std::fill(std::begin(r.correction), std::end(r.correction), 0.0f);
    r.delay[0] = r.delay[1] = 0.0f;
    r.correctionPosition = 0;
    r.phase = r.startPhase - std::floor(r.startPhase);
    if (!(r.phase >= 0.0f && r.phase < 1.0f))
        r.phase = 0.0f;
    r.random[0] = zeq::rand();
    r.random[1] = zeq::rand();
    r.noise.seed((static_cast<std::uint32_t>(r.random[0]) << 15) ^ static_cast<std::uint32_t>(r.random[1]));
    // The triangle starts where its wave stands, so it has no offset to leak away.
    r.integrator = triangleAt(r.phase);
}

void MinBlepGeneratorState::prepare(MinBlepGeneratorState& r, float rate) noexcept
{
    r.sampleRate = rate;
    std::fill(std::begin(r.correction), std::end(r.correction), 0.0f);
    r.delay[0] = r.delay[1] = 0.0f;
    r.correctionPosition = 0;
}

void MinBlepGeneratorState::render(MinBlepGeneratorState& r, float* buffer, std::uint32_t frames,
                                   MinBlepSyncList* syncList) noexcept
{
    if (buffer == nullptr)
        return;
    const float inc = increment(r);
    const float sign = r.inverted ? -1.0f : 1.0f;
    if (r.master && syncList != nullptr)
        syncList->count = 0;
    const bool synced = r.sync && !r.master && syncList != nullptr;
    std::uint32_t nextSync = 0;

    if (r.waveform == Noise)
    {
        for (std::uint32_t n = 0; n < frames; ++n)
            buffer[n] = sign * (static_cast<float>(r.noise.next()) * (2.0f / 32767.0f) - 1.0f);
        return;
    }
    if (!hasSteps(r.waveform))
    {
        // Sine: no steps to correct; it runs as late as the others so that mixed waves line up.
        for (std::uint32_t n = 0; n < frames; ++n)
        {
            const float v = std::sin(twoPi * r.phase);
            buffer[n] = sign * r.delay[1];
            r.delay[1] = r.delay[0];
            r.delay[0] = v;
            float next = r.phase + inc;
            // A sine master leads a hard sync like the stepped waves do.
            if (next >= 1.0f && inc > 0.0f && r.master && syncList != nullptr &&
                syncList->count < syncList->capacity)
                syncList->points[syncList->count++] = {n + 1, (next - 1.0f) / inc};
            if (synced && nextSync < syncList->count && syncList->points[nextSync].frame == n + 1)
                next = syncList->points[nextSync++].fraction * inc;
            r.phase = next - std::floor(next);
        }
        return;
    }

    const float edge = edgeOf(r);
    const float leak = r.sampleRate > 0.0f ? 1.0f - twoPi * 2.0f / r.sampleRate : 0.9997f;
    for (std::uint32_t n = 0; n < frames; ++n)
    {
        const float v = naiveValue(r, r.phase);
        float out = r.delay[1] + r.correction[r.correctionPosition];
        r.delay[1] = r.delay[0];
        r.delay[0] = v;
        r.correction[r.correctionPosition] = 0.0f;
        r.correctionPosition = (r.correctionPosition + 1) & 31u;
        if (r.waveform == Triangle)
        {
            r.integrator = r.integrator * leak + out * 4.0f * inc;
            out = r.integrator;
        }
        buffer[n] = sign * out;

        // The step to the next sample, with its edges.
        const float p = r.phase;
        float next = p + inc;
        const bool syncHere =
            synced && nextSync < syncList->count && syncList->points[nextSync].frame == n + 1;
        float syncSince = 0.0f;
        if (syncHere)
            syncSince = std::clamp(syncList->points[nextSync++].fraction, 0.0f, 0.999999f);
        // Edges reached before the restart (or before the end of the step).
        const float limit = syncHere ? p + inc * (1.0f - syncSince) : next;
        if (r.waveform != Saw && p < edge && limit >= edge && inc > 0.0f)
            addStep(r, -2.0f, (next - edge) / inc);
        if (limit >= 1.0f && inc > 0.0f)
        {
            const float since = (next - 1.0f) / inc;
            addStep(r, r.waveform == Saw ? -2.0f : 2.0f, since);
            if (r.master && syncList != nullptr && syncList->count < syncList->capacity)
                syncList->points[syncList->count++] = {n + 1, since};
        }
        if (syncHere)
        {
            // Restart: the wave jumps from where the restart found it to its start.
            float at = limit - std::floor(limit);
            const float before = naiveValue(r, at);
            const float after = naiveValue(r, 0.0f);
            if (before != after)
                addStep(r, after - before, syncSince);
            next = syncSince * inc;
        }
        r.phase = next - std::floor(next);
        if (!(r.phase >= 0.0f && r.phase < 1.0f))
            r.phase = 0.0f;
    }
}

} // namespace zeq
