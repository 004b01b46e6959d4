/*
 * Produces, sample by sample, the force and velocity factors that move a bow. BowGesture::update
 * hands the current settings to the mode generators, start resets their phases and envelopes, and
 * next runs only the generator of the playing mode. The stroke and wander envelopes hold their own
 * progress, while the other modes advance a phase or a position kept in the gesture. prepare must
 * come first for the rate-dependent filters, and update must come before start, because a stroke's
 * shape is worked out from the settings at its start.
 */
#include "engine/oscillators/modal/BowGesture.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kReleaseStep = -0.0078125; // of the value: 0 after 128 samples

// A draw of 0 gives 0 and a draw of 32767 gives 0.01, so the noise adds at most one percent of
// full scale and never subtracts.
double noiseDraw(Rand15& random) noexcept
{
    return static_cast<double>(random.next()) * 0.01 / 32767.0;
}

} // namespace

// ----- stroke ------------------------------------------------------------------------------------------

void BowStrokeEnvelope::start() noexcept
{
    // Everything derived here stays fixed for the stroke: a length, width or slope that update
    // changes later waits for the next start, while a new forceStep acts at once.
    forcePhase = 0.0;
    released = false;
    // Middle and swing make the cosine run from 1 to endLevel. An end level of 0.5 gives 0.75 and
    // 0.25, hence 1 at phase 0 and 0.5 at phase 1.
    forceMiddle = (1.0 + endLevel) / 2.0;
    forceSwing = (1.0 - endLevel) / 2.0;
    attackBend = 1.0 - attackSlope;
    releaseBend = 1.0 - releaseSlope;
    // Divides by the peak of cosine plus bend, so the velocity tops out at 1 whatever the slope.
    attackScale = 1.0 / (attackBend + 1.0);
    releaseScale = 1.0 / (releaseBend + 1.0);
    attackLength = strokeLength * pulseWidth;
    releaseLength = strokeLength - attackLength;
    // The angle is chosen so that the curve is exactly 0 at the far end of its share. Slope 1
    // gives bend 0 and a quarter cosine; slope 0 gives bend 1 and a half cosine. An empty share
    // gets rate 0 instead of a division by zero.
    attackRate = attackLength > 0.0 ? std::acos(-attackBend) / attackLength : 0.0;
    releaseRate = releaseLength > 0.0 ? std::acos(-releaseBend) / releaseLength : 0.0;
    // Counts up through 0, where attack turns into fall. A stroke of 1000 samples with width 0.25
    // starts at -250 and ends at 750.
    velocityCounter = -attackLength;
}

void BowStrokeEnvelope::next(double& force, double& velocity) noexcept
{
    const double k = velocityCounter;
    if (k < 0.0)
    {
        velocity = (std::cos(k * attackRate) + attackBend) * attackScale;
        velocityCounter = k + 1.0;
    }
    else if (k < releaseLength)
    {
        velocity = (std::cos(k * releaseRate) + releaseBend) * releaseScale;
        velocityCounter = k + 1.0;
    }
    else
        velocity = 0.0;

    // Past the end the force drops to 0, even when the end level is above it. Release only changes
    // the pace to 1/128 per sample: from phase 0.5 the end is 64 steps away. The velocity pays no
    // heed to it.
    if (forcePhase > 1.0)
        force = 0.0;
    else
    {
        force = std::cos(kPi * forcePhase) * forceSwing + forceMiddle;
        forcePhase += released ? 0.0078125 : forceStep;
    }
}

// ----- wander ------------------------------------------------------------------------------------------

void BowWanderEnvelope::prepare(double rate) noexcept
{
    sampleRate = rate;
    // 0.02 s is 882 samples at 44.1 kHz, and 1/882 cycle per sample is 50 Hz. A rate of 0 or below
    // falls back to 0.5.
    filterPeriod = 0.02 * rate;
    const BiquadCoeffs lowPass = BiquadCoeffs::makeLowPass(filterPeriod > 0.0 ? 1.0 / filterPeriod : 0.5,
                                                           1.0 / std::sqrt(3.0));
    velocityFilter.c = lowPass;
    forceFilter.c = lowPass;
    velocityFilter.clear();
    forceFilter.clear();
}

void BowWanderEnvelope::start() noexcept
{
    forceTarget = 1.0;
    forceValue = 0.0;
    // 1/64 per sample.
    forceStep = 0.015625;
    if (startDirection > 0)
    {
        velocityValue = 0.75;
        velocityTarget = 1.25;
    }
    else
    {
        velocityValue = 1.25;
        velocityTarget = 0.75;
    }
    // One leg lasts a second's worth of samples. A rate below 1 truncates to 0, and the velocity
    // then jumps to its target instead of dividing by zero.
    const auto n = static_cast<std::int64_t>(sampleRate);
    if (n == 0)
    {
        velocityValue = velocityTarget;
        velocityStep = 0.0;
    }
    else
        velocityStep = (velocityTarget - velocityValue) / static_cast<double>(n);
    velocityFilter.clear();
    forceFilter.clear();
}

