// The four-operator FM oscillator: its routings against a plain reference, the version rule with
// its XML round trip, the ratio and frequency texts, fixed frequencies, feedback, the generic
// numbering, held topologies, the setters' signals and Level followed frame by frame.
#include "../OscillatorTestSupport.h"

#include "engine/elements/ElementSignals.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/oscillators/CentsText.h"
#include "engine/oscillators/synthesis/FmOscillator.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Keygroup.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using namespace zeq;
using osctest::measureFrequency;

// The harness, the reference arithmetic and the closed-form sines all take the sample rate from
// here, so expected and played pitch move together when it changes.
constexpr float rate = 48000.0f;

// Plays one note directly through the oscillator in a harness built for this call, so nothing
// carries over from one run to the next except the settings held by fm itself.
zeqtest::VoiceRun play(FmOscillator& fm, int note = 69, std::uint64_t frames = 4800, unsigned span = 64)
{
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.span = span;
    script.maxFrames = frames;
    // The callers index the returned channel up to the frame count they asked for, so the run must
    // not end early.
    script.stopWhenFinished = false;
    return harness.playDirect(fm, script);
}

// The routings as the oscillator's description gives them, written out independently:
// modulators of A, B, C, D, then the carriers.
struct Routing
{
    // Indexed by operator, A = 0 to D = 3. An operator is modulated only by operators with higher
    // letters, so D's list is empty in each row, and reference() relies on that to finish a sample
    // in one pass from D down to A.
    std::array<std::vector<int>, 4> modulators;
    // Holds at least one operator in each row; reference() reads the first entry without checking.
    std::vector<int> carriers;
};

const std::vector<Routing>& expectedRoutings()
{
    // An unscoped enum, so the letters convert to the int indices that the vectors hold.
    enum
    {
        A,
        B,
        C,
        D
    };
    // The row's position is the topology number. Row 3, for example, reads: B and C modulate A, D
    // modulates both B and C, and only A is heard.
    static const std::vector<Routing> routings = {
        {{{{B}, {C}, {D}, {}}}, {A}},       {{{{B}, {C, D}, {}, {}}}, {A}},
        {{{{B, D}, {C}, {}, {}}}, {A}},     {{{{B, C}, {D}, {D}, {}}}, {A}},
        {{{{C}, {C}, {D}, {}}}, {A, B}},    {{{{}, {C}, {D}, {}}}, {A, B}},
        {{{{B, C, D}, {}, {}, {}}}, {A}},   {{{{B}, {}, {D}, {}}}, {A, C}},
        {{{{D}, {D}, {D}, {}}}, {A, B, C}}, {{{{}, {}, {D}, {}}}, {A, B, C}},
        {{{{}, {}, {}, {}}}, {A, B, C, D}},
    };
    return routings;
}

// Settings that make every operator's part visible: distinct ratios, levels and start phases.
constexpr float ratios[4] = {1.0f, 2.0f, 3.0f, 1.5f};
constexpr float levels[4] = {0.9f, 0.6f, 0.4f, 0.7f};
// Start phases in cycles, not radians: 0.25 is a quarter turn, and reference() multiplies by its
// phase scale to get the angle.
constexpr float phases[4] = {0.0f, 0.25f, 0.1f, 0.6f};
constexpr float feedback = 0.3f;

// Sets only what reference() models. The snap switches, fixed frequencies and fine tuning stay as
// a new element has them, and D's ratio of 1.5 would no longer match the reference if snapping
// were on.
void configure(FmOscillator& fm, int topology)
{
    fm.setIntParameter(FmOscillator::topologyId(), topology);
    for (unsigned k = 0; k < 4; ++k)
    {
        fm.setFloatParameter(FmOscillator::ratioId(k), ratios[k]);
        fm.setFloatParameter(FmOscillator::levelId(k), levels[k]);
        fm.setFloatParameter(FmOscillator::phaseId(k), phases[k]);
    }
    fm.setFloatParameter(FmOscillator::feedbackId(), feedback);
}

