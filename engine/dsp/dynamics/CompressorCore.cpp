/*
 * Turns settings in dB and milliseconds into linear gains and per-sample coefficients, then runs
 * them frame by frame in process. Each frame updates one mean square across the channels, derives
 * a compressor target and a gate target from that single level, smooths both gains and applies
 * their product to delayed input. Time setters only store their value until prepare has supplied a
 * sample rate; the other setters take effect directly. Detector, gains and look-ahead carry over
 * from block to block until reset or prepare clears them.
 */
#include "engine/dsp/dynamics/CompressorCore.h"

#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{
// The detected level is floored here (-100 dB) before any division or power.
constexpr float levelFloor = 0.00001f;
} // namespace

// A one-pole with this coefficient covers 1 - exp(-2), about 86 %, of a step in the given time: 10
// ms at 48000 Hz is 480 samples and gives exp(-2000 / 480000) = 0.99584.
float CompressorCore::timeCoefficient(float ms) const
{
    // The negated tests also catch NaN. A coefficient of 0 makes the matching step 1, so such a
    // time acts at once.
    if (!(ms > 0.0f) || !(sampleRate > 0.0))
        return 0.0f;
    return static_cast<float>(std::exp(-2000.0 / (static_cast<double>(ms) * sampleRate)));
}

void CompressorCore::updateAutoMakeup()
{
    // The compressor's gain at a level of 1.0 (0 dB), by which process divides the makeup.
    // Threshold 0.1 with ratio 4 gives 10^-0.75 = 0.178, so the output is raised by about 15 dB.
    autoMakeupGain = inverseRatio == 1.0f ? 1.0f : std::pow(1.0f / threshold, inverseRatio - 1.0f);
}

void CompressorCore::updateCompressorTimes()
{
    attack = timeCoefficient(attackMs);
    attackStep = 1.0f - attack;
    release = timeCoefficient(releaseMs);
    releaseStep = 1.0f - release;
    // The smoothers run on half and an eighth of the shorter time: 10 and 100 ms give 5 ms for the
    // gain and 1.25 ms for the level. If either time is 0, both stop smoothing.
    const float shortest = std::min(attackMs, releaseMs);
    gainSmoothing = 1.0f - timeCoefficient(0.5f * shortest);
    levelSmoothing = 1.0f - timeCoefficient(0.125f * shortest);
}

void CompressorCore::updateGateTimes()
{
    gateAttack = timeCoefficient(gateAttackMs);
    gateAttackStep = 1.0f - gateAttack;
    gateRelease = timeCoefficient(gateReleaseMs);
    gateReleaseStep = 1.0f - gateRelease;
    gateSmoothing = 1.0f - timeCoefficient(0.5f * std::min(gateAttackMs, gateReleaseMs));
}

CompressorCore::CompressorCore(const CompressorCore& other, ScratchArena* arena)
    : mix(other.mix), thresholdDb(other.thresholdDb), threshold(other.threshold), ratio(other.ratio),
      inverseRatio(other.inverseRatio), attackMs(other.attackMs), releaseMs(other.releaseMs),
      gateThresholdDb(other.gateThresholdDb), gateThreshold(other.gateThreshold), gateRatio(other.gateRatio),
      gateAttackMs(other.gateAttackMs), gateReleaseMs(other.gateReleaseMs), makeupDb(other.makeupDb),
      makeup(other.makeup), autoMakeup(other.autoMakeup), attack(other.attack), attackStep(other.attackStep),
      release(other.release), releaseStep(other.releaseStep), gateAttack(other.gateAttack),
      gateAttackStep(other.gateAttackStep), gateRelease(other.gateRelease),
      gateReleaseStep(other.gateReleaseStep), gainSmoothing(other.gainSmoothing),
      levelSmoothing(other.levelSmoothing), gateSmoothing(other.gateSmoothing),
      autoMakeupGain(other.autoMakeupGain), inverseChannels(other.inverseChannels),
      meanSquare(other.meanSquare), compGain(other.compGain), smoothedCompGain(other.smoothedCompGain),
      gateGain(other.gateGain), smoothedGateGain(other.smoothedGateGain), lookAhead(arena),
      lookAheadLength(other.lookAheadLength), writeIndex(other.writeIndex), prepared(other.prepared),
      sampleRate(other.sampleRate), channelCount(other.channelCount)
{
    // Sizes come from the source's own buffers, so a source that was never prepared copies as an
    // empty look-ahead.
    lookAhead.resize(other.lookAhead.size(), arena);
    for (std::size_t c = 0; c < other.lookAhead.size(); ++c)
    {
        const ArenaVector<float>& from = other.lookAhead[c];
        lookAhead[c].resize(from.size());
        std::copy(from.begin(), from.end(), lookAhead[c].begin());
    }
}

