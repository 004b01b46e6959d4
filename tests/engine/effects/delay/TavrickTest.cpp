/*
 * Exercises a stereo delay effect by three routes: the descriptions in the parameter registry, the
 * calculation helpers called directly, and audio rendered through a bench rig. A rendering test
 * creates an element, applies values and only then builds the rig, so the effect starts from those
 * values. Signals are chosen so that the expected output follows from arithmetic, such as an
 * impulse whose echoes fall on known frames. Other tests look inside the element at its child
 * ducker, its prototype and shared states, and the raw delay lines. Each test builds its own
 * objects; the parameter registry is the one thing they share.
 */
#include "engine/effects/delay/Tavrick.h"
#include "engine/effects/delay/TavrickCrusher.h"
#include "engine/effects/delay/TavrickDiffusion.h"
#include "engine/effects/delay/TavrickDispersion.h"
#include "engine/effects/dynamics/Ducker.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/effectbench/EffectBench.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <type_traits>
#include <tinyxml2.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using zeq::String;
using zeq::Tavrick;
using zeq::TavrickCrusher;
using zeqtest::BenchRig;
using zeqtest::Channels;

// Searches the direct children only and returns a borrowed pointer, valid as long as the element
// lives. With no ducker the result is null, so callers assert on it before use.
zeq::Ducker* duckerOf(const zeq::Element& e)
{
    zeq::Ducker* found = nullptr;
    int count = 0;
    for (const auto& child : e.getChildren())
        if (auto* d = dynamic_cast<zeq::Ducker*>(child.get()))
        {
            found = d;
            ++count;
        }
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(count, 1);
    return found;
}

const zeq::ParameterRegistry& registry()
{
    return zeq::ParameterRegistry::instance();
}

