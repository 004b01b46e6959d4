// The drum oscillator and its voice: the mix law, the distortion's constant on silence, the
// envelopes, the sweeps, the texts and the rate control, one-shot voices, and drum patch files.
#include "../OscillatorTestSupport.h"

#include "engine/oscillators/synthesis/DrumOscillator.h"
#include "engine/oscillators/synthesis/DrumOscillatorState.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/TempFolder.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

// Frames per second for the voice runs below: 4800 frames last 0.1 s and 480 last 10 ms.
constexpr float rate = 48000.0f;

// Plays one note on the given drum and returns what was rendered. Each call builds its own
// harness, so two runs of one drum can be compared with different notes, velocities or parameters.
// By default the run does not stop when the voice finishes, so tests can index the output up to
// the requested frame count.
zeqtest::VoiceRun play(DrumOscillator& drum, int note = 60, std::uint64_t frames = 4800, int velocity = 100,
                       bool stopWhenFinished = false)
{
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.velocity = velocity;
    script.maxFrames = frames;
    script.stopWhenFinished = stopWhenFinished;
    return harness.playDirect(drum, script);
}

// ----- the mix law -------------------------------------------------------------------------------------

struct MixCase
{
    // The mix position, the linear gain expected for each part, and the text the parameter should
    // show for it.
    float mix;
    float oscillator;
    float noise;
    const char* text;
};

// Runs once for each row of the table of mix positions below.
class DrumMixLaw : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(DrumMixLaw, KeepsBothPartsFullAtTheCentre)
{
    const MixCase c = GetParam();
    // Neither gain can be negative, so a result that mixGains failed to write would show up.
    float oscillator = -1.0f, noise = -1.0f;
    DrumOscillatorState::mixGains(c.mix, oscillator, noise);
    EXPECT_NEAR(oscillator, c.oscillator, 1e-4f);
    EXPECT_NEAR(noise, c.noise, 1e-4f);
    // The text is looked up through the registry without an element, since the mix text depends on
    // the value alone.
    EXPECT_EQ(ParameterRegistry::instance().findFloat(DrumOscillator::mixId()).valueToText(nullptr, c.mix),
              c.text);
}

// Up to the centre the oscillator stays at 1 and the noise fits (2 x mix)^3.5: at 0.25 that is
// 0.5^3.5 = 0.0883883, or -21.07 dB. Above the centre the two change places. A gain of 0 has no
// finite decibel value and is written as -400 dB.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrumMixLaw,
    ::testing::Values(MixCase{0.0f, 1.0f, 0.0f, "OSC: 0.00 dB / NOISE: -400.00 dB"},
                      MixCase{0.25f, 1.0f, 0.0883883f, "OSC: 0.00 dB / NOISE: -21.07 dB"},
                      MixCase{0.5f, 1.0f, 1.0f, "OSC: 0.00 dB / NOISE: 0.00 dB"},
                      MixCase{0.75f, 0.0883883f, 1.0f, "OSC: -21.07 dB / NOISE: 0.00 dB"},
                      MixCase{1.0f, 0.0f, 1.0f, "OSC: -400.00 dB / NOISE: 0.00 dB"}));

TEST(DrumOscillator, MixZeroSilencesTheNoiseAndOneTheOscillator)
{
    DrumOscillator osc;
    osc.setFloatParameter(DrumOscillator::mixId(), 0.0f);
    // A decay of 1 s keeps the level up over the 0.2 s that are rendered.
    osc.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    DrumOscillator noise;
    noise.setFloatParameter(DrumOscillator::mixId(), 1.0f);
    noise.setFloatParameter(DrumOscillator::noiseDecayId(), 1.0f);
    // The oscillator keeps a long decay here too, so that the mix, and not a faded envelope, is
    // what has to silence it.
    noise.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    // Mix 0 is a clean sine; Mix 1 is noise without the sine's period.
    const zeqtest::VoiceRun a = play(osc, 69, 9600);
    // Note 69 is 9 semitones above the base note 60, so the starting 1000 Hz becomes 1681.79 Hz.
    // The first 10 ms are left out of the measurement.
    EXPECT_NEAR(osctest::measureFrequency(a.channels[0], rate, 480), 1000.0 * std::pow(2.0, 9.0 / 12.0),
                0.05);
    const zeqtest::VoiceRun b = play(noise, 69, 9600);
    EXPECT_GT(b.peak(0), 0.1f);
    // Correlates the noise with the sine the oscillator would have played, at the same frequency
    // and with its starting phase of a quarter pi. A leaking oscillator would add up over the 9120
    // frames, while noise averages out towards 0.
    double along = 0.0;
    for (std::size_t i = 480; i < 9600; ++i)
        along += static_cast<double>(b.channels[0][i]) *
                 std::sin(2.0 * M_PI * 1681.79 / rate * static_cast<double>(i) + M_PI / 4.0);
    EXPECT_LT(std::fabs(along) / 9120.0, 0.01);
}

// ----- distortion --------------------------------------------------------------------------------------

struct DistortionCase
{
    // The distortion setting and the constant level it should leave in the output when nothing
    // goes in.
    float amount;
    float constant;
};

// Runs once for each distortion amount in the table below.
class DrumDistortion : public ::testing::TestWithParam<DistortionCase>
{
};

