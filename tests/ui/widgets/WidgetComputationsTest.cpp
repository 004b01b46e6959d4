// The widgets' computations without a window: image and frame choice, film strips, slider
// ranges and normalisation, tempo-sync conversions, value formatting, hit areas, menu trees.

#include "WidgetTestSupport.h"

#include "engine/parameters/TempoSync.h"
#include "ui/widgets/ButtonImages.h"
#include "ui/widgets/KnobStrip.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamSpinnerLabel.h"
#include "ui/widgets/ParamValueFormatter.h"
#include "ui/widgets/SliderRange.h"
#include "ui/widgets/SyncConversion.h"

#include "support/MenuProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

struct ImageCase
{
    int mode;
    bool on, pressed, over;
    ButtonImage expected;
};

// The flags stand in the order on, pressed, over, the same order in which the test fills the
// state: {3, false, true, true} is a button that is off, pressed and hovered.
const ImageCase imageCases[] = {
    // Mode 1: on while on or pressed.
    {1, false, false, false, ButtonImage::off},
    {1, false, true, false, ButtonImage::on},
    {1, true, false, true, ButtonImage::on},
    // Mode 2: pressed shows on; hovering shows off-over even when on.
    {2, false, true, true, ButtonImage::on},
    {2, true, false, true, ButtonImage::offOver},
    {2, true, false, false, ButtonImage::on},
    {2, false, false, false, ButtonImage::off},
    // Mode 3.
    {3, true, true, true, ButtonImage::on},
    {3, true, false, true, ButtonImage::onOver},
    {3, true, false, false, ButtonImage::on},
    {3, false, true, true, ButtonImage::onOver},
    {3, false, true, false, ButtonImage::on},
    {3, false, false, true, ButtonImage::offOver},
    {3, false, false, false, ButtonImage::off},
    // Mode 4: the alternate pair while on.
    {4, true, true, false, ButtonImage::alternateOnDown},
    {4, true, false, true, ButtonImage::alternateOn},
    {4, false, true, false, ButtonImage::on},
    {4, false, false, true, ButtonImage::off},
    // Mode 0 and the strips always take the off picture.
    {0, true, true, true, ButtonImage::off},
    {8, true, false, true, ButtonImage::off},
};

// The expected frame is an index counted from 0.
struct FrameCase
{
    int frames;
    bool on, pressed, over;
    int expected;
};

// With two frames, on or pressed gives 1. With four, the index is 2 for on plus 1 for pressed, so
// both together give 3, and hovering changes nothing. Five frames is no layout the function
// distinguishes, and it gives 0 even when on and pressed.
const FrameCase frameCases[] = {
    {2, false, false, true, 0},
    {2, false, true, false, 1},
    {2, true, false, false, 1},
    // Three frames: hovered and not pressed shows frame 2 even when on.
    {3, true, false, true, 2},
    {3, true, true, true, 1},
    {3, true, false, false, 1},
    {3, false, true, true, 1},
    {3, false, false, true, 2},
    {3, false, false, false, 0},
    {4, false, false, true, 0},
    {4, false, true, false, 1},
    {4, true, false, false, 2},
    {4, true, true, true, 3},
    {5, true, true, true, 0},
};

} // namespace

TEST(ButtonImages, ImageByModeAndState)
{
    // The message spells out the inputs, since the line number of a failure is the same for every
    // row of the table.
    for (const auto& c : imageCases)
        EXPECT_EQ(buttonImageFor(c.mode, {c.on, c.pressed, c.over}), c.expected)
            << "mode " << c.mode << " on " << c.on << " pressed " << c.pressed << " over " << c.over;
}

TEST(ButtonImages, StripFrameByState)
{
    for (const auto& c : frameCases)
        EXPECT_EQ(buttonStripFrame(c.frames, {c.on, c.pressed, c.over}), c.expected)
            << c.frames << " frames, on " << c.on << " pressed " << c.pressed << " over " << c.over;
}

