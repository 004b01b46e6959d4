#include "engine/effects/drive/GarageFuzz.h"
#include "engine/effects/drive/SmoothOverdrive.h"
#include "engine/effects/drive/StraightFuzz.h"

#include "DriveTestSupport.h"

#include "engine/elements/ElementXml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

double db(double x)
{
    return std::pow(10.0, x / 20.0);
}

// The soft clip v / (1 + |v|).
double soft(double v)
{
    return v / (1.0 + std::fabs(v));
}

struct CurveRow
{
    const char* key;
    const char* label;
    BenchValues values;
    float x;
    double y;
};

const double smoothWet = db(-6.0); // 0.501187
const double fuzzWet = db(-3.0);   // 0.707946

const CurveRow curveRows[] = {
    // The defaults: Mix 100, gains 0 dB, Overdrive 0, Trash 0.
    {"SmoothOverdrive", "defaults", {}, 0.5f, 0.5 * smoothWet},
    {"SmoothOverdrive", "defaults", {}, -3.0f, -3.0 * smoothWet},
    {"GarageFuzz", "defaults", {}, 0.5f, std::tanh(0.25)},
    {"GarageFuzz", "defaults", {}, -2.0f, std::tanh(-1.0)},
    {"StraightFuzz", "defaults", {}, 0.5f, 0.5 * fuzzWet},
    {"StraightFuzz", "defaults", {}, 1.0f, fuzzWet},
    {"StraightFuzz", "defaults past the threshold", {}, 1.5f, fuzzWet},
    {"StraightFuzz", "defaults past the threshold", {}, -4.0f, -fuzzWet},
    // Trash 0 keeps the overdrive a clean gain at any level.
    {"SmoothOverdrive", "Trash 0, Overdrive 10", {{"Overdrive", 10}}, 0.8f, 0.8 * 100.0 * smoothWet},
    {"SmoothOverdrive", "Trash 0, half mix", {{"Overdrive", 5}, {"Mix", 50}, {"InputGain", 6}},
     0.1f, 0.1 * db(6) * (db(20) * 0.5 * smoothWet + 0.5)},
    // Trash switches the soft clip in: gains 0 dB, Trash 1 is +30 dB before it.
    {"SmoothOverdrive", "Trash 1", {{"Trash", 1}}, 0.01f, soft(0.01 * db(30)) * smoothWet},
    {"SmoothOverdrive", "Trash 1 on a large input", {{"Trash", 1}, {"Overdrive", 10}}, 100.0f,
     soft(100.0 * 100.0 * db(30)) * smoothWet},
    {"SmoothOverdrive", "Trash 0.5, negative", {{"Trash", 0.5}, {"OutputGain", -6}}, -0.2f,
     soft(-0.2 * db(15)) * smoothWet * db(-6)},
    // The crunch: v = x gIn gOd (trash factor / 2), trash factor 1 .. 10.
    {"GarageFuzz", "Trash 1, Overdrive 10 saturates", {{"Trash", 1}, {"Overdrive", 10}}, 0.021f, 1.0},
    {"GarageFuzz", "Trash 1, Overdrive 10 saturates", {{"Trash", 1}, {"Overdrive", 10}}, -0.5f, -1.0},
    {"GarageFuzz", "Trash 1, Overdrive 10 below saturation", {{"Trash", 1}, {"Overdrive", 10}}, 0.001f,
     std::tanh(0.5)},
    {"GarageFuzz", "Overdrive 2.5, Trash 0.5", {{"Overdrive", 2.5}, {"Trash", 0.5}}, 0.1f,
     std::tanh(0.1 * db(10) * 5.5 * 0.5)},
    // The fuzz: the detector sees x gOd gIn, the square carries the make-up gain.
    {"StraightFuzz", "InputGain +20 clips above 0.1", {{"InputGain", 20}}, 0.11f, fuzzWet},
    {"StraightFuzz", "InputGain +20 passes below 0.1", {{"InputGain", 20}}, 0.09f, 0.09 * fuzzWet},
    {"StraightFuzz", "Trash 1", {{"Trash", 1}}, 0.01f, db(-48.0) * db(35.0) * fuzzWet},
    {"StraightFuzz", "Trash 1, small", {{"Trash", 1}}, 0.001f, 0.001 * db(35.0) * fuzzWet},
    {"StraightFuzz", "silence", {{"Trash", 1}, {"Overdrive", 10}}, 0.0f, 0.0},
    // Mix 0: the dry path alone, with the input gain on the overdrive and the crunch only.
    {"SmoothOverdrive", "Mix 0", {{"Mix", 0}, {"Trash", 1}, {"Overdrive", 10}, {"InputGain", 6}, {"OutputGain", -12}},
     0.7f, 0.7 * db(6) * db(-12)},
    {"GarageFuzz", "Mix 0", {{"Mix", 0}, {"Trash", 1}, {"Overdrive", 10}, {"InputGain", 6}, {"OutputGain", -12}},
     0.7f, 0.7 * db(6) * db(-12)},
    {"StraightFuzz", "Mix 0", {{"Mix", 0}, {"Trash", 1}, {"Overdrive", 10}, {"InputGain", 6}, {"OutputGain", -12}},
     0.7f, 0.7 * db(-12)},
};

} // namespace

