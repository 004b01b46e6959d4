#include "ui/lookandfeel/KeyboardComponent.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include "support/ImageSnapshots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{

using KB = juce::MidiKeyboardComponent;

const juce::Colour blackKey(0xff303030);

// Blending on the image may round a step away from the colour arithmetic.
bool closeTo(juce::Colour a, juce::Colour b)
{
    auto near = [](juce::uint8 x, juce::uint8 y) { return std::abs(int(x) - int(y)) <= 2; };
    return near(a.getAlpha(), b.getAlpha()) && near(a.getRed(), b.getRed()) && near(a.getGreen(), b.getGreen()) &&
           near(a.getBlue(), b.getBlue());
}
const juce::Colour halfBlack = juce::Colours::black.withAlpha(0.5f);
const juce::Colour red(0xffff0000);

class KeyboardTest : public ::testing::Test
{
protected:
    KeyboardTest()
    {
        keyboard.setColour(KB::blackNoteColourId, blackKey);
        keyboard.setLookAndFeel(&lnf);
    }
    ~KeyboardTest() override { keyboard.setLookAndFeel(nullptr); }

    juce::ScopedJuceInitialiser_GUI gui;
    zeq::ZeqLookAndFeel lnf;
    juce::MidiKeyboardState state;
    zeq::KeyboardComponent keyboard{state, KB::horizontalKeyboard};
};

// One key's settings and the fill it must get.
struct KeyCase
{
    const char* what;
    int note;
    bool useKeyColours;
    std::optional<juce::uint32> tint; // the key's colour record
    bool dimUnmapped;
    bool mapped;
    bool showHighlight;
    std::optional<int> mark; // the highlighted note, turned on
    juce::Colour expected;
};

const juce::Colour blueTint(0x800000ff);
const juce::Colour opaqueGreen(0xff00c000);

const KeyCase keyCases[] = {
    {"a plain white key", 60, false, {}, false, false, false, {}, juce::Colours::white},
    {"a plain black key", 61, false, {}, false, false, false, {}, blackKey},
    {"dimming alone turns a white key mid grey", 60, false, {}, true, false, false, {},
     juce::Colours::white.overlaidWith(halfBlack)},
    {"dimming a black key", 61, false, {}, true, false, false, {}, blackKey.overlaidWith(halfBlack)},
    {"a mapped key is not dimmed", 60, false, {}, true, true, false, {}, juce::Colours::white},
    {"a tint blends by its alpha", 62, true, blueTint.getARGB(), false, false, false, {},
     juce::Colours::white.overlaidWith(blueTint)},
    {"a tint over a black key", 63, true, blueTint.getARGB(), false, false, false, {},
     blackKey.overlaidWith(blueTint)},
    {"a tint wins over dimming", 62, true, blueTint.getARGB(), true, false, false, {},
     juce::Colours::white.overlaidWith(blueTint)},
    {"a tint while key colours are off is ignored", 62, false, blueTint.getARGB(), false, false, false, {},
     juce::Colours::white},
    {"an ignored tint does not spare the key from dimming", 62, false, blueTint.getARGB(), true, false, false, {},
     juce::Colours::white.overlaidWith(halfBlack)},
    {"the highlighted key over an opaque tint is red", 64, true, opaqueGreen.getARGB(), false, false, true, 64, red},
    {"the highlighted key over a see-through tint is red", 64, true, blueTint.getARGB(), true, false, true, 64, red},
    {"a mark that is not shown leaves the tint", 64, true, opaqueGreen.getARGB(), false, false, false, 64,
     opaqueGreen},
    {"a mark on another key leaves the tint", 64, true, opaqueGreen.getARGB(), false, false, true, 65, opaqueGreen},
    {"an untinted, unmapped highlighted key is red, then dimmed", 67, false, {}, true, false, true, 67,
     red.overlaidWith(halfBlack)},
    {"a mapped highlighted key stays red", 67, false, {}, true, true, true, 67, red},
};

} // namespace

TEST_F(KeyboardTest, NoteColourRules)
{
    for (const auto& c : keyCases)
    {
        zeq::KeyboardComponent k(state, KB::horizontalKeyboard);
        k.setColour(KB::blackNoteColourId, blackKey);
        k.setUseKeyColours(c.useKeyColours);
        if (c.tint)
            k.setKeyColour(c.note, juce::Colour(*c.tint));
        k.setDimUnmappedKeys(c.dimUnmapped);
        k.setKeyMapped(c.note, c.mapped);
        k.setShowHighlightedKey(c.showHighlight);
        if (c.mark)
            k.setHighlightedKey(*c.mark, true);
        EXPECT_EQ(k.getNoteColour(c.note).getARGB(), c.expected.getARGB()) << c.what;
    }
}

TEST_F(KeyboardTest, MovingTheMark)
{
    keyboard.setShowHighlightedKey(true);
    keyboard.setHighlightedKey(64, true);
    EXPECT_EQ(keyboard.getNoteColour(64), red);
    // Off leaves no key marked, whatever note comes with it.
    keyboard.setHighlightedKey(67, false);
    EXPECT_EQ(keyboard.getNoteColour(64), juce::Colours::white);
    EXPECT_EQ(keyboard.getNoteColour(67), juce::Colours::white);
    // On again with a new note moves the mark there.
    keyboard.setHighlightedKey(67, true);
    EXPECT_EQ(keyboard.getNoteColour(64), juce::Colours::white);
    EXPECT_EQ(keyboard.getNoteColour(67), red);
    keyboard.setShowHighlightedKey(false);
    EXPECT_EQ(keyboard.getNoteColour(67), juce::Colours::white);
}

