/*
 * Renders the effect in place, channel by channel. The input is copied to 2^density branches, each
 * branch adds its own delayed feedback, and one or two stages of grain units follow, with a
 * Hadamard mix across the branches after each stage. The mixed branches go back into the feedback
 * lines and branch 0 becomes the output. A grain unit writes its input to a delay line and sums
 * four overlapping windowed grains read from it, each through its own all-pass. The network must
 * be prepared before it renders; it then shares windows between units, or falls back to
 * processPlain when they would take too much memory.
 */
#include "engine/effects/pitch/PrismNetwork.h"

#include "engine/effects/pitch/PitchShifterNetwork.h"
#include "engine/effects/pitch/PrismHann.h"
#include "engine/processing/modulation/TwisterDraws.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdBatch.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zeq
{

namespace
{

constexpr std::uint32_t longestChunk = PrismGrainUnit::longestChunk;
constexpr double twoPi = 6.283185307179586;
// Shared windows take at most this much of the render arena; longer runs work them out per unit.
constexpr std::size_t windowBudgetBytes = 128 * 1024;

// Unit k of stage s seeds its generator with 16 s + k: a restart copies the seeded state, which
// costs a small part of seeding it again.
constexpr std::size_t unitCount = std::size_t{PrismNetwork::maxStages} * PrismNetwork::maxBranches;
// Built once, before any restart. The index 16 s + k has to agree with the seed in rebuild: unit 3
// of stage 1 takes generator 19 here and seed 19 there, so a restarted unit draws the same offsets
// as a rebuilt one.
const std::array<MersenneTwister, unitCount> seededUnitGenerators = []
{
    std::array<MersenneTwister, unitCount> generators;
    for (std::uint32_t i = 0; i < generators.size(); ++i)
        generators[i].seed(i);
    return generators;
}();

using FloatLanes = xsimd::batch<float, simd::BaselineArch>;

// Lets floats be compared by pattern rather than by value: 0 and -0 count as different, and a NaN
// equals itself. The memcpy reads the bits without breaking the aliasing rules.
std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The chunks of grain l over frames: each ends at the frame's end, after longestChunk frames or
// where the grain's phase wraps (wrapped() runs first when a chunk starts a new grain).
// chunk(v, count, u, h) gets the chunk's first frame, length and phases at its ends.
template <class Wrapped, class Chunk>
void walkGrain(float phase, float inc, int l, std::uint32_t frames, Wrapped&& wrapped, Chunk&& chunk)
{
    // The four grains run a quarter of a turn apart on one shared phase: with phase 0.9, grain 1
    // starts at 0.15.
    float u = std::fmod(0.25f * static_cast<float>(l) + phase, 1.0f);
    std::uint32_t v = 0;
    while (v < frames)
    {
        // A phase of exactly 0 also starts a grain, which is how grain 0 of a freshly prepared
        // unit gets its first offset.
        if (u >= 1.0f || u == 0.0f)
        {
            // The overshoot is kept, not dropped, so grains hold their average length: 1.02 goes
            // on as 0.02.
            u = std::fmod(u, 1.0f);
            wrapped();
        }
        // Samples left until the phase reaches 1. With u = 0.9 and inc = 0.03 this is ceil(3.33) =
        // 4, and the chunk ends at 1.02, where the next turn of the loop wraps it.
        const float e = std::ceil((1.0f - u) / inc);
        std::uint32_t count = std::min(frames - v, longestChunk);
        // The comparison is made in float before the cast, since a tiny inc gives an e too large
        // for the integer. The floor of 1 keeps v moving, so the loop ends.
        if (e < static_cast<float>(count))
            count = e >= 1.0f ? static_cast<std::uint32_t>(e) : 1u;
        const float h = u + static_cast<float>(count) * inc;
        chunk(v, count, u, h);
        v += count;
        // The next chunk starts from the very value this one ended on, so the delays read on both
        // sides of the seam meet.
        u = h;
    }
}

} // namespace

// ----- all-pass ----------------------------------------------------------------------------------------

void PrismAllpass::process(float* samples, std::uint32_t count) noexcept
{
    // The ring of eight slots makes the delay eight samples. With c = 0.5 and empty memory, an
    // input of 1 stores w = 1 and puts out 0.5; eight samples later a zero input meets held = 1,
    // stores -0.5 and puts out 0.75.
    if (activeSimdLevel() == SimdLevel::Scalar)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const float held = buffer[index];
            const float w = samples[i] - c * held;
            samples[i] = c * w + held;
            buffer[index] = w;
            index = (index + 1) & 7u;
        }
        return;
    }
    // Sample i meets slot (index + i) & 7: with the slots taken in that order, eight samples in a
    // row depend on none of each other and run as two vectors of four.
    alignas(16) float held[8];
    // Unrolls the ring from its oldest slot, so that held[j] belongs to sample j whatever index
    // is.
    for (std::uint32_t j = 0; j < 8; ++j)
        held[j] = buffer[(index + j) & 7u];
    const FloatLanes gain(c);
    FloatLanes low = FloatLanes::load_aligned(held);
    FloatLanes high = FloatLanes::load_aligned(held + 4);
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const FloatLanes wLow = FloatLanes::load_unaligned(samples + i) - gain * low;
        const FloatLanes wHigh = FloatLanes::load_unaligned(samples + i + 4) - gain * high;
        (gain * wLow + low).store_unaligned(samples + i);
        (gain * wHigh + high).store_unaligned(samples + i + 4);
        // What these eight samples stored is what the next eight will meet. Eight steps are a full
        // turn of the ring, so nothing has to be rotated between passes.
        low = wLow;
        high = wHigh;
    }
    low.store_aligned(held);
    high.store_aligned(held + 4);
    // The last samples, seven at most, take the slots from j = 0 on; slots past them keep what the
    // vector loop left there.
    for (std::uint32_t j = 0; i < count; ++i, ++j)
    {
        const float w = samples[i] - c * held[j];
        samples[i] = c * w + held[j];
        held[j] = w;
    }
    // The slots go back relative to the old index, so index may only move afterwards. For 19
    // samples, two vector passes and three single steps run, and index moves on by 19 & 7 = 3.
    for (std::uint32_t j = 0; j < 8; ++j)
        buffer[(index + j) & 7u] = held[j];
    index = (index + count) & 7u;
}

