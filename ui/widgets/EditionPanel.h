#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace zeq
{

class EngineProxy;

// The edition settings panel (MIDI learn and host automation) that a right click on a
// modulatable parameter widget opens. The panel lives in a module above the widgets and
// installs its factory here; while none is installed a right click opens nothing.

enum class EditionPanelMode
{
    midiModulation, // alt-right-click: the parameter as a modulation target
    midiControl     // right-click: the parameter under a MIDI controller
};

struct EditionPanelRequest
{
    EngineProxy* proxy = nullptr;
    Path path;
    unsigned parameterId = 0;
    EditionPanelMode mode = EditionPanelMode::midiControl;
    bool showsHostAutomation = true;
};

// Makes a panel component with its size set; null when there is nothing to show.
using EditionPanelFactory = std::function<std::unique_ptr<juce::Component>(const EditionPanelRequest&)>;

// Message thread. Returns the factory it replaced.
EditionPanelFactory setEditionPanelFactory(EditionPanelFactory factory);

// What a widget's right click may open. Editor sections switch some off.
struct EditionPanelOptions
{
    bool midiModulationPanelEnabled = true;
    bool midiControlPanelEnabled = true;
    bool panelShowsHostAutomation = true;

    bool anyPanel() const noexcept { return midiModulationPanelEnabled || midiControlPanelEnabled; }
    // Alt asks for the modulation form, a plain right click for the controller form; none when
    // the matching option is off.
    std::optional<EditionPanelMode> modeFor(bool altDown) const noexcept;
};

// The one panel a widget may have open. The panel is shown modally (asynchronously) over the
// widget's top-level component and deleted when its modal state ends, or with the widget.
class EditionPanelSlot
{
public:
    explicit EditionPanelSlot(juce::Component& owner);
    ~EditionPanelSlot();
    EditionPanelSlot(const EditionPanelSlot&) = delete;
    EditionPanelSlot& operator=(const EditionPanelSlot&) = delete;

    bool isOpen() const noexcept { return panel != nullptr; }
    juce::Component* getPanel() const noexcept { return panel.getComponent(); }

    // Asks the installed factory for a panel and shows it: added to the owner's top-level
    // component, centred at its own size, modal with keyboard focus, brought to the front.
    // False when a panel is open already or none was made.
    bool open(const EditionPanelRequest& request);
    void close();

private:
    class Callback;

    juce::Component& owner;
    juce::Component::SafePointer<juce::Component> panel;
};

} // namespace zeq
