/*
 * Schedules and plays several independent streams of grains from shared sources. After init and
 * setLimits have provided the memory, setSources and setSource name the audio, and the setters
 * store values in the streams. For each piece of a block, render walks the onsets of every active
 * stream, starts a grain at each and moves the stream's read position on; the grains land in a
 * ring ahead of the read point, from which writeOutput copies and clears the finished frames.
 * Onsets and the running total are absolute times in frames, so a stream's next onset carries over
 * from block to block.
 */
#include "engine/oscillators/granular/MultiGrainEngine.h"

#include "utils/vector/Vector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>

namespace zeq
{

namespace
{

// The largest finite value rather than a true infinity: no onset time reaches it, so a stream
// holding it starts no grain.
constexpr double infinity = std::numeric_limits<double>::max();
constexpr std::uint32_t modulus = 0x7FFFFFFFu; // 2^31 - 1

// One generator for every engine of the process; its draws race harmlessly between audio
// threads, but never tear.
std::atomic<std::uint32_t> seed{1};
std::once_flag processSetUp;

// Allocates, resizes and frees in one call, as the engine expects of any allocator: null as the
// old block means a new one, and zero bytes means free. Zero is handled apart because realloc with
// size 0 does not behave alike everywhere.
void* heapAllocate(void* old, std::size_t bytes, int, void*)
{
    if (bytes == 0)
    {
        std::free(old);
        return nullptr;
    }
    return std::realloc(old, bytes);
}

} // namespace

// ----- the generator -------------------------------------------------------------------------

std::uint32_t MultiGrainEngine::seedInRange(std::uint64_t value) noexcept
{
    const auto s = static_cast<std::uint32_t>(value % modulus);
    // Zero would stay zero under multiplication and the generator would never leave it, so it
    // becomes 1.
    return s == 0 ? 1u : s;
}

std::uint32_t MultiGrainEngine::randomSeed() noexcept
{
    return seed.load(std::memory_order_relaxed);
}

double MultiGrainEngine::randomSigned() noexcept
{
    const std::uint32_t s = seed.load(std::memory_order_relaxed);
    // 16807 x s mod (2^31 - 1) without a division, in two 16-bit halves.
    std::uint32_t lo = 16807u * (s & 0xFFFFu);
    // The high half is worth hi x 2^16. Its low 15 bits go in at that place; the rest counts
    // multiples of 2^31, which leave a remainder of 1 each and are simply added. The sums stay
    // below 2^32, so nothing is lost.
    const std::uint32_t hi = 16807u * (s >> 16);
    lo += (hi & 0x7FFFu) << 16;
    lo += hi >> 15;
    // Folds bit 31 back in the same way, which brings the value into 1 to 2^31 - 2. A seed of 1
    // becomes 16807.
    lo = (lo & modulus) + (lo >> 31);
    seed.store(lo, std::memory_order_relaxed);
    // The factor is 2^-30, so the result lies strictly between -1 and 1; 16807 gives about
    // -0.99998.
    return static_cast<double>(lo) * 9.313225750491594e-10 - 1.0;
}

// ----- set-up ----------------------------------------------------------------------------------

void* MultiGrainEngine::take(void* old, std::size_t bytes, int purpose)
{
    return allocate(old, bytes, purpose, allocateContext);
}

// Sets every buffer pointer to null without freeing, so an engine that still holds memory has to
// go through release first. The limits start at impossible values, which setLimits recognises in
// the streams and replaces.
void MultiGrainEngine::init(AllocateFunction allocator, void* context, int channelCount, int streamCount)
{
    // The interpolation table and the seed belong to the whole process; seeding again for each
    // engine would restart the sequence under those already playing.
    std::call_once(processSetUp,
                   []
                   {
                       buildInterpolationTable();
                       seed.store(seedInRange(static_cast<std::uint64_t>(std::time(nullptr))),
                                  std::memory_order_relaxed);
                   });
    allocate = allocator != nullptr ? allocator : &heapAllocate;
    allocateContext = allocator != nullptr ? context : nullptr;
    eventTime = infinity;
    sampleRate = 1.0;
    largestRatio = std::numeric_limits<double>::lowest();
    largestCents = 0.0;
    longestGrain = longestPeriod = std::numeric_limits<int>::lowest();
    channels = std::clamp(channelCount, 1, maxChannels);
    grainBlock = grain = nullptr;
    ring = nullptr;
    ringFrames = readPosition = clearedUpTo = 0;
    grainFrames = grainChannels = 0;
    grainFraction = grainLength = 0.0;
    sourceCount = nullptr;
    sources = nullptr;
    streams = nullptr;
    allocated = active = requested = 0;
    // Has to follow the lines above: it needs the allocator, a null stream pointer and the limits
    // that initStream copies.
    allocateStreams(streamCount);
    totalFrames = lastEnd = 0.0;
}

void MultiGrainEngine::release()
{
    // An engine that never went through init has no allocator and nothing to free.
    if (allocate == nullptr)
        return;
    if (grainBlock != nullptr)
        take(grainBlock, 0, PurposeGrainBuffer);
    if (ring != nullptr)
        take(ring, 0, PurposeRing);
    if (streams != nullptr)
        take(streams, 0, PurposeStreams);
    // The grain pointer lies inside grainBlock, so it is cleared but never freed by itself. With
    // no streams allocated, later setter calls do nothing, and a second release finds only null
    // pointers.
    grainBlock = grain = ring = nullptr;
    streams = nullptr;
    allocated = active = requested = 0;
    ringFrames = 0;
}

bool MultiGrainEngine::fits(int channelCount, int streamCount, int longestGrainFrames,
                            int longestPeriodFrames, double largestPitchRatio, double rate,
                            int block) const noexcept
{
    // Brings the ratio into the form setLimits stores, as the clamps below do for the other
    // values; otherwise a request that setLimits had adjusted would never match. The negated test
    // also catches NaN.
    if (!(largestPitchRatio > 1.0) || !std::isfinite(largestPitchRatio))
        largestPitchRatio = 1.0;
    // The sizes have to be equal, not merely large enough, because the streams' limits and the
    // ring length are derived from them.
    return grainBlock != nullptr && ring != nullptr && streams != nullptr && ringFrames > 0 &&
           channels == std::clamp(channelCount, 1, maxChannels) && allocated == std::max(0, streamCount) &&
           longestGrain == std::max(1, longestGrainFrames) &&
           longestPeriod == std::max(0, longestPeriodFrames) && largestRatio == largestPitchRatio &&
           sampleRate == rate && blockSize == std::max(1, block);
}

// Returns to the state after init and setLimits while keeping all memory, so it never calls the
// allocator. The sources are forgotten and have to be set again, as do all values of the streams.
void MultiGrainEngine::restart() noexcept
{
    eventTime = infinity;
    // With clearedUpTo at 0 the old contents of the ring count as unwritten, so they need not be
    // wiped here in one go.
    readPosition = clearedUpTo = 0;
    grainFrames = grainChannels = 0;
    grainFraction = grainLength = 0.0;
    sourceCount = nullptr;
    sources = nullptr;
    active = requested = allocated;
    totalFrames = lastEnd = 0.0;
    if (grainBlock != nullptr)
    {
        vecClear(static_cast<std::uint32_t>(3 * channels), grainBlock);
        vecClear(static_cast<std::uint32_t>(3 * channels),
                 grainBlock + static_cast<std::size_t>(longestGrain + 3) * channels);
    }
    // initStream takes the limits that setLimits hands a stream made by init.
    for (int i = 0; i < allocated; ++i)
        initStream(streams[i], i);
}

void MultiGrainEngine::initStream(Stream& stream, int streamIndex) const
{
    // Puts every field back to its default, so the index, the limits and the idle onset have to be
    // written after it.
    stream = Stream{};
    stream.index = streamIndex;
    stream.nextOnset = infinity;
    stream.longestGrain = longestGrain;
    stream.longestPeriod = longestPeriod;
    stream.largestRatio = largestRatio;
    stream.largestCents = largestCents;
}

void MultiGrainEngine::allocateStreams(int count)
{
    count = std::max(0, count);
    // For a count of 0 the allocator is not called, since zero bytes would mean free.
    void* block = count > 0 ? take(streams, sizeof(Stream) * static_cast<std::size_t>(count), PurposeStreams)
                            : nullptr;
    streams = static_cast<Stream*>(block);
    if (streams == nullptr)
        count = 0;
    for (int i = 0; i < count; ++i)
    {
        // The memory is raw, so each stream is constructed in place. It is later given back
        // without a destructor call, so a Stream must not own anything.
        new (&streams[i]) Stream();
        initStream(streams[i], i);
    }
    allocated = active = requested = count;
}

// Sizes the grain buffer and the ring for the longest grain, period, ratio and block, and passes
// the limits on to the streams. It needs the channel count from init and calls the allocator.
// Pitch and time offset are clamped to these limits, so they are to be set afterwards; before that
// they come out as no transposition and no offset.
void MultiGrainEngine::setLimits(int longestGrainFrames, int longestPeriodFrames, double largestPitchRatio,
                                 double rate, int block)
{
    longestGrainFrames = std::max(1, longestGrainFrames);
    longestPeriodFrames = std::max(0, longestPeriodFrames);
    block = std::max(1, block);
    if (!(largestPitchRatio > 1.0) || !std::isfinite(largestPitchRatio))
        largestPitchRatio = 1.0;

    // Three spare frames on each side of the grain: with 100 frames in stereo the buffer has 212
    // floats, the grain starts at float 6 and the rear margin at 206. Both margins are cleared
    // below.
    const std::size_t grainFloats =
        static_cast<std::size_t>(longestGrainFrames + 6) * static_cast<std::size_t>(channels);
    grainBlock = static_cast<float*>(take(grainBlock, grainFloats * sizeof(float), PurposeGrainBuffer));
    grain = grainBlock != nullptr ? grainBlock + 3 * channels : nullptr;
    if (grainBlock != nullptr)
    {
        vecClear(static_cast<std::uint32_t>(3 * channels), grainBlock);
        vecClear(static_cast<std::uint32_t>(3 * channels),
                 grainBlock + static_cast<std::size_t>(longestGrainFrames + 3) * channels);
    }
    eventTime = infinity;

    // The ring holds everything a grain can reach ahead of the read position: the onset within
    // the block, the longest time offset, and the longest grain at the lowest pitch (plus the
    // few frames of rounding and interpolation at its ends), so that no grain wraps onto frames
    // still to be heard.
    const double reach = largestPitchRatio * longestGrainFrames + longestPeriodFrames + block;
    // With ratio 2, a grain of 1000, a period of 500 and blocks of 256 the reach is 2756 frames,
    // and the ring gets 2756 + 2 + 8 = 2766.
    ringFrames = static_cast<int>(std::ceil(reach)) + static_cast<int>(std::ceil(largestPitchRatio)) + 8;
    ring = static_cast<float*>(
        take(ring, static_cast<std::size_t>(ringFrames) * static_cast<std::size_t>(channels) * sizeof(float),
             PurposeRing));
    // A length of 0 is what writeOutput and fits read as no ring.
    if (ring == nullptr)
        ringFrames = 0;
    readPosition = 0;
    // A new ring holds arbitrary values; this marks all of it as still to be cleared.
    clearedUpTo = 0;

    longestGrain = longestGrainFrames;
    longestPeriod = longestPeriodFrames;
    blockSize = block;
    sampleRate = rate;
    largestRatio = largestPitchRatio;
    largestCents = largestRatio > 1.0 ? 1200.0 * std::log2(largestRatio) : 0.0;

    // A stream's limit is filled in while it still has the impossible value from init and lowered
    // when it exceeds the engine's. A smaller limit of its own is kept.
    for (int i = 0; i < allocated; ++i)
    {
        Stream& s = streams[i];
        if (s.longestGrain < 0 || s.longestGrain > longestGrain)
            s.longestGrain = longestGrain;
        if (s.longestPeriod < 0 || s.longestPeriod > longestPeriod)
            s.longestPeriod = longestPeriod;
        if (s.largestRatio < 0.0 || s.largestRatio > largestRatio)
            s.largestRatio = largestRatio;
        if (s.largestCents < 1.0 || s.largestCents > largestCents)
            s.largestCents = largestCents;
    }
}

// Only the pointers are kept. Count and records stay with the caller, must outlive their use here,
// and the count is read afresh at each access.
void MultiGrainEngine::setSources(int* count, Source* records)
{
    sourceCount = count;
    sources = records;
}

void MultiGrainEngine::setSource(int sourceIndex, const float* data, const int* frameCounter, int frames,
                                 int sourceChannels, int wrapOrigin, double rate)
{
    if (sourceCount == nullptr || sources == nullptr || sourceIndex < 0 || sourceIndex >= *sourceCount)
        return;
    Source& s = sources[sourceIndex];
    s.data = data;
    s.frames = std::max(0, frames);
    // Without a counter of the caller's, the record points at its own frame count. Such a record
    // must not be moved or copied afterwards, or the pointer still refers to the old place.
    s.frameCounter = frameCounter != nullptr ? frameCounter : &s.frames;
    s.channels = std::max(1, sourceChannels);
    s.wrapOrigin = std::max(0, wrapOrigin);
    s.sampleRate = rate;
}

const MultiGrainEngine::Source* MultiGrainEngine::sourceFor(int index) const
{
    if (sourceCount == nullptr || sources == nullptr || *sourceCount < 1)
        return nullptr;
    // An index out of range gives the nearest source rather than none; null means there are no
    // sources at all.
    return &sources[std::clamp(index, 0, *sourceCount - 1)];
}

void MultiGrainEngine::setActiveStreams(int n)
{
    // Only notes the request; render applies it at the start of its next piece, and until then a
    // stream index of -1 still covers the old set.
    requested = n < 0 ? 0 : std::min(n, allocated);
}

// ----- streams ----------------------------------------------------------------------------------

MultiGrainEngine::Stream* MultiGrainEngine::streamAt(int stream) noexcept
{
    // Checks against the allocated streams, not the active ones, so a stream can be given its
    // values before it is activated. activateStreams discards start, speed and position set that
    // early, while the rest stays.
    return stream >= 0 && stream < allocated ? &streams[stream] : nullptr;
}

// An index of -1 reaches the active streams only, any other index one allocated stream; an index
// out of range is ignored.
template <typename F> void MultiGrainEngine::forStreams(int stream, F&& f)
{
    if (stream == -1)
    {
        for (int i = 0; i < active; ++i)
            f(streams[i]);
    }
    else if (Stream* s = streamAt(stream))
        f(*s);
}

void MultiGrainEngine::startStream(int stream, bool start)
{
    forStreams(stream,
               [start](Stream& s)
               {
                   if (start)
                   {
                       // Starting a stream that already runs must not disturb its rhythm, so only
                       // a stopped one gets a fresh first onset.
                       if (s.running == 0 && s.restartPending == 0)
                           s.restartPending = 1;
                       s.running = 1;
                   }
                   else
                   {
                       // Stopping only prevents further onsets: what already lies in the ring is
                       // still played out.
                       s.restartPending = 0;
                       s.running = 0;
                   }
               });
}

void MultiGrainEngine::setReverse(int stream, bool on)
{
    forStreams(stream, [on](Stream& s) { s.reverse = on ? 1 : 0; });
}

void MultiGrainEngine::setCentered(int stream, bool on)
{
    forStreams(stream, [on](Stream& s) { s.centered = on ? 1 : 0; });
}

void MultiGrainEngine::setLoopMode(int stream, int mode)
{
    forStreams(stream, [mode](Stream& s) { s.loopMode = mode; });
}

void MultiGrainEngine::setWindowTables(int stream, const float* attackTable, const float* releaseTable, int bits)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   // The tables are not copied, so they have to stay in place as long as the
                   // stream may use them.
                   s.attackTable = attackTable;
                   s.releaseTable = releaseTable;
                   s.tableBits = bits;
               });
}

