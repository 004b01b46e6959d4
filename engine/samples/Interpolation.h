#pragma once

#include <cstdint>

namespace zeq
{

class ScratchArena;

// Reading frames at fractional positions. position (frames from frame 0) is read and advanced;
// speed is frames of the sample per output frame (negative reads backward). 16-bit values are
// scaled by 2^-15. Nothing is bounds-tested: every position asked for lies between frame 0 and
// the last frame, and one frame before and two after the data are readable (the guard frames).
// Pure functions: no lock, no allocation.
enum InterpolationMode : int
{
    interpolationNearest = 0,
    interpolationLinear = 1,
    interpolationCubic = 2 // 4-point Catmull-Rom
};

// Interleaved frames, one output buffer per channel. Another mode writes nothing and leaves the
// position as it was.
template <typename T>
void interpolateFrames(const T* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels, int mode);

// One buffer of frames per channel.
template <typename T>
void interpolateChannels(const T** channelFrames, double& position, double speed, uint32_t count,
                         float** outputs, uint32_t channels, int mode);

// Inside a loop crossfade (the loop ends at fadeStart + its effective crossfade length): mixes
// the frames at the position, weighted by fadeOut, with the frames one loop length earlier,
// weighted by fadeIn. count stays within the crossfade. Scratch comes from the arena and is
// given back before returning.
template <typename T>
void interpolateFramesCrossfade(const T* frames, double& position, double speed, uint32_t count,
                                float** outputs, uint32_t channels, const float* fadeIn, const float* fadeOut,
                                uint32_t loopLength, uint32_t fadeStart, int mode, ScratchArena* arena);

// The linear kernel over interleaved float frames, as the delay-line block read uses it.
void interpolateLinear(const float* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels);

extern template void interpolateFrames<short>(const short*, double&, double, uint32_t, float**, uint32_t,
                                              int);
extern template void interpolateFrames<float>(const float*, double&, double, uint32_t, float**, uint32_t,
                                              int);
extern template void interpolateChannels<short>(const short**, double&, double, uint32_t, float**, uint32_t,
                                                int);
extern template void interpolateChannels<float>(const float**, double&, double, uint32_t, float**, uint32_t,
                                                int);
extern template void interpolateFramesCrossfade<short>(const short*, double&, double, uint32_t, float**,
                                                       uint32_t, const float*, const float*, uint32_t,
                                                       uint32_t, int, ScratchArena*);
extern template void interpolateFramesCrossfade<float>(const float*, double&, double, uint32_t, float**,
                                                       uint32_t, const float*, const float*, uint32_t,
                                                       uint32_t, int, ScratchArena*);

} // namespace zeq
