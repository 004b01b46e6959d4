/*
 * Exercises a band-limited oscillator at two levels. Most tests work on the bare voice state:
 * generator() builds one, renderRecord() or a direct render call fills buffers from it, and
 * amplitudeAt() with decibels() turns a buffer into spectrum figures. For hard sync a master
 * writes its wraps into a list and a slave reads them, so the master has to render each block
 * first. The last tests use the whole oscillator element, playing notes through the voice harness
 * and counting cycles over one second.
 */
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/MinBlepGeneratorState.h"
#include "support/VoiceHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace
{

using zeq::MinBlepGeneratorState;

constexpr float rate = 48000.0f;

std::vector<float> renderRecord(MinBlepGeneratorState& r, std::size_t frames, std::size_t chunk = 256,
                                zeq::MinBlepSyncList* sync = nullptr)
{
    // The state carries its phase from chunk to chunk, so the pieces join into one signal. The
    // last chunk may be short: 9600 frames in chunks of 256 make 37 full ones and one of 128.
    std::vector<float> out(frames);
    for (std::size_t at = 0; at < frames; at += chunk)
    {
        const auto n = static_cast<std::uint32_t>(std::min(chunk, frames - at));
        MinBlepGeneratorState::render(r, out.data() + at, n, sync);
    }
    return out;
}

// initVoice puts the fields back to their defaults, so waveform and frequency have to be set after
// it. resetVoice comes last and draws the random values that the noise test reads.
MinBlepGeneratorState generator(int waveform, float frequency, bool master = true)
{
    MinBlepGeneratorState r;
    MinBlepGeneratorState::initVoice(r, master);
    MinBlepGeneratorState::prepare(r, rate);
    r.waveform = waveform;
    r.baseFrequency = frequency;
    MinBlepGeneratorState::resetVoice(r);
    return r;
}

// Amplitude of the component at frequency f over x[begin, begin + count).
double amplitudeAt(const std::vector<float>& x, std::size_t begin, std::size_t count, double f)
{
    // A single bin of a Fourier sum. It is exact when count spans whole periods of the signal;
    // otherwise neighbouring partials leak into the result.
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < count; ++n)
        sum += static_cast<double>(x[begin + n]) *
               std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(n) / rate);
    // A real sine of amplitude A puts A / 2 at f and A / 2 at -f, so the factor 2 gives A back.
    // That does not hold at f = 0, and count must not be 0.
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

// The floor of 1e-12 turns silence into -240 dB instead of minus infinity.
double decibels(double a)
{
    return 20.0 * std::log10(std::max(a, 1e-12));
}

TEST(MinBlepGeneratorState, InitialisesToASineAtFourHundredAndForty)
{
    MinBlepGeneratorState r;
    // Two fields are spoiled first, so that the checks below show initVoice writing them and not
    // just the defaults of a new object.
    r.waveform = 2;
    r.phase = 0.3f;
    MinBlepGeneratorState::initVoice(r, true);
    EXPECT_TRUE(r.master);
    EXPECT_EQ(r.waveform, MinBlepGeneratorState::Sine);
    EXPECT_FLOAT_EQ(r.pulseWidth, 0.5f);
    EXPECT_FLOAT_EQ(r.baseFrequency, 440.0f);
    EXPECT_FLOAT_EQ(r.phase, 0.0f);
    EXPECT_FALSE(r.sync);
}

TEST(MinBlepGeneratorState, FrequencyFollowsTuningFields)
{
    MinBlepGeneratorState r = generator(MinBlepGeneratorState::Saw, 440.0f);
    // The increment is in cycles per sample, so multiplying by the rate gives hertz.
    EXPECT_NEAR(MinBlepGeneratorState::increment(r) * rate, 440.0, 1e-2);
    r.octave = 1;
    EXPECT_NEAR(MinBlepGeneratorState::increment(r) * rate, 880.0, 1e-2);
    // Each tuning field goes back to zero before the next is tried, so every figure shows one
    // field's effect.
    r.octave = 0;
    r.coarseTune = 7;
    EXPECT_NEAR(MinBlepGeneratorState::increment(r) * rate, 440.0 * std::pow(2.0, 7.0 / 12.0), 1e-2);
    r.coarseTune = 0;
    r.fineTune = 100.0f;
    // fineTune counts hundredths of a semitone and pitchOffset whole semitones, so +100 and -1
    // cancel and 440 Hz remains.
    r.pitchOffset = -1.0f;
    EXPECT_NEAR(MinBlepGeneratorState::increment(r) * rate, 440.0, 1e-2);
}

