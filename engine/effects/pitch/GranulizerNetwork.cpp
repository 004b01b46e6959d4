/*
 * Plays overlapping, windowed grains out of a delay line and feeds the result back into it. The
 * network turns settings in seconds and cents into samples and ratios in applyParameters, which
 * both prepare and restartFrom end with. A channel then cuts its block into chunks of at most 32
 * frames, ending early where the next grain is due, so that a grain starts on a chunk's first
 * frame. In a chunk the grains and the delayed input are summed into the output first, and then
 * the input minus a share of that sum enters the history. prepare has to come first: without a
 * line a channel leaves its buffer as it is.
 */
#include "engine/effects/pitch/GranulizerNetwork.h"

#include "engine/processing/modulation/TwisterDraws.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq
{

namespace
{

constexpr std::uint32_t longestChunk = 32;
constexpr double twoPi = 6.283185307179586;
// Tied to longestChunk: a chunk is read from the line before its own input is written there, so a
// delay of at least one full chunk keeps the reads on samples already stored. Raising the chunk
// length alone would break this.
constexpr float shortestGrainDelay = 32.0f;
constexpr float shortestDryDelay = 33.0f;

} // namespace

GranulizerChannel::GranulizerChannel(const GranulizerChannel& other)
    : dcCoefficient(other.dcCoefficient), dcState(other.dcState), delayGlide(other.delayGlide),
      delaySpreadSamples(other.delaySpreadSamples), periodSamples(other.periodSamples), density(other.density),
      jitter(other.jitter), ratio(other.ratio), detuneSpread(other.detuneSpread), mix(other.mix),
      feedback(other.feedback), direction(other.direction), densityCompensation(other.densityCompensation),
      random(other.random), countdown(other.countdown), alternateFlag(other.alternateFlag),
      grainRoom(other.grainRoom)
{
    delayLine.copyFrom<ScratchArena>(other.delayLine, nullptr);
    // A copied list brings its grains but not its spare room, and spawnGrain drops grains once
    // size reaches capacity, so the room is reserved before the grains are copied.
    grains.reserve(std::max<std::size_t>(other.grainRoom, other.grains.size()));
    grains = other.grains;
}

GranulizerChannel& GranulizerChannel::operator=(const GranulizerChannel& other)
{
    if (this == &other)
        return *this;
    delayLine.copyFrom<ScratchArena>(other.delayLine, nullptr);
    dcCoefficient = other.dcCoefficient;
    dcState = other.dcState;
    delayGlide = other.delayGlide;
    delaySpreadSamples = other.delaySpreadSamples;
    periodSamples = other.periodSamples;
    density = other.density;
    jitter = other.jitter;
    ratio = other.ratio;
    detuneSpread = other.detuneSpread;
    mix = other.mix;
    feedback = other.feedback;
    direction = other.direction;
    densityCompensation = other.densityCompensation;
    grainRoom = other.grainRoom;
    grains.reserve(std::max<std::size_t>(other.grainRoom, other.grains.size()));
    grains = other.grains;
    random = other.random;
    countdown = other.countdown;
    alternateFlag = other.alternateFlag;
    return *this;
}

std::uint32_t GranulizerChannel::minRemaining() const noexcept
{
    std::uint32_t least = std::numeric_limits<std::uint32_t>::max();
    for (const GranulizerGrain& g : grains)
    {
        // Tested before the subtraction, which is unsigned and would wrap to a huge count for a
        // grain past its end.
        if (g.position >= g.length)
            return 0;
        least = std::min(least, g.length - g.position);
    }
    return least;
}

void GranulizerChannel::spawnGrain()
{
    // A grain lasts 2 x density periods: density 1 and a period of 2400 samples give 4800, so two
    // grains overlap at an even spacing.
    const auto length = static_cast<std::uint32_t>(std::max(0.0f, (density + density) * periodSamples));
    const auto offset = static_cast<float>(drawTriangular(random, -delaySpreadSamples, 0.0, delaySpreadSamples));
    const float base = delayGlide.current() + offset;

    // About 2 x density Hann windows overlap and each averages one half, so they add up to
    // density; 1 / density brings a steady signal back to unity. The noise gain falls with the
    // square root instead, as for uncorrelated grains. densityCompensation moves between them
    // geometrically: at density 4 they are 0.25 and 1, and 0.5 gives 0.25 x 4^0.5 = 0.5.
    const float dcGain = std::min(2.0f / (2.0f * density), 1.0f);
    const float noiseGain = std::min(2.0f / std::sqrt(density), 1.0f);
    float gain = dcGain * std::pow(noiseGain / dcGain, densityCompensation);
    // Feedback pulls the gain towards the lower, steady-signal one, so that the louder setting
    // does not raise the loop gain. At 0.05 the pull is half, from 0.1 on it is complete.
    if (feedback > 0.0f)
    {
        const float k = std::min(10.0f * feedback, 1.0f);
        gain = (1.0f - k) * gain + k * dcGain;
    }

    bool forward = true;
    if (direction == Backward)
        forward = false;
    else if (direction == Alternate)
    {
        // Flipped before use: from the cleared flag the first grain runs forward, the second
        // backward.
        alternateFlag = !alternateFlag;
        forward = alternateFlag;
    }
    else if (direction == Random)
        forward = static_cast<double>(random.next()) <= 2147483647.5;

    const double detune = drawTriangular(random, -detuneSpread, 0.0, detuneSpread);
    const auto factor = static_cast<float>(std::exp2(detune * (1.0 / 1200.0)));
    const float sign = forward ? 1.0f : -1.0f;
    // The delay moves by 2 x half over the grain, centred on base. With ratio 2, forward, and
    // length 4800, half is -2400: the delay falls from base + 2400 to base - 2400, one sample per
    // frame, so the read runs at double speed. Backward at ratio 1 the delay grows two samples per
    // frame, which reads the history in reverse at normal speed.
    const float half = (1.0f - sign * ratio * factor) * static_cast<float>(length) * 0.5f;
    float startDelay = base - half;
    float endDelay = base + half;
    const float least = std::min(startDelay, endDelay);
    if (least < shortestGrainDelay)
    {
        // Both ends move by the same amount, which keeps the slope and so the pitch; the grain
        // just plays from further back.
        startDelay += shortestGrainDelay - least;
        endDelay += shortestGrainDelay - least;
    }
    if (grains.size() < grains.capacity())
        grains.push_back({startDelay, endDelay, length, 0, gain});

    const double jitterOffset = drawTriangular(random, -jitter, 0.0, jitter);
    // Jitter is a share of the period: 0.5 spreads the next start between half and one and a half
    // periods.
    countdown = static_cast<double>(periodSamples) * (1.0 + jitterOffset);
}

void GranulizerChannel::process(float* buffer, std::uint32_t frames, ScratchArena& arena)
{
    if (frames == 0 || buffer == nullptr || delayLine.getData() == nullptr)
        return;
    // The output overwrites the input in place, so w keeps the input for the history; s takes one
    // delay line read at a time. If either allocation fails the buffer is left untouched.
    auto* w = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * sizeof(float)));
    auto* s = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * sizeof(float)));
    if (w == nullptr || s == nullptr)
        return;
    const float loss = -std::min(feedback, 0.999f);
    const float dcStep = 1.0f - dcCoefficient;
    std::uint32_t g = 0;
    while (g < frames)
    {
        std::uint32_t remaining = minRemaining();
        if (remaining == 0)
        {
            // Ended grains are dropped here, at the start of a chunk, and the limit is then taken
            // again from those still playing.
            grains.erase(std::remove_if(grains.begin(), grains.end(),
                                        [](const GranulizerGrain& grain) { return grain.position >= grain.length; }),
                         grains.end());
            remaining = minRemaining();
        }
        // Whole frames until the next grain; a remainder below one counts as due now. The cap
        // keeps the conversion within 32 bits.
        auto due = [this] { return countdown > 0.0 ? static_cast<std::uint32_t>(std::min(countdown, 4.0e9)) : 0u; };
        std::uint32_t h = due();
        if (h == 0)
        {
            spawnGrain();
            h = due();
            // Written as a negated comparison so that a NaN period also takes this way out. With a
            // period of one frame or more, jitter may still leave h at 0; the chunk is then empty
            // and the next pass draws again.
            if (h == 0 && !(periodSamples >= 1.0f))
                h = 1; // a period shorter than a frame would never let the chunks move on
        }
        const std::uint32_t n = std::min({longestChunk, h, remaining, frames - g});
        float* out = buffer + g;
        std::copy(out, out + n, w + g);
        std::fill(out, out + n, 0.0f);

        for (GranulizerGrain& grain : grains)
        {
            const float inverse = 1.0f / static_cast<float>(grain.length);
            const float span = grain.endDelay - grain.startDelay;
            // The delays at both ends of the chunk come from the position, not from a running sum,
            // so rounding does not build up over a long grain.
            const float d0 = grain.startDelay + span * static_cast<float>(grain.position) * inverse;
            const float d1 = grain.startDelay + span * static_cast<float>(grain.position + n) * inverse;
            delayLine.read(s, d0, d1, n);
            const double step = twoPi / static_cast<double>(grain.length);
            for (std::uint32_t k = 0; k < n; ++k)
            {
                const auto window =
                    static_cast<float>((1.0 - std::cos(step * static_cast<double>(grain.position + k))) * 0.5);
                out[k] += s[k] * window * grain.gain;
            }
            grain.position += n;
        }

        // Skipped at a full mix, where the grains would be scaled by 1 and the dry signal by 0.
        if (1.0f - mix > 0.0f)
        {
            for (std::uint32_t k = 0; k < n; ++k)
                out[k] *= mix;
            const float from = std::max(delayGlide.current(), shortestDryDelay);
            const float to = std::max(delayGlide.peek(static_cast<std::int32_t>(n)), shortestDryDelay);
            delayLine.read(s, from, to, n);
            const float dry = 1.0f - mix;
            for (std::uint32_t k = 0; k < n; ++k)
                out[k] += s[k] * dry;
        }

        float* write = w + g;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            const float x = write[k] + out[k] * loss;
            // dcState follows the slow part of input plus feedback, and subtracting it keeps an
            // offset from building up in the loop. The clamp bounds what is stored, even if the
            // grains add up to more than unity.
            dcState += (x - dcState) * dcStep;
            write[k] = std::clamp(x - dcState, -10.0f, 10.0f);
        }
        delayLine.write(write, n);
        delayLine.advance(n);
        countdown -= n;
        delayGlide.advance(static_cast<std::int32_t>(n));
        g += n;
    }
}

