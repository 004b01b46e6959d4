// The plucked string: buffer sizes, the pitch of the loop, the silence rule and sustained noise,
// which loss parameters each decay type reads, the stereo sum and difference of two strings,
// re-triggering a ringing string, the pick comb at high rates, streamed sample excitation and
// the element's table and registration.
#include "../OscillatorTestSupport.h"
#include "../synthesis/TextureFixtures.h"

#include "engine/oscillators/voice/PluckOscillator.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/SampleRef.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

constexpr double pi = 3.141592653589793;

// The name must be one from the element's parameter table. The value goes to the oscillator, so it
// has to be set before the note is played or the state prepared.
void set(PluckOscillator& p, const char* name, float value)
{
    p.setFloatParameter(PluckOscillator::idOf(name), value);
}
void setInt(PluckOscillator& p, const char* name, int value)
{
    p.setIntParameter(PluckOscillator::idOf(name), value);
}
void setBool(PluckOscillator& p, const char* name, bool value)
{
    p.setBoolParameter(PluckOscillator::idOf(name), value);
}

// Each call builds a new harness, so two runs share nothing but the oscillator and its settings.
// By default the run goes on to its full length even if the voice finishes early, which keeps the
// channel sizes equal for sample-by-sample comparison.
zeqtest::VoiceRun play(PluckOscillator& pluck, int note, std::uint64_t frames, float rate = 48000.0f,
                       bool stopWhenFinished = false, unsigned span = 64)
{
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.maxFrames = frames;
    script.span = span;
    script.offline = true;
    script.stopWhenFinished = stopWhenFinished;
    return harness.playDirect(pluck, script);
}

// The frequency near `expected` from the phase advance of that component between two
// Hann-windowed stretches of the signal.
double phaseFrequency(const std::vector<float>& x, double rate, double expected, std::size_t first,
                      std::size_t gap, std::size_t window)
{
    // One windowed Fourier sum at the expected frequency. Time counts from the start of the signal
    // and not of the stretch, so a tone exactly at that frequency has the same phase in both
    // stretches, and any phase left over measures the deviation.
    auto component = [&](std::size_t begin)
    {
        std::complex<double> sum;
        for (std::size_t i = 0; i < window; ++i)
        {
            // The Hann window fades both ends of the stretch, which keeps the string's other
            // partials from leaking into this component.
            const double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(window));
            const double t = static_cast<double>(begin + i) / rate;
            sum += w * static_cast<double>(x[begin + i]) * std::polar(1.0, -2.0 * pi * expected * t);
        }
        return sum;
    };
    const std::complex<double> a = component(first), b = component(first + gap);
    // Phase advance over time gives the deviation: 0.0314 rad across 0.05 s is 0.1 Hz. The angle
    // is known only within half a turn, so a gap of 0.05 s can tell deviations up to 10 Hz; beyond
    // that the result wraps. The signal must reach first + gap + window samples.
    return expected + std::arg(b / a) / (2.0 * pi * static_cast<double>(gap) / rate);
}

TEST(PluckOscillator, SizesItsBuffersAndLongestPeriodForTheRate)
{
    struct Case
    {
        float rate;
        std::uint32_t buffer, longest, comb;
    };
    // The longest period is the whole part of rate / 8.1758 Hz, the frequency of note 0: 48000 /
    // 8.1758 = 5870.98 gives 5870. The buffer is the next power of two above it, 8192. The comb
    // has half the buffer, 4096, enough for half the longest period, 2935.
    for (const Case& c : {Case{44100.0f, 8192, 5393, 4096}, Case{48000.0f, 8192, 5870, 4096},
                          Case{96000.0f, 16384, 11741, 8192}, Case{192000.0f, 32768, 23483, 16384}})
    {
        EXPECT_EQ(PluckOscillator::bufferSizeFor(c.rate), c.buffer) << c.rate;
        EXPECT_EQ(PluckOscillator::longestPeriodFor(c.rate), c.longest) << c.rate;
        EXPECT_EQ(PluckOscillator::combSizeFor(c.rate), c.comb) << c.rate;
        // A prepared state holds them, and the period of note 0 is held to the longest one.
        PluckOscillator pluck;
        Bus bus(1u, 64u);
        pluck.setBus(0, &bus);
        pluck.prepareTree(c.rate, 64);
        auto& state = static_cast<PluckOscillator::State&>(*pluck.getPrototypeState());
        state.prepare(c.rate, 64);
        EXPECT_EQ(state.strings[0].length, c.buffer);
        EXPECT_EQ(state.strings[1].length, c.buffer);
        EXPECT_EQ(state.combLength, c.comb);
        RenderContext context;
        // Note 0 is the extreme case: its unrounded period is slightly above the limit, and an
        // unlimited one would miss the expected value.
        pluck.setPitch(state, context, 0.0f);
        EXPECT_FLOAT_EQ(state.period, static_cast<float>(c.longest)) << c.rate;
        // The bus is declared after the oscillator and is destroyed first, so the pointer is
        // cleared before the scope ends.
        pluck.setBus(0, nullptr);
    }
}