// The description's arithmetic, one sample at a time.
std::vector<float> reference(const Routing& r, int note, std::size_t frames, double phaseScale)
{
    const float key = static_cast<float>(note);
    // Equal temperament around note 69: 0.083333336 is one twelfth, so twelve notes double the
    // frequency. Note 64 gives 440 x 2^(-5/12), about 329.63 Hz.
    const float frequency = 440.0f * std::exp2((key - 69.0f) * 0.083333336f);
    // Cycles per sample at ratio 1. The bracket is 1 up to float rounding, so note 64 at 48000 Hz
    // gives about 0.006867.
    const float base = (440.0f * 0.0022727272f) * frequency / rate;
    // Phases are counted in cycles and never wrapped. At ratio 3 and note 64 they reach only about
    // 41 cycles in 2000 frames, which a double holds with ample precision.
    std::array<double, 4> phase{}, increment{};
    for (int k = 0; k < 4; ++k)
    {
        phase[k] = phases[k];
        increment[k] = static_cast<double>(ratios[k] * 1.0f * base);
    }
    // D's sine from the previous sample. It starts at zero, so the first sample carries no
    // feedback.
    double last = 0.0;
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        std::array<float, 4> y{};
        // From D down to A, because modulators always have higher indices. Going upwards would
        // read entries of y that are still zero for this sample.
        for (int k = 3; k >= 0; --k)
        {
            float input = 0.0f;
            // Sums the modulators in list order and in single precision. Their outputs already
            // include their Levels, so a modulator's Level is also its modulation depth.
            for (std::size_t m = 0; m < r.modulators[k].size(); ++m)
                input = m == 0 ? y[r.modulators[k][m]] : input + y[r.modulators[k][m]];
            // Only the operator's own phase is scaled. The modulators and the feedback are added
            // afterwards as plain radians, so a modulator at Level 0.6 shifts the angle by at most
            // 0.6.
            double x = phase[k] * phaseScale;
            if (!r.modulators[k].empty())
                x = static_cast<double>(input) + x;
            if (k == 3)
                x += feedback * last;
            const double s = std::sin(x);
            // Stored before Level is applied, so D's Level changes how strongly D is heard or
            // modulates but not how strongly it feeds back into itself.
            if (k == 3)
                last = s;
            y[k] = static_cast<float>(s) * levels[k];
            // Advanced after use, so frame 0 sounds at the start phase itself.
            phase[k] += increment[k];
        }
        // The carriers are added without dividing by their number, so topologies with more
        // carriers can be louder.
        float sum = y[r.carriers[0]];
        for (std::size_t c = 1; c < r.carriers.size(); ++c)
            sum += y[r.carriers[c]];
        out[i] = sum;
    }
    return out;
}

class FmTopologies : public ::testing::TestWithParam<int>
{
};

// Compares the played voice with reference() for one topology, using 2 pi as the phase scale
// because a new element has version 1.
TEST_P(FmTopologies, RouteTheOperatorsAsTheTableGives)
{
    const int t = GetParam();
    ASSERT_EQ(FmOscillator::topologies().size(), 11u);
    FmOscillator fm;
    configure(fm, t);
    const zeqtest::VoiceRun run = play(fm, 64, 2000);
    const std::vector<float> expected =
        reference(expectedRoutings()[static_cast<std::size_t>(t)], 64, 2000, 6.283185307179586);
    // Keeps the largest difference, so a wrong routing fails once with its topology number instead
    // of once per sample.
    double worst = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(run.channels[0][i] - expected[i])));
    EXPECT_LT(worst, 2e-4) << "topology " << t;
}

// The end of the range is exclusive: this runs topologies 0 to 10, one for each row of
// expectedRoutings().
INSTANTIATE_TEST_SUITE_P(All, FmTopologies, ::testing::Range(0, 11));

// The starting topology of a new element and the registry's default are different values on
// purpose of this test: 7 is what an untouched element plays, 0 is what the parameter's
// description reports. Neither can stand in for the other.
TEST(FmOscillator, ANewElementPlaysTopologySevenWhileTheDefaultIsZero)
{
    FmOscillator fm;
    EXPECT_EQ(fm.getTopology(), 7);
    EXPECT_EQ(fm.getIntParameter(FmOscillator::topologyId()), 7);
    EXPECT_EQ(ParameterRegistry::instance().findInt(FmOscillator::topologyId()).defaultValue, 0);
    EXPECT_EQ(ParameterRegistry::instance().findInt(FmOscillator::topologyId()).maximum, 10);
    EXPECT_EQ(fm.getNumChannels(), 1u);
    EXPECT_EQ(fm.getDisplayType(), "FM");
    // All Levels 1 and ratios 1: A from B plus C from D, twice sin(phi + sin phi).
    const zeqtest::VoiceRun run = play(fm, 69, 480);
    const double step = 440.0 / rate;
    for (std::size_t i = 0; i < 480; ++i)
    {
        // Computed afresh from the frame index, so the expected value gathers no rounding error
        // over the run.
        const double phi = 6.283185307179586 * step * static_cast<double>(i);
        EXPECT_NEAR(run.channels[0][i], 2.0 * std::sin(phi + std::sin(phi)), 2e-4) << i;
    }
}

