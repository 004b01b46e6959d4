/*
 * Checks the Drive effect against formulas in double precision: its three curves, the glide of its
 * amount, its bypass and silent paths, and the element names it reads and writes. Most tests build
 * a DriveUnderTest, which sets the values on the element before its rig exists, then change a
 * parameter and render blocks. Shared state is held by reference, so the ramp and the dirty flag
 * are seen moving as blocks are processed. The XML tests go through createEffect, writeXml and
 * readXml instead.
 */
#include "engine/effects/drive/Drive.h"
#include "engine/effects/drive/DriveEffectTypes.h"

#include "DriveTestSupport.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "tests/engine/processing/modulation/ModulationTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The expected curve of mode 0, a soft saturation scaled so that inputs of 1 and -1 come out
// unchanged at every amount. For amount 1 and x = 0.5, k is 38 and the result is 0.5 / 20 x 39 =
// 0.975.
double analog(double x, double amount)
{
    // The factor 0.95 keeps a below 1 at full amount; with a = 1 the next line would divide by
    // zero.
    const double a = 0.95 * amount;
    const double k = 2.0 * a / (1.0 - a);
    return x / (std::fabs(x) * k + 1.0) * (k + 1.0);
}

// The expected curve of mode 1, a cubic that folds back: at amount 1 it peaks at 1 for x = 0.5 and
// falls to -1 for x = 1. It is linear in the amount, which lets the glide tests solve it for the
// amount.
double mild(double x, double amount)
{
    return (2.0 * amount + 1.0) * x - 4.0 * amount * x * x * x;
}

// The expected curve of mode 2, a gain of 1 to 33 and then a hard clip. At amount 1 an input of
// 0.03 gives 0.99, while 0.05 would give 1.65 and clips to 1.
double strong(double x, double amount)
{
    return std::clamp((1.0 + 32.0 * amount) * x, -1.0, 1.0);
}

// Returns the name of the node the element added under a new root, or an empty string if it added
// none. The name is copied into the result because the text behind node->Name() goes away with the
// local document.
std::string written(Element& e, bool exportForm)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    save.exportForm = exportForm;
    e.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->LastChildElement();
    return node != nullptr ? node->Name() : "";
}

} // namespace

TEST(Drive, StaticCurvesOfTheThreeModes)
{
    struct Row
    {
        int mode;
        float amount;
        float x;
        double y;
    };
    const Row rows[] = {
        {0, 1.0f, 0.5f, 0.975},         {0, 1.0f, 1.0f, 1.0},   {0, 1.0f, -1.0f, -1.0},
        {0, 0.5f, 1.0f, 1.0},           {0, 0.3f, -0.25f, analog(-0.25, 0.3)},
        {0, 1.0f, 4.0f, analog(4.0, 1.0)}, // tends to k + 1 over k
        {1, 1.0f, 1.0f, -1.0},          {1, 1.0f, 0.5f, 1.0},   {1, 1.0f, 0.25f, 3 * 0.25 - 4 * 0.25 * 0.25 * 0.25},
        {1, 0.4f, -0.6f, mild(-0.6, 0.4)},
        {2, 0.0f, 0.5f, 0.5},           {2, 0.0f, 1.5f, 1.0},   {2, 0.0f, -3.0f, -1.0},
        {2, 1.0f, 0.03f, 0.99},         {2, 1.0f, 0.05f, 1.0},  {2, 0.5f, -0.05f, strong(-0.05, 0.5)},
    };
    for (const Row& r : rows)
    {
        DriveUnderTest t("Drive", {{"Mode", r.mode}, {"DriveAmount", r.amount}});
        EXPECT_NEAR(t.at(r.x), r.y, 2e-6 * std::max(1.0, std::fabs(r.y)))
            << "mode " << r.mode << " amount " << r.amount << " x " << r.x;
    }
}

