/*
 * Plays texture oscillators over generated files whose sample values identify the frame they came
 * from, and compares the output with a signal worked out separately. textureOf loads the slots,
 * play renders one note, and rawRamp passed through defaultChain gives what should be heard,
 * because the voice's filters stay in the path at their defaults. One expectClose therefore checks
 * start, direction, level and pan together. The legato test drives voice states by hand instead,
 * and the last tests cover texts, error reports, parameter numbers and saved documents.
 */
#include "TextureFixtures.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/oscillators/synthesis/TextureOscillator.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/SampleRef.h"
#include "engine/synth/Keygroup.h"
#include "support/VoiceHarness.h"
#include "engine/oscillators/OscillatorTestSupport.h"
#include "utils/errors/Error.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zeq;
using namespace texturetest;

namespace
{

// A texture oscillator with its slots loaded from the files given (an empty name leaves the
// slot empty).
std::unique_ptr<TextureOscillator> textureOf(const std::string& first, const std::string& second = {})
{
    // Slot numbers are 0 and 1 here, while test names and comments count slots one and two.
    // Nothing is checked after loading; a file that failed to load shows in the oscillator's
    // stored errors.
    auto o = std::make_unique<TextureOscillator>();
    if (!first.empty())
        o->loadSample(Path(first.c_str()), 0);
    if (!second.empty())
        o->loadSample(Path(second.c_str()), 1);
    return o;
}

zeqtest::VoiceRun play(TextureOscillator& o, std::uint64_t frames = 256, unsigned span = 64)
{
    zeqtest::VoiceScript script;
    // Note 60 with a 48 kHz file at a 48 kHz rate reads one frame per output frame, which is why
    // rawRamp can step by exactly one. At another note or rate the expected signals would no
    // longer fit.
    script.note = 60;
    script.span = span;
    script.maxFrames = frames;
    script.offline = true;
    zeqtest::VoiceHarness harness(48000.0f);
    return harness.playDirect(o, script);
}

// What the voice's filter chain at its defaults (one-pole high-pass at 10 Hz, low-pass at
// 22 kHz) makes of a raw signal at 48 kHz.
std::vector<float> defaultChain(std::vector<float> x)
{
    // The filters are new on each call and so start from rest, as in a fresh voice. One call
    // handles one channel. The chain is linear, so slots may be scaled and summed first and
    // filtered once. x is taken by value and changed in place.
    OnePoleFilter hp, lp;
    hp.setCoefficient(onePoleCoefficient(10.0f / 48000.0f));
    lp.setCoefficient(onePoleCoefficient(22000.0f / 48000.0f));
    hp.processHighPass(x.data(), static_cast<std::uint32_t>(x.size()));
    lp.processLowPass(x.data(), static_cast<std::uint32_t>(x.size()));
    return x;
}

// The raw frames of the fixture, channel c, played forward from frame `from` (or backward).
std::vector<float> rawRamp(std::size_t n, int channel, float scale, long from = 0, int direction = 1)
{
    // from + direction * i must stay inside the file and must not go below zero, as it is cast to
    // an unsigned index. Starting at 2000 and going backward, 64 frames read 2000 down to 1937.
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = frameValue(static_cast<std::uint32_t>(from + direction * static_cast<long>(i)), channel) * scale;
    return x;
}

void expectClose(const std::vector<float>& got, const std::vector<float>& expected, float tolerance,
                 const std::string& what)
{
    // The length is checked first so that the loop cannot read past got; extra frames in got are
    // ignored. A failed ASSERT leaves this helper at the first wrong frame, giving one message
    // instead of hundreds, but the calling test goes on.
    ASSERT_GE(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], tolerance) << what << " frame " << i;
}

