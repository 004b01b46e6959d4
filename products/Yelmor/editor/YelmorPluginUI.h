#pragma once

#include "host/plugin/PluginEditor.h"
#include "ui/displays/Footer.h"

namespace zeq
{

class ABToolBar;
class Button;
class ImageDisplay;
class YelmorEditor;

// The Yelmor editor window: the knob panel and the footer over a background picture that
// follows whether the tape settings are shown (656 pixels high, 435 without them). Message
// thread only.
class YelmorPluginUI : public PluginEditor, public ExpandableEditor
{
public:
    static constexpr int collapsedHeightReduction = 221;

    explicit YelmorPluginUI(Plugin& plugin);
    ~YelmorPluginUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex(juce::Component& component) override;
    bool isTapeSettingsShown() const override;

    // Picks the background for the expand switch and sizes the window.
    void updateExpandedLayout();

    // The children, for tests.
    YelmorEditor* getKnobPanel() const noexcept { return editor; }
    ABToolBar* getToolBar() const noexcept { return toolBar; }
    ImageDisplay* getBackground() const noexcept { return background; }
    Footer* getFooter() const noexcept { return footer; }
    Button* getExpandButton() const noexcept { return expandButton; }
    // The picture the background shows (its asset path).
    const juce::String& getBackgroundName() const noexcept { return backgroundName; }

private:
    ImageDisplay* background = nullptr;
    ABToolBar* toolBar = nullptr;
    YelmorEditor* editor = nullptr;
    Footer* footer = nullptr;
    Button* expandButton = nullptr;
    juce::String backgroundName;
};

} // namespace zeq
