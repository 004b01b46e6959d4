#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zeq
{

class Element;
class EngineProxy;
class SimpleEditionSettingsPanel;

// The context menu of the tape editor's parameter widgets: lock the parameter against
// presets, unlock the lockable ones, learn a MIDI controller for it or unlearn it. An editor
// keeps one for its processor element and hands it the mouse-downs of its widgets; a learn
// panel it opened goes with it. Message thread.
class ParameterMenu
{
public:
    enum Item
    {
        LockedItem = 1,
        UnlockAllItem = 2,
        MidiLearnItem = 3,
        MidiUnlearnItem = 4
    };

    ParameterMenu(EngineProxy& proxy, const Path& elementPath);
    ~ParameterMenu();
    ParameterMenu(const ParameterMenu&) = delete;
    ParameterMenu& operator=(const ParameterMenu&) = delete;

    // A right-button press on a parameter widget (or inside one) shows the menu for the
    // widget's parameter; true when it did.
    bool handleMouseDown(const juce::MouseEvent& event);
    // Shows the menu for the parameter at the mouse, through the menu runner, and carries out
    // the choice; onChoice runs afterwards.
    void show(juce::Component& clicked, unsigned parameterId);

    juce::PopupMenu build(unsigned parameterId) const;
    void perform(int result, juce::Component& clicked, unsigned parameterId);

    // The learn panel the menu opened and that is still open, or null.
    SimpleEditionSettingsPanel* getOpenPanel() const noexcept;
    void closePanel();

    // Called after a choice was carried out (the editor repaints).
    std::function<void()> onChoice;

private:
    Element* element() const;
    // The names of the parameter's MIDI control connections whose source is a MIDI source.
    std::vector<String> midiConnections(Element& element, unsigned parameterId,
                                        unsigned* firstController) const;
    void openLearnPanel(juce::Component& clicked, unsigned parameterId);

    EngineProxy& proxy;
    Path elementPath;
    juce::Component::SafePointer<juce::Component> panel;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Shows the parameter menu of an editor for one of its widgets (see ParameterMenu::show).
void showParameterMenu(ParameterMenu& menu, juce::Component& clicked, unsigned parameterId);

} // namespace zeq
