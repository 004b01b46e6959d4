#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "host/plugin/PluginEditor.h"
#include "ui/displays/Footer.h"

namespace zeq
{

class ABToolBar;
class Button;
class ImageDisplay;
class LFOModeUI;
class LFOWaveformDisplay;
class ManualModeUI;
class ParamButton;
class ParamComboBox;
class WendrelEditor;
class WendrelLookAndFeel;

// The one Wendrel look-and-feel of the process, made on first use and deleted when the UI
// library shuts down.
WendrelLookAndFeel& getWendrelLnF();

// The Wendrel editor window: the A/B tool bar, the knob panel and the footer over a background
// picture that
// follows the flange mode, the LFO settings switch and whether the tape settings are shown
// (656 pixels high, 435 without them). It owns the mode combo and the two flange-mode panels, of
// which the current mode's shows. Message thread only.
class WendrelPluginUI : public PluginEditor, public ExpandableEditor
{
public:
    static constexpr int collapsedHeightReduction = 221;

    explicit WendrelPluginUI(Plugin& plugin);
    ~WendrelPluginUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex(juce::Component& component) override;
    bool isTapeSettingsShown() const override;

    // Picks the background for the mode and switches and sizes the window.
    void updateBackground();
    // Shows the panels of the current flange mode.
    void onModeChanged();

    // The children, for tests.
    WendrelEditor* getKnobPanel() const noexcept { return editor; }
    ImageDisplay* getBackground() const noexcept { return background; }
    ABToolBar* getToolBar() const noexcept { return toolBar; }
    Footer* getFooter() const noexcept { return footer; }
    Button* getExpandButton() const noexcept { return expandButton; }
    ParamButton* getSyncButton() const noexcept { return syncButton; }
    Button* getLfoSettingsButton() const noexcept { return lfoSettingsButton; }
    LFOModeUI* getLfoModeUI() const noexcept { return lfoModeUI; }
    LFOWaveformDisplay* getLfoWaveformDisplay() const noexcept { return lfoWaveformDisplay; }
    ParamComboBox* getModeComboBox() const noexcept { return modeComboBox; }
    ManualModeUI* getManualModeUI() const noexcept { return manualModeUI; }
    int getFlangeMode() const noexcept { return flangeMode; }
    // The picture the background shows (its asset path).
    const juce::String& getBackgroundName() const noexcept { return backgroundName; }

private:
    void lfoSettingsClicked();

    WendrelEditor* editor = nullptr;
    ImageDisplay* background = nullptr;
    ABToolBar* toolBar = nullptr;
    Footer* footer = nullptr;
    Button* expandButton = nullptr;
    ParamButton* syncButton = nullptr;
    Button* lfoSettingsButton = nullptr;
    LFOModeUI* lfoModeUI = nullptr;
    LFOWaveformDisplay* lfoWaveformDisplay = nullptr;
    ParamComboBox* modeComboBox = nullptr;
    ManualModeUI* manualModeUI = nullptr;
    std::unique_ptr<ElementParameterValue<int>> modeWatcher;
    int flangeMode = 0; // the watcher's last report
    juce::String backgroundName;
};

} // namespace zeq