TEST(ButtonImages, SourceAndDestination)
{
    // A 3-frame strip 20 x 30: frames of 10 rows.
    EXPECT_EQ(buttonImageSource(20, 30, 3, 2, {}), juce::Rectangle<int>(0, 20, 20, 10));
    // Frame offsets index a list; a last frame shorter than the others is cut at the bottom.
    EXPECT_EQ(buttonImageSource(20, 30, 3, 2, {0, 4, 25}), juce::Rectangle<int>(0, 25, 20, 5));
    // Frame 5 lies past the three offsets and gives the picture's first rows. The height is still
    // 30 / 3 = 10, not the 4 rows up to the next offset.
    EXPECT_EQ(buttonImageSource(20, 30, 3, 5, {0, 4, 25}), juce::Rectangle<int>(0, 0, 20, 10));
    // A picture without width gives an empty rectangle.
    EXPECT_TRUE(buttonImageSource(0, 30, 1, 0, {}).isEmpty());
    // Fitted centred, reduced only: a 2x picture shrinks into the button, a small one is centred.
    EXPECT_EQ(buttonImageDestination({0, 0, 54, 52}, {0, 0, 27, 26}), juce::Rectangle<int>(0, 0, 27, 26));
    // Only the size of the source counts, not its y of 10: (30 - 10) / 2 = 10 across and (20 - 10)
    // / 2 = 5 down.
    EXPECT_EQ(buttonImageDestination({0, 10, 10, 10}, {0, 0, 30, 20}), juce::Rectangle<int>(10, 5, 10, 10));
    EXPECT_TRUE(buttonImageDestination({0, 0, 10, 10}, {0, 0, 0, 20}).isEmpty());
}

