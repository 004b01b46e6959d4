/*
 * Renders one drum voice: a swept waveform and filtered white noise, each under its own envelope,
 * are mixed and run through a peaking EQ, a soft clip and a gain. The parameter fields are plain
 * values that updateFromParameters copies into the generators, filters and envelopes, at
 * preparation and at the note start. renderVoice also reads some of them itself in each span, such
 * as mix, oscFreq and distortion, and redesigns the noise filter and the EQ from voicePitch.
 * prepare has to come before the note start, because the envelope steps are worked out from the
 * sample rates it hands round. Phases, levels and elapsed times carry over from one span to the
 * next.
 */
#include "engine/oscillators/synthesis/DrumOscillatorState.h"

#include "engine/elements/StateRestart.h"
#include "engine/synth/VoiceContext.h"
#include "utils/platform/Random.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr float twoPiF = 6.2831855f;

// Rounds to float precision but stays a double, so the filter sections run on coefficients that a
// float could hold exactly.
double single(double v) noexcept
{
    return static_cast<double>(static_cast<float>(v));
}

// x^3.5 as sqrt(x) x x^2.
float power35(float x) noexcept
{
    return std::sqrt(x) * x * (x * x);
}

// One value of the shared generator as white noise in [-1, 1].
float whiteSample() noexcept
{
    // 3.0518509e-5 is 1 / 32767: a draw of 0 gives -1 and a draw of 32767 gives 1. Each call moves
    // the shared generator on, so the order of the calls decides who gets which value.
    return static_cast<float>(2 * zeq::rand()) * 3.0518509e-5f - 1.0f;
}

} // namespace

// ----- generators --------------------------------------------------------------------------------------

float DrumOscillatorState::SineOscillator::next() noexcept
{
    const float out = std::sin(twoPiF * phase);
    // The wrap keeps the phase within one cycle, so its float precision does not fade over a long
    // note. At 44100 Hz a frequency of 11025 Hz adds 0.25 per sample.
    phase = std::fmod(phase + frequency * inverseSampleRate, 1.0f);
    return out;
}

// renderVoice calls this before each sample, so the sweep acts sample by sample.
void DrumOscillatorState::WaveOscillator::setFrequency(float f) noexcept
{
    switch (selector)
    {
    case Sine:
        sine.frequency = f;
        break;
    case Triangle:
        triangle.setFrequency(f);
        break;
    case Saw:
        saw.setFrequency(f);
        break;
    case Pulse:
        pulse.setFrequency(f);
        break;
    default:
        break;
    }
}

float DrumOscillatorState::WaveOscillator::next() noexcept
{
    switch (selector)
    {
    case Sine:
        return sine.next();
    case Triangle:
        return triangle.tick();
    case Saw:
        return saw.tick();
    case Pulse:
        return pulse.tick();
    default:
        return 0.0f;
    }
}

// ----- filters -----------------------------------------------------------------------------------------

DrumOscillatorState::Biquad::Biquad() noexcept
{
    BiquadCoeffs silent;
    silent.b0 = 0.0;
    section.setCoefficients(silent);
}

// Works out the section from the angle w of the corner frequency. A quarter of the sample rate
// gives w = pi / 2; with q 0.7 the low-pass then has alpha 0.714 and h 0.583, hence b0 and b2
// 0.292, b1 0.583, a1 0 and a2 0.167, which passes a constant signal at gain 1. q is a divisor and
// must not be 0.
void DrumOscillatorState::Biquad::design(float f, float q) noexcept
{
    const double w = static_cast<double>((f * twoPiF) / sampleRate);
    const double s = std::sin(w);
    const double c = std::cos(w);
    const double alpha = s * 0.5 / static_cast<double>(q);
    // h divides every coefficient by the leading denominator term, since the section takes only
    // five and has no place for that one.
    const double h = 1.0 / (1.0 + alpha);
    BiquadCoeffs k;
    switch (mode)
    {
    case 0:
        k.b0 = (1.0 - c) * 0.5 * h;
        k.b1 = (1.0 - c) * h;
        k.b2 = k.b0;
        break;
    case 1:
        k.b0 = s * 0.5 * h;
        k.b1 = 0.0;
        k.b2 = -s * 0.5 * h;
        break;
    case 2:
        k.b0 = (1.0 + c) * 0.5 * h;
        k.b1 = -(1.0 + c) * h;
        k.b2 = k.b0;
        break;
    default:
        return;
    }
    k.a1 = -2.0 * c * h;
    k.a2 = (1.0 - alpha) * h;
    section.setCoefficients({single(k.b0), single(k.b1), single(k.b2), single(k.a1), single(k.a2)});
}

void DrumOscillatorState::Biquad::process(float* buffer, std::uint32_t frames) noexcept
{
    section.process(buffer, frames);
}