// ----- network -----------------------------------------------------------------------------------------

std::uint32_t GranulizerNetwork::grainRoomFor(float maxDensity) noexcept
{
    // A density of 10 gives 21 grains, so room for 84.
    const double even = std::trunc(2.0 * static_cast<double>(std::max(maxDensity, 1.0f)) + 1.0);
    return static_cast<std::uint32_t>(std::min(4.0 * even, 4096.0));
}

double GranulizerNetwork::historySamples(float s, const Limits& limits) noexcept
{
    // Twice the longest grain, because a grain pushed up to the shortest delay has its whole
    // sweep, 2 x half, on one side. With the default limits at 48000 Hz this is 3840000 samples,
    // and a backward grain at ratio 1 needs all of it.
    const float longest = (2.0f * limits.maxPeriod) * s * (2.0f * limits.maxDensity);
    double sweep = 0.0;
    for (float r : {limits.minRatio, limits.maxRatio})
    {
        sweep = std::max(sweep, std::fabs(1.0 - static_cast<double>(r)) * longest * 0.5);
        sweep = std::max(sweep, std::fabs(1.0 + static_cast<double>(r)) * longest * 0.5);
    }
    return sweep + std::trunc(static_cast<double>(s * limits.maxDelaySpread)) +
           std::trunc(static_cast<double>(s * limits.maxDelay));
}