TEST(PluckOscillator, ASustainedStringSoundsItsNoteWithinAFewCents)
{
    for (float rate : {44100.0f, 96000.0f})
        for (int note = 24; note <= 96; note += 6)
        {
            PluckOscillator pluck;
            // The averaging losses have a fixed delay that the loop length takes into account.
            setInt(pluck, "DecayType", note % 12 == 0 ? PluckOscillator::MA2 : PluckOscillator::MA);
            // The analysis reads 0.1 + 0.05 + 0.3 = 0.45 s, so 0.6 s of signal covers it.
            const auto frames = static_cast<std::uint64_t>(rate * 0.6);
            const zeqtest::VoiceRun run = play(pluck, note, frames, rate);
            ASSERT_TRUE(osctest::allFinite(run));
            const double expected = osctest::noteFrequency(note);
            // The first 0.1 s is skipped to keep the excitation out of the measurement.
            const double f = phaseFrequency(run.channels[0], rate, expected, static_cast<std::size_t>(rate * 0.1),
                                            static_cast<std::size_t>(rate * 0.05), static_cast<std::size_t>(rate * 0.3));
            const double off = osctest::cents(f, expected);
            std::printf("note %d at %.0f Hz: %.3f cents\n", note, rate, off);
            // At note 96, 2093 Hz, one cent is about 1.2 Hz, well inside the 10 Hz that the phase
            // method can tell apart.
            EXPECT_NEAR(off, 0.0, 1.0) << note << " at " << rate;
        }
}

TEST(PluckOscillator, ASilentNoteFinishesAfterItsFirstTwentyMilliseconds)
{
    PluckOscillator pluck;
    set(pluck, "SynthVolume", 0.0f);
    set(pluck, "NoiseVolume", 0.0f);
    const zeqtest::VoiceRun run = play(pluck, 60, 48000, 48000.0f, true, 64);
    ASSERT_TRUE(run.finished);
    // 20 ms at 48000 Hz is 960 frames. The voice must outlast them even though it is silent from
    // the start, and may take up to two spans of 64 more to be reported as finished.
    EXPECT_GT(run.finishedAt, 960u);
    EXPECT_LE(run.finishedAt, 960u + 2 * 64u);
    EXPECT_EQ(run.peak(0), 0.0f);

    // A pluck rings on; a short decay lets it finish once it has died away.
    PluckOscillator ringing;
    // The control case: with default settings the string is still sounding after half a second, so
    // the silence rule must not end it.
    EXPECT_FALSE(play(ringing, 60, 24000, 48000.0f, true).finished);
    PluckOscillator shortOne;
    set(shortOne, "Decay", 0.1f);
    const zeqtest::VoiceRun dying = play(shortOne, 60, 96000, 48000.0f, true);
    EXPECT_TRUE(dying.finished);
    // 4800 frames are the 0.1 s of the decay setting, so the voice must not be cut off before that
    // time has passed.
    EXPECT_GT(dying.finishedAt, 4800u);
}

