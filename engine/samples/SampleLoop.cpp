/*
 * Builds the two gain tables of a loop crossfade from a single curve point and limits the fade to
 * the frames available. Setters either rebuild the tables or mark them dirty, in which case the
 * old gains stay until buildCrossFadeTables runs.
 */
#include "engine/samples/SampleLoop.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zeq
{

namespace
{
// The curves lie in [0, 1] for every curve point inside the unit square; values that a broken
// file gives (NaN, infinities, points on the edges) must not reach the audio as such.
float gainOf(float value) noexcept
{
    if (!(value >= 0.0f))
        return 0.0f;
    return std::min(value, 1.0f);
}
} // namespace

float SampleLoop::defaultCrossFadeY() noexcept
{
    return std::bit_cast<float>(uint32_t{0x3F2AA64C});
}

SampleLoop::SampleLoop() : crossFadeY(defaultCrossFadeY()) {}

SampleLoop::SampleLoop(uint32_t m, uint32_t s, uint32_t e)
    : mode(m), start(s), end(e), crossFadeY(defaultCrossFadeY())
{
}

SampleLoop::SampleLoop(uint32_t m, uint32_t s, uint32_t e, float x, float y, uint32_t length)
    : mode(m), start(s), end(e), crossFade(true), crossFadeX(x), crossFadeY(y), crossFadeLength(length)
{
    buildCrossFadeTables();
}

void SampleLoop::tablesChanged(bool rebuildNow)
{
    if (rebuildNow)
        buildCrossFadeTables();
    else
        tablesDirty = true;
}

void SampleLoop::setCrossFadeX(float x, bool rebuildNow)
{
    crossFadeX = x;
    tablesChanged(rebuildNow);
}

void SampleLoop::setCrossFadeY(float y, bool rebuildNow)
{
    crossFadeY = y;
    tablesChanged(rebuildNow);
}

void SampleLoop::setCrossFadeLength(uint32_t length, bool rebuildNow)
{
    crossFadeLength = length;
    tablesChanged(rebuildNow);
}

void SampleLoop::buildCrossFadeTables()
{
    tablesDirty = false;
    if (fadeIn.size() != crossFadeLength || fadeOut.size() != crossFadeLength)
    {
        fadeIn.resize(crossFadeLength);
        fadeOut.resize(crossFadeLength);
    }
    const float lnY = std::log(crossFadeY);
    // A power of t that passes through (x, y): x = 0.5 and y = 0.25 give exponent 2. The fade-out
    // uses 1 - t and 1 - x, so both curves have gain y at t = x.
    const float exponentIn = lnY / std::log(crossFadeX);
    const float exponentOut = lnY / std::log(1.0f - crossFadeX);
    // t starts at 0 and stops one step short of 1: length 4 gives 0, 0.25, 0.5, 0.75.
    const double step = crossFadeLength != 0 ? 1.0 / crossFadeLength : 0.0;
    double t = 0.0;
    for (uint32_t i = 0; i < crossFadeLength; ++i, t += step)
    {
        const float tf = (float)t;
        fadeIn[i] = gainOf(std::pow(tf, exponentIn));
        fadeOut[i] = gainOf(std::pow(1.0f - tf, exponentOut));
    }
}

// A rebuild with another length may move the tables and leave these pointers dangling.
void SampleLoop::getCrossFadeTables(const float*& in, const float*& out) const noexcept
{
    in = fadeIn.data();
    out = fadeOut.data();
}

uint32_t SampleLoop::effectiveCrossFadeLength() const noexcept
{
    // An end before the start counts as 0 instead of wrapping. For start 100, end 1000 and length
    // 500 the result is 100.
    const uint32_t span = end >= start ? end - start : 0;
    return std::min({span, start, crossFadeLength});
}

} // namespace zeq