// Windows the samples, filters them and adds the result to sum, in one pass. The window comes
// before the filter, so it shapes what enters the all-pass memory and not what rings out of it.
// The scalar path overwrites samples while the vector path only reads them, so callers must not
// rely on their contents afterwards.
void PrismAllpass::processWindowedInto(float* samples, const float* window, float* sum,
                                       std::uint32_t count) noexcept
{
    if (activeSimdLevel() == SimdLevel::Scalar)
    {
        for (std::uint32_t i = 0; i < count; ++i)
            samples[i] *= window[i];
        process(samples, count);
        for (std::uint32_t i = 0; i < count; ++i)
            sum[i] += samples[i];
        return;
    }
    alignas(16) float held[8];
    for (std::uint32_t j = 0; j < 8; ++j)
        held[j] = buffer[(index + j) & 7u];
    const FloatLanes gain(c);
    FloatLanes low = FloatLanes::load_aligned(held);
    FloatLanes high = FloatLanes::load_aligned(held + 4);
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const FloatLanes xLow =
            FloatLanes::load_unaligned(samples + i) * FloatLanes::load_unaligned(window + i);
        const FloatLanes xHigh =
            FloatLanes::load_unaligned(samples + i + 4) * FloatLanes::load_unaligned(window + i + 4);
        const FloatLanes wLow = xLow - gain * low;
        const FloatLanes wHigh = xHigh - gain * high;
        (FloatLanes::load_unaligned(sum + i) + (gain * wLow + low)).store_unaligned(sum + i);
        (FloatLanes::load_unaligned(sum + i + 4) + (gain * wHigh + high)).store_unaligned(sum + i + 4);
        low = wLow;
        high = wHigh;
    }
    low.store_aligned(held);
    high.store_aligned(held + 4);
    for (std::uint32_t j = 0; i < count; ++i, ++j)
    {
        const float w = samples[i] * window[i] - c * held[j];
        sum[i] += c * w + held[j];
        held[j] = w;
    }
    for (std::uint32_t j = 0; j < 8; ++j)
        buffer[(index + j) & 7u] = held[j];
    index = (index + count) & 7u;
}

