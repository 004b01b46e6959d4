#include "engine/oscillators/sample/PlaybackSchedule.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

bool finish(PlaybackCursor& c) noexcept
{
    c.framesToEvent = 0.0;
    return false;
}

// Every event lies ahead: a distance that is not positive (or not a number) would either stall
// the voice or let it read on past its bounds for the rest of a block.
bool ahead(PlaybackCursor& c) noexcept
{
    return c.framesToEvent > 0.0 ? true : finish(c);
}

// A forward loop runs forward; an increment turned by a change of loop kind is turned back.
void runForward(PlaybackCursor& c) noexcept
{
    if (c.increment < 0.0)
        c.increment = -c.increment;
}

// Mirrors the position at a loop point, the frame beside it played twice.
void mirror(PlaybackCursor& c, double at) noexcept
{
    c.position = 2.0 * at - c.position - c.increment;
    c.increment = -c.increment;
}

// Turns that still leave the position outside the loop (an increment of several loop lengths)
// are given up after a few tries: play goes on from the loop start, moving forward.
constexpr int maximumTurns = 8;

bool restartLoop(const PlaybackGeometry& g, PlaybackCursor& c, bool fading) noexcept
{
    c.position = g.loopStart;
    runForward(c);
    double target = g.loopEnd;
    if (fading)
    {
        c.inCrossfade = c.position >= g.fadeStart();
        target = c.inCrossfade ? g.loopEnd : g.fadeStart();
    }
    c.framesToEvent = (target - c.position) / c.increment;
    return ahead(c);
}

bool turnForwardLoop(const PlaybackGeometry& g, PlaybackCursor& c) noexcept
{
    runForward(c);
    const double length = g.loopLength();
    while (c.position >= g.loopEnd)
        c.position -= length;
    if (g.fadeLength == 0)
    {
        c.inCrossfade = false;
        c.framesToEvent = (g.loopEnd - c.position) / c.increment;
        return ahead(c);
    }
    c.inCrossfade = c.position >= g.fadeStart();
    const double target = c.inCrossfade ? g.loopEnd : g.fadeStart();
    c.framesToEvent = (target - c.position) / c.increment;
    return ahead(c);
}

bool turnAlternatingLoop(const PlaybackGeometry& g, PlaybackCursor& c) noexcept
{
    const bool fading = g.fadeLength > 0;
    if (!fading)
        c.inCrossfade = false;
    for (int turn = 0; turn < maximumTurns; ++turn)
    {
        double target = 0.0;
        if (c.increment > 0.0)
        {
            if (c.position >= g.loopEnd)
            {
                mirror(c, g.loopEnd);
                if (fading)
                    continue;
                target = g.loopStart;
            }
            else if (fading)
            {
                c.inCrossfade = c.position >= g.fadeStart();
                target = c.inCrossfade ? g.loopEnd : g.fadeStart();
            }
            else
                target = g.loopEnd;
        }
        else
        {
            if (c.position <= g.loopStart)
            {
                mirror(c, g.loopStart);
                if (fading)
                    continue;
                target = g.loopEnd;
            }
            else if (fading)
            {
                c.inCrossfade = c.position > g.fadeStart();
                target = c.inCrossfade ? g.fadeStart() : g.loopStart;
            }
            else
                target = g.loopStart;
        }
        c.framesToEvent = (target - c.position) / c.increment;
        if (c.framesToEvent > 0.0)
            return true;
    }
    return restartLoop(g, c, fading);
}

} // namespace

std::uint32_t effectiveStop(std::int32_t stop, std::uint32_t frames) noexcept
{
    std::int64_t s = stop;
    if (s < 1)
        s += frames;
    if (s < 1 || s > static_cast<std::int64_t>(frames))
        s = frames;
    return static_cast<std::uint32_t>(s);
}

PlaybackGeometry PlaybackGeometry::of(const SamplePlaybackOptions& options, std::uint32_t frames) noexcept
{
    PlaybackGeometry g;
    g.frames = frames;
    g.stop = effectiveStop(static_cast<std::int32_t>(options.end), frames);
    g.start = std::min(options.start, frames);
    g.reverse = options.playDirection == 1;
    const SampleLoop& loop = options.loop;
    g.looping = options.hasLoop &&
                (loop.mode == SampleLoop::forward || loop.mode == SampleLoop::alternating) &&
                loop.start < loop.end && loop.end <= frames;
    if (!g.looping)
        return g;
    g.alternating = loop.mode == SampleLoop::alternating;
    g.leavesOnRelease = options.playRelease == 0;
    g.loopStart = loop.start;
    g.loopEnd = loop.end;
    if (loop.crossFade && !loop.tablesDirty)
    {
        const std::uint32_t length = loop.effectiveCrossFadeLength();
        if (length > 0 && loop.fadeIn.size() >= length && loop.fadeOut.size() >= length)
        {
            g.fadeLength = length;
            g.fadeIn = loop.fadeIn.data();
            g.fadeOut = loop.fadeOut.data();
        }
    }
    return g;
}

bool scheduleNextEvent(const PlaybackGeometry& g, PlaybackCursor& c) noexcept
{
    if (!std::isfinite(c.position) || !std::isfinite(c.increment) || c.increment == 0.0)
        return finish(c);

    // Reverse play ignores the loop and ends at start.
    if (g.reverse)
    {
        c.inCrossfade = false;
        c.framesToEvent = (static_cast<double>(g.start) - c.position) / c.increment;
        return c.framesToEvent >= 1.0 ? true : finish(c);
    }

    // A one-shot ends one frame before stop.
    if (!g.looping)
    {
        c.inCrossfade = false;
        c.framesToEvent = (static_cast<double>(g.stop) - c.position - 1.0) / c.increment;
        return c.framesToEvent >= 1.0 ? true : finish(c);
    }

    if (c.position < g.loopStart && !c.inLoop)
    {
        c.framesToEvent = (g.loopStart - c.position) / c.increment;
        return ahead(c);
    }

    // Started beyond the loop, or left it after the release: on to stop.
    if (c.position >= g.loopEnd && !c.inLoop)
    {
        c.inCrossfade = false;
        c.framesToEvent = (static_cast<double>(g.stop) - c.position) / c.increment;
        return c.framesToEvent >= 1.0 ? true : finish(c);
    }

    c.inLoop = true;
    if (c.released && g.leavesOnRelease && c.increment >= 0.0)
    {
        c.framesToEvent = (g.loopEnd - c.position) / c.increment;
        if (c.framesToEvent < 1.0)
        {
            c.inLoop = false;
            c.inCrossfade = false;
            c.framesToEvent = (static_cast<double>(g.stop) - c.position) / c.increment;
        }
        return ahead(c);
    }

    return g.alternating ? turnAlternatingLoop(g, c) : turnForwardLoop(g, c);
}

void changeSpeed(PlaybackCursor& c, double speed) noexcept
{
    const double previous = c.increment;
    const double next = previous > 0.0 ? speed : -speed;
    if (next == previous)
        return;
    if (previous != 0.0 && next != 0.0)
        c.framesToEvent *= std::fabs(previous / next);
    c.increment = next;
}

} // namespace zeq
