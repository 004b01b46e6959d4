#include "ui/lookandfeel/KeyboardComponent.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include <cmath>

namespace zeq
{

namespace
{

// A key in whole pixels by its edges. One key's end and the next key's start are worked out apart
// and can differ by float error on either side of a half pixel; rounding with a little slack puts
// both on the same pixel, so keys of a fractional width tile without gaps or overlaps.
juce::Rectangle<int> wholePixels(juce::Rectangle<float> area)
{
    auto edge = [](float v) { return static_cast<int>(std::floor(v + 0.5f + 1.0e-3f)); };
    return juce::Rectangle<int>::leftTopRightBottom(edge(area.getX()), edge(area.getY()), edge(area.getRight()),
                                                    edge(area.getBottom()));
}

} // namespace

KeyboardComponent::KeyboardComponent(juce::MidiKeyboardState& state, Orientation orientation)
    : juce::MidiKeyboardComponent(state, orientation)
{
}

void KeyboardComponent::setUseKeyColours(bool on)
{
    useKeyColours = on;
    repaint();
}

void KeyboardComponent::setDimUnmappedKeys(bool on)
{
    dimUnmappedKeys = on;
    repaint();
}

void KeyboardComponent::setShowHighlightedKey(bool on)
{
    showHighlightedKey = on;
    repaint();
}

void KeyboardComponent::setHighlightedKey(int note, bool on)
{
    if (on)
        highlightedKey = note;
    highlightOn = on;
    repaint();
}

void KeyboardComponent::setKeyColour(int note, juce::Colour colour)
{
    if (!valid(note))
        return;
    keyColours[static_cast<std::size_t>(note)] = {colour.getARGB(), true};
    repaint();
}

void KeyboardComponent::clearKeyColours()
{
    for (auto& k : keyColours)
        k.set = false;
    repaint();
}

KeyboardComponent::KeyColour& KeyboardComponent::getKeyColourRecord(int note)
{
    return keyColours[static_cast<std::size_t>(juce::jlimit(0, 127, note))];
}

void KeyboardComponent::setKeyMapped(int note, bool mapped)
{
    if (!valid(note))
        return;
    mappedKeys.set(static_cast<std::size_t>(note), mapped);
    repaint();
}

bool KeyboardComponent::isKeyMapped(int note) const
{
    return valid(note) && mappedKeys.test(static_cast<std::size_t>(note));
}

juce::Colour KeyboardComponent::getNoteColour(int note) const
{
    const int pitch = ((note % 12) + 12) % 12;
    const bool black = pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
    juce::Colour c = black ? findColour(juce::MidiKeyboardComponent::blackNoteColourId) : juce::Colours::white;
    bool tinted = false;
    if (useKeyColours && valid(note) && keyColours[static_cast<std::size_t>(note)].set)
    {
        c = c.overlaidWith(juce::Colour(keyColours[static_cast<std::size_t>(note)].argb));
        tinted = true;
    }
    if (showHighlightedKey && highlightOn && note == highlightedKey)
        c = c.overlaidWith(juce::Colour(0xffff0000));
    if (dimUnmappedKeys && !isKeyMapped(note) && !tinted)
        c = c.overlaidWith(juce::Colours::black.withAlpha(0.5f));
    return c;
}

void KeyboardComponent::drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                      bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
    {
        const auto r = wholePixels(area);
        lnf->drawKeyboardWhiteNote(*this, note, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown, isOver,
                                   lineColour, textColour);
        return;
    }
    juce::MidiKeyboardComponent::drawWhiteNote(note, g, area, isDown, isOver, lineColour, textColour);
}

void KeyboardComponent::drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                      bool isOver, juce::Colour noteFillColour)
{
    if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
    {
        const auto r = wholePixels(area);
        lnf->drawKeyboardBlackNote(*this, note, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown, isOver,
                                   noteFillColour);
        return;
    }
    juce::MidiKeyboardComponent::drawBlackNote(note, g, area, isDown, isOver, noteFillColour);
}

juce::String KeyboardComponent::getWhiteNoteText(int note)
{
    if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
        return lnf->getKeyboardWhiteNoteText(*this, note);
    return juce::MidiKeyboardComponent::getWhiteNoteText(note);
}

} // namespace zeq