TEST(FmOscillator, TopologyTenIsFourSinesInPhase)
{
    FmOscillator fm;
    fm.setIntParameter(FmOscillator::topologyId(), 10);
    const zeqtest::VoiceRun run = play(fm, 69, 960);
    for (std::size_t i = 0; i < 960; ++i)
        EXPECT_NEAR(run.channels[0][i],
                    4.0 * std::sin(6.283185307179586 * 440.0 / rate * static_cast<double>(i)), 2e-4);
    // A peak of 4 shows that the sum is not normalised. Frame 900 falls exactly on 440 x 900 /
    // 48000 = 8.25 cycles, the crest of the sine, so the sampled peak really reaches it within
    // these 960 frames.
    EXPECT_NEAR(run.peak(0), 4.0f, 1e-3f);
}

TEST(FmOscillator, TopologiesOutsideTheTableAreHeldToIt)
{
    FmOscillator fm;
    // Values beyond either end go to the nearest valid topology, 11 being the first one past the
    // table; a value inside it, such as 3, stays as it is.
    for (auto [given, held] : std::vector<std::pair<int, int>>{{99, 10}, {-5, 0}, {11, 10}, {3, 3}})
    {
        fm.setIntParameter(FmOscillator::topologyId(), given);
        EXPECT_EQ(fm.getTopology(), held) << given;
    }
    // A stored document with a topology out of range plays the nearest one.
    const std::unique_ptr<Element> read =
        osctest::fromXml(R"(<ZEQ4><FmOscillator Name="F" Topology="42" FmOscillatorVersion="1"/></ZEQ4>)");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<FmOscillator&>(*read).getTopology(), 10);
}

// ----- the version -------------------------------------------------------------------------------------

struct VersionCase
{
    const char* xml;
    int readAs;        // the document's version: 0 ordinary, -1 legacy
    int version;       // the element's version after reading
    bool savesVersion; // its XML carries "FmOscillatorVersion" again
    // 1.0 is the same pitch and 0.5 an octave lower. In the terms of reference(), halving the
    // phase scale from 2 pi to pi halves the angle covered per sample and so the pitch.
    double pitchRatio; // played against a new element
};

class FmVersion : public ::testing::TestWithParam<VersionCase>
{
};

// Reads a document, saves the element and reads the result again. The version must survive both
// when it is written out and when its absence is what expresses it, and the pitch is then measured
// on the second element, so a loss at either step shows.
TEST_P(FmVersion, SetsThePhaseScaleAndSurvivesARoundTrip)
{
    const VersionCase c = GetParam();
    std::unique_ptr<Element> read = osctest::fromXml(c.xml, c.readAs);
    ASSERT_NE(read, nullptr);
    auto& fm = static_cast<FmOscillator&>(*read);
    EXPECT_EQ(fm.getVersion(), c.version);
    const std::string saved = osctest::toXml(fm);
    EXPECT_EQ(saved.find("FmOscillatorVersion") != std::string::npos, c.savesVersion) << saved;

    // Read without the legacy mark. A legacy document that came in as version 1 keeps it only
    // because the attribute was written; without the attribute it would come back as version 0.
    std::unique_ptr<Element> again = osctest::fromXml(saved);
    ASSERT_NE(again, nullptr);
    auto& second = static_cast<FmOscillator&>(*again);
    EXPECT_EQ(second.getVersion(), c.version);

    // Topology 10 has no modulation, so both voices are plain sines whose pitch can be compared
    // directly. The documents name no topology, hence it is set on both sides.
    FmOscillator fresh;
    fresh.setIntParameter(FmOscillator::topologyId(), 10);
    second.setIntParameter(FmOscillator::topologyId(), 10);
    const double freshPitch = measureFrequency(play(fresh, 69, 24000).channels[0], rate, 100);
    const double readPitch = measureFrequency(play(second, 69, 24000).channels[0], rate, 100);
    EXPECT_NEAR(readPitch / freshPitch, c.pitchRatio, 1e-4);
}

// The second and third cases hold the same XML and differ only in the document version: without
// the attribute, an ordinary document gives version 0 and a legacy one gives version 1.
INSTANTIATE_TEST_SUITE_P(
    Documents, FmVersion,
    ::testing::Values(VersionCase{R"(<ZEQ4><FmOscillator Name="F" FmOscillatorVersion="1"/></ZEQ4>)", 0, 1,
                                  true, 1.0},
                      VersionCase{R"(<ZEQ4><FmOscillator Name="F"/></ZEQ4>)", 0, 0, false, 0.5},
                      VersionCase{R"(<ZEQ4><FmOscillator Name="F"/></ZEQ4>)", -1, 1, true, 1.0}));

// The attribute has to be written even though 1 is what a new element starts with: an ordinary
// document without it reads as version 0 and plays an octave lower.
TEST(FmOscillator, ANewElementSavesVersionOne)
{
    FmOscillator fm;
    EXPECT_EQ(fm.getVersion(), 1);
    EXPECT_NE(osctest::toXml(fm).find("FmOscillatorVersion=\"1\""), std::string::npos);
}

