/*
 * Turns stretches of a sample into windowed, transposed grains and adds them to an output ring
 * from which blocks are drained. For each grain makeGrain runs varyGrain if asked, then copyGrain,
 * shapeGrain and mixGrain, which hand the grain on through grainBuffer and the length, channel
 * count, fraction and duration stored beside it, so their order is fixed. mixGrain places frames
 * relative to ringReadPosition, and drainRing moves that position on, so grains for a block must
 * be mixed before it is drained. prepare comes first, since it resets the whole engine; the
 * setters then store settings already converted to frames, ratios or factors. The random sequence
 * is shared by all engines of the process.
 */
#include "engine/oscillators/granular/GrainEngine.h"

#include "engine/oscillators/granular/GrainMixKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>

namespace zeq
{

namespace
{

constexpr std::uint32_t modulus = 0x7FFFFFFFu; // 2^31 - 1

// Maps any 32-bit value into 1 .. 2^31 - 2: 0 and 0x7FFFFFFF both leave remainder 0 and become 1,
// while 0xFFFFFFFF, twice the modulus plus 1, also gives 1.
std::uint32_t intoGeneratorRange(std::uint32_t s) noexcept
{
    s %= modulus;
    return s == 0 ? 1u : s;
}

// Row i holds the weights of the frames at -1, 0, 1 and 2 around a read position whose fraction is
// i / 256. Row 0 is 0, 1, 0, 0 and returns the frame itself; row 128 is about -0.0625, 0.5625,
// 0.5625, -0.0625.
struct InterpolationTable
{
    alignas(32) std::array<float, GrainEngine::interpolationRows * 4> w{};