TEST_F(KeyboardTest, RecordsAndMapping)
{
    keyboard.setKeyColour(70, juce::Colours::orange);
    EXPECT_TRUE(keyboard.getKeyColourRecord(70).set);
    EXPECT_EQ(keyboard.getKeyColourRecord(70).argb, juce::Colours::orange.getARGB());
    keyboard.clearKeyColours();
    EXPECT_FALSE(keyboard.getKeyColourRecord(70).set);
    keyboard.setKeyMapped(10, true);
    EXPECT_TRUE(keyboard.isKeyMapped(10));
    keyboard.setKeyMapped(10, false);
    EXPECT_FALSE(keyboard.isKeyMapped(10));
    // Notes outside MIDI's range are never mapped and take no colour.
    keyboard.setKeyMapped(128, true);
    keyboard.setKeyColour(-1, juce::Colours::orange);
    EXPECT_FALSE(keyboard.isKeyMapped(128));
    EXPECT_FALSE(keyboard.isKeyMapped(-1));
}

// The keys are filled with their note colour, and keys of a fractional width meet edge to edge:
// no column between two keys shows the background.
TEST_F(KeyboardTest, TintedKeysTileWithoutGaps)
{
    const juce::Colour tint(0xff3070b0);
    keyboard.setScrollButtonsVisible(false);
    // D3 ... B3: no C, whose name would be written over the row read below.
    keyboard.setAvailableRange(50, 59);
    keyboard.setKeyWidth(13.3f);
    keyboard.setLowestVisibleKey(50);
    keyboard.setSize(80, 60);
    keyboard.setUseKeyColours(true);
    for (int note = 50; note <= 59; ++note)
        keyboard.setKeyColour(note, tint);
    const auto image = zeqtest::renderComponent(keyboard);

    const auto line = tint.overlaidWith(keyboard.findColour(KB::keySeparatorLineColourId));
    const int right = juce::roundToInt(6 * 13.3f); // 6 white keys
    const int y = keyboard.getHeight() - 4;          // below the black keys
    int separators = 0;
    for (int x = 0; x < right; ++x)
    {
        const auto px = image.getPixelAt(x, y);
        EXPECT_TRUE(px == tint || closeTo(px, line)) << "x " << x << ": " << px.toDisplayString(true);
        separators += px != tint && closeTo(px, line) ? 1 : 0;
    }
    EXPECT_EQ(separators, 6);
    // A black key takes its own colour, with the lighter face over most of its length.
    const auto black = keyboard.getRectangleForKey(54).toNearestIntEdges();
    const auto blackFill = blackKey.overlaidWith(tint);
    EXPECT_EQ(image.getPixelAt(black.getCentreX(), black.getCentreY()), blackFill.brighter(0.4f));
    EXPECT_EQ(image.getPixelAt(black.getCentreX(), black.getBottom() - 1), blackFill);
}

TEST_F(KeyboardTest, SnapshotOfATintedKeyboard)
{
    keyboard.setScrollButtonsVisible(false);
    keyboard.setAvailableRange(36, 84);
    keyboard.setKeyWidth(16.0f);
    keyboard.setLowestVisibleKey(36);
    keyboard.setSize(29 * 16, 90);
    // A zone of samples in blue, two key switches in orange, the rest unmapped and dimmed, one
    // key marked and one held down.
    keyboard.setUseKeyColours(true);
    keyboard.setDimUnmappedKeys(true);
    for (int note = 48; note <= 71; ++note)
    {
        keyboard.setKeyMapped(note, true);
        keyboard.setKeyColour(note, juce::Colour(0x603080ff));
    }
    keyboard.setKeyColour(38, juce::Colour(0xc0ff9020));
    keyboard.setKeyColour(39, juce::Colour(0xc0ff9020));
    keyboard.setShowHighlightedKey(true);
    keyboard.setHighlightedKey(62, true);
    state.noteOn(1, 64, 1.0f);

    const auto image = zeqtest::renderComponent(keyboard);
    ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), "keyboard-tinted.png"));

    // What the picture must show: dimmed keys left and right of the zone, the zone tinted, the
    // mark red, the key switches orange, the held key darker at its foot than at its top (read
    // on keys without a name, which is written along the foot of every C).
    const int foot = keyboard.getHeight() - 6;
    auto at = [&](int note) { return image.getPixelAt(keyboard.getRectangleForKey(note).getCentreX(), foot); };
    EXPECT_EQ(at(40), juce::Colours::white.overlaidWith(halfBlack));
    EXPECT_EQ(at(76), juce::Colours::white.overlaidWith(halfBlack));
    EXPECT_EQ(at(50), juce::Colours::white.overlaidWith(juce::Colour(0x603080ff)));
    EXPECT_EQ(at(62), red);
    EXPECT_EQ(at(38), juce::Colours::white.overlaidWith(juce::Colour(0xc0ff9020)));
    const auto held = keyboard.getRectangleForKey(64);
    const auto top = image.getPixelAt(held.getCentreX(), 2);
    const auto bottom = image.getPixelAt(held.getCentreX(), foot);
    EXPECT_LT(bottom.getBrightness(), top.getBrightness());
}