// ----- texts -------------------------------------------------------------------------------------------

struct RatioText
{
    bool snap;
    float value;
    const char* text;
};

class FmRatioTexts : public ::testing::TestWithParam<RatioText>
{
};

// The text depends on the element as well as on the value, which is why the element is passed in:
// with snapping on, 2.49 shows as the whole ratio 2 that is heard, otherwise with two decimals.
TEST_P(FmRatioTexts, ShowTheRatioAsItPlays)
{
    const RatioText c = GetParam();
    FmOscillator fm;
    fm.setBoolParameter(FmOscillator::snapRatioId(1), c.snap);
    const auto& d = ParameterRegistry::instance().findFloat(FmOscillator::ratioId(1));
    EXPECT_EQ(d.valueToText(&fm, c.value), c.text);
    // The other operators keep their own switch.
    EXPECT_EQ(ParameterRegistry::instance().findFloat(FmOscillator::ratioId(0)).valueToText(&fm, 2.49f),
              "x 2.49");
}

INSTANTIATE_TEST_SUITE_P(Cases, FmRatioTexts,
                         ::testing::Values(RatioText{false, 1.5f, "x 1.50"},
                                           RatioText{false, 2.49f, "x 2.49"}, RatioText{true, 1.5f, "x 2"},
                                           RatioText{true, 2.49f, "x 2"}, RatioText{true, 40.0f, "x 40"}));

struct RatioParse
{
    bool snap;
    const char* text;
    bool ok;
    // Compared only when ok is true; the refused texts carry 0 as a filler.
    float value;
};

class FmRatioParsing : public ::testing::TestWithParam<RatioParse>
{
};

// The reverse of the ratio text. Snapping applies to typed values too, so "x 1.5" is stored as 2
// while the switch is on.
TEST_P(FmRatioParsing, ReadsTypedRatios)
{
    const RatioParse c = GetParam();
    FmOscillator fm;
    fm.setBoolParameter(FmOscillator::snapRatioId(2), c.snap);
    const auto& d = ParameterRegistry::instance().findFloat(FmOscillator::ratioId(2));
    float value = -1.0f;
    EXPECT_EQ(d.textToValue(&fm, String(c.text), value), c.ok) << c.text;
    if (c.ok)
        EXPECT_FLOAT_EQ(value, c.value) << c.text;
}

// The prefix is optional but must be a lower-case x, and what follows has to be a single number:
// "X 3" and "x 3 X 4" are both refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FmRatioParsing,
    ::testing::Values(RatioParse{false, "x 2.5", true, 2.5f}, RatioParse{false, "3.25", true, 3.25f},
                      RatioParse{true, "x 1.5", true, 2.0f}, RatioParse{true, "2.4", true, 2.0f},
                      RatioParse{false, "x 3 X 4", false, 0.0f}, RatioParse{false, "X 3", false, 0.0f},
                      RatioParse{false, "fast", false, 0.0f}));

struct FrequencyText
{
    int multiplier;
    float value;
    const char* text;
};

class FmFrequencyTexts : public ::testing::TestWithParam<FrequencyText>
{
};

