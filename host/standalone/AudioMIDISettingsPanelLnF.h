#pragma once

#include "ui/lookandfeel/ZeqLookAndFeel.h"

namespace zeq
{

// The look of the standalone settings dialog: the engine's look-and-feel with darker lists,
// buttons, boxes and menus, and its own labels and menu items.
class AudioMIDISettingsPanelLnF : public ZeqLookAndFeel
{
public:
    AudioMIDISettingsPanelLnF();

    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
};

} // namespace zeq