TEST_P(DrumDistortion, TurnsSilenceIntoItsBias)
{
    const DistortionCase c = GetParam();
    DrumOscillator drum;
    // Silence in: no noise, and the oscillator gone at velocity 0.
    drum.setFloatParameter(DrumOscillator::mixId(), 0.0f);
    // Full sensitivity makes velocity 0 scale the oscillator to nothing, while the long decay
    // keeps the voice going for the whole run.
    drum.setFloatParameter(DrumOscillator::oscVelSensId(), 1.0f);
    drum.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    drum.setFloatParameter(DrumOscillator::distortionId(), c.amount);
    // Velocity 0 is the last argument. The tolerance of 2e-7 is far below the smallest constant
    // expected, so the bias is told from plain silence.
    const zeqtest::VoiceRun run = play(drum, 60, 2000, 0);
    for (float v : run.channels[0])
        ASSERT_NEAR(v, c.constant, 2e-7f);
}

// The bias grows in proportion up to 0.2, where it is twice the value at 0.1, and is the same at
// 1.0. With no distortion silence stays exactly silent.
INSTANTIATE_TEST_SUITE_P(Amounts, DrumDistortion,
                         ::testing::Values(DistortionCase{0.0f, 0.0f}, DistortionCase{0.1f, -0.00051785f},
                                           DistortionCase{0.2f, -0.0010357f},
                                           DistortionCase{1.0f, -0.0010357f}));

TEST(DrumOscillator, VelocityZeroWithFullSensitivitySilencesThatPart)
{
    DrumOscillator drum;
    drum.setFloatParameter(DrumOscillator::noiseVelSensId(), 1.0f);
    drum.setFloatParameter(DrumOscillator::mixId(), 1.0f);
    drum.setFloatParameter(DrumOscillator::noiseDecayId(), 1.0f);
    // The same drum is played twice and only the velocity differs, so the noise heard in the
    // second run shows that the mix and the decay were not what silenced the first.
    EXPECT_EQ(play(drum, 60, 2000, 0).peak(0), 0.0f);
    EXPECT_GT(play(drum, 60, 2000, 127).peak(0), 0.1f);
    // ModVelSens 1 at velocity 0 takes the sweep away: the sine stays at its frequency.
    DrumOscillator swept;
    swept.setFloatParameter(DrumOscillator::mixId(), 0.0f);
    swept.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    // 24 semitones are two octaves, a factor of 4. With a rate of 0 the depth is held and does not
    // sweep away, so full velocity gives a steady 4000 Hz and velocity 0 leaves 1000 Hz.
    swept.setFloatParameter(DrumOscillator::pitchModAmountId(), 24.0f);
    swept.setFloatParameter(DrumOscillator::pitchModRateId(), 0.0f);
    swept.setFloatParameter(DrumOscillator::modVelSensId(), 1.0f);
    EXPECT_NEAR(osctest::measureFrequency(play(swept, 60, 9600, 0).channels[0], rate, 100), 1000.0, 0.05);
    EXPECT_NEAR(osctest::measureFrequency(play(swept, 60, 9600, 127).channels[0], rate, 100), 4000.0, 0.2);
}

// ----- envelopes ---------------------------------------------------------------------------------------

TEST(DrumOscillatorState, LinearEnvelopeRisesThenFalls)
{
    // At 1000 frames a second an index is a time in milliseconds: the attack takes frames 0 to 500
    // and the decay the next 200. Level 0.5 is therefore due at frame 250 and again at frame 600.
    DrumOscillatorState::LinearEnvelope e;
    e.attack = 0.5f;
    e.decay = 0.2f;
    e.sampleRate = 1000.0f;
    std::vector<float> v(800);
    e.process(v.data(), 800);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_NEAR(v[250], 0.5f, 1e-3f);
    EXPECT_NEAR(v[499], 0.998f, 1e-3f);
    EXPECT_NEAR(v[500], 1.0f, 1e-3f);
    EXPECT_NEAR(v[600], 0.5f, 1e-3f);
    EXPECT_NEAR(v[699], 0.005f, 1e-3f);
    // Frame 700 is the edge where the decay reaches 0 and is left unchecked, since rounding may
    // leave a trace there. From 701 on the output must be exactly 0.
    for (std::size_t i = 701; i < 800; ++i)
        EXPECT_EQ(v[i], 0.0f) << i;
    EXPECT_TRUE(e.isOver());
}

TEST(DrumOscillator, ALinearNoiseEnvelopeEndsTheVoiceAtItsEnd)
{
    // Made with new because playInProgram takes the drum by pointer; the test does not delete it
    // afterwards.
    auto* drum = new DrumOscillator();
    drum->setFloatParameter(DrumOscillator::mixId(), 1.0f);
    // Type 1 is the linear envelope.
    drum->setIntParameter(DrumOscillator::noiseEnvTypeId(), 1);
    drum->setFloatParameter(DrumOscillator::noiseAttackId(), 0.5f);
    drum->setFloatParameter(DrumOscillator::noiseDecayId(), 0.2f);
    drum->setFloatParameter(DrumOscillator::noiseFilterFreqId(), 20000.0f);
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.maxFrames = static_cast<std::uint64_t>(rate);
    const zeqtest::VoiceRun run = harness.playInProgram(drum, script);
    ASSERT_TRUE(run.finished);
    std::printf("linear noise envelope: voice over after %.4f s\n", run.finishedAt / rate);
    // 0.5 s of attack and 0.2 s of decay: the voice has to end with the envelope, well before the
    // limit of one second.
    EXPECT_NEAR(run.finishedAt / rate, 0.7, 0.005);
    // Loudest at 0.5 s, quieter on both sides.
    const auto loudness = [&run](double t)
    {
        double sum = 0.0;
        const auto at = static_cast<std::size_t>(t * rate);
        for (std::size_t i = at - 240; i < at + 240; ++i)
            sum += static_cast<double>(run.channels[0][i]) * run.channels[0][i];
        return std::sqrt(sum / 480.0);
    };
    // The envelope is at half level both at 0.25 s, midway up, and at 0.6 s, midway down. The
    // expected ratio is thus 2, and asking for 1.5 leaves room for the noise's own variation.
    EXPECT_GT(loudness(0.5), 1.5 * loudness(0.25));
    EXPECT_GT(loudness(0.5), 1.5 * loudness(0.6));
    EXPECT_NEAR(loudness(0.25) / loudness(0.5), 0.5, 0.1);
}

