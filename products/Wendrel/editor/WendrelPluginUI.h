#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "products/tapeeditor/TapePluginWindow.h"

namespace zeq
{

class Button;
class LFOModeUI;
class LFOWaveformDisplay;
class ManualModeUI;
class ParamButton;
class ParamComboBox;
class WendrelEditor;

// The Wendrel editor window: the A/B tool bar, the knob panel and the footer over a background
// picture that
// follows the flange mode, the LFO settings switch and whether the tape settings are shown
// (656 pixels high, 435 without them). It owns the mode combo and the two flange-mode panels, of
// which the current mode's shows. Message thread only.
class WendrelPluginUI : public TapePluginWindow
{
public:
    explicit WendrelPluginUI(Plugin& plugin);
    ~WendrelPluginUI() override;

    // Shows the panels of the current flange mode.
    void onModeChanged();

    // The children, for tests.
    WendrelEditor* getKnobPanel() const noexcept;
    ParamButton* getSyncButton() const noexcept { return syncButton; }
    Button* getLfoSettingsButton() const noexcept { return lfoSettingsButton; }
    LFOModeUI* getLfoModeUI() const noexcept { return lfoModeUI; }
    LFOWaveformDisplay* getLfoWaveformDisplay() const noexcept { return lfoWaveformDisplay; }
    ParamComboBox* getModeComboBox() const noexcept { return modeComboBox; }
    ManualModeUI* getManualModeUI() const noexcept { return manualModeUI; }
    int getFlangeMode() const noexcept { return flangeMode; }

protected:
    // The picture follows the flange mode and the LFO settings switch.
    juce::String backgroundStem() const override;

private:
    void lfoSettingsClicked();

    ParamButton* syncButton = nullptr;
    Button* lfoSettingsButton = nullptr;
    LFOModeUI* lfoModeUI = nullptr;
    LFOWaveformDisplay* lfoWaveformDisplay = nullptr;
    ParamComboBox* modeComboBox = nullptr;
    ManualModeUI* manualModeUI = nullptr;
    std::unique_ptr<ElementParameterValue<int>> modeWatcher;
    int flangeMode = 0; // the watcher's last report
};

} // namespace zeq