// Leaves the gain c alone: it is drawn when the unit is built or restarted and outlives a clear.
void PrismAllpass::clear() noexcept
{
    index = 0;
    buffer.fill(0.0f);
}

// ----- grain unit --------------------------------------------------------------------------------------

PrismGrainUnit::PrismGrainUnit(const PrismGrainUnit& other)
    : baseDelay(other.baseDelay), offset(other.offset), allpass(other.allpass), grainSamples(other.grainSamples),
      positionRange(other.positionRange), ratio(other.ratio), phase(other.phase), random(other.random)
{
    // The delay line needs copyFrom, which is why the copy is spelled out member by member. A
    // field added to the unit must be added here and in operator= as well, or copies will not
    // carry it.
    delay.copyFrom<ScratchArena>(other.delay, nullptr);
}

PrismGrainUnit& PrismGrainUnit::operator=(const PrismGrainUnit& other)
{
    if (this == &other)
        return *this;
    delay.copyFrom<ScratchArena>(other.delay, nullptr);
    baseDelay = other.baseDelay;
    offset = other.offset;
    allpass = other.allpass;
    grainSamples = other.grainSamples;
    positionRange = other.positionRange;
    ratio = other.ratio;
    phase = other.phase;
    random = other.random;
    return *this;
}

// Renders in place: buffer is the input first and then, once the line holds it, the sum of the
// grains. Works out its own windows and takes its chunk from the arena without giving it back, so
// the caller has to set a mark around the call.
void PrismGrainUnit::process(float* buffer, std::uint32_t frames, ScratchArena& arena)
{
    // Written as a negated comparison so that a NaN grain length is refused too. The buffer is
    // then left as it came in.
    if (frames == 0 || delay.getData() == nullptr || !(grainSamples > 0.0f))
        return;
    // Allocated before the line is written: if it fails, neither the line nor the phase has moved.
    auto* chunk = static_cast<float*>(arena.allocate(longestChunk * sizeof(float)));
    if (chunk == nullptr)
        return;
    delay.write(buffer, frames);
    std::fill(buffer, buffer + frames, 0.0f);

    // Phase per output sample, so a grain lasts grainSamples / ratio samples. A 500 ms grain at 48
    // kHz has grainSamples = 24000, and at ratio 1 lasts that long.
    const float inc = ratio / grainSamples;
    positionRange = std::fabs(positionRange);
    const float f = positionRange;
    // How far the delay travels during a grain. At ratio 1.01 and 24000 samples it is -240: the
    // delay falls from 120 above its centre to 120 below, so reading outruns writing and the pitch
    // rises. At ratio 1 the delay stands still.
    const float sweep = (1.0f - ratio) * grainSamples;
    for (int l = 0; l < grainVoices; ++l)
    {
        // The same walk as walkGrain, written out. The two paths must split chunks, wrap and draw
        // in the same order, so a change to one belongs in the other.
        float u = std::fmod(0.25f * static_cast<float>(l) + phase, 1.0f);
        std::uint32_t v = 0;
        while (v < frames)
        {
            if (u >= 1.0f || u == 0.0f)
            {
                u = std::fmod(u, 1.0f);
                offset[l] = PitchShifterVoice::triangularOffset(f, drawUnitFloat(random));
            }
            const float e = std::ceil((1.0f - u) / inc);
            std::uint32_t count = std::min(frames - v, longestChunk);
            if (e < static_cast<float>(count))
                count = e >= 1.0f ? static_cast<std::uint32_t>(e) : 1u;
            const float d = offset[l] + baseDelay;
            const float h = u + static_cast<float>(count) * inc;
            const float fv = static_cast<float>(v);
            // The line has taken in the whole run but is not advanced until all grains have read,
            // so delays count from the run's first frame. A chunk that starts at frame v therefore
            // subtracts v: a delay of 4800 is read as 4768 at v = 32.
            delay.read(chunk, (u - 0.5f) * sweep + d - fv, (h - 0.5f) * sweep + d - fv, count);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                // Summed in single precision, and the cosine taken in double, exactly as the
                // shared windows do it, so both paths weigh a sample alike.
                const float ui = u + static_cast<float>(i) * inc;
                chunk[i] *= static_cast<float>((1.0 - std::cos(twoPi * static_cast<double>(ui))) * 0.5);
            }
            allpass[l].process(chunk, count);
            for (std::uint32_t i = 0; i < count; ++i)
                buffer[v + i] += chunk[i];
            v += count;
            u = h;
        }
    }
    // Must follow the loop over the grains, since each of them reads relative to the same
    // position.
    delay.advance(frames);
    // One phase serves all four grains, so it moves once per run, by the whole run. The fmod keeps
    // it below 1.
    phase = std::fmod(static_cast<float>(frames) * inc + phase, 1.0f);
    // Four Hann windows a quarter apart add up to 2 at every phase, for example 0 + 0.5 + 1 + 0.5
    // at phase 0, so half the sum restores the level.
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer[i] *= 0.5f;
}