// The section peaks at a * a and the output gain is 1 / a for a boost. For +12 dB a is 1.995: the
// peak of 3.98 is scaled by 0.501 to 1.995 (+6 dB), and everything far from f drops to 0.501 (-6
// dB). At 0 dB numerator and denominator are equal and the signal passes unchanged.
void DrumOscillatorState::PeakEq::design(float f, float gainDb) noexcept
{
    const double g = static_cast<double>(gainDb);
    outputGain = g > 0.0 ? static_cast<float>(std::pow(10.0, -0.025 * g)) : 1.0f;
    const double a = std::pow(10.0, 0.025 * g);
    const double w = static_cast<double>(f) * 6.283185307179586 / static_cast<double>(sampleRate);
    const double alpha = std::sin(w) * 0.7142857142857143;
    const double d = static_cast<double>(static_cast<float>(alpha / a + 1.0));
    const double h = 1.0 / d;
    const double b1 = -2.0 * std::cos(w) * h;
    // The middle coefficient is the same above and below in a peaking section, so b1 is passed a
    // second time as a1.
    section.setCoefficients({single((1.0 + alpha * a) * h), single(b1), single((1.0 - alpha * a) * h),
                             single(b1), single((1.0 - alpha / a) * h)});
}

void DrumOscillatorState::PeakEq::process(float* buffer, std::uint32_t frames) noexcept
{
    section.process(buffer, frames);
    if (outputGain != 1.0f)
        vecScale(frames, buffer, outputGain);
}

// ----- envelopes ---------------------------------------------------------------------------------------

void DrumOscillatorState::ExpEnvelope::start(std::int32_t s) noexcept
{
    stage = s;
    if (stage == 0)
    {
        if (attack >= 1.0f / sampleRate)
        {
            // The step that climbs from 0.001 to 1 in attack * sampleRate samples: 0.01 s at 44100
            // Hz is 441 samples of about 1.0158 each.
            multiplier = std::pow(10.0f, 3.0f / (attack * sampleRate));
            level = 0.001f;
            return;
        }
        stage = 1; // an attack shorter than a sample starts in the decay
    }
    if (stage == 1)
    {
        multiplier = std::pow(10.0f, -3.0f / (sampleRate * decay));
        level = 1.0f;
        return;
    }
    // Any other stage counts as over. The elapsed time is not touched here; the note start sets it
    // back itself.
    multiplier = 0.0f;
    level = 0.0f;
}

void DrumOscillatorState::ExpEnvelope::process(float* buffer, std::uint32_t frames) noexcept
{
    const float tick = 1.0f / sampleRate;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        // Time, not level, ends a stage. Setting the level to exactly 1 drops the rounding error
        // gathered over the attack.
        if (stage == 0 && elapsed >= attack)
        {
            stage = 1;
            multiplier = std::pow(10.0f, -3.0f / (decay * sampleRate));
            level = 1.0f;
        }
        // Tested after the attack check within the same sample, so a decay of 0 goes from attack
        // to over at once.
        if ((stage == 0 || stage == 1) && elapsed >= attack + decay)
        {
            stage = 2;
            level = 0.0f;
            multiplier = 0.0f;
        }
        level *= multiplier;
        elapsed += tick;
        // 1.001001 is 1 / 0.999, which maps 0.001 to 0 and 1 to 1. The finished stage needs its
        // own 0, since a level of 0 would come out as about -0.001.
        buffer[i] = stage == 2 ? 0.0f : (level - 0.001f) * 1.001001f;
    }
}

// With an attack of 0.01 s and a decay of 0.1 s the value is 0.5 at 0.005 s and again at 0.06 s. A
// time of 0 in either part fails that part's test, so neither division meets a 0.
float DrumOscillatorState::LinearEnvelope::next() noexcept
{
    const float t = elapsed;
    float v = 0.0f;
    if (t < attack)
        v = t / attack;
    else if (t < attack + decay)
        v = 1.0f - (t - attack) / decay;
    elapsed += 1.0f / sampleRate;
    return v;
}

void DrumOscillatorState::LinearEnvelope::process(float* buffer, std::uint32_t frames) noexcept
{
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer[i] = next();
}

// ----- the state ---------------------------------------------------------------------------------------

DrumOscillatorState::DrumOscillatorState(Element* owner) noexcept : OscillatorState(owner) {}

ElementState* DrumOscillatorState::clone(ScratchArena& arena) const
{
    return new (arena) DrumOscillatorState(*this);
}

// A derived class answers false, because restartFrom treats both states as exactly this type and
// would know nothing of added fields.
bool DrumOscillatorState::restartable() const
{
    return typeid(*this) == typeid(DrumOscillatorState);
}

bool DrumOscillatorState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const DrumOscillatorState&>(prototype));
}