TEST(PluckOscillator, SustainedNoiseNeverFinishes)
{
    PluckOscillator pluck;
    set(pluck, "NoiseVolume", 0.5f);
    set(pluck, "SynthVolume", 0.0f);
    set(pluck, "Decay", 0.1f);
    setBool(pluck, "Sustained", true);
    const zeqtest::VoiceRun run = play(pluck, 60, 96000, 48000.0f, true);
    EXPECT_FALSE(run.finished);
    // With a decay of 0.1 s a single burst would be long gone by frame 90000, so what sounds there
    // is noise still being fed in.
    EXPECT_GT(run.peak(0, 90000), 0.01f);
    // Without Sustained the burst lasts one period and the voice dies away.
    setBool(pluck, "Sustained", false);
    EXPECT_TRUE(play(pluck, 60, 96000, 48000.0f, true).finished);
}

TEST(PluckOscillator, EachDecayTypeReadsItsOwnLossParameters)
{
    struct Change
    {
        const char* name;
        float value;
    };
    // Each value has to differ from the parameter's default. Otherwise a decay type that reads it
    // would give the same output as the reference and fail.
    const Change changes[] = {{"Brightness", 0.2f}, {"HFBridgeLoss", 0.9f}, {"DecayFreqHigh", 2000.0f}};
    // Rows: LP1, MA, MA2, Shelf; columns: Brightness, Bridge Loss, Decay Cutoff.
    const bool reads[4][3] = {{true, true, true}, {false, false, false}, {true, true, false}, {true, true, true}};
    for (int type = 0; type < 4; ++type)
    {
        PluckOscillator base;
        setInt(base, "DecayType", type);
        const std::vector<float> reference = play(base, 48, 9600).channels[0];
        for (int k = 0; k < 3; ++k)
        {
            // A new oscillator for each change, so that exactly one parameter differs from the
            // reference.
            PluckOscillator changed;
            setInt(changed, "DecayType", type);
            set(changed, changes[k].name, changes[k].value);
            const std::vector<float> y = play(changed, 48, 9600).channels[0];
            double difference = 0.0;
            for (std::size_t i = 0; i < y.size(); ++i)
                difference = std::max(difference, std::fabs(static_cast<double>(y[i] - reference[i])));
            // A parameter that is read needs a visible effect, while one that is not must leave
            // every sample identical. The exact 0 also depends on the excitation being the same in
            // both runs.
            if (reads[type][k])
                EXPECT_GT(difference, 1e-6) << PluckOscillator::decayTypeText(type).toStdString() << " " << changes[k].name;
            else
                EXPECT_EQ(difference, 0.0) << PluckOscillator::decayTypeText(type).toStdString() << " " << changes[k].name;
        }
    }
}

TEST(PluckOscillator, StretchWithCertaintyKeepsTheStringFromDecaying)
{
    // The two runs differ only in Stretch. StretchProb is 1 in both, so the plain run also shows
    // that the probability does nothing while Stretch is off.
    auto levels = [](bool stretch)
    {
        PluckOscillator pluck;
        set(pluck, "Decay", 0.1f);
        setBool(pluck, "Stretch", stretch);
        set(pluck, "StretchProb", 1.0f);
        const zeqtest::VoiceRun run = play(pluck, 57, 48000);
        float early = 0.0f;
        // The early level comes from 0.1 to 0.2 s and is set against the level near the end of the
        // second. The held string may lose up to half of it, the plain one must fall below a
        // thousandth.
        for (std::size_t i = 4800; i < 9600; ++i)
            early = std::max(early, std::fabs(run.channels[0][i]));
        return std::make_pair(early, run.peak(0, 43200));
    };
    const auto [held, heldLate] = levels(true);
    const auto [plain, plainLate] = levels(false);
    EXPECT_GT(heldLate, 0.5f * held);
    EXPECT_LT(plainLate, 1e-3f * plain);
}