void BowWanderEnvelope::release() noexcept
{
    // The steps are taken from the values reached so far, so both arrive at 0 together. A second
    // call halfway would begin another 128 samples from what is left.
    velocityTarget = 0.0;
    velocityStep = velocityValue * kReleaseStep;
    forceTarget = 0.0;
    forceStep = forceValue * kReleaseStep;
}

void BowWanderEnvelope::next(Rand15& random, double& force, double& velocity) noexcept
{
    const double fx = forceValue + noiseDraw(random);
    forceValue += forceStep;
    // Adding the step many times gathers rounding error, so an exact comparison could miss the
    // target and let the value run on.
    if (std::fabs(forceTarget - forceValue) <= 1e-10)
        forceStep = 0.0;
    force = forceFilter.next(fx);

    const double v = velocityValue + velocityStep;
    const double vx = velocityValue + noiseDraw(random);
    velocityValue = v;
    if (std::fabs(velocityTarget - v) <= 1e-10)
    {
        velocityStep = 0.0;
        // A released bow stays at rest; a playing one starts its next leg.
        if (velocityTarget != 0.0)
        {
            const auto n = static_cast<std::int64_t>(sampleRate);
            // The first leg's end decides the direction: 1.25 heads for 0.9 and 0.75 for 1.1,
            // after which the legs alternate.
            velocityTarget = static_cast<float>(v) <= 1.0f ? 1.1 : 0.9;
            if (n == 0)
            {
                velocityValue = velocityTarget;
                velocityStep = 0.0;
            }
            else
                velocityStep = (velocityTarget - v) / static_cast<double>(n);
        }
    }
    velocity = velocityFilter.next(vx);
}

// ----- the gesture -------------------------------------------------------------------------------------

const char* BowGesture::modeName(int mode) noexcept
{
    // Indexed by Mode, so the order must follow the enum. The escaped bytes are the UTF-8 form of
    // the accented e, independent of the source file's encoding.
    static const char* const names[modeCount] = {"Constant",  "Sautill\xC3\xA9", "Fast Martel\xC3\xA9",
                                                 "Staccato",  "Tremolo",         "Detach\xC3\xA9",
                                                 "Accentue",  "Bouncing",        "Manual"};
    return mode >= 0 && mode < modeCount ? names[mode] : "";
}

void BowGesture::prepare(double rate) noexcept
{
    detache.prepare(rate);
    accentue.prepare(rate);
    manualFilter.c = BiquadCoeffs::makeLowPass(rate > 0.0 ? 10.0 / rate : 0.0, 1.0 / std::sqrt(2.0));
    manualFilter.clear();
    sampleRate = rate;
    previousManualPosition = 0.0;
    manualTarget = 0.0;
    manualPosition = 0.0;
    manualStep = 0.0;
}

void BowGesture::update(std::int32_t mode, double strokeLength, double increment, double pulseWidth,
                        double offset, double attackSlope, double releaseSlope, double bouncingDamp,
                        double manual) noexcept
{
    playingMode = mode;
    // The force phase covers 0 to 1 in one stroke. Without a length, the step of 2 ends the force
    // after a single sample.
    const double step = strokeLength > 0.0 ? 1.0 / strokeLength : 2.0;
    martele.forceStep = step;
    martele.strokeLength = strokeLength;
    martele.pulseWidth = pulseWidth;
    martele.attackSlope = attackSlope;
    martele.releaseSlope = releaseSlope;
    // Staccato isn't given the slopes and keeps its own, both 1.
    staccato.forceStep = step;
    staccato.strokeLength = strokeLength;
    staccato.pulseWidth = pulseWidth;

    strokeIncrement = increment;
    tremoloIncrement = increment;
    bounceIncrement = increment;

    // The floor places the pulse's zero crossings at plus and minus pi times the width. Width 0.25
    // gives c = 0.707 and a floor of -2.414; the pulse then reaches 0 at an eighth of a cycle
    // either side of its peak, a quarter in all.
    const double c = std::cos(kPi * pulseWidth);
    // Pulse width 1 gives c = -1 and the raised cosine; c = 1 (no width) gives no pulse.
    const double floor = c != 1.0 ? c / (c - 1.0) : 0.0;
    pulseFloor = floor;
    bouncePulseFloor = floor;
    phaseOffset = offset;
    bouncePhaseOffset = offset;

    bounceFactor = 1.0 - bouncingDamp;

    manualTarget = manual;
    // Reaches the target in 128 samples if no update comes sooner. With updates every 64 samples,
    // each covers half of the remaining gap: 0.5, 0.75, 0.875 on the way from 0 to 1.
    manualStep = (manualTarget - manualPosition) / 128.0;
}