// At amount 0 both formulas reduce to y = x, and the comparison is exact, so a rounding error in
// the last bit would fail. DriveAmount is not set here, so the test relies on its default being 0.
TEST(Drive, AmountZeroWithoutOversamplingPassesAnalogAndMildBitForBit)
{
    const std::vector<float> x = {0.0f, 0.3f, -0.7f, 1.0f, 2.5f, -40.0f, 1e-30f};
    for (int mode : {0, 1})
    {
        DriveUnderTest t("Drive", {{"Mode", mode}});
        EXPECT_EQ(t.run(x), x) << mode;
    }
    DriveUnderTest strongAtRest("Drive", {{"Mode", 2}});
    const std::vector<float> clipped = strongAtRest.run(x);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(clipped[i], std::clamp(x[i], -1.0f, 1.0f)) << i;
    // With oversampling the signal goes through the oversamplers even at amount 0.
    DriveUnderTest oversampled("Drive", {{"Oversampling", 1}});
    EXPECT_NE(oversampled.run(zeqtest::noise(64, 1)), zeqtest::noise(64, 1));
}

// A mode outside 0 to 2 selects no curve, so the noise comes out bit for bit even at amount 0.8.
// The text is taken from the nearest listed mode instead: 3 reads Strong and -5 reads Analog.
TEST(Drive, AModeOutsideTheListLeavesTheSignalAndShowsTheNearestText)
{
    const std::vector<float> x = zeqtest::noise(256, 4);
    for (int mode : {3, -1, 1000})
    {
        DriveUnderTest t("Drive", {{"Mode", mode}, {"DriveAmount", 0.8}});
        EXPECT_EQ(t.run(x), x) << mode;
        float peak = 0.0f;
        DriveUnderTest up("Drive", {{"Mode", mode}, {"DriveAmount", 0.8}, {"Oversampling", 2}});
        EXPECT_TRUE(allFinite({up.run(x)}, peak)) << mode;
    }
    std::unique_ptr<BasicProcessingElement> e = createEffect("Drive");
    const ParameterDescription<int>& d = e->getIntParameterInfo(Drive::modeId())->getDescription();
    EXPECT_EQ(d.displayOption, 4);
    EXPECT_TRUE(d.isModulable());
    EXPECT_EQ(d.valueToText(e.get(), 0), "Analog");
    EXPECT_EQ(d.valueToText(e.get(), 1), "Mild");
    EXPECT_EQ(d.valueToText(e.get(), 2), "Strong");
    EXPECT_EQ(d.valueToText(e.get(), 3), "Strong");
    EXPECT_EQ(d.valueToText(e.get(), 1 << 30), "Strong");
    EXPECT_EQ(d.valueToText(e.get(), -5), "Analog");
    const ParameterDescription<float>& amount = e->getFloatParameterInfo(Drive::driveAmountId())->getDescription();
    EXPECT_EQ(amount.displayName, "Drive amount");
    EXPECT_EQ(amount.unit, NormalizedPercent);
    EXPECT_TRUE(amount.isModulable());
}

// The glide is counted in processed frames, so its length scales with the rate and the
// oversampling factor. At 48 kHz and 4x it is 1920 frames, and a block of 64 moves it by 256. Both
// channels share one ramp, so the width does not enter the count.
TEST(Drive, TheAmountGlidesOverTenMillisecondsAtTheOversampledRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int n = 0; n <= 4; ++n)
        {
            DriveUnderTest t("Drive", {{"DriveAmount", 0.2}, {"Oversampling", n}}, rate, 2, 64);
            t.element->setFloatParameter(Drive::driveAmountId(), 0.8f);
            const LinearRamp& ramp = t.state<DriveState>().ramp;
            const auto expected = static_cast<std::int32_t>(std::ldexp(1.0, n) * rate * 0.01);
            EXPECT_EQ(ramp.getLength(), expected) << rate << " x" << (1 << n);
            EXPECT_EQ(ramp.getStart(), 0.2f);
            EXPECT_EQ(ramp.getTarget(), 0.8f);
            // Each block moves it by the oversampled frames it rendered.
            t.rig.render(benchNoise(2, 64, 1), {});
            EXPECT_EQ(ramp.getPosition(), std::min(expected, 64 << n)) << rate << " x" << (1 << n);
        }
    DriveUnderTest at48("Drive", {}, 48000.0f);
    EXPECT_EQ(static_cast<Drive&>(*at48.element).rampFrames(), 480);
    at48.element->setIntParameter(Drive::oversamplingId(), 2);
    EXPECT_EQ(static_cast<Drive&>(*at48.element).rampFrames(), 1920);
}

