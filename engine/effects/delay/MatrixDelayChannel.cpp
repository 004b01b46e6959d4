/*
 * Runs one channel's delay loop in steps that the caller puts together: glideTo sets the target,
 * read takes a block at a gliding and wobbling delay, filterLoop shapes a buffer in place and
 * write stores a block. The static helpers derive line size, sub-block length and shortest delay
 * from the sample rate, and they depend on each other: a sub-block of more than one frame stays
 * shorter than the shortest read delay, so a read does not reach frames still to be written.
 * prepare has to make the line before restartFrom may be called.
 */
#include "engine/effects/delay/MatrixDelayChannel.h"

#include "utils/render/ArenaShared.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double twoPi = 6.283185307179586;

// How far the LFO may swing a read delay: the pitch ratio of the deepest wobble, over its rate.
double swingFactor() noexcept
{
    // For 20 cents this is 1 - 2^(-1/60), about 0.0115.
    return 1.0 - std::pow(2.0, -double(MatrixDelayChannel::deepestCents) / 1200.0);
}

} // namespace

std::uint32_t MatrixDelayChannel::maximumDelay(float sampleRate) noexcept
{
    const double fs = sampleRate > 0.0f ? double(sampleRate) : 0.0;
    // At 48 kHz this is 240000 samples for 5 s plus about 877.5 of swing, rounded up to 240878.
    return static_cast<std::uint32_t>(
        std::ceil(double(longestDelay) * fs + swingFactor() * fs / (twoPi * double(slowestRate))));
}

std::int32_t MatrixDelayChannel::halfShortestDelay(float sampleRate) noexcept
{
    const double f = std::floor(0.5 * 0.001 * double(sampleRate) - 2.0);
    // At 48 kHz 24 - 2 = 22. A NaN fails the comparison and gives 0, and the upper bound keeps the
    // cast in range.
    return f > 0.0 ? static_cast<std::int32_t>(std::min(f, 1.0e6)) : 0;
}

std::uint32_t MatrixDelayChannel::subBlockLength(float sampleRate) noexcept
{
    const std::int32_t f = halfShortestDelay(sampleRate);
    // 22 frames at 48 kHz; at 192 kHz the 94 available are cut to 64.
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(f, 1, 64));
}

float MatrixDelayChannel::minimumDelay(float sampleRate) noexcept
{
    return static_cast<float>(halfShortestDelay(sampleRate) + 1);
}

std::int32_t MatrixDelayChannel::glideLength(float from, float to, float sampleRate) noexcept
{
    const auto least = static_cast<std::int32_t>(0.1f * sampleRate);
    const float span = std::fabs(from - to) + 1.0f;
    // The test keeps the cast within 32 bits and sends a NaN span to the large value. At 48 kHz a
    // change of 100 samples takes the least length of 4800 frames, a change of 10000 takes 10001.
    const auto perSample = span < 2.0e9f ? static_cast<std::int32_t>(span) : 2000000000;
    return std::max(least, perSample);
}

std::uint32_t MatrixDelayChannel::phaseOffsetOf(float channelOffset) noexcept
{
    if (!(channelOffset > 0.0f))
        return 0;
    // 2^31 is half of the 32-bit phase cycle, so an offset of 0.5 gives a quarter cycle.
    return static_cast<std::uint32_t>(std::min(double(channelOffset), 1.0) * 2147483648.0);
}

void MatrixDelayChannel::prepare(float sampleRate, int blockSize, std::int32_t interpolation,
                                 std::uint32_t phaseOffset, ScratchArena* arena)
{
    auto fresh = makeSharedIn<DelayLine>(arena);
    const auto chunk = static_cast<std::uint32_t>(2 * std::clamp(blockSize, 1, 64));
    fresh->resize(chunk, maximumDelay(sampleRate), arena);
    fresh->setInterpolation(interpolation);
    // The new line is complete before it replaces the old one, which lives on for as long as
    // another holder shares it.
    line = std::move(fresh);
    lfo.phaseOffset = phaseOffset;
    lfo.table = waveTables[0];
    lfo.waveform = 0;
    lfo.setSampleRate(sampleRate);
}

void MatrixDelayChannel::restartFrom(const MatrixDelayChannel& from, float sampleRate, std::int32_t interpolation,
                                     std::uint32_t phaseOffset) noexcept
{
    lowPass = from.lowPass;
    highPass = from.highPass;
    peak = from.peak;
    delayRamp = from.delayRamp;
    currentDelay = from.currentDelay;
    lfo = from.lfo;
    // The line is used without a check, so this channel must have been prepared. It is not taken
    // from the source, which may have none.
    line->restart();
    line->setInterpolation(interpolation);
    // These settings follow the LFO copy above, which would otherwise overwrite them.
    lfo.phaseOffset = phaseOffset;
    lfo.table = waveTables[0];
    lfo.waveform = 0;
    lfo.setSampleRate(sampleRate);
}

void MatrixDelayChannel::reset()
{
    if (line)
        line->clear();
    lowPass.state = 0.0f;
    highPass.state = 0.0f;
    peak.reset();
}

