// When grains start and where they are taken: the schedulers of the grain engine.

#include "engine/oscillators/granular/GrainEngine.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

double GrainEngine::limitInterval(double g) const noexcept
{
    // The negated test also sends NaN to 2.0. The floor keeps the onset loops moving forward even
    // when jitter makes an interval negative; the ceiling is two seconds, 96000 frames at 48 kHz.
    if (!(g >= 2.0))
        return 2.0;
    return std::min(g, 2.0 * sampleRate);
}

// Brings a moved position back into the half-open region start .. end by the loop mode: 0 holds at
// the edge, 1 wraps round, 2 turns back. The speed s and dir are changed in place, so callers must
// keep the s they get back.
double GrainEngine::wrapPosition(double a, double start, double end, int mode, double& s, double& dir)
{
    // An empty region stops the movement: with s at 0 the callers no longer move the position, and
    // endBlock stores that speed.
    if (!(start < end))
    {
        s = 0.0;
        return start;
    }
    // Only the edge the position is heading for counts. One behind the start with a forward speed
    // is left to run in, as can happen when endBlock steps back from an onset in the lookahead.
    const bool back = s < 0.0 && a < start;
    const bool forth = s > 0.0 && a >= end;
    if (!back && !forth)
        return a;
    const double length = end - start;
    switch (mode)
    {
    case 0:
        dir = 1.0;
        return forth ? end : start;
    case 1:
        dir = 1.0;
        if (forth)
        {
            // In a region of 100 .. 200, 250 becomes 150; the test after it catches a sum rounded
            // up to end.
            a = start + std::fmod(a - start, length);
            return a < end ? a : start;
        }
        else
        {
            // In the same region 70 becomes 170. An exact multiple of the length gives start,
            // since end itself lies outside.
            const double d = std::fmod(start - a, length);
            return d == 0.0 ? start : end - d;
        }
    case 2:
        // Mirrors the overshoot at the edge: 230 against an end of 200 becomes 170, now moving
        // backward.
        s = -s;
        dir = -dir;
        return forth ? 2.0 * end - a : 2.0 * start - a;
    default:
        return a;
    }
}

// Finds the mark at or before t, in the marks' own unit of seconds, held to 1 .. n - 2 so that a
// mark exists on both sides. A fraction above 0 comes only with an index up to n - 3, so the
// caller may then also read mark i + 2.
int GrainEngine::findMark(Source& source, double t, double* fraction)
{
    const int n = source.markCount;
    if (fraction != nullptr)
        *fraction = 0.0;
    if (n < 3 || source.marks == nullptr)
        return 0;
    if (!(t > markAt(source, 1)))
    {
        source.cachedMark = 1;
        return 1;
    }
    if (t >= markAt(source, n - 2))
    {
        source.cachedMark = n - 2;
        return n - 2;
    }
    // Successive onsets lie close together, so the search starts from the last result. Three marks
    // are fully handled by the tests above, so n - 3 is at least 1 here.
    int i = source.cachedMark;
    if (i < 1 || i > n - 3)
    {
        const double span = markAt(source, n - 2) - markAt(source, 1);
        // Guesses as if the marks were evenly spaced: with 12 marks and t halfway between marks 1
        // and 10 it gives 6, and the loops below correct it.
        const double guess = span > 0.0 ? std::floor((t - markAt(source, 1)) * (n - 3) / span + 0.5) + 1.0 : 1.0;
        i = static_cast<int>(std::clamp(guess, 1.0, static_cast<double>(n - 3)));
    }
    while (i < n - 3 && t >= markAt(source, i + 1))
        ++i;
    while (i > 1 && t < markAt(source, i))
        --i;
    source.cachedMark = i;
    if (fraction != nullptr)
    {
        const double here = markAt(source, i);
        const double width = markAt(source, i + 1) - here;
        *fraction = width > 0.0 ? std::clamp((t - here) / width, 0.0, 1.0) : 0.0;
        if (*fraction >= 1.0)
            *fraction = 0.0;
    }
    return i;
}

// Hands the block working copies of position and speed. A pending value replaces the stored one
// once, at the block's start, so a change does not fall between two onsets of a block.
void GrainEngine::beginBlock(double& a, double& s)
{
    a = position;
    s = speed;
    if (positionPending != 0)
    {
        a = pendingPosition;
        positionPending = 0;
    }
    if (speedPending != 0)
    {
        s = pendingSpeed;
        speedPending = 0;
    }
}

// Moves the position on from the last onset to the block's end. With lookahead that onset may lie
// past the end, and the move is then backward: from 600 to 512 at speed 1 it is 88 frames, which
// the next block's first onset makes up.
void GrainEngine::endBlock(float** outputs, int n, double a, double s, double prev)
{
    const double t1 = time + n;
    if (s != 0.0)
        a = wrapPosition(a + (t1 - prev) * s, regionStart, regionEnd, loopMode, s, direction);
    time = t1;
    position = a;
    speed = s;
    drainRing(outputs, n);
}