void BowGesture::start() noexcept
{
    sautillePhase = 0.0;
    tremoloPhase = 0.0;
    bouncePhase = 0.0;
    bounceAmplitude = 1.0;
    martele.start();
    staccato.start();
    detache.start();
    accentue.start();
    manualFilter.clear();
    previousManualPosition = 0.0;
    // A new noise sequence per note, from the process-wide generator (lock-free).
    const auto high = static_cast<std::uint32_t>(zeq::rand());
    random.seed((high << 15) ^ static_cast<std::uint32_t>(zeq::rand()));
}

void BowGesture::release() noexcept
{
    // The phase-driven modes and Manual have no release of their own and keep moving; the voice
    // state damps the string at the same moment.
    martele.released = true;
    staccato.released = true;
    detache.release();
    accentue.release();
}

double BowGesture::pulse(double theta, double floor) noexcept
{
    // Scaled so that the peak stays 1 for any floor; a negative floor narrows the pulse, and the
    // part below 0 is cut.
    return std::max(0.0, std::cos(theta) * (1.0 - floor) + floor);
}

void BowGesture::next(double& force, double& velocity) noexcept
{
    switch (playingMode)
    {
    case Sautille:
    {
        const double p = sautillePhase;
        // The force runs at twice the velocity's rate, one pulse for each direction of the bow. An
        // offset of 0.5 puts the pulses at p = 0.25 and 0.75, where the bow is fastest.
        force = pulse(4.0 * kPi * p - 2.0 * kPi * phaseOffset, pulseFloor);
        velocity = std::sin(2.0 * kPi * p);
        sautillePhase = p + strokeIncrement;
        return;
    }
    case FastMartele:
        martele.next(force, velocity);
        return;
    case Staccato:
        staccato.next(force, velocity);
        return;
    case Tremolo:
    {
        const double s = std::sin(2.0 * kPi * tremoloPhase);
        // One direction presses harder: 1.1 falling to 1.05 at full speed, against 0.9 falling to
        // 0.85 in the other.
        force = s > 0.0 ? 1.1 - 0.05 * s : 0.9 + 0.05 * s;
        velocity = s;
        tremoloPhase = std::fmod(tremoloPhase + tremoloIncrement, 1.0);
        return;
    }
    case Detache:
        detache.next(random, force, velocity);
        return;
    case Accentue:
        accentue.next(random, force, velocity);
        return;
    case Bouncing:
    {
        const double a = bounceAmplitude;
        // Written as a negation so that a NaN also counts as finished. The bow then rests until
        // start sets the amplitude back to 1.
        if (!(a > 1e-5))
        {
            force = 0.0;
            velocity = 0.0;
            return;
        }
        const double p = bouncePhase;
        velocity = std::sin(2.0 * kPi * p);
        force = a * pulse(4.0 * kPi * p - 2.0 * kPi * bouncePhaseOffset, bouncePulseFloor);
        // Lower bounces are shorter. With increment 0.001 and damping 0.1, the cycles last about
        // 1000, 900 and 810 samples, each weaker by the same factor.
        double next = p + bounceIncrement / a;
        if (next >= 1.0)
        {
            next -= 1.0;
            bounceAmplitude = a * bounceFactor;
            // A bounce shorter than one sample ends the bouncing.
            if (!(bounceAmplitude > 0.0) || bounceIncrement / bounceAmplitude > 1.0)
                bounceAmplitude = 0.0;
        }
        bouncePhase = next;
        return;
    }
    case Manual:
    {
        const double q = manualPosition;
        const double moved = q + manualStep;
        if (std::fabs(manualTarget - moved) <= 1e-10)
            manualStep = 0.0;
        manualPosition = moved;
        // The position's change per second, smoothed at 10 Hz, becomes the velocity.
        const double x = (q - previousManualPosition) * sampleRate;
        previousManualPosition = q;
        const double y = manualFilter.next(x);
        velocity = std::clamp(y, -1.0, 1.0);
        const double v2 = velocity * velocity;
        // Ties the force to the movement so that a resting bow doesn't press: velocity 0 gives 0,
        // 0.01 gives k = 1 and force 0.5, and 0.1 already gives 0.9999.
        const double k = v2 * v2 * 1e8;
        force = k / (k + 1.0);
        return;
    }
    // Constant lands here, and so does an unknown mode: the bow factors leave force and velocity
    // unchanged.
    default:
        force = 1.0;
        velocity = 1.0;
        return;
    }
}

} // namespace zeq
