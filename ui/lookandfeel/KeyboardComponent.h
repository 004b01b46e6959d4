#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <bitset>

namespace zeq
{

// The on-screen MIDI keyboard whose keys can be tinted one by one, with one key optionally marked
// and unmapped keys optionally dimmed. Its keys are drawn by the engine's look-and-feel.
class KeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    struct KeyColour
    {
        std::uint32_t argb = 0;
        bool set = false;
    };

    KeyboardComponent(juce::MidiKeyboardState& state, Orientation orientation);

    void setUseKeyColours(bool on);
    void setDimUnmappedKeys(bool on);
    void setShowHighlightedKey(bool on);
    void setHighlightedKey(int note, bool on);
    void setKeyColour(int note, juce::Colour colour);
    void clearKeyColours();
    KeyColour& getKeyColourRecord(int note);
    void setKeyMapped(int note, bool mapped);
    bool isKeyMapped(int note) const;

    // The fill of a key: white or the black-note colour, tinted, marked red, or dimmed.
    juce::Colour getNoteColour(int note) const;

protected:
    void drawWhiteNote(int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote(int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour noteFillColour) override;
    juce::String getWhiteNoteText(int note) override;

private:
    static bool valid(int note) { return note >= 0 && note < 128; }

    bool useKeyColours = false;
    std::array<KeyColour, 128> keyColours{};
    bool dimUnmappedKeys = false;
    std::bitset<128> mappedKeys;
    bool showHighlightedKey = false;
    int highlightedKey = 0;
    bool highlightOn = false;
};

} // namespace zeq
