/*
 * Renders one slice frame by frame as a state machine with two read heads, pos running forwards
 * and pos2 backwards. start fixes the loop geometry; render moves the heads and lets readAdd mix
 * an interpolated frame of each into the buffers. A slice with a tail after loopStart turns back
 * and forth inside it without stopping, one without a tail stops at its end. setSource must come
 * before render for anything to sound.
 */
#include "engine/oscillators/slices/SlicePlayer.h"

#include "engine/oscillators/slices/Loop.h"

#include <algorithm>
#include <cmath>

namespace zeq::VarizoZedavor
{

void SlicePlayer::start(std::uint32_t first, std::uint32_t frames, std::uint32_t loopFrom, std::uint32_t requested,
                        double ratio)
{
    sliceStart = first;
    length = frames;
    loopStart = std::min(loopFrom, frames);
    // At most half the tail, so the two crossfade zones cannot overlap: length 1000, loopStart 600
    // and 300 requested give 200, with crossfadeStart and loopEnd both at 800. Limiting loopStart
    // first keeps the unsigned subtraction from wrapping.
    crossfade = std::min((length - loopStart) / 2, requested);
    crossfadeStart = length - crossfade;
    loopEnd = loopStart + crossfade;
    setRatio(ratio);
    state = forward;
    pos = pos2 = 0.0;
    reachedEnd = false;
}

void SlicePlayer::readAdd(double x, std::uint32_t frame, float gain, float* const* buffers) const
{
    if (source == nullptr || length == 0)
        return;
    const auto last = static_cast<double>(length - 1);
    // A head past either end (or a position a broken ratio made meaningless) reads the end frame.
    const double at = std::isfinite(x) ? std::clamp(x, 0.0, last) : 0.0;
    const double k = std::floor(at);
    // At x = 2.25 frame 2 weighs 0.75 and frame 3 weighs 0.25. On the last frame both indices are
    // equal, so nothing past the slice is read.
    const double t = at - k;
    const auto ia = static_cast<std::uint32_t>(std::min(k, last));
    const auto ib = static_cast<std::uint32_t>(std::min(k + 1.0, last));
    for (std::uint32_t c = 0; c < source->numChannels; ++c)
    {
        const float a = source->sampleAt(c, sliceStart + ia);
        const float b = source->sampleAt(c, sliceStart + ib);
        buffers[c][frame] += static_cast<float>((b * t + a * (1.0 - t)) * gain);
    }
}

void SlicePlayer::render(std::uint32_t n, float* const* buffers, std::int32_t* positionOut)
{
    const std::uint32_t channels = source != nullptr ? source->numChannels : 0;
    for (std::uint32_t c = 0; c < channels; ++c)
        std::fill(buffers[c], buffers[c] + n, 0.0f);
    const double L = length, S = loopStart, XS = crossfadeStart, LE = loopEnd;
    for (std::uint32_t i = 0; i < n && state != stopped; ++i)
    {
        switch (state)
        {
        case forward:
            readAdd(pos, i, 1.0f, buffers);
            pos += increment;
            if (pos < XS)
                break;
            if (pos >= L)
            {
                if (length <= loopStart)
                    state = stopped;
                else
                {
                    // The end reached in one step: turned without a crossfade.
                    pos2 = L;
                    state = backward;
                }
            }
            else
            {
                state = endCrossfade;
                // The mirror of pos: with XS = 800 and L = 1000, pos = 850 puts pos2 at 950, for
                // gains of 0.75 and 0.25. Both heads move by the same increment, so their sum
                // stays L + XS and the gains keep adding up to 1.
                pos2 = L - (pos - XS);
            }
            break;
        case endCrossfade:
        {
            float g1 = 1.0f, g2 = 1.0f;
            if (crossfadeStart != length)
            {
                g1 = 1.0f - static_cast<float>((pos - XS) / (L - XS));
                g2 = 1.0f - static_cast<float>((pos2 - XS) / (L - XS));
            }
            readAdd(pos, i, g1, buffers);
            readAdd(pos2, i, g2, buffers);
            pos += increment;
            pos2 -= increment;
            if (pos >= L)
            {
                state = backward;
                reachedEnd = true;
            }
            break;
        }
        case backward:
            readAdd(pos2, i, 1.0f, buffers);
            pos2 -= increment;
            if (pos2 > LE)
                break;
            // True when one step crossed the whole crossfade zone or the zone has no length; the
            // turn is then a plain jump to loopStart.
            if (pos2 <= S)
            {
                pos = S;
                state = forward;
            }
            else
            {
                state = startCrossfade;
                // With S = 600 and LE = 700, pos2 = 690 puts pos at 610, for gains of 0.9 and 0.1.
                pos = (LE - pos2) + S;
            }
            break;
        case startCrossfade:
        {
            float g1 = 0.0f, g2 = 0.0f;
            if (loopStart != loopEnd)
            {
                g1 = static_cast<float>((pos - S) / (LE - S));
                g2 = static_cast<float>((pos2 - S) / (LE - S));
            }
            readAdd(pos, i, g1, buffers);
            readAdd(pos2, i, g2, buffers);
            pos += increment;
            pos2 -= increment;
            if (pos2 <= S)
                state = forward;
            break;
        }
        case stopped:
            break;
        }
    }
    if (positionOut != nullptr)
    {
        // After a completed end crossfade the reported frame stays at the slice's end until the
        // next start, while the heads move on.
        const double at = reachedEnd ? static_cast<double>(sliceStart) + L : sliceStart + std::round(pos);
        *positionOut = std::isfinite(at) ? static_cast<std::int32_t>(std::clamp(at, -2147483648.0, 2147483647.0))
                                         : static_cast<std::int32_t>(sliceStart);
    }
}

} // namespace zeq::VarizoZedavor