bool MatrixDelayChannel::glideTo(float target, float sampleRate, float minimumReadDelay)
{
    // A ramp at 0 counts as not started yet, the value it is constructed with.
    if (delayRamp.current() == 0.0f)
    {
        delayRamp.reset(target);
        // A first read below the shortest delay would read frames not yet written.
        currentDelay = std::max(target, minimumReadDelay);
        return false;
    }
    // Restarting for an unchanged target would stretch the glide with every call, and it would not
    // arrive.
    if (delayRamp.getTarget() == target)
        return false;
    delayRamp.setTarget(target, glideLength(delayRamp.current(), target, sampleRate));
    return true;
}

void MatrixDelayChannel::setModulation(float rate, float channelOffset)
{
    lfo.setFrequency(rate);
    lfo.phaseOffset = phaseOffsetOf(channelOffset);
}

void MatrixDelayChannel::read(float* out, std::uint32_t n, float sampleRate, float minimumReadDelay,
                              float depthCents)
{
    // The delay wanted at the end of this block, before the wobble.
    const float d = std::max(delayRamp.advance(static_cast<std::int32_t>(n)), minimumReadDelay);
    // Keeps the division below finite when the LFO stands still.
    const double rate = std::max(double(lfo.frequency), 1.0e-6);
    // The swing in samples that bends the pitch by the deepest amount at this rate, then limited.
    // At 48 kHz, 1 Hz, d = 480 and n = 22 it is about 87.7, a tenth of the delay is 48 and half
    // the room above the block is 229, so 48 remains; a depth of 10 cents uses 24 of it.
    double a = swingFactor() * double(sampleRate) / (twoPi * rate);
    a = std::min(a, 0.1 * double(d));
    a = std::min(a, 0.5 * (double(d) - double(n)));
    a = std::max(a, 0.0);
    const double amp = a * double(depthCents) / double(deepestCents);
    // The LFO moves first, so its value belongs to the end of the block, as d does.
    lfo.skip(n);
    const double s = lfo.valueAt(lfo.phase + lfo.phaseOffset);
    // The delay grows by less than the n frames the write position moves, so the read position
    // keeps going forwards. What is cut off here is made up in later blocks, since change is
    // measured from currentDelay.
    const double limit = double(n) - 1.0;
    double change = double(d) + s * amp - double(currentDelay);
    change = std::isnan(change) ? 0.0 : std::clamp(change, -limit, limit);
    const double next = double(currentDelay) + change;
    if (line)
        line->read(out, currentDelay, next, n);
    else
        std::fill(out, out + n, 0.0f);
    currentDelay = static_cast<float>(next);
}

void MatrixDelayChannel::filterLoop(float* buffer, std::uint32_t n, float peakGainDb, float peakCut)
{
    lowPass.processLowPass(buffer, n);
    highPass.processHighPass(buffer, n);
    if (peakGainDb != 0.0f)
    {
        // Skipped altogether at 0 dB, where the design is the identity.
        peak.process(buffer, n);
        if (peakGainDb > 0.0f)
            for (std::uint32_t i = 0; i < n; ++i)
                buffer[i] *= peakCut;
    }
}

void MatrixDelayChannel::write(const float* in, std::uint32_t n)
{
    if (!line)
        return;
    line->write(in, n);
    line->advance(n);
}

std::int32_t MatrixDelayChannel::interpolationOf(int value) noexcept
{
    static constexpr std::int32_t modes[] = {DelayLine::Truncate, DelayLine::Linear, DelayLine::Lagrange};
    // Values outside the list go to its ends: -1 truncates, 7 uses Lagrange.
    return modes[std::clamp(value, 0, 2)];
}

void MatrixDelayChannel::setLoopFilters(float highCut, float lowCut, float peakGainDb, float peakFreq, float peakQ,
                                        float sampleRate)
{
    lowPass.setCoefficient(static_cast<float>(onePoleCoefficient(double(highCut) / sampleRate)));
    highPass.setCoefficient(static_cast<float>(onePoleCoefficient(double(lowCut) / sampleRate)));
    // Decibels become a linear gain, so 6 dB is about 1.995 and 0 dB exactly 1, which
    // designParametricPeak answers with default coefficients.
    peak.setCoefficients(designParametricPeak(std::pow(10.0, double(peakGainDb) * 0.05), double(peakFreq) / sampleRate, peakQ));
}

void MatrixDelayChannel::setInterpolation(std::int32_t mode)
{
    if (line)
        line->setInterpolation(mode);
}

BiquadCoeffs designParametricPeak(double gain, double f0, double q)
{
    if (gain == 1.0 || !(gain > 0.0) || !std::isfinite(gain))
        return {};
    // A centre that is not finite falls back to a quarter of the sample rate.
    const double f = std::clamp(std::isfinite(f0) ? f0 : 0.25, 1.0e-5, 0.49);
    const double width = std::isfinite(q) && q > 0.01 ? q : 0.01;
    const double w0 = twoPi * f;
    // Held just below pi: f0 = 0.1 with q = 2 gives a width of about 0.31, while q = 0.05 would
    // give 12.6 and is cut to 3.1.
    const double dw = std::min(w0 / width, 3.1);
    return BiquadCoeffs::makePeakPrescribedNyquist(1.0, gain, std::sqrt(gain), w0, dw);
}

} // namespace zeq