TEST(DrumOscillatorState, ExponentialEnvelopeSpansSixtyDecibelsEachWay)
{
    DrumOscillatorState::ExpEnvelope e;
    e.attack = 0.1f;
    e.decay = 0.2f;
    e.sampleRate = 1000.0f;
    // The stage and level are set here, before process, from the attack and sample rate given
    // above; those fields have to be filled in first.
    e.start(0);
    std::vector<float> v(400);
    e.process(v.data(), 400);
    // The written value maps 0.001 .. 1 onto 0 .. 1: halfway in decibels (-30 dB) at half the
    // attack and at half the decay; full level where the decay begins, silence after it.
    const float halfway = (std::sqrt(0.001f) - 0.001f) * 1.001001f;
    EXPECT_LT(v[0], 0.001f);
    // With 100 frames of attack and 200 of decay, the strict rise is checked up to frame 98 and
    // the strict fall from frame 102. The frames around the peak are left out, as they are around
    // the end near frame 300.
    for (std::size_t i = 1; i < 99; ++i)
        EXPECT_GT(v[i], v[i - 1]) << i;
    EXPECT_NEAR(v[49], halfway, 0.08f * halfway);
    EXPECT_NEAR(v[100], 1.0f, 0.05f);
    for (std::size_t i = 102; i < 298; ++i)
        EXPECT_LT(v[i], v[i - 1]) << i;
    EXPECT_NEAR(v[199], halfway, 0.08f * halfway);
    for (std::size_t i = 301; i < 400; ++i)
        EXPECT_EQ(v[i], 0.0f) << i;
    EXPECT_TRUE(e.isOver());
    // An attack shorter than a sample starts at full level in the decay.
    DrumOscillatorState::ExpEnvelope quick;
    // 0.0001 s at 1000 frames a second is a tenth of a frame, so there is no attack to play and
    // start() goes straight to stage 1, the decay.
    quick.attack = 0.0001f;
    quick.sampleRate = 1000.0f;
    quick.start(0);
    EXPECT_EQ(quick.stage, 1);
    EXPECT_FLOAT_EQ(quick.level, 1.0f);
}

TEST(DrumOscillator, EndsItsVoiceWhenItsEnvelopesAreOver)
{
    // A drum that is only asked the question, kept apart from the one handed to the harness below.
    DrumOscillator probe;
    EXPECT_TRUE(probe.endsVoiceItself());
    auto* drum = new DrumOscillator();
    // The oscillator's decay outlasts the noise's, and the voice must wait for the longer one:
    // 0.25 s, not 0.1 s.
    drum->setFloatParameter(DrumOscillator::oscDecayId(), 0.25f);
    drum->setFloatParameter(DrumOscillator::noiseDecayId(), 0.1f);
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    // The note is let go after 10 ms, long before either decay ends, which shows that a drum plays
    // as a one-shot.
    script.releaseAt = 480; // the release changes nothing
    script.maxFrames = static_cast<std::uint64_t>(rate);
    const zeqtest::VoiceRun run = harness.playInProgram(drum, script);
    ASSERT_TRUE(run.finished);
    EXPECT_NEAR(run.finishedAt / rate, 0.25, 0.005);
}

// ----- the start of a voice ----------------------------------------------------------------------------

TEST(DrumOscillator, WaveformsStartAsTheirHistoriesGive)
{
    DrumOscillator sine;
    sine.setFloatParameter(DrumOscillator::mixId(), 0.0f);
    sine.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    // The sine begins an eighth of a period in, at sin(pi / 4) = 0.7071, and not at zero.
    EXPECT_NEAR(play(sine, 60, 64).channels[0][0], std::sin(M_PI / 4.0), 1e-3);

    DrumOscillator saw;
    // Waveform 2 is the saw.
    saw.setIntParameter(DrumOscillator::waveformId(), 2);
    saw.setFloatParameter(DrumOscillator::mixId(), 0.0f);
    saw.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    saw.setFloatParameter(DrumOscillator::oscFreqId(), 300.0f);
    const std::vector<float> s = play(saw, 60, 64).channels[0];
    // The first two frames carry the scaled parabola: about fs / (8 f).
    EXPECT_NEAR(s[0], rate / (8.0f * 300.0f), 1.0f);
    EXPECT_NEAR(s[1], rate / (8.0f * 300.0f), 1.0f);
    // By frame 10, still early in the saw's period of 160 frames, the start has passed and the
    // wave is back within about 1.
    EXPECT_LE(std::fabs(s[10]), 1.05f);
}

TEST(DrumOscillator, FrequenciesAreHeldBelowHalfTheRate)
{
    DrumOscillator drum;
    drum.setFloatParameter(DrumOscillator::mixId(), 0.0f);
    drum.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    // 20000 Hz an octave up would be 40000 Hz, above the limit of 24000 Hz.
    drum.setFloatParameter(DrumOscillator::oscFreqId(), 20000.0f);
    // Note 72 asks for 40 kHz: the sine runs at half the rate, alternating around its start.
    const std::vector<float> x = play(drum, 72, 256).channels[0];
    // At half the rate the phase moves half a period each frame, so the sign flips from one frame
    // to the next and the product of neighbours is negative. This shows because the sine does not
    // start at a zero crossing, where the frames would stay near 0.
    for (std::size_t i = 1; i < 200; ++i)
        EXPECT_LT(x[i] * x[i - 1], 0.0f) << i;
}