TEST(TextureOscillator, IsRegisteredAsASynthesisOscillator)
{
    // Called here because this test makes no TextureFolder, whose constructor otherwise does it.
    // As it runs again with each folder, registering repeatedly has to be harmless.
    registerOscillatorTypes();
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String("TextureOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, String("Texture"));
    EXPECT_EQ(info->category, CategoryOscillator);
    EXPECT_EQ(info->subCategory, OscillatorGroupSynthesis);
    std::unique_ptr<Element> e(ElementRegistry::instance().create(String("TextureOscillator")));
    ASSERT_NE(dynamic_cast<TextureOscillator*>(e.get()), nullptr);
}

TEST(TextureOscillator, MixScalesSlotOneByOneMinusMixAndSlotTwoByMix)
{
    TextureFolder folder;
    const std::string stereo = folder.file("stereo", 2, 4000);
    struct Case
    {
        bool first, second;
        float mix;
        float expected; // of frame f's value on the left
    };
    // The mix is linear: at 0.25 the first slot alone gives 0.75 and the second alone 0.25. With
    // the same file in both slots the shares add up to 1.0 at either mix, which also shows that
    // the slots run in step from frame 0.
    const Case cases[] = {{true, false, 0.0f, 1.0f}, {true, false, 1.0f, 0.0f},  {true, false, 0.25f, 0.75f},
                          {false, true, 0.0f, 0.0f}, {false, true, 1.0f, 1.0f},  {false, true, 0.25f, 0.25f},
                          {true, true, 0.5f, 1.0f},  {true, true, 0.25f, 1.0f}};
    for (const Case& c : cases)
    {
        auto o = textureOf(c.first ? stereo : "", c.second ? stereo : "");
        o->setFloatParameter(TextureOscillator::mixId(), c.mix);
        o->setFloatParameter(TextureOscillator::highpassId(), 10.0f);
        const zeqtest::VoiceRun run = play(*o, 256);
        ASSERT_EQ(run.channels.size(), 2u);
        ASSERT_EQ(run.frames, 256u);
        expectClose(run.channels[0], defaultChain(rawRamp(256, 0, c.expected)), 1e-5f,
                    "mix " + std::to_string(c.mix));
        expectClose(run.channels[1], defaultChain(rawRamp(256, 1, c.expected)), 1e-5f,
                    "mix " + std::to_string(c.mix));
    }
}

TEST(TextureOscillator, AMonoSlotIsMixedWithItsPanAndTheStereoSlotLeads)
{
    TextureFolder folder;
    const std::string mono = folder.file("mono", 1, 4000);
    const std::string stereo = folder.file("stereo", 2, 4000);
    auto o = textureOf(mono, stereo);
    EXPECT_EQ(o->getNumChannels(), 2u);
    o->setFloatParameter(TextureOscillator::mixId(), 0.5f);
    o->setFloatParameter(TextureOscillator::panId(0), 1.0f); // the mono slot fully right
    const zeqtest::VoiceRun run = play(*o, 128);
    // Stereo slot 2 at half, mono slot 1 at half into the right only.
    expectClose(run.channels[0], defaultChain(rawRamp(128, 0, 0.5f)), 1e-5f, "left");
    // The right side holds the stereo slot's second channel at half plus the whole mono slot at
    // half. The mono file carries channel 0's values, hence rawRamp with channel 0 although the
    // sum goes to the right.
    std::vector<float> right = rawRamp(128, 1, 0.5f);
    const std::vector<float> monoRight = rawRamp(128, 0, 0.5f);
    for (std::size_t i = 0; i < right.size(); ++i)
        right[i] += monoRight[i];
    expectClose(run.channels[1], defaultChain(right), 1e-5f, "right");
    // Both mono: slot 1 leads; centred, each reaches both sides at half.
    auto both = textureOf(mono, mono);
    both->setFloatParameter(TextureOscillator::mixId(), 0.5f);
    const zeqtest::VoiceRun monoRun = play(*both, 128);
    // Each slot contributes mix 0.5 times centre pan 0.5, which is 0.25 per side; the two
    // identical slots together give 0.5.
    expectClose(monoRun.channels[0], defaultChain(rawRamp(128, 0, 0.5f)), 1e-5f, "both mono, left");
    expectClose(monoRun.channels[1], defaultChain(rawRamp(128, 0, 0.5f)), 1e-5f, "both mono, right");
}

TEST(TextureOscillator, AStereoSlotIsBalancedByItsPan)
{
    TextureFolder folder;
    const std::string stereo = folder.file("stereo", 2, 4000);
    for (float pan : {0.0f, 1.0f, -1.0f, 0.5f})
    {
        auto o = textureOf(stereo);
        o->setFloatParameter(TextureOscillator::mixId(), 0.0f);
        o->setFloatParameter(TextureOscillator::panId(0), pan);
        const zeqtest::VoiceRun run = play(*o, 128);
        // For a stereo slot the pan only turns down the side it moves away from, along a cosine,
        // and nothing crosses over. At pan 0.5 the left gets (cos(pi/2) + 1) / 2 = 0.5 while the
        // right stays at 1.
        const float left = pan > 0.0f ? (std::cos(pan * 3.14159265f) + 1.0f) / 2.0f : 1.0f;
        const float right = pan < 0.0f ? (std::cos(pan * 3.14159265f) + 1.0f) / 2.0f : 1.0f;
        expectClose(run.channels[0], defaultChain(rawRamp(128, 0, left)), 1e-5f, "pan " + std::to_string(pan));
        expectClose(run.channels[1], defaultChain(rawRamp(128, 1, right)), 1e-5f, "pan " + std::to_string(pan));
    }
}

TEST(TextureOscillator, StartPositionsFollowTheModeAndSampleStart)
{
    TextureFolder folder;
    const std::string mono = folder.file("mono", 1, 4000);
    struct Case
    {
        int mode;
        float start;
        long first; // frame index the first output frame plays
        int direction;
    };
    // The start is a fraction of the 4000 frames, so 0.5 is frame 2000. A start of 1.0 comes round
    // to frame 0. Modes 2 and 3 play backward, and mode 3 counts from the end: 0.25 gives 4000 -
    // 1000 = 3000.
    const Case cases[] = {{0, 0.0f, 0, 1},     {0, 0.5f, 2000, 1},  {0, 1.0f, 0, 1},
                          {1, 0.25f, 1000, 1}, {2, 0.5f, 2000, -1}, {3, 0.25f, 3000, -1}};
    for (const Case& c : cases)
    {
        auto o = textureOf(mono);
        o->setFloatParameter(TextureOscillator::mixId(), 0.0f);
        o->setIntParameter(TextureOscillator::playbackModeId(0), c.mode);
        o->setFloatParameter(TextureOscillator::sampleStartId(), c.start);
        // With no random depth the sample start alone decides the first frame, so the expected
        // index is exact.
        o->setFloatParameter(TextureOscillator::randomStartDepthId(), 0.0f);
        const zeqtest::VoiceRun run = play(*o, 64);
        // A mono slot reaches each side at half.
        expectClose(run.channels[0], defaultChain(rawRamp(64, 0, 0.5f, c.first, c.direction)), 1e-5f,
                    "mode " + std::to_string(c.mode) + " start " + std::to_string(c.start));
    }
}

// The period among candidates with which the run repeats itself best from frame begin on.
std::size_t bestPeriod(const std::vector<float>& x, std::size_t begin, std::size_t length,
                       std::initializer_list<std::size_t> candidates, float& error)
{
    // Each candidate is judged by its largest difference, so one bad frame is enough to spoil it.
    // x must reach begin + length + the largest candidate. On equal errors the earlier candidate
    // stays, and an empty list returns 0 with error left at 1e30.
    std::size_t best = 0;
    error = 1e30f;
    for (std::size_t p : candidates)
    {
        float worst = 0.0f;
        for (std::size_t i = begin; i < begin + length; ++i)
            worst = std::max(worst, std::fabs(x[i] - x[i + p]));
        if (worst < error)
        {
            error = worst;
            best = p;
        }
    }
    return best;
}

TEST(TextureOscillator, TheEndOfAnUnloopedForwardSampleReleasesTheVoice)
{
    TextureFolder folder;
    const std::string mono = folder.file("short", 1, 400);
    const std::string looped = folder.file("looped", 1, 400, 48000, 100, 300);
    for (int mode : {0, 1})
    {
        auto o = textureOf(mono);
        o->setIntParameter(TextureOscillator::playbackModeId(0), mode);
        o->setFloatParameter(TextureOscillator::mixId(), 0.0f);
        const zeqtest::VoiceRun run = play(*o, 8000);
        if (mode == 0)
        {
            EXPECT_TRUE(run.finished);
            // The sample ends at frame 400, inside the span covering 384 to 447. The voice can
            // finish only once that end is reached, and the upper bound of 464 allows one span of
            // 64 frames on top.
            EXPECT_GE(run.finishedAt, 400u);
            EXPECT_LE(run.finishedAt, 464u);
        }
        else
        {
            EXPECT_FALSE(run.finished) << "Forward Looped loops Start..Stop";
            float error = 0.0f;
            // The search starts at frame 6000, by which time the 10 Hz high-pass has settled; its
            // slow drift would otherwise look like a failure to repeat. The neighbours 399 and 401
            // are offered so that a loop one frame too short or too long shows up. The comparison
            // reaches frame 6800, within the 8000 rendered.
            EXPECT_EQ(bestPeriod(run.channels[0], 6000, 400, {200, 201, 399, 400, 401}, error), 400u);
            EXPECT_LT(error, 1e-3f * run.peak(0));
        }
    }
    // Forward Looped on a sample with its own loop keeps that loop.
    auto o = textureOf(looped);
    o->setFloatParameter(TextureOscillator::mixId(), 0.0f);
    const zeqtest::VoiceRun run = play(*o, 8000);
    EXPECT_FALSE(run.finished);
    float error = 0.0f;
    const std::size_t period = bestPeriod(run.channels[0], 6000, 400, {199, 200, 201, 399, 400, 401}, error);
    // A loop marked from 100 to 300 is 200 or 201 frames long depending on whether its end frame
    // is counted, so a small range is accepted. A loop over the whole file would show as about
    // 400.
    EXPECT_GE(period, 199u);
    EXPECT_LE(period, 201u);
    EXPECT_LT(error, 1e-3f * run.peak(0));
}

TEST(TextureOscillator, LegatoNotesTakeThePositionOfTheVoiceRenderedLast)
{
    TextureFolder folder;
    const std::string mono = folder.file("long", 1, 48000);
    for (bool legato : {true, false})
    {
        auto o = textureOf(mono);
        o->setBoolParameter(TextureOscillator::legatoId(), legato);
        o->setFloatParameter(TextureOscillator::randomStartDepthId(), 1.0f);
        // Must come before the prototype state is fetched and cloned. The clones live in the
        // arena, so they are not deleted but have their destructors called by hand at the end of
        // the loop.
        o->prepareTree(48000.0f, 64);
        RenderContext context;
        auto* prototype = static_cast<const TextureOscillatorState*>(o->getPrototypeState());
        ScratchArena arena(1 << 16);
        auto* first = static_cast<TextureOscillatorState*>(prototype->clone(arena));
        auto* second = static_cast<TextureOscillatorState*>(prototype->clone(arena));
        first->trigger(context);
        EXPECT_EQ(o->getActiveVoiceCount(), 1);
        first->readPosition[0] = 12345.0; // where the first voice has got to
        float* outs[2] = {nullptr, nullptr};
        // A render of zero frames is enough to make this voice the one rendered last. It moves the
        // position no further, and nothing is written, so null outputs will do.
        o->render(context, *first, 0, outs);
        second->trigger(context);
        EXPECT_EQ(o->getActiveVoiceCount(), 2);
        if (legato)
        {
            EXPECT_EQ(second->readPosition[0], 12345.0);
        }
        else
        {
            // Without legato the second note draws a random start. A depth of 1.0 spreads that
            // over the file, so it does not land on 12345.
            EXPECT_NE(second->readPosition[0], 12345.0);
        }
        // Released first: the next note draws its own start.
        first->onVoiceEnd(context);
        // Once both voices have ended the count is back at 0, and a remembered position no longer
        // applies: the third note draws its own start with legato on as well.
        second->onVoiceEnd(context);
        EXPECT_EQ(o->getActiveVoiceCount(), 0);
        auto* third = static_cast<TextureOscillatorState*>(prototype->clone(arena));
        third->trigger(context);
        EXPECT_NE(third->readPosition[0], 12345.0);
        // The two slots of one note draw two successive numbers.
        const std::uint32_t s1 = 0x1234567u * 1664525u + 1013904223u;
        // The seed is fixed, then the voice is ended and triggered again. Ending it first matters,
        // since with a voice still counted a legato note would take over a position instead of
        // drawing one.
        o->randomSeed = 0x1234567u;
        third->onVoiceEnd(context);
        third->trigger(context);
        // s1 is one step of the generator in wrapping 32-bit arithmetic, here 535790490. Scaled by
        // 2.3283064e-10, about 1 / 2^32, it becomes 0.12475, and times 48000 frames it gives a
        // start near frame 5988. The fmod turns a product that rounds up to 1.0 into 0.
        const float expected = std::fmod(static_cast<float>(s1) * 2.3283064e-10f, 1.0f) * 48000.0f;
        EXPECT_NEAR(third->readPosition[0], expected, 1.0);
        // first and second have already been ended, while third is still counted. The final count
        // of 0 thus requires that a destructor gives up a voice still running and does not take
        // off an ended one twice.
        first->~TextureOscillatorState();
        second->~TextureOscillatorState();
        third->~TextureOscillatorState();
        EXPECT_EQ(o->getActiveVoiceCount(), 0);
    }
}

TEST(TextureOscillator, BandPassCentresAreHeldAndItsQFollowsBandwidth)
{
    // The shift is in semitones and the result is held between 20 Hz and half the sample rate:
    // 15000 Hz up an octave would be 30000 and stops at 22050, and 20 Hz down two octaves would be
    // 5 and stays at 20.
    EXPECT_FLOAT_EQ(TextureOscillator::filterCentre(15000.0f, 12.0f, 44100.0f), 22050.0f);
    EXPECT_FLOAT_EQ(TextureOscillator::filterCentre(20.0f, -24.0f, 44100.0f), 20.0f);
    EXPECT_NEAR(TextureOscillator::filterCentre(1000.0f, 12.0f, 44100.0f), 2000.0f, 1e-2f);
    // Q rises in a straight line from 0.5 to 10, so the middle is 0.5 + 9.5 * 0.5 = 5.25. A larger
    // bandwidth setting therefore means a narrower band.
    EXPECT_DOUBLE_EQ(TextureOscillator::bandPassQ(0.0f), 0.5);
    EXPECT_DOUBLE_EQ(TextureOscillator::bandPassQ(1.0f), 10.0);
    EXPECT_NEAR(TextureOscillator::bandPassQ(0.5f), 5.25, 1e-9);
}

TEST(TextureOscillator, PeakAtZeroDecibelsLeavesTheSignalAndBandPassNarrows)
{
    TextureFolder folder;
    const std::string stereo = folder.file("stereo", 2, 4000);
    auto plain = textureOf(stereo);
    plain->setFloatParameter(TextureOscillator::mixId(), 0.0f);
    auto peak = textureOf(stereo);
    peak->setFloatParameter(TextureOscillator::mixId(), 0.0f);
    peak->setBoolParameter(TextureOscillator::peakOnOffId(), true);
    peak->setFloatParameter(TextureOscillator::peakGainId(), 0.0f);
    const zeqtest::VoiceRun a = play(*plain, 256);
    const zeqtest::VoiceRun b = play(*peak, 256);
    // Exact equality: at 0 dB the peak filter must leave each sample untouched, not just nearly
    // so.
    EXPECT_EQ(a.channels, b.channels);
    // A narrow band-pass at 1 kHz all but removes a slow ramp.
    auto band = textureOf(stereo);
    band->setFloatParameter(TextureOscillator::mixId(), 0.0f);
    band->setBoolParameter(TextureOscillator::bpOnOffId(), true);
    band->setFloatParameter(TextureOscillator::bandwidthId(), 1.0f);
    const zeqtest::VoiceRun c = play(*band, 256);
    EXPECT_LT(c.peak(0), a.peak(0) * 0.1f);
}

TEST(TextureOscillator, WidthMixesMidAndSide)
{
    TextureFolder folder;
    const std::string stereo = folder.file("stereo", 2, 4000);
    for (float width : {0.0f, 1.0f, 2.0f})
    {
        auto o = textureOf(stereo);
        o->setFloatParameter(TextureOscillator::mixId(), 0.0f);
        o->setFloatParameter(TextureOscillator::widthId(), width);
        const zeqtest::VoiceRun run = play(*o, 128);
        const std::vector<float> l = defaultChain(rawRamp(128, 0, 1.0f));
        const std::vector<float> r = defaultChain(rawRamp(128, 1, 1.0f));
        std::vector<float> el(128), er(128);
        for (std::size_t i = 0; i < 128; ++i)
        {
            // Width scales the side signal and leaves the middle alone. At 0 both channels become
            // the mean, at 1 they come out as they went in, and at 2 the left is 1.5 * l - 0.5 *
            // r.
            el[i] = ((l[i] + r[i]) + width * (l[i] - r[i])) * 0.5f;
            er[i] = ((l[i] + r[i]) - width * (l[i] - r[i])) * 0.5f;
        }
        expectClose(run.channels[0], el, 1e-5f, "width " + std::to_string(width));
        expectClose(run.channels[1], er, 1e-5f, "width " + std::to_string(width));
        if (width == 0.0f)
            EXPECT_EQ(run.channels[0], run.channels[1]);
    }
}

TEST(TextureOscillator, FrequencyTextsAndTheirParsing)
{
    struct Shown
    {
        float hz;
        const char* text;
    };
    // The unit changes at exactly 1000 Hz, and with it the number of decimals. The octaves count
    // 440 Hz as A3. The nearest note is shown, so 1000 Hz reads as B4, and the name is dropped at
    // the top: 13000 Hz still has one, 13290 Hz has none.
    const Shown shown[] = {{999.0f, "999.0 Hz (B4)"},   {1000.0f, "1.00 kHz (B4)"}, {440.0f, "440.0 Hz (A3)"},
                           {261.63f, "261.6 Hz (C3)"},   {13000.0f, "13.00 kHz (G#8)"}, {13290.0f, "13.29 kHz"}};
    for (const Shown& s : shown)
        EXPECT_EQ(frequencyToText(s.hz).toStdString(), s.text) << s.hz;
    struct Parsed
    {
        const char* text;
        bool ok;
        float hz;
    };
    // Units are read in any case and with or without a space, k multiplies by 1000, a bare number
    // is in Hz, and a note name gives that note's frequency.
    const Parsed parsed[] = {{"1.5k", true, 1500.0f},  {"2kHz", true, 2000.0f}, {"2 KHZ", true, 2000.0f},
                             {"500hz", true, 500.0f},  {"500 Hz", true, 500.0f},
                             {"500 HZ", true, 500.0f}, {"1.5 hZ", true, 1.5f}, {"250", true, 250.0f},
                             {"A3", true, 440.0f},     {"C3", true, 261.6256f},  {"A4", true, 880.0f},
                             {"nonsense", false, 0.0f}};
    for (const Parsed& p : parsed)
    {
        float hz = -1.0f;
        EXPECT_EQ(textToFrequency(String(p.text), hz), p.ok) << p.text;
        // After a failed parse only the return value is checked, so nothing here fixes what hz
        // then holds.
        if (p.ok)
        {
            EXPECT_NEAR(hz, p.hz, 1e-2f) << p.text;
        }
    }
    // What the texts print reads back as its note.
    float hz = 0.0f;
    ASSERT_TRUE(textToFrequency(String("A3"), hz));
    EXPECT_EQ(frequencyToText(hz).toStdString(), "440.0 Hz (A3)");
}

TEST(TextureOscillator, MissingFilesAndWideSamplesAreReported)
{
    TextureFolder folder;
    const std::string wide = folder.file("wide", 13, 100);
    const std::string mono = folder.file("mono", 1, 100);
    auto o = std::make_unique<TextureOscillator>();
    // Errors accumulate in the oscillator, so each step compares with a count taken just before it
    // instead of with a fixed number.
    const std::size_t before = o->getStoredErrorCount();
    o->loadSample(Path(folder.path("missing.wav").c_str()), 0);
    EXPECT_FALSE(o->isReady());
    EXPECT_GT(o->getStoredErrorCount(), before);
    o->loadSample(Path(mono.c_str()), 1);
    // One loaded slot is enough to be ready, even after the other failed. The 13-channel file is
    // then refused, which leaves slot 0 empty and slot 1 in use, and the output stays at two
    // channels although the remaining sample is mono.
    EXPECT_TRUE(o->isReady());
    const std::size_t reported = o->getStoredErrorCount();
    o->loadSample(Path(wide.c_str()), 0);
    EXPECT_GT(o->getStoredErrorCount(), reported);
    EXPECT_FALSE(o->getSlots().isLoaded(0));
    EXPECT_EQ(o->getNumChannels(), 2u);
    // An empty path only empties the slot.
    const std::size_t after = o->getStoredErrorCount();
    // Slot 1 was the last one loaded, so emptying it ends readiness, but without an error: an
    // empty path is a valid request, unlike the missing file above.
    o->loadSample(Path(), 1);
    EXPECT_FALSE(o->isReady());
    EXPECT_EQ(o->getStoredErrorCount(), after);
}

TEST(TextureOscillator, GenericParametersReachTheTable)
{
    auto o = std::make_unique<TextureOscillator>();
    auto generic = [](unsigned k) { return Element::genericParameterId(k); };
    // Generic numbers follow the order of the parameter table, so moving an entry would change
    // what a number refers to. The last one that maps is 21; 22 comes back unchanged.
    EXPECT_EQ(o->toParameterId(generic(0)), TextureOscillator::sampleStartId());
    EXPECT_EQ(o->toParameterId(generic(2)), TextureOscillator::legatoId());
    EXPECT_EQ(o->toParameterId(generic(13)), TextureOscillator::widthId());
    EXPECT_EQ(o->toParameterId(generic(21)), TextureOscillator::pitchId(1));
    EXPECT_EQ(o->toParameterId(generic(22)), generic(22));
}

TEST(TextureOscillator, SlotPathsAreWrittenAndReadBack)
{
    TextureFolder folder;
    const std::string mono = folder.file("mono", 1, 100);
    auto o = textureOf(mono);
    const std::string xml = osctest::toXml(*o);
    EXPECT_NE(xml.find("SamplePath=\"" + mono + "\""), std::string::npos) << xml;
    // Reading back loads the sample from the written path, so the folder and its file must still
    // exist at this point. The slot that was empty when saved must stay empty.
    std::unique_ptr<Element> back = osctest::fromXml(xml);
    auto* t = dynamic_cast<TextureOscillator*>(back.get());
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->getSlots().isLoaded(0));
    EXPECT_FALSE(t->getSlots().isLoaded(1));
}

} // namespace
