#pragma once

#include <cmath>

namespace zeq
{

// The highest normalised frequency (cycles per sample) a bilinear design is placed at. At
// Nyquist itself the transform puts poles on the unit circle and above it outside, so a
// cutoff at or above Nyquist is designed here instead.
inline constexpr double highestDesignFrequency = 0.499;

// f held inside [lowest, highestDesignFrequency]; NaN reads as lowest.
inline double clampDesignFrequency(double f, double lowest) noexcept
{
    if (!(f > lowest))
        return lowest;
    return f < highestDesignFrequency ? f : highestDesignFrequency;
}

} // namespace zeq
