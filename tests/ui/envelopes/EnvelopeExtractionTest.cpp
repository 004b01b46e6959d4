// Envelopes extracted from audio: the smoothed levels, the brightness, what reaches the envelope
// (silence included), and a sound file read through its volume.

#include "EnvelopeEditorTestSupport.h"

#include "engine/samples/SampleInfo.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/SampleWriter.h"
#include "engine/processing/ProcessingElement.h"
#include "ui/envelopes/EnvelopeAnalysis.h"
#include "ui/widgets/AlertRunner.h"
#include "utils/files/VFSHolder.h"

#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace zeq::envtest
{
namespace
{

// Feeds generated signals with known loudness, brightness and pitch to the analysis functions,
// then lets their results, or sound files written to a temporary folder, fill the rig's envelopes.
// The expected values follow from the signals themselves. Signals and files share this rate, so a
// block of 256 frames lasts about 5.8 ms, and most signal lengths are chosen with that block in
// mind.
constexpr double rate = 44100.0;

// The phase is computed from the index in double precision, so no rounding error builds up over a
// long tone.
std::vector<float> tone(int frames, double hz)
{
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return out;
}

// Changes sign after 50 frames. Its magnitude is 1 throughout, so RMS and peak must both come out
// as 1.
std::vector<float> square(int frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    return out;
}

TEST(EnvelopeExtraction, TheRmsOfAFullScaleSquareIsFlatAtOneAfterTheAttack)
{
    const auto signal = square(172 * 256); // whole blocks: no zero-padded last block
    // The last argument selects RMS; the same call with false further down measures peaks.
    const ExtractedEnvelope e = analyseLevels(signal.data(), 1, signal.size(), rate, true);
    ASSERT_GE(e.points.size(), 2u);
    EXPECT_NEAR(e.normalisation, 1.0f, 1e-4f);
    // Point times count analysis blocks, and timeUnit turns them into seconds.
    EXPECT_NEAR(e.timeUnit, 256.0 / rate, 1e-12);
    EXPECT_NEAR(e.points.back().value, 1.0f, 1e-3f);
    // After the attack the curve is flat, so the reduction leaves just a few points of the 172
    // blocks.
    EXPECT_LE(e.points.size(), 4u);
    const ExtractedEnvelope peak = analyseLevels(signal.data(), 1, signal.size(), rate, false);
    EXPECT_NEAR(peak.points.back().value, 1.0f, 1e-3f);
}

TEST(EnvelopeExtraction, BrightnessFollowsTheToneAndSilenceIsDark)
{
    const auto a440 = tone(8192, 440.0);
    const ExtractedEnvelope bright = analyseBrightness(a440.data(), 1, a440.size(), rate);
    ASSERT_FALSE(bright.points.empty());
    // ln(440 / 20) / ln(1000) ~ 0.447.
    for (const EnvelopeSample& p : bright.points)
        EXPECT_NEAR(p.value, std::log(440.0 / 20.0) / std::log(1000.0), 0.03);
    // Silence has no spectrum to measure, so the result must be exactly 0 and not the logarithm of
    // nothing.
    const std::vector<float> silence(8192, 0.0f);
    const ExtractedEnvelope dark = analyseBrightness(silence.data(), 1, silence.size(), rate);
    for (const EnvelopeSample& p : dark.points)
        EXPECT_EQ(p.value, 0.0f);
}

TEST_F(EditorTest, SilenceWritesLevelZeroAndPointsThatDoNotAdvanceAreDropped)
{
    const std::vector<float> silence(4096, 0.0f);
    // The 4096 samples are passed as 2 channels of 2048 frames each.
    ExtractedEnvelope e = analyseLevels(silence.data(), 2, silence.size() / 2, rate, true);
    // A silent signal has a maximum of 0. Dividing the levels by it would give NaN, so the levels
    // below are compared with exactly 0.
    EXPECT_EQ(e.normalisation, 0.0f);
    applyExtractedEnvelope(e, *rig.env);
    ASSERT_GE(rig.env->getPointCount(), 2u);
    for (std::uint32_t i = 0; i < rig.env->getPointCount(); ++i)
        EXPECT_EQ(rig.env->getPoint(i).level, 0.0f);

    ExtractedEnvelope twice;
    // The third point has the same time as the second and would last 0, so it is dropped and three
    // points remain.
    twice.points = {{0.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 0.25f}, {2.0f, 0.0f}};
    twice.loop = true;
    applyExtractedEnvelope(twice, *rig.env);
    ASSERT_EQ(rig.env->getPointCount(), 3u);
    // Absolute times become durations: the last point is at 2, the one kept before it at 1.
    EXPECT_FLOAT_EQ(rig.env->getPoint(2).time, 1.0f);
    EXPECT_TRUE(rig.env->isLooping());
    // The loop ends on the last point that was written, index 2, not on index 3 of the input.
    EXPECT_EQ(rig.env->getLoopEnd().value, 2u);
    EXPECT_FALSE(rig.env->getReleaseStep().valid);
}

TEST_F(EditorTest, ASoundFileWithoutTempoGivesSecondsAndNoLoop)
{
    VFSHolder::instance()->mountDrives();
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-envelope-extract");
    const juce::File wav = folder.getChildFile("square.wav");
    {
        // The inner block destroys the writer before the file is read, which completes the header
        // and closes the stream.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::FileOutputStream(wav), rate, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        // 86 * 256 = 22016 frames last 0.499 s, the total expected below.
        const auto signal = square(86 * 256);
        const float* channels[] = {signal.data()};
        ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, static_cast<int>(signal.size())));
    }
    const Path path(String::fromJuce(wav.getFullPathName()));
    // An unknown kind of analysis is refused with false.
    EXPECT_FALSE(extractAudioEnvelope(path, String("Loudness"), {rig.env}));
    ASSERT_TRUE(extractAudioEnvelope(path, String("RMS"), {rig.env, rig.env2}));
    for (MultiEnvelope* e : {rig.env, rig.env2})
    {
        // Without a tempo in the file there are no beats to convert to, so the times stay in
        // seconds.
        EXPECT_FALSE(e->getTimesInBeats());
        EXPECT_FALSE(e->isLooping());
        ASSERT_GE(e->getPointCount(), 2u);
        float total = 0.0f;
        for (std::uint32_t i = 0; i < e->getPointCount(); ++i)
            total += e->getPoint(i).time;
        EXPECT_NEAR(total, 0.5f, 0.01f);
        EXPECT_NEAR(e->getPoint(e->getPointCount() - 1).level, 1.0f, 0.01f);
    }
    EXPECT_FALSE(extractAudioEnvelope(Path(String::fromJuce(folder.getChildFile("none.wav").getFullPathName())),
                                      String("Peak"), {rig.env}));
    folder.deleteRecursively();
}