TEST(PluckOscillator, TheHarmonicTapActsFromARatioOf1Point01)
{
    auto render = [](float ratio)
    {
        PluckOscillator pluck;
        set(pluck, "HarmonicRatio", ratio);
        return play(pluck, 50, 9600).channels[0];
    };
    const std::vector<float> none = render(1.0f);
    // 1.005 lies below the threshold and must match a ratio of 1 bit for bit, so the tap is left
    // out and not just made quiet.
    EXPECT_EQ(render(1.005f), none);
    EXPECT_NE(render(2.0f), none);
}

TEST(PluckOscillator, TwoStringsInStereoGiveSumAndDifferenceOrBothStrings)
{
    auto run = [](int mode, bool stereo, int strings)
    {
        PluckOscillator pluck;
        setInt(pluck, "NumStrings", strings);
        setInt(pluck, "CouplingMode", mode);
        set(pluck, "Coupling", 0.3f);
        setBool(pluck, "Stereo", stereo);
        // The channel count follows the Stereo setting as soon as it is set, before any prepare or
        // note.
        EXPECT_EQ(pluck.getNumChannels(), stereo ? 2u : 1u);
        return play(pluck, 55, 4800);
    };
    for (int mode : {PluckOscillator::Beating, PluckOscillator::Inharmonic})
    {
        const zeqtest::VoiceRun mono = run(mode, false, 2), wide = run(mode, true, 2);
        ASSERT_EQ(wide.channels.size(), 2u);
        double sum = 0.0, apart = 0.0;
        for (std::size_t i = 0; i < 4800; ++i)
        {
            // Mono is the mean of the two string inputs, channel 0 their sum.
            sum = std::max(sum, std::fabs(static_cast<double>(wide.channels[0][i] - 2.0f * mono.channels[0][i])));
            // Channel 1 carries the difference of the strings. With string samples 0.3 and 0.1 the
            // mono output is 0.2, channel 0 is 0.4 and channel 1 is 0.2.
            apart = std::max(apart, std::fabs(static_cast<double>(wide.channels[1][i] - wide.channels[0][i])));
        }
        EXPECT_LT(sum, 1e-6) << mode;
        EXPECT_GT(apart, 1e-3) << mode;
        EXPECT_GT(wide.peak(1), 1e-3f) << mode;
    }
    // Bridge: each channel one string, the mono mix their mean.
    const zeqtest::VoiceRun mono = run(PluckOscillator::Bridge, false, 2), wide = run(PluckOscillator::Bridge, true, 2);
    // In this mode string samples 0.3 and 0.1 appear as they are on the two channels, and their
    // mean 0.2 is the mono output.
    for (std::size_t i = 0; i < 4800; ++i)
        ASSERT_NEAR((wide.channels[0][i] + wide.channels[1][i]) * 0.5f, mono.channels[0][i], 1e-6f) << i;
    // One string in stereo: the same signal twice.
    const zeqtest::VoiceRun single = run(PluckOscillator::Beating, true, 1);
    // A second channel built as a difference would have nothing to subtract here, so the one
    // string goes to both channels unchanged.
    EXPECT_EQ(single.channels[0], single.channels[1]);
    EXPECT_GT(single.peak(0), 0.01f);
}

// A prepared oscillator and its prototype state driven by hand.
struct Rig
{
    // The bus takes its channel count from the oscillator at this point, so Stereo has to be set
    // before the rig is made. The oscillator is held by reference and must outlive the rig.
    explicit Rig(PluckOscillator& p, float rate = 48000.0f) : pluck(p), bus(p.getNumChannels(), 512u)
    {
        context.setSampleRate(rate);
        pluck.setBus(0, &bus);
        pluck.prepareTree(rate, 512);
        state = static_cast<PluckOscillator::State*>(pluck.getPrototypeState());
        state->prepare(rate, 512);
    }
    // The oscillator lives on after the rig while the bus dies with it, so the pointer must be
    // cleared.
    ~Rig() { pluck.setBus(0, nullptr); }

