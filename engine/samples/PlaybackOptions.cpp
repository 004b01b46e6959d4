#include "engine/samples/PlaybackOptions.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

void PlaybackOptions::shiftPositions(uint32_t p, uint32_t n, bool inserted, uint32_t newLength)
{
    const bool loopPlays = hasLoop && loop.mode != SampleLoop::notPlayed;
    if (inserted)
    {
        if (p <= end)
            end += n;
        if (p < start)
            start += n;
        if (loopPlays)
        {
            if (p < loop.start)
            {
                loop.start += n;
                loop.end += n;
            }
            else if (p <= loop.end)
                loop.end += n;
        }
        return;
    }

    const uint64_t removedEnd = (uint64_t)p + n;
    auto inside = [&](uint32_t x)
    {
        return p < x && x < removedEnd;
    };

    const bool startInside = inside(start);
    const bool endInside = inside(end);
    if (startInside && endInside)
    {
        start = 0;
        end = newLength;
    }
    else if (startInside)
    {
        start = p;
        end -= n;
    }
    else if (endInside)
        end = p;
    else if (p < start)
    {
        start -= n;
        end -= n;
    }
    else if (p < end)
        end -= n;

    if (!loopPlays)
        return;
    const bool loopStartInside = inside(loop.start);
    const bool loopEndInside = inside(loop.end);
    if (loopStartInside && loopEndInside)
    {
        hasLoop = false;
        return;
    }
    if (loopStartInside)
    {
        loop.start = p;
        loop.end -= n;
    }
    else if (loopEndInside)
        loop.end = p;
    else if (p < loop.start)
    {
        loop.start -= n;
        loop.end -= n;
    }
    else if (p < loop.end)
        loop.end -= n;

    if (loop.crossFade && loop.mode == SampleLoop::alternating)
    {
        // An alternating crossfade reads past the loop end; keep it within the frames that
        // follow the loop.
        const uint32_t after = newLength >= loop.end ? newLength - loop.end : 0;
        if (after < loop.effectiveCrossFadeLength())
        {
            const uint32_t span = loop.end >= loop.start ? loop.end - loop.start : 0;
            loop.setCrossFadeLength(std::min({span, loop.start, after}), true);
        }
    }
}

void PlaybackOptions::clampTo(uint32_t frames)
{
    end = std::min(end, frames);
    start = std::min(start, end);
    if (hasLoop)
    {
        loop.end = std::min(loop.end, frames);
        if (loop.start >= loop.end)
            hasLoop = false;
    }
}

uint64_t BlockWalk::first(uint64_t blockLength) const noexcept
{
    if (blockLength == 0)
        return 0;
    const uint64_t frame = !reverse ? start : end > 0 ? end - 1 : 0;
    return frame / blockLength * blockLength;
}

bool BlockWalk::next(uint64_t& startFrame, uint64_t blockLength, bool& forward) const noexcept
{
    if (blockLength == 0)
        return false;
    if (loop)
    {
        const uint64_t s = loopStart;
        const uint64_t l = loopEnd;
        const auto step = [&](bool up, uint64_t& out)
        {
            if (up)
            {
                if (startFrame + blockLength >= l)
                    return false;
                out = startFrame + blockLength;
                return true;
            }
            if (startFrame <= s || startFrame < blockLength)
                return false;
            out = startFrame - blockLength;
            return true;
        };
        uint64_t next = 0;
        if (step(forward, next))
        {
            startFrame = next;
            return true;
        }
        if (alternating)
        {
            forward = !forward;
            // A loop inside one block follows itself.
            if (step(forward, next))
                startFrame = next;
            return true;
        }
        // Backward play jumps to the block that holds the loop's last frame.
        startFrame = forward ? s / blockLength * blockLength : (l - 1) / blockLength * blockLength;
        return true;
    }
    if (forward)
    {
        if (startFrame + blockLength < end)
        {
            startFrame += blockLength;
            return true;
        }
        return false;
    }
    if (startFrame > start && startFrame >= blockLength)
    {
        startFrame -= blockLength;
        return true;
    }
    return false;
}

BlockWalk PlaybackOptions::playedBlocks() const noexcept
{
    BlockWalk walk;
    walk.start = start;
    walk.end = end;
    walk.reverse = playDirection != 0;
    walk.loop = loopIsPlayed();
    walk.alternating = loop.mode == SampleLoop::alternating;
    walk.loopStart = loop.start;
    walk.loopEnd = loop.end;
    return walk;
}

BlockWalk PlaybackOptions::voiceReadBlocks(uint64_t frames, double from) const noexcept
{
    // Stop below 1 counts from the end; one still below 1, or beyond the end, is the end.
    int64_t stop = (int32_t)end;
    if (stop < 1)
        stop += (int64_t)frames;
    if (stop < 1 || stop > (int64_t)frames)
        stop = (int64_t)frames;
    const bool own = from >= 0.0 && std::isfinite(from);
    const double at = own ? std::min(from, (double)frames) : -1.0;
    BlockWalk walk;
    walk.reverse = playDirection == 1;
    // Forward play starts at the position, reverse play ends at Start.
    const uint64_t first = own && !walk.reverse ? (uint64_t)at : std::min<uint64_t>(start, frames);
    const auto before = [](uint64_t frame)
    {
        return frame > 0 ? frame - 1 : 0;
    };
    walk.start = before(first);
    // A one-shot plays up to the frame before stop and reads stop; reverse play starts at stop and
    // reads the frame after it, or from a position of its own the two after that position.
    walk.end = std::min<uint64_t>((uint64_t)stop + (walk.reverse ? 2 : 1), frames);
    if (walk.reverse && own)
        walk.end = std::min<uint64_t>(walk.end, (uint64_t)at + 3);
    walk.loop = !walk.reverse && hasLoop &&
                (loop.mode == SampleLoop::forward || loop.mode == SampleLoop::alternating) &&
                loop.start < loop.end && loop.end <= frames;
    // A voice that starts at or past the loop's end plays on to stop without entering it: up to
    // stop itself, which its interpolation reads beyond.
    if (walk.loop && (own ? at : (double)first) >= (double)loop.end)
    {
        walk.loop = false;
        walk.end = std::min<uint64_t>((uint64_t)stop + 2, frames);
    }
    if (walk.loop)
    {
        walk.alternating = loop.mode == SampleLoop::alternating;
        walk.loopStart = before(loop.start);
        walk.loopEnd = std::min<uint64_t>((uint64_t)loop.end + 2, frames);
    }
    return walk;
}

uint64_t PlaybackOptions::firstBlockPosition(uint64_t blockLength) const noexcept
{
    return playedBlocks().first(blockLength);
}

bool PlaybackOptions::nextBlockPosition(uint64_t& startFrame, uint64_t blockLength,
                                        bool& forward) const noexcept
{
    return playedBlocks().next(startFrame, blockLength, forward);
}

} // namespace zeq