TEST(TavrickTest, CrusherRateListInOrder)
{
    const std::int32_t expected[] = {4000, 8000, 10000, 12000, 16000, 20000, 24000, 32000, 44100, 48000};
    // Stops the test on a size mismatch, since the loop below indexes rates up to the length of
    // the expected list.
    ASSERT_EQ(zeq::TavrickCrusher::rates.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(zeq::TavrickCrusher::rates[i], expected[i]) << "index " << i;
    static_assert(std::is_same_v<decltype(zeq::TavrickCrusher::rates)::value_type, std::int32_t>);
}

// Checks the text shown for a value and the reading of typed text. Rotations are stored as a
// fraction of 45 degrees, so 0.5 shows as 22.5 and a typed 9 becomes 9 / 45 = 0.2.
TEST(TavrickTest, ValueTextsAndParsing)
{
    const auto& inputRotation = registry().findFloat(Tavrick::parameterId("InputRotation"));
    const auto& outputRotation = registry().findFloat(Tavrick::parameterId("OutputRotation"));
    struct Text
    {
        float value;
        const char* text;
    } rotations[] = {{0.5f, "22.5\xC2\xB0 R"}, {-0.5f, "-22.5\xC2\xB0 L"}, {0.0f, "None"}, {1.0f, "45.0\xC2\xB0 R"}};
    for (const Text& t : rotations)
    {
        EXPECT_EQ(inputRotation.valueToText(nullptr, t.value).toStdString(), t.text);
        EXPECT_EQ(outputRotation.valueToText(nullptr, t.value).toStdString(), t.text);
    }
    // The sign comes from the number alone and the side letter is ignored: "22.5 L" gives +0.5,
    // and it takes "-22.5" to reach -0.5. The degree sign may be left out, but text without a
    // leading number is refused.
    struct Parse
    {
        const char* text;
        bool ok;
        float value;
    } parses[] = {{"45\xC2\xB0 R", true, 1.0f}, {"-22.5\xC2\xB0 L", true, -0.5f}, {"None", true, 0.0f},
                  {"22.5 L", true, 0.5f},       {"9", true, 0.2f},              {"abc", false, 0.0f},
                  {"x\xC2\xB0 R", false, 0.0f}};
    for (const Parse& p : parses)
    {
        // Starts at a value no case expects, so a parser that reports success without writing a
        // result is caught, even for "None", which must give 0.
        float v = 7.0f;
        EXPECT_EQ(inputRotation.textToValue(nullptr, String(p.text), v), p.ok) << p.text;
        if (p.ok)
        {
            EXPECT_NEAR(v, p.value, 1e-6f) << p.text;
        }
    }
    const auto& rate = registry().findInt(Tavrick::parameterId("CrusherFreq"));
    // The parameter is an index into the rate list and shows whole kilohertz, so 44100 reads "44
    // kHz". Indices outside the list take the text of the nearest end: 30 reads like 9 and -2 like
    // 0.
    struct Rate
    {
        int index;
        const char* text;
    } rates[] = {{0, "4 kHz"}, {2, "10 kHz"}, {8, "44 kHz"}, {9, "48 kHz"}, {30, "48 kHz"}, {-2, "4 kHz"}};
    for (const Rate& r : rates)
        EXPECT_EQ(rate.valueToText(nullptr, r.index).toStdString(), r.text) << r.index;
    // Index 9 is the last entry, 48000.
    EXPECT_EQ(rate.defaultValue, 9);
    struct Percent
    {
        const char* name;
        float value;
        const char* text;
    } percents[] = {{"Feedback", 0.25f, "25.0 %"}, {"Mix", 1.0f, "100.0 %"}, {"TapeDrive", 0.0f, "0.0 %"},
                    {"DiffusionAmount", 0.333f, "33.3 %"}};
    for (const Percent& p : percents)
        EXPECT_EQ(registry().findFloat(Tavrick::parameterId(p.name)).valueToText(nullptr, p.value).toStdString(), p.text);
    // The sign picks the side and the text shows 1 - |value|: -0.5 becomes "L x 0.50", and "R x
    // 0.66" is read back as 1 - 0.66 = 0.34.
    const auto& ratio = registry().findFloat(Tavrick::parameterId("DelayRatio"));
    EXPECT_EQ(ratio.valueToText(nullptr, -0.5f).toStdString(), "L x 0.50");
    float v = 0.0f;
    EXPECT_TRUE(ratio.textToValue(nullptr, String("R x 0.66"), v));
    EXPECT_NEAR(v, 0.34f, 1e-6f);
    // Unlike the input and output rotations, this value is printed as it stands and without a side
    // letter. -12.25 is exact in binary, so one decimal is a tie, and the expected text ends in
    // the even digit.
    EXPECT_EQ(registry().findFloat(Tavrick::parameterId("Rotation")).valueToText(nullptr, -12.25f).toStdString(),
              "-12.2\xC2\xB0");
}

TEST(TavrickTest, NamesAndTooltipsAsGiven)
{
    struct Row
    {
        const char* name;
        const char* display; // null: shows its name
        const char* tooltip; // null: none
    } rows[] = {
        {"TapeSaturation", "Tape Sat On/Off", "Tape Saturation On/Off"},
        {"DelayRatio", "Delay L/R",
         "Controls the ratio between left and rigth delay times. Use 0.66 for dotted, 0.5 for half and 0.33 for triplet"},
        {"FeedbackRatio", "Feedback L/R", "Controls the ratio between left and rigth feedback amounts"},
        {"OutputRotation", "Output Rotation",
         "Rotates the stereo output field. -45\xC2\xB0 correspond to MS->LR conversion, while +45\xC2\xB0 does the opposite"},
        {"InputWidth", "Input Width",
         "Controls the input stereo width before entering the delay, 0% corresponds to mono conversion"},
        {"DispersionFreq", "Dispersion Frequency", "Controls the center frequency where the dispersion delay is maximal"},
        {"Feedback", nullptr,
         "Controls the amount of delay that is fed back to the input. Right-click to toggle parameter lock"},
        {"Reflection", nullptr, "Toggles between rotation and reflection modes, applied to the stereo feedback"},
        {"Modulation", "Modulation On/Off", nullptr},
        {"Interpolation", nullptr, nullptr},
        {"DuckerBypass", "Ducker Bypass", "Ducker (On/Off)"},
        {"DuckerAttenuation", "Ducker Attenuation", "Ducker reduction amount"},
    };
    for (const Row& r : rows)
    {
        const unsigned id = Tavrick::parameterId(r.name);
        // An id of 0 counts as not found. The test stops here because the lookups below need a
        // real id.
        ASSERT_NE(id, 0u) << r.name;
        EXPECT_EQ(registry().getDisplayName(id).toStdString(), r.display != nullptr ? r.display : r.name) << r.name;
        // The registry has one lookup per kind of parameter, so the kind is asked for first. The
        // base pointer then lets one check read the description whichever lookup was used.
        const zeq::ParameterDescriptionBase* d = nullptr;
        switch (registry().getKind(id))
        {
        case zeq::FloatKind: d = &registry().findFloat(id); break;
        case zeq::IntKind: d = &registry().findInt(id); break;
        default: d = &registry().findBool(id); break;
        }
        EXPECT_EQ(d->descriptionText.toStdString(), r.tooltip != nullptr ? r.tooltip : "") << r.name;
    }
}

// Expected tails follow the time the echoes need to fall by 90 dB. With Feedback 0.5 that takes
// 4.5 / 0.30103 = 14.95 repeats, and with the first delay of 1 s the tail is about 15.95 s. A
// diffusion pattern adds its own decay: at amount 0.1 and 50 ms it is (1 + 22.5) * 0.05 = 1.175 s
// on top of the 0.5 s delay.
TEST(TavrickTest, TailLengths)
{
    struct Case
    {
        zeqtest::BenchValues values;
        // Endless covers full feedback and a PeakGain above 0, and also a tail too long to count.
        // Feedback 0.9999 at 5 s needs about 103,600 repeats, some 2.5e10 frames, which does not
        // fit the 32-bit result.
        double seconds; // negative: endless
    } cases[] = {
        {{{"Feedback", 1.0}}, -1.0},
        {{{"PeakGain", 0.5}}, -1.0},
        {{{"Feedback", 0.5}, {"DelayTime", 1.0}}, 1.0 - 4.5 / std::log10(0.5)},
        {{{"Feedback", 0.0}, {"DelayTime", 0.5}}, 0.5},
        {{{"Feedback", 0.0}, {"DelayTime", 0.5}, {"Diffusion", 1}, {"DiffusionAmount", 0.1}, {"DiffusionSpread", 50.0}},
         0.5 + (1.0 - 22.5 / std::log10(0.1)) * 0.05},
        {{{"Feedback", 0.0}, {"Diffusion", 1}, {"DiffusionAmount", 0.0}, {"DiffusionSpread", 10.0}}, 0.125 + 0.01},
        {{{"Feedback", 0.9999}, {"DelayTime", 5.0}}, -1.0},
    };
    for (const Case& k : cases)
    {
        auto e = zeqtest::createEffect("Tavrick");
        zeqtest::applyValues(*e, k.values);
        BenchRig rig(*e, 48000.0f, 2, 64);
        const std::int32_t got = e->getTailLength();
        if (k.seconds < 0.0)
            EXPECT_EQ(got, -1) << k.values.front().name;
        else
            EXPECT_NEAR(got, k.seconds * 48000.0, 2.0) << k.values.front().name;
    }
}

// The divisor applied to the wet level for a given drive. It is below 1 at zero drive, so the tape
// stage then raises a quiet echo by 1 / 0.94498 = 1.058; at full drive it takes off 9.74 dB.
TEST(TavrickTest, TapeCompensation)
{
    EXPECT_NEAR(Tavrick::tapeCompensation(0.0f), 0.94498f, 2e-4f);
    EXPECT_NEAR(Tavrick::tapeCompensation(1.0f), 3.0696f, 2e-4f);
    EXPECT_NEAR(20.0 * std::log10(Tavrick::tapeCompensation(1.0f)), 9.74, 0.01);
}

TEST(TavrickTest, ANewElementOwnsItsDucker)
{
    auto e = zeqtest::createEffect("Tavrick");
    EXPECT_EQ(e->getDisplayType().toStdString(), "Tavrick");
    zeq::Ducker* ducker = duckerOf(*e);
    ASSERT_NE(ducker, nullptr);
    EXPECT_EQ(ducker->getName().toStdString(), "Ducker");
    // The ducker starts bypassed, and the parent's DuckerBypass has to agree with the child's
    // Bypass because both names stand for the same value.
    EXPECT_EQ(*zeqtest::readValue(*ducker, "Bypass"), 1.0);
    EXPECT_EQ(*zeqtest::readValue(*ducker, "GainScale"), 1.0);
    EXPECT_EQ(*zeqtest::readValue(*e, "DuckerBypass"), 1.0);

    // The Ducker values are the child's own, in both of its states.
    zeqtest::applyValues(*e, {{"DuckerThreshold", -42.0}, {"DuckerDecay", 500.0}, {"DuckerBypass", 0}});
    const unsigned threshold = ducker->getParameterIdByName("Threshold");
    const zeq::ParameterInfo<float>* info = ducker->getFloatParameterInfo(threshold);
    ASSERT_NE(info, nullptr);
    // The prototype and the shared state are read one by one, because a write that reached only
    // one of them would still look right through a single read.
    EXPECT_EQ(info->readFloatFromState(*ducker, *ducker->getPrototypeState()), -42.0f);
    EXPECT_EQ(info->readFloatFromState(*ducker, *ducker->getSharedState()), -42.0f);
    EXPECT_EQ(*zeqtest::readValue(*ducker, "Decay"), 500.0);
    EXPECT_EQ(*zeqtest::readValue(*ducker, "Bypass"), 0.0);
    EXPECT_EQ(*zeqtest::readValue(*e, "DuckerThreshold"), -42.0);
}

// A voice's own state of the Tavrick (its modulation pass writes every value into it) leaves
// the child's states alone; the element's two states write them.
TEST(TavrickTest, AVoicesStateDoesNotWriteTheDuckersStates)
{
    auto e = zeqtest::createEffect("Tavrick");
    zeq::Ducker* ducker = duckerOf(*e);
    ASSERT_NE(ducker, nullptr);
    const zeq::ParameterInfo<float>* own = e->getFloatParameterInfo(e->getParameterIdByName("DuckerThreshold"));
    const zeq::ParameterInfo<float>* child = ducker->getFloatParameterInfo(ducker->getParameterIdByName("Threshold"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(child, nullptr);
    // Puts a known value in both child states first, so that a stray write of -12 from the voice
    // would show.
    zeqtest::applyValues(*e, {{"DuckerThreshold", -42.0}});
    zeq::ScratchArena arena(1 << 16);
    zeq::ElementState* voice = e->cloneState(arena);
    ASSERT_NE(voice, nullptr);
    own->writeFloatToState(*e, *voice, -12.0f);
    EXPECT_EQ(child->readFloatFromState(*ducker, *ducker->getPrototypeState()), -42.0f);
    EXPECT_EQ(child->readFloatFromState(*ducker, *ducker->getSharedState()), -42.0f);
    // The same call on the shared state does reach the child, and it updates the child's prototype
    // as well as its shared state.
    own->writeFloatToState(*e, *e->getSharedState(), -20.0f);
    EXPECT_EQ(child->readFloatFromState(*ducker, *ducker->getPrototypeState()), -20.0f);
    EXPECT_EQ(child->readFloatFromState(*ducker, *ducker->getSharedState()), -20.0f);
    // The clone lives in the arena's memory, so it is ended by this call rather than by delete,
    // and while the arena still exists.
    zeq::ElementState::destroyInArena(voice);
}

// The ducker's buses carry the delay outputs and the dry input: a loud input lowers the echoes
// heard while it lasts; with the ducker bypassed they keep their level.
TEST(TavrickTest, TheDryInputDucksTheEchoes)
{
    // Indexed by ducked: entry 0 is the run with the ducker bypassed, entry 1 the run with it
    // active.
    double during[2] = {0.0, 0.0};
    double after[2] = {0.0, 0.0};
    for (int ducked = 0; ducked < 2; ++ducked)
    {
        auto e = zeqtest::createEffect("Tavrick");
        zeqtest::applyValues(*e, {{"Mix", 0.5}, {"Feedback", 0.8}, {"DelayTime", 0.05}, {"DuckerBypass", ducked == 0},
                                  {"DuckerThreshold", -30.0}, {"DuckerDecay", 10.0}, {"DuckerHold", 1.0}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        Channels in(2, std::vector<float>(48000, 0.0f));
        // Loud for the first 24000 frames and silent for the rest, which gives one stretch where
        // the ducker must act and one where it must let go.
        for (std::size_t i = 0; i < 24000; ++i)
            in[0][i] = in[1][i] = 0.5f * static_cast<float>(std::sin(0.05 * double(i)));
        const Channels out = rig.render(in, {});
        // At Mix 0.5 the dry signal passes at sqrt(0.5), not 0.5. Subtracting it at that gain
        // leaves only the echoes, which are what the ducker is meant to lower.
        const float dry = std::sqrt(0.5f);
        for (std::size_t i = 0; i < out[0].size(); ++i)
        {
            // The first window opens at 12000, five delays of 2400 frames in, when the echoes have
            // built up. The second opens 6000 frames after the input stops, leaving the ducker
            // time to recover; the frames between belong to neither.
            const double wet = double(out[0][i]) - double(dry) * in[0][i];
            if (i >= 12000 && i < 24000)
                during[ducked] += wet * wet;
            else if (i >= 30000)
                after[ducked] += wet * wet;
        }
    }
    // About 20 dB less while the input is loud; the echoes come back once it stops.
    EXPECT_LT(during[1], 0.03 * during[0]);
    // The sums are energies, so 0.3 allows the echoes to be about 5 dB lower than in the bypassed
    // run, while the 0.03 above demands a drop of at least 15 dB.
    EXPECT_GT(after[1], 0.3 * after[0]);
    EXPECT_GT(after[1], 0.0);
}

// Both stages delay the signal themselves, so their share is taken off the line. At 48 kHz a 20 ms
// spread costs 960 frames and dispersion 64: 4800 - 960 - 64 = 3776. DelayRatio 0.5 halves the
// right delay before the subtraction, giving 2400 - 1024 = 1376.
TEST(TavrickTest, DiffusionAndDispersionShortenTheDelayTargets)
{
    struct Case
    {
        zeqtest::BenchValues values;
        float left;
        float right;
        float plainLeft; // without the compensation, as the silent path heads for
    } cases[] = {
        {{{"DelayTime", 0.1}}, 4800.0f, 4800.0f, 4800.0f},
        {{{"DelayTime", 0.1}, {"Diffusion", 1}, {"DiffusionSpread", 20.0}}, 3840.0f, 3840.0f, 4800.0f},
        {{{"DelayTime", 0.1}, {"Dispersion", 1}}, 4736.0f, 4736.0f, 4800.0f},
        {{{"DelayTime", 0.1}, {"Dispersion", 1}, {"Diffusion", 1}, {"DiffusionSpread", 20.0}, {"DelayRatio", 0.5}},
         3776.0f, 1376.0f, 4800.0f},
        // Never below half the shortest delay less 2 (22 samples at 48 kHz).
        {{{"DelayTime", 0.001}, {"Diffusion", 1}, {"DiffusionSpread", 20.0}}, 22.0f, 22.0f, 48.0f},
    };
    for (const Case& k : cases)
    {
        auto e = zeqtest::createEffect("Tavrick");
        zeqtest::applyValues(*e, k.values);
        auto* t = dynamic_cast<Tavrick*>(e.get());
        ASSERT_NE(t, nullptr);
        const auto& s = *static_cast<const Tavrick::State*>(e->getSharedState());
        // The last argument turns the compensation on. The same state is asked again below with it
        // off, where the left target must be the plain delay time in frames.
        const auto targets = t->delayTargets(s, 48000.0f, true);
        EXPECT_NEAR(targets[0], k.left, 0.01f) << k.left;
        EXPECT_NEAR(targets[1], k.right, 0.01f) << k.left;
        EXPECT_NEAR(t->delayTargets(s, 48000.0f, false)[0], k.plainLeft, 0.01f) << k.left;
    }
}

// Two separate computations must agree tap for tap, so the pattern may depend only on the channel
// and the settings. If random numbers carried over from one call to the next, the echoes would
// change each time the taps were rebuilt.
TEST(TavrickTest, DiffusionPatternsAreFixedPerChannel)
{
    zeq::NestedTapLine a[2], b[2];
    for (int c = 0; c < 2; ++c)
    {
        zeq::tavrickdiffusion::computeTaps(a[c], c, 20.0, 0.5, 48000.0);
        zeq::tavrickdiffusion::computeTaps(b[c], c, 20.0, 0.5, 48000.0);
        EXPECT_EQ(a[c].taps, b[c].taps) << c;
        std::int64_t total = 0;
        // Below any possible gain, so the first tap passes the comparison although its gain is
        // tiny.
        double previous = -1.0;
        for (const auto& [interval, gain] : a[c].taps)
        {
            // An interval of at least one frame keeps two taps from landing on the same position.
            EXPECT_GE(interval, 1);
            EXPECT_GT(gain, previous); // the gains grow along the pattern
            previous = gain;
            total += interval;
        }
        // Intervals are whole frames, so their sum may miss the 960 frames of 20 ms by a little
        // rounding.
        EXPECT_NEAR(double(total), 960.0, 8.0) << c;
        // About 3.1e-11, so the pattern starts practically silent. The tolerance has to be far
        // smaller still, or a gain of 0 would pass.
        EXPECT_NEAR(a[c].taps[0].second, 0.5 * 0.618 * 1e-10, 1e-15);
    }
    // The two sides must differ, otherwise diffusion would smear left and right in the same way.
    EXPECT_NE(a[0].taps, a[1].taps);
    // The first draw of the generator seeded with 1 is 41, which sets the first interval.
    zeq::Rand15 first(1);
    EXPECT_EQ(first.next(), 41);
    EXPECT_EQ(zeq::tavrickdiffusion::patternLength(20.0, 48000.0), 960u);
    // 4800 frames are 100 ms at 48 kHz; the history must hold that much and 16 frames more.
    EXPECT_GE(zeq::tavrickdiffusion::historySize(48000.0), 4800u + 16u);
}

// The first argument is the frequency as a fraction of the sample rate. The expected values are
// those of a pole pair of radius r = 0.941 at that frequency: b = r * r = 0.886 and a = -2 r
// cos(w) = -1.882. A radius below 1 keeps the filter stable.
TEST(TavrickTest, DispersionCoefficients)
{
    const auto [a, b] = zeq::TavrickDispersion::coefficients(200.0 / 48000.0, 20.0, 48000.0);
    const double r = std::exp(-2.0 / 33.0);
    EXPECT_NEAR(b, r * r, 1e-12);
    EXPECT_NEAR(a, -2.0 * r * std::cos(2.0 * 3.141592653589793 * 200.0 / 48000.0), 1e-12);
    // The chain passes every frequency at unit gain: an impulse keeps its energy.
    zeq::TavrickDispersion chain;
    chain.setCoefficients(a, b);
    // Long enough for the chain to ring out. Energy still inside the filters at the end would be
    // missing from the sum and look like a loss of gain.
    std::vector<float> x(1 << 16, 0.0f);
    x[0] = 1.0f;
    chain.process(x.data(), static_cast<std::uint32_t>(x.size()));
    double energy = 0.0;
    for (float v : x)
        energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-3);
}

// The hold moves by the change quantised to 2^-bits; a change of 1 or more wraps.
TEST(TavrickTest, CrusherHoldQuantisesTheChange)
{
    struct Case
    {
        float change;
        float moved;
    } cases[] = {{0.5f, 0.5f}, {1.25f, 0.25f}, {-0.5f, -0.5f}, {-1.25f, -0.25f}, {0.0f, 0.0f}};
    for (const Case& k : cases)
    {
        TavrickCrusher c;
        c.bits = 16;
        // A step of one sample makes each call take a new value instead of repeating the held one.
        c.step = 1.0f;
        // Starting away from zero shows that the change is quantised and not the input: from 0.125
        // an input of 1.375 is a change of 1.25, wraps to 0.25 and gives 0.375. Negative changes
        // wrap toward zero in the same way.
        c.held = 0.125f;
        EXPECT_FLOAT_EQ(c.hold(0.125f + k.change), 0.125f + k.moved) << k.change;
    }
    TavrickCrusher coarse;
    coarse.bits = 4;
    coarse.step = 1.0f;
    // The change is cut, not rounded: 0.1 * 16 = 1.6 counts as one step, where rounding would give
    // two and 0.125. The NaN that follows must leave the held value as it was, or it would stay in
    // the hold for good.
    EXPECT_FLOAT_EQ(coarse.hold(0.1f), 0.0625f); // steps of 1/16
    EXPECT_FLOAT_EQ(coarse.hold(std::nanf("")), 0.0625f);
}

// Converter rates equal to, below and above the engine rate: how often the held value changes and
// how long the average is.
TEST(TavrickCrusherTest, ConverterRatesAgainstTheEngineRate)
{
    // The step is engine rate over converter rate, at least 1. 48000 / 4000 repeats each value 12
    // times and averages over 12. 48000 / 44100 = 1.088 needs an average of only one sample, but
    // now and then a value is held for a second frame. A converter faster than the engine behaves
    // like an equal one.
    struct Case
    {
        float engine;
        int rate;
        std::size_t ring;
        int longestRun; // of equal samples out of the hold, before the smoothing filter
    } cases[] = {{48000.0f, 48000, 1, 1}, {48000.0f, 4000, 12, 12}, {44100.0f, 48000, 1, 1}, {48000.0f, 44100, 1, 2}};
    for (const Case& k : cases)
    {
        TavrickCrusher c;
        c.prepare(k.engine);
        // Taken after prepare and compared after process: the ring may change its size while
        // rendering but must not allocate.
        const std::size_t room = c.ring.capacity();
        std::vector<float> x(4800);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * static_cast<float>(std::sin(0.01 * double(i)));
        std::vector<float> y = x;
        // A rising ramp: every held value differs from the one before.
        std::vector<float> ramp(x.size());
        // Rises by 0.001 per frame, far more than the 2^-16 quantising step, so a repeated output
        // can only come from the hold. Even over 12 frames the change is 0.012, well short of the
        // wrap at 1.
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.001f * static_cast<float>(i);
        c.process(y.data(), static_cast<std::uint32_t>(y.size()), k.engine, k.rate, 16);
        EXPECT_EQ(c.ring.size(), k.ring) << k.rate;
        EXPECT_EQ(c.ring.capacity(), room) << "the ring grew while rendering";
        EXPECT_NEAR(c.step, std::max(k.engine / float(k.rate), 1.0f), 1e-5f);
        // The hold alone, on the ramp: runs of repeated values.
        TavrickCrusher h;
        h.bits = 16;
        // The second crusher is set up by hand with the step that process worked out, so both run
        // at the same ratio.
        h.step = c.step;
        int run = 1, longest = 1;
        float previous = h.hold(ramp[0]);
        for (std::size_t i = 1; i < ramp.size(); ++i)
        {
            const float v = h.hold(ramp[i]);
            run = v == previous ? run + 1 : 1;
            longest = std::max(longest, run);
            previous = v;
        }
        EXPECT_EQ(longest, k.longestRun) << k.rate << " at " << k.engine;
        float peak = 0.0f;
        EXPECT_TRUE(zeqtest::allFinite(Channels{y}, peak));
        // The input peaks at 0.5 and averaging may lower that somewhat; the bound rules out a
        // silent result, which would also be finite.
        EXPECT_GT(peak, 0.3f);
    }
}

// The ducker has no node of its own: its values are saved as prefixed attributes of the effect and
// handed back to the child on loading. Both directions are checked, since a value could be written
// under one name and looked for under another.
TEST(TavrickTest, XmlCarriesTheDuckerValuesAndNoVersion)
{
    auto e = zeqtest::createEffect("Tavrick");
    zeqtest::applyValues(*e, {{"DuckerThreshold", -33.0}, {"DuckerAttack", 12.0}, {"DuckerBypass", 0},
                              {"Crusher", 1}, {"CrusherFreq", 4}});
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    zeq::XmlSaveContext save;
    e->writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("Tavrick");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Attribute("TavrickVersion"), nullptr);
    EXPECT_STREQ(node->Attribute("DuckerThreshold"), "-33");
    EXPECT_NE(node->Attribute("DuckerBypass"), nullptr);
    EXPECT_EQ(node->FirstChildElement(), nullptr) << "the ducker is written as an element of its own";

    auto back = zeqtest::createEffect("Tavrick");
    zeq::XmlLoadContext load;
    EXPECT_TRUE(back->readXml(*node, load, 0));
    // Also checks that loading has not added a second ducker, because the helper expects exactly
    // one.
    zeq::Ducker* ducker = duckerOf(*back);
    ASSERT_NE(ducker, nullptr);
    EXPECT_EQ(*zeqtest::readValue(*ducker, "Threshold"), -33.0);
    EXPECT_EQ(*zeqtest::readValue(*ducker, "Attack"), 12.0);
    EXPECT_EQ(*zeqtest::readValue(*ducker, "Bypass"), 0.0);
    EXPECT_EQ(*zeqtest::readValue(*back, "CrusherFreq"), 4.0);
}

// Values are limited when they are set, so reading one back gives the limited index: 40 becomes 9
// and -7 becomes 0. The render then runs with both indices at the low end, which would show up if
// an unlimited index got through to the tables.
TEST(TavrickTest, OutOfRangeIndicesAreHeldToTheirTables)
{
    auto e = zeqtest::createEffect("Tavrick");
    zeqtest::applyValues(*e, {{"CrusherFreq", 40}, {"Interpolation", 9}, {"Crusher", 1}});
    EXPECT_EQ(*zeqtest::readValue(*e, "CrusherFreq"), 9.0);
    EXPECT_EQ(*zeqtest::readValue(*e, "Interpolation"), 2.0);
    zeqtest::applyValues(*e, {{"CrusherFreq", -7}, {"Interpolation", -1}});
    EXPECT_EQ(*zeqtest::readValue(*e, "CrusherFreq"), 0.0);
    EXPECT_EQ(*zeqtest::readValue(*e, "Interpolation"), 0.0);
    BenchRig rig(*e, 44100.0f, 2, 128);
    const Channels out = rig.render(zeqtest::benchNoise(2, 8000, 4), {});
    float peak = 0.0f;
    EXPECT_TRUE(zeqtest::allFinite(out, peak));
}

// Whatever circulates, what a line receives is at most 4 times its feedback gain.
TEST(TavrickTest, TheLineInputIsBounded)
{
    auto e = zeqtest::createEffect("Tavrick");
    // FeedbackRatio 0.5 leaves the left gain at 0.5 and halves the right one to 0.25, so the
    // limits are 2.0 and 1.0. Unequal gains show that each line is bounded by its own.
    zeqtest::applyValues(*e, {{"Feedback", 0.5}, {"FeedbackRatio", 0.5}, {"PeakGain", -20.0}, {"DelayTime", 0.01},
                              {"Filtering", 0}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    Channels in = zeqtest::benchNoise(2, 4800, 6);
    for (auto& c : in)
        for (float& v : c)
            v *= 1000.0f;
    // The output is ignored; what counts is what the render leaves in the lines, whose whole
    // buffers are scanned below.
    rig.render(in, {});
    const auto& s = *static_cast<const Tavrick::State*>(e->getSharedState());
    const float limits[2] = {4.0f * 0.5f, 4.0f * 0.25f};
    for (int c = 0; c < 2; ++c)
    {
        const zeq::DelayLine& line = *s.channels[static_cast<std::size_t>(c)].line;
        float largest = 0.0f;
        for (std::uint32_t i = 0; i < line.getBufferSize(); ++i)
            largest = std::max(largest, std::fabs(line.getData()[i]));
        EXPECT_LE(largest, limits[c]) << c;
        // The line must come close to its limit as well, or a signal too weak to reach the bound
        // would pass without testing it.
        EXPECT_GT(largest, 0.9f * limits[c]) << c;
    }
}

// A mono bus passes unchanged, and so do the channels past the second of a wide one.
TEST(TavrickTest, OnlyTheFirstTwoChannelsAreProcessed)
{
    // With Mix 1.0 a processed channel carries only echoes and cannot equal its input, while the
    // untouched ones have to match it exactly.
    for (const unsigned width : {1u, 4u})
    {
        auto e = zeqtest::createEffect("Tavrick");
        zeqtest::applyValues(*e, {{"DelayTime", 0.001}, {"Mix", 1.0}});
        BenchRig rig(*e, 44100.0f, width, 128);
        const Channels in = zeqtest::benchNoise(width, 2000, 3);
        const Channels out = rig.render(in, {});
        for (unsigned c = 0; c < width; ++c)
        {
            if (width == 1 || c >= 2)
                EXPECT_EQ(out[c], in[c]) << width << " " << c;
            else
                EXPECT_NE(out[c], in[c]) << width << " " << c;
        }
    }
}

} // namespace

namespace
{

// Reflection with Rotation 0 exchanges the channels at each repeat: a ping-pong.
TEST(TavrickTest, ReflectionAlternatesTheSides)
{
    // The angle is in radians. At 0 the matrix is a pure swap, and at a quarter turn it keeps each
    // side in place and inverts the right.
    const zeq::Matrix2 m = Tavrick::feedbackMatrix(0.0f, true);
    EXPECT_EQ(m.m00, 0.0f);
    EXPECT_EQ(m.m01, 1.0f);
    EXPECT_EQ(m.m10, 1.0f);
    EXPECT_EQ(m.m11, 0.0f);
    const zeq::Matrix2 r90 = Tavrick::feedbackMatrix(1.5707963f, true);
    EXPECT_NEAR(r90.m00, 1.0f, 1e-6f); // the left echo stays left
    EXPECT_NEAR(r90.m11, -1.0f, 1e-6f); // the right one is inverted
    auto e = zeqtest::createEffect("Tavrick");
    zeqtest::applyValues(*e, {{"Reflection", 1}, {"Feedback", 1.0}, {"Mix", 1.0}, {"DelayTime", 0.01}, {"Filtering", 0}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    // An impulse on the left comes back at frame 480 on the left, at 960 on the right and at 1440
    // on the left again. The windows 400 to 900 and 900 to 1400 hold one echo each and end before
    // the third.
    Channels in(2, std::vector<float>(1500, 0.0f));
    in[0][0] = 1.0f;
    const Channels out = rig.render(in, {});
    auto energy = [&](int c, std::size_t from, std::size_t to)
    {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += double(out[static_cast<std::size_t>(c)][i]) * out[static_cast<std::size_t>(c)][i];
        return sum;
    };
    EXPECT_NEAR(energy(0, 400, 900), 1.0, 1e-3);
    // Exactly zero, not nearly: the swap matrix has true zeros on its diagonal, so nothing may
    // leak to the other side.
    EXPECT_EQ(energy(1, 400, 900), 0.0);
    EXPECT_NEAR(energy(1, 900, 1400), 1.0, 1e-3);
    EXPECT_EQ(energy(0, 900, 1400), 0.0);
}

// A small echo through the tape stage: the shelves are exact inverses, the tanh is nearly linear,
// and the wet level is divided by the compensation of the drive.
TEST(TavrickTest, TapeStageIsFlatForSmallSignals)
{
    struct Case
    {
        double drive;
        double warmth;
        bool on;
    } cases[] = {{0.0, 0.0, false}, {0.0, 0.0, true}, {0.0, 1.0, true}, {1.0, 0.5, true}};
    // Filled by the first case, the one with the tape stage off, and used as the reference by the
    // rest, so that case has to stay first.
    std::vector<float> plainEcho;
    for (const Case& k : cases)
    {
        auto e = zeqtest::createEffect("Tavrick");
        zeqtest::applyValues(*e, {{"TapeSaturation", k.on}, {"TapeDrive", k.drive}, {"TapeWarmth", k.warmth},
                                  {"Feedback", 1.0}, {"Mix", 1.0}, {"DelayTime", 0.01}, {"Filtering", 0}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        Channels in(2, std::vector<float>(900, 0.0f));
        // Small enough for the tanh to stay linear at full drive: 1e-4 * 31.6 = 0.00316 bends by
        // about 3 parts in a million, far inside the tolerance of 2e-4.
        in[0][0] = 1e-4f;
        const Channels out = rig.render(in, {});
        // Surrounds the first echo at frame 480 and stops before the second at 960, so the signal
        // has gone through the tape stage once.
        const std::vector<float> echo(out[0].begin() + 470, out[0].begin() + 900);
        if (!k.on)
        {
            plainEcho = echo;
            EXPECT_FLOAT_EQ(out[0][480], 1e-4f);
            continue;
        }
        // Drive 1 is a gain of 10^1.5 = 31.6, or 30 dB. Divided by the compensation of 3.0696 the
        // echo comes out 10.3 times as large.
        const double drive = std::pow(10.0, 1.5 * k.drive);
        const double scale = drive / Tavrick::tapeCompensation(static_cast<float>(k.drive));
        for (std::size_t i = 0; i < echo.size(); ++i)
            ASSERT_NEAR(echo[i], plainEcho[i] * scale, 2e-4 * 1e-4 * scale) << "drive " << k.drive << " warmth "
                                                                             << k.warmth << " at " << i;
    }
}

} // namespace

namespace
{

// At 4 kHz a sub-block would hold no frame and the latency floor is 0: every stage still renders
// finite output to the end.
TEST(TavrickTest, RendersEveryStageAtFourKilohertz)
{
    auto e = zeqtest::createEffect("Tavrick");
    // Values that are extreme for this rate: the delay is 4 frames, PeakFreq lies far above the 2
    // kHz that can be represented, and the converter runs at 48 kHz, twelve times the engine.
    zeqtest::applyValues(*e, {{"DelayTime", 0.001}, {"ModDepth", 20.0}, {"Feedback", 0.9}, {"TapeSaturation", 1},
                              {"Dispersion", 1}, {"Diffusion", 1}, {"Crusher", 1}, {"CrusherFreq", 9},
                              {"PeakFreq", 15000.0}, {"PeakGain", 6.0}, {"DuckerBypass", 0}});
    BenchRig rig(*e, 4000.0f, 2, 64);
    const Channels out = rig.render(zeqtest::benchNoise(2, 8000, 2), {});
    float peak = 0.0f;
    EXPECT_TRUE(zeqtest::allFinite(out, peak));
    EXPECT_GT(peak, 0.0f);
}

} // namespace
