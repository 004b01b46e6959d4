// The drawbar organ: levels per drawbar and pan, the shared single-trigger percussion in its
// normal and fast forms, voices that never sounded, long spans, and the legacy document.
#include "../OscillatorTestSupport.h"

#include "engine/oscillators/synthesis/Organ.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

constexpr float rate = 48000.0f;
constexpr double twoPi = 6.283185307179586;

// Runs one note on the caller's organ and returns every channel it rendered. The run goes on to
// maxFrames after the voice has ended, so tests may index up to frames and may look for silence at
// the tail. The organ is passed by reference and keeps its state, which is how a test can ask
// isPercussionDone or getActiveVoices afterwards, or play a second note on it.
zeqtest::VoiceRun play(Organ& organ, int note = 69, std::uint64_t frames = 4800, unsigned span = 64,
                       unsigned prepared = 0)
{
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.span = span;
    script.preparedBlock = prepared;
    script.maxFrames = frames;
    script.stopWhenFinished = false;
    return harness.playDirect(organ, script);
}

// Needed before any test that listens to one drawbar or to the percussion alone: a new organ
// already has drawbar 2 at 8.0, and that partial would otherwise be in the output too.
void silenceDrawbars(Organ& organ)
{
    for (unsigned j = 0; j < 9; ++j)
        organ.setFloatParameter(Organ::drawbarGainId(j), 0.0f);
}

// The offsets are semitones added to the played note. Drawbar 3 lies an octave up, so note 57 (220
// Hz) gives 440 Hz.
double drawbarFrequency(int note, unsigned drawbar)
{
    return osctest::noteFrequency(note + Organ::drawbarOffsets[drawbar]);
}

