#pragma once

#include "engine/dsp/filters/Biquad.h"
#include "utils/platform/Random.h"

#include <cstdint>

namespace zeq
{

// One low-pass section run sample by sample in transposed direct form II, in double precision.
struct BowLowPass
{
    BiquadCoeffs c;
    double s1 = 0.0;
    double s2 = 0.0;

    void clear() noexcept
    {
        s1 = 0.0;
        s2 = 0.0;
    }
    double next(double x) noexcept
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x + s2 - c.a1 * y;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

// The bow's force and velocity factors of one stroke: the velocity rises over the attack share of
// the stroke and falls over the rest with cosine shapes bent by the slopes; the force falls from 1
// to the end level over the stroke, and to nothing within 128 samples once released.
struct BowStrokeEnvelope
{
    double forcePhase = 0.0;
    double forceStep = 0.0;
    double strokeLength = 1.0;
    double endLevel = 0.0;
    double forceMiddle = 0.5;
    double forceSwing = 0.5;
    bool released = false;
    double pulseWidth = 0.25;
    double attackSlope = 1.0;
    double releaseSlope = 1.0;
    double attackScale = 1.0;
    double releaseScale = 1.0;
    double attackLength = 0.0;
    double releaseLength = 0.0;
    double attackRate = 0.0;
    double releaseRate = 0.0;
    double attackBend = 0.0;
    double releaseBend = 0.0;
    double velocityCounter = 0.0;

    explicit BowStrokeEnvelope(double end = 0.0) noexcept : endLevel(end) {}

    void start() noexcept;
    // (force, velocity)
    void next(double& force, double& velocity) noexcept;
};

// A bow that wanders: the velocity moves in one-second legs between 0.9 and 1.1 after a first leg
// that starts low (detaché) or high (accentue), the force fades in over 64 samples, both with a
// little noise smoothed at 50 Hz; a release brings both to 0 in 128 samples.
struct BowWanderEnvelope
{
    std::int32_t startDirection = 1;
    double sampleRate = 44100.0;
    double filterPeriod = 882.0;
    double velocityTarget = 0.0;
    double velocityValue = 0.0;
    double velocityStep = 0.0;
    double forceTarget = 0.0;
    double forceValue = 0.0;
    double forceStep = 0.0;
    BowLowPass velocityFilter;
    BowLowPass forceFilter;

    explicit BowWanderEnvelope(std::int32_t direction = 1) noexcept : startDirection(direction) {}

    void prepare(double rate) noexcept;
    void start() noexcept;
    void release() noexcept;
    void next(Rand15& random, double& force, double& velocity) noexcept;
};

// Turns a note of the bowed string into bow movement: per sample a force factor and a velocity
// factor in one of nine playing modes (0 "Constant" to 8 "Manual"). Lives in every voice state.
class BowGesture
{
public:
    enum Mode : std::int32_t
    {
        Constant = 0,
        Sautille = 1,
        FastMartele = 2,
        Staccato = 3,
        Tremolo = 4,
        Detache = 5,
        Accentue = 6,
        Bouncing = 7,
        Manual = 8
    };
    static constexpr int modeCount = 9;
    // The modes' names, UTF-8.
    static const char* modeName(int mode) noexcept;

    void prepare(double sampleRate) noexcept;
    // strokeLength in samples, strokeIncrement in cycles per sample.
    void update(std::int32_t mode, double strokeLength, double strokeIncrement, double pulseWidth,
                double phaseOffset, double attackSlope, double releaseSlope, double bouncingDamp,
                double manualPosition) noexcept;
    void start() noexcept;
    void release() noexcept;
    // (force factor, velocity factor) of the next sample.
    void next(double& force, double& velocity) noexcept;

    std::int32_t getMode() const noexcept { return playingMode; }
    double getBounceAmplitude() const noexcept { return bounceAmplitude; }

private:
    static double pulse(double theta, double floor) noexcept;

    std::int32_t playingMode = Constant;
    double sautillePhase = 0.0;
    double strokeIncrement = 0.0;
    double pulseFloor = 0.0;
    double phaseOffset = 0.0;
    double tremoloPhase = 0.0;
    double tremoloIncrement = 0.0;
    BowStrokeEnvelope martele{0.0};
    BowStrokeEnvelope staccato{0.5};
    BowWanderEnvelope detache{1};
    BowWanderEnvelope accentue{-1};
    double bouncePhase = 0.0;
    double bounceIncrement = 0.0;
    double bounceAmplitude = 1.0;
    double bounceFactor = 0.9;
    double bouncePulseFloor = 0.0;
    double bouncePhaseOffset = 0.0;
    double manualTarget = 0.0;
    double manualPosition = 0.0;
    double manualStep = 0.0;
    BowLowPass manualFilter;
    double previousManualPosition = 0.0;
    double sampleRate = 44100.0;
    // The wander noise: per state, so voices never share a generator.
    Rand15 random;
};

} // namespace zeq
