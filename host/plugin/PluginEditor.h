#pragma once

#include "utils/signals/Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

class Plugin;
class EngineProxy;
class ZeqLookAndFeel;

// Base of every product's editor window: ties the window to its plug-in, owns the product's
// content, installs the engine's look-and-feel once per process and lets engine files be dragged
// out of the window.
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::DragAndDropContainer,
                     public Trackable,
                     public juce::Timer
{
public:
    PluginEditor(Plugin& plugin, bool ownTooltipWindow);
    ~PluginEditor() override;

    void resized() override;
    bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                              juce::StringArray& files, bool& canMoveFiles) override;
    void timerCallback() override;

    // The one engine look-and-feel of the process, made on first use.
    static ZeqLookAndFeel& getSharedLookAndFeel();

protected:
    Plugin* plugin = nullptr;
    EngineProxy* engineProxy = nullptr;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Component> content;
};

} // namespace zeq
