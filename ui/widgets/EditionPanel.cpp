/*
 * Holds one panel factory for the whole program and lets each slot make a panel with it, show it
 * modally and delete it. open() releases the panel from its unique_ptr into a SafePointer, which
 * does not own it, so close() has to delete it, called by the slot's destructor or by the modal
 * callback.
 */
#include "ui/widgets/EditionPanel.h"

namespace zeq
{

namespace
{

EditionPanelFactory& installedFactory()
{
    static EditionPanelFactory factory;
    return factory;
}

} // namespace

EditionPanelFactory setEditionPanelFactory(EditionPanelFactory factory)
{
    EditionPanelFactory previous = std::move(installedFactory());
    installedFactory() = std::move(factory);
    return previous;
}

std::optional<EditionPanelMode> EditionPanelOptions::modeFor(bool altDown) const noexcept
{
    if (altDown)
    {
        if (midiModulationPanelEnabled)
            return EditionPanelMode::midiModulation;
        return std::nullopt;
    }
    if (midiControlPanelEnabled)
        return EditionPanelMode::midiControl;
    return std::nullopt;
}

// Deletes the panel when its modal state ends, unless the widget (and its slot) went first.
class EditionPanelSlot::Callback : public juce::ModalComponentManager::Callback
{
public:
    Callback(juce::Component& widget, EditionPanelSlot& s) : owner(&widget), slot(&s) {}

    void modalStateFinished(int) override
    {
        // The slot pointer is good only while the widget lives, so the widget is tested first.
        if (owner != nullptr)
            slot->close();
    }

private:
    juce::Component::SafePointer<juce::Component> owner;
    EditionPanelSlot* slot;
};

EditionPanelSlot::EditionPanelSlot(juce::Component& widget) : owner(widget) {}

EditionPanelSlot::~EditionPanelSlot()
{
    close();
}

bool EditionPanelSlot::open(const EditionPanelRequest& request)
{
    if (isOpen() || !installedFactory())
        return false;
    std::unique_ptr<juce::Component> made = installedFactory()(request);
    if (made == nullptr)
        return false;

    juce::Component* top = owner.getTopLevelComponent();
    panel = made.release();
    top->addAndMakeVisible(panel.getComponent(), -1);
    panel->centreWithSize(panel->getWidth(), panel->getHeight());
    // The last argument tells JUCE not to delete the panel itself; the callback does that through
    // close().
    panel->enterModalState(true, new Callback(owner, *this), false);
    // Taking the focus can run other code that closes the panel, so it is tested again.
    if (panel != nullptr)
        panel->toFront(false);
    return true;
}

void EditionPanelSlot::close()
{
    juce::Component* open = panel.getComponent();
    // Cleared before the delete, so a nested close() during the panel's destruction finds null and
    // does not delete it twice.
    panel = nullptr;
    delete open;
}

} // namespace zeq