void GranulizerNetwork::prepare(float rate, std::uint32_t block, const Limits& limits, std::uint32_t channelCount,
                                ScratchArena* arena)
{
    sampleRate = rate;
    prepared = true;
    // Bound before the resize, so that the channels themselves are allocated there too.
    bindToArena(channels, arena);
    channels.resize(channelCount);
    blockSize = std::max<std::uint32_t>(block, 1);
    // Leaves space for the block, so that the sum passed to resize still fits 32 bits.
    const double history = std::clamp(historySamples(rate, limits), 0.0, 4.0e9 - blockSize);
    const std::uint32_t room = grainRoomFor(limits.maxDensity);
    for (GranulizerChannel& channel : channels)
    {
        channel.random.seed(static_cast<std::uint32_t>(zeq::rand()));
        channel.delayLine.resize(blockSize, blockSize + static_cast<std::uint32_t>(history), arena);
        channel.delayLine.setInterpolation(DelayLine::Linear);
        // A one-pole coefficient for a corner near 1 Hz, about 0.99987 at 48000 Hz.
        channel.dcCoefficient = static_cast<float>(std::exp(-twoPi / static_cast<double>(rate)));
        bindToArena(channel.grains, arena);
        channel.grains.reserve(room);
        channel.grainRoom = static_cast<std::uint32_t>(channel.grains.capacity());
    }
    applyParameters();
}

