/*
 * Builds a resonator oscillator element, plays one note through a voice harness and checks the
 * rendered samples, next to direct checks of its registry entry, parameter order and text
 * conversions. Most audio tests write a sample to a temporary folder, load it as texture (slot 0)
 * or transient (slot 1), change parameters and then render. The dry tests compare each frame with
 * the sample value times gain times a reference envelope, which comes from running
 * ExcitationEnvelope on its own. The resonator tests look at pitch, finiteness and level instead,
 * as exact samples are not predicted there.
 */
#include "TextureFixtures.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/oscillators/OscillatorTestSupport.h"
#include "engine/oscillators/synthesis/HarmonicResonatorsOscillator.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/VoiceHarness.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zeq;
using namespace texturetest;

namespace
{

using H = HarmonicResonatorsOscillator;

// Slot 0 takes the texture and slot 1 the transient. An empty name leaves its slot unloaded, which
// is how a test gets one source without the other.
std::unique_ptr<H> resonatorsOf(const std::string& texture, const std::string& transient = {})
{
    auto o = std::make_unique<H>();
    if (!texture.empty())
        o->loadSample(Path(texture.c_str()), 0);
    if (!transient.empty())
        o->loadSample(Path(transient.c_str()), 1);
    return o;
}

// Renders at 48 kHz with a new harness for each call, so no voice state passes from one run to the
// next. stopWhenFinished is off because callers index fixed frame numbers and expect the run to
// reach them.
zeqtest::VoiceRun play(H& o, std::uint64_t frames, int note = 60, std::uint64_t releaseAt = zeqtest::VoiceScript::never)
{
    zeqtest::VoiceScript script;
    script.note = note;
    script.span = 64;
    script.maxFrames = frames;
    script.offline = true;
    script.releaseAt = releaseAt;
    script.stopWhenFinished = false;
    zeqtest::VoiceHarness harness(48000.0f);
    return harness.playDirect(o, script);
}

// The excitation alone: no resonator in the output, no noise, no tilt.
void dryOnly(H& o)
{
    // The element starts with noise on and a random start depth of 0.5, so both must be turned off
    // before a frame can be predicted. Call this before setting parameters of the test's own, as
    // it overwrites these three.
    o.setFloatParameter(H::idOf("Mix"), 0.0f);
    o.setBoolParameter(H::idOf("NoiseOnOff"), false);
    o.setFloatParameter(H::idOf("RandomStartDepth"), 0.0f);
}

// The period (frames) at which the signal from begin on best repeats, between lo and hi, refined
// between the best lag and its neighbours.
double repeatPeriod(const std::vector<float>& x, std::size_t begin, std::size_t lo, std::size_t hi)
{
    // The sum is divided by its number of terms, since a longer lag leaves fewer products and
    // would otherwise score lower for that alone. begin + lag must stay below x.size(), or the
    // unsigned count reaches zero or wraps.
    auto score = [&](std::size_t lag)
    {
        double sum = 0.0;
        for (std::size_t i = begin; i + lag < x.size(); ++i)
            sum += static_cast<double>(x[i]) * x[i + lag];
        return sum / static_cast<double>(x.size() - begin - lag);
    };
    std::size_t best = lo;
    // Starts below every real score, so a range with only negative scores still yields its best
    // lag. On a tie the shorter lag stays.
    double bestScore = -1e300;
    for (std::size_t lag = lo; lag <= hi; ++lag)
    {
        const double v = score(lag);
        if (v > bestScore)
        {
            bestScore = v;
            best = lag;
        }
    }
    // Fits a parabola through the best score and its neighbours and takes its peak. With a = 0.8,
    // b = 1.0 and c = 0.9, d is -0.3 and the shift is 0.5 * -0.1 / -0.3, about +0.17 frames
    // towards the higher neighbour. A flat d of 0 gives no shift. lo must be at least 1, as best -
    // 1 is read.
    const double a = score(best - 1), b = bestScore, c = score(best + 1);
    const double d = a - 2.0 * b + c;
    return static_cast<double>(best) + (d != 0.0 ? 0.5 * (a - c) / d : 0.0);
}

// Reference envelope for the audio tests. The default releaseAt is the largest size_t, which the
// loop index never reaches, so the envelope then runs unreleased.
std::vector<float> envelopeOf(float attack, float hold, float decay, std::size_t n, std::size_t releaseAt = ~std::size_t{0})
{
    ExcitationEnvelope e;
    e.sampleRate = 48000.0f;
    e.attack = attack;
    e.hold = hold;
    e.decay = decay;
    e.elapsed = 0.0f;
    e.released = 0;
    e.setStage(0);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // The flag is set before this frame is processed, so out[releaseAt] is already the first
        // released value. Going one frame at a time lets the release fall on any frame.
        if (i == releaseAt)
            e.released = 1;
        e.process(&out[i], 1);
    }
    return out;
}