void MultiGrainEngine::setPeriod(int stream, double period, double factor)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   // The interval between onsets is period + factor x the length startGrain
                   // returns: period 0 and factor 0.5 give 2400 for a length of 4800.
                   s.period = period;
                   s.periodFactor = factor;
               });
}

void MultiGrainEngine::setJitter(int stream, double jitter, double factor)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   // The spread is jitter + factor x interval: factor 0.5 on 2400 frames gives
                   // 1200, so onsets follow each other after 1200 to 3600 frames.
                   s.jitter = jitter;
                   s.jitterFactor = factor;
               });
}

void MultiGrainEngine::setSourceIndex(int stream, int sourceIndex)
{
    forStreams(stream, [=](Stream& s) { s.grain.sourceIndex = sourceIndex; });
}

void MultiGrainEngine::setDuration(int stream, double duration, double factor)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   s.grain.duration = duration;
                   s.grain.durationFactor = factor;
               });
}

void MultiGrainEngine::setDurationVariation(int stream, double value, double factor)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   s.grain.durationVariation = value;
                   s.grain.durationVariationFactor = factor;
               });
}

void MultiGrainEngine::setAttack(int stream, double value, double factor)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   s.grain.attack = value;
                   s.grain.attackFactor = factor;
               });
}

void MultiGrainEngine::setRelease(int stream, double value, double factor)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   s.grain.release = value;
                   s.grain.releaseFactor = factor;
               });
}