// The counterpart of process for windows worked out beforehand. windows holds one run of frames
// values per grain, back to back, and must have been computed for this unit's present phase, ratio
// and grain length; chunk must hold longestChunk floats. Nothing is allocated, so it cannot stop
// halfway.
void PrismGrainUnit::processWindowed(float* buffer, std::uint32_t frames, const float* windows, float* chunk)
{
    if (frames == 0 || delay.getData() == nullptr || !(grainSamples > 0.0f))
        return;
    delay.write(buffer, frames);
    std::fill(buffer, buffer + frames, 0.0f);

    const float inc = ratio / grainSamples;
    positionRange = std::fabs(positionRange);
    const float f = positionRange;
    const float sweep = (1.0f - ratio) * grainSamples;
    for (int l = 0; l < grainVoices; ++l)
    {
        // Grain l's window starts at l x frames, the layout that PrismGrainWindows::compute
        // writes.
        const float* window = windows + static_cast<std::size_t>(l) * frames;
        walkGrain(
            phase, inc, l, frames,
            [&] { offset[l] = PitchShifterVoice::triangularOffset(f, drawUnitFloat(random)); },
            [&](std::uint32_t v, std::uint32_t count, float u, float h)
            {
                const float d = offset[l] + baseDelay;
                const float fv = static_cast<float>(v);
                delay.readVectorised(chunk, (u - 0.5f) * sweep + d - fv, (h - 0.5f) * sweep + d - fv, count);
                allpass[l].processWindowedInto(chunk, window + v, buffer + v, count);
            });
    }
    delay.advance(frames);
    phase = std::fmod(static_cast<float>(frames) * inc + phase, 1.0f);
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer[i] *= 0.5f;
}

// ----- shared windows ----------------------------------------------------------------------------------

bool PrismGrainWindows::matches(const PrismGrainUnit& unit, std::uint32_t count) const noexcept
{
    // These values and the frame count fix the window completely. The random offsets are no part
    // of the key: they move where a grain reads, not how it is weighted. A bit comparison is
    // strict enough to keep the shared result identical to the unit's own.
    return window != nullptr && frames == count && phaseBits == bitsOf(unit.phase) &&
           ratioBits == bitsOf(unit.ratio) && grainBits == bitsOf(unit.grainSamples);
}

void PrismGrainWindows::compute(const PrismGrainUnit& unit, std::uint32_t count, float* storage) noexcept
{
    // The key is recorded even when the grain length is not positive. The storage then stays
    // unwritten, which does no harm because processWindowed returns before reading it.
    window = storage;
    frames = count;
    phaseBits = bitsOf(unit.phase);
    ratioBits = bitsOf(unit.ratio);
    grainBits = bitsOf(unit.grainSamples);
    if (!(unit.grainSamples > 0.0f))
        return; // such a unit renders nothing
    const float inc = unit.ratio / unit.grainSamples;
    const PrismHannRun hann = activePrismHannRun();
    for (int l = 0; l < PrismGrainUnit::grainVoices; ++l)
    {
        float* out = storage + static_cast<std::size_t>(l) * count;
        // Needs no action at a wrap, as the offsets are drawn later by each unit. The window
        // restarts its count in every chunk, from that chunk's own u, just as the plain path does.
        walkGrain(unit.phase, inc, l, count, [] {},
                  [&](std::uint32_t v, std::uint32_t n, float u, float) { hann(u, inc, n, out + v); });
    }
}