TEST(DrumOscillator, NoteTrackingScalesTheNotesDistanceFromBaseNote)
{
    struct Case
    {
        // The amount of tracking, the note played and the frequency that should result from a
        // setting of 500 Hz.
        float tracking;
        int note;
        double frequency;
    };
    // The frequency is 500 x 2^(tracking x (note - 60) / 12). Note 84 at tracking 0.5 is 24 x 0.5
    // = 12 semitones up, so 1000 Hz; note 48 at full tracking is an octave down, 250 Hz; at
    // tracking 0 the note makes no difference.
    for (const Case& c :
         {Case{0.0f, 72, 500.0}, Case{1.0f, 72, 1000.0}, Case{1.0f, 48, 250.0}, Case{0.5f, 84, 1000.0}})
    {
        DrumOscillator drum;
        drum.setFloatParameter(DrumOscillator::mixId(), 0.0f);
        drum.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
        drum.setFloatParameter(DrumOscillator::oscFreqId(), 500.0f);
        drum.setFloatParameter(Oscillator::noteTrackingId(), c.tracking);
        const double f = osctest::measureFrequency(play(drum, c.note, 9600).channels[0], rate, 100);
        // The tolerance is relative, one part in ten thousand, so low and high notes are held to
        // the same accuracy in pitch.
        EXPECT_NEAR(f, c.frequency, c.frequency * 1e-4) << c.tracking << " " << c.note;
    }
}

TEST(DrumOscillator, AnExponentialSweepWithoutRateHoldsTheWholeDepth)
{
    DrumOscillator drum;
    drum.setFloatParameter(DrumOscillator::mixId(), 0.0f);
    drum.setFloatParameter(DrumOscillator::oscDecayId(), 1.0f);
    drum.setFloatParameter(DrumOscillator::oscFreqId(), 200.0f);
    // 12 semitones double the 200 Hz, so the held depth gives 400 Hz for the whole run.
    drum.setFloatParameter(DrumOscillator::pitchModAmountId(), 12.0f);
    drum.setFloatParameter(DrumOscillator::pitchModRateId(), 0.0f);
    const std::vector<float> x = play(drum, 60, 24000).channels[0];
    EXPECT_NEAR(osctest::measureFrequency(x, rate, 100), 400.0, 0.05);
    // A rate of 10 Hz sweeps down to the base frequency in 0.1 s.
    drum.setFloatParameter(DrumOscillator::pitchModRateId(), 10.0f);
    const std::vector<float> y = play(drum, 60, 24000).channels[0];
    // The measurement starts at 0.12 s, just after the 0.1 s sweep is over; taken earlier it would
    // mix in the falling pitch.
    EXPECT_NEAR(osctest::measureFrequency(y, rate, static_cast<std::size_t>(0.12 * rate)), 200.0, 0.05);
}

// ----- texts and the rate control ----------------------------------------------------------------------

struct FrequencyText
{
    // A frequency and the text expected for it.
    float hz;
    const char* text;
};

// Runs once for each frequency in the table below.
class DrumFrequencyTexts : public ::testing::TestWithParam<FrequencyText>
{
};

// The text is checked twice, from the drum's own function and through the registry, so a parameter
// registered with another formatter would fail.
TEST_P(DrumFrequencyTexts, ShowTheNoteAndItsCents)
{
    const FrequencyText c = GetParam();
    EXPECT_EQ(DrumOscillator::frequencyToText(c.hz), c.text);
    EXPECT_EQ(ParameterRegistry::instance().findFloat(DrumOscillator::oscFreqId()).valueToText(nullptr, c.hz),
              c.text);
}

// Octaves are numbered so that 440 Hz is A3, and kHz starts at 1000. The cents are counted from
// the nearest note and cut towards zero: 20 Hz lies 48.7 cents above D#-1 and shows +48, and 256
// Hz lies 37.6 below C3 and shows -37. 15000 Hz would be note 130, past the highest MIDI note 127,
// so no note is shown.
INSTANTIATE_TEST_SUITE_P(Cases, DrumFrequencyTexts,
                         ::testing::Values(FrequencyText{1000.0f, "1.00 kHz (B4 +21 cents)"},
                                           FrequencyText{440.0f, "440.0 Hz (A3 +0 cents)"},
                                           FrequencyText{20.0f, "20.0 Hz (D#-1 +48 cents)"},
                                           FrequencyText{256.0f, "256.0 Hz (C3 -37 cents)"},
                                           FrequencyText{12000.0f, "12.00 kHz (F#8 +23 cents)"},
                                           FrequencyText{15000.0f, "15.00 kHz"}));

TEST(DrumOscillator, ReadsFrequenciesAsNumbersOrNotes)
{
    float hz = 0.0f;
    EXPECT_TRUE(DrumOscillator::textToFrequency(String("250"), hz));
    EXPECT_FLOAT_EQ(hz, 250.0f);
    EXPECT_TRUE(DrumOscillator::textToFrequency(String("A3"), hz));
    EXPECT_FLOAT_EQ(hz, 440.0f);
    // Note names are read in either case, and with the same octave numbering as the texts: C3 is
    // middle C.
    EXPECT_TRUE(DrumOscillator::textToFrequency(String("c3"), hz));
    EXPECT_NEAR(hz, 261.6256f, 1e-3f);
    EXPECT_TRUE(DrumOscillator::textToFrequency(String("A4"), hz));
    EXPECT_FLOAT_EQ(hz, 880.0f);
    // Text that is neither a number nor a note is refused through the return value.
    EXPECT_FALSE(DrumOscillator::textToFrequency(String("loud"), hz));
}