// A 5 kHz saw at 48 kHz repeats every 48 samples, so its spectrum lies on the multiples of 1 kHz:
// 5, 10, 15 and 20 kHz are its own partials, every other multiple an alias of one above 24 kHz.
TEST(MinBlepGeneratorState, SawAliasesAtLeastTwentyDecibelsBelowANaiveSaw)
{
    MinBlepGeneratorState r = generator(MinBlepGeneratorState::Saw, 5000.0f);
    const std::vector<float> blep = renderRecord(r, 9600);
    std::vector<float> naive(blep.size());
    for (std::size_t n = 0; n < naive.size(); ++n)
    {
        // The fraction of n * 5000 / 48000 is the phase: n = 10 gives 1.0417, so phase 0.0417 and
        // sample -0.917.
        const double p = std::fmod(static_cast<double>(n) * 5000.0 / rate, 1.0);
        naive[n] = static_cast<float>(2.0 * p - 1.0);
    }
    // Skips the first 480 samples, then takes 150 whole periods of 48, so that each multiple of 1
    // kHz falls exactly on a bin and a strong partial cannot leak into an alias.
    const std::size_t begin = 480, count = 48 * 150;
    double worstBlep = 0.0, worstNaive = 0.0, powerBlep = 0.0, powerNaive = 0.0;
    for (int k = 1; k < 24; ++k)
    {
        if (k % 5 == 0)
            continue;
        const double a = amplitudeAt(blep, begin, count, 1000.0 * k);
        const double b = amplitudeAt(naive, begin, count, 1000.0 * k);
        worstBlep = std::max(worstBlep, a);
        worstNaive = std::max(worstNaive, b);
        // Sums squared amplitudes. The factor of one half for a sine's mean power is left out on
        // both sides, so it cancels in the comparison.
        powerBlep += a * a;
        powerNaive += b * b;
    }
    const double fundamentalBlep = amplitudeAt(blep, begin, count, 5000.0);
    const double fundamentalNaive = amplitudeAt(naive, begin, count, 5000.0);
    std::printf("5 kHz saw: strongest alias %.1f dB (naive %.1f dB), alias power %.1f dB (naive %.1f dB)\n",
                decibels(worstBlep), decibels(worstNaive), 10.0 * std::log10(powerBlep),
                10.0 * std::log10(powerNaive));
    // The fundamentals must match first; otherwise an output that is merely quieter would pass the
    // alias limits.
    EXPECT_NEAR(decibels(fundamentalBlep), decibels(fundamentalNaive), 1.0);
    // 20 dB less means a tenth of the amplitude here, and a hundredth of the power in the next
    // check.
    EXPECT_LE(decibels(worstBlep), decibels(worstNaive) - 20.0);
    EXPECT_LE(10.0 * std::log10(powerBlep), 10.0 * std::log10(powerNaive) - 20.0);
}

TEST(MinBlepGeneratorState, MasterRecordsEveryWrapWhereItHappens)
{
    MinBlepGeneratorState master = generator(MinBlepGeneratorState::Saw, 1000.0f);
    master.phase = 0.3f;
    zeq::MinBlepSyncPoint points[8];
    zeq::MinBlepSyncList list{points, 8, 0};
    std::vector<float> out(200);
    MinBlepGeneratorState::render(master, out.data(), 200, &list);
    // 1 kHz: a wrap every 48 samples; from phase 0.3 the first falls 0.4 samples before sample 34.
    ASSERT_EQ(list.count, 4u);
    for (std::uint32_t i = 0; i < list.count; ++i)
    {
        // The frames are 34, 82, 130 and 178; the next would be 226, past the 200 rendered.
        EXPECT_EQ(points[i].frame, 34u + 48u * i);
        EXPECT_NEAR(points[i].fraction, 0.4f, 2e-3f);
    }
    // A second render starts an empty list.
    MinBlepGeneratorState::render(master, out.data(), 10, &list);
    // The next wrap is some 25 samples away, so ten frames hold none. A list that was not emptied
    // would still show 4.
    EXPECT_EQ(list.count, 0u);
}