    // The note number is written first so that the trigger finds it in the state. The state is not
    // reset or prepared again, which is why a second trigger meets a string that may still ring.
    void trigger(int note)
    {
        state->noteNumber = static_cast<float>(note);
        pluck.triggerState(*state, context);
    }
    // Works in blocks of at most the 512 frames the state was prepared for; 4800 frames are nine
    // full blocks and one of 192. The right buffer is there for stereo oscillators, but only the
    // left channel is returned.
    std::vector<float> render(unsigned frames)
    {
        std::vector<float> out;
        std::vector<float> block(512), right(512);
        float* outputs[2] = {block.data(), right.data()};
        for (unsigned done = 0; done < frames; done += 512)
        {
            const unsigned n = std::min(512u, frames - done);
            pluck.render(context, *state, n, outputs);
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }

    PluckOscillator& pluck;
    Bus bus;
    RenderContext context;
    PluckOscillator::State* state = nullptr;
};

TEST(PluckOscillator, ARetriggerAddsToTheRingingString)
{
    PluckOscillator pluck;
    Rig rig(pluck);
    rig.trigger(57);
    const std::vector<float> first = rig.render(4800);
    ASSERT_GT(*std::max_element(first.begin(), first.end()), 0.05f);
    // No new excitation: what is heard after the second trigger is the old string ringing on.
    rig.state->synthVolume = 0.0f;
    // The volume was changed on the state itself, so this trigger takes place on the same string
    // without a new pulse.
    rig.trigger(57);
    const std::vector<float> again = rig.render(4800);
    float ringing = 0.0f;
    for (float v : again)
        ringing = std::max(ringing, std::fabs(v));
    EXPECT_GT(ringing, 1e-3f);

    // The control case: the same silent trigger on a string at rest gives exact zeros, so the
    // level measured above can come only from the first note.
    PluckOscillator silent;
    Rig fresh(silent);
    fresh.state->synthVolume = 0.0f;
    fresh.trigger(57);
    const std::vector<float> none = fresh.render(4800);
    for (float v : none)
        ASSERT_EQ(v, 0.0f);
}

// The first frame at which two renders part.
std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares over the shorter length. If nothing parts there, the result is the size of the
    // first render, which no expected delay equals.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9f)
            return i;
    return a.size();
}

TEST(PluckOscillator, ThePickCombReadsTheDelayItWasAskedForAtHighRates)
{
    for (float rate : {48000.0f, 96000.0f, 192000.0f})
    {
        auto run = [rate](float depth, std::int32_t& delay)
        {
            PluckOscillator pluck;
            set(pluck, "PickPosition", 0.5f);
            set(pluck, "PickDepth", depth);
            Rig rig(pluck, rate);
            // Note 0 has the longest period and so needs the longest pick delay, the hardest case
            // for the comb's buffer at each rate.
            rig.trigger(0);
            delay = rig.state->pickDelay;
            // 0.12 s is 5760 frames at 48000 Hz, short of the 5870-frame period, so the render
            // ends before the loop first returns and the comb alone can make the two differ.
            return rig.render(static_cast<unsigned>(rate * 0.12));
        };
        std::int32_t delay = 0;
        const std::vector<float> plain = run(0.0f, delay), combed = run(1.0f, delay);
        // Half the longest period, rounded to nearest: 5870 gives 2935 at 48000 Hz, and 11741
        // gives 5871 at 96000 Hz. In the first case the renders part at frame 2936.
        const auto expected = static_cast<std::int32_t>(std::floor(PluckOscillator::longestPeriodFor(rate) * 0.5 + 0.5));
        EXPECT_EQ(delay, expected) << rate;
        // The comb's copy arrives exactly the pick delay after the pulse, long before the loop's
        // first return; the raised cosine's first sample is 0, so its copy shows one frame later.
        EXPECT_EQ(firstDifference(plain, combed), static_cast<std::size_t>(expected) + 1) << rate;
    }
}

