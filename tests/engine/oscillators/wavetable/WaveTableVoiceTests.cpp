// The wavetable voices: unison detune, pans and start phases, the level a pitch reads, the
// frames a wave index reads, and what a band-limited saw sounds like up to the top key.
#include "../OscillatorTestSupport.h"
#include "WavetableTestSupport.h"

#include "engine/dsp/fft/FFTBank.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace
{

using namespace zeq;
using wavetabletest::Folder;

struct StateFixture
{
    // Declared before the state, which takes its address: members are built in this order and
    // destroyed in reverse, so the state never outlives its oscillator.
    WaveTableOscillator oscillator{String("sine")};
    WaveTableOscillatorState state{&oscillator};
    StateFixture() { state.bindMipMap(oscillator.getMipMap()); }
};

double semitonesOf(float increment, float base)
{
    return 12.0 * std::log2(static_cast<double>(increment) / base);
}

TEST(WaveTableVoice, StandardDetuneSpreadsHalfTheSpreadEachWay)
{
    StateFixture f;
    f.state.spread = 1.0f;
    f.state.detuneMode = 0;
    f.state.setNumOscs(3);
    f.state.setBaseFrequency(0.01f);
    EXPECT_NEAR(semitonesOf(f.state.generators[0].increment, 0.01f), 0.0, 1e-4);
    // An odd count has copy 0 in the centre, then pairs of one lower and one higher copy. Spread 1
    // means one semitone from end to end, so the outer pair sits at -0.5 and 0.5.
    EXPECT_NEAR(semitonesOf(f.state.generators[1].increment, 0.01f), -0.5, 1e-4);
    EXPECT_NEAR(semitonesOf(f.state.generators[2].increment, 0.01f), 0.5, 1e-4);
    // The new count detunes again from the base frequency already set. An even count has no centre
    // copy: the two pairs sit at half and at the whole of the 0.5 limit.
    f.state.setNumOscs(4);
    const double expected[] = {-0.25, 0.25, -0.5, 0.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(semitonesOf(f.state.generators[i].increment, 0.01f), expected[i], 1e-4) << i;
}

TEST(WaveTableVoice, LargeDetunePlacesPairsWholeSemitonesApart)
{
    StateFixture f;
    f.state.spread = 1.0f;
    f.state.detuneMode = 1;
    f.state.setNumOscs(8);
    f.state.setBaseFrequency(0.01f);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR(semitonesOf(f.state.generators[2 * j].increment, 0.01f), -(j + 1), 1e-4) << j;
        EXPECT_NEAR(semitonesOf(f.state.generators[2 * j + 1].increment, 0.01f), j + 1, 1e-4) << j;
    }
    // Spread 0.5: s^3 semitones per pair.
    f.state.setSpread(0.5f);
    EXPECT_NEAR(semitonesOf(f.state.generators[1].increment, 0.01f), 0.125, 1e-4);
}

struct PanCase
{
    std::uint32_t n;
    int mode;
    std::vector<float> pans;
};

class WaveTableUnisonPans : public ::testing::TestWithParam<PanCase>
{
};

TEST_P(WaveTableUnisonPans, CopiesSpreadAcrossTheField)
{
    const PanCase& c = GetParam();
    StateFixture f;
    f.state.stereoSpread = 1.0f;
    f.state.stereoSpreadMode = c.mode;
    f.state.setNumOscs(c.n);
    for (std::uint32_t i = 0; i < c.n; ++i)
        EXPECT_FLOAT_EQ(f.state.unisonPan(i), c.pans[i]) << i;
}

// Mode 0 spaces the pairs evenly out to the full width: with 6 copies they sit at 1/3, 2/3 and 1.
// Mode 1 sends the two copies of a pair to opposite ends. Either way an odd count leaves copy 0 in
// the middle and the pans add up to 0, so the image stays balanced.
INSTANTIATE_TEST_SUITE_P(Modes, WaveTableUnisonPans,
                         ::testing::Values(PanCase{1, 1, {0}}, PanCase{4, 1, {1, -1, -1, 1}},
                                           PanCase{5, 0, {0, -0.5f, 0.5f, -1, 1}}, PanCase{2, 0, {-1, 1}},
                                           PanCase{3, 1, {0, -1, 1}}, PanCase{8, 1, {-1, 1, 1, -1, 1, -1, -1, 1}},
                                           PanCase{6, 0, {-1 / 3.0f, 1 / 3.0f, -2 / 3.0f, 2 / 3.0f, -1, 1}}));

TEST(WaveTableVoice, StartPhasesPerSpreadMode)
{
    StateFixture f;
    f.state.phaseSpread = 0;
    f.state.setNumOscs(4);
    // Copy i of n starts at i / (2n): the copies are spread over half a cycle, not a whole one.
    const float uniform[] = {0.0f, 0.125f, 0.25f, 0.375f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(f.state.generators[i].phase, uniform[i]) << i;
    f.state.setStartPhase(0.75f);
    // The phase is 2^(i/4) - 1 plus the start phase, wrapped to one cycle: copy 0 stays at 0.75,
    // copy 1 comes to 0.19 + 0.75 = 0.94, and copy 2 to 0.41 + 0.75 = 1.16, which wraps to 0.16.
    f.state.setPhaseSpread(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(f.state.generators[i].phase, std::fmod(std::exp2(i / 4.0f) + 0.75f - 1.0f, 1.0f), 1e-6f) << i;
    // Random: the oscillator's generator, seed x 1664525 + 1013904223.
    f.oscillator.setRandomSeed(1);
    f.state.setStartPhase(0.0f);
    f.state.setPhaseSpread(2);
    std::uint32_t seed = 1;
    for (int i = 0; i < 4; ++i)
    {
        // One step per copy, in copy order, wrapping at 32 bits; the factor below is 2^-32. From
        // seed 1 the first step gives 1015568748, a phase of about 0.236.
        seed = seed * 1664525u + 1013904223u;
        EXPECT_FLOAT_EQ(f.state.generators[i].phase, std::fmod(seed * 2.3283064e-10f, 1.0f)) << i;
    }
}

TEST(WaveTableVoice, TheLevelFollowsThePitchOctaveByOctave)
{
    StateFixture f;
    WaveTableGenerator& g = f.state.generators[0];
    const auto b = static_cast<float>(f.oscillator.getMipMap()->baseIncrement());
    g.fadeLevels = false;
    g.aliasingTolerance = 0.0f;
    const int levels[] = {0, 1, 2};
    const float factors[] = {1.0f, 2.0f, 4.0f};
    for (int k = 0; k < 3; ++k)
    {
        g.setFrequency(b * factors[k]);
        EXPECT_EQ(g.level, levels[k]) << factors[k];
        EXPECT_EQ(g.levelFraction, 0.0f);
    }
    // log2(3) = 1.58 goes up to level 2, since level 1 serves increments up to twice the base.
    g.setFrequency(b * 3.0f);
    EXPECT_EQ(g.level, 2);
    // A tolerance of 1 reads half an octave brighter.
    g.aliasingTolerance = 1.0f;
    // log2(2.8) = 1.49; the tolerance takes half an octave off, and 0.99 goes up to level 1.
    // Without it the level would be 2.
    g.setFrequency(b * 2.8f);
    EXPECT_EQ(g.level, 1);
    // Fading blends with the next level over each octave.
    g.aliasingTolerance = 0.0f;
    g.fadeLevels = true;
    g.setFrequency(b * 2.0f * std::sqrt(2.0f));
    EXPECT_EQ(g.level, 2);
    EXPECT_NEAR(g.levelFraction, 0.5f, 1e-5f);
    g.setFrequency(b * 0.25f);
    EXPECT_EQ(g.level, 0);
    EXPECT_EQ(g.levelFraction, 0.0f);
    // A fundamental above a quarter of the sample rate keeps the level that still holds it; the
    // last level holds DC alone.
    const int levels12 = static_cast<int>(f.oscillator.getMipMap()->levelCount());
    for (bool fade : {false, true})
    {
        g.fadeLevels = fade;
        // This is 0.3 cycles per sample. Fading has to stop here as well, since a blend with the
        // last level would mix the note with a table that has no fundamental.
        g.setFrequency(0.3f);
        EXPECT_EQ(g.level, levels12 - 2) << fade;
        EXPECT_EQ(g.levelFraction, 0.0f) << fade;
    }
}

TEST(WaveTableVoice, WaveIndexesPickFramesUpToTheLast)
{
    Folder folder;
    WaveTableOscillator o(String(folder.wav("Four_512.wav", wavetabletest::saw(512, 4))));
    ASSERT_EQ(o.getMipMap()->frameCount(), 4u);
    WaveTableOscillatorState state(&o);
    state.bindMipMap(o.getMipMap());
    WaveTableGenerator& g = state.generators[0];
    g.fadeFrames = false;
    g.setFramePosition(1.0f);
    EXPECT_EQ(g.frameIndex, 3);
    g.setFramePosition(0.5f);
    EXPECT_EQ(g.frameIndex, 2);
    g.fadeFrames = true;
    g.setFramePosition(1.0f);
    EXPECT_EQ(g.frameIndex, 3);
    EXPECT_EQ(g.frameFraction, 0.0f);
    // With fading the position runs over the gaps between frames: 0.5 * 3 = 1.5, so frame 1 and
    // half of frame 2. Without fading the same position picked frame 2.
    g.setFramePosition(0.5f);
    EXPECT_EQ(g.frameIndex, 1);
    EXPECT_FLOAT_EQ(g.frameFraction, 0.5f);

    // Per frame, positions beyond 1 stay on the last frame.
    ScratchArena arena(1 << 20);
    const float waveIndex[4] = {0.9f, 1.0f, 1.4f, 2.0f};
    std::vector<float> beyond(4), last(4);
    g.phase = 0.3f;
    // The phase stands still, so the four samples read one point of the cycle and a difference
    // between them could come from the frame alone.
    g.increment = 0.0f;
    g.render(beyond.data(), 4, nullptr, waveIndex, 0.2f, nullptr, arena);
    g.frameIndex = 3;
    g.frameFraction = 0.0f;
    g.phase = 0.3f;
    g.render(last.data(), 4, nullptr, nullptr, 0.0f, nullptr, arena);
    EXPECT_EQ(beyond, last);
}

// The spectrum of one second of a voice, against its fundamental: the strongest bin that lies
// on no harmonic below half the sample rate, in dB.
double worstAliasDb(const std::vector<float>& x, double rate, double fundamental)
{
    constexpr std::uint32_t size = 65536;
    // A real transform of size points yields size / 2 + 1 complex bins, stored as pairs, hence
    // size + 2 floats. Input beyond the 48000 samples stays zero.
    zeq::AlignedVector<float> in(size, 0.0f), out(size + 2);
    const std::size_t n = std::min<std::size_t>(x.size(), 48000);
    for (std::size_t i = 0; i < n; ++i)
    {
        // 4-term Blackman-Harris: side lobes below -92 dB.
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        in[i] = static_cast<float>(x[i] * w);
    }
    FFTBank::instance().forward(in.data(), out.data(), size);
    const double binHz = rate / size;
    const auto amplitude = [&](std::size_t k) { return std::hypot(static_cast<double>(out[2 * k]), static_cast<double>(out[2 * k + 1])); };
    const auto f0 = static_cast<std::size_t>(std::lround(fundamental / binHz));
    // The fundamental rarely falls on a bin centre and the window widens it, so the peak is
    // searched for up to ten bins either side.
    double peak = 0.0;
    for (std::size_t k = f0 > 10 ? f0 - 10 : 1; k <= f0 + 10; ++k)
        peak = std::max(peak, amplitude(k));
    double worst = 0.0;
    for (std::size_t k = 20; k <= size / 2; ++k)
    {
        const double hz = static_cast<double>(k) * binHz;
        const double harmonic = std::round(hz / fundamental);
        // A bin within 12 bins, 8.8 Hz, of a harmonic below half the rate is allowed. Harmonic
        // numbers past that limit do not excuse a bin, and number 0 is ruled out so that stray
        // parts near DC count. At note 36 the harmonics lie 89 bins apart, which leaves room
        // between them to measure.
        if (harmonic >= 1.0 && harmonic * fundamental < rate / 2 && std::fabs(hz - harmonic * fundamental) < 12 * binHz)
            continue;
        worst = std::max(worst, amplitude(k));
    }
    return 20.0 * std::log10(worst / peak);
}

TEST(WaveTableVoice, ABandLimitedSawHoldsNoAliasUpToTheTopKey)
{
    Folder folder;
    auto* saw = new WaveTableOscillator(String(folder.wav("Saw.wav", wavetabletest::saw(2048))));
    std::unique_ptr<WaveTableOscillator> owner(saw);
    ASSERT_TRUE(saw->isReady());
    // The same pair that a saved Symmetry of 0 reads as. A new oscillator starts in mode 3, so the
    // mode is set by hand.
    saw->setIntParameter(WaveTableOscillator::distortionModeId(), 0);
    saw->setFloatParameter(WaveTableOscillator::distortionAmountId(), 0.5f);
    constexpr double limitDb = -60.0;
    // Note 127 is 12544 Hz, 0.26 cycles per sample. That is over a quarter of the rate, where the
    // level is held at the second to last, and its second harmonic is already past 24 kHz.
    for (int note : {36, 60, 84, 96, 108, 117, 127})
    {
        zeqtest::VoiceScript script;
        script.note = note;
        script.span = 256;
        script.maxFrames = 48000;
        zeqtest::VoiceHarness harness(48000.0f);
        const zeqtest::VoiceRun run = harness.playDirect(*saw, script);
        ASSERT_GE(run.channels[0].size(), 48000u);
        const double f = osctest::noteFrequency(note);
        const double alias = worstAliasDb(run.channels[0], 48000.0, f);
        std::printf("note %d (%.1f Hz): strongest component off the harmonics %.1f dB below the fundamental\n", note,
                    f, -alias);
        EXPECT_LT(alias, limitDb) << note;
    }
}

TEST(WaveTableVoice, ANoteSoundsAtItsPitch)
{
    WaveTableOscillator sine(String("sine"));
    zeqtest::VoiceScript script;
    script.note = 69;
    script.maxFrames = 48000;
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(sine, script);
    EXPECT_NEAR(osctest::cents(osctest::measureFrequency(run.channels[0], 48000.0), 440.0), 0.0, 0.5);
    EXPECT_NEAR(run.peak(0), 1.0f, 1e-3f);
}

TEST(WaveTableVoice, OneCopyIsFullInMonoAndHalfOnEachSideInStereo)
{
    WaveTableOscillator sine(String("sine"));
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 4800;
    zeqtest::VoiceHarness harness(48000.0f);
    // Both runs use the same oscillator and harness and start at the same phase; otherwise they
    // could not be compared sample by sample.
    const zeqtest::VoiceRun mono = harness.playDirect(sine, script);
    sine.setBoolParameter(WaveTableOscillator::stereoId(), true);
    const zeqtest::VoiceRun stereo = harness.playDirect(sine, script);
    ASSERT_EQ(stereo.channels.size(), 2u);
    for (std::size_t k = 0; k < 4800; ++k)
    {
        ASSERT_NEAR(stereo.channels[0][k], 0.5f * mono.channels[0][k], 1e-6f) << k;
        ASSERT_NEAR(stereo.channels[1][k], 0.5f * mono.channels[0][k], 1e-6f) << k;
    }
}

TEST(WaveTableVoice, UnisonCopiesSumAtOneOverTheRootOfTheirCount)
{
    WaveTableOscillator sine(String("sine"));
    sine.setIntParameter(WaveTableOscillator::numOscsId(), 4);
    // No detune, so the copies keep their starting distance for the whole note and the sum can be
    // written down directly.
    sine.setFloatParameter(WaveTableOscillator::spreadId(), 0.0f);
    sine.setIntParameter(WaveTableOscillator::phaseSpreadId(), 0);
    sine.setFloatParameter(WaveTableOscillator::startPhaseId(), 0.0f);
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 2400;
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(sine, script);
    // Four equal copies at phases 0, 1/8, 1/4 and 3/8 of a cycle.
    const double f = osctest::noteFrequency(60) / 48000.0;
    for (std::size_t k = 0; k < 2400; k += 7)
    {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i)
            sum += std::sin(2.0 * std::numbers::pi * (i * 0.125 + static_cast<double>(k) * f));
        // Divided by 2, the root of 4. At k = 0 the sum is 0 + 0.707 + 1 + 0.707 = 2.414, giving
        // 1.207, so unison can pass 1.
        ASSERT_NEAR(run.channels[0][k], sum / 2.0, 2e-3) << k;
    }
}

TEST(WaveTableVoice, FormantModeWindowsEvenAtAmountZero)
{
    WaveTableOscillator sine(String("sine"));
    sine.setIntParameter(WaveTableOscillator::distortionModeId(), 6);
    sine.setFloatParameter(WaveTableOscillator::distortionAmountId(), 0.0f);
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 2400;
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(sine, script);
    const double f = osctest::noteFrequency(60) / 48000.0;
    for (std::size_t k = 0; k < 2400; k += 5)
    {
        const double p = std::fmod(static_cast<double>(k) * f, 1.0);
        // The sine times a raised cosine over the cycle: at p = 0.25 it gives 1 * 0.5, and at both
        // ends of the cycle the window is 0. An amount of 0 is therefore not a bypass in this
        // mode.
        const double expected = std::sin(2.0 * std::numbers::pi * p) * (1.0 - std::cos(2.0 * std::numbers::pi * p)) * 0.5;
        ASSERT_NEAR(run.channels[0][k], expected, 2e-3) << k;
    }
}

TEST(WaveTableVoice, SinePhaseModulationBendsTheCycle)
{
    WaveTableOscillator sine(String("sine"));
    sine.setBoolParameter(WaveTableOscillator::enableFmId(), true);
    sine.setFloatParameter(WaveTableOscillator::fmDepthId(), 1.0f);
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 4800;
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(sine, script);
    // Ratio 1 ("Harmonic", 0 semitones): the operator follows the copy's pitch, and depth 1 swings
    // the phase by half a cycle either way.
    const double g = osctest::noteFrequency(60) / 48000.0;
    for (std::size_t k = 0; k < 4800; k += 3)
    {
        const double p = static_cast<double>(k) * g;
        // At p = 0.25 the operator is at 1 and adds 0.5, so the sine is read at 0.75 and gives -1
        // where the plain one gives 1.
        const double expected = std::sin(2.0 * std::numbers::pi * (p + 0.5 * std::sin(2.0 * std::numbers::pi * p)));
        ASSERT_NEAR(run.channels[0][k], expected, 3e-3) << k;
    }
    // A fixed 100 Hz operator.
    sine.setBoolParameter(WaveTableOscillator::fmFixedFreqId(), true);
    sine.setIntParameter(WaveTableOscillator::fmFreqMultiplierId(), 2);
    sine.setFloatParameter(WaveTableOscillator::fmFreqId(), 1.0f);
    sine.setFloatParameter(WaveTableOscillator::fmDepthId(), 0.5f);
    const zeqtest::VoiceRun fixed = harness.playDirect(sine, script);
    for (std::size_t k = 0; k < 4800; k += 3)
    {
        const double p = static_cast<double>(k) * g;
        // Depth 0.5 swings the phase by a quarter of a cycle. The operator starts at phase 0 with
        // the new note, whatever the run before it left.
        const double m = 0.25 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(k) / 48000.0);
        ASSERT_NEAR(fixed.channels[0][k], std::sin(2.0 * std::numbers::pi * (p + m)), 3e-3) << k;
    }
}

// Loads replace the table while a voice renders; the voice takes the new one between spans.
TEST(WaveTableVoiceConcurrent, LoadsWhileAVoiceRenders)
{
    Folder folder;
    const String a(folder.wav("A.wav", wavetabletest::saw(2048)).c_str());
    // The tables differ in frame length and frame count, so a voice that mixed the size of one
    // with the data of the other would read the wrong places.
    const String b(folder.wav("B_512.wav", wavetabletest::saw(512, 2)).c_str());
    WaveTableOscillator o(a);
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread loader(
        [&]
        {
            // Starts with b because the oscillator already holds a, so that every load really
            // changes the table. done ends the loop early if the notes run out first.
            for (int i = 0; !done.load() && i < 200; ++i)
            {
                o.loadWavetable(i % 2 == 0 ? b : a);
                // Runs on the loading thread while a voice may still hold the table just replaced;
                // the factory must not free what is in use.
                MipMapFactory::instance().runReturnPass();
                ++loads;
            }
        });
    zeqtest::VoiceScript script;
    script.note = 64;
    script.span = 32;
    script.maxFrames = 4800;
    zeqtest::VoiceHarness harness(48000.0f);
    zeqtest::VoiceRun run;
    // Notes play until the loader has made all its loads.
    for (int notes = 0; notes < 100000 && loads.load() < 200; ++notes)
    {
        run = harness.playDirect(o, script);
        ASSERT_TRUE(osctest::allFinite(run));
        ASSERT_LE(run.peak(0), 1.5f);
    }
    // Set before the join; otherwise, if the cap on notes is reached first, the join would wait
    // for the remaining loads.
    done = true;
    loader.join();
    MipMapFactory::instance().runReturnPass();
    std::printf("%d loads while notes rendered\n", loads.load());
    EXPECT_TRUE(osctest::allFinite(run));
    EXPECT_LE(run.peak(0), 1.5f);
}

} // namespace