// ----- network -----------------------------------------------------------------------------------------

PrismNetwork::Channel::Channel(const Channel& other) : stages(other.stages)
{
    // The lines are sized first and then copied one at a time, since each has to go through
    // copyFrom.
    feedbackDelays.resize(other.feedbackDelays.size());
    for (std::size_t i = 0; i < feedbackDelays.size(); ++i)
        feedbackDelays[i].copyFrom<ScratchArena>(other.feedbackDelays[i], nullptr);
}

PrismNetwork::Channel& PrismNetwork::Channel::operator=(const Channel& other)
{
    if (this == &other)
        return *this;
    stages = other.stages;
    feedbackDelays.resize(other.feedbackDelays.size());
    for (std::size_t i = 0; i < feedbackDelays.size(); ++i)
        feedbackDelays[i].copyFrom<ScratchArena>(other.feedbackDelays[i], nullptr);
    return *this;
}

std::uint32_t PrismNetwork::branchOrder() const noexcept
{
    // The clamp bounds the branch count at 16 whatever density holds, so the fixed arrays of
    // branch pointers and windows cannot be overrun.
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(density, 0, 4));
}

std::uint32_t PrismNetwork::stageCount() const noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(numStages, 1, static_cast<std::int32_t>(maxStages)));
}

void PrismNetwork::prepare(float rate, std::uint32_t block, std::uint32_t channelsOfBus)
{
    sampleRate = rate;
    blockSize = std::max<std::uint32_t>(block, 1);
    channelCount = channelsOfBus;
    // Has to be set before the call, as rebuild returns at once without it.
    prepared = true;
    rebuild();
}

void PrismNetwork::rebuild()
{
    if (!prepared)
        return;
    // Each container is bound before it is resized, so that its elements are made with the arena
    // already in place.
    bindToArena(channels, arena);
    channels.resize(channelCount);
    const double rate = std::max(0.0, static_cast<double>(sampleRate));
    // Half a second covers the longest feedback delay of 400 ms: 24000 samples against 19200 at 48
    // kHz. The cap at 1e9 keeps the conversion to 32 bits in range.
    const auto halfSecond = static_cast<std::uint32_t>(std::min(rate * 0.5, 1.0e9));
    const auto second = static_cast<std::uint32_t>(std::min(rate, 1.0e9));
    for (Channel& channel : channels)
    {
        bindToArena(channel.stages, arena);
        bindToArena(channel.feedbackDelays, arena);
        // All stages and branches are built, whatever the parameters say, so raising Density or
        // NumStages later never has to allocate.
        channel.stages.resize(maxStages);
        channel.feedbackDelays.resize(maxBranches);
        for (DelayLine& line : channel.feedbackDelays)
            line.resize(blockSize, std::max(blockSize, halfSecond), arena);
        for (std::uint32_t s = 0; s < maxStages; ++s)
        {
            Channel::Units& units = channel.stages[s];
            bindToArena(units, arena);
            units.resize(maxBranches);
            for (std::uint32_t k = 0; k < maxBranches; ++k)
            {
                PrismGrainUnit& unit = units[k];
                // The seed leaves out the channel, so units in the same place on different
                // channels draw the same offsets.
                unit.random.seed(16u * s + k);
                unit.delay.resize(blockSize, blockSize + second, arena);
                unit.delay.setInterpolation(DelayLine::Linear);
                // The gains come from the global generator, so they differ between units and
                // channels. A draw of 0 gives -0.618 and a draw of 32767 gives 0.618; a magnitude
                // below 1 is what keeps the recursion from growing.
                for (PrismAllpass& a : unit.allpass)
                    a.c = static_cast<float>(zeq::rand()) * 3.7720874e-5f - 0.618f;
            }
        }
    }
    // Comes last because both calls write into the units just made.
    updateUnitTimes();
    updateUnitRatios();
}