void GrainEngine::render(float** outputs, int n)
{
    double a = 0.0, s = 0.0;
    beginBlock(a, s);
    const double t0 = time;
    const double t1 = t0 + n;
    double prev = t0;
    const Source& source = builtInSource;
    if (source.data != nullptr && period > 0.0)
    {
        // Onset times are absolute and carry over between blocks. One left far ahead by a longer
        // period is pulled in: at period 100, an onset 500 frames away moves to 100.
        double c = nextOnset;
        if (c == noOnset)
            c = t0;
        else if (c - t0 > 2.0 * period)
            c = t0 + period;
        // A negative size counts periods: -2 at period 100 is 200 frames.
        const double size = grainSize < 0.0 ? -grainSize * period : grainSize;
        while (c < t1)
        {
            if (s != 0.0)
                a = wrapPosition(a + (c - prev) * s, regionStart, regionEnd, loopMode, s, direction);
            makeGrain(c - t0, source, a, size, offset, attack, release, gain, ratio, true);
            double g = period;
            // Negative jitter is relative to the interval: -0.5 at period 100 scales the random
            // draw by 50 frames.
            if (onsetJitter != 0.0)
                g += uniform() * (onsetJitter < 0.0 ? -onsetJitter * g : onsetJitter);
            g = limitInterval(g);
            prev = c;
            c += g;
        }
        nextOnset = c;
    }
    else
        nextOnset = noOnset;
    endBlock(outputs, n, a, s, prev);
}

// Centres grains on the source's marks instead of the running position, which only selects the
// mark. Voicing v and its complement u then blend gain, width and jitter between the voiced and
// unvoiced settings.
void GrainEngine::renderPitchSynchronous(float** outputs, int n)
{
    double a = 0.0, s = 0.0;
    beginBlock(a, s);
    const double t0 = time;
    const double t1 = t0 + n;
    double prev = t0;
    Source& source = builtInSource;
    if (source.data != nullptr && period != 0.0 && source.markCount >= 3 && source.marks != nullptr)
    {
        double c = nextOnset;
        if (c == noOnset)
            c = t0;
        // Onsets are handled up to lookahead frames past the block, and nextOnset keeps the next
        // block from repeating them.
        while (c < t1 + lookahead)
        {
            if (s != 0.0)
                a = wrapPosition(a + (c - prev) * s, regionStart, regionEnd, loopMode, s, direction);
            double f = 0.0;
            const int i = findMark(source, a * inverseSampleRate, interpolateMarks != 0 ? &f : nullptr);
            double v = 1.0;
            if (source.voicing != nullptr)
            {
                v = source.voicing[i * source.voicingStride];
                // Blends the voicing of the two marks: 0.2 and 0.8 at f 0.25 give 0.35.
                if (f > 0.0)
                    v = source.voicing[(i + 1) * source.voicingStride] * f + (1.0 - f) * v;
            }
            v = std::clamp(v * voicingScale + voicingOffset, 0.0, 1.0);
            const double u = 1.0 - v;
            const double grainGain = gain * (v + u * unvoicedGain);
            const double p = sampleRate * markAt(source, i - 1);
            const double m = sampleRate * markAt(source, i);
            const double q = sampleRate * markAt(source, i + 1);
            // A negative offset or size scales the voiced share of the mark spacing: offset -0.5
            // with v at 1 reaches halfway to the previous mark.
            const double extentLeft = (offset < 0.0 ? -offset * v : v) + u * unvoicedSpread;
            const double extentRight = (grainSize < 0.0 ? -grainSize * v : v) + u * unvoicedSpread;
            const double left = (m - p) * extentLeft;
            const double right = (q - m) * extentRight;
            double d = left;
            if (u * unvoicedJitter != 0.0)
                d = left + uniform() * unvoicedJitter * u * left;
            makeGrain(c - t0, source, m, left + right, d, left, right, grainGain * (1.0 - f), ratio, false);
            // The second grain sits on the next mark, and the gains 1 - f and f share grainGain
            // between the two.
            if (f > 0.0)
            {
                const double left2 = (q - m) * extentLeft;
                const double right2 = (sampleRate * markAt(source, i + 2) - q) * extentRight;
                double d2 = left2;
                if (u * unvoicedJitter != 0.0)
                    d2 = left2 + uniform() * unvoicedJitter * u * left2;
                makeGrain(c - t0, source, q, left2 + right2, d2, left2, right2, grainGain * f, ratio, false);
            }
            double g = period;
            if (period < 0.0)
            {
                double local = markAt(source, i + 1) - markAt(source, i);
                if (f > 0.0)
                    local = (markAt(source, i + 2) - markAt(source, i + 1)) * f + (1.0 - f) * local;
                // A negative period counts local mark spacings: -0.5 with marks 0.01 s apart at 48
                // kHz gives 240 frames.
                g = -period * sampleRate * local;
            }
            if (u * unvoicedJitter != 0.0)
                g += uniform() * unvoicedJitter * u * g;
            g = limitInterval(g);
            prev = c;
            c += g;
        }
        nextOnset = c;
    }
    else
        nextOnset = noOnset;
    endBlock(outputs, n, a, s, prev);
}