// Records alerts instead of showing them, so a test can read their text without a dialog waiting
// for a click.
struct AlertLog : AlertRunner
{
    AlertLog() : scope(*this) {}
    void show(const AlertRequest& request) override { shown.push_back(request); }
    std::vector<AlertRequest> shown;
    // Installs this runner for the lifetime of the object. Declared last, it is destroyed first,
    // while the list of alerts still exists.
    ScopedAlertRunner scope;
};

TEST_F(EditorTest, PitchModOfA440HzSineIsFlatAroundA3WithARangeOfOne)
{
    const auto a440 = tone(44100, 440.0);
    const std::vector<EnvelopeSample> track = pitchTrack(a440.data(), 1, a440.size(), rate);
    ASSERT_GT(track.size(), 10u);
    // Values are MIDI note numbers, in which 440 Hz is 69.
    for (const EnvelopeSample& p : track)
        EXPECT_NEAR(p.value, 69.0f, 0.05f);
    const PitchStatistics stats = computePitchStatistics(track);
    EXPECT_EQ(stats.reference, 69);
    // The tone hardly deviates from its reference, yet the range is 1 and not 0, so it can serve
    // as a divisor.
    EXPECT_EQ(stats.range, 1);

    VFSHolder::instance()->mountDrives();
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-envelope-pitch");
    SampleInfo info(1, 1, static_cast<std::uint32_t>(a440.size()), 16, 44100.0f);
    const float* channels[] = {a440.data()};
    const Path path(String::fromJuce(folder.getChildFile("a440.wav").getFullPathName()));
    ASSERT_TRUE(SampleWriter::writeRenderedFile(info, channels, path));
    AlertLog alerts;
    ASSERT_TRUE(extractAudioEnvelope(path, String("PitchMod"), {rig.env}));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, juce::String("PitchMod"));
    const juce::StringArray lines = juce::StringArray::fromLines(alerts.shown[0].message);
    ASSERT_EQ(lines.size(), 2);
    // Octaves are counted so that note 69 is A3.
    EXPECT_TRUE(lines[0].startsWith("Reference Pitch is A3 (69")) << lines[0];
    EXPECT_EQ(lines[1], juce::String("Pitch Range is +/-1 semitones"));
    // Pitch moves up and down around the reference, so the envelope is switched to bipolar and a
    // steady tone lies at level 0.
    EXPECT_TRUE(rig.env->getBipolar());
    for (std::uint32_t i = 0; i < rig.env->getPointCount(); ++i)
        EXPECT_NEAR(rig.env->getPoint(i).level, 0.0f, 0.05f);
    // Silence has no pitch: the box still reports, the envelope stays.
    const std::vector<float> silence(44100, 0.0f);
    // The silence is as long as the tone, 44100 frames, so the same info describes both files.
    const float* quiet[] = {silence.data()};
    const Path silent(String::fromJuce(folder.getChildFile("silence.wav").getFullPathName()));
    ASSERT_TRUE(SampleWriter::writeRenderedFile(info, quiet, silent));
    const std::uint32_t before = rig.env->getPointCount();
    // Fails without touching the envelope, but the second alert is still shown.
    EXPECT_FALSE(extractAudioEnvelope(silent, String("PitchMod"), {rig.env}));
    EXPECT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(rig.env->getPointCount(), before);
    folder.deleteRecursively();
}