// The shown frequency is value x 10^multiplier. A value of 1.2 with multiplier 4 is 12000 Hz and
// reads "12.0 kHz": three significant digits, with kilohertz from 1000 Hz upwards.
TEST_P(FmFrequencyTexts, ScaleByTheMultiplier)
{
    const FrequencyText c = GetParam();
    FmOscillator fm;
    fm.setIntParameter(FmOscillator::freqMultiplierId(3), c.multiplier);
    EXPECT_EQ(ParameterRegistry::instance().findFloat(FmOscillator::freqId(3)).valueToText(&fm, c.value),
              c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FmFrequencyTexts,
    ::testing::Values(FrequencyText{0, 0.1f, "0.100 Hz"}, FrequencyText{1, 0.5f, "5.00 Hz"},
                      FrequencyText{3, 0.05f, "50.0 Hz"}, FrequencyText{3, 0.1f, "100 Hz"},
                      FrequencyText{4, 0.1f, "1.00 kHz"}, FrequencyText{4, 1.2f, "12.0 kHz"}));

struct FrequencyParse
{
    int multiplier;
    const char* text;
    bool ok;
    float value;
};

class FmFrequencyParsing : public ::testing::TestWithParam<FrequencyParse>
{
};

// Typed text is turned into hertz and then divided by 10^multiplier to give the stored value.
// "2KHZ" with multiplier 4 is 2000 / 10000 = 0.2. The unit may be in either case, and a bare
// number counts as hertz, so "50" with multiplier 2 is 0.5.
TEST_P(FmFrequencyParsing, ReadsHertzAndKilohertz)
{
    const FrequencyParse c = GetParam();
    FmOscillator fm;
    fm.setIntParameter(FmOscillator::freqMultiplierId(0), c.multiplier);
    float value = -1.0f;
    EXPECT_EQ(ParameterRegistry::instance()
                  .findFloat(FmOscillator::freqId(0))
                  .textToValue(&fm, String(c.text), value),
              c.ok)
        << c.text;
    if (c.ok)
        EXPECT_NEAR(value, c.value, 1e-6f) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FmFrequencyParsing,
    ::testing::Values(FrequencyParse{3, "100 Hz", true, 0.1f}, FrequencyParse{3, "1 kHz", true, 1.0f},
                      FrequencyParse{4, "2KHZ", true, 0.2f}, FrequencyParse{2, "50", true, 0.5f},
                      FrequencyParse{0, "1.5 hz", true, 1.5f}, FrequencyParse{3, "loud", false, 0.0f}));

TEST(FmOscillator, MultiplierAndFineTexts)
{
    const auto& multiplier = ParameterRegistry::instance().findInt(FmOscillator::freqMultiplierId(0));
    const char* texts[] = {"1 Hz", "10 Hz", "100 Hz", "1 kHz", "10 kHz", ""};
    for (int v = 0; v <= 5; ++v)
        EXPECT_EQ(multiplier.valueToText(nullptr, v), texts[v]) << v;
    // No element is needed here, unlike for the ratio and frequency texts, because cents do not
    // depend on any other setting.
    const auto& fine = ParameterRegistry::instance().findFloat(FmOscillator::ratioFineId(1));
    EXPECT_EQ(fine.valueToText(nullptr, 25.0f), "25 c");
    EXPECT_EQ(fine.valueToText(nullptr, -1200.0f), "-1200 c");
    // Rounds to whole cents, and a small negative value must not leave a minus sign in front of
    // the zero.
    EXPECT_EQ(fine.valueToText(nullptr, -0.3f), "0 c");
    EXPECT_EQ(centsToText(nullptr, 12.6f), "13 c");
    EXPECT_EQ(fine.unit, Cents);
}

// The registered name joins family and letter without a space, the display name puts a space
// between them and may word the family differently, as with "Freq Mult".
TEST(FmOscillator, NamesItsOperatorFamiliesFromOnePattern)
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const char* letters = "ABCD";
    for (unsigned k = 0; k < 4; ++k)
    {
        const std::string l(1, letters[k]);
        EXPECT_EQ(r.getName(FmOscillator::levelId(k)), "Level" + l);
        EXPECT_EQ(r.getDisplayName(FmOscillator::levelId(k)), "Level " + l);
        EXPECT_EQ(r.getName(FmOscillator::ratioFineId(k)), "RatioFine" + l);
        EXPECT_EQ(r.getDisplayName(FmOscillator::freqMultiplierId(k)), "Freq Mult " + l);
        EXPECT_EQ(r.getDisplayName(FmOscillator::snapRatioId(k)), "Snap Ratio " + l);
        EXPECT_EQ(r.getDisplayName(FmOscillator::fixedFreqId(k)), "Fixed Freq " + l);
    }
    // Registered Levels, Ratios, RatioFines, Phases, Freqs, multipliers, fixed and snap switches,
    // then Feedback and Topology.
    EXPECT_EQ(FmOscillator::levelId(3) + 1, FmOscillator::ratioId(0));
    // Each family takes four consecutive ids. A parameter inserted between the families breaks
    // these sums and shifts the ids behind it.
    EXPECT_EQ(FmOscillator::phaseId(3) + 1, FmOscillator::freqId(0));
    EXPECT_EQ(FmOscillator::snapRatioId(3) + 1, FmOscillator::feedbackId());
    EXPECT_EQ(FmOscillator::feedbackId() + 1, FmOscillator::topologyId());
}

// ----- what the parameters do --------------------------------------------------------------------------

TEST(FmOscillator, SnappedRatiosPlayWhole)
{
    for (auto [snap, ratio, heard] : std::vector<std::tuple<bool, float, double>>{
             {true, 1.5f, 2.0}, {true, 2.49f, 2.0}, {false, 1.5f, 1.5}, {false, 3.0f, 3.0}})
    {
        FmOscillator fm;
        fm.setIntParameter(FmOscillator::topologyId(), 10);
        // Silences B, C and D, which topology 10 would otherwise mix in as carriers, so that only
        // A's pitch is measured.
        for (unsigned k = 1; k < 4; ++k)
            fm.setFloatParameter(FmOscillator::levelId(k), 0.0f);
        fm.setBoolParameter(FmOscillator::snapRatioId(0), snap);
        fm.setFloatParameter(FmOscillator::ratioId(0), ratio);
        const double f = measureFrequency(play(fm, 57, 24000).channels[0], rate, 100);
        // Note 57 is twelve notes below 69 and so 220 Hz; dividing by it leaves the ratio that was
        // heard.
        EXPECT_NEAR(f / 220.0, heard, 1e-4) << snap << " " << ratio;
    }
}