void MultiGrainEngine::setGain(int stream, double gain)
{
    forStreams(stream, [=](Stream& s) { s.grain.gain = gain; });
}

void MultiGrainEngine::setSpeed(int stream, double speed)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   s.speed = speed;
                   // The step is worked out in render, where the stream's present direction is
                   // applied, so a new speed does not turn a stream that was reflected at a loop
                   // end.
                   s.speedChanged = 1;
               });
}

void MultiGrainEngine::setRegion(int stream, double start, double end)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   s.regionStart = start;
                   // A reversed pair becomes an empty region at start, so the length is never
                   // negative.
                   s.regionEnd = std::max(start, end);
               });
}

void MultiGrainEngine::setPosition(int stream, double position)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   s.grain.pendingPosition = position;
                   // The position takes effect at the next render, for the stream's next onset;
                   // getPosition already reports it before then.
                   s.positionPending = 1;
               });
}

double MultiGrainEngine::getPosition(int stream) const
{
    if (allocated < 1)
        return 0.0;
    // Any index that is not a stream, including -1, reads the first one.
    const Stream& s = streams[stream >= 0 && stream < allocated ? stream : 0];
    return s.positionPending != 0 ? s.grain.pendingPosition : s.currentPosition;
}

void MultiGrainEngine::setPositionVariation(int stream, double frames)
{
    forStreams(stream, [=](Stream& s) { s.grain.positionVariation = std::fabs(frames); });
}