void CompressorCore::prepare(double rate, int, std::uint32_t channels)
{
    sampleRate = rate;
    channelCount = channels;
    prepared = true;
    const double length = std::round(rate * 0.001);
    // 44100 Hz gives 44 frames, 48000 Hz gives 48. The range test guards the cast, which is
    // undefined for values that do not fit; NaN also ends up as 1, a look-ahead without delay.
    lookAheadLength = length >= 1.0 && length < 1e7 ? static_cast<std::uint32_t>(length) : 1u;
    lookAhead.resize(channels, lookAhead.getArena());
    for (ArenaVector<float>& buffer : lookAhead)
        buffer.resize(lookAheadLength);
    threshold = dbToGain(thresholdDb);
    gateThreshold = dbToGain(gateThresholdDb);
    makeup = dbToGain(makeupDb);
    inverseChannels = channels > 0 ? 1.0f / static_cast<float>(channels) : 0.0f;
    // The updates read sampleRate and the linear threshold, so both have to be set before this
    // point.
    updateCompressorTimes();
    updateGateTimes();
    updateAutoMakeup();
    reset();
}

bool CompressorCore::restartFrom(const CompressorCore& other, double rate, std::uint32_t channels) noexcept
{
    // Has to match the length formula in prepare; otherwise the size test could accept buffers
    // that prepare then needs to grow.
    const double length = std::round(rate * 0.001);
    const std::uint32_t needed = length >= 1.0 && length < 1e7 ? static_cast<std::uint32_t>(length) : 1u;
    if (lookAhead.size() < channels)
        return false;
    for (std::uint32_t c = 0; c < channels; ++c)
        if (lookAhead[c].size() < needed)
            return false;
    // prepare recomputes the time coefficients and dB gains from these settings, but it leaves
    // mix, both ratios and the auto makeup switch alone, so those arrive only through this copy.
    mix = other.mix;
    thresholdDb = other.thresholdDb;
    threshold = other.threshold;
    ratio = other.ratio;
    inverseRatio = other.inverseRatio;
    attackMs = other.attackMs;
    releaseMs = other.releaseMs;
    gateThresholdDb = other.gateThresholdDb;
    gateThreshold = other.gateThreshold;
    gateRatio = other.gateRatio;
    gateAttackMs = other.gateAttackMs;
    gateReleaseMs = other.gateReleaseMs;
    makeupDb = other.makeupDb;
    makeup = other.makeup;
    autoMakeup = other.autoMakeup;
    attack = other.attack;
    attackStep = other.attackStep;
    release = other.release;
    releaseStep = other.releaseStep;
    gateAttack = other.gateAttack;
    gateAttackStep = other.gateAttackStep;
    gateRelease = other.gateRelease;
    gateReleaseStep = other.gateReleaseStep;
    gainSmoothing = other.gainSmoothing;
    levelSmoothing = other.levelSmoothing;
    gateSmoothing = other.gateSmoothing;
    autoMakeupGain = other.autoMakeupGain;
    inverseChannels = other.inverseChannels;
    // The rest the prepare sets; within these buffers it only shrinks them.
    prepare(rate, 0, channels);
    return true;
}

// Leaves settings and coefficients as they are. With the look-ahead zeroed, the next L - 1 output
// frames are silent.
void CompressorCore::reset()
{
    meanSquare = 0.0f;
    compGain = 1.0f;
    smoothedCompGain = 1.0f;
    gateGain = 1.0f;
    smoothedGateGain = 1.0f;
    writeIndex = 0;
    for (ArenaVector<float>& buffer : lookAhead)
        buffer.fill(0.0f);
}

void CompressorCore::setThreshold(float dB)
{
    thresholdDb = dB;
    threshold = dbToGain(dB);
    updateAutoMakeup();
}

void CompressorCore::setRatio(float r)
{
    // NaN fails the first test. A ratio between 0 and 1 is accepted and makes the gain rise above
    // 1 over the threshold.
    if (!(r > 0.0f) || !std::isfinite(r))
        return;
    ratio = r;
    inverseRatio = 1.0f / r;
    updateAutoMakeup();
}