void DrumOscillatorState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    // A rate of 0 or less is replaced, as it is a divisor in the generators, filters and envelopes
    // below.
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    wave.sine.inverseSampleRate = 1.0f / fs;
    wave.saw.setSampleRate(fs);
    wave.triangle.setSampleRate(fs);
    wave.pulse.setSampleRate(fs);
    pitchModSine.inverseSampleRate = 1.0f / fs;
    pitchModEnvelope.sampleRate = fs;
    pitchModFilter.sampleRate = fs;
    oscEnvelope.sampleRate = fs;
    noiseLinearEnvelope.sampleRate = fs;
    noiseExpEnvelope.sampleRate = fs;
    noiseFilter.sampleRate = fs;
    eq.sampleRate = fs;
    // Comes last, because the filter designs in it read the sample rates set above.
    updateFromParameters();
}

void DrumOscillatorState::updateFromParameters() noexcept
{
    wave.selector = waveform;
    wave.setFrequency(oscFreq);

    pitchModSelector = pitchModType;
    // One rate serves all three sweeps: the sine's frequency, the corner of the noise low-pass,
    // and the inverse of the sweep time, so 5 Hz makes a fall of 0.2 s.
    pitchModSine.frequency = pitchModRate;
    // A rate of 0 holds the whole sweep depth for the whole note.
    pitchModEnvelope.decay = pitchModRate > 0.0f ? 1.0f / pitchModRate : FLT_MAX;
    pitchModFilter.mode = 0;
    pitchModFilter.design(pitchModRate, 0.7f);

    oscEnvelope.attack = oscAttack;
    oscEnvelope.decay = oscDecay;

    noiseEnvSelector = noiseEnvType;
    noiseLinearEnvelope.attack = noiseAttack;
    noiseLinearEnvelope.decay = noiseDecay;
    noiseExpEnvelope.attack = noiseAttack;
    noiseExpEnvelope.decay = noiseDecay;

    noiseFilter.mode = noiseFilterMode;
    noiseFilter.design(noiseFilterFreq, noiseFilterQ);
    eq.design(eqFreq, eqGain);
    volumeGain = dbToGain(volume);
}

void DrumOscillatorState::trigger(RenderContext& context)
{
    float velocity = 1.0f;
    if (VoiceContext* voice = context.getVoiceContext())
        velocity = static_cast<float>(voice->getTriggerEvent().data2) * 0.0078740157f;
    triggerWithVelocity(velocity);
}

void DrumOscillatorState::triggerWithVelocity(float v) noexcept
{
    // A sensitivity of 0 gives a factor of 1 whatever the velocity, and 1 gives the velocity
    // itself; 0.5 at velocity 0.5 gives 0.75.
    oscVelocityFactor = oscVelSens * v + (1.0f - oscVelSens);
    noiseVelocityFactor = noiseVelSens * v + (1.0f - noiseVelSens);
    modVelocityFactor = modVelSens * v + (1.0f - modVelSens);
    // Must run before the envelope starts below, which compute their steps from the attack and
    // decay copied here.
    updateFromParameters();
    pitchModEnvelope.elapsed = 0.0f;
    pitchModSine.phase = 0.0f;
    oscEnvelope.start(0);
    oscEnvelope.elapsed = 0.0f;
    noiseLinearEnvelope.elapsed = 0.0f;
    noiseExpEnvelope.start(0);
    noiseExpEnvelope.elapsed = 0.0f;
    // The phases (and the triangle's sign) run on from the values the state was copied with.
    wave.saw.resetHistory();
    wave.triangle.resetHistory();
    wave.pulse.resetHistory();
    // The sine does start at a fixed phase: an eighth of a cycle, so its first value is about
    // 0.707 before the envelope.
    wave.sine.phase = 0.125f;
}

// m must lie in 0 to 1, or power35 takes the root of a negative number. At 0.25 the noise gain is
// 0.5^3.5, about 0.088, beside a full oscillator; at 0.75 the two swap.
void DrumOscillatorState::mixGains(float m, float& oscillatorGain, float& noiseGain) noexcept
{
    oscillatorGain = m < 0.5f ? 1.0f : power35(2.0f * (1.0f - m));
    noiseGain = m < 0.5f ? power35(2.0f * m) : 1.0f;
}