    InterpolationTable()
    {
        const double k = GrainEngine::lagrangeK;
        for (int i = 0; i < GrainEngine::interpolationRows; ++i)
        {
            const float l = static_cast<float>(i) / 256.0f;
            const double ld = l;
            w[i * 4 + 0] = static_cast<float>(k * ld * (1.0 - ld) * (2.0 - ld));
            w[i * 4 + 1] = 0.5f * (l + 1.0f) * (1.0f - l) * (2.0f - l);
            w[i * 4 + 2] = 0.5f * (l + 1.0f) * l * (2.0f - l);
            w[i * 4 + 3] = static_cast<float>(k * (ld + 1.0) * (1.0 - ld) * ld);
        }
    }
};

// Built while the module loads, before any engine can render; only read afterwards.
const InterpolationTable interpolation;

constexpr double twoTo32 = 4294967296.0;

// Converts to a 32-bit phase with saturation, because converting a double outside the integer's
// range is undefined. The negated test also sends NaN to 0.
std::uint32_t phaseOf(double x) noexcept
{
    if (!(x > 0.0))
        return 0;
    if (x >= twoTo32 - 1.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(x);
}

} // namespace

std::atomic<std::uint32_t> GrainEngine::seed{1};
std::atomic<std::int64_t> GrainEngine::heldSeconds{-1};

// The 4 extra frames are the guards of the interpolation: one before the grain and three after it.
// 1000 frames in stereo take 2008 floats.
std::size_t GrainEngine::grainStorageFloats(int maxGrainFrames, int channels)
{
    return static_cast<std::size_t>(std::max(0, maxGrainFrames) + 4) * static_cast<std::size_t>(std::max(1, channels));
}

// The longest grain at the lowest ratio, 1 / maxRatio, lasts maxGrainFrames * maxRatio output
// frames, and the block and the extra frames come on top: 1000 frames, ratio 4, block 512 and 64
// extra give 4576.
int GrainEngine::ringFramesFor(int maxGrainFrames, double maxRatio, int blockSize, int extraFrames)
{
    return static_cast<int>(std::ceil(static_cast<double>(maxGrainFrames) * maxRatio + blockSize + extraFrames));
}

// ----- random numbers ---------------------------------------------------------------------------

std::uint32_t GrainEngine::parkMillerStep(std::uint32_t s) noexcept
{
    // Multiplies by 16807 modulo 2^31 - 1 in two 16-bit halves so that nothing overflows 32 bits.
    // The product's bits from 2^31 upwards are added back at the bottom, as 2^31 leaves remainder
    // 1.
    std::uint32_t lo = 16807u * (s & 0xFFFFu);
    const std::uint32_t hi = 16807u * (s >> 16);
    lo += (hi & 0x7FFFu) << 16;
    // Dropping bit 31 and adding 1 equals subtracting the modulus, which keeps the sum within 31
    // bits for the next addition.
    if (lo > 0x7FFFFFFFu)
        lo = (lo & 0x7FFFFFFFu) + 1;
    lo += hi >> 15;
    if (lo > 0x7FFFFFFFu)
        lo = (lo & 0x7FFFFFFFu) + 1;
    return lo;
}

void GrainEngine::seedRandom(std::uint32_t s) noexcept
{
    // Relaxed order is enough, since the seed publishes no other data.
    seed.store(intoGeneratorRange(s), std::memory_order_relaxed);
}

void GrainEngine::seedRandomFromClock() noexcept
{
    const std::int64_t held = heldSeconds.load(std::memory_order_relaxed);
    // The clock counts whole seconds, so two calls within the same second restart the same
    // sequence.
    const auto seconds =
        held >= 0 ? static_cast<std::uint64_t>(held) : static_cast<std::uint64_t>(std::time(nullptr));
    seedRandom(static_cast<std::uint32_t>(seconds & 0xFFFFFFFFu));
}

void GrainEngine::holdClockSeconds(std::int64_t seconds) noexcept
{
    heldSeconds.store(seconds, std::memory_order_relaxed);
}

std::uint32_t GrainEngine::nextRandom() noexcept
{
    // The step is retried until no other thread has changed the seed in between; a failed exchange
    // reloads s, so each successful call advances the sequence by exactly one step.
    std::uint32_t s = seed.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
        next = parkMillerStep(s);
    while (!seed.compare_exchange_weak(s, next, std::memory_order_relaxed));
    return next;
}

float GrainEngine::nextRandomSigned() noexcept
{
    // Rounding to float can turn the extreme draws into exactly -1 or 1, unlike the double result
    // of uniform.
    return static_cast<float>(static_cast<double>(nextRandom()) * 2.0 / 2147483647.0 - 1.0);
}

double GrainEngine::uniform() noexcept
{
    return static_cast<double>(nextRandom()) * randomScale - 1.0;
}

const float* GrainEngine::interpolationTable() noexcept
{
    return interpolation.w.data();
}

// ----- lifecycle --------------------------------------------------------------------------------

void GrainEngine::prepare(float* grainStorage, float* ringStorage, int maxGrain, int engineChannels,
                          int rows, double largestRatio, int extra, int block, double rate)
{
    *this = GrainEngine();
    // The assignment above has put every setting, source and mark back to its default, so sources
    // are attached and settings applied after prepare.
    sources = &builtInSource;
    // The comparison also replaces a NaN rate by the default.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    inverseSampleRate = 1.0 / sampleRate;
    maxGrainFrames = std::max(0, maxGrain);
    channels = std::max(0, engineChannels);
    ringChannels = std::max(0, rows);
    // At least 1, so that 1 / maxRatio .. maxRatio is a valid range for the clamps. A ratio of 16
    // gives 4800 cents; a ratio of 1 gives 0 and allows no transposition.
    maxRatio = largestRatio >= 1.0 ? largestRatio : 1.0;
    maxCents = 1200.0 * std::log2(maxRatio);
    extraFrames = std::max(0, extra);
    blockSize = std::max(0, block);
    // The ring is not cleared here: ringClearedTo is back at 0, and mixGrain and drainRing zero
    // the memory as they reach it.
    ring = ringStorage;
    ringFrames = ringStorage != nullptr ? ringFramesFor(maxGrainFrames, maxRatio, blockSize, extraFrames) : 0;
    if (grainStorage != nullptr && channels > 0)
    {
        // Only the guard frames are zeroed, one before and three after the longest grain;
        // copyGrain fills the part between before it is read. grainBuffer starts one frame into
        // the storage so that its frame -1 exists.
        std::memset(grainStorage, 0, sizeof(float) * static_cast<std::size_t>(channels));
        grainBuffer = grainStorage + channels;
        std::memset(grainBuffer + static_cast<std::size_t>(maxGrainFrames) * channels, 0,
                    sizeof(float) * 3 * static_cast<std::size_t>(channels));
    }
    // This restarts the sequence for every engine of the process, not just for this one.
    seedRandomFromClock();
}

// The table stays the caller's and must outlive its use here. Without a table the engine returns
// to its built-in source, whose content is kept even when reset is set.
void GrainEngine::attachSources(Source* table, int count, bool reset)
{
    if (table == nullptr || count < 1)
    {
        sources = &builtInSource;
        sourceCount = 1;
        return;
    }
    sources = table;
    sourceCount = count;
    if (reset)
        for (int i = 0; i < count; ++i)
            table[i] = Source();
}

void GrainEngine::setSource(int index, const float* data, int frames, int sourceChannels)
{
    if (index < 0 || index >= sourceCount)
        return;
    Source& s = sources[index];
    s.data = data;
    s.frames = std::max(0, frames);
    s.channels = std::max(0, sourceChannels);
    // An empty source is stored as null, the one case copyGrain tests for before it reads.
    if (s.frames == 0 || s.channels == 0)
        s.data = nullptr;
}

void GrainEngine::setMarks(int index, const double* marks, int stride, int count)
{
    if (index < 0 || index >= sourceCount)
        return;
    Source& s = sources[index];
    s.marks = marks;
    s.markStride = std::max(1, stride);
    s.markCount = marks != nullptr ? std::max(0, count) : 0;
    // Each mark is its own start and end until setMarkBounds says otherwise, so the bounds have to
    // be set after the marks.
    s.markStarts = marks;
    s.markEnds = marks;
    // The cached index belongs to the previous marks and could lie outside the new ones.
    s.cachedMark = -1;
}

void GrainEngine::setMarkBounds(int index, const double* starts, const double* ends)
{
    if (index < 0 || index >= sourceCount)
        return;
    // A null array leaves that bound as it was.
    if (starts != nullptr)
        sources[index].markStarts = starts;
    if (ends != nullptr)
        sources[index].markEnds = ends;
}

void GrainEngine::setVoicing(int index, const float* voicing, int stride)
{
    if (index < 0 || index >= sourceCount)
        return;
    sources[index].voicing = voicing;
    sources[index].voicingStride = std::max(1, stride);
}

// ----- settings ---------------------------------------------------------------------------------

void GrainEngine::setPosition(double x)
{
    // Only stored as pending; the playing position does not change here.
    pendingPosition = x;
    positionPending = 1;
}

void GrainEngine::setSpeed(double x)
{
    // The speed is relative to the current direction: with direction -1, a speed of 2 becomes -2.
    pendingSpeed = x * direction;
    speedPending = 1;
}

void GrainEngine::setSpeedMagnitude(double x)
{
    // Keeps the sign of the last pending speed. Zero or less stops and leaves a positive zero, so
    // the next magnitude runs forwards.
    pendingSpeed = x > 0.0 ? std::copysign(x, pendingSpeed) : 0.0;
    speedPending = 1;
}

void GrainEngine::setLookahead(double x)
{
    // A negative value is a share of the longest grain: -0.5 with 2000 frames gives 1000.
    const double frames = x < 0.0 ? -x * maxGrainFrames : x;
    lookahead = std::min(frames, static_cast<double>(maxGrainFrames));
}

void GrainEngine::setPeriod(double x)
{
    period = std::max(x, 2.0);
}

void GrainEngine::setGrainRate(double perSecond)
{
    // 10 grains per second at 44100 Hz give 4410 frames; a rate of zero or less gives the period
    // that stands for no onset.
    period = perSecond > 0.0 ? sampleRate / perSecond : noOnset;
}

void GrainEngine::setGrainRatePerMinute(double perMinute)
{
    period = perMinute > 0.0 ? 60.0 * sampleRate / perMinute : noOnset;
}

void GrainEngine::setPeriodTranspose(double cents)
{
    // Negative marks the period as relative to the local pitch period: 1200 cents up give -0.5,
    // half that period.
    period = -std::exp2(-cents / 1200.0);
}

void GrainEngine::setGrainsPerPeriod(double x)
{
    // Relative as well: 4 grains per period give -0.25.
    period = -1.0 / x;
}

void GrainEngine::setTranspose(double cents)
{
    // Beyond the range the exact limit is used; inside it 1200 cents give a ratio of 2.
    if (cents > maxCents)
        ratio = maxRatio;
    else if (cents < -maxCents)
        ratio = 1.0 / maxRatio;
    else
        ratio = std::exp(cents * 0.000577622650467);
}

void GrainEngine::setGain(double decibels)
{
    // 20 dB give a factor of 10.
    gain = std::exp(decibels * 0.11512925465);
}

void GrainEngine::setPositionJitter(double x)
{
    positionJitter = std::fabs(x);
}

void GrainEngine::setPitchVariation(double cents)
{
    pitchVariation = std::clamp(cents, -maxCents, maxCents);
}

void GrainEngine::setUnvoicedGain(double decibels)
{
    unvoicedGain = std::pow(10.0, decibels / 20.0);
}

// The tables are indexed by the top bits of a 32-bit phase, so each needs 2^bits entries. They are
// read in place, not copied. Unless both are given and bits is above 0, shapeGrain fades linearly.
void GrainEngine::setWindowTables(const float* attackWindow, const float* releaseWindow, int bits)
{
    attackTable = attackWindow;
    releaseTable = releaseWindow;
    tableBits = std::clamp(bits, 0, 31);
}

// ----- the grain pipeline -----------------------------------------------------------------------

void GrainEngine::makeGrain(double onset, const Source& source, double grainPosition, double size,
                            double grainOffset, double attackLength, double releaseLength, double grainGain,
                            double grainRatio, bool vary)
{
    // Resolved against the size as passed in, before any variation: -0.5 of 1000 frames is 500.
    if (grainOffset < 0.0)
        grainOffset = -grainOffset * size;
    if (vary)
        varyGrain(grainPosition, grainOffset, size, grainGain, grainRatio);
    // Size jitter can push the size below zero; the negated test catches that and NaN.
    if (!(size > 0.0))
        size = 0.0;
    if (size > maxGrainFrames)
        size = maxGrainFrames;
    // A gain of 1e-6 is -120 dB; grains at or below it, or with a NaN gain, cost no further work.
    if (!(grainGain > 1e-6 && size > 0.0))
        return;
    // Relative fades are resolved only now, so that they follow the varied and capped size: -0.5
    // of 800 frames is 400.
    if (attackLength < 0.0)
        attackLength = -attackLength * size;
    if (releaseLength < 0.0)
        releaseLength = -releaseLength * size;
    // The cut begins grainOffset before the position, and mixGrain starts the grain
    // correspondingly earlier, so the frame at the position falls on the onset.
    copyGrain(source, grainPosition - grainOffset, size);
    shapeGrain(attackLength, releaseLength);
    mixGrain(grainGain, onset, grainOffset, grainRatio);
}

// Each active variation takes one draw, in this order. Reordering them, or drawing for an inactive
// one, would change every later value of a seeded render.
void GrainEngine::varyGrain(double& grainPosition, double& grainOffset, double& size, double& grainGain,
                            double& grainRatio) const
{
    if (positionJitter != 0.0)
        grainPosition += uniform() * positionJitter;
    // A negative jitter is relative to the value it varies: -0.25 with an offset of 400 gives up
    // to 100 frames either way.
    if (offsetJitter != 0.0)
        grainOffset += uniform() * (offsetJitter < 0.0 ? -offsetJitter * grainOffset : offsetJitter);
    if (sizeJitter != 0.0)
        size += uniform() * (sizeJitter < 0.0 ? -sizeJitter * size : sizeJitter);
    // The draw is scaled in decibels: 6 dB vary the gain between about 0.5 and 2.
    if (gainVariation > 0.0)
        grainGain *= std::pow(10.0, uniform() * gainVariation / 20.0);
    if (pitchVariation > 0.0)
        grainRatio *= std::exp2(uniform() * pitchVariation / 1200.0);
}

void GrainEngine::copyGrain(const Source& source, double start, double length)
{
    // Emptied first, so that after an early return shapeGrain and mixGrain find no grain instead
    // of the previous one.
    grainLength = 0;
    grainChannels = 0;
    if (grainBuffer == nullptr || source.data == nullptr || channels <= 0 || !std::isfinite(start)
        || !std::isfinite(length))
        return;
    const double first = std::ceil(start);
    // The buffer starts on a whole source frame: a start of 10.25 reads from frame 11 and keeps
    // 0.75, so buffer frame k lies k + 0.75 frames into the grain.
    grainFraction = first - start;
    double n = std::floor(length);
    grainDuration = length;
    if (n > maxGrainFrames)
    {
        n = maxGrainFrames;
        grainDuration = maxGrainFrames;
    }
    if (n < 0.0)
        n = 0.0;
    const int count = static_cast<int>(n);
    // Source channels beyond the engine's are dropped, and the buffer is interleaved by g, not by
    // the source's stride.
    const int g = std::min(source.channels, channels);
    grainLength = count;
    grainChannels = g;
    float* out = grainBuffer;
    const int frames = source.frames;
    const int stride = source.channels;
    const bool wraps = loopStart >= 0 && loopStart < frames;
    // Frames are addressed as 64-bit: a position far outside the source must not wrap around.
    const auto s = static_cast<std::int64_t>(std::clamp(first, -4.0e18, 4.0e18));
    // The grain falls into runs: before the source (silence), inside it, past its end into the
    // loop (read from the loop start on) and beyond that (silence); each run is copied whole.
    const auto clampK = [count](std::int64_t k) { return static_cast<int>(std::clamp<std::int64_t>(k, 0, count)); };
    // For 100 frames from s = -20 with a 50-frame source looping from 10, the runs end at 20
    // (silence), 70 (source) and 100 (loop, which could reach 110). The loop is passed through
    // once only.
    const int beforeEnd = clampK(-s);
    const int insideEnd = std::max(beforeEnd, clampK(static_cast<std::int64_t>(frames) - s));
    const int loopedEnd =
        wraps ? std::max(insideEnd, clampK(2 * static_cast<std::int64_t>(frames) - loopStart - s)) : insideEnd;
    const auto silence = [&](int k0, int k1)
    { std::fill(out + static_cast<std::size_t>(k0) * g, out + static_cast<std::size_t>(k1) * g, 0.0f); };
    const auto copyRun = [&](int k0, int k1, std::int64_t from)
    {
        // An empty run may start anywhere, even before the source: no pointer is formed for it.
        const int n = k1 - k0;
        if (n <= 0)
            return;
        const float* src = source.data + static_cast<std::size_t>(from) * stride;
        float* frame = out + static_cast<std::size_t>(k0) * g;
        if (stride == g)
            std::copy(src, src + static_cast<std::size_t>(n) * g, frame);
        else if (g == 1)
            for (int k = 0; k < n; ++k)
                frame[k] = src[static_cast<std::size_t>(k) * stride];
        else if (g == 2)
            for (int k = 0; k < n; ++k)
            {
                frame[2 * k] = src[static_cast<std::size_t>(k) * stride];
                frame[2 * k + 1] = src[static_cast<std::size_t>(k) * stride + 1];
            }
        else
            for (int k = 0; k < n; ++k)
                for (int c = 0; c < g; ++c)
                    frame[static_cast<std::size_t>(k) * g + c] = src[static_cast<std::size_t>(k) * stride + c];
    };
    silence(0, beforeEnd);
    copyRun(beforeEnd, insideEnd, s + beforeEnd);
    // The loop is entered as far in as the source was overrun: a grain starting 5 frames past the
    // end reads from loopStart + 5.
    if (loopedEnd > insideEnd)
        copyRun(insideEnd, loopedEnd, loopStart + (s + insideEnd - frames));
    silence(loopedEnd, count);
    // Guard frames for the interpolation, which reads up to two frames beyond its position.
    std::fill(out + static_cast<std::size_t>(count) * g, out + static_cast<std::size_t>(count + 3) * g, 0.0f);
    // For the first interpolation point, one frame before the read position. g never exceeds
    // channels, so this stays inside the storage.
    std::fill(out - g, out, 0.0f);
}

void GrainEngine::shapeGrain(double attackLength, double releaseLength)
{
    const int n = grainLength;
    const int g = grainChannels;
    if (n <= 0 || g <= 0)
        return;
    const double length = grainDuration;
    attackLength = std::max(0.0, attackLength);
    releaseLength = std::max(0.0, releaseLength);
    // Overlapping fades shrink in proportion: 80 and 120 frames in a grain of 100 become 40 and
    // 60. The release takes the remainder, so the two add up to the length.
    if (attackLength + releaseLength > length && attackLength + releaseLength > 0.0)
    {
        attackLength = attackLength * length / (attackLength + releaseLength);
        releaseLength = length - attackLength;
    }
    const double x = grainFraction;
    float* buffer = grainBuffer;
    const bool tables = attackTable != nullptr && releaseTable != nullptr && tableBits > 0;
    const int shift = 32 - tableBits;

    if (attackLength > 0.0)
    {
        // Counts the frames whose place k + x lies before the end of the attack: with an attack of
        // 10 and x = 0.75, frames 0 to 9.
        const int fadeIn = std::clamp(static_cast<int>(std::ceil(attackLength - x)), 0, n);
        if (tables)
        {
            // The whole fade spans 2^32, so the top tableBits bits are the table index: 0.75 of 10
            // frames with 1024 entries starts at entry 76.
            std::uint32_t p = phaseOf(x * twoTo32 / attackLength);
            const std::uint32_t step = phaseOf(twoTo32 / attackLength);
            for (int k = 0; k < fadeIn; ++k)
            {
                const float w = attackTable[p >> shift];
                for (int c = 0; c < g; ++c)
                    buffer[k * g + c] *= w;
                // Held at the end; a wrapped phase would read the table's start again.
                p = (0xFFFFFFFFu - p < step) ? 0xFFFFFFFFu : p + step;
            }
        }
        else
        {
            float w = static_cast<float>(x / attackLength);
            const float step = static_cast<float>(1.0 / attackLength);
            for (int k = 0; k < fadeIn; ++k)
            {
                for (int c = 0; c < g; ++c)
                    buffer[k * g + c] *= w;
                w += step;
            }
        }
    }
    if (releaseLength > 0.0)
    {
        const double releaseStart = length - releaseLength;
        // The first frame at or after the release start: with a length of 100.5, a release of 20
        // and x = 0.75 it is frame 80, 0.25 frames into the release. The linear fade then begins
        // at 0.9875.
        const int h = std::max(0, static_cast<int>(std::ceil(releaseStart - x)));
        if (h < n)
        {
            if (tables)
            {
                const double into = (h - (releaseStart - x)) * twoTo32 / releaseLength;
                // The release table is read backwards, from its end towards its start, by counting
                // the phase down from 2^32.
                const double p0 = twoTo32 - std::trunc(std::max(0.0, into));
                std::uint32_t p = p0 >= twoTo32 - 1.0 ? 0xFFFFFFFFu : phaseOf(p0);
                const std::uint32_t step = phaseOf(twoTo32 / releaseLength);
                for (int k = h; k < n; ++k)
                {
                    const float w = releaseTable[p >> shift];
                    for (int c = 0; c < g; ++c)
                        buffer[k * g + c] *= w;
                    // Held at 0; wrapping would jump back to the table's end in the middle of the
                    // fade.
                    p = p < step ? 0u : p - step;
                }
            }
            else
            {
                float w = static_cast<float>(1.0 - (h + x - releaseStart) / releaseLength);
                const float step = static_cast<float>(1.0 / releaseLength);
                for (int k = h; k < n; ++k)
                {
                    for (int c = 0; c < g; ++c)
                        buffer[k * g + c] *= w;
                    w -= step;
                }
            }
        }
    }
}

void GrainEngine::mixGrain(double grainGain, double onset, double grainOffset, double grainRatio)
{
    if (ring == nullptr || ringFrames <= 0 || ringChannels <= 0 || grainLength <= 0 || grainChannels <= 0)
        return;
    // A varied transposition is held to the engine's range too, so a grain never outgrows the ring.
    grainRatio = std::clamp(grainRatio, 1.0 / maxRatio, maxRatio);
    // Output frames per source frame: at ratio 2 a grain of 1000 frames lasts 500. With an onset
    // of 300 and an offset of 200 it begins at 200.
    const double q = 1.0 / grainRatio;
    double out = q * grainDuration;
    const double begin = onset - q * grainOffset;
    double o = 0.0;
    double delay = 0.0;
    // A start between frames is rounded up, and delay keeps the difference: 200.25 gives frame 201
    // and 0.75. A start before the ring's read position is moved to it, and the output is
    // shortened by the frames missed.
    if (begin > 0.0)
    {
        o = std::ceil(begin);
        delay = o - begin;
    }
    else
        out += begin;
    // Drops grains with nothing left to play and those that start beyond the ring; written so that
    // NaN is dropped too.
    if (!(out > delay) || !(o < ringFrames))
        return;
    // Limited as a double, before the conversion to int could overflow.
    int n = static_cast<int>(std::min(std::ceil(out - delay), static_cast<double>(ringFrames)));
    const int start = static_cast<int>(o);
    // What lies beyond one turn of the ring would overwrite frames not yet played.
    n = std::min(n, ringFrames - start);
    if (n <= 0)
        return;

    // Until the whole ring has been zeroed once, it is zeroed up to the end of this grain, since
    // mixing adds to what is there. A grain that wraps makes the limit ringFrames, which covers
    // its front part too.
    if (ringClearedTo < ringFrames)
    {
        const int upTo = static_cast<int>(
            std::min<std::int64_t>(ringFrames, static_cast<std::int64_t>(ringReadPosition) + start + n + 4));
        if (upTo > ringClearedTo)
        {
            for (int c = 0; c < ringChannels; ++c)
                std::fill(ring + static_cast<std::size_t>(c) * ringFrames + ringClearedTo,
                          ring + static_cast<std::size_t>(c) * ringFrames + upTo, 0.0f);
            ringClearedTo = upTo;
        }
    }

    // The read step is split into whole frames and a 32-bit fraction: 1.5 becomes 1 and
    // 2147483648.
    const double whole = std::floor(grainRatio);
    const auto stepFrames = static_cast<std::uint32_t>(whole);
    const std::uint32_t stepFraction = phaseOf((grainRatio - whole) * twoTo32);
    const auto a0 = static_cast<std::int64_t>(std::floor(delay));
    const std::uint32_t f0 = phaseOf((delay - static_cast<double>(a0)) * twoTo32);
    const float g = static_cast<float>(grainGain);
    const grainmix::MixFunction mix = grainmix::activeMix();
    const float* weights = interpolationTable();

    // Both terms are below ringFrames, so one subtraction is enough to wrap.
    int first = ringReadPosition + start;
    if (first >= ringFrames)
        first -= ringFrames;
    const int beforeEnd = std::min(n, ringFrames - first);
    for (int i = 0; i < grainChannels; ++i)
    {
        // Grain channels are dealt out over the rows in turn, and the last row takes any
        // overshoot: a stereo grain on a one-row ring adds both channels to row 0.
        const int row = std::min((i % ringChannels) + channelOffset, ringChannels - 1);
        float* r = ring + static_cast<std::size_t>(row) * ringFrames;
        // Each channel starts from the same read position; the part after the wrap is given the
        // same cursor as the part before it.
        grainmix::Cursor cursor{a0, f0};
        mix(grainBuffer + i, grainChannels, weights, cursor, stepFrames, stepFraction, g, r + first, beforeEnd);
        if (beforeEnd < n)
            mix(grainBuffer + i, grainChannels, weights, cursor, stepFrames, stepFraction, g, r, n - beforeEnd);
    }
}

void GrainEngine::drainRing(float** outputs, int n)
{
    if (n <= 0)
        return;
    if (ring == nullptr || ringFrames <= 0)
    {
        // Without a ring the outputs are still overwritten with silence, so no old block content
        // remains.
        if (outputs != nullptr)
            for (int c = 0; c < ringChannels; ++c)
                if (outputs[c] != nullptr)
                    std::fill(outputs[c], outputs[c] + n, 0.0f);
        return;
    }
    // Frames that no grain has reached may still be unset memory and are zeroed before they are
    // copied out.
    if (ringClearedTo < ringFrames)
    {
        const int upTo = static_cast<int>(
            std::min<std::int64_t>(ringFrames, static_cast<std::int64_t>(ringReadPosition) + n));
        if (upTo > ringClearedTo)
        {
            for (int c = 0; c < ringChannels; ++c)
                std::fill(ring + static_cast<std::size_t>(c) * ringFrames + ringClearedTo,
                          ring + static_cast<std::size_t>(c) * ringFrames + upTo, 0.0f);
            ringClearedTo = upTo;
        }
    }
    for (int c = 0; c < ringChannels; ++c)
    {
        float* row = ring + static_cast<std::size_t>(c) * ringFrames;
        // A missing output skips only the copy; its row is consumed all the same, so the rows stay
        // in step.
        float* out = outputs != nullptr ? outputs[c] : nullptr;
        int read = ringReadPosition;
        int done = 0;
        while (done < n)
        {
            const int run = std::min(n - done, ringFrames - read);
            if (out != nullptr)
                std::copy(row + read, row + read + run, out + done);
            // Read frames are zeroed for the grains mixed there one turn later, which is why
            // ringClearedTo never has to go back.
            std::fill(row + read, row + read + run, 0.0f);
            done += run;
            read += run;
            if (read >= ringFrames)
                read = 0;
        }
    }
    // Moved once, after all rows have read from the same place: 4400 + 512 in a ring of 4576 gives
    // 336.
    ringReadPosition = static_cast<int>((static_cast<std::int64_t>(ringReadPosition) + n) % ringFrames);
}

} // namespace zeq