void MultiGrainEngine::setPitchCents(int stream, double cents)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   // The ring is only long enough for ratios within the limit, since a grain
                   // played lower lasts longer. Values that are not finite count as 0, that is
                   // ratio 1.
                   const double limit = std::max(0.0, s.largestCents);
                   const double c = std::isfinite(cents) ? std::clamp(cents, -limit, limit) : 0.0;
                   // The constant is ln(2) / 1200, so 1200 cents give 2 and -1200 give 0.5.
                   s.grain.pitchRatio = std::exp(c * 0.000577622650467);
               });
}

void MultiGrainEngine::setPitchVariation(int stream, double cents)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   const double limit = std::max(0.0, s.largestCents);
                   s.grain.pitchVariation = std::isfinite(cents) ? std::clamp(cents, -limit, limit) : 0.0;
               });
}

void MultiGrainEngine::setTimeOffset(int stream, double frames)
{
    forStreams(stream,
               [=](Stream& s)
               {
                   // The ring has room for an offset of at most longestPeriod; a larger one could
                   // place a grain over frames not yet played.
                   const double limit = std::max(0, s.longestPeriod);
                   s.grain.timeOffset = std::isfinite(frames) ? std::clamp(frames, 0.0, limit) : 0.0;
               });
}

// ----- rendering ---------------------------------------------------------------------------------

