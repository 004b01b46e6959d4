/*
 * Keeps a ring of recent input per channel and mixes it, delayed, with the rendered signal. After
 * prepare, each piece goes through begin, rendering and end in that order: begin stores the input
 * before rendering replaces it in place and sets the target, and end reads the ring and moves the
 * mix towards that target. The ring position and the mix carry over between pieces.
 */
#include "host/plugin/BypassPath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

void BypassPath::prepare(int channelCount, int maxDelay, int frames, double sampleRate)
{
    channels = std::max(channelCount, 0);
    maxFrames = std::max(frames, 0);
    capacity = std::max(maxDelay, 0) + maxFrames + 1;
    ring.assign(size_t(channels) * size_t(capacity), 0.0f);
    written = 0;
    const double fade = sampleRate > 0.0 ? std::round(fadeSeconds * sampleRate) : 1.0;
    // At 48000 Hz the fade takes 240 samples, so step is 1/240. Without a sample rate it takes one
    // sample.
    step = float(1.0 / std::max(fade, 1.0));
    mix = target;
}

bool BypassPath::begin(float* const* data, int channelCount, int inputCount, int frames, bool bypassed) noexcept
{
    target = bypassed ? 1.0f : 0.0f;
    if (channels == 0 || frames <= 0 || frames > maxFrames)
    {
        // Nothing to delay with: rendered as ever, or handed back as it came.
        mix = target;
        return !bypassed;
    }
    written = (written + frames) % capacity;
    const int start = (written - frames + capacity) % capacity;
    for (int c = 0; c < channels; ++c)
    {
        float* line = ring.data() + size_t(c) * size_t(capacity);
        const float* in = nullptr;
        if (c < channelCount && c < inputCount)
            in = data[c];
        else if (inputCount > 0 && channelCount > 0)
            in = data[0];
        // A piece may wrap: with capacity 165, start 150 and 64 frames, 15 samples go to the end
        // of the line and 49 to its front.
        const int first = std::min(frames, capacity - start);
        if (in != nullptr)
        {
            std::copy(in, in + first, line + start);
            std::copy(in + first, in + frames, line);
        }
        else
        {
            std::fill(line + start, line + start + first, 0.0f);
            std::fill(line, line + (frames - first), 0.0f);
        }
    }
    // mix is still where the last end left it, so the piece that starts a fade is rendered.
    return !(bypassed && mix >= 1.0f);
}

void BypassPath::end(float* const* data, int channelCount, int frames, int delay) noexcept
{
    if (channels == 0 || frames <= 0 || frames > maxFrames)
        return;
    if (mix <= 0.0f && target <= 0.0f)
        return; // rendered, and staying so
    // A longer delay would reach samples this piece has just overwritten.
    delay = std::clamp(delay, 0, capacity - frames);
    const int start = (written - frames + capacity) % capacity;
    const int from = (start - delay + capacity) % capacity;
    const float goal = target;
    float m = mix;
    const int count = std::min(channelCount, channels);
    for (int c = 0; c < count; ++c)
    {
        const float* line = ring.data() + size_t(c) * size_t(capacity);
        float* out = data[c];
        // Each channel restarts from the same mix, so they fade in step.
        m = mix;
        int r = from;
        for (int i = 0; i < frames; ++i)
        {
            if (m != goal)
                m = goal > m ? std::min(m + step, goal) : std::max(m - step, goal);
            const float dry = line[r];
            // At full mix the output is left out of the sum, as it may not have been rendered.
            out[i] = m >= 1.0f ? dry : out[i] + m * (dry - out[i]);
            if (++r == capacity)
                r = 0;
        }
    }
    if (count == 0)
    {
        // No channel to write: the fade still runs its course.
        for (int i = 0; i < frames && m != goal; ++i)
            m = goal > m ? std::min(m + step, goal) : std::max(m - step, goal);
    }
    mix = m;
}

} // namespace zeq