TEST(OverdriveFrame, StaticCurvesOfTheThreeKernels)
{
    for (const CurveRow& r : curveRows)
    {
        DriveUnderTest t(r.key, r.values);
        const float y = t.at(r.x);
        EXPECT_NEAR(y, r.y, 2e-6 * std::max(1.0, std::fabs(r.y)))
            << r.key << ", " << r.label << ", x = " << r.x;
    }
}

TEST(OverdriveFrame, TheFactorsOfTheDefaultsAndTheExtremes)
{
    struct Row
    {
        BenchValues values;
        float inputGain, overdrive, output, dry, wet;
    };
    const Row rows[] = {
        {{}, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
        {{{"Overdrive", 10}, {"InputGain", -30}, {"OutputGain", 10}, {"Mix", 0}}, 0.0316228f, 100.0f, 3.16228f, 1.0f,
         0.0f},
        {{{"Overdrive", 1}, {"Mix", 25}}, 1.0f, 1.58489f, 1.0f, 0.75f, 0.25f},
    };
    for (const Row& r : rows)
    {
        DriveUnderTest smooth("SmoothOverdrive", r.values), garage("GarageFuzz", r.values),
            straight("StraightFuzz", r.values);
        auto& s = smooth.state<SmoothOverdriveState>();
        auto& g = garage.state<GarageFuzzState>();
        auto& f = straight.state<StraightFuzzState>();
        for (const OverdriveFrameState* st : {static_cast<const OverdriveFrameState*>(&s),
                                              static_cast<const OverdriveFrameState*>(&g),
                                              static_cast<const OverdriveFrameState*>(&f)})
        {
            EXPECT_NEAR(st->inputGainFactor, r.inputGain, 1e-5 * r.inputGain);
            EXPECT_NEAR(st->overdriveGainFactor, r.overdrive, 1e-5 * r.overdrive);
            EXPECT_NEAR(st->outputGainFactor, r.output, 1e-5 * r.output);
            EXPECT_NEAR(st->dryFactor, r.dry, 1e-6);
        }
        EXPECT_NEAR(s.wetFactor, r.wet * 0.501187f, 1e-6);
        EXPECT_NEAR(g.wetFactor, r.wet, 1e-6);
        EXPECT_NEAR(f.wetFactor, r.wet * 0.707946f, 1e-6);
    }
    // Trash: +30 dB of pre-gain, a linear factor 1 .. 10, a threshold down to -48 dB with +35 dB of make-up.
    DriveUnderTest smooth("SmoothOverdrive", {{"Trash", 1}}), garage("GarageFuzz", {{"Trash", 1}}),
        straight("StraightFuzz", {{"Trash", 1}});
    EXPECT_NEAR(smooth.state<SmoothOverdriveState>().trashGainFactor, 31.6228f, 1e-3);
    EXPECT_NEAR(garage.state<GarageFuzzState>().trashFactor, 10.0f, 1e-6);
    EXPECT_NEAR(straight.state<StraightFuzzState>().clipThreshold, 0.00398107f, 1e-8);
    EXPECT_NEAR(straight.state<StraightFuzzState>().makeUpGain, 56.2341f, 1e-3);
    DriveUnderTest clean("SmoothOverdrive", {{"Overdrive", 7}});
    EXPECT_EQ(clean.state<SmoothOverdriveState>().trashGainFactor, 1.0f) << "Trash 0 switches the clipper out";
}

TEST(OverdriveFrame, TheFuzzLinksItsChannels)
{
    // Trash 1: a frame where one channel passes the threshold squares every channel, each with
    // its own sign, a zero counting as negative.
    const double square = db(-48.0) * db(35.0) * fuzzWet; // about 0.158489
    struct Row
    {
        float left, right;
        double outLeft, outRight;
    };
    const Row rows[] = {
        {0.01f, 0.0001f, square, square},
        {-0.01f, 0.0001f, -square, square},
        {0.0001f, -0.02f, square, -square},
        {0.01f, 0.0f, square, -square}, // the zero goes to the negative threshold
        {0.001f, -0.002f, 0.001 * db(35.0) * fuzzWet, -0.002 * db(35.0) * fuzzWet}, // neither past it
    };
    for (const Row& r : rows)
    {
        DriveUnderTest t("StraightFuzz", {{"Trash", 1}}, 44100.0f, 2);
        const Channels out = t.rig.render(Channels{{r.left}, {r.right}}, {});
        EXPECT_NEAR(out[0][0], r.outLeft, 1e-6) << r.left << " " << r.right;
        EXPECT_NEAR(out[1][0], r.outRight, 1e-6) << r.left << " " << r.right;
    }
    EXPECT_NEAR(square, 0.158489, 1e-6);
}

TEST(OverdriveFrame, TheCrunchRampsANewDriveOverTheBlock)
{
    // Overdrive 0 to 10 between two blocks of 64 frames: the drive of the first rises from 1 in
    // steps of 99/64 and stops one short of 100; the second runs at 100. A small input keeps the
    // tanh close enough to linear to read the drive back exactly.
    DriveUnderTest t("GarageFuzz", {}, 44100.0f, 1, 64);
    const float x = 1e-4f;
    t.run(std::vector<float>(64, x));
    t.element->setFloatParameter(GarageFuzz::parameterIds().overdrive, 10.0f);
    const std::vector<float> first = t.run(std::vector<float>(64, x));
    const std::vector<float> second = t.run(std::vector<float>(64, x));
    for (int i = 0; i < 64; ++i)
    {
        const double drive = 2.0 * std::atanh(static_cast<double>(first[static_cast<std::size_t>(i)])) / x;
        EXPECT_NEAR(drive, 1.0 + i * 99.0 / 64.0, 2e-3 * (1.0 + i * 99.0 / 64.0)) << i;
        EXPECT_NEAR(2.0 * std::atanh(static_cast<double>(second[static_cast<std::size_t>(i)])) / x, 100.0, 0.2) << i;
    }
    EXPECT_EQ(t.state<GarageFuzzState>().previousOverdriveGainFactor, t.state<GarageFuzzState>().overdriveGainFactor);
}

TEST(OverdriveFrame, TheCrunchRampSpansTheOversampledBlockAtEveryFactor)
{
    // The area the ramp leaves below the new drive, read from the output (the half-band filters
    // keep the sum of a signal): (new - old) (N + 1) / 2 oversampled samples, N = frames x 2^n,
    // so about half a block of base-rate samples whatever the factor. A ramp over the base-rate
    // length would leave 2^n times less. The filters' own delay adds to the area as it does for a
    // gain that steps at once, which the overdrive (Trash 0, a clean gain) measures.
    const std::uint32_t frames = 256;
    const float x = 1e-4f;
    for (int n = 0; n <= 4; ++n)
    {
        const std::vector<float> dc(frames, x);
        // Base-rate samples of area per unit of step after the drive changes at a block start.
        auto deficit = [&](const char* key, double before, double after)
        {
            DriveUnderTest t(key, {{"Oversampling", n}}, 48000.0f, 1, frames);
            for (int k = 0; k < 8; ++k)
                t.run(dc);
            t.element->setFloatParameter(t.element->getParameterIdByName("Overdrive"), 5.0f); // 0 dB to +20 dB
            double sum = 0.0;
            for (int k = 0; k < 16; ++k)
                for (float y : t.run(dc))
                    sum += y;
            return (16.0 * frames * after - sum) / (after - before);
        };
        const double step = deficit("SmoothOverdrive", x * smoothWet, x * 10.0 * smoothWet);
        const double ramp = deficit("GarageFuzz", std::tanh(0.5 * x), std::tanh(0.5 * x * 10.0)) - step;
        const double expected = (static_cast<double>(frames << n) + 1.0) / 2.0 / static_cast<double>(1 << n);
        EXPECT_NEAR(ramp, expected, 0.01 * expected) << "x" << (1 << n);
        std::printf("crunch ramp at x%d: %.2f base-rate frames of area (expected %.2f; the filters delay %.2f)\n",
                    1 << n, ramp, expected, step);
    }
}

TEST(OverdriveFrame, LegacyAttributesAreReadForLegacyXmlOnly)
{
    struct Row
    {
        const char* key;
        const char* xml;
        int version;
        BenchValues expected;
    };
    const Row rows[] = {
        {"SmoothOverdrive", R"(<SmoothOverdrive SmoothOverdriveTrash="0.5"/>)", -1,
         {{"Trash", 0.5}, {"InputGain", 0}, {"Overdrive", 0}, {"Mix", 100}, {"OutputGain", 0}}},
        {"SmoothOverdrive", R"(<SmoothOverdrive SmoothOverdriveTrash="0.5"/>)", 1, {{"Trash", 0}}},
        {"GarageFuzz",
         R"(<GarageFuzz GarageFuzzInputGain="-12" GarageFuzzOverdrive="3" GarageFuzzTrash="0.25" GarageFuzzMix="40" GarageFuzzOutputGain="5"/>)",
         -1, {{"InputGain", -12}, {"Overdrive", 3}, {"Trash", 0.25}, {"Mix", 40}, {"OutputGain", 5}}},
        // Another class's prefix means nothing; an unreadable value leaves what the base read.
        {"StraightFuzz", R"(<StraightFuzz GarageFuzzTrash="1" StraightFuzzMix="x" Mix="60"/>)", -1,
         {{"Trash", 0}, {"Mix", 60}}},
        // Unconverted and not limited to the range.
        {"StraightFuzz", R"(<StraightFuzz StraightFuzzOverdrive="12.5"/>)", -1, {{"Overdrive", 12.5}}},
    };
    for (const Row& r : rows)
    {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(r.xml), tinyxml2::XML_SUCCESS);
        std::unique_ptr<BasicProcessingElement> e = createEffect(r.key);
        ASSERT_NE(e, nullptr);
        XmlLoadContext load;
        EXPECT_TRUE(e->readXml(*document.FirstChildElement(), load, r.version));
        for (const BenchValue& v : r.expected)
            EXPECT_NEAR(*readValue(*e, v.name), v.value, 1e-6) << r.xml << " version " << r.version << " " << v.name;
    }
}

TEST(OverdriveFrame, TheArenaMarkIsBackAfterEveryCallAtEveryFactor)
{
    for (const char* key : {"SmoothOverdrive", "GarageFuzz", "StraightFuzz"})
        for (int n = 0; n <= 4; ++n)
        {
            DriveUnderTest t(key, {{"Oversampling", n}, {"Trash", 0.5}}, 48000.0f, 2, 128);
            t.rig.render(benchNoise(2, 512, 3), {});
            t.element->setFloatParameter(t.element->getParameterIdByName("Overdrive"), 4.0f);
            t.rig.render(benchNoise(2, 512, 4), {});
            t.rig.render(benchSilence(2, 512), {}, true);
            EXPECT_EQ(t.rig.arenaFailures, 0) << key << " x" << (1 << n);
            EXPECT_EQ(t.rig.allocationFailures, 0) << key << " x" << (1 << n);
        }
}
