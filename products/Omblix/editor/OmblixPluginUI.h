#pragma once

#include "host/plugin/PluginEditor.h"
#include "ui/displays/Footer.h"

namespace zeq
{

class ABToolBar;
class Button;
class ImageDisplay;
class OmblixEditor;
class ParamButton;

// The Omblix editor window: the A/B tool bar, the knob panel and the footer over a background picture, 656
// pixels high with the tape settings shown and 435 without; the expand button switches and remembers the
// size, the host-sync button switches the heads to synced times. Message thread only.
class OmblixPluginUI : public PluginEditor, public ExpandableEditor
{
public:
    static constexpr int collapsedHeightReduction = 221;

    explicit OmblixPluginUI(Plugin& plugin);
    ~OmblixPluginUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex(juce::Component& component) override;
    bool isTapeSettingsShown() const override;

    // Applies the expand button's state to the background and the window size.
    void updateExpandedLayout();

    // The children, for tests.
    OmblixEditor* getKnobPanel() const noexcept { return editor; }
    ABToolBar* getToolBar() const noexcept { return toolBar; }
    ImageDisplay* getBackground() const noexcept { return background; }
    Footer* getFooter() const noexcept { return footer; }
    Button* getExpandButton() const noexcept { return expandButton; }
    ParamButton* getSyncButton() const noexcept { return syncButton; }
    // The picture the background shows (its file name).
    const juce::String& getBackgroundName() const noexcept { return backgroundName; }

private:
    OmblixEditor* editor = nullptr;
    ImageDisplay* background = nullptr;
    ABToolBar* toolBar = nullptr;
    Footer* footer = nullptr;
    Button* expandButton = nullptr;
    ParamButton* syncButton = nullptr;
    juce::String backgroundName;
};

} // namespace zeq
