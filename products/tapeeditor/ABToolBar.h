#pragma once

#include "engine/proxy/ElementView.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "ui/widgets/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

// The tool bar at the top of a tape editor: the module preset bar and the A/B button, which
// swaps the processor's settings with a second set kept in the element's "ABFxState" property
// (not saved: it lives as long as the element, reaches neither the plug-in state nor presets).
// Message thread only.
class ABToolBar : public juce::Component, public SimpleElementView, public juce::Button::Listener
{
public:
    // 0: nothing swapped since the bar was made; 1: the memory holds A, the user edits B;
    // 2: the memory holds B, the user edits A.
    enum MemoryState
    {
        nothingSwapped = 0,
        editingB = 1,
        editingA = 2
    };

    // The bar of a product ("Wendrel") for its processor element.
    ABToolBar(EngineProxy& proxy, const Path& elementPath, const char* product);
    ~ABToolBar() override;

    void buttonClicked(juce::Button* button) override;
    // One A/B step: swap, then the images and tooltip of the new state.
    void abStep();
    // The settings and the memory trade places; the element tree's lock is held only while the
    // values are set.
    void swapWithMemory();
    // The current settings as the text of a "Preset" document.
    String writeStateText();

    int getMemoryState() const noexcept { return memoryState; }
    ModulePresetDisplay& getPresetDisplay() noexcept { return *presetDisplay; }
    zeq::Button& getABButton() noexcept { return abButton; }

    static constexpr const char* memoryProperty = "ABFxState";

private:
    // The live element takes every saved value of stored.
    void takeValuesOf(Element& stored);

    std::unique_ptr<ModulePresetDisplay> presetDisplay;
    zeq::Button abButton;
    int memoryState = nothingSwapped;
};

} // namespace zeq