void MultiGrainEngine::activateStreams()
{
    if (requested == active)
        return;
    if (requested > active)
        for (int i = active; i < requested; ++i)
        {
            Stream& s = streams[i];
            // A stream coming back into use may hold flags and an onset from its earlier run. They
            // are cleared so that it stays silent until started anew.
            s.running = s.restartPending = s.positionPending = s.speedChanged = 0;
            s.speed = 0.0;
            s.nextOnset = infinity;
        }
    active = requested;
}

// Brings a position that has just been stepped back into the region, where start belongs to it and
// end does not. May also stop the stream or reverse it, depending on the loop mode.
void MultiGrainEngine::applyBoundary(Stream& s, double& pos)
{
    const double start = s.regionStart, end = s.regionEnd;
    const double length = end - start;
    // An empty region (equal start and stop, an empty sample, a loop of no length) has nowhere
    // to move: the stream stays at its start.
    if (!(length > 0.0))
    {
        pos = start;
        s.increment = 0.0;
        return;
    }
    // Only the end towards which the stream moves is tested: a position before the start with a
    // forward step is left to run into the region.
    if (s.increment == 0.0 || (s.increment > 0.0 && pos < end) || (s.increment < 0.0 && pos >= start))
        return;
    // The floor arithmetic and the loops below would not end well with infinity or NaN, so such a
    // position goes back to the start.
    if (!std::isfinite(pos))
    {
        pos = start;
        return;
    }
    switch (s.loopMode)
    {
    case 0:
        // Without a loop the stream parks at the end it reached. Later grains keep reading there
        // until setSpeed gives it a step again.
        pos = s.increment > 0.0 ? end : start;
        s.increment = 0.0;
        break;
    case 1:
        // In a region of 100 to 200, a forward position of 430 drops two laps to 230 and then one
        // more to 130. Backwards, -130 rises to 70 and then to 170. The last test on each side
        // catches rounding at the edge.
        if (s.increment > 0.0)
        {
            // Whole laps first, so that a long step costs no more than a short one.
            if (pos - end >= length)
                pos -= std::floor((pos - end) / length) * length;
            while (pos >= end)
                pos -= length;
            if (pos < start)
                pos = start;
        }
        else
        {
            if (start - pos > length)
                pos += std::floor((start - pos) / length) * length;
            while (pos < start)
                pos += length;
            if (pos >= end)
                pos = start;
        }
        break;
    case 2:
    {
        // Pairs of reflections leave the direction as it was: take them off whole first.
        const double twice = 2.0 * length;
        if (s.increment > 0.0 && pos - end >= twice)
            pos -= std::floor((pos - end) / twice) * twice;
        else if (s.increment < 0.0 && start - pos > twice)
            pos += std::floor((start - pos) / twice) * twice;
        // In a region of 100 to 200, 330 is reflected at the end to 70 and at the start to 130,
        // and moves forward again. After the whole pairs are gone two reflections are enough; the
        // bound keeps rounding from looping on.
        for (int guard = 0; guard < 8; ++guard)
        {
            if (s.increment > 0.0 && pos >= end)
                pos = 2.0 * end - pos;
            else if (s.increment < 0.0 && pos < start)
                pos = 2.0 * start - pos;
            else
                break;
            s.increment = -s.increment;
            // Kept in step with the increment, because a later change of speed rebuilds the
            // increment from this sign.
            s.directionSign = -s.directionSign;
        }
        pos = std::clamp(pos, start, end);
        break;
    }
    default:
        break;
    }
}