void CompressorCore::setAttack(float ms)
{
    attackMs = ms;
    if (prepared)
        updateCompressorTimes();
}

void CompressorCore::setRelease(float ms)
{
    releaseMs = ms;
    if (prepared)
        updateCompressorTimes();
}

void CompressorCore::setGateAttack(float ms)
{
    gateAttackMs = ms;
    if (prepared)
        updateGateTimes();
}

void CompressorCore::setGateRelease(float ms)
{
    gateReleaseMs = ms;
    if (prepared)
        updateGateTimes();
}

void CompressorCore::setGateThreshold(float dB)
{
    gateThresholdDb = dB;
    gateThreshold = dbToGain(dB);
}

void CompressorCore::setMakeup(float dB)
{
    makeupDb = dB;
    makeup = dbToGain(dB);
}

void CompressorCore::process(std::uint32_t n, float* const* channels)
{
    process(n, channels, channelCount);
}

void CompressorCore::process(std::uint32_t n, float* const* channels, std::uint32_t available)
{
    if (!prepared || channelCount == 0 || channels == nullptr)
        return;
    const std::uint32_t count =
        std::min({channelCount, static_cast<std::uint32_t>(lookAhead.size()), available});
    // If the automatic gain has underflowed to 0, the division is skipped and the plain makeup
    // applies.
    const float outputScale = autoMakeup && autoMakeupGain > 0.0f ? makeup / autoMakeupGain : makeup;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (std::uint32_t c = 0; c < count; ++c)
        {
            const float x = channels[c][i];
            sum += x * x;
        }
        // Two channels at a steady 0.5 sum to 0.5; halved, that settles the mean square at 0.25, a
        // level of 0.5.
        meanSquare += (sum * inverseChannels - meanSquare) * levelSmoothing;
        const float level = std::max(std::sqrt(meanSquare), levelFloor);

        float target = 1.0f;
        // Threshold 0.1, ratio 4 and level 0.4 give 4^-0.75 = 0.354: 12 dB over the threshold
        // becomes 3 dB over.
        if (level >= threshold && inverseRatio != 1.0f)
            target = std::pow(level / threshold, inverseRatio - 1.0f);

        // The default gate threshold of -130 dB lies below the -100 dB level floor, so with it
        // this branch keeps the gate gain at 1.
        if (level > gateThreshold)
        {
            if (gateGain != 1.0f)
                gateGain = gateGain * gateAttack + gateAttackStep;
        }
        else if (level == gateThreshold)
            gateGain += (1.0f - gateGain) * gateReleaseStep;
        else
        {
            float gateTarget = 1.0f;
            // Gate ratio 3 at half the threshold gives 0.5^2 = 0.25. A level resting on the floor
            // keeps the target at 1, so the gate gain drifts back to unity in silence.
            if (gateRatio != 1.0f && level > levelFloor)
                gateTarget = std::pow(level / gateThreshold, gateRatio - 1.0f);
            gateGain += (gateTarget - gateGain) * gateReleaseStep;
        }

        // Release heads for 1, not for the target; once the gain has risen past the target, the
        // attack branch pulls it down again.
        if (target < compGain)
            compGain += (target - compGain) * attackStep;
        else
            compGain = compGain * release + releaseStep;

        smoothedCompGain += (compGain - smoothedCompGain) * gainSmoothing;
        smoothedGateGain += (gateGain - smoothedGateGain) * gateSmoothing;

        const float total = smoothedCompGain * smoothedGateGain * outputScale;
        // A total of 0.5 at mix 0.5 applies 0.75. Mix 0 gives unity gain, yet the signal still
        // passes through the look-ahead delay.
        const float applied = 1.0f + mix * (total - 1.0f);

        // The gain acts on the input of L - 1 frames earlier.
        std::uint32_t readIndex = writeIndex + 1;
        // The slot after the write position is the oldest. With L = 1 both are the same slot, so
        // writing before reading passes the current frame.
        if (readIndex >= lookAheadLength)
            readIndex = 0;
        for (std::uint32_t c = 0; c < count; ++c)
        {
            float* buffer = lookAhead[c].data();
            buffer[writeIndex] = channels[c][i];
            channels[c][i] = applied * buffer[readIndex];
        }
        writeIndex = readIndex;
    }
}

} // namespace zeq