void GranulizerChannel::restart() noexcept
{
    delayLine.restart();
    dcState = 0.0f;
    // Back at zero, so the following applyParameters glides up from there, as after a first
    // prepare.
    delayGlide = LinearRamp{0.0f};
    delaySpreadSamples = 0.0f;
    periodSamples = 0.0f;
    density = 1.0f;
    jitter = 0.0f;
    ratio = 1.0f;
    detuneSpread = 0.0f;
    mix = 1.0f;
    feedback = 0.0f;
    direction = Forward;
    densityCompensation = 1.0f;
    grains.clear();
    countdown = 0.0;
    alternateFlag = false;
}

void GranulizerNetwork::restartFrom(const GranulizerNetwork& values) noexcept
{
    tuneCents = values.tuneCents;
    detuneSpread = values.detuneSpread;
    delay = values.delay;
    delaySpread = values.delaySpread;
    period = values.period;
    mix = values.mix;
    jitter = values.jitter;
    density = values.density;
    densityCompensation = values.densityCompensation;
    feedback = values.feedback;
    direction = values.direction;
    for (GranulizerChannel& channel : channels)
    {
        // restart puts defaults into the fields that applyParameters fills, so it must run before
        // it.
        channel.restart();
        channel.random.seed(static_cast<std::uint32_t>(zeq::rand()));
    }
    applyParameters();
}

void GranulizerNetwork::reset()
{
    for (GranulizerChannel& channel : channels)
    {
        // A grain is due on the next frame; the settings, the glide and the random sequence carry
        // on.
        channel.countdown = 0.0;
        channel.delayLine.clear();
        channel.grains.clear();
    }
}

void GranulizerNetwork::process(ScratchArena& arena, float* const* buffers, std::uint32_t frames,
                                std::uint32_t channelsPresent)
{
    for (std::uint32_t c = 0; c < channels.size() && c < channelsPresent; ++c)
    {
        ScopedArenaMark mark(arena);
        channels[c].process(buffers[c], frames, arena);
    }
}

void GranulizerNetwork::applyParameters()
{
    const float ratio = std::exp2(tuneCents * (1.0f / 1200.0f));
    for (GranulizerChannel& channel : channels)
    {
        channel.ratio = ratio;
        channel.detuneSpread = detuneSpread;
        const float target = sampleRate * delay;
        const float distance = std::fabs(target - channel.delayGlide.current());
        // The glide takes one frame per sample of change, so the delay moves by at most one sample
        // per frame: 2400 samples take 2400 frames, while 48 take the minimum of 1000. The cap
        // keeps the count within a signed 32-bit integer.
        const double frames = std::min(static_cast<double>(distance), 2.0e9);
        channel.delayGlide.setTarget(target, std::max(static_cast<std::int32_t>(frames), 1000));
        channel.delaySpreadSamples = sampleRate * delaySpread;
        channel.periodSamples = sampleRate * period;
        channel.feedback = feedback;
        channel.mix = mix;
        channel.jitter = jitter;
        channel.density = density;
        channel.densityCompensation = densityCompensation;
        channel.direction = direction;
    }
}

} // namespace zeq