int MultiGrainEngine::render(float* const* outputs, int frames)
{
    if (frames <= 0)
        return readPosition;
    // The ring is sized for blocks of blockSize: a longer call is rendered in pieces of it.
    const int piece = blockSize > 0 ? blockSize : frames;
    for (int done = 0; done < frames;)
    {
        const int F = std::min(piece, frames - done);
        float* shifted[maxChannels] = {};
        const int rows = channels;
        // The caller has to supply one row for each engine channel; the rows are moved on by the
        // frames already done.
        for (int c = 0; c < rows; ++c)
            shifted[c] = outputs[c] + done;

        // The time of the piece's first frame. writeOutput advances totalFrames, so it must run
        // after all streams have placed their grains.
        const double t0 = totalFrames;
        activateStreams();
        for (int i = 0; i < active; ++i)
        {
            Stream& s = streams[i];
            double pos = s.currentPosition;
            if (s.running == 0)
                eventTime = infinity;
            else if (s.restartPending != 0)
            {
                // A start or restart falls on the first frame of the piece.
                eventTime = t0;
                s.restartPending = 0;
            }
            else
                eventTime = s.nextOnset;
            if (s.speedChanged != 0)
            {
                s.increment = s.directionSign * s.speed;
                s.speedChanged = 0;
            }
            if (s.positionPending != 0)
            {
                // Used as given for the next grain; applyBoundary only acts after the first step.
                pos = s.grain.pendingPosition;
                s.positionPending = 0;
            }
            // One turn for each onset within this piece. The first onset beyond it ends the loop
            // and is kept in nextOnset for a later piece.
            while (eventTime < t0 + F)
            {
                const double d = startGrain(s, pos, s.period);
                double l = s.period + s.periodFactor * d;
                const double a = s.jitter + s.jitterFactor * l;
                // Without jitter no number is drawn, so the shared generator is not advanced.
                if (a > 0.0)
                    l += randomSigned() * a;
                double o = l;
                // Written as a negation so that NaN also ends at minInterval. That minimum has to
                // be above zero, or eventTime would stand still and the loop would not end.
                if (!(o >= s.minInterval))
                    o = s.minInterval;
                else if (o > s.maxInterval)
                    o = s.maxInterval;
                eventTime += o;
                // Position and time advance by the same interval, jitter included, so the read
                // speed stays even: 2400 frames at 0.5 move it by 1200.
                pos += o * s.increment;
                applyBoundary(s, pos);
            }
            // Position and onset are stored as a pair: the position is where the grain at that
            // next onset will be taken.
            s.currentPosition = pos;
            s.nextOnset = eventTime;
        }
        writeOutput(shifted, F);
        done += F;
    }
    return readPosition;
}