TEST(Drive, TheGlideIsLinearFrameByFrame)
{
    // 0.2 to 0.8 at 48 kHz without oversampling, read back through Mild (y = (2A + 1) x - 4A x^3).
    DriveUnderTest t("Drive", {{"Mode", 1}, {"DriveAmount", 0.2}}, 48000.0f, 1, 64);
    t.element->setFloatParameter(Drive::driveAmountId(), 0.8f);
    const float x = 0.01f;
    for (int block = 0; block < 10; ++block)
    {
        const std::vector<float> y = t.run(std::vector<float>(64, x));
        for (int i = 0; i < 64; ++i)
        {
            const int frame = 64 * block + i;
            // Mild solved for the amount: y - x = A (2x - 4x^3). The input must not be 0, or the
            // divisor would vanish.
            const double amount = (y[static_cast<std::size_t>(i)] - x) / (2.0 * x - 4.0 * x * x * x);
            // The first frame still has the old amount, frame 240 is halfway at 0.5 and frame 480
            // is the first at 0.8. That frame lies inside a block (448 to 511), so the glide also
            // has to end correctly in the middle of one.
            const double expected = frame < 480 ? 0.2 + 0.6 * frame / 480.0 : 0.8;
            EXPECT_NEAR(amount, expected, 1e-4) << frame;
        }
    }
}

TEST(Drive, TheGlideSpansTenMillisecondsOfOutputAtEveryFactor)
{
    // The area the glide leaves below the new gain, read from the output through Mild with a small
    // input: (new - old) (L + 1) / 2 oversampled samples for a glide of L = 2^n x 480 at 48 kHz,
    // about 240 base-rate frames whatever the factor. The oversamplers' own delay is measured on a
    // gain that steps at once (the overdrive, Trash 0) and taken off.
    const float x = 1e-3f;
    const std::uint32_t frames = 256;
    for (int n = 0; n <= 4; ++n)
    {
        const std::vector<float> dc(frames, x);
        DriveUnderTest step("SmoothOverdrive", {{"Oversampling", n}}, 48000.0f, 1, frames);
        DriveUnderTest glide("Drive", {{"Mode", 1}, {"DriveAmount", 0.1}, {"Oversampling", n}}, 48000.0f, 1, frames);
        // Eight blocks of constant input let the filters settle, so the sums below hold only the
        // effect of the parameter change.
        for (int k = 0; k < 8; ++k)
        {
            step.run(dc);
            glide.run(dc);
        }
        step.element->setFloatParameter(step.element->getParameterIdByName("Overdrive"), 5.0f);
        glide.element->setFloatParameter(Drive::driveAmountId(), 0.6f);
        double stepSum = 0.0, glideSum = 0.0;
        for (int k = 0; k < 24; ++k)
        {
            for (float y : step.run(dc))
                stepSum += y;
            for (float y : glide.run(dc))
                glideSum += y;
        }
        const double total = 24.0 * frames;
        // With Trash 0 the overdrive is a plain gain: 0.501187 is its -6 dB wet level, and
        // Overdrive 5 adds 20 dB, hence the factor 10. The shortfall from a perfect step, divided
        // by the step height, is the delay in base-rate frames.
        const double stepBefore = x * 0.501187, stepAfter = 10.0 * stepBefore;
        const double delay = (total * stepAfter - stepSum) / (stepAfter - stepBefore);
        const double before = mild(x, 0.1), after = mild(x, 0.6);
        const double area = (total * after - glideSum) / (after - before) - delay;
        const double length = std::ldexp(480.0, n);
        // Frame i of the glide lacks 1 - i / L of the step, which sums to (L + 1) / 2; dividing by
        // the factor gives base-rate frames. That is 240.5 at 1x and about 240.03 at 16x.
        const double expected = (length + 1.0) / 2.0 / std::ldexp(1.0, n);
        EXPECT_NEAR(area, expected, 0.005 * expected) << "x" << (1 << n);
        std::printf("drive glide at x%d: %.2f base-rate frames of area (expected %.2f)\n", 1 << n, area, expected);
    }
}

