#pragma once

#include "engine/proxy/ElementParameterValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

class ParamSlider;

// The knobs of the two flange modes, shown by the window in one place. The panels own their
// widgets as children and paint nothing (the window's picture shows through).

// The LFO's rate, the flange depth, the delay before feedback with its compensation switch, and
// the feedback. The depth knob's range narrows while the low-latency mode is on.
class LFOMainMenu : public juce::Component
{
public:
    LFOMainMenu(EngineProxy& proxy, const Path& elementPath);
    ~LFOMainMenu() override;

    ParamSlider* getDepthKnob() const noexcept { return depthKnob; }

private:
    ParamSlider* depthKnob = nullptr;
    std::unique_ptr<ElementParameterValue<bool>> depthRangeWatcher;
};

// The four knobs of the LFO's shape.
class LFOEditMenu : public juce::Component
{
public:
    LFOEditMenu(EngineProxy& proxy, const Path& elementPath);
    ~LFOEditMenu() override;
};

// Manual mode: the relative delay by hand, the flange depth, the fade, the delay before feedback
// with its compensation switch, and the feedback.
class ManualModeUI : public juce::Component
{
public:
    ManualModeUI(EngineProxy& proxy, const Path& elementPath);
    ~ManualModeUI() override;

    ParamSlider* getDepthKnob() const noexcept { return depthKnob; }

private:
    ParamSlider* depthKnob = nullptr;
    std::unique_ptr<ElementParameterValue<bool>> depthRangeWatcher;
};

// LFO mode: holds the main and the edit menu, of which the window shows one.
class LFOModeUI : public juce::Component
{
public:
    LFOModeUI();
    ~LFOModeUI() override;

    // Takes ownership of both menus, each placed at 0, 0, 350 x 97.
    void setMenus(LFOEditMenu* edit, LFOMainMenu* main);
    // The edit menu shows while on, the main menu while off.
    void setEditMode(bool on);

    bool isEditMode() const noexcept { return editMode; }
    LFOMainMenu* getMainMenu() const noexcept { return mainMenu; }
    LFOEditMenu* getEditMenu() const noexcept { return editMenu; }

private:
    bool editMode = false;
    LFOMainMenu* mainMenu = nullptr;
    LFOEditMenu* editMenu = nullptr;
};

} // namespace zeq