TEST_F(EditorTest, ASoundFileWithTempoAndWholeBarsGivesBeatsAndALoop)
{
    VFSHolder::instance()->mountDrives();
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-envelope-tempo");
    // Two bars of 4/4 at 120 BPM: 4 seconds, 8 beats.
    const auto signal = square(689 * 256);
    SampleInfo info(1, 1, static_cast<std::uint32_t>(signal.size()), 16, 44100.0f);
    // Two bars of 4/4 are 8 beats. 689 * 256 = 176384 frames last 3.9996 s, so the derived tempo
    // is 8 * 60 / 3.9996, about 120.
    info.setMeter(2, 0, 4, 4);
    ASSERT_NEAR(info.tempo, 120.0f, 0.5f);
    const float* channels[] = {signal.data()};
    const Path path(String::fromJuce(folder.getChildFile("bars.wav").getFullPathName()));
    ASSERT_TRUE(SampleWriter::writeRenderedFile(info, channels, path));
    ASSERT_TRUE(extractAudioEnvelope(path, String("Peak"), {rig.env}));
    EXPECT_TRUE(rig.env->getBoolParameter(ProcessingElement::syncToHostId()));
    float total = 0.0f;
    for (std::uint32_t i = 0; i < rig.env->getPointCount(); ++i)
        total += rig.env->getPoint(i).time;
    // The durations are now beats: 4 seconds at 120 BPM make 8.
    EXPECT_NEAR(total, 8.0f, 0.05f);
    EXPECT_TRUE(rig.env->isLooping());
    EXPECT_EQ(rig.env->getLoopStart().value, 0u);
    // Whole bars can repeat without a break, so the loop spans the envelope from the first point
    // to the last.
    EXPECT_EQ(rig.env->getLoopEnd().value, rig.env->getPointCount() - 1);
    folder.deleteRecursively();
}

} // namespace
} // namespace zeq::envtest
