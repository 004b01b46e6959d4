/*
 * Stores the dialog's colours once in the constructor and paints labels and popup menu items by
 * hand. Both paint methods set their text with juce::AttributedString and juce::TextLayout, with
 * wrapping off, so each text stays on a single line. Labels are asked for their own colours, so a
 * colour set on one label wins over the one stored here, while menu items take theirs from this
 * object unless the caller passes a text colour. Nothing is remembered between two paint calls.
 */
#include "host/standalone/AudioMIDISettingsPanelLnF.h"

namespace zeq
{

AudioMIDISettingsPanelLnF::AudioMIDISettingsPanelLnF()
{
    setColour(juce::Label::textColourId, juce::Colour::greyLevel(0.7f));
    setColour(juce::ListBox::backgroundColourId, juce::Colour::greyLevel(0.4f));
    setColour(juce::ListBox::textColourId, juce::Colours::white.withAlpha(0.9f));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff464646));
    // Black has no saturation, so raising its brightness alone gives a neutral dark grey without
    // any tint.
    setColour(juce::TextButton::buttonOnColourId, juce::Colours::black.withBrightness(0.16f));
    setColour(juce::TextButton::textColourOnId, juce::Colour::greyLevel(0.9f));
    setColour(juce::TextButton::textColourOffId, juce::Colour::greyLevel(0.7f));
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff555555));
    setColour(juce::ComboBox::outlineColourId, juce::Colours::black.withAlpha(0.5f));
    setColour(juce::ComboBox::textColourId, juce::Colours::white.withAlpha(0.8f));
    setColour(juce::ComboBox::arrowColourId, juce::Colour(0xffd3d3d3));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffffffff));
    setColour(juce::PopupMenu::textColourId, juce::Colour::greyLevel(0.7f));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff4169e1));
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour::greyLevel(0.15f));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colour(0xff57cdff));
}

void AudioMIDISettingsPanelLnF::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // A default juce::Colour is fully transparent. A label that is disabled while being edited
    // sets no other value below, so its outline stays invisible.
    juce::Colour outline;
    // During editing the label's text editor shows the text; drawing it here as well would show it
    // twice.
    if (!label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font(getLabelFont(label));
        juce::AttributedString text;
        text.setJustification(label.getJustificationType());
        text.setWordWrap(juce::AttributedString::none);
        text.append(label.getText(), font,
                    label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        juce::TextLayout layout;
        layout.createLayout(text, float(label.getWidth()));
        // The border insets the text only; the background above and the outline below cover the
        // full bounds.
        const auto area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
        layout.draw(g, area.toFloat());
        outline = label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha);
    }
    else if (label.isEnabled())
    {
        outline = label.findColour(juce::Label::outlineColourId);
    }
    g.setColour(outline);
    g.drawRect(label.getLocalBounds());
}

void AudioMIDISettingsPanelLnF::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  bool isSeparator, bool isActive, bool isHighlighted,
                                                  bool isTicked, bool hasSubMenu, const juce::String& text,
                                                  const juce::String& shortcutKeyText,
                                                  const juce::Drawable* icon,
                                                  const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        // The two lines sit around the middle of the row. With a height of 10, 10 / 2 - 1 = 4 rows
        // are skipped, the dark line fills row 4 and the light one row 5.
        auto r = area.reduced(5, 0);
        r.removeFromTop(r.getHeight() / 2 - 1);
        g.setColour(juce::Colour(0x33000000));
        g.fillRect(r.removeFromTop(1));
        g.setColour(juce::Colour(0x66ffffff));
        g.fillRect(r.removeFromTop(1));
        return;
    }

    // A colour passed by the caller also replaces the highlighted text colour, so such an item
    // keeps its colour under the mouse.
    const juce::Colour textColour = textColourToUse != nullptr
                                        ? *textColourToUse
                                        : findColour(isHighlighted ? juce::PopupMenu::highlightedTextColourId
                                                                   : juce::PopupMenu::textColourId);
    auto r = area.reduced(1);
    if (isHighlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);
    }
    // The opacity must be set after the colour, because setColour would replace it. It dims what
    // is drawn with the current colour: tick, arrow and shortcut. The item text carries its own
    // colour and is dimmed separately further down.
    g.setColour(textColour);
    if (!isActive)
        g.setOpacity(0.3f);

    juce::Font font(getPopupMenuFont());
    // The font is only ever made smaller. A row 26 pixels high allows about 20 (26 * 0.7692308); a
    // lower font keeps its height.
    const float maxFontHeight = float(area.getHeight()) * 0.7692308f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);

    // This column is cut off even without an icon or tick, so that the texts of all rows start at
    // the same x. A row of height 22 leaves 20 after the inset, which gives a column 25 wide and,
    // reduced by 3 on each side, a 19 by 14 area.
    const auto iconArea =
        r.removeFromLeft(juce::jmin(r.getWidth(), r.getHeight() * 5 / 4)).reduced(3).toFloat();
    if (icon != nullptr)
    {
        icon->drawWithin(g, iconArea,
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                         1.0f);
    }
    else if (isTicked)
    {
        // Reached only without an icon: a ticked item that has one shows just the icon.
        const auto tick = getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(iconArea, true));
    }

    if (hasSubMenu)
    {
        // The arrow's size follows the font. An ascent of 15 gives a = 9: a strip 9 wide is cut
        // from the right, and the triangle in it is 9 high and 5.4 wide.
        const float a = font.getAscent() * 0.6f;
        const auto arrowArea = r.removeFromRight(int(a));
        const float x = float(arrowArea.getX());
        const float y = float(r.getCentreY());
        juce::Path arrow;
        arrow.addTriangle(x, y - a * 0.5f, x, y + a * 0.5f, x + a * 0.6f, y);
        g.fillPath(arrow);
    }
    r.removeFromRight(3);

    juce::AttributedString line;
    line.setJustification(juce::Justification::centredLeft);
    line.setWordWrap(juce::AttributedString::none);
    line.append(text, font, textColour.withMultipliedAlpha(isActive ? 1.0f : 0.3f));
    juce::TextLayout layout;
    layout.createLayout(line, float(r.getWidth()));
    layout.draw(g, r.toFloat());

    if (shortcutKeyText.isNotEmpty())
    {
        // Copied after the height limit was applied, so the shortcut scales with the row: 20
        // becomes 15.
        juce::Font small(font);
        small.setHeight(font.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

} // namespace zeq
