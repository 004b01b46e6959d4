#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeq
{

// An editor window whose tape settings fold away: the footer's version text makes room for the
// fold button while they are hidden.
class ExpandableEditor
{
public:
    virtual ~ExpandableEditor() = default;
    virtual bool isTapeSettingsShown() const = 0;
};

// The status line at the bottom of a tape editor: the tooltip of the control under the mouse in
// its middle (editors show tooltips only here) and the version at its right. Polls every 100 ms.
class Footer : public juce::Component, private juce::Timer
{
public:
    struct Style
    {
        juce::Colour colour{0xff646464}; // the version's; the tooltip's is this brightened by 0.4
        float tooltipHeight = 17.0f;
        juce::String version{"1.0.0"};
    };

    Footer();
    explicit Footer(Style style);
    ~Footer() override;

    // The text the footer shows now.
    const juce::String& getText() const { return text; }
    // What the timer does: takes the tooltip of the component under the mouse.
    void update();
    // Where the component under the mouse comes from (the desktop's main mouse source by default);
    // tests set their own.
    void setComponentUnderMouseSource(std::function<juce::Component*()> source);

    // The version text's box: the footer less 5 pixels at the right, 50 more while the tape
    // settings of the window are hidden. Outside an editor window it keeps the 5 pixels.
    juce::Rectangle<int> versionArea() const;
    juce::String versionText() const { return style.version + " x64"; }

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override { update(); }

    Style style;
    juce::String text;
    std::function<juce::Component*()> underMouse;
};

} // namespace zeq