// Tells whether restartFrom may reuse what is built: the same rate, block and channels, every
// container at full size and every line with memory. A line whose data is null counts as not
// fitting.
bool PrismNetwork::fits(float rate, std::uint32_t block, std::uint32_t channelsOfBus) const noexcept
{
    if (!prepared || sampleRate != rate || blockSize != std::max<std::uint32_t>(block, 1) ||
        channelCount != channelsOfBus || channels.size() != channelsOfBus)
        return false;
    for (const Channel& channel : channels)
    {
        if (channel.stages.size() != maxStages || channel.feedbackDelays.size() != maxBranches)
            return false;
        for (const DelayLine& line : channel.feedbackDelays)
            if (line.getData() == nullptr)
                return false;
        for (const Channel::Units& units : channel.stages)
        {
            if (units.size() != maxBranches)
                return false;
            for (const PrismGrainUnit& unit : units)
                if (unit.delay.getData() == nullptr)
                    return false;
        }
    }
    return true;
}

// Reuses the memory in place and takes only the parameter values from the source. It indexes
// stages and units without checking, so fits must have returned true first.
void PrismNetwork::restartFrom(const PrismNetwork& values) noexcept
{
    density = values.density;
    numStages = values.numStages;
    detune = values.detune;
    positionVariation = values.positionVariation;
    grainSize = values.grainSize;
    feedback = values.feedback;
    feedbackDelay = values.feedbackDelay;
    // The global draws in rebuild's order: channel, stage, unit, all-pass.
    for (Channel& channel : channels)
    {
        for (DelayLine& line : channel.feedbackDelays)
            line.restart();
        // Runs over every unit, not just those in use, so that it makes as many global draws as
        // rebuild does.
        for (std::uint32_t s = 0; s < maxStages; ++s)
            for (std::uint32_t k = 0; k < maxBranches; ++k)
            {
                PrismGrainUnit& unit = channel.stages[s][k];
                unit.random = seededUnitGenerators[16u * s + k];
                unit.delay.restart();
                unit.delay.setInterpolation(DelayLine::Linear);
                unit.baseDelay = 0.0f;
                unit.offset.fill(0.0f);
                // A unit outside the current Density and NumStages keeps this 0 after the updates
                // below, and would leave its buffer untouched until updateUnitTimes reaches it.
                unit.grainSamples = 0.0f;
                unit.positionRange = 0.0f;
                unit.ratio = 1.0f;
                unit.phase = 0.0f;
                for (PrismAllpass& a : unit.allpass)
                {
                    a.clear();
                    a.c = static_cast<float>(zeq::rand()) * 3.7720874e-5f - 0.618f;
                }
            }
    }
    updateUnitTimes();
    updateUnitRatios();
}

// Clears the sound held by the branches and stages in use. The size checks also make it harmless
// before prepare, when there are no channels.
void PrismNetwork::reset()
{
    const std::uint32_t n = branchCount();
    for (Channel& channel : channels)
    {
        for (std::uint32_t b = 0; b < n && b < channel.feedbackDelays.size(); ++b)
            channel.feedbackDelays[b].clear();
        for (std::uint32_t s = 0; s < stageCount() && s < channel.stages.size(); ++s)
            for (std::uint32_t k = 0; k < n && k < channel.stages[s].size(); ++k)
            {
                PrismGrainUnit& unit = channel.stages[s][k];
                unit.delay.clear();
                for (PrismAllpass& a : unit.allpass)
                    a.clear();
            }
    }
}

// At 48 kHz with the default values, a unit gets a grain of 24000 samples, a base delay of 4800
// and a position range of 480. On a network without channels, such as the prototype's, the loops
// do nothing and the setter's field is simply kept.
void PrismNetwork::updateUnitTimes()
{
    const std::uint32_t n = branchCount();
    for (Channel& channel : channels)
        for (std::uint32_t s = 0; s < stageCount() && s < channel.stages.size(); ++s)
            for (std::uint32_t k = 0; k < n && k < channel.stages[s].size(); ++k)
            {
                PrismGrainUnit& unit = channel.stages[s][k];
                unit.grainSamples = sampleRate * 0.001f * grainSize;
                unit.baseDelay = sampleRate * 0.1f;
                unit.positionRange = unit.grainSamples * positionVariation;
            }
}