TEST(DrumOscillator, OtherTexts)
{
    EXPECT_EQ(DrumOscillator::semitonesToText(-12.5f), "-12.50 sm");
    const char* waveforms[] = {"Sine", "Triangle", "Saw", "Pulse"};
    for (int v = 0; v < 4; ++v)
    {
        // Each name is checked both from the drum and through the registered parameter, which must
        // agree.
        EXPECT_EQ(DrumOscillator::waveformName(v), waveforms[v]);
        EXPECT_EQ(ParameterRegistry::instance().findInt(DrumOscillator::waveformId()).valueToText(nullptr, v),
                  waveforms[v]);
    }
    EXPECT_EQ(DrumOscillator::pitchModTypeName(2), "Noise");
    EXPECT_EQ(DrumOscillator::noiseFilterModeName(1), "Bandpass");
    EXPECT_EQ(DrumOscillator::noiseEnvTypeName(1), "Linear");
    // A number past the last type gives an empty text.
    EXPECT_EQ(DrumOscillator::noiseEnvTypeName(2), "");
    EXPECT_EQ(ParameterRegistry::instance().findInt(DrumOscillator::noiseFilterModeId()).displayOption, 4);
}

struct RateText
{
    // The pitch modulation type, the stored rate and the text expected for the two together.
    int type;
    float rate;
    const char* text;
};

// Runs once for each pair of type and rate in the table below.
class DrumRateTexts : public ::testing::TestWithParam<RateText>
{
};