// The bypass goes by the amount that was set, not by where the ramp stands: after one block the
// ramp is at 0.2 + 0.6 x 64 / 480 = 0.28, yet the next block must equal its input.
TEST(Drive, AmountZeroDuringAGlideBypassesFromTheNextBlock)
{
    for (int mode : {0, 1})
    {
        DriveUnderTest t("Drive", {{"Mode", mode}, {"DriveAmount", 0.2}}, 48000.0f, 2, 64);
        t.element->setFloatParameter(Drive::driveAmountId(), 0.8f);
        t.rig.render(benchNoise(2, 64, 1), {});
        const DriveState& s = t.state<DriveState>();
        ASSERT_TRUE(s.ramp.isRamping());
        t.element->setFloatParameter(Drive::driveAmountId(), 0.0f);
        // Copied by value once the new target is set, because s refers to the live state and would
        // hide a change made by the render.
        const LinearRamp frozen = s.ramp;
        const Channels in = benchNoise(2, 64, 2);
        EXPECT_EQ(t.rig.render(in, {}), in) << "mode " << mode;
        // The glide is left where it was, now heading for 0.
        EXPECT_EQ(s.ramp.getPosition(), frozen.getPosition());
        EXPECT_TRUE(s.ramp.isRamping());
        EXPECT_NEAR(s.ramp.getStart(), 0.2f + 0.6f * 64.0f / 480.0f, 1e-6);
        EXPECT_EQ(s.ramp.getTarget(), 0.0f);
    }
    // Strong keeps processing at amount 0: it clips.
    DriveUnderTest t("Drive", {{"Mode", 2}, {"DriveAmount", 0.5}}, 48000.0f, 1, 64);
    t.element->setFloatParameter(Drive::driveAmountId(), 0.0f);
    const std::vector<float> y = t.run(std::vector<float>(64, 0.02f));
    EXPECT_GT(y[0], 0.02f) << "still gliding down from 0.5";
    EXPECT_LT(y[63], y[0]);
}

// The silent flag decides, not the samples: process must return before it applies the pending mode
// change, leaving dirty set for the next audible block.
TEST(Drive, ASilentInputIsNotTouchedNotEvenByTheModeUpdate)
{
    DriveUnderTest t("Drive", {{"DriveAmount", 1}}, 48000.0f, 2, 64);
    t.element->setIntParameter(Drive::modeId(), 2);
    DriveState& s = t.state<DriveState>();
    ASSERT_TRUE(s.dirty);
    std::vector<float> left(64, 0.25f), right(64, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    bool silent = true;
    t.element->process(t.rig.context, s, 64, channels, silent);
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(left, std::vector<float>(64, 0.25f));
    EXPECT_EQ(right, std::vector<float>(64, -0.25f));
    silent = false;
    t.element->process(t.rig.context, s, 64, channels, silent);
    EXPECT_FALSE(s.dirty);
    // Strong at full amount gives 33 x 0.25 = 8.25, clipped to exactly 1. Analog would give about
    // 0.929, so this also proves that the delayed mode change took effect.
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[0], -1.0f);
}

// The legacy keys all create the Drive type, each with its own mode preset. A normal save uses the
// type key, while the export form maps the mode back to its legacy key.
TEST(Drive, TheLegacyKeysCreateReadAndExportTheirModes)
{
    registerEffectTypes();
    struct Row
    {
        const char* key;
        int mode;
    };
    const Row rows[] = {{"AnalogDrive", 0}, {"MildDrive", 1}, {"StrongDrive", 2}};
    for (const Row& r : rows)
    {
        std::unique_ptr<BasicProcessingElement> created = createEffect(r.key);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->getTypeName(), "Drive");
        EXPECT_EQ(created->getName(), "");
        EXPECT_EQ(created->getIntParameter(Drive::modeId()), r.mode) << r.key;

        // Legacy XML under the key, with no "Mode" of its own, reads in that mode.
        const std::string xml = std::string("<") + r.key + " DriveAmount=\"0.5\"/>";
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
        std::unique_ptr<BasicProcessingElement> e = createEffect(document.FirstChildElement()->Name());
        XmlLoadContext load;
        // With no Mode attribute in the node, reading must keep the mode preset by the key and not
        // reset it to the default.
        ASSERT_TRUE(e->readXml(*document.FirstChildElement(), load, -1));
        EXPECT_EQ(e->getIntParameter(Drive::modeId()), r.mode) << r.key;
        EXPECT_FLOAT_EQ(e->getFloatParameter(Drive::driveAmountId()), 0.5f);

        EXPECT_EQ(written(*e, false), "Drive");
        EXPECT_EQ(written(*e, true), r.key);
    }
    std::unique_ptr<BasicProcessingElement> plain = createEffect("Drive");
    EXPECT_EQ(plain->getIntParameter(Drive::modeId()), 0);
    EXPECT_EQ(written(*plain, true), "AnalogDrive");
    plain->setIntParameter(Drive::modeId(), 7);
    EXPECT_EQ(written(*plain, true), "Drive") << "a mode without a legacy key keeps the type key";
    std::unique_ptr<Element> other(createDrive(String("SomethingElse")));
    EXPECT_EQ(other->getIntParameter(Drive::modeId()), 0);
}