void PrismNetwork::updateUnitRatios()
{
    const std::uint32_t n = branchCount();
    for (Channel& channel : channels)
        for (std::uint32_t s = 0; s < stageCount() && s < channel.stages.size(); ++s)
            for (std::uint32_t k = 0; k < n && k < channel.stages[s].size(); ++k)
            {
                // Spreads the branches evenly from -1 to 1. With 8 branches and a detune of 4
                // cents, branch 0 gets 2^(-4/1200) = 0.9977 and branch 7 gets 1.0023. A single
                // branch stays at ratio 1, and its case avoids dividing by zero.
                const float spread =
                    n == 1 ? 0.0f : 2.0f * static_cast<float>(k) / static_cast<float>(n - 1) - 1.0f;
                channel.stages[s][k].ratio =
                    static_cast<float>(std::pow(2.0, static_cast<double>(spread * detune * (1.0f / 1200.0f))));
            }
}

void PrismNetwork::process(ScratchArena& arena, float* const* buffers, std::uint32_t frames,
                           std::uint32_t channelsPresent)
{
    if (!prepared || frames == 0 || buffers == nullptr)
        return;
    const std::uint32_t order = branchOrder();
    const std::uint32_t n = 1u << order;
    const float d = feedbackDelay * 0.001f * sampleRate;
    std::uint32_t slice = frames;
    // A slice may not outlast the feedback delay, because a slice's output is written only after
    // its feedback has been read. At 48 kHz a 4 ms delay is 192 samples, so 512 frames run as 192,
    // 192 and 128. The finite check guards the cast.
    if (std::isfinite(d) && d < static_cast<float>(frames))
        slice = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(d));
    const std::size_t windowFloats = static_cast<std::size_t>(PrismGrainUnit::grainVoices) * slice;
    // Eight branches of 512 frames need 8 x 4 x 512 x 4 = 65536 bytes and share windows; sixteen
    // branches of 1024 frames need 262144 and go to processPlain. Nothing has been allocated or
    // changed at this point.
    if (static_cast<std::size_t>(n) * windowFloats * sizeof(float) > windowBudgetBytes)
    {
        processPlain(arena, buffers, frames, channelsPresent);
        return;
    }
    ScopedArenaMark mark(arena);
    const std::uint32_t stagesInUse = stageCount();
    // All memory is taken before the first line or phase moves, so a failed allocation leaves both
    // the buffers and the state untouched. The mark gives it all back on return.
    auto** branches = static_cast<float**>(arena.allocate(n * sizeof(float*)));
    auto* scratch = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * sizeof(float)));
    auto* chunk = static_cast<float*>(arena.allocate(longestChunk * sizeof(float)));
    auto* windowStorage = static_cast<float*>(arena.allocate(n * windowFloats * sizeof(float)));
    if (branches == nullptr || scratch == nullptr || chunk == nullptr || windowStorage == nullptr)
        return;
    for (std::uint32_t b = 0; b < n; ++b)
    {
        branches[b] = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * sizeof(float)));
        if (branches[b] == nullptr)
            return;
    }
    // Each branch's windows are worked out once a slice, by its first unit, and serve every unit
    // of the branch that matches them (both channels, both stages): the channels are independent,
    // so a slice of every channel runs before the next slice.
    PrismGrainWindows windows[maxBranches];
    float* sliceBranches[maxBranches];
    for (std::uint32_t start = 0; start < frames; start += slice)
    {
        const std::uint32_t m = std::min(slice, frames - start);
        for (std::uint32_t c = 0; c < channels.size() && c < channelsPresent; ++c)
        {
            Channel& channel = channels[c];
            float* io = buffers[c];
            // A skipped channel's phases stand still. When it returns, its units may no longer
            // match the shared windows, and the key check below then has them computed again.
            if (io == nullptr)
                continue;
            for (std::uint32_t b = 0; b < n; ++b)
            {
                sliceBranches[b] = branches[b] + start;
                float* branch = sliceBranches[b];
                std::copy(io + start, io + start + m, branch);
                // The start and end delay are equal, so this is a fixed delay of d samples, read
                // before the slice's own output is written.
                channel.feedbackDelays[b].readVectorised(scratch, d, d, m);
                for (std::uint32_t i = 0; i < m; ++i)
                    branch[i] += scratch[i] * feedback;
            }
            for (std::uint32_t s = 0; s < stagesInUse; ++s)
            {
                for (std::uint32_t b = 0; b < n; ++b)
                {
                    PrismGrainUnit& unit = channel.stages[s][b];
                    // Running a unit moves its phase on, but the key keeps the phase it started
                    // from. The branch's unit in the next stage, still at that phase, therefore
                    // matches and reuses the window.
                    if (!windows[b].matches(unit, m))
                        windows[b].compute(unit, m, windowStorage + b * windowFloats);
                    unit.processWindowed(sliceBranches[b], m, windows[b].window, chunk);
                }
                // Mixes across all branches, so every unit of a stage must have finished first;
                // this is why stages form the outer loop.
                hadamardTransform(sliceBranches, m, order, true);
            }
            for (std::uint32_t b = 0; b < n; ++b)
            {
                channel.feedbackDelays[b].write(sliceBranches[b], m);
                channel.feedbackDelays[b].advance(m);
            }
            std::copy(sliceBranches[0], sliceBranches[0] + m, io + start);
        }
    }
}