TEST(HarmonicResonatorsOscillator, IsRegisteredAsASynthesisOscillator)
{
    registerOscillatorTypes();
    const std::optional<ElementTypeInfo> info =
        ElementRegistry::instance().findTypeInfo(String("HarmonicResonatorsOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, String("Harmonic Resonators"));
    EXPECT_EQ(info->category, CategoryOscillator);
    EXPECT_EQ(info->subCategory, OscillatorGroupSynthesis);
}

TEST(HarmonicResonatorsOscillator, ANewElementDiffersFromTheRegisteredDefaults)
{
    // The values a new element starts with are separate from the registry's defaults. The initial
    // gains are -6 dB (0.50119) and -3 dB (0.70795), while the registry has 0 dB.
    H o;
    ParameterRegistry& r = ParameterRegistry::instance();
    struct Case
    {
        const char* name;
        float initial;
        float registered;
    };
    const Case cases[] = {{"GainTexture", 0.50119f, 1.0f},
                          {"GainTransient", 0.70795f, 1.0f},
                          {"GainNoise", 0.50119f, 1.0f},
                          {"RandomStartDepth", 0.5f, 0.0f}};
    for (const Case& c : cases)
    {
        EXPECT_NEAR(o.getFloatParameter(H::idOf(c.name)), c.initial, 1e-4f) << c.name;
        EXPECT_EQ(r.findFloat(H::idOf(c.name)).defaultValue, c.registered) << c.name;
    }
    EXPECT_TRUE(o.getBoolParameter(H::idOf("BandEnable1")));
    for (int band = 2; band <= 6; ++band)
        EXPECT_FALSE(o.getBoolParameter(H::idOf(("BandEnable" + std::to_string(band)).c_str())));
    // The gains' editor mapping puts -6 dB at 0.8 of the travel.
    float v = 0.8f;
    r.findFloat(H::idOf("GainTexture")).mapNormalized(nullptr, v);
    EXPECT_NEAR(v, dbToGain(-6.0f), 1e-4f);
    // mapNormalized replaces the travel with the mapped value in place, so v has to be set again.
    // The same 0.8 gives 1.0 for a band gain, not the -6 dB of the texture gain.
    v = 0.8f;
    r.findFloat(H::idOf("BandGain2")).mapNormalized(nullptr, v);
    EXPECT_NEAR(v, 1.0f, 1e-4f);
}

TEST(HarmonicResonatorsOscillator, GenericParametersFollowThePublicOrder)
{
    H o;
    struct Case
    {
        unsigned k;
        const char* name;
    };
    // Each of the six bands takes five consecutive places, so coupling of band 6 is 5 * 5 + 4 = 29
    // and the shared parameters begin at 30. Moving an entry changes what a stored generic index
    // refers to.
    const Case cases[] = {{0, "BandEnable1"}, {1, "BandCoarse1"}, {4, "BandCoupling1"}, {5, "BandEnable2"},
                          {29, "BandCoupling6"}, {30, "Tone"},     {34, "CouplingMode"}, {41, "RandomStartDepth"},
                          {49, "NoiseCutoff"},   {51, "HoldTime"}, {55, "Width"}};
    for (const Case& c : cases)
        EXPECT_EQ(o.toParameterId(Element::genericParameterId(c.k)), H::idOf(c.name)) << c.k;
    // 55 is the last mapped index. An id beyond it comes back unchanged.
    EXPECT_EQ(o.toParameterId(Element::genericParameterId(56)), Element::genericParameterId(56));
}

TEST(HarmonicResonatorsOscillator, HoldTimeTextsBothWays)
{
    struct Shown
    {
        float seconds;
        const char* text;
    };
    // The tiny negative time stands for a hold without end. Other times show three significant
    // digits, so 0.05 s reads 50.0 ms.
    const Shown shown[] = {{-0.00001f, "Until Released"}, {0.005f, "5.00 ms"}, {0.05f, "50.0 ms"},
                           {0.5f, "500 ms"},              {2.0f, "2.00 s"}};
    for (const Shown& s : shown)
        EXPECT_EQ(H::holdTimeToText(s.seconds).toStdString(), s.text) << s.seconds;
    struct Parsed
    {
        const char* text;
        bool ok;
        float seconds;
    };
    // A number without a unit is read by its size: 20 means seconds but 200 means milliseconds,
    // giving 0.2 s.
    const Parsed parsed[] = {{"Until Released", true, -0.00001f}, {"250 ms", true, 0.25f}, {"2 s", true, 2.0f},
                             {"2.5 s", true, 2.5f},               {"20", true, 20.0f},     {"200", true, 0.2f},
                             {"soon", false, 0.0f}};
    for (const Parsed& p : parsed)
    {
        float v = 123.0f;
        EXPECT_EQ(H::textToHoldTime(String(p.text), v), p.ok) << p.text;
        if (p.ok)
        {
            EXPECT_NEAR(v, p.seconds, 1e-6f) << p.text;
        }
    }
    EXPECT_EQ(H::couplingModeToText(2).toStdString(), "RotCirc");
}

TEST(HarmonicResonatorsOscillator, AnOpenHoldWaitsForTheReleaseWithoutTime)
{
    ExcitationEnvelope e;
    e.sampleRate = 48000.0f;
    e.attack = 0.0f;
    e.hold = -0.00001f;
    e.decay = 0.1f;
    e.setStage(0);
    std::vector<float> out(4800);
    e.process(out.data(), 4800);
    for (float v : out)
        ASSERT_NEAR(v, 1.0f, 1e-6f);
    EXPECT_EQ(e.stage, 1);
    // The open hold must not count time. The decay that follows the release then starts from its
    // beginning however long the note was held.
    EXPECT_EQ(e.elapsed, 0.0f);
    e.released = 1;
    e.process(out.data(), 4800); // 0.1 s: 60 dB down at the end
    EXPECT_EQ(e.stage, 2);
    EXPECT_LT(out[4799], 0.01f);
    EXPECT_GT(out[100], out[4000]);
    // Released during the attack: full level at once, then the decay.
    const std::vector<float> a = envelopeOf(0.5f, -0.00001f, 0.1f, 2000, 1000);
    // Frame 999 is only about 4% into the 24000 frame attack, so the level is still low just
    // before the release.
    EXPECT_LT(a[999], 0.9f);
    EXPECT_GT(a[1000], 0.99f);
    EXPECT_LT(a[1999], a[1000]);
}

TEST(HarmonicResonatorsOscillator, TheTransientAloneLeadsAndAlwaysStartsAtItsStart)
{
    TextureFolder folder;
    const std::string transient = folder.file("transient", 1, 4000);
    for (float start : {0.0f, 0.5f})
    {
        auto o = resonatorsOf("", transient);
        dryOnly(*o);
        o->setFloatParameter(H::idOf("SampleStart"), start);
        // Set after dryOnly, which had put it to 0. A random start must leave the transient alone,
        // just as SampleStart must.
        o->setFloatParameter(H::idOf("RandomStartDepth"), 0.7f);
        const zeqtest::VoiceRun run = play(*o, 256);
        const std::vector<float> env = envelopeOf(0.0f, 0.0f, 1.0f, 256);
        for (std::size_t i = 0; i < 256; ++i)
        {
            // The mono sample appears alike on both sides: file frame i, times the initial
            // transient gain of -3 dB, times the envelope.
            const float expected = frameValue(static_cast<std::uint32_t>(i), 0) * 0.70795f * env[i];
            ASSERT_NEAR(run.channels[0][i], expected, 1e-5f) << "start " << start << " frame " << i;
            ASSERT_NEAR(run.channels[1][i], expected, 1e-5f) << "start " << start << " frame " << i;
        }
    }
    // The texture moves with SampleStart.
    auto o = resonatorsOf(transient);
    dryOnly(*o);
    o->setFloatParameter(H::idOf("SampleStart"), 0.5f);
    o->setFloatParameter(H::idOf("RandomStartDepth"), 0.0f);
    const zeqtest::VoiceRun run = play(*o, 64);
    const std::vector<float> env = envelopeOf(0.0f, 0.0f, 1.0f, 64);
    // Half of 4000 frames is 2000, so output frame 10 reads file frame 2010, at the initial
    // texture gain of -6 dB.
    EXPECT_NEAR(run.channels[0][10], frameValue(2010, 0) * 0.50119f * env[10], 1e-5f);
    // Off, the transient gives nothing.
    auto off = resonatorsOf("", transient);
    dryOnly(*off);
    off->setBoolParameter(H::idOf("TransientOnOff"), false);
    EXPECT_EQ(play(*off, 128).peak(0), 0.0f);
}

TEST(HarmonicResonatorsOscillator, WidthMixesMidAndSide)
{
    TextureFolder folder;
    const std::string stereo = folder.file("stereo", 2, 4000);
    std::vector<zeqtest::VoiceRun> runs;
    // Width 1 comes first because runs[0] is the reference for the other two.
    for (float width : {1.0f, 0.0f, 2.0f})
    {
        auto o = resonatorsOf(stereo);
        dryOnly(*o);
        o->setFloatParameter(H::idOf("Width"), width);
        runs.push_back(play(*o, 256));
    }
    const zeqtest::VoiceRun& plain = runs[0];
    EXPECT_GT(plain.peak(0), 0.0f);
    for (std::size_t i = 0; i < 256; ++i)
    {
        // Each side is mid plus or minus width times side. For l = 0.4 and r = 0.2, width 0 gives
        // 0.3 on both sides and width 2 gives 0.5 and 0.1.
        const float l = plain.channels[0][i], r = plain.channels[1][i];
        ASSERT_NEAR(runs[1].channels[0][i], (l + r) * 0.5f, 1e-6f);
        ASSERT_EQ(runs[1].channels[0][i], runs[1].channels[1][i]);
        ASSERT_NEAR(runs[2].channels[0][i], (3.0f * l - r) * 0.5f, 1e-6f);
        ASSERT_NEAR(runs[2].channels[1][i], (3.0f * r - l) * 0.5f, 1e-6f);
    }
}

TEST(HarmonicResonatorsOscillator, WithoutAStreamThereIsNoExcitation)
{
    // With neither slot loaded the element is not ready, and the noise does not sound by itself
    // either.
    H o;
    EXPECT_FALSE(o.isReady());
    const zeqtest::VoiceRun run = play(o, 1024); // noise on by default
    ASSERT_TRUE(osctest::allFinite(run));
    EXPECT_EQ(run.peak(0), 0.0f);
    EXPECT_EQ(run.peak(1), 0.0f);
}

TEST(HarmonicResonatorsOscillator, TheResonatorRingsAtTheNote)
{
    TextureFolder folder;
    const std::string click = folder.file("click", 1, 64);
    for (int note : {57, 69})
    {
        auto o = resonatorsOf("", click);
        o->setBoolParameter(H::idOf("NoiseOnOff"), false);
        // A long decay keeps the ring strong over the whole measured stretch, long after the 64
        // frame click has ended.
        o->setFloatParameter(H::idOf("Decay"), 2000.0f);
        o->setFloatParameter(H::idOf("Mix"), 1.0f);
        const zeqtest::VoiceRun run = play(*o, 24000, note);
        ASSERT_TRUE(osctest::allFinite(run));
        const double expected = 48000.0 / osctest::noteFrequency(note);
        // Measuring starts 0.1 s in. The range of 0.8 to 1.2 periods shuts out half and double the
        // period, which could score well too: note 69 has a period of 109.09 frames and searches
        // 87 to 130.
        const double period = repeatPeriod(osctest::mono(run), 4800, static_cast<std::size_t>(expected * 0.8),
                                           static_cast<std::size_t>(expected * 1.2));
        // Three cents at 109 frames is only about 0.19 frames, which is why the period is refined
        // below whole frames.
        EXPECT_NEAR(osctest::cents(expected, period), 0.0, 3.0) << "note " << note << " period " << period;
    }
}

TEST(HarmonicResonatorsOscillator, EveryCouplingStaysFinite)
{
    TextureFolder folder;
    const std::string texture = folder.file("texture", 2, 48000);
    for (int mode : {0, 1, 2})
    {
        auto o = resonatorsOf(texture);
        o->setIntParameter(H::idOf("CouplingMode"), mode);
        o->setFloatParameter(H::idOf("Decay"), 20000.0f);
        o->setFloatParameter(H::idOf("ModDepth"), 20.0f);
        for (int band = 1; band <= 6; ++band)
        {
            const std::string n = std::to_string(band);
            o->setBoolParameter(H::idOf(("BandEnable" + n).c_str()), true);
            // Spreads the bands over coarse values -7, -2, 3, 8, 13 and 18, with couplings rising
            // from 0.15 to 0.9, so that unequal resonators feed each other.
            o->setIntParameter(H::idOf(("BandCoarse" + n).c_str()), band * 5 - 12);
            o->setFloatParameter(H::idOf(("BandCoupling" + n).c_str()), 0.15f * band);
        }
        // The release comes halfway, so both the held and the released part are covered.
        const zeqtest::VoiceRun run = play(*o, 24000, 36, 12000);
        ASSERT_TRUE(osctest::allFinite(run)) << "mode " << mode;
        EXPECT_GT(run.peak(0), 0.0f);
        // Catches feedback that grows without yet reaching infinity.
        EXPECT_LT(run.peak(0), 100.0f);
    }
}

TEST(HarmonicResonatorsOscillator, ASampleOfThirteenChannelsIsRefused)
{
    TextureFolder folder;
    const std::string wide = folder.file("wide", 13, 100);
    H o;
    const std::size_t before = o.getStoredErrorCount();
    o.loadSample(Path(wide.c_str()), 0);
    EXPECT_GT(o.getStoredErrorCount(), before);
    EXPECT_FALSE(o.isReady());
    // A refused file leaves the channel count as it was.
    EXPECT_EQ(o.getNumChannels(), 2u);
    o.loadSample(Path(folder.path("missing.wav").c_str()), 1);
    // The bound is before + 1, so the missing file must have added an error of its own to that of
    // the wide one.
    EXPECT_GT(o.getStoredErrorCount(), before + 1);
    EXPECT_FALSE(o.isReady());
}

} // namespace
