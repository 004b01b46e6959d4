#pragma once

#include "utils/render/ArenaAllocator.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Whole-sample delay that places one of two microphones further from the speaker. The delay is
// the distance between the write and the read index; changes take effect at once.
class MicDelayLine
{
public:
    // Room for ceil(maxDelayMs x 0.001 x sampleRate) + 1 samples, cleared.
    // Its line in the arena when one is given (a render clone's), else on the heap.
    MicDelayLine(float sampleRate, float maxDelayMs, ScratchArena* arena = nullptr);

    // Ignored when equal to the current delay; otherwise held to 0 .. maxDelayMs and rounded to
    // whole samples (at most the buffer length - 1).
    void setDelayMs(float ms);
    // Zeroes the samples still waiting to be read.
    void clear();
    // As a new line, without clearing it: no delay, and only what is written since is read (a
    // written mark), until the ring is whole again.
    void restart() noexcept
    {
        delayMs = 0.0f;
        writeIndex = 0;
        readIndex = 0;
        written = 0;
    }
    // In place; a delay of 0 passes the signal unchanged.
    void process(std::uint32_t count, float* buffer);

    float getDelayMs() const { return delayMs; }
    float getMaxDelayMs() const { return maxDelayMs; }
    float getSampleRate() const { return sampleRate; }
    std::uint32_t getLength() const { return static_cast<std::uint32_t>(buffer.size()); }
    // (writeIndex - readIndex) modulo the buffer length.
    std::uint32_t getDelaySamples() const;

private:
    float sampleRate;
    float maxDelayMs;
    std::vector<float, ArenaAllocator<float>> buffer;
    float delayMs = 0.0f;
    std::uint32_t writeIndex = 0;
    std::uint32_t readIndex = 0;
    // Ring samples from index 0 written since the last restart; whole at the length or more.
    std::uint32_t written = UINT32_MAX;
};

} // namespace zeq
