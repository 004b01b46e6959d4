#pragma once

#include "host/plugin/PluginEditor.h"
#include "ui/displays/Footer.h"

namespace zeq
{

class ABToolBar;
class Button;
class ImageDisplay;
class SavrinEditor;

// The Savrin editor window: the A/B tool bar, the knob panel and the footer over the background, 656 pixels
// high with the tape settings shown, 435 without them. Message thread only.
class SavrinPluginUI : public PluginEditor, public ExpandableEditor
{
public:
    static constexpr int collapsedHeightReduction = 221;

    explicit SavrinPluginUI(Plugin& plugin);
    ~SavrinPluginUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    // The host parameter index of the parameter widget at component (or its parent); -1 for
    // anything else or a parameter the host does not see.
    int getControlParameterIndex(juce::Component& component) override;
    bool isTapeSettingsShown() const override;

    // Applies the expand button's state to the background and the window size.
    void updateExpandedLayout();

    SavrinEditor* getKnobPanel() const noexcept { return editor; }
    ImageDisplay* getBackground() const noexcept { return background; }
    ABToolBar* getToolBar() const noexcept { return toolBar; }
    Footer* getFooter() const noexcept { return footer; }
    Button* getExpandButton() const noexcept { return expandButton; }
    // The picture the background shows (its asset path).
    const juce::String& getBackgroundName() const noexcept { return backgroundName; }

private:
    SavrinEditor* editor = nullptr;
    ImageDisplay* background = nullptr;
    ABToolBar* toolBar = nullptr;
    Footer* footer = nullptr;
    Button* expandButton = nullptr;
    juce::String backgroundName;
};

} // namespace zeq