// The meaning of the stored rate depends on another parameter, so the registry's text function
// needs the element it belongs to. Here it gets a drum set to the type under test.
TEST_P(DrumRateTexts, FollowThePitchModulationType)
{
    const RateText c = GetParam();
    EXPECT_EQ(DrumOscillator::pitchModRateToText(c.type, c.rate), c.text);
    DrumOscillator drum;
    drum.setIntParameter(DrumOscillator::pitchModTypeId(), c.type);
    EXPECT_EQ(
        ParameterRegistry::instance().findFloat(DrumOscillator::pitchModRateId()).valueToText(&drum, c.rate),
        c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrumRateTexts,
                         ::testing::Values(RateText{0, 0.0f, "0 Hz"}, RateText{0, 0.0005f, "0.0005 Hz"},
                                           RateText{0, 0.5f, "2.00 s"}, RateText{0, 100.0f, "10.00 ms"},
                                           RateText{1, 100.0f, "100.00 Hz"},
                                           RateText{1, 1000.0f, "1000.00 Hz"},
                                           RateText{1, 1500.0f, "1.50 kHz"},
                                           RateText{2, 20000.0f, "20.00 kHz"}));

TEST(DrumOscillator, TheRateControlsMiddleFollowsThePitchModulationType)
{
    const auto& d = ParameterRegistry::instance().findFloat(DrumOscillator::pitchModRateId());
    // Each type paired with the rate expected at the middle of the control.
    for (auto [type, middle] : std::vector<std::pair<int, float>>{{0, 1.0f}, {1, 100.0f}, {2, 1000.0f}})
    {
        DrumOscillator drum;
        drum.setIntParameter(DrumOscillator::pitchModTypeId(), type);
        float value = 0.5f;
        // The mapping works in place: value goes in as a control position from 0 to 1 and comes
        // out as a rate. unmapValue then has to bring the same variable back to 0.5.
        d.mapNormalized(&drum, value);
        EXPECT_NEAR(value, middle, middle * 1e-4f) << type;
        d.unmapValue(&drum, value);
        EXPECT_NEAR(value, 0.5f, 1e-4f) << type;
        // The top of the control.
        float top = 1.0f;
        d.mapNormalized(&drum, top);
        // For type 0 the top is a rate of 0.1, a sweep of 10 s.
        EXPECT_NEAR(top, type == 0 ? 0.1f : type == 1 ? 2000.0f : 20000.0f, 1e-3f * top) << type;
        // The exponential sweep's time runs the other way: the bottom is the shortest sweep.
        float bottom = 0.0f;
        d.mapNormalized(&drum, bottom);
        // For type 0 the bottom is a rate of 20000, a sweep of 0.05 ms; for the others it is 0 Hz.
        EXPECT_NEAR(bottom, type == 0 ? 20000.0f : 0.0f, 1.0f) << type;
    }
    // The same stored rate sits elsewhere on the control for another type.
    DrumOscillator a, b;
    b.setIntParameter(DrumOscillator::pitchModTypeId(), 1);
    float x = 100.0f, y = 100.0f;
    d.unmapValue(&a, x);
    d.unmapValue(&b, y);
    EXPECT_NE(x, y);
    // Modulation stays linear over the range.
    float n = 0.5f;
    // This goes through the mapper directly and not through mapNormalized, so the curve of the
    // type is left out: half of the range up to 20000 is 10000.
    d.mapper->map(&a, n);
    EXPECT_FLOAT_EQ(n, 10000.0f);
}

TEST(DrumOscillator, NumbersAndNamesItsParameters)
{
    DrumOscillator drum;
    const unsigned p = Element::genericParameterId(0);
    // The order gives each parameter its number: the entry at index k answers to the generic id p
    // + k. Moving or inserting an entry shifts the numbers of those after it.
    const unsigned order[] = {DrumOscillator::waveformId(),
                              DrumOscillator::volumeId(),
                              DrumOscillator::mixId(),
                              DrumOscillator::eqFreqId(),
                              DrumOscillator::eqGainId(),
                              DrumOscillator::distortionId(),
                              DrumOscillator::oscFreqId(),
                              DrumOscillator::pitchModTypeId(),
                              DrumOscillator::pitchModAmountId(),
                              DrumOscillator::pitchModRateId(),
                              DrumOscillator::oscAttackId(),
                              DrumOscillator::oscDecayId(),
                              DrumOscillator::noiseFilterModeId(),
                              DrumOscillator::noiseFilterFreqId(),
                              DrumOscillator::noiseFilterQId(),
                              DrumOscillator::noiseEnvTypeId(),
                              DrumOscillator::noiseAttackId(),
                              DrumOscillator::noiseDecayId(),
                              DrumOscillator::oscVelSensId(),
                              DrumOscillator::noiseVelSensId(),
                              DrumOscillator::modVelSensId()};
    for (unsigned k = 0; k < 21; ++k)
        EXPECT_EQ(drum.toParameterId(p + k), order[k]) << k;
    // 21 is one past the last entry. Such an id comes back unchanged and is not mapped to a
    // parameter.
    EXPECT_EQ(drum.toParameterId(p + 21), p + 21);
    // Registered in table order.
    EXPECT_EQ(DrumOscillator::mixId() + 1, DrumOscillator::eqFreqId());
    EXPECT_EQ(DrumOscillator::noiseVelSensId() + 1, DrumOscillator::modVelSensId());
    // A new element starts where its state does, not at every default.
    EXPECT_FLOAT_EQ(drum.getFloatParameter(DrumOscillator::pitchModRateId()), 5.0f);
    EXPECT_FLOAT_EQ(drum.getFloatParameter(DrumOscillator::noiseFilterFreqId()), 20000.0f);
    // The registered default differs from the value a new drum holds: 1 against 5 here, and 1000
    // against 20000 for the noise filter. Code that needs a new drum's value has to ask the drum.
    EXPECT_FLOAT_EQ(ParameterRegistry::instance().findFloat(DrumOscillator::pitchModRateId()).defaultValue,
                    1.0f);
    EXPECT_FLOAT_EQ(ParameterRegistry::instance().findFloat(DrumOscillator::noiseFilterFreqId()).defaultValue,
                    1000.0f);
    // Curve 0.9: the middle of the control is 5 % of the range.
    float middle = 0.5f;
    ParameterRegistry::instance().findFloat(DrumOscillator::oscAttackId()).mapNormalized(&drum, middle);
    // The middle of the control is 0.5 s, which is 5 % of a range of 10 s.
    EXPECT_NEAR(middle, 0.5f, 1e-3f);
    float q = 0.5f;
    ParameterRegistry::instance().findFloat(DrumOscillator::noiseFilterQId()).mapNormalized(&drum, q);
    EXPECT_NEAR(q, 30.0f, 1e-2f);
    EXPECT_EQ(drum.getDisplayType(), "Drum");
}

// ----- patch files -------------------------------------------------------------------------------------

struct PatchCase
{
    // One setting as it stands in a patch file, with the key before the equals sign and the value
    // after it.
    const char* line;
    // A function and not the number itself, so the id is asked for when the test runs and not when
    // the table is built.
    unsigned (*id)();
    bool isInt;
    // The value set before the line is applied. It makes a setting that was left alone
    // distinguishable from one that was written.
    float before;
    // The value expected afterwards; integer parameters are held as floats too and cast back for
    // the comparison.
    float after;
};

// Runs once for each line of the table below, on a new drum every time.
class DrumPatchSettings : public ::testing::TestWithParam<PatchCase>
{
};

TEST_P(DrumPatchSettings, SetTheirParameter)
{
    const PatchCase c = GetParam();
    DrumOscillator drum;
    const unsigned id = c.id();
    if (c.isInt)
        drum.setIntParameter(id, static_cast<int>(c.before));
    else
        drum.setFloatParameter(id, c.before);
    const std::string line = c.line;
    // Split at the first equals sign, and both halves are passed on untrimmed with units still
    // attached, so applyPatchSetting has to read values such as "250Hz" itself.
    const std::size_t eq = line.find('=');
    drum.applyPatchSetting(String(line.substr(0, eq)), String(line.substr(eq + 1)));
    // Floats are compared with a relative tolerance plus a small fixed one; without the fixed part
    // an expected 0 would allow no error at all.
    if (c.isInt)
        EXPECT_EQ(drum.getIntParameter(id), static_cast<int>(c.after)) << c.line;
    else
        EXPECT_NEAR(drum.getFloatParameter(id), c.after, std::fabs(c.after) * 1e-5f + 1e-7f) << c.line;
}

// Milliseconds become seconds and percentages become fractions. A modulation rate in ms becomes 5
// divided by the seconds, so 100 ms gives 50; "inf ms" gives 0, while "0 ms" or a number without a
// unit changes nothing. Out of range values are held at the limit: 99 dB becomes 40, and "abc"
// reads as 0 and becomes the lowest frequency, 20. An empty value leaves the parameter alone. Keys
// and mode names must match in case. "Mix=30/70" stores the noise's share, 70 / 100.
INSTANTIATE_TEST_SUITE_P(
    Keys, DrumPatchSettings,
    ::testing::Values(PatchCase{"OscWave=Saw", &DrumOscillator::waveformId, true, 0, 2},
                      PatchCase{"OscWave=Triangle", &DrumOscillator::waveformId, true, 3, 0},
                      PatchCase{"OscWave=Sine", &DrumOscillator::waveformId, true, 3, 0},
                      PatchCase{"OscWave=Pulse", &DrumOscillator::waveformId, true, 1, 1},
                      PatchCase{"OscFreq=250Hz", &DrumOscillator::oscFreqId, false, 1000, 250},
                      PatchCase{"OscFreq=", &DrumOscillator::oscFreqId, false, 777, 777},
                      PatchCase{"OscFreq=abc", &DrumOscillator::oscFreqId, false, 777, 20},
                      PatchCase{"OscAtk=20ms", &DrumOscillator::oscAttackId, false, 0, 0.02f},
                      PatchCase{"OscDcy=1500ms", &DrumOscillator::oscDecayId, false, 0.1f, 1.5f},
                      PatchCase{"ModMode=Decay", &DrumOscillator::pitchModTypeId, true, 2, 0},
                      PatchCase{"ModMode=Noise", &DrumOscillator::pitchModTypeId, true, 0, 2},
                      PatchCase{"ModMode=noise", &DrumOscillator::pitchModTypeId, true, 1, 1},
                      PatchCase{"ModRate=100 ms", &DrumOscillator::pitchModRateId, false, 5, 50},
                      PatchCase{"ModRate=inf ms", &DrumOscillator::pitchModRateId, false, 5, 0},
                      PatchCase{"ModRate=0 ms", &DrumOscillator::pitchModRateId, false, 5, 5},
                      PatchCase{"ModRate=440Hz", &DrumOscillator::pitchModRateId, false, 5, 440},
                      PatchCase{"ModRate=7", &DrumOscillator::pitchModRateId, false, 5, 5},
                      PatchCase{"ModRate=fast", &DrumOscillator::pitchModRateId, false, 5, 5},
                      PatchCase{"ModAmt=-24sm", &DrumOscillator::pitchModAmountId, false, 0, -24},
                      PatchCase{"NFilMod=HP", &DrumOscillator::noiseFilterModeId, true, 0, 2},
                      PatchCase{"NFilMod=BP", &DrumOscillator::noiseFilterModeId, true, 0, 1},
                      PatchCase{"NFilFrq=5000Hz", &DrumOscillator::noiseFilterFreqId, false, 20000, 5000},
                      PatchCase{"NFilQ=3.5", &DrumOscillator::noiseFilterQId, false, 0.7f, 3.5f},
                      PatchCase{"NEnvMod=Linear", &DrumOscillator::noiseEnvTypeId, true, 0, 1},
                      PatchCase{"NEnvAtk=5ms", &DrumOscillator::noiseAttackId, false, 0, 0.005f},
                      PatchCase{"NEnvDcy=250ms", &DrumOscillator::noiseDecayId, false, 0.1f, 0.25f},
                      PatchCase{"DistAmt=50", &DrumOscillator::distortionId, false, 0, 0.5f},
                      PatchCase{"Mix=30/70", &DrumOscillator::mixId, false, 0.5f, 0.7f},
                      PatchCase{"Mix=0/0", &DrumOscillator::mixId, false, 0.5f, 0.5f},
                      PatchCase{"Mix=40", &DrumOscillator::mixId, false, 0.1f, 0.5f},
                      PatchCase{"EQFreq=3000Hz", &DrumOscillator::eqFreqId, false, 1000, 3000},
                      PatchCase{"EQGain=-6dB", &DrumOscillator::eqGainId, false, 0, -6},
                      PatchCase{"EQGain=99dB", &DrumOscillator::eqGainId, false, 0, 40},
                      PatchCase{"OscVel=25%", &DrumOscillator::oscVelSensId, false, 0, 0.25f},
                      PatchCase{"NVel=100%", &DrumOscillator::noiseVelSensId, false, 0, 1},
                      PatchCase{"ModVel=%", &DrumOscillator::modVelSensId, false, 0.4f, 0.4f},
                      PatchCase{"oscfreq=300Hz", &DrumOscillator::oscFreqId, false, 1000, 1000}));

// Gives each test a folder of its own on disk to write patch files into, and removes it with its
// contents afterwards.
class DrumPatchFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Mounted before the tests open files through Path.
        VFSHolder::instance()->mountDrives();
        folder = zeq::test::makeUniqueTempFolder("zeq-drum-patch");
        // A failed assertion here keeps the test body from running without a folder to write to.
        ASSERT_TRUE(folder.isDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    Path write(const std::string& name, const std::string& text)
    {
        const juce::File file = folder.getChildFile(name);
        // Binary mode keeps the line endings exactly as given, which the tests rely on. The stream
        // is a temporary, so the file is flushed and closed at the end of this statement, before
        // the path is handed out.
        std::ofstream(file.getFullPathName().toStdString(), std::ios::binary) << text;
        return Path(file.getFullPathName().toRawUTF8());
    }

    juce::File folder;
};

TEST_F(DrumPatchFile, ReadsKeyValueLinesAfterTheFirst)
{
    DrumOscillator drum;
    // Covers the layouts a reader must cope with: spaces and tabs around key and value, lines
    // ending in a carriage return, a line feed or both, an empty line, text without an equals
    // sign, an unknown key, and a last line without an ending. The first line holds a frequency
    // too, so using it by mistake could be noticed only if the second line failed.
    const Path path = write("kick.txt", "OscFreq=999Hz\r\n"
                                        "  OscFreq = 80Hz\t\r\n"
                                        "just a comment\r\n"
                                        "\r\n"
                                        "Mix=30/70\n"
                                        "\tModRate = 100 ms\r"
                                        "OscWave=Saw\n"
                                        "Unknown=5\n"
                                        "NEnvMod=Linear");
    // Lines that cannot be used are passed over and do not make the load fail.
    EXPECT_TRUE(drum.loadPatchFile(path));
    EXPECT_FLOAT_EQ(drum.getFloatParameter(DrumOscillator::oscFreqId()), 80.0f);
    EXPECT_FLOAT_EQ(drum.getFloatParameter(DrumOscillator::mixId()), 0.7f);
    EXPECT_FLOAT_EQ(drum.getFloatParameter(DrumOscillator::pitchModRateId()), 50.0f);
    EXPECT_EQ(drum.getIntParameter(DrumOscillator::waveformId()), 2);
    EXPECT_EQ(drum.getIntParameter(DrumOscillator::noiseEnvTypeId()), 1);
}

TEST_F(DrumPatchFile, TheFirstLineIsSkippedEvenWhenItIsASetting)
{
    DrumOscillator drum;
    EXPECT_TRUE(drum.loadPatchFile(write("one.txt", "OscFreq=80Hz\n")));
    // 1000 Hz is the value a new drum starts with, so the setting on the first line had no effect.
    EXPECT_FLOAT_EQ(drum.getFloatParameter(DrumOscillator::oscFreqId()), 1000.0f);
    // An empty file has no first line to skip and still counts as loaded.
    EXPECT_TRUE(drum.loadPatchFile(write("empty.txt", "")));
}

TEST_F(DrumPatchFile, AFileThatCannotBeOpenedChangesNothing)
{
    DrumOscillator drum;
    // A value other than the starting one, so that a drum reset by a failed load would also be
    // noticed.
    drum.setFloatParameter(DrumOscillator::oscFreqId(), 123.0f);
    // Comparing the saved form covers the parameters written to it at once, not just the
    // frequency.
    const std::string before = osctest::toXml(drum);
    EXPECT_FALSE(drum.loadPatchFile(Path(folder.getChildFile("missing.txt").getFullPathName().toRawUTF8())));
    // The other way to fail: the volume itself does not exist, not merely the file.
    EXPECT_FALSE(drum.loadPatchFile(Path("$NoSuchVolume/kick.txt")));
    EXPECT_EQ(osctest::toXml(drum), before);
}

TEST(DrumOscillator, ParsesNumbersAsAStreamDoes)
{
    // The fallback, 3 here, is returned for empty or blank text alone.
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String(""), 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String("  "), 3.0f), 3.0f);
    // Leading blanks are skipped and reading stops at the first character that cannot belong to
    // the number, which is how a unit is ignored.
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String(" 12.5 Hz"), 3.0f), 12.5f);
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String("+4"), 3.0f), 4.0f);
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String("-1e2"), 3.0f), -100.0f);
    // Text that is present but does not give a float is 0 and not the fallback. That includes
    // "inf" and a number too large for a float. By this function alone "inf ms" and "0 ms" could
    // not be told apart, yet the patch setting treats them differently.
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String("x5"), 3.0f), 0.0f);
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String("inf"), 3.0f), 0.0f);
    EXPECT_FLOAT_EQ(DrumOscillator::parseNumber(String("1e99"), 3.0f), 0.0f);
}

} // namespace