TEST(MinBlepGeneratorState, SyncedGeneratorRestartsAtTheMastersWraps)
{
    // Master 200 Hz (240 samples a period); the slave at 330 Hz would not repeat at 240.
    MinBlepGeneratorState master = generator(MinBlepGeneratorState::Saw, 200.0f);
    MinBlepGeneratorState slave = generator(MinBlepGeneratorState::Saw, 330.0f, false);
    MinBlepGeneratorState free = generator(MinBlepGeneratorState::Saw, 330.0f, false);
    // Only this generator follows the list. The free one is handed the same list with sync left
    // off and must ignore it.
    slave.sync = true;
    zeq::MinBlepSyncPoint points[4];
    zeq::MinBlepSyncList list{points, 4, 0};
    std::vector<float> m(4800), s(4800), f(4800);
    // Blocks of 160 do not divide the period of 240, so the restarts fall at differing places
    // within a block. The master renders first because the slave needs this block's wraps.
    for (std::size_t at = 0; at < 4800; at += 160)
    {
        MinBlepGeneratorState::render(master, m.data() + at, 160, &list);
        MinBlepGeneratorState::render(slave, s.data() + at, 160, &list);
        MinBlepGeneratorState::render(free, f.data() + at, 160, &list);
    }
    double syncedDifference = 0.0, freeDifference = 0.0;
    // Starts after four master periods and compares each sample with the one a master period
    // later.
    for (std::size_t n = 960; n + 240 < 4800; ++n)
    {
        syncedDifference = std::max(syncedDifference, static_cast<double>(std::fabs(s[n] - s[n + 240])));
        freeDifference = std::max(freeDifference, static_cast<double>(std::fabs(f[n] - f[n + 240])));
    }
    EXPECT_LT(syncedDifference, 1e-3);
    // In 240 samples 330 Hz runs 1.65 cycles, so the free saw is 0.65 of a cycle off and differs
    // by about 1.3 or 0.7.
    EXPECT_GT(freeDifference, 0.5);
    // Right after each restart the slave starts its wave again: it falls to its low end there.
    for (std::size_t wrap = 240; wrap < 4800; wrap += 240)
        EXPECT_LT(s[wrap + 2 + 6], -0.6f) << "restart at " << wrap;
}

TEST(MinBlepGeneratorState, EveryWaveformStaysBoundedAndSounds)
{
    for (int waveform = 1; waveform <= 6; ++waveform)
    {
        MinBlepGeneratorState r = generator(waveform, 220.0f);
        r.pulseWidth = 0.25f;
        const std::vector<float> x = renderRecord(r, 4800);
        double energy = 0.0;
        float peak = 0.0f;
        for (float v : x)
        {
            // This has to stop the test: std::max(peak, NaN) keeps the old peak, so a NaN would
            // slip past the limit below.
            ASSERT_TRUE(std::isfinite(v)) << "waveform " << waveform;
            energy += static_cast<double>(v) * v;
            peak = std::max(peak, std::fabs(v));
        }
        // The limit lies above 1 to leave room for the overshoot of band-limited edges.
        EXPECT_LT(peak, 1.5f) << "waveform " << waveform;
        // A mean square of 0.05 only rules out near silence; a full-scale sine has 0.5.
        EXPECT_GT(energy / static_cast<double>(x.size()), 0.05) << "waveform " << waveform;
    }
}

TEST(MinBlepGeneratorState, InversionFlipsTheWave)
{
    MinBlepGeneratorState a = generator(MinBlepGeneratorState::Square, 300.0f);
    MinBlepGeneratorState b = generator(MinBlepGeneratorState::Square, 300.0f);
    b.inverted = true;
    const std::vector<float> x = renderRecord(a, 1000), y = renderRecord(b, 1000);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_FLOAT_EQ(x[n], -y[n]) << n;
}

