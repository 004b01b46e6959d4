#include "engine/effects/pitch/PitchShifterNetwork.h"

#include "engine/processing/modulation/TwisterDraws.h"
#include "utils/render/ScratchArena.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr std::uint32_t longestChunk = 64;
constexpr double twoPi = 6.283185307179586;

// The grain window (1 - cos 2pi u) / 2 at u, u + inc, ... (the phase summed in single precision
// as the voice keeps it). The cosines run two at a time in double precision through the vector
// library, within an ulp of the C library's, so the windows round to the same floats at a
// fraction of the cost.
void grainWindow(float u, float inc, float* w, std::uint32_t count) noexcept
{
    using Batch = xsimd::batch<double, xsimd::sse2>;
    alignas(16) double x[longestChunk + 1];
    for (std::uint32_t k = 0; k < count; ++k, u += inc)
        x[k] = twoPi * static_cast<double>(u);
    x[count] = count > 0 ? x[count - 1] : 0.0;
    const Batch one(1.0), half(0.5);
    alignas(16) double y[2];
    for (std::uint32_t k = 0; k < count; k += 2)
    {
        ((one - xsimd::cos(Batch::load_aligned(x + k))) * half).store_aligned(y);
        w[k] = static_cast<float>(y[0]);
        if (k + 1 < count)
            w[k + 1] = static_cast<float>(y[1]);
    }
}

// Reads a chunk of n samples whose delay ramps from d0 to d1 (counted from the end of the block,
// as DelayLine::read counts), never past the newest written sample: output k may reach back no
// less than k + 1 frames. A grain with a negative offset would otherwise read ahead of the input
// at a block's end and pick up the ring's content of one ring length before.
void readNoLaterThanNewest(const DelayLine& line, float* out, double d0, double d1, std::uint32_t n)
{
    const double slope = (d1 - d0) / static_cast<double>(n);
    auto inTime = [&](std::uint32_t k) { return d0 + slope * k >= static_cast<double>(k) + 1.0; };
    // The margin is linear in k: in time at both ends is in time throughout (where rounding could
    // say otherwise the delay is one frame, the newest sample, either way).
    if (inTime(0) && inTime(n - 1))
    {
        line.read(out, d0, d0 + slope * n, n);
        return;
    }
    std::uint32_t k = 0;
    while (k < n)
    {
        const bool ok = inTime(k);
        std::uint32_t end = k + 1;
        while (end < n && inTime(end) == ok)
            ++end;
        const std::uint32_t m = end - k;
        const double shift = static_cast<double>(k);
        if (ok)
            line.read(out + k, d0 + slope * k - shift, d0 + slope * end - shift, m);
        else
            line.read(out + k, 1.0, 1.0 + m, m); // every sample of the run is the newest one
        k = end;
    }
}

} // namespace

PitchShifterVoice::PitchShifterVoice(const PitchShifterVoice& other)
    : grainCount(other.grainCount), baseDelay(other.baseDelay), grainSamples(other.grainSamples),
      positionRange(other.positionRange), ratio(other.ratio), phase(other.phase), mix(other.mix),
      offsets(other.offsets), random(other.random)
{
    delay.copyFrom<ScratchArena>(other.delay, nullptr);
    offsets.reserve(other.offsets.capacity());
}

PitchShifterVoice& PitchShifterVoice::operator=(const PitchShifterVoice& other)
{
    if (this == &other)
        return *this;
    delay.copyFrom<ScratchArena>(other.delay, nullptr);
    grainCount = other.grainCount;
    baseDelay = other.baseDelay;
    grainSamples = other.grainSamples;
    positionRange = other.positionRange;
    ratio = other.ratio;
    phase = other.phase;
    mix = other.mix;
    offsets.reserve(other.offsets.capacity());
    offsets = other.offsets;
    random = other.random;
    return *this;
}

float PitchShifterVoice::triangularOffset(float f, float r) noexcept
{
    const float split = f / (2.0f * f); // not a number for f = 0: the comparison is false
    if (r > split)
        return f - std::sqrt((2.0f * f * r - f) * f);
    return std::sqrt(2.0f * f * f * r) - f;
}

void PitchShifterVoice::process(float* buffer, std::uint32_t frames, ScratchArena& arena)
{
    if (frames == 0 || buffer == nullptr || delay.getData() == nullptr || !(grainSamples > 0.0f))
        return;
    auto* scratch = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * sizeof(float)));
    if (scratch == nullptr)
        return;
    delay.write(buffer, frames);
    delay.advance(frames);
    std::fill(buffer, buffer + frames, 0.0f);

    const float inc = ratio / grainSamples;
    const float fFrames = static_cast<float>(frames);
    const float lead = std::fabs(1.0f - ratio) * grainSamples * 0.5f + fFrames;
    positionRange = std::fabs(positionRange);
    const float f = positionRange;
    const double stepsPerGrain = 1.0 / static_cast<double>(inc);
    const auto n = static_cast<std::uint32_t>(offsets.size() < grainCount ? offsets.size() : grainCount);
    const float sweep = (1.0f - ratio) * grainSamples;

    for (std::uint32_t i = 0; i < n; ++i)
    {
        double v = std::fmod(static_cast<double>(i) / static_cast<double>(n) + phase, 1.0);
        std::uint32_t pos = 0;
        while (pos < frames)
        {
            if (v >= 1.0 || v == 0.0)
            {
                v = std::fmod(v, 1.0);
                offsets[i] = triangularOffset(f, drawUnitFloat(random));
            }
            const double e = std::ceil((1.0 - v) * stepsPerGrain);
            std::uint32_t count = std::min(frames - pos, longestChunk);
            if (e < static_cast<double>(count))
                count = e >= 1.0 ? static_cast<std::uint32_t>(e) : 1u;
            const double h = static_cast<double>(static_cast<float>(count) * inc) + v;
            const float d = lead + baseDelay + offsets[i];
            const auto d0 = static_cast<float>((v - 0.5) * sweep + d - pos);
            const float d1 = (static_cast<float>(h) - 0.5f) * sweep + d - static_cast<float>(pos);
            float* chunk = scratch + pos;
            readNoLaterThanNewest(delay, chunk, d0, d1, count);
            float window[longestChunk];
            grainWindow(static_cast<float>(v), inc, window, count);
            for (std::uint32_t k = 0; k < count; ++k)
                buffer[pos + k] += chunk[k] * window[k];
            v = h;
            pos += count;
        }
    }
    const auto advanced = static_cast<float>(static_cast<double>(fFrames * inc) + phase);
    phase = static_cast<double>(std::fmod(advanced, 1.0f));

    const float wet = std::sqrt(mix) * 2.0f / static_cast<float>(n == 0 ? 1 : n);
    const float dry = std::sqrt(1.0f - mix);
    delay.read(scratch, lead + baseDelay, lead + baseDelay, frames);
    for (std::uint32_t k = 0; k < frames; ++k)
        buffer[k] = buffer[k] * wet + scratch[k] * dry;
}

