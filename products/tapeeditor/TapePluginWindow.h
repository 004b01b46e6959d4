#pragma once

#include "host/plugin/PluginEditor.h"
#include "ui/displays/Footer.h"
#include "utils/files/Path.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zeq
{

class ABToolBar;
class Button;
class EngineProxy;
class ImageDisplay;

// The window every tape product shows: the A/B tool bar, the knob panel and the footer over a
// background picture, 656 pixels high with the tape settings shown and 435 without; the expand
// button switches and remembers the size. Products add their own widgets on top. Message thread only.
class TapePluginWindow : public PluginEditor, public ExpandableEditor
{
public:
    static constexpr int collapsedHeightReduction = 221;

    // What differs between the products.
    struct Settings
    {
        juce::LookAndFeel* lookAndFeel = nullptr; // installed as the process default
        Path processorPath;                       // every widget binds to the one processor
        const char* productWord = "";            // names the user preset folder
        std::optional<std::uint32_t> presetNameColour;
        juce::String backgroundFolder;     // asset path of the folder the pictures live in
        juce::String firstBackground;      // the picture shown before the first layout
        bool backgroundNameHoldsFolder = false; // whether getBackgroundName() includes the folder
        Footer::Style footerStyle;
        bool fillsGrey = true; // false when the pictures cover the window
        std::function<juce::Component*(EngineProxy&, const Path&)> makeKnobPanel;
    };

    TapePluginWindow(Plugin& plugin, Settings settings);
    ~TapePluginWindow() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex(juce::Component& component) override;
    bool isTapeSettingsShown() const override;

    // Applies the expand button's state (and the product's switches) to the background and the window size.
    void updateExpandedLayout();

    // The children, for tests.
    ABToolBar* getToolBar() const noexcept { return toolBar; }
    ImageDisplay* getBackground() const noexcept { return background; }
    Footer* getFooter() const noexcept { return footer; }
    Button* getExpandButton() const noexcept { return expandButton; }
    // The picture the background shows.
    const juce::String& getBackgroundName() const noexcept { return backgroundName; }

protected:
    // The picture's name without the "_min.png"/"_max.png" end; empty keeps the picture shown.
    virtual juce::String backgroundStem() const;

    juce::Component* getKnobPanelComponent() const noexcept { return knobPanel; }
    const Path& getProcessorPath() const noexcept { return settings.processorPath; }

private:
    Settings settings;
    juce::Component* knobPanel = nullptr;
    ImageDisplay* background = nullptr;
    ABToolBar* toolBar = nullptr;
    Footer* footer = nullptr;
    Button* expandButton = nullptr;
    juce::String backgroundName;
};

} // namespace zeq