TEST(KnobStrip, FrameAtTheEndsAndMiddle)
{
    struct Case
    {
        int frames;
        double p;
        int expected;
    };
    // Positions outside 0..1 end at the first or last frame, and NaN gives frame 0. A strip of 129
    // frames has 128 as its last index, which 1.0 must not exceed. No frames at all still gives 0
    // rather than -1.
    const Case cases[] = {{129, 0.0, 0},   {129, 1.0, 128}, {129, 0.5, 64}, {129, 0.999, 128}, {129, -0.1, 0},
                          {129, 1.5, 128}, {129, NAN, 0},   {4, 0.49, 1},   {1, 0.7, 0},       {0, 0.5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(knobStripFrame(c.frames, c.p), c.expected) << c.frames << " frames at " << c.p;
}

TEST(KnobStrip, LayoutFromTheStripSize)
{
    struct Case
    {
        int w, h;
        // An empty optional leaves the value to be worked out from the size of the picture.
        std::optional<int> frames, orientation;
        KnobStripLayout expected;
    };
    // Expected are frame count, orientation, frame width and frame height. Orientation 1 stacks
    // the frames downwards, 0 puts them side by side. Worked out: 3354 / 26 = 129 frames, 5676 /
    // 129 = 44 rows each, and 300 / 10 = 30 columns each.
    const Case cases[] = {
        // No frame count: square frames of the shorter side.
        {26, 3354, std::nullopt, std::nullopt, {129, 1, 26, 26}},
        {3354, 26, std::nullopt, std::nullopt, {129, 0, 26, 26}},
        {44, 5676, 129, std::nullopt, {129, 1, 44, 44}},
        {300, 20, 10, std::nullopt, {10, 0, 30, 20}},
        // Another orientation keeps the whole picture.
        {40, 80, 4, 2, {4, 2, 40, 80}},
    };
    for (const auto& c : cases)
    {
        const auto l = knobStripLayout(c.w, c.h, c.frames, c.orientation);
        EXPECT_EQ(l.frameCount, c.expected.frameCount) << c.w << "x" << c.h;
        EXPECT_EQ(l.orientation, c.expected.orientation) << c.w << "x" << c.h;
        EXPECT_EQ(l.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(l.height, c.expected.height) << c.w << "x" << c.h;
    }
    // Frame 64 of a stacked strip starts 64 frame heights down, at row 2816.
    EXPECT_EQ(knobStripSource(44, 5676, 129, 1, 64), juce::Rectangle<int>(0, 64 * 44, 44, 44));
    // Side by side, frame 3 starts at column 3 x 30 = 90.
    EXPECT_EQ(knobStripSource(300, 20, 10, 0, 3), juce::Rectangle<int>(90, 0, 30, 20));
    // Orientation 2 has no single frames to cut out, so the source is empty.
    EXPECT_TRUE(knobStripSource(40, 80, 4, 2, 1).isEmpty());
    // A smaller frame is centred; a larger (high-resolution) one fills the knob.
    EXPECT_EQ(knobStripDestination(26, 26, 40, 30), juce::Rectangle<int>(7, 2, 26, 26));
    EXPECT_EQ(knobStripDestination(88, 88, 44, 44), juce::Rectangle<int>(0, 0, 44, 44));
}

TEST(SliderRange, FloatRanges)
{
    const auto& r = ParameterRegistry::instance();
    const Ids& i = ids();
    struct Case
    {
        const char* what;
        unsigned id;
        bool synced;
        std::optional<DisplayRange> display;
        bool kept;
        SliderRange expected;
    };
    // Expected are minimum, maximum, interval, whether the offset is on, and the offset. Gain maps
    // -24..24 dB to 0..1 and then subtracts 0.5. For the display range -12..6 dB that is 12 / 48 -
    // 0.5 = -0.25 and 30 / 48 - 0.5 = 0.125. For 0..12 dB nothing is subtracted, which leaves 0.5
    // and 0.75. A synced rate moves in whole steps over the 30 positions 0 to 29.
    const Case cases[] = {
        // -24..24 dB, linear: 0 dB sits at slider 0.
        {"bipolar", i.gain, false, std::nullopt, false, {-0.5, 0.5, 0.0, true, 0.5f}},
        {"unipolar", i.level, false, std::nullopt, false, {0.0, 1.0, 0.0, false, 0.0f}},
        {"synced", i.rate, true, std::nullopt, false, {0.0, 29.0, 1.0, false, 0.0f}},
        // An inverted range that accepts anything falls back on the second range.
        {"inverted", i.wide, false, std::nullopt, false, {-2.0, 2.0, 0.0, false, 0.0f}},
        // A bipolar display range keeps the offset and shifts its ends.
        {"display bipolar",
         i.gain,
         false,
         DisplayRange{-12.0f, 6.0f},
         false,
         {-0.25, 0.125, 0.0, true, 0.5f}},
        // A display range on one side of 0 turns the offset off.
        {"display one-sided", i.gain, false, DisplayRange{0.0f, 12.0f}, false, {0.5, 0.75, 0.0, false, 0.0f}},
    };
    for (const auto& c : cases)
    {
        const auto got = floatSliderRange(r.findFloat(c.id), nullptr, c.synced, c.display);
        // Must be fatal, because the lines below dereference the optional.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_DOUBLE_EQ(got->minimum, c.expected.minimum) << c.what;
        EXPECT_DOUBLE_EQ(got->maximum, c.expected.maximum) << c.what;
        EXPECT_DOUBLE_EQ(got->interval, c.expected.interval) << c.what;
        EXPECT_EQ(got->offsetOn, c.expected.offsetOn) << c.what;
        EXPECT_FLOAT_EQ(got->offset, c.expected.offset) << c.what;
    }

    // An inverted range that rejects typed values keeps the slider's range.
    ParameterDescription<float> strict(String("WtStrictLocal"), 0.0f, {1.0f, 0.0f});
    EXPECT_FALSE(floatSliderRange(strict, nullptr, false, std::nullopt).has_value());
    // With the flag cleared the second range comes into play, but it is inverted here as well, so
    // there is still no result. The cast is needed because ~ and & work on int.
    strict.flags = static_cast<uint8_t>(strict.flags & ~RangeChecked);
    strict.sliderRange = {1.0f, -1.0f};
    EXPECT_FALSE(floatSliderRange(strict, nullptr, false, std::nullopt).has_value());
}

TEST(SliderRange, NormalisationWithTheBipolarOffset)
{
    const auto& gain = ParameterRegistry::instance().findFloat(ids().gain);
    const auto range = *floatSliderRange(gain, nullptr, false, std::nullopt);
    struct Case
    {
        float real;
        double slider;
    };
    // 12 dB is 36 / 48 = 0.75 of the range, less the offset 0.5 gives 0.25. In the same way -6 dB
    // is 18 / 48 = 0.375 and gives -0.125.
    const Case cases[] = {{0.0f, 0.0}, {-24.0f, -0.5}, {24.0f, 0.5}, {12.0f, 0.25}, {-6.0f, -0.125}};
    for (const auto& c : cases)
    {
        EXPECT_NEAR(sliderValueOfReal(gain, nullptr, c.real, range), c.slider, 1e-6) << c.real;
        // The inverse has to add the offset back before it scales to dB. Its tolerance is wider
        // because an error in the slider value grows by the span of 48.
        EXPECT_NEAR(realValueOfSlider(gain, nullptr, c.slider, range), c.real, 1e-5) << c.slider;
    }
    // A default range has no offset, so 12 dB stays at its plain normalised 0.75.
    SliderRange plain;
    EXPECT_NEAR(sliderValueOfReal(gain, nullptr, 12.0f, plain), 0.75, 1e-6);
}

TEST(SliderRange, IntRangesAndDragDistances)
{
    const auto& r = ParameterRegistry::instance();
    const auto choice = intSliderRange(r.findInt(ids().choice));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->minimum, -2.0);
    EXPECT_EQ(choice->maximum, 2.0);
    EXPECT_EQ(choice->interval, 1.0);
    // An inverted int range gives no result.
    EXPECT_FALSE(intSliderRange(r.findInt(ids().inverted)).has_value());
    EXPECT_EQ(boolSliderRange().maximum, 1.0);
    EXPECT_EQ(boolSliderRange().interval, 1.0);

    struct Case
    {
        int minimum, maximum, pixels;
    };
    // The distances fit 40 pixels per step, kept within 100..250: a span of 4 gives 160 and 5
    // gives 200, while 2 would give 80 and is raised to 100, and 10 would give 400 and is cut to
    // 250. An empty span gets the minimum as well.
    const Case cases[] = {{0, 2, 100},  {0, 5, 200},       {0, 10, 250},
                          {-2, 2, 160}, {0, 1000000, 250}, {3, 3, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(rotaryDragDistance(c.minimum, c.maximum), c.pixels) << c.minimum << ".." << c.maximum;
}

TEST(SyncConversion, BothWaysPerUnit)
{
    const auto& r = ParameterRegistry::instance();
    struct Case
    {
        const char* what;
        unsigned id;
        float value, tempo;
        // True converts the value into beats, false converts beats back into the parameter's unit.
        bool on;
        float expected;
    };
    // Beats are seconds x tempo / 60, and a rate counts by its period: 3 Hz lasts 1/3 s, which at
    // 90 BPM is 0.5 beats. The clamped rows go far past their limits: 128 beats at 120 BPM are 64
    // s, held at 8, and 1/24 beat at 400 BPM is 160 Hz, held at 20. 1/1024 beat at 400 BPM is
    // about 0.15 ms, raised to 1.
    const Case cases[] = {
        // A rate of 2 Hz lasts one beat at 120 BPM; one beat back is 2 Hz.
        {"Hz on", ids().rate, 2.0f, 120.0f, true, 1.0f},
        {"Hz off", ids().rate, 1.0f, 120.0f, false, 2.0f},
        {"Hz on 90", ids().rate, 3.0f, 90.0f, true, 0.5f},
        // Half a second is one beat at 120 BPM; 0.9 of one at 90 snaps down to 3/4.
        {"s on", ids().time, 0.5f, 120.0f, true, 1.0f},
        {"s on snapped", ids().time, 0.6f, 90.0f, true, 0.75f},
        {"s off", ids().time, 4.0f, 120.0f, false, 2.0f},
        {"ms on", ids().delay, 250.0f, 120.0f, true, 0.5f},
        {"ms off", ids().delay, 0.25f, 120.0f, false, 125.0f},
        // Back from beats the result stays inside the description's range.
        {"s off clamped high", ids().time, 128.0f, 120.0f, false, 8.0f},
        {"ms off clamped low", ids().delay, 1.0f / 1024.0f, 400.0f, false, 1.0f},
        {"Hz off clamped high", ids().rate, 1.0f / 24.0f, 400.0f, false, 20.0f},
        // Other units keep the value.
        {"dB", ids().gain, 6.0f, 120.0f, true, 6.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(convertForSyncChange(r.findFloat(c.id), c.value, c.tempo, c.on), c.expected)
            << c.what;

    // The single-precision constants: (59.999996 / 120) x 1 and 120 x 0.016666668 x 1.
    EXPECT_EQ(convertForSyncChange(r.findFloat(ids().time), 1.0f, 120.0f, false), 59.999996f / 120.0f);
    // This pair uses EXPECT_EQ because it compares floats exactly. EXPECT_FLOAT_EQ, as used for
    // the table, allows 4 ULPs and would let 59.999996 / 120 pass for 0.5.
    EXPECT_EQ(convertForSyncChange(r.findFloat(ids().rate), 1.0f, 120.0f, false), 120.0f * 0.016666668f);
}

TEST(ParamValueFormatter, BaseFormsAndParses)
{
    ParamValueFormatter f;
    // The formatter is called without a parameter description throughout this test, so the results
    // show its behaviour for null. Floats get six decimals.
    EXPECT_EQ(f.formatFloat(nullptr, 0.5f), String("0.500000"));
    EXPECT_EQ(f.formatInt(nullptr, -42), String("-42"));
    EXPECT_EQ(f.formatBool(nullptr, true), String("true"));
    EXPECT_EQ(f.formatBool(nullptr, false), String("false"));
    // The base formatter leaves the "@" in place; the source formatter in the next test removes
    // it.
    EXPECT_EQ(f.formatString(nullptr, String("@MIDI CC 1")), String("@MIDI CC 1"));

    struct BoolCase
    {
        const char* text;
        bool ok, value;
    };
    // Bools are read as whole numbers: 0 is false, a positive number is true, and spaces around it
    // are allowed. Words and negative numbers are refused.
    const BoolCase bools[] = {{"1", true, true},   {"0", true, false},     {"7", true, true},
                              {" 2 ", true, true}, {"true", false, false}, {"-1", false, false},
                              {"", false, false}};
    for (const auto& c : bools)
    {
        // Starts as the opposite of the expected value, so the second check passes only if the
        // parser wrote to it. That covers refused text too, which must set false.
        bool v = !c.value;
        EXPECT_EQ(f.parseBool(nullptr, String(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    struct NumberCase
    {
        const char* text;
        bool ok;
        float value;
    };
    const NumberCase numbers[] = {
        {"0.25", true, 0.25f}, {" -3 ", true, -3.0f}, {"abc", false, 0.0f}, {"1.5x", false, 0.0f}};
    for (const auto& c : numbers)
    {
        // 9 is no expected value, so refused text is seen to store 0 rather than leave the
        // variable alone.
        float v = 9.0f;
        EXPECT_EQ(f.parseFloat(nullptr, String(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        int n = 9;
        const bool intOk = f.parseInt(nullptr, String(c.text), n);
        // The int parser takes a number only if it is whole: " -3 " passes and "0.25" is refused,
        // though both are valid floats.
        EXPECT_EQ(intOk, c.ok && c.value == std::floor(c.value)) << c.text;
    }
    String s;
    EXPECT_TRUE(f.parseString(nullptr, String("anything at all"), s));
    EXPECT_EQ(s, String("anything at all"));
}

TEST(ParamValueFormatter, SourceNames)
{
    SourceParamFormatter f;
    struct Case
    {
        const char* source;
        const char* shown;
    };
    // Only the exact beginning "@MIDI CC" loses its "@". Case matters, and other sources that
    // start with "@" keep it.
    const Case cases[] = {
        {"@MIDI CC 74", "MIDI CC 74"},  {"@MIDI CC 0", "MIDI CC 0"}, {"@PitchBend", "@PitchBend"},
        {"@midi cc 74", "@midi cc 74"}, {"LFO 1", "LFO 1"},          {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(f.formatString(nullptr, String(c.source)), String(c.shown)) << c.source;
    // Only Strings are renamed.
    EXPECT_EQ(f.formatInt(nullptr, 74), String("74"));
}

TEST(ParamSpinnerLabel, TextHitArea)
{
    const juce::BorderSize<int> border(1, 5, 1, 5);
    // 40 px of text centred in 100 px: it starts at 5 + (100 - 10 - 40) / 2 = 30, ends at 70.
    const auto centred = ParamSpinnerLabel::textHitArea(40.0f, 100, 20, border, juce::Justification::centred);
    ASSERT_TRUE(centred.has_value());
    // The area reaches 10 pixels beyond the text on each side, here to 80, so 79 is inside and 81
    // outside.
    EXPECT_TRUE(centred->contains(70.0f + 9.0f, 10.0f));
    EXPECT_FALSE(centred->contains(70.0f + 11.0f, 10.0f));
    // The left edge itself, 20, belongs to the area, since a JUCE rectangle includes its left edge
    // but not its right one.
    EXPECT_TRUE(centred->contains(30.0f - 10.0f, 10.0f));
    EXPECT_FALSE(centred->contains(30.0f - 11.0f, 10.0f));
    const auto right = ParamSpinnerLabel::textHitArea(40.0f, 100, 20, border, juce::Justification::topRight);
    // Right-aligned text starts at 5 + (90 - 40) = 55, and the margin moves the edge to 45.
    EXPECT_FLOAT_EQ(right->getX(), 5.0f + 50.0f - 10.0f);
    EXPECT_FLOAT_EQ(right->getY(), 1.0f - 10.0f);
    const auto left = ParamSpinnerLabel::textHitArea(40.0f, 100, 20, border, juce::Justification::bottomLeft);
    EXPECT_FLOAT_EQ(left->getX(), 5.0f - 10.0f);
    // The -1 fits a text box as tall as the label, set against the bottom border: 20 - 1 - 20. The
    // margin takes off another 10.
    EXPECT_FLOAT_EQ(left->getY(), -1.0f - 10.0f);
    // Text as wide as the label: every point.
    EXPECT_FALSE(
        ParamSpinnerLabel::textHitArea(100.0f, 100, 20, border, juce::Justification::centred).has_value());
}

TEST(PathMenus, TreeOfSubmenusTickedAlongTheSelection)
{
    // Each value has a path, an id and whether it is enabled. The id 2 passed below selects
    // "A/D/E", so A, D and E are ticked but B, the other branch under A, is not.
    const std::vector<PathMenuValue> values = {{"A/B/C", 1, true}, {"A/D/E", 2, true}, {"F", 3, false}};
    const auto tree = buildPathMenuTree(values, "/", 2);
    // "A/B/C" and "A/D/E" share one node A, which leaves A and F at the top.
    ASSERT_EQ(tree->children.size(), 2u);
    const auto& a = *tree->children[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_TRUE(a.ticked);
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_FALSE(a.children[0]->ticked); // B
    EXPECT_TRUE(a.children[1]->ticked);  // D

    const auto rows = zeqtest::MenuProbe::rows(menuFromTree(*tree, false));
    struct Expected
    {
        int depth;
        const char* text;
        int id;
        bool ticked, submenu, enabled;
    };
    // Rows come depth first, each submenu before its contents. Submenus carry id 0, so only the
    // leaves have the ids given in the values.
    const Expected expected[] = {{0, "A", 0, true, true, true},   {1, "B", 0, false, true, true},
                                 {2, "C", 1, false, false, true}, {1, "D", 0, true, true, true},
                                 {2, "E", 2, true, false, true},  {0, "F", 3, false, false, false}};
    // Fatal, because the loop indexes both lists by the same number.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        EXPECT_EQ(rows[k].depth, expected[k].depth) << k;
        EXPECT_EQ(rows[k].text, expected[k].text) << k;
        EXPECT_EQ(rows[k].id, expected[k].id) << k;
        EXPECT_EQ(rows[k].ticked, expected[k].ticked) << k;
        EXPECT_EQ(rows[k].submenu, expected[k].submenu) << k;
        EXPECT_EQ(rows[k].enabled, expected[k].enabled) << k;
    }
}

TEST(PathMenus, SeparatorLeavesAndOtherSeparators)
{
    // The accepted texts begin with two dashes and end with one. "-x-" has only one at the start,
    // and "--x" has none at the end.
    EXPECT_TRUE(isSeparatorText("----"));
    EXPECT_TRUE(isSeparatorText("-- Tape -"));
    EXPECT_FALSE(isSeparatorText("-x-"));
    EXPECT_FALSE(isSeparatorText("--x"));

    const std::vector<PathMenuValue> values = {{"One", 1, true}, {"----", 2, true}, {"Two", 3, true}};
    // The selected id 0 matches no value, so nothing is ticked. The last argument decides whether
    // dashed text becomes a real separator, which still counts as a row.
    const auto with = zeqtest::MenuProbe::rows(menuFromTree(*buildPathMenuTree(values, "/", 0), true));
    ASSERT_EQ(with.size(), 3u);
    EXPECT_TRUE(with[1].separator);
    const auto without = zeqtest::MenuProbe::rows(menuFromTree(*buildPathMenuTree(values, "/", 0), false));
    // With the option off, the same value stays an ordinary item with its dashes as text.
    EXPECT_FALSE(without[1].separator);
    EXPECT_EQ(without[1].text, "----");

    // A separator of several characters.
    const auto tree = buildPathMenuTree({{"x::y", 1, true}}, "::", 1);
    // The path must be cut at the whole "::". Cutting at each colon would put an empty level
    // between x and y.
    ASSERT_EQ(tree->children.size(), 1u);
    EXPECT_EQ(tree->children[0]->name, "x");
    EXPECT_EQ(tree->children[0]->children[0]->name, "y");
}
