#pragma once

#include <vector>

namespace zeq
{

// What a bypassed plug-in hands back: its input, delayed by the latency it reports, so that a
// host's delay compensation keeps the track in time. Every block's input goes through the
// delay, bypassed or not, and switching crossfades between the rendered signal and the delayed
// input instead of jumping.
class BypassPath
{
public:
    // The crossfade of a switch.
    static constexpr double fadeSeconds = 0.005;

    // Not on the audio thread: room for delays up to maxDelay samples in pieces of up to
    // maxFrames, silent history, and the fade already at its target.
    void prepare(int channels, int maxDelay, int maxFrames, double sampleRate);

    // Audio thread, once per piece of at most maxFrames frames, before rendering: takes the
    // input into the delay (channels past the inputs take the first input, as a mono input
    // feeds both sides) and moves towards bypassed or not. False when the piece needs no
    // rendering (bypassed, the fade done).
    bool begin(float* const* channels, int channelCount, int inputCount, int frames, bool bypassed) noexcept;
    // After the piece was rendered in place (or not, when begin said so): the rendered signal,
    // the input delayed by delay samples, or the crossfade between the two.
    void end(float* const* channels, int channelCount, int frames, int delay) noexcept;

    int getMaxFrames() const noexcept { return maxFrames; }

private:
    std::vector<float> ring; // channels × capacity, one line per channel
    int channels = 0;
    int capacity = 0;
    int maxFrames = 0;
    int written = 0; // where the piece begun last was written, in each line
    float mix = 0.0f;    // 0 rendered, 1 bypassed
    float target = 0.0f;
    float step = 1.0f;
};

} // namespace zeq
