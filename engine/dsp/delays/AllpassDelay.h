#pragma once

#include "utils/render/StateVector.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Schroeder all-pass delay of the reverb cores: v = x - g z, y = g v + z with z the sample D
// steps back, D the buffer size.
class AllpassDelay
{
public:
    // The buffer from the arena (a render clone's), the heap when null.
    explicit AllpassDelay(ScratchArena* arena = nullptr) : buffer(ArenaAllocator<float>(arena)) {}

    // Buffer of n zeroed samples, index 0.
    void setLength(std::uint32_t n);
    // Room for n samples, so that later lengths up to n take no memory.
    void reserve(std::uint32_t n) { buffer.reserve(n); }
    // Index 0, buffer zeroed.
    void clear();
    // Index 0 at length n, within the room taken (false past it), without clearing: the ring
    // reads silence until written once through (its written mark).
    bool restart(std::uint32_t n);
    std::uint32_t getRoom() const { return static_cast<std::uint32_t>(buffer.capacity()); }
    void setGain(float g) { gain = g; }
    float getGain() const { return gain; }
    std::uint32_t getLength() const { return static_cast<std::uint32_t>(buffer.size()); }
    std::uint32_t getIndex() const { return index; }

    // In place. A unit without a buffer leaves the signal alone.
    void process(float* samples, std::uint32_t n);

    // Samples for the loop to decay by levelDb (negative): D levelDb 0.05 / log10(g); -1 when
    // |g| > 0.99.
    double decayTime(double levelDb) const;

private:
    std::uint32_t index = 0;
    // Samples written since the last restart, from index 0 on; whole at the length or more.
    std::uint32_t written = UINT32_MAX;
    float gain = 0.0f;
    StateVector<float> buffer;
};

} // namespace zeq