// ----- saved values ------------------------------------------------------------------------------------

namespace
{

// The oscillator's output gain and the drum's own output level share the name "Volume": each reads
// back as it was saved, and a document written before the two were told apart reads as it did.
TEST(DrumOscillator, BothVolumesReadBackAsSaved)
{
    // Loads a document held in memory into the given drum, with a new load context each time so
    // that nothing carries over between documents.
    const auto read = [](const std::string& text, DrumOscillator& into)
    {
        XmlLoadContext load;
        return Element::loadFromXmlText(into, std::vector<char>(text.begin(), text.end()), load);
    };
    struct Case
    {
        float gain;  // the oscillator's "Volume", a linear gain
        float level; // the drum's "Volume", dB
    };
    // The pairs differ between gain and level, so swapped values would fail. 1.9952623 is +6 dB as
    // a linear gain, and the last pair has a silent gain beside a level of -40 dB.
    for (const Case c : {Case{0.7f, -20.0f}, Case{1.0f, 0.0f}, Case{1.9952623f, 12.0f}, Case{0.0f, -40.0f}})
    {
        DrumOscillator saved;
        // Two separate parameters despite the shared name: one id comes from Oscillator, the other
        // from DrumOscillator.
        saved.setFloatParameter(Oscillator::volumeId(), c.gain);
        saved.setFloatParameter(DrumOscillator::volumeId(), c.level);
        XmlSaveContext save;
        std::vector<char> text;
        saved.toXmlText(text, save);
        const std::string xml(text.begin(), text.end());
        // The attribute every earlier file has keeps the drum's level.
        EXPECT_NE(xml.find(" Volume=\"" + formatXmlFloat(c.level).toStdString() + "\""), std::string::npos) << xml;

        DrumOscillator loaded;
        ASSERT_TRUE(read(xml, loaded)) << xml;
        EXPECT_FLOAT_EQ(loaded.getFloatParameter(Oscillator::volumeId()), c.gain) << xml;
        EXPECT_FLOAT_EQ(loaded.getFloatParameter(DrumOscillator::volumeId()), c.level) << xml;
    }

    // An earlier document: its one "Volume" is the drum's level and, held to its range, the gain.
    DrumOscillator earlier;
    // A single attribute feeds both parameters. -20 is a valid level in dB, but a linear gain
    // cannot be negative and is held at 0.
    ASSERT_TRUE(read(R"(<ZEQ4><DrumOscillator Name="" Volume="-20"/></ZEQ4>)", earlier));
    EXPECT_FLOAT_EQ(earlier.getFloatParameter(DrumOscillator::volumeId()), -20.0f);
    EXPECT_FLOAT_EQ(earlier.getFloatParameter(Oscillator::volumeId()), 0.0f);
    DrumOscillator louder;
    // 1.5 lies within both ranges, so both parameters take it unchanged.
    ASSERT_TRUE(read(R"(<ZEQ4><DrumOscillator Name="" Volume="1.5"/></ZEQ4>)", louder));
    EXPECT_FLOAT_EQ(louder.getFloatParameter(DrumOscillator::volumeId()), 1.5f);
    EXPECT_FLOAT_EQ(louder.getFloatParameter(Oscillator::volumeId()), 1.5f);
}

} // namespace