TEST(PluckOscillator, ExcitesTheStringWithAStreamedMonoOrStereoSample)
{
    texturetest::TextureFolder folder;
    for (int channels : {1, 2})
    {
        const std::string path = folder.file(channels == 1 ? "mono" : "stereo", channels, 2000);
        PluckOscillator pluck;
        pluck.loadSample(String(path.c_str()));
        ASSERT_NE(pluck.getSampleRef(), nullptr);
        ASSERT_TRUE(pluck.getSampleRef()->isLoaded()) << path;
        EXPECT_TRUE(pluck.isReady());
        EXPECT_TRUE(pluck.hasPreload());
        set(pluck, "SynthVolume", 0.0f);
        setInt(pluck, "NumStrings", 2);
        // Bridge mode in stereo puts one string on each channel, so the channels show what each
        // string was fed.
        setInt(pluck, "CouplingMode", PluckOscillator::Bridge);
        setBool(pluck, "Stereo", true);
        const zeqtest::VoiceRun run = play(pluck, 60, 9600);
        ASSERT_TRUE(osctest::allFinite(run));
        EXPECT_GT(run.peak(0), 0.01f) << channels;
        EXPECT_GT(run.peak(1), 0.01f) << channels;
        // A mono sample feeds both strings alike; a stereo one (left positive, right negative)
        // feeds them apart.
        double sum = 0.0;
        // For a mono sample the channels must not cancel, so their sum is checked. For a stereo
        // one the difference is checked instead, since strings fed with opposite signs pull apart.
        for (std::size_t i = 0; i < 9600; ++i)
            sum = std::max(sum, std::fabs(static_cast<double>(run.channels[0][i] + run.channels[1][i])));
        if (channels == 1)
            EXPECT_GT(sum, 0.01);
        else
        {
            double same = 0.0;
            for (std::size_t i = 0; i < 9600; ++i)
                same = std::max(same, std::fabs(static_cast<double>(run.channels[0][i] - run.channels[1][i])));
            EXPECT_GT(same, 0.01);
        }

        // Silenced, the sample alone is heard: without it the string stays still.
        set(pluck, "SampleVolume", 0.0f);
        // The pulse was turned off above, so this also shows that noise adds nothing at its
        // default setting.
        EXPECT_LT(play(pluck, 60, 4800).peak(0), 1e-6f) << channels;
    }
}

TEST(PluckOscillator, AMissingFileIsReportedAndAPurgedLoadOnlyStoresThePath)
{
    texturetest::TextureFolder folder;
    PluckOscillator pluck;
    EXPECT_TRUE(pluck.isReady()); // no sample
    int changes = 0;
    struct Counter
    {
        int* count = nullptr;
        void changed(SampleBasedOscillator*, SampleRef*) { ++*count; }
    } counter;
    counter.count = &changes;
    pluck.sampleChanged.connect(&counter, &Counter::changed);
    // A file that cannot be found still raises the signal once and leaves a reference behind, but
    // one that is not loaded. That is why the oscillator is not ready here, though it was with no
    // sample at all.
    pluck.loadSample(String(folder.path("absent.wav").c_str()));
    EXPECT_EQ(changes, 1);
    ASSERT_NE(pluck.getSampleRef(), nullptr);
    EXPECT_FALSE(pluck.isReady());
    EXPECT_FALSE(pluck.hasPreload());
    // The string still sounds from the pulse.
    EXPECT_GT(play(pluck, 60, 4800).peak(0), 0.01f);

    const std::string path = folder.file("purged", 1, 500);
    // While purged, a load replaces the stored path, drops the old reference and raises no signal,
    // so the count stays at 1. Lifting the purge then loads the file from that path.
    pluck.setPurged(true);
    pluck.loadSample(String(path.c_str()));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pluck.getSamplePath().toStdString(), path);
    EXPECT_EQ(pluck.getSampleRef(), nullptr);
    pluck.setPurged(false);
    ASSERT_NE(pluck.getSampleRef(), nullptr);
    EXPECT_TRUE(pluck.getSampleRef()->isLoaded());
}