void DrumOscillatorState::renderVoice(RenderContext& context, float* out, std::uint32_t n) noexcept
{
    if (n == 0)
        return;
    float oscillatorGain = 1.0f;
    float noiseGain = 1.0f;
    mixGains(mix, oscillatorGain, noiseGain);

    const float fs = element != nullptr && element->getSampleRate() > 0.0f ? element->getSampleRate()
                                                                           : oscEnvelope.sampleRate;
    const float nyquist = fs * 0.5f;
    const float ratio = std::exp2(voicePitch / 12.0f);
    // Holds the tracked filter frequencies 1000 Hz below Nyquist. Past Nyquist the sine in the
    // designs turns negative and the filters become unstable. At 44100 Hz the cap is 21050 Hz, so
    // a 20000 Hz filter played an octave up stops there.
    const float cap = nyquist - 1000.0f;
    eq.design(std::min(ratio * eqFreq, cap), eqGain);
    noiseFilter.design(std::min(ratio * noiseFilterFreq, cap), noiseFilterQ);

    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    auto* oscillator = static_cast<float*>(arena.allocate(sizeof(float) * n));
    auto* envelope = static_cast<float*>(arena.allocate(sizeof(float) * n));
    auto* noise = static_cast<float*>(arena.allocate(sizeof(float) * n));

    // The sweep: every modulation value of the span first (the noise sweep draws its values
    // before the noise part draws its own).
    float* sweep = envelope;
    switch (pitchModSelector)
    {
    case ExponentialSweep:
        pitchModEnvelope.process(sweep, n);
        break;
    case SineSweep:
        for (std::uint32_t i = 0; i < n; ++i)
            sweep[i] = pitchModSine.next();
        break;
    case NoiseSweep:
        for (std::uint32_t i = 0; i < n; ++i)
            sweep[i] = whiteSample();
        pitchModFilter.process(sweep, n);
        break;
    default:
        vecClear(n, sweep);
        break;
    }
    const float depth = pitchModAmount * modVelocityFactor;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // Sweep and key add up in semitones: a depth of 12 with a sweep value of 0.5 at pitch 0
        // raises oscFreq by 6 semitones, a factor of 1.414.
        float f = oscFreq * std::exp2((depth * sweep[i] + voicePitch) / 12.0f);
        if (f > nyquist)
            f = nyquist;
        wave.setFrequency(f);
        oscillator[i] = wave.next();
    }

    // The sweep values have been used by now, so their buffer can take the amplitude envelope, and
    // later the noise envelope.
    oscEnvelope.process(envelope, n);
    vecMultiply(n, envelope, oscillator);
    vecScale(n, oscillator, oscillatorGain * oscVelocityFactor);

    for (std::uint32_t i = 0; i < n; ++i)
        noise[i] = whiteSample();
    noiseFilter.process(noise, n);
    switch (noiseEnvSelector)
    {
    case ExponentialEnvelope:
        noiseExpEnvelope.process(envelope, n);
        break;
    case LinearEnvelopeKind:
        noiseLinearEnvelope.process(envelope, n);
        break;
    // An unknown envelope kind mutes the noise, and isVoiceOver then counts the noise as finished.
    default:
        vecClear(n, envelope);
        break;
    }
    vecMultiply(n, envelope, noise);
    vecScale(n, noise, noiseGain * noiseVelocityFactor);

    vecAdd3(n, oscillator, noise, out);
    eq.process(out, n);

    if (distortion != 0.0f)
    {
        // The clip is fully wet from a distortion of 0.2 on; beyond that only the drive grows,
        // from 2.5 there to 100 at 1.
        const float wet = std::min(5.0f * distortion, 1.0f);
        const float drive = std::pow(10.0f, 2.0f * distortion);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const float x = out[i];
            // The bias is about atanh(1/3): silence gives s near -1/3, which 0.75 s + 0.25 below
            // brings back to almost 0. The clip is lopsided, as its output runs from -0.5 to 1.
            const float c = x * drive * 1.3333334f - 0.34657365f;
            float s;
            // The fraction approximates tanh and reaches exactly 1 at 3 (3 * 36 / 108), so the
            // flat ends join it without a step.
            if (c < -3.0f)
                s = -1.0f;
            else if (c > 3.0f)
                s = 1.0f;
            else
                s = c * (c * c + 27.0f) / (9.0f * c * c + 27.0f);
            out[i] = x + wet * (0.75f * s + 0.25f - x);
        }
    }
    // Applied after the clip, so the volume changes the loudness but not the amount of distortion.
    vecScale(n, out, volumeGain);
}

bool DrumOscillatorState::isVoiceOver() const noexcept
{
    const bool oscillatorDone = oscEnvelope.isOver();
    bool noiseDone = true;
    if (noiseEnvSelector == ExponentialEnvelope)
        noiseDone = noiseExpEnvelope.isOver();
    else if (noiseEnvSelector == LinearEnvelopeKind)
        noiseDone = noiseLinearEnvelope.isOver();
    // A part whose mix gain is 0 is not waited for, so a long noise decay cannot hold a voice that
    // plays the oscillator alone.
    if (mix == 0.0f)
        return oscillatorDone;
    if (mix == 1.0f)
        return noiseDone;
    return oscillatorDone && noiseDone;
}

} // namespace zeq
