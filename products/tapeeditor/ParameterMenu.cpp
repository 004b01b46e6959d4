/*
 * Runs the right-click menu of a parameter: a press is traced to a parameter widget, build() turns
 * the element's lock and MIDI state into menu items, and the chosen item comes back through a
 * callback to perform(). That changes the element or opens the learn panel. The menu and the panel
 * both answer later, so their callbacks hold a weak copy of the alive flag and do nothing once
 * this object is gone. The element is looked up by path in each step instead of being kept across
 * them.
 */
#include "products/tapeeditor/ParameterMenu.h"

#include "products/tapeeditor/ParameterLocks.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "engine/proxy/ElementView.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/midilearn/SimpleEditionSettingsPanel.h"
#include "ui/widgets/MenuRunner.h"

#include <vector>

namespace zeq
{

namespace
{

juce::String toJuce(const String& text)
{
    return juce::String::fromUTF8(text.isEmpty() ? "" : text.c_str());
}

// The parameter widget a press landed on: the component itself or the nearest parent that is one.
SimpleElementParameterView* parameterWidgetAt(juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* view = dynamic_cast<SimpleElementParameterView*>(c))
            return view;
    return nullptr;
}

} // namespace

ParameterMenu::ParameterMenu(EngineProxy& engineProxy, const Path& path)
    : proxy(engineProxy), elementPath(path)
{
    // The widgets' own right click opens the same panel.
    installEditionSettingsPanel();
}

ParameterMenu::~ParameterMenu()
{
    *alive = false;
    // The panel sits in the top-level component, and a JUCE component does not own its children,
    // so an open one has to be deleted here.
    closePanel();
}

Element* ParameterMenu::element() const
{
    // Resolved at each use: a restored state replaces the element tree.
    return proxy.getElementProxy(elementPath, false);
}

std::vector<String> ParameterMenu::midiConnections(Element& e, unsigned parameterId,
                                                   unsigned* firstController) const
{
    std::vector<String> names;
    e.getConnections(parameterId, names, 1);
    const String parameterName = ParameterRegistry::instance().getName(parameterId);
    // A connection is addressed below a child named ">" plus the parameter name: for "Mix" that is
    // elementPath, then ">Mix", then the connection's own name.
    const Path envelopePath = elementPath.child(Path(String(">").append(parameterName)));
    std::vector<String> midi;
    for (const String& name : names)
    {
        Element* connection = proxy.getElementProxy(envelopePath.child(Path(name)), true);
        if (connection == nullptr)
            continue;
        const String source = connection->getStringParameter(SignalConnectionImpl::sourceId());
        if (!source.startsWith(String("@MIDI"), false))
            continue;
        // The first MIDI source supplies the controller number. Without any, firstController keeps
        // the caller's value, so callers set it beforehand.
        if (midi.empty() && firstController != nullptr)
        {
            bool ok = false;
            // The digits are read from offset 9, past "@MIDI" and four more characters. Text there
            // that is not a decimal number gives 0.
            const unsigned number = source.mid(9).toUInt(&ok, 10);
            *firstController = ok ? number : 0u;
        }
        midi.push_back(name);
    }
    return midi;
}

juce::PopupMenu ParameterMenu::build(unsigned parameterId) const
{
    juce::PopupMenu menu;
    Element* e = element();
    // With no element at the path the menu still builds, with the lock unticked and the unlearn
    // item disabled.
    const bool locked = e != nullptr && isParameterLocked(*e, parameterId);
    menu.addItem(LockedItem, "Locked", true, locked);
    menu.addItem(UnlockAllItem, "Unlock all Parameters");
    menu.addItem(MidiLearnItem, "MIDI Learn");
    unsigned controller = 0;
    const bool learnt = e != nullptr && !midiConnections(*e, parameterId, &controller).empty();
    if (learnt)
        menu.addItem(MidiUnlearnItem, toJuce(String("MIDI Unlearn (CC #%1)").argUInt(controller, 10)));
    else
        menu.addItem(MidiUnlearnItem, "MIDI Unlearn", false);
    return menu;
}

void ParameterMenu::show(juce::Component& clicked, unsigned parameterId)
{
    const auto options = juce::PopupMenu::Options().withMousePosition().withStandardItemHeight(18);
    std::weak_ptr<bool> living = alive;
    juce::Component::SafePointer<juce::Component> target(&clicked);
    showMenu(build(parameterId), options,
             [this, living, target, parameterId](int result)
             {
                 // The choice arrives after show() has returned. The expiry test guards the use of
                 // this, and the SafePointer is null if the clicked widget was deleted meanwhile.
                 if (living.expired() || target == nullptr)
                     return;
                 perform(result, *target, parameterId);
             });
}

bool ParameterMenu::handleMouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isRightButtonDown())
        return false;
    SimpleElementParameterView* view = parameterWidgetAt(event.eventComponent);
    // The view type is not itself known to be a component, so a cross-cast gets the component that
    // show() needs.
    auto* widget = dynamic_cast<juce::Component*>(view);
    if (view == nullptr || widget == nullptr)
        return false;
    show(*widget, view->getParameterId());
    return true;
}

void ParameterMenu::perform(int result, juce::Component& clicked, unsigned parameterId)
{
    Element* e = element();
    // JUCE reports 0 when the menu is dismissed without a choice.
    if (result == 0 || e == nullptr)
        return;
    switch (result)
    {
    case LockedItem:
        setParameterLocked(*e, parameterId, !isParameterLocked(*e, parameterId));
        break;
    case UnlockAllItem:
        unlockAllParameters(*e);
        break;
    case MidiLearnItem:
        openLearnPanel(clicked, parameterId);
        break;
    // The names are gathered into their own list before the first removal, so removing connections
    // does not disturb the loop.
    case MidiUnlearnItem:
        // Every MIDI connection of the parameter goes, not only the one the menu named.
        for (const String& name : midiConnections(*e, parameterId, nullptr))
            e->removeConnection(parameterId, name, true);
        break;
    default:
        return;
    }
    // Not reached after a dismissal, a missing element or an unknown item. For MIDI Learn it runs
    // once the panel is open, not when learning ends.
    if (onChoice)
        onChoice();
}

void ParameterMenu::openLearnPanel(juce::Component& clicked, unsigned parameterId)
{
    // One panel at a time: the member below can track a single one.
    closePanel();
    auto* made = new SimpleEditionSettingsPanel(proxy, elementPath, parameterId, false, false, false);
    panel = made;
    clicked.getTopLevelComponent()->addAndMakeVisible(made);
    made->centreWithSize(made->getWidth(), made->getHeight());
    made->toFront(false);
    std::weak_ptr<bool> living = alive;
    // The final false tells JUCE not to delete the panel when its modal state ends; the callback
    // does that through closePanel().
    made->enterModalState(true,
                          juce::ModalCallbackFunction::create(
                              [this, living](int)
                              {
                                  if (!living.expired())
                                      closePanel();
                              }),
                          false);
}

SimpleEditionSettingsPanel* ParameterMenu::getOpenPanel() const noexcept
{
    return dynamic_cast<SimpleEditionSettingsPanel*>(panel.getComponent());
}

void ParameterMenu::closePanel()
{
    // The member is cleared before the delete, so code that runs during deletion finds no open
    // panel. With none open, this deletes null, which does nothing.
    juce::Component* open = panel.getComponent();
    panel = nullptr;
    delete open;
}

void showParameterMenu(ParameterMenu& menu, juce::Component& clicked, unsigned parameterId)
{
    menu.show(clicked, parameterId);
}

} // namespace zeq
