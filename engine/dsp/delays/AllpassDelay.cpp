#include "engine/dsp/delays/AllpassDelay.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

void AllpassDelay::setLength(std::uint32_t n)
{
    buffer.assign(n, 0.0f);
    index = 0;
    written = UINT32_MAX;
}

bool AllpassDelay::restart(std::uint32_t n)
{
    if (n > buffer.capacity())
        return false;
    buffer.resize(n);
    index = 0;
    written = 0;
    return true;
}

void AllpassDelay::clear()
{
    index = 0;
    written = UINT32_MAX;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void AllpassDelay::process(float* samples, std::uint32_t n)
{
    const std::uint32_t d = getLength();
    if (d == 0)
        return;
    float* ring = buffer.data();
    const float g = gain;
    std::uint32_t i = index;
    std::uint32_t k = 0;
    // Restarted: the index is the written mark, and every read is of a sample not yet written.
    for (; written < d && k < n; ++k)
    {
        // A cleared ring's zero, in the same operations (the signs of zeros stay).
        const float z = 0.0f;
        const float v = samples[k] - g * z;
        samples[k] = g * v + z;
        ring[i] = v;
        ++written;
        if (++i == d)
            i = 0;
    }
    for (; k < n; ++k)
    {
        const float z = ring[i];
        const float v = samples[k] - g * z;
        samples[k] = g * v + z;
        ring[i] = v;
        if (++i == d)
            i = 0;
    }
    index = i;
}

double AllpassDelay::decayTime(double levelDb) const
{
    if (std::fabs(gain) > 0.99f)
        return -1.0;
    return static_cast<double>(getLength()) * levelDb * 0.05 / std::log10(static_cast<double>(gain));
}

} // namespace zeq