TEST(PluckOscillator, AStopBelowStartHoldsTheStartPoint)
{
    PluckOscillator pluck;
    // With this off, the start and end set on the oscillator are the ones that count. No sample is
    // loaded; the trigger works out the position regardless.
    pluck.followsSample = false;
    pluck.playbackOptions.start = 1000;
    pluck.playbackOptions.end = 400;
    Rig rig(pluck);
    rig.state->sampleStart = 0.5f;
    rig.trigger(60);
    // The position is start + sampleStart * (end - start). An end of 400 would give 1000 - 300 =
    // 700, before the start, so it is held at 1000. With an end of 3000 it is 1000 + 0.5 * 2000 =
    // 2000.
    EXPECT_DOUBLE_EQ(rig.state->samplePosition, 1000.0);
    pluck.playbackOptions.end = 3000;
    rig.trigger(60);
    EXPECT_DOUBLE_EQ(rig.state->samplePosition, 2000.0);
}

TEST(PluckOscillator, EveryRangeEndStaysFinite)
{
    PluckOscillator pluck;
    // Two strings, so that the second loop and the coupling between them are also run at the
    // extremes.
    setInt(pluck, "NumStrings", 2);
    osctest::forEachRangeEnd(pluck,
                             [&](const std::string& what)
                             {
                                 for (int note : {0, 60, 127})
                                 {
                                     const zeqtest::VoiceRun run = play(pluck, note, 2048);
                                     EXPECT_TRUE(osctest::allFinite(run)) << what << " note " << note;
                                 }
                             });
}

TEST(PluckOscillator, PeriodsShorterThanTheLoopsFixedDelaysStayBounded)
{
    // Two octaves above note 127 the period is under one sample, shorter than the allpass and
    // loss delays: the loop must not ring up.
    for (int type : {PluckOscillator::MA, PluckOscillator::MA2, PluckOscillator::Shelf})
        for (float inharmonicity : {0.0f, 0.5f, 0.9999f})
        {
            PluckOscillator pluck;
            // Note 127 raised by 24 semitones is about 50175 Hz, so at 44100 Hz the period is 0.88
            // of a sample.
            pluck.setIntParameter(Oscillator::coarseTuneId(), 24);
            setInt(pluck, "DecayType", type);
            set(pluck, "Inharmonicity", inharmonicity);
            // The pulse of a period under one sample is a single 0: noise excites the loop.
            set(pluck, "NoiseVolume", 0.5f);
            setBool(pluck, "Sustained", true);
            const zeqtest::VoiceRun run = play(pluck, 127, 48000, 44100.0f);
            // Shows that the loop was excited at all; a silent one would pass the upper bound
            // without testing anything.
            EXPECT_GT(run.peak(0), 0.0f);
            ASSERT_TRUE(osctest::allFinite(run)) << type << " " << inharmonicity;
            // Measured late in the run, after a loop with a gain above 1 would have had thousands
            // of passes to grow. The bound of 10 allows a loud steady level but no build-up.
            EXPECT_LT(run.peak(0, 24000), 10.0f) << type << " " << inharmonicity;
        }
}