TEST(FmOscillator, RatioFineDetunesInCents)
{
    FmOscillator fm;
    fm.setIntParameter(FmOscillator::topologyId(), 10);
    for (unsigned k = 1; k < 4; ++k)
        fm.setFloatParameter(FmOscillator::levelId(k), 0.0f);
    fm.setFloatParameter(FmOscillator::ratioFineId(0), 700.0f);
    const double f = measureFrequency(play(fm, 69, 24000).channels[0], rate, 100);
    // 700 cents above 440 Hz is 440 x 2^(700/1200), about 659.26 Hz.
    EXPECT_NEAR(osctest::cents(f, 440.0), 700.0, 0.5);
}

TEST(FmOscillator, FixedFrequenciesIgnoreTheNote)
{
    FmOscillator fm;
    fm.setIntParameter(FmOscillator::topologyId(), 10);
    for (unsigned k = 1; k < 4; ++k)
        fm.setFloatParameter(FmOscillator::levelId(k), 0.0f);
    fm.setBoolParameter(FmOscillator::fixedFreqId(0), true);
    fm.setFloatParameter(FmOscillator::freqId(0), 0.1f); // x 10^3
    // These notes would play at about 46 Hz and 1480 Hz if they were followed. 100 Hz for both
    // comes from 0.1 x 10^3, which relies on the multiplier a new element starts with.
    for (int note : {30, 90})
        EXPECT_NEAR(measureFrequency(play(fm, note, 24000).channels[0], rate, 100), 100.0, 0.01) << note;
    // Freq 0: a constant, sin(2 pi Phase) x Level.
    fm.setFloatParameter(FmOscillator::freqId(0), 0.0f);
    fm.setFloatParameter(FmOscillator::phaseId(0), 0.125f);
    fm.setFloatParameter(FmOscillator::levelId(0), 0.5f);
    const zeqtest::VoiceRun run = play(fm, 60, 500);
    // An eighth of a cycle is 45 degrees, so each sample is 0.5 x 0.7071, about 0.3536.
    for (float v : run.channels[0])
        EXPECT_NEAR(v, 0.5f * std::sin(6.283185307179586 * 0.125), 1e-6f);
}

TEST(FmOscillator, FeedbackActsOnOperatorDOnly)
{
    // Plays a single audible operator, unmodulated in topology 10, and returns its largest
    // distance from a pure 440 Hz sine. Any feedback reaching that operator bends the wave and
    // raises the result.
    const auto deviation = [](float feedbackAmount, unsigned audible)
    {
        FmOscillator fm;
        fm.setIntParameter(FmOscillator::topologyId(), 10);
        for (unsigned k = 0; k < 4; ++k)
            fm.setFloatParameter(FmOscillator::levelId(k), k == audible ? 1.0f : 0.0f);
        fm.setFloatParameter(FmOscillator::feedbackId(), feedbackAmount);
        const zeqtest::VoiceRun run = play(fm, 69, 2000);
        double worst = 0.0;
        for (std::size_t i = 0; i < 2000; ++i)
            worst = std::max(worst, std::fabs(run.channels[0][i] - std::sin(6.283185307179586 * 440.0 / rate *
                                                                            static_cast<double>(i))));
        return worst;
    };
    EXPECT_LT(deviation(0.0f, 3), 1e-4);
    EXPECT_GT(deviation(0.8f, 3), 0.1);
    // Feedback stays at 0.8 while A, B and C are heard in turn; each must remain a pure sine.
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_LT(deviation(0.8f, k), 1e-4) << k;
}