// Leaves the making of grains to the callback and only keeps the schedule. The callback gets the
// onset's absolute time and position, and its return value is the length a negative period
// multiplies.
void GrainEngine::renderWithCallback(float** outputs, int n, OnsetCallback callback, void* user)
{
    double a = 0.0, s = 0.0;
    beginBlock(a, s);
    const double t0 = time;
    const double t1 = t0 + n;
    double prev = t0;
    if (sourceCount > 0 && period != 0.0)
    {
        double c = nextOnset;
        if (c == noOnset)
            c = t0;
        else if (period > 0.0 && c - t0 > 2.0 * period)
            c = t0 + 2.0 * period;
        while (c < t1 + lookahead)
        {
            if (s != 0.0)
                a = wrapPosition(a + (c - prev) * s, regionStart, regionEnd, loopMode, s, direction);
            // The engine's time is the block start while the callback runs; without a callback a
            // relative period has no reference length and ends the schedule.
            const double r = callback != nullptr ? callback(*this, c, a, user) : 0.0;
            // Period -0.5 with a returned 400 gives 200 frames; a returned 0 ends the schedule.
            double g = period >= 0.0 ? period : -period * r;
            if (g > 0.0)
            {
                if (onsetJitter != 0.0)
                    g += uniform() * (onsetJitter < 0.0 ? -onsetJitter * g : onsetJitter);
                g = limitInterval(g);
                prev = c;
                c += g;
            }
            else
            {
                // The next block then starts a new schedule at its own start.
                c = noOnset;
                break;
            }
        }
        nextOnset = c;
    }
    else
        nextOnset = noOnset;
    endBlock(outputs, n, a, s, prev);
}

// Drops the schedule but leaves the position and pending changes as they are, while the ring is
// still drained and time runs on.
void GrainEngine::renderSilent(float** outputs, int n)
{
    nextOnset = noOnset;
    time += n;
    drainRing(outputs, n);
}

// Takes an absolute time and makes it relative to the block's start, which works inside an onset
// callback because time moves on only in endBlock.
void GrainEngine::triggerGrain(double atTime, int sourceIndex, double grainPosition, double size)
{
    if (sourceCount <= 0)
        return;
    const Source& source = sources[std::clamp(sourceIndex, 0, sourceCount - 1)];
    makeGrain(atTime - time, source, grainPosition, size, offset, attack, release, gain, ratio, true);
}

void GrainEngine::triggerMarkGrain(double atTime, int sourceIndex, int markIndex, double* markOut,
                                   double* startOut, double* endOut)
{
    if (sourceCount <= 0)
        return;
    const Source& source = sources[std::min(std::max(sourceIndex, 0), sourceCount - 1)];
    const int count = source.markCount;
    if (count <= 0 || source.marks == nullptr)
        return;
    int i = markIndex;
    // Negative indices count from the end and wrap: with five marks, -1 is 4, -5 is 0 and -6 is 4
    // again. Too large an index takes the last mark.
    if (i < 0)
        i = count - 1 - ((-i - 1) % count);
    i = std::min(i, count - 1);
    // Without starts or ends the mark stands in for them, so that side has no length of its own.
    const double* starts = source.markStarts != nullptr ? source.markStarts : source.marks;
    const double* ends = source.markEnds != nullptr ? source.markEnds : source.marks;
    double m = sampleRate * source.marks[i * source.markStride];
    const double s = sampleRate * starts[i * source.markStride];
    const double e = sampleRate * ends[i * source.markStride];
    // The results are in frames, taken before varyGrain, and are set even when no grain follows.
    if (markOut != nullptr)
        *markOut = m;
    if (startOut != nullptr)
        *startOut = s;
    if (endOut != nullptr)
        *endOut = e;
    // From 0 up the setting adds frames, below 0 it scales: with 200 frames before the mark, 50
    // gives 250 and -0.5 gives 100.
    double left = offset >= 0.0 ? (m - s) + offset : -offset * (m - s);
    double right = grainSize >= 0.0 ? (e - m) + grainSize : -grainSize * (e - m);
    double grainGain = gain;
    double grainRatio = ratio;
    varyGrain(m, left, right, grainGain, grainRatio);
    // Clamped after varyGrain, so its changes are bounded too. With a lookahead of 1000 and a
    // maximum of 5000, right stops at 4000 and the whole grain at 5000.
    left = std::clamp(left, 0.0, lookahead);
    right = std::clamp(right, 0.0, std::max(0.0, maxGrainFrames - lookahead));
    if (grainGain > 1e-6 && left + right > 0.0)
    {
        // The order matters: shapeGrain and mixGrain get no source and work on the grain just
        // copied.
        copyGrain(source, m - left, left + right);
        shapeGrain(attack < 0.0 ? -attack * left : attack, release < 0.0 ? -release * right : release);
        mixGrain(grainGain, atTime - time, left, grainRatio);
    }
}

} // namespace zeq
