#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace zeq
{

class Element;
class ElementParameterView;
class EngineProxy;

// What the parameter widgets share: descriptions by id, the write mode, the engine's tempo,
// the host gesture around a user edit and the following of an element's "SyncToHost".

// The registered description of the id's kind; null for name-only and unknown ids.
const ParameterDescriptionBase* parameterDescription(unsigned id);

// Whether widget changes of the parameter are queued for the render thread (the description
// does not ask for immediate writes).
bool widgetChangesDeferred(unsigned id);

// Whether widget writes are queued for the render thread (deferred) or made at once: what the
// description asks for, unless the widget's owner overrode it.
class WriteMode
{
public:
    bool isDeferred() const noexcept { return deferred; }
    // The description's choice for id, or the override.
    void follow(unsigned id) { deferred = overridden.value_or(widgetChangesDeferred(id)); }
    void followDescription(const ParameterDescriptionBase& d)
    {
        deferred = overridden.value_or(!d.hasFlag(Immediate));
    }
    void setOverride(bool on)
    {
        overridden = on;
        deferred = on;
    }

private:
    bool deferred = true;
    std::optional<bool> overridden;
};

// Enables a widget while it is bound; one that is hidden while unbound shows with its element.
void showBinding(juce::Component& widget, bool bound, bool visibleWhenUnbound);

// Whether the element really has a parameter of that kind under the id.
bool elementHasParameter(const Element& element, unsigned id, uint32_t kind);

// The tempo of the engine behind the proxy, or 120 BPM without one.
float engineTempo(EngineProxy& proxy);

// One host change gesture: begin right before the first change of a user edit, end after it,
// so a host records one automation gesture per drag, click or wheel turn.
class ParameterGesture
{
public:
    bool isActive() const noexcept { return active; }
    // Emits gesture-begin unless one is open; marks it.
    void begin(EngineProxy& proxy, Element& element, unsigned id);
    // Clears the mark; emits gesture-end when one was open.
    void end(EngineProxy& proxy, Element* element, unsigned id);

private:
    bool active = false;
};

// Follows the "SyncToHost" switch of the element behind a time or rate parameter (a float with
// a syncable unit), watched as a second parameter of the widget's view.
class SyncToHostFollower
{
public:
    enum class Change
    {
        none,  // the state is as it was
        first, // the first state seen since following began: shown as the element holds it
        toggled
    };

    // Stops watching the switch watched before, then watches the one at path when the parameter
    // is syncable (a float with a syncable unit). Returns whether it now follows.
    bool follow(ElementParameterView& view, const Path& path, bool syncable);
    void stop(ElementParameterView& view);

    bool isFollowing() const noexcept { return following; }
    bool isKnown() const noexcept { return known; }
    bool isSynced() const noexcept { return synced; }

    // The switch read from the element (once known); whether it differs from the last seen,
    // which it then replaces.
    bool readFrom(const Element& element);
    // A notification of the switch.
    Change update(bool on);

private:
    Path watchedPath;
    bool following = false;
    bool known = false;
    bool synced = false;
};

// Whether the id is the processing elements' "SyncToHost".
bool isSyncToHostId(unsigned id) noexcept;

} // namespace zeq

namespace zeq
{

class EditionPanelSlot;
class SimpleElementParameterView;
enum class EditionPanelMode;

// The right click of a parameter widget: opens the edition settings panel for the view's
// parameter in that mode when the view is bound, the parameter is modulatable, no panel of the
// widget is open and the path is not empty; nothing otherwise.
bool openEditionPanelFor(EditionPanelSlot& slot, SimpleElementParameterView& view, EditionPanelMode mode,
                         bool showsHostAutomation);

} // namespace zeq