// Does the same work as process, but each unit computes its own windows, so the arena needs no
// window storage. Here a channel can run all its slices before the next one starts, since channels
// share no state.
void PrismNetwork::processPlain(ScratchArena& arena, float* const* buffers, std::uint32_t frames,
                                std::uint32_t channelsPresent)
{
    if (!prepared || frames == 0 || buffers == nullptr)
        return;
    ScopedArenaMark mark(arena);
    const std::uint32_t order = branchOrder();
    const std::uint32_t n = 1u << order;
    const std::uint32_t stagesInUse = stageCount();
    auto** branches = static_cast<float**>(arena.allocate(n * sizeof(float*)));
    auto* scratch = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * sizeof(float)));
    if (branches == nullptr || scratch == nullptr)
        return;
    for (std::uint32_t b = 0; b < n; ++b)
    {
        branches[b] = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * sizeof(float)));
        if (branches[b] == nullptr)
            return;
    }
    const float d = feedbackDelay * 0.001f * sampleRate;
    // The feedback of this block's start must already hold what the block wrote d frames
    // earlier: a delay shorter than the block runs the loop in slices no longer than it.
    std::uint32_t slice = frames;
    if (std::isfinite(d) && d < static_cast<float>(frames))
        slice = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(d));
    float* sliceBranches[maxBranches];

    for (std::uint32_t c = 0; c < channels.size() && c < channelsPresent; ++c)
    {
        Channel& channel = channels[c];
        float* io = buffers[c];
        if (io == nullptr)
            continue;
        for (std::uint32_t start = 0; start < frames; start += slice)
        {
            const std::uint32_t m = std::min(slice, frames - start);
            for (std::uint32_t b = 0; b < n; ++b)
            {
                sliceBranches[b] = branches[b] + start;
                float* branch = sliceBranches[b];
                std::copy(io + start, io + start + m, branch);
                channel.feedbackDelays[b].read(scratch, d, d, m);
                for (std::uint32_t i = 0; i < m; ++i)
                    branch[i] += scratch[i] * feedback;
            }
            for (std::uint32_t s = 0; s < stagesInUse; ++s)
            {
                for (std::uint32_t b = 0; b < n; ++b)
                {
                    // Gives back the unit's chunk after every call; otherwise the arena would fill
                    // by one chunk per branch, stage and slice.
                    ScopedArenaMark unitMark(arena);
                    channel.stages[s][b].process(sliceBranches[b], m, arena);
                }
                hadamardTransform(sliceBranches, m, order, true);
            }
            for (std::uint32_t b = 0; b < n; ++b)
            {
                // Written before the next slice begins: with d = 192, the next slice's feedback
                // starts exactly at the first sample stored here.
                channel.feedbackDelays[b].write(sliceBranches[b], m);
                channel.feedbackDelays[b].advance(m);
            }
            std::copy(sliceBranches[0], sliceBranches[0] + m, io + start);
        }
    }
}

} // namespace zeq