TEST(PluckOscillator, IsRegisteredWithItsTable)
{
    registerOscillatorTypes();
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String("PluckOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Pluck");
    EXPECT_EQ(info->category, CategoryOscillator);
    EXPECT_EQ(info->subCategory, OscillatorGroupSynthesis);
    PluckOscillator pluck;
    EXPECT_EQ(pluck.getDisplayType(), "Pluck");
    EXPECT_TRUE(pluck.followsSample);
    EXPECT_EQ(pluck.getInterpolationMode(), 1);
    const char* order[] = {"DecayType",         "Decay",         "Brightness",        "DecayFreqHigh",
                           "HFBridgeLoss",      "Release",       "ExcitationBrightness", "ExcitationCutoff",
                           "Stretch",           "StretchProb",   "Detune",            "Coupling",
                           "CouplingMode",      "NumStrings",    "StringCoarseTune",  "Shape",
                           "InterpolationMode", "Inharmonicity", "PickPosition",      "PickDepth",
                           "PickFilterEnabled", "HarmonicRatio", "HarmonicDamp",      "DynamicRange",
                           "NoiseVolume",       "SampleVolume",  "SynthVolume",       "SampleKeyFollow",
                           "SampleStart",       "SampleDetune",  "Sustained",         "Stereo"};
    // As the generic ids follow this order, moving a parameter in the table changes which one a
    // given index reaches.
    for (unsigned k = 0; k < 32; ++k)
        EXPECT_EQ(pluck.toParameterId(Element::genericParameterId(k)), PluckOscillator::idOf(order[k])) << k;
    EXPECT_EQ(pluck.toParameterId(Element::genericParameterId(32)), Element::genericParameterId(32));
    const auto& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.findInt(PluckOscillator::idOf("DecayType")).valueToText(&pluck, 3), "Shelf");
    // 3 is the last decay type, and a value past the end gives empty text.
    EXPECT_EQ(registry.findInt(PluckOscillator::idOf("DecayType")).valueToText(&pluck, 4), "");
    EXPECT_EQ(registry.findInt(PluckOscillator::idOf("CouplingMode")).valueToText(&pluck, 5), "Bridge");
    EXPECT_EQ(registry.findInt(PluckOscillator::idOf("InterpolationMode")).valueToText(&pluck, 0), "Lo-fi");
    float travel = 0.8f;
    // The value is converted in place: a travel of 0.8 becomes 0.501, about -6 dB, so the control
    // is not linear.
    registry.findFloat(PluckOscillator::idOf("NoiseVolume")).mapNormalized(&pluck, travel);
    EXPECT_NEAR(travel, 0.501f, 2e-3f);

    set(pluck, "Decay", 12.5f);
    setBool(pluck, "Stereo", true);
    const std::string xml = osctest::toXml(pluck);
    EXPECT_NE(xml.find("Decay=\"12.5\""), std::string::npos) << xml;
    const std::unique_ptr<Element> read = osctest::fromXml(xml);
    ASSERT_NE(read, nullptr);
    // Both values were changed before saving, so reading them back shows that they came from the
    // text.
    EXPECT_FLOAT_EQ(read->getFloatParameter(PluckOscillator::idOf("Decay")), 12.5f);
    EXPECT_TRUE(read->getBoolParameter(PluckOscillator::idOf("Stereo")));
}

} // namespace

// Sustained noise counts its frames for as long as the note is held: near 32 bits (a day at
// 48 kHz) the count runs on, and the pulse of the trigger does not come again.
TEST(PluckOscillator, SustainedNoisePlaysOnPastThirtyTwoBitsOfFrames)
{
    PluckOscillator pluck;
    set(pluck, "NoiseVolume", 0.001f);
    set(pluck, "SynthVolume", 1.0f);
    set(pluck, "Decay", 0.1f);
    setBool(pluck, "Sustained", true);
    Rig rig(pluck);
    rig.trigger(60);
    // The highest magnitude of a block, used to tell the pulse from the much quieter noise.
    const auto peakOf = [](const std::vector<float>& x)
    {
        float peak = 0.0f;
        for (float v : x)
            peak = std::max(peak, std::fabs(v));
        return peak;
    };
    const float plucked = peakOf(rig.render(4800));
    // Lets 0.9 s pass so that the pluck, with its decay of 0.1 s, dies away and the next block
    // holds the noise alone.
    rig.render(43200);
    const float noise = peakOf(rig.render(4800));
    // Stands in for a note held for about a day. The count starts at 4294966295, so 1001 frames
    // later it reaches 2^32, well inside the next 4800. A 32-bit count would return to 0 there and
    // start the pulse again.
    rig.state->excitationCounter = 0xFFFFFFFFu - 1000u;
    const float later = peakOf(rig.render(4800));
    std::printf("pluck %.4f, noise %.6f, noise past 32 bits %.6f\n", plucked, noise, later);
    // The pulse must stand far above the noise, or its return could hide below the limit of four
    // times the noise level used next.
    ASSERT_GT(plucked, 100.0f * noise);
    ASSERT_GT(noise, 0.0f);
    EXPECT_LT(later, 4.0f * noise);
    // The count itself must have passed the 32-bit limit, which needs a wider type and shows that
    // it was not stopped or wrapped on the way.
    EXPECT_GT(rig.state->excitationCounter, 0xFFFFFFFFu);
}