// Works on a voice state directly instead of through the harness, because the last output is
// internal to the state and cannot be told from the sound.
TEST(FmOscillator, FeedbackZeroLeavesTheLastOutputAlone)
{
    FmOscillator fm;
    fm.prepareTree(rate, 64);
    RenderContext context;
    context.setSampleRate(rate);
    // A copy, so the changes made below do not reach the element's prototype.
    FmOscillatorState state(*static_cast<FmOscillatorState*>(fm.getPrototypeState()));
    state.trigger(context);
    // Written after trigger(), so that starting the voice cannot overwrite it. 0.25 is exact in
    // binary, which allows the exact comparison further down.
    state.operators[3].lastOutput = 0.25;
    fm.setPitch(state, context, 69.0f);
    std::vector<float> out(64);
    float* outputs[1] = {out.data()};
    EXPECT_EQ(fm.render(context, state, 64, outputs), 64u);
    // With feedback at zero the renderer does not store D's output at all, so the value stays bit
    // for bit. With 0.5 set below, the next render has to replace it.
    EXPECT_EQ(state.operators[3].lastOutput, 0.25);
    state.operators[3].feedback = 0.5;
    fm.render(context, state, 64, outputs);
    EXPECT_NE(state.operators[3].lastOutput, 0.25);
    // No frames: nothing written, nothing rendered.
    out.assign(64, 7.0f);
    EXPECT_EQ(fm.render(context, state, 0, outputs), 0u);
    EXPECT_EQ(out[0], 7.0f);
}

// The generic numbering runs operator by operator with eight parameters each, while the registry
// groups by family. Operator C's phase, for instance, is p + 8 x 2 + 4 = p + 20.
TEST(FmOscillator, MapsTheGenericParametersInItsPublicOrder)
{
    FmOscillator fm;
    const unsigned p = Element::genericParameterId(0);
    for (unsigned k = 0; k < 4; ++k)
    {
        const unsigned at = p + 8 * k;
        EXPECT_EQ(fm.toParameterId(at), FmOscillator::levelId(k));
        EXPECT_EQ(fm.toParameterId(at + 1), FmOscillator::ratioId(k));
        EXPECT_EQ(fm.toParameterId(at + 2), FmOscillator::ratioFineId(k));
        EXPECT_EQ(fm.toParameterId(at + 3), FmOscillator::snapRatioId(k));
        EXPECT_EQ(fm.toParameterId(at + 4), FmOscillator::phaseId(k));
        EXPECT_EQ(fm.toParameterId(at + 5), FmOscillator::freqId(k));
        EXPECT_EQ(fm.toParameterId(at + 6), FmOscillator::fixedFreqId(k));
        EXPECT_EQ(fm.toParameterId(at + 7), FmOscillator::freqMultiplierId(k));
    }
    EXPECT_EQ(fm.toParameterId(p + 32), FmOscillator::feedbackId());
    EXPECT_EQ(fm.toParameterId(p + 33), FmOscillator::topologyId());
    // 34 is the first number past the mapped ones and comes back unchanged, as does an id that is
    // already one of the oscillator's own.
    EXPECT_EQ(fm.toParameterId(p + 34), p + 34);
    EXPECT_EQ(fm.toParameterId(FmOscillator::feedbackId()), FmOscillator::feedbackId());
}

// Collects the ids of changed parameters in the order they are signalled.
struct ChangeLog
{
    std::vector<unsigned> ids;
    void changed(const Element&, unsigned id) { ids.push_back(id); }
};

TEST(FmOscillator, SnapAndMultiplierTellTheEditorsToRefreshTheirNeighbours)
{
    FmOscillator fm;
    ChangeLog log;
    std::vector<unsigned>& changed = log.ids;
    fm.getSignals().parameterChanged.connect(&log, &ChangeLog::changed);
    fm.setBoolParameter(FmOscillator::snapRatioId(1), true);
    // The ratio's text depends on the switch, so the ratio must be signalled although its value
    // did not change. The log is searched, not compared whole, since other ids may be in it.
    EXPECT_NE(std::find(changed.begin(), changed.end(), FmOscillator::ratioId(1)), changed.end());
    changed.clear();
    fm.setIntParameter(FmOscillator::freqMultiplierId(2), 4);
    EXPECT_NE(std::find(changed.begin(), changed.end(), FmOscillator::freqId(2)), changed.end());
    EXPECT_EQ(std::find(changed.begin(), changed.end(), FmOscillator::freqId(1)), changed.end());
    // The same value again changes no text.
    changed.clear();
    fm.setIntParameter(FmOscillator::freqMultiplierId(2), 4);
    EXPECT_EQ(std::find(changed.begin(), changed.end(), FmOscillator::freqId(2)), changed.end());
}

// ----- Level frame by frame ----------------------------------------------------------------------------

struct RampState : ControlSignalSourceState
{
    using ControlSignalSourceState::ControlSignalSourceState;
    RampState(const RampState&) = default;
    // Constructed inside the arena's memory, so the copy must not be deleted by itself.
    ElementState* clone(ScratchArena& arena) const override { return new (arena) RampState(*this); }
    // Frames rendered since the voice started. It lives in the state and not in the source, so
    // each voice runs its own ramp.
    std::uint64_t elapsed = 0;
};