// Amplitude of the component at frequency f in x[begin, begin + count).
double amplitudeAt(const std::vector<float>& x, std::size_t begin, std::size_t count, double f)
{
    // Correlates the signal with one complex exponential. A real sine splits evenly between the
    // positive and the negative frequency, so the magnitude is doubled on return to give the
    // sine's amplitude. The reading is exact for whole periods in the window and close to it
    // otherwise. The caller must keep begin + count within x.
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < count; ++n)
        sum +=
            static_cast<double>(x[begin + n]) * std::polar(1.0, -twoPi * f * static_cast<double>(n) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

// The largest magnitude in one period of the 880 Hz percussion centred at time t.
double levelAt(const std::vector<float>& x, double t)
{
    // At 48 kHz a period of 880 Hz is about 54.5 frames; half becomes 27 + 1 = 28, so the window
    // of 57 frames holds a full period and therefore a crest of either sign. The subtraction below
    // is unsigned, so t must lie at least 28 frames into the signal; the earliest used here, 0.002
    // s, is frame 96.
    const auto centre = static_cast<std::size_t>(t * rate);
    const std::size_t half = static_cast<std::size_t>(rate / 880.0 / 2.0) + 1;
    double peak = 0.0;
    for (std::size_t i = centre - half; i <= centre + half && i < x.size(); ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
    return peak;
}

TEST(Organ, ANewElementSoundsTheEightFootDrawbarCentred)
{
    Organ organ;
    EXPECT_EQ(organ.getDisplayType(), "Organ");
    EXPECT_EQ(organ.getNumChannels(), 2u);
    EXPECT_FLOAT_EQ(organ.getFloatParameter(Organ::drawbarGainId(2)), 8.0f);
    const zeqtest::VoiceRun run = play(organ, 69, 960);
    ASSERT_EQ(run.channels.size(), 2u);
    // The expected sine starts at phase 0 on the very first frame. Its amplitude 0.1767767 is half
    // of 0.35355338, the level of a drawbar at 8.0, because a centred pan gives each side half.
    for (std::size_t i = 0; i < 960; ++i)
    {
        const double s = std::sin(twoPi * 440.0 / rate * static_cast<double>(i));
        EXPECT_NEAR(run.channels[0][i], 0.1767767 * s, 2e-5) << i;
        EXPECT_NEAR(run.channels[1][i], 0.1767767 * s, 2e-5) << i;
    }
}

struct DrawbarCase
{
    unsigned drawbar;
    float gain;
    float pan;
};

class OrganDrawbars : public ::testing::TestWithParam<DrawbarCase>
{
};

TEST_P(OrganDrawbars, SoundAtTheirFootageWithTheirLevelAndPan)
{
    const DrawbarCase c = GetParam();
    Organ organ;
    silenceDrawbars(organ);
    organ.setFloatParameter(Organ::drawbarGainId(c.drawbar), c.gain);
    organ.setFloatParameter(Organ::drawbarPanId(c.drawbar), c.pan);
    const int note = 57;
    const zeqtest::VoiceRun run = play(organ, note, 9600);
    const double f = drawbarFrequency(note, c.drawbar);
    // Gain is linear with 8.0 as full level, and the pan follows a sine law in which left and
    // right add up to level. For gain 4 and pan 0.5, level is 0.17678 and sin(pi/4) is 0.7071, so
    // left gets about 0.0259 and right about 0.1509. At pan -1 or 1 one side is silent.
    const double level = c.gain / 8.0 * 0.35355338;
    const double left = level * (1.0 - std::sin(M_PI / 2.0 * c.pan)) / 2.0;
    const double right = level * (1.0 + std::sin(M_PI / 2.0 * c.pan)) / 2.0;
    // Sample by sample over the first 12.5 ms (the stored single-precision exponents are off by a
    // few ten-millionths, which shows on a high partial after longer).
    for (std::size_t i = 0; i < 600; ++i)
    {
        const double s = std::sin(twoPi * f / rate * static_cast<double>(i));
        EXPECT_NEAR(run.channels[0][i], left * s, 2e-5) << i;
        EXPECT_NEAR(run.channels[1][i], right * s, 2e-5) << i;
    }
    // At a pan of -1 or 1 the other channel holds nothing to measure, so the frequency is taken
    // from the side the pan leans to. At pan 0 both are equal and the right one serves.
    const std::vector<float>& louder = c.pan < 0.0f ? run.channels[0] : run.channels[1];
    EXPECT_LT(std::fabs(osctest::cents(osctest::measureFrequency(louder, rate), f)), 0.01);
}

std::vector<DrawbarCase> drawbarCases()
{
    // Nine drawbars at four pans make 36 cases. Even drawbars play at 8.0 and odd ones at 4.0, so
    // the scaling of the gain is covered without a further loop.
    std::vector<DrawbarCase> cases;
    for (unsigned j = 0; j < 9; ++j)
        for (float pan : {-1.0f, 0.0f, 0.5f, 1.0f})
            cases.push_back({j, j % 2 == 0 ? 8.0f : 4.0f, pan});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryDrawbar, OrganDrawbars, ::testing::ValuesIn(drawbarCases()));

TEST(Organ, AllNineDrawbarsAddUp)
{
    Organ organ;
    for (unsigned j = 0; j < 9; ++j)
        organ.setFloatParameter(Organ::drawbarGainId(j), 8.0f);
    const int note = 45;
    const zeqtest::VoiceRun run = play(organ, note, 4800);
    for (std::size_t i = 0; i < 4800; i += 5)
    {
        // The drawbars are summed as they are, with no scaling down for their number: each adds
        // its full 0.1767767 per side, and all start at phase 0 with the note.
        double sum = 0.0;
        for (unsigned j = 0; j < 9; ++j)
            sum += 0.1767767 * std::sin(twoPi * drawbarFrequency(note, j) / rate * static_cast<double>(i));
        EXPECT_NEAR(run.channels[0][i], sum, 1e-4) << i;
        EXPECT_NEAR(run.channels[1][i], sum, 1e-4) << i;
    }
}

TEST(Organ, ADrawbarBroughtInMidNoteJoinsAtItsRunningPhase)
{
    // Drawbar 3 (4') is silent for ten spans, then full: it comes in where a sine started with
    // the note would be, not at phase 0.
    Organ direct;
    silenceDrawbars(direct);
    RenderContext context;
    context.setSampleRate(rate);
    // The order matters: the prototype state is copied after prepareTree, and the copy is
    // triggered and given its pitch before the first render. Driving the state by hand lets the
    // test change a gain between two spans.
    direct.prepareTree(rate, 64);
    OrganState state(*static_cast<OrganState*>(direct.getPrototypeState()));
    state.trigger(context);
    direct.setPitch(state, context, 69.0f);
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    for (int block = 0; block < 10; ++block)
        direct.render(context, state, 64, outputs);
    // Written straight into the voice's state, where 1.0 sounds as loud as a drawbar parameter of
    // 8.0. The full amplitude is expected from the first frame of the next span, with no ramp.
    state.gains[3] = 1.0f;
    direct.render(context, state, 64, outputs);
    for (std::size_t i = 0; i < 64; ++i)
    {
        // Ten blocks of 64 frames have passed, hence the 640. At 880 Hz that is 11.73 periods, so
        // a partial that restarted at phase 0 would miss this sine clearly.
        const double s = std::sin(twoPi * 880.0 / rate * static_cast<double>(640 + i));
        EXPECT_NEAR(left[i], 0.1767767 * s, 2e-5) << i;
    }
}

TEST(Organ, FootageTexts)
{
    const char* texts[] = {"16'", "5 1/3'", "8'", "4'", "2 2/3'", "2'", "1 3/5'", "1 1/3'", "1'"};
    const auto& d = ParameterRegistry::instance().findInt(Organ::percussionHarmonicId());
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ(d.valueToText(nullptr, j), texts[j]) << j;
    // Values outside 0 to 8 give an empty text. The texts also need no element, since nullptr is
    // passed throughout.
    EXPECT_EQ(d.valueToText(nullptr, 9), "");
    EXPECT_EQ(d.valueToText(nullptr, -1), "");
    EXPECT_EQ(d.defaultValue, 3);
}

TEST(Organ, NamesAndNumbersItsDrawbars)
{
    Organ organ;
    ParameterRegistry& r = ParameterRegistry::instance();
    const unsigned p = Element::genericParameterId(0);
    for (unsigned j = 0; j < 9; ++j)
    {
        EXPECT_EQ(r.getName(Organ::drawbarGainId(j)), "DrawbarGain" + std::to_string(j));
        EXPECT_EQ(r.getName(Organ::drawbarPanId(j)), "DrawbarPan" + std::to_string(j));
        // Gain and pan alternate in the generic numbering: drawbar 4 has its gain at p + 8 and its
        // pan at p + 9. The nine pairs fill 0 to 17, the percussion parameters follow at 18 to 20,
        // and a number past the end comes back unchanged.
        EXPECT_EQ(organ.toParameterId(p + 2 * j), Organ::drawbarGainId(j));
        EXPECT_EQ(organ.toParameterId(p + 2 * j + 1), Organ::drawbarPanId(j));
        EXPECT_EQ(r.findFloat(Organ::drawbarGainId(j)).defaultValue, j == 2 ? 8.0f : 0.0f);
    }
    EXPECT_EQ(organ.toParameterId(p + 18), Organ::percussionId());
    EXPECT_EQ(organ.toParameterId(p + 19), Organ::fastPercussionId());
    EXPECT_EQ(organ.toParameterId(p + 20), Organ::percussionHarmonicId());
    EXPECT_EQ(organ.toParameterId(p + 21), p + 21);
    EXPECT_EQ(r.findFloat(Organ::drawbarPanId(4)).unit, Pan);
}

// ----- percussion --------------------------------------------------------------------------------------

struct PercussionCase
{
    bool fast;
    double half;  // seconds to 0.15 of the start level
    double whole; // seconds to silence
};

class OrganPercussion : public ::testing::TestWithParam<PercussionCase>
{
};

TEST_P(OrganPercussion, DecaysOverItsLength)
{
    const PercussionCase c = GetParam();
    Organ organ;
    silenceDrawbars(organ);
    organ.setBoolParameter(Organ::percussionId(), true);
    organ.setBoolParameter(Organ::fastPercussionId(), c.fast);
    organ.setIntParameter(Organ::percussionHarmonicId(), 3); // 4': 880 Hz at note 69
    // 0.8 s outlasts the longer decay of 0.63 s, so both cases reach silence within the run.
    const zeqtest::VoiceRun run = play(organ, 69, static_cast<std::uint64_t>(rate * 0.8));
    const std::vector<float>& left = run.channels[0];
    EXPECT_NEAR(levelAt(left, 0.002), 0.5, 0.01);
    // Halfway through its length the percussion is down to 15 percent, 0.075 of the initial 0.5,
    // so the fall is not a straight line, which would be at half by then.
    EXPECT_NEAR(levelAt(left, c.half), 0.5 * 0.15, 0.005);
    EXPECT_GT(levelAt(left, c.whole - 0.02), 0.0);
    EXPECT_LT(levelAt(left, c.whole - 0.02), levelAt(left, c.half));
    // Exactly zero, not merely small: the envelope must come to an end. The window of levelAt
    // reaches about 0.6 ms to each side, so it lies wholly after the end.
    EXPECT_EQ(levelAt(left, c.whole + 0.01), 0.0);
    EXPECT_EQ(run.channels[0], run.channels[1]);
    EXPECT_NEAR(osctest::measureFrequency(left, rate), 880.0, 0.05);
    EXPECT_TRUE(organ.isPercussionDone());
}

INSTANTIATE_TEST_SUITE_P(NormalAndFast, OrganPercussion,
                         ::testing::Values(PercussionCase{false, 0.315, 0.63},
                                           PercussionCase{true, 0.15, 0.3}));

TEST(Organ, PercussionHarmonicZeroIsAnOctaveBelow)
{
    Organ organ;
    silenceDrawbars(organ);
    organ.setBoolParameter(Organ::percussionId(), true);
    organ.setIntParameter(Organ::percussionHarmonicId(), 0);
    // Harmonic 0 is the 16' footage, twelve semitones under the note: 440 Hz becomes 220 Hz.
    const zeqtest::VoiceRun run = play(organ, 69, 9600);
    EXPECT_NEAR(osctest::measureFrequency(run.channels[0], rate), 220.0, 0.05);
}

// The percussion of note B, heard where it starts while note A is held (or after A was let go).
double secondNotePercussion(double bStart, double aEnd)
{
    auto* organ = new Organ();
    silenceDrawbars(*organ);
    organ->setBoolParameter(Organ::percussionId(), true);
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = 60; // percussion at 523 Hz
    // With aEnd at 10 s the release lies far beyond the run, which stops 0.05 s after B starts, so
    // A is held throughout. With aEnd at 0.1 s and bStart at 0.2 s, A is let go 4800 frames before
    // B.
    script.releaseAt = static_cast<std::uint64_t>(aEnd * rate);
    script.more.push_back({72, 100, static_cast<std::uint64_t>(bStart * rate), zeqtest::VoiceScript::never});
    script.maxFrames = static_cast<std::uint64_t>((bStart + 0.05) * rate);
    script.stopWhenFinished = false;
    const zeqtest::VoiceRun run = harness.playInProgram(organ, script);
    // B's percussion (4' of note 72, 2093 Hz) over 10 ms from the block after its start.
    const auto begin = static_cast<std::size_t>(bStart * rate) + 128;
    // Measuring at B's own frequency keeps A's percussion at 523 Hz out of the result. For bStart
    // 0.2 the window is frames 9728 to 10207, inside the 12000 rendered.
    return amplitudeAt(run.channels[0], begin, 480, osctest::noteFrequency(84));
}

TEST(Organ, ASecondHeldNoteGetsNoNewAttack)
{
    // Shared envelope at 0.2 s, well below its start level of 0.5 per channel.
    const double joined = secondNotePercussion(0.2, 10.0);
    // B joins the running envelope instead of starting one. At 0.2 s that lies between the initial
    // 0.5 and the 0.075 reached at 0.315 s.
    EXPECT_GT(joined, 0.05);
    EXPECT_LT(joined, 0.25);
    // With every note let go first, the next one starts the percussion again.
    const double restarted = secondNotePercussion(0.2, 0.1);
    std::printf("second note's percussion: %.4f joined, %.4f restarted\n", joined, restarted);
    EXPECT_NEAR(restarted, 0.5, 0.03);
}

TEST(Organ, AVoiceThatNeverSoundedDoesNotHoldBackThePercussion)
{
    Organ organ;
    silenceDrawbars(organ);
    organ.setBoolParameter(Organ::percussionId(), true);
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.releaseAt = 0; // ended before its first span
    script.maxFrames = 64;
    script.stopWhenFinished = false;
    harness.playDirect(organ, script);
    // A voice that ends before rendering must still be taken off the count. Were it left counted,
    // the next note would pass for one joining a held note and would get no new percussion, which
    // the level of 0.5 below rules out.
    EXPECT_EQ(organ.getActiveVoices(), 0);
    const zeqtest::VoiceRun run = play(organ, 69, 2400);
    EXPECT_EQ(organ.getActiveVoices(), 0);
    EXPECT_NEAR(levelAt(run.channels[0], 0.002), 0.5, 0.01);
}

TEST(Organ, SpansLongerThanThePreparedBlockShareTheEnvelope)
{
    Organ a;
    Organ b;
    for (Organ* organ : {&a, &b})
    {
        organ->setBoolParameter(Organ::percussionId(), true);
        organ->setIntParameter(Organ::percussionHarmonicId(), 5);
    }
    const zeqtest::VoiceRun prepared = play(a, 64, 9600, 256);
    // Run b is prepared for 16 frames but rendered in spans of 256, sixteen times as long. The
    // comparison is exact, so cutting a span into pieces must not change a single sample of the
    // shared envelope or of the 8' drawbar that sounds with it.
    const zeqtest::VoiceRun longer = play(b, 64, 9600, 256, 16);
    EXPECT_EQ(prepared.channels, longer.channels);
}

// ----- documents ---------------------------------------------------------------------------------------

struct LegacyCase
{
    const char* attributes;
    bool percussion;
    bool fast;
    int harmonic;
    float gain0;
    float pan0;
};

class OrganLegacy : public ::testing::TestWithParam<LegacyCase>
{
};

TEST_P(OrganLegacy, ReadsTheOlderAttributes)
{
    const LegacyCase c = GetParam();
    // The same text is read twice, as an older document with -1 and as a current one with 0, so
    // that argument alone decides whether the attributes count.
    const std::string xml = std::string("<ZEQ4><Organ Name=\"O\" ") + c.attributes + "/></ZEQ4>";
    std::unique_ptr<Element> read = osctest::fromXml(xml, -1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getBoolParameter(Organ::percussionId()), c.percussion);
    EXPECT_EQ(read->getBoolParameter(Organ::fastPercussionId()), c.fast);
    EXPECT_EQ(read->getIntParameter(Organ::percussionHarmonicId()), c.harmonic);
    EXPECT_FLOAT_EQ(read->getFloatParameter(Organ::drawbarGainId(0)), c.gain0);
    EXPECT_FLOAT_EQ(read->getFloatParameter(Organ::drawbarPanId(0)), c.pan0);
    // The same attributes in a current document mean nothing.
    std::unique_ptr<Element> current = osctest::fromXml(xml, 0);
    EXPECT_FALSE(current->getBoolParameter(Organ::percussionId()));
    EXPECT_EQ(current->getIntParameter(Organ::percussionHarmonicId()), 3);
}

// The cases cover how odd values are read: a fast setting of 2 counts as on, the text x counts as
// off, a harmonic of 12 is held to 8 and one of -3 to 0. An absent attribute leaves the default,
// which is harmonic 3 and zero gain and pan for drawbar 0.
INSTANTIATE_TEST_SUITE_P(
    Documents, OrganLegacy,
    ::testing::Values(LegacyCase{R"(OrgPercussion="1" OrgPercHarmonic="4")", true, false, 4, 0.0f, 0.0f},
                      LegacyCase{
                          R"(OrgPercussion="0" OrgPercFast="2" OrgDrawbarVolume0="5.5" OrgPan0="-0.25")",
                          false, true, 3, 5.5f, -0.25f},
                      LegacyCase{R"(OrgPercHarmonic="12" OrgPercussion="x")", false, false, 8, 0.0f, 0.0f},
                      LegacyCase{R"(OrgPercHarmonic="-3")", false, false, 0, 0.0f, 0.0f}));

TEST(Organ, ALegacyPercussionPlaysAtItsFootage)
{
    // Drawbar 2 is set to 0 here because its default of 8.0 would sound along with the percussion
    // and disturb the frequency measurement.
    std::unique_ptr<Element> read = osctest::fromXml(
        R"(<ZEQ4><Organ Name="O" OrgPercussion="1" OrgPercHarmonic="4" OrgDrawbarVolume2="0"/></ZEQ4>)", -1);
    auto& organ = static_cast<Organ&>(*read);
    EXPECT_EQ(ParameterRegistry::instance().findInt(Organ::percussionHarmonicId()).valueToText(&organ, 4),
              "2 2/3'");
    const zeqtest::VoiceRun run = play(organ, 57, 9600);
    // The 2 2/3' footage lies 19 semitones above the note, an octave and a fifth: note 57 sounds
    // as note 76, about 659 Hz.
    EXPECT_NEAR(osctest::measureFrequency(run.channels[0], rate), osctest::noteFrequency(57 + 19), 0.05);
}

TEST(Organ, SavesAndReadsItsDrawbars)
{
    Organ organ;
    organ.setFloatParameter(Organ::drawbarGainId(7), 6.0f);
    organ.setFloatParameter(Organ::drawbarPanId(7), 0.75f);
    organ.setBoolParameter(Organ::fastPercussionId(), true);
    std::unique_ptr<Element> read = osctest::fromXml(osctest::toXml(organ));
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->getFloatParameter(Organ::drawbarGainId(7)), 6.0f);
    EXPECT_FLOAT_EQ(read->getFloatParameter(Organ::drawbarPanId(7)), 0.75f);
    EXPECT_TRUE(read->getBoolParameter(Organ::fastPercussionId()));
    // A drawbar nobody touched must come back at its default of 8.0, not at zero.
    EXPECT_FLOAT_EQ(read->getFloatParameter(Organ::drawbarGainId(2)), 8.0f);
}

} // namespace
