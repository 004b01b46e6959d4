#pragma once

#include <cmath>
#include <cstdint>

namespace zeq::VarizoZedavor
{

class LoopSource;

// Reads one slice of a loop's source at a ratio, linearly interpolated and never past the
// slice's last frame. A slice that must sound longer than its audio loops over its tail
// [loopStart, length) forwards and backwards, crossfading at both turning points.
class SlicePlayer
{
public:
    enum State : std::uint32_t
    {
        stopped = 0,
        forward = 1,
        endCrossfade = 2,
        backward = 3,
        startCrossfade = 4
    };

    void setSource(const LoopSource* loopSource) noexcept { source = loopSource; }
    void start(std::uint32_t sliceStart, std::uint32_t length, std::uint32_t loopStart, std::uint32_t crossfade,
               double ratio);
    // A ratio that is not a positive number (from a broken stored transposition) reads at 1.
    void setRatio(double ratio) noexcept { increment = std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0; }
    // Overwrites n frames of one buffer per source channel; positionOut, when given, gets the
    // source frame reached.
    void render(std::uint32_t n, float* const* buffers, std::int32_t* positionOut);
    void readAdd(double x, std::uint32_t frame, float gain, float* const* buffers) const;

    State getState() const noexcept { return state; }
    std::uint32_t getCrossfade() const noexcept { return crossfade; }
    std::uint32_t getCrossfadeStart() const noexcept { return crossfadeStart; }
    std::uint32_t getLoopEnd() const noexcept { return loopEnd; }
    double getPosition() const noexcept { return pos; }
    double getSecondPosition() const noexcept { return pos2; }

private:
    const LoopSource* source = nullptr;
    std::uint32_t sliceStart = 0;
    std::uint32_t length = 0;    // L
    std::uint32_t loopStart = 0; // S, from sliceStart
    std::uint32_t crossfade = 0; // X
    std::uint32_t crossfadeStart = 0; // XS = L - X
    std::uint32_t loopEnd = 0;        // LE = S + X
    double pos = 0.0;
    double pos2 = 0.0;
    double increment = 1.0;
    State state = stopped;
    bool reachedEnd = false;
};

} // namespace zeq::VarizoZedavor