// ----- network -----------------------------------------------------------------------------------------

void PitchShifterNetwork::prepare(float rate, std::uint32_t block, std::int32_t capacity, float maxGrain,
                                  std::uint32_t channels)
{
    sampleRate = rate;
    blockSize = block;
    voiceCapacity = std::max<std::int32_t>(capacity, 1);
    maxGrainSize = maxGrain;
    channelCount = channels;
    prepared = true;
    rebuild();
}

std::uint32_t PitchShifterNetwork::usableGrainCount() const noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(numVoices, 1, voiceCapacity));
}

void PitchShifterNetwork::rebuild()
{
    if (!prepared)
        return;
    bindToArena(voices, arena);
    voices.resize(channelCount);
    const float longest = static_cast<float>(static_cast<double>(sampleRate * maxGrainSize) * 0.001);
    const double twice = std::max(0.0, 2.0 * static_cast<double>(longest));
    const auto span = static_cast<std::uint32_t>(std::min(twice, 4.0e9 - blockSize));
    for (PitchShifterVoice& voice : voices)
    {
        voice.random.seed(0u);
        voice.delay.resize(std::max<std::uint32_t>(blockSize, 1), blockSize + span, arena);
        voice.delay.setInterpolation(DelayLine::Linear);
        bindToArena(voice.offsets, arena);
        voice.offsets.reserve(static_cast<std::size_t>(voiceCapacity));
        voice.offsets.resize(voice.grainCount, 0.0f);
    }
    updateVoiceTimes();
    updateVoiceRatios();
    updateMix(); // a Mix set before the voices existed reaches them too
}

bool PitchShifterNetwork::fits(float rate, std::uint32_t block, std::int32_t capacity, float maxGrain,
                               std::uint32_t channels) const noexcept
{
    if (!prepared || sampleRate != rate || blockSize != block ||
        voiceCapacity != std::max<std::int32_t>(capacity, 1) || maxGrainSize != maxGrain ||
        channelCount != channels || voices.size() != channels)
        return false;
    for (const PitchShifterVoice& voice : voices)
        if (voice.delay.getData() == nullptr ||
            voice.offsets.capacity() < static_cast<std::size_t>(voiceCapacity))
            return false;
    return true;
}

void PitchShifterNetwork::restartFrom(const PitchShifterNetwork& values) noexcept
{
    numVoices = values.numVoices;
    detune = values.detune;
    positionVariation = values.positionVariation;
    grainSize = values.grainSize;
    mix = values.mix;
    // What rebuild and updateVoiceTimes leave, the line restarted instead of cleared.
    for (PitchShifterVoice& voice : voices)
    {
        voice.random.seed(0u);
        voice.delay.restart();
        voice.delay.setInterpolation(DelayLine::Linear);
        voice.phase = 0.0;
        voice.baseDelay = 0.0f;
        voice.grainSamples = sampleRate * 0.001f * grainSize;
        voice.positionRange = voice.grainSamples * positionVariation;
        voice.grainCount = usableGrainCount();
        voice.offsets.assign(voice.grainCount, 0.0f);
    }
    updateVoiceRatios();
    updateMix();
}

void PitchShifterNetwork::reset()
{
    for (PitchShifterVoice& voice : voices)
        voice.delay.clear();
}

void PitchShifterNetwork::process(ScratchArena& arena, float* const* channels, std::uint32_t frames)
{
    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        ScopedArenaMark mark(arena);
        voices[i].process(channels[i], frames, arena);
    }
}

void PitchShifterNetwork::updateVoiceTimes()
{
    for (PitchShifterVoice& voice : voices)
    {
        voice.baseDelay = 0.0f;
        voice.grainSamples = sampleRate * 0.001f * grainSize;
        voice.positionRange = voice.grainSamples * positionVariation;
        voice.grainCount = usableGrainCount();
        voice.delay.clear();
        voice.offsets.resize(voice.grainCount, 0.0f);
    }
}

void PitchShifterNetwork::updateVoiceRatios()
{
    const auto ratio = static_cast<float>(std::pow(2.0, static_cast<double>(detune * (1.0f / 1200.0f))));
    for (PitchShifterVoice& voice : voices)
        voice.ratio = ratio;
}

void PitchShifterNetwork::updateMix()
{
    for (PitchShifterVoice& voice : voices)
        voice.mix = mix;
}

void PitchShifterNetwork::updatePositionRanges()
{
    for (PitchShifterVoice& voice : voices)
        voice.positionRange = voice.grainSamples * positionVariation;
}

} // namespace zeq