TEST(MinBlepGeneratorState, ResetDrawsNewRandomValues)
{
    MinBlepGeneratorState a = generator(MinBlepGeneratorState::Noise, 100.0f);
    MinBlepGeneratorState b = generator(MinBlepGeneratorState::Noise, 100.0f);
    // One of the two values may coincide by chance, so only a match of both fails.
    EXPECT_FALSE(a.random[0] == b.random[0] && a.random[1] == b.random[1]);
    for (int v : {a.random[0], a.random[1], b.random[0], b.random[1]})
    {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
    const std::vector<float> x = renderRecord(a, 512), y = renderRecord(b, 512);
    EXPECT_NE(x, y);
}

// The element through the harness: the note's frequency from BaseNote, NoteTracking and tuning.
struct PitchCase
{
    int note;
    // The key that sounds as middle C, 261.6256 Hz at a tuning of 440.
    int baseNote;
    // Scales the distance from baseNote: 1 follows the keys, 0 gives every key the same pitch.
    float tracking;
    int coarse;
    int fine;
    // The frequency of key 69 when baseNote is 60 and nothing else detunes it.
    float tuning;
    double hertz;
};

class MinBlepGeneratorPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P(MinBlepGeneratorPitch, SoundsAtTheNotesFrequency)
{
    const PitchCase c = GetParam();
    zeq::MinBlepGenerator oscillator;
    // A sine rises through zero once a cycle, which the count below relies on.
    oscillator.setIntParameter(zeq::MinBlepGenerator::waveformId(), zeq::MinBlepGeneratorState::Sine);
    oscillator.setBaseNote(c.baseNote);
    oscillator.setFloatParameter(zeq::Oscillator::noteTrackingId(), c.tracking);
    oscillator.setIntParameter(zeq::Oscillator::coarseTuneId(), c.coarse);
    oscillator.setIntParameter(zeq::Oscillator::fineTuneId(), c.fine);
    zeqtest::VoiceScript script;
    script.note = c.note;
    script.span = 100;
    script.maxFrames = 48000;
    script.tuningReference = c.tuning;
    zeqtest::VoiceHarness harness(rate);
    const zeqtest::VoiceRun run = harness.playDirect(oscillator, script);
    // At 48000 frames a second this is exactly one second, so the number of cycles is the
    // frequency in hertz.
    ASSERT_EQ(run.frames, 48000u);
    int upward = 0;
    const std::vector<float>& x = run.channels[0];
    for (std::size_t n = 1; n < x.size(); ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
            ++upward;
    // The margin covers the partial cycles at both ends: for 261.6256 Hz, counts of 261 to 263
    // pass.
    EXPECT_NEAR(upward, c.hertz, 1.5);
    ASSERT_NE(run.first(zeqtest::VoiceCall::PitchSet), nullptr);
    // The reported pitch is the played key itself, before base note, tracking and tuning change
    // the sound.
    EXPECT_FLOAT_EQ(run.first(zeqtest::VoiceCall::PitchSet)->pitch, static_cast<float>(c.note));
}

// For example, key 57 lies three semitones below base 60: 261.6256 * 2^(-3/12) = 220 Hz. In the
// last case -1 semitone and +100 cents cancel.
INSTANTIATE_TEST_SUITE_P(Notes, MinBlepGeneratorPitch,
                         ::testing::Values(PitchCase{69, 60, 1.0f, 0, 0, 440.0f, 440.0},
                                           PitchCase{57, 60, 1.0f, 0, 0, 440.0f, 220.0},
                                           PitchCase{69, 60, 1.0f, 0, 0, 432.0f, 432.0},
                                           PitchCase{69, 69, 1.0f, 0, 0, 440.0f, 261.6256},
                                           PitchCase{81, 60, 0.0f, 0, 0, 440.0f, 261.6256},
                                           PitchCase{69, 60, 1.0f, 12, 0, 440.0f, 880.0},
                                           PitchCase{69, 60, 1.0f, -1, 100, 440.0f, 440.0}));

// The element starts on waveform 1, unlike the bare state, which initVoice sets to a sine.
TEST(MinBlepGenerator, IsAMonoOscillatorWithASawByDefault)
{
    zeq::MinBlepGenerator oscillator;
    EXPECT_EQ(oscillator.getNumChannels(), 1u);
    EXPECT_EQ(oscillator.getIntParameter(zeq::MinBlepGenerator::waveformId()), 1);
    EXPECT_EQ(oscillator.getDisplayType(), "Analog");
    EXPECT_EQ(oscillator.getTypeName(), "MinBlepGenerator");
}

} // namespace