// A per-voice source rising from 0 to 1 over `length` frames, one value per 32 frames.
class RampSource : public ControlSignalSource
{
public:
    explicit RampSource(std::uint64_t frames)
        : ControlSignalSource(String("Ramp"), String("Ramp"), Unipolar), length(frames)
    {
        setSourceStates(new RampState(this), new RampState(this));
    }
    // Overriding one overload hides the base's others of the same name; the using declarations
    // below bring them back for both functions.
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override
    {
        ControlSignalSource::startVoice(context, trigger, offset);
        // Reset after the base has started the voice, so a reused state begins its ramp at zero
        // again.
        static_cast<RampState&>(stateIn(context)).elapsed = 0;
    }
    using ControlSignalSource::renderControl;
    using ControlSignalSource::startVoice;
    void renderControl(RenderContext& context, ControlSignalSourceState& base, int frames, bool) override
    {
        auto& s = static_cast<RampState&>(base);
        // Saved before the flag is overwritten in the next line; the other order would lose what
        // the previous span reported.
        s.wasConstant = s.constant;
        s.constant = 0;
        float* values = valueAt(s, context);
        // One value for each started group of 32 frames plus one for the end of the span: 256
        // frames give 8 + 1 = 9. That last value equals the first of the next span, so the ramp
        // joins without a jump when spans are multiples of 32.
        const int count = (frames + 31) / 32 + 1;
        for (int k = 0; k < count; ++k)
            values[k] = std::min(1.0f, static_cast<float>(s.elapsed + 32u * static_cast<unsigned>(k)) /
                                           static_cast<float>(length));
        // Advanced only after the values are written, since they count from the start of this
        // span.
        s.elapsed += static_cast<std::uint64_t>(frames);
    }

private:
    // Divides the elapsed frames, so it must be above zero.
    std::uint64_t length;
};

// Modulates A's Level with a ramp as long as the run, recovers the level from the output by
// dividing out the known sine, and checks that it climbs within the 32-frame groups as well as
// between them.
TEST(FmOscillator, LevelFollowsItsModulationFrameByFrame)
{
    auto* fm = new FmOscillator();
    fm->setIntParameter(FmOscillator::topologyId(), 10);
    for (unsigned k = 1; k < 4; ++k)
        fm->setFloatParameter(FmOscillator::levelId(k), 0.0f);
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = 69;
    script.span = 256;
    script.maxFrames = 4096;
    script.stopWhenFinished = false;
    const zeqtest::VoiceRun run = harness.playInProgram(fm, script,
                                                        [fm](Program&, Layer&, Keygroup&)
                                                        {
                                                            fm->addControlSignalSource(new RampSource(4096));
                                                            ConnectionRequest r;
                                                            r.parameterIndex = FmOscillator::levelId(0);
                                                            r.sourceName = String("Ramp");
                                                            r.ratio = 1.0f;
                                                            fm->addConnection(r, false);
                                                        });
    // The level the output carries: its ratio to the unmodulated sine, where that is large.
    std::vector<std::pair<std::size_t, double>> level;
    for (std::size_t i = 300; i < 3800; ++i)
    {
        const double s = std::sin(6.283185307179586 * 440.0 / rate * static_cast<double>(i));
        // Dividing near a zero crossing would magnify rounding errors. A sine exceeds one half in
        // size for two thirds of its cycle, which leaves about 2300 of the 3500 frames.
        if (std::fabs(s) > 0.5)
            level.emplace_back(i, run.channels[0][i] / (0.5 * s)); // a centred mono voice: half on each side
    }
    ASSERT_GT(level.size(), 1000u);
    // It rises steadily with the ramp, frame by frame rather than in steps of 32 frames.
    std::size_t within = 0, pairs = 0;
    // Pairs only neighbouring frames inside one 32-frame group; 63 and 64 are skipped because they
    // belong to groups 1 and 2. If the level moved in steps, both frames of a pair would carry the
    // same level and the count of rises would collapse.
    for (std::size_t n = 1; n < level.size(); ++n)
        if (level[n].first == level[n - 1].first + 1 && level[n].first / 32 == level[n - 1].first / 32)
        {
            ++pairs;
            if (level[n].second > level[n - 1].second)
                ++within;
        }
    EXPECT_GT(pairs, 500u);
    // The level climbs by only 1/4096, about 0.00024, per frame, so a tenth of the pairs may miss
    // the rise through rounding.
    EXPECT_GT(within, pairs * 9 / 10) << within << " of " << pairs;
    // Frame 300 lies at 2.75 cycles, where the sine is -1, so it is the first one kept, with a
    // level of about 0.073. The last one kept is frame 3799, at about 0.93.
    EXPECT_NEAR(level.front().second, 300.0 / 4096.0, 0.05);
    EXPECT_NEAR(level.back().second, 3800.0 / 4096.0, 0.05);
}

} // namespace