// The outputs are compared exactly, so the amount 0.3 has to survive its way through text and back
// without altering a single sample.
TEST(Drive, AStrongDriveExportedAndReadBackKeepsItsModeAndSound)
{
    registerEffectTypes();
    std::unique_ptr<BasicProcessingElement> original = createEffect("StrongDrive");
    original->setFloatParameter(Drive::driveAmountId(), 0.3f);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    save.exportForm = true;
    original->writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement();
    ASSERT_STREQ(node->Name(), "StrongDrive");
    std::unique_ptr<BasicProcessingElement> loaded = createEffect(node->Name());
    XmlLoadContext load;
    ASSERT_TRUE(loaded->readXml(*node, load, -1));
    EXPECT_EQ(loaded->getIntParameter(Drive::modeId()), 2);
    BenchRig a(*original, 48000.0f, 2, 512), b(*loaded, 48000.0f, 2, 512);
    const Channels in = benchNoise(2, 1024, 3);
    EXPECT_EQ(a.render(in, {}), b.render(in, {}));
}

TEST(Drive, ItsModulationSourcesAreSavedWithIt)
{
    // A drive holding a modulation source writes it like every processing element does.
    std::unique_ptr<BasicProcessingElement> e = createEffect("Drive");
    auto* drive = static_cast<Drive*>(e.get());
    drive->addControlSignalSource(new zeq::test::TestControlSource(String("Wobble")));
    for (bool exportForm : {false, true})
    {
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
        document.InsertEndChild(root);
        XmlSaveContext save;
        save.exportForm = exportForm;
        drive->writeXml(*root, save);
        tinyxml2::XMLElement* node = root->FirstChildElement();
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->Name(), exportForm ? "AnalogDrive" : "Drive");
        // The export form puts the source directly under the effect's node, while the normal form
        // wraps it in a node of its own, so the search starts from a different parent.
        const tinyxml2::XMLElement* holder = exportForm ? node : node->FirstChildElement("ControlSignalSources");
        ASSERT_NE(holder, nullptr) << exportForm;
        EXPECT_NE(holder->FirstChildElement("TestControlSource"), nullptr) << exportForm;
    }
}

TEST(Drive, TheArenaMarkIsBackOnTheBypassSilentAndGlidingPaths)
{
    for (int n = 0; n <= 4; ++n)
    {
        DriveUnderTest t("Drive", {{"Oversampling", n}}, 48000.0f, 2, 128);
        t.rig.render(benchNoise(2, 256, 1), {}); // the bypass (amount 0) without oversampling
        // The glide lasts 480 base-rate frames: the next 256 frames stay inside it, and the 2048
        // after them finish it and go on at a constant amount.
        t.element->setFloatParameter(Drive::driveAmountId(), 0.9f);
        t.rig.render(benchNoise(2, 256, 2), {}); // gliding
        t.rig.render(benchNoise(2, 2048, 3), {}); // constant
        t.rig.render(benchSilence(2, 256), {}, true);
        EXPECT_EQ(t.rig.arenaFailures, 0) << "x" << (1 << n);
        EXPECT_EQ(t.rig.allocationFailures, 0) << "x" << (1 << n);
    }
}