void MultiGrainEngine::writeOutput(float* const* outputs, int frames)
{
    // Without a ring the output rows are left as the caller passed them and time does not advance.
    if (ring == nullptr || ringFrames <= 0)
    {
        readPosition = 0;
        return;
    }
    totalFrames += frames;
    // Splits the read where the ring ends: with 2766 frames, position 2700 and 256 frames, 66 come
    // from the end and 190 from the beginning. The ring is always longer than a piece, so two
    // parts are enough.
    const int first = std::min(ringFrames - readPosition, frames);
    const int second = frames - first;
    // Frames beyond clearedUpTo still hold whatever the memory contained, so they are zeroed just
    // before they are first read. Once the mark reaches the end of the ring this step falls away,
    // which spreads the clearing over the first pass.
    if (clearedUpTo < ringFrames)
    {
        const int reach = std::min(readPosition + first, ringFrames);
        if (reach > clearedUpTo)
        {
            for (int c = 0; c < channels; ++c)
                vecClear(static_cast<std::uint32_t>(reach - clearedUpTo),
                         ring + static_cast<std::size_t>(c) * ringFrames + clearedUpTo);
            clearedUpTo = reach;
        }
    }
    for (int c = 0; c < channels; ++c)
    {
        float* row = ring + static_cast<std::size_t>(c) * ringFrames;
        vecCopy(static_cast<std::uint32_t>(first), row + readPosition, outputs[c]);
        // Frames that were played are zeroed at once; otherwise they would sound again one ring
        // length later.
        vecClear(static_cast<std::uint32_t>(first), row + readPosition);
        if (second > 0)
        {
            vecCopy(static_cast<std::uint32_t>(second), row, outputs[c] + first);
            vecClear(static_cast<std::uint32_t>(second), row);
        }
    }
    readPosition += frames;
    // One subtraction is enough, as a piece is shorter than the ring: 2700 + 256 becomes 190.
    if (readPosition >= ringFrames)
        readPosition -= ringFrames;
}

} // namespace zeq
