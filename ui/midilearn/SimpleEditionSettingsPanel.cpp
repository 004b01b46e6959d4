/*
 * Builds and runs a small modal panel that ties one element parameter to a MIDI controller or,
 * where slots exist, to a host automation slot. A controller number arrives by two routes, the
 * popup menu and the learn callback, and both go through makeRequest, connectSource and refresh.
 * The name refresh stores in midiConnectionName decides whether the next connectSource replaces a
 * connection or adds one, so a refresh follows each change. Learning crosses threads through three
 * atomics that a timer polls; the rest of the panel's state belongs to the message thread.
 */
#include "ui/midilearn/SimpleEditionSettingsPanel.h"

#include "engine/events/MidiNames.h"
#include "engine/events/MidiState.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/Engine.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "engine/proxy/AutomationSlots.h"
#include "engine/proxy/ElementProxy.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/EditionPanel.h"
#include "ui/widgets/MenuRunner.h"

#include <vector>

namespace zeq
{

namespace
{

// Reads the bytes as UTF-8, so names with non-ASCII characters survive the trip into JUCE text.
juce::String toJuce(const String& text)
{
    return juce::String::fromUTF8(text.isEmpty() ? "" : text.c_str());
}

// A prefix test, so it accepts "@MIDI CC 74" as well as other sources that begin with "@MIDI".
bool isMidiSourceName(const String& name)
{
    return name.startsWith(String("@MIDI"), false);
}

// Each kind has its own registry lookup, so kind must be the one registered for id. Other kinds
// yield an empty name.
String registeredName(unsigned id, ParameterKind kind)
{
    const ParameterRegistry& registry = ParameterRegistry::instance();
    switch (kind)
    {
    case FloatKind:
        return registry.findFloat(id).name;
    case IntKind:
        return registry.findInt(id).name;
    case BoolKind:
        return registry.findBool(id).name;
    default:
        return String("");
    }
}

// A float parameter's modulation-ratio range; -1 .. 1 for the other kinds.
ParameterRange<float> ratioRange(unsigned id, ParameterKind kind)
{
    if (kind == FloatKind)
        return ParameterRegistry::instance().findFloat(id).sliderRange;
    return {-1.0f, 1.0f};
}

// Takes the font from the look and feel in force for c and falls back to a plain JUCE font when
// that is not a ZeqLookAndFeel.
juce::Font panelFont(juce::Component& c, float height)
{
    if (auto* zeqLook = dynamic_cast<ZeqLookAndFeel*>(&c.getLookAndFeel()))
        return zeqLook->getDefaultFont().withHeight(height);
    return juce::Font(height);
}

// Centres c in cell at its preferred size, or scales it down with its proportions kept when it is
// too large: 250 x 30 in a cell of 113 x 30 becomes 113 x 14. The preferred size is set first
// because setBoundsToFit works from the current size, which an earlier layout may have reduced.
void fit(juce::Component& c, int width, int height, juce::Rectangle<int> cell)
{
    c.setSize(width, height);
    c.setBoundsToFit(cell, juce::Justification::centred, true);
}

} // namespace

// ----- SourceParamLabel -----------------------------------------------------------------------------

SourceParamLabel::SourceParamLabel(EngineProxy& engineProxy) : ParamLabel(engineProxy) {}

void SourceParamLabel::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(juce::Colours::white.withAlpha(0.3f));
    g.fillRect(0, 0, w, h);
    // The marker lives in a square of side c at the right edge, 2 pixels in from top and bottom.
    // For a label of 250 x 30, c is 26 and x0 is 224, so the triangle points down to about (237,
    // 24) from a top edge at y = 5.9.
    const float c = static_cast<float>(h - 4);
    const float x0 = static_cast<float>(w) - c;
    juce::Path triangle;
    triangle.addTriangle(x0 + 0.5f * c, 2.0f + 0.85f * c, x0 + 0.15f * c, 2.0f + 0.15f * c, x0 + 0.85f * c,
                         2.0f + 0.15f * c);
    g.setColour(juce::Colours::white);
    g.fillPath(triangle);
    // The text box is w - h - 2 wide so that it ends before the marker: at 250 x 30 it runs from 3
    // to 221, and the marker's square starts at 224.
    g.drawFittedText(getText(), 3, 3, w - h - 2, h - 6, juce::Justification::centredLeft, 1);
}

// ----- construction ---------------------------------------------------------------------------------

SimpleEditionSettingsPanel::SimpleEditionSettingsPanel(EngineProxy& engineProxy, const Path& path,
                                                       unsigned id, bool modulation, bool control,
                                                       bool hostAutomation)
    : juce::Component("SimpleEditionSettingsPanel"), modulationMode(modulation), proxy(engineProxy),
      elementPath(path), parameterId(id), kind(ParameterRegistry::instance().getKind(id)),
      parameterName(registeredName(id, kind)), source(engineProxy)
{
    proxy.getElementProxy(elementPath, true);
    // Return and escape close it once it is modal with the focus.
    setWantsKeyboardFocus(true);
    const juce::Font font = panelFont(*this, 16.0f);

    title.setName("Title");
    title.setText({}, juce::dontSendNotification);
    title.setJustificationType(juce::Justification::centred);
    title.setFont(font);
    title.setColour(juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible(title);

    source.setPlaceholderText(String("None"));
    source.setFormatter(std::make_unique<SourceParamFormatter>());
    source.setColour(juce::Label::textColourId, juce::Colours::white);
    source.setJustificationType(juce::Justification::centred);
    // Clicks on the label reach the panel's own mouseDown this way; the destructor takes the
    // listener off again.
    source.addMouseListener(this, true);
    addAndMakeVisible(source);

    // Modulation wins when both flags are set. The factory below passes control as true every
    // time, so there the modulation flag alone picks the branch.
    if (modulation)
    {
        title.setText("MIDI Modulation: " + toJuce(parameterName), juce::dontSendNotification);
        ratio = std::make_unique<ParamSlider>(proxy, juce::Slider::LinearHorizontal);
        ratio->setMidiModulationPanelEnabled(false);
        addAndMakeVisible(*ratio);
    }
    else if (control)
    {
        title.setText("MIDI Control: " + toJuce(parameterName), juce::dontSendNotification);
        AutomationSlots* slots = proxy.getAutomationSlots();
        const int32_t n = slots != nullptr ? slots->getAutomationSlotCount() : 0;
        // Without slots the host widgets stay null, and resized and comboBoxChanged rely on that
        // to leave them out.
        if (hostAutomation && slots != nullptr && n > 0)
        {
            title.setText("MIDI/Automation Control: " + toJuce(parameterName), juce::dontSendNotification);
            hostBox = std::make_unique<juce::ComboBox>();
            addAndMakeVisible(*hostBox);
            hostBox->addListener(this);
            // Item ids are the slot index plus 2: id 1 is "None", and JUCE keeps 0 for "nothing
            // selected". Slot 3 is therefore id 5, and comboBoxChanged subtracts the 2 again.
            hostBox->addItem("None", 1);
            for (int32_t i = 0; i < n; ++i)
                hostBox->addItem(toJuce(slots->getAutomationSlotName(i)), static_cast<int>(i) + 2);
            int selected = 1;
            const String full = fullElementPath();
            if (!full.isEmpty())
                if (const auto slot = slots->findAutomationSlot(full, parameterId))
                    selected = static_cast<int>(*slot) + 2;
            // Shown silently, because the listener is already attached and a notification would
            // make comboBoxChanged release and reassign the slot.
            hostBox->setSelectedId(selected, juce::dontSendNotification);

            hostLabel = std::make_unique<juce::Label>("Host Automation", "Host Automation");
            hostLabel->setJustificationType(juce::Justification::centredLeft);
            hostLabel->setColour(juce::Label::textColourId, juce::Colours::white);
            hostLabel->setFont(font.withHeight(14.0f));
            hostLabel->setBorderSize(juce::BorderSize<int>(0));
            addAndMakeVisible(*hostLabel);
        }
    }

    clearButton.setButtonText("Clear");
    clearButton.addListener(this);
    addAndMakeVisible(clearButton);
    closeButton.setButtonText("Close");
    closeButton.addListener(this);
    addAndMakeVisible(closeButton);

    refresh();
    // Triggers resized, which lays out whichever optional widgets exist, so they have to be
    // created before this.
    setSize(400, 150);

    // Connected after the widgets and the binding are set up, since controllerReceived may run on
    // another thread from here on.
    if (Engine* engine = proxy.getEngine())
        engine->getMidiState().controller.connect(this, &SimpleEditionSettingsPanel::controllerReceived);
    startTimer(learnPollMilliseconds);
}

SimpleEditionSettingsPanel::~SimpleEditionSettingsPanel()
{
    // The render thread may be inside controllerReceived: once this returns it is out and
    // never comes back.
    disconnectAll();
    stopTimer();
    *alive = false;
    source.removeMouseListener(this);
}

// ----- connections ----------------------------------------------------------------------------------

Element* SimpleEditionSettingsPanel::elementProxy() const
{
    // Looked up afresh on each call instead of being kept as a pointer; callers check for null
    // each time.
    return proxy.getElementProxy(elementPath, true);
}

String SimpleEditionSettingsPanel::fullElementPath() const
{
    auto* group = dynamic_cast<ElementProxy*>(elementProxy());
    if (group == nullptr)
        return String("");
    Element* first = group->getFirstMember();
    if (first == nullptr)
        return String("");
    // From below the root, as the exported parameters name their elements ("/Wendrel").
    String path("");
    // Walks up from the element and puts each name in front. The root has no parent and is left
    // out, so an element that is itself the root gives an empty path, which callers treat as no
    // element.
    for (const Element* e = first; e != nullptr && e->getParent() != nullptr; e = e->getParent())
        path = String("/") + e->getName() + path;
    return path;
}

ConnectionRequest SimpleEditionSettingsPanel::makeRequest(const String& sourceName) const
{
    ConnectionRequest request;
    // Reusing the current name makes the new connection take the old one's place; it is empty when
    // refresh found no MIDI connection.
    request.name = midiConnectionName;
    request.parameterIndex = parameterId;
    request.sourceName = sourceName;
    request.mode = connectionMode();
    request.ratio = 1.0f;
    request.saved = true;
    return request;
}

void SimpleEditionSettingsPanel::connectSource(const ConnectionRequest& request)
{
    Element* element = elementProxy();
    if (element == nullptr)
        return;
    // The old connection goes first because a request from makeRequest carries the same name.
    if (!midiConnectionName.isEmpty())
        element->removeConnection(parameterId, midiConnectionName, true);
    element->addConnection(request, true);
}

void SimpleEditionSettingsPanel::disconnectSource(unsigned id)
{
    if (Element* element = elementProxy())
        element->removeConnection(id, midiConnectionName, true);
}

void SimpleEditionSettingsPanel::refresh()
{
    // Cleared before the search, so that a missing element or no match leaves no stale name for
    // makeRequest to reuse.
    midiConnectionName = String("");
    Element* element = elementProxy();
    if (element == nullptr)
        return;
    std::vector<String> names;
    element->getConnections(parameterId, names, connectionMode());
    // Connections are addressed below the parameter's envelope, whose path element is ">" plus the
    // parameter name, followed by the connection name.
    const Path envelopePath = elementPath.child(Path(String(">").append(parameterName)));
    for (const String& name : names)
    {
        const Path connectionPath = envelopePath.child(Path(name));
        Element* connection = proxy.getElementProxy(connectionPath, true);
        if (connection == nullptr)
            continue;
        // The parameter may have connections from other kinds of source in the same mode; those
        // are passed over and left alone.
        if (!isMidiSourceName(connection->getStringParameter(SignalConnectionImpl::sourceId())))
            continue;
        midiConnectionName = name;
        source.setParameter(connectionPath, SignalConnectionImpl::sourceId());
        // The slider exists in modulation mode alone. Its description gives it the parameter's own
        // range in place of a fixed one when the parameter is a float.
        if (ratio != nullptr)
        {
            const ParameterRange<float> range = ratioRange(parameterId, kind);
            ratio->setDescription(
                std::make_unique<ParameterDescription<float>>(String("Ratio"), 1.0f, range));
            ratio->setParameter(connectionPath, SignalConnectionImpl::ratioId());
        }
        // The first MIDI connection found is the one the panel edits; later ones are not touched.
        return;
    }
}

void SimpleEditionSettingsPanel::clearSource()
{
    if (!midiConnectionName.isEmpty())
    {
        disconnectSource(parameterId);
        // Brings midiConnectionName up to date, so it no longer names the connection just removed.
        refresh();
    }
    close();
}

// ----- learning -------------------------------------------------------------------------------------

void SimpleEditionSettingsPanel::controllerReceived(MidiState&, unsigned controller, unsigned)
{
    bool expected = false;
    // Only the first caller can turn the flag from false to true. Later controller messages return
    // here, and as the flag is never reset, a panel learns one controller at most.
    if (!learnPending.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    learnedController.store(static_cast<int32_t>(controller), std::memory_order_release);
    // Set after the number, with release order: a thread that sees learnReady as true with acquire
    // order also sees the stored controller.
    learnReady.store(true, std::memory_order_release);
}

void SimpleEditionSettingsPanel::timerCallback()
{
    if (learnReady.load(std::memory_order_acquire))
        handleLearnedController();
}

void SimpleEditionSettingsPanel::handleLearnedController()
{
    // learnHandled makes a second call harmless. It needs no atomic because it is read and written
    // on the message thread alone.
    if (learnHandled || !learnReady.load(std::memory_order_acquire))
        return;
    learnHandled = true;
    stopTimer();
    const auto number = static_cast<unsigned>(learnedController.load(std::memory_order_acquire));
    // Controller 74 becomes "@MIDI CC 74", the form isMidiSourceName recognises when refresh looks
    // for the connection again.
    connectSource(makeRequest(String("@MIDI CC %1").argUInt(number, 10)));
    refresh();
    close();
}

// ----- user actions ---------------------------------------------------------------------------------

void SimpleEditionSettingsPanel::close()
{
    // Counts every request, even when the panel is not modal and exitModalState has no effect.
    ++closeCount;
    exitModalState(1);
}

void SimpleEditionSettingsPanel::mouseDown(const juce::MouseEvent& event)
{
    // The panel also receives clicks on its own background here; those must not open the menu.
    if (event.eventComponent != &source)
        return;
    juce::PopupMenu menu;
    for (int i = 0; i < 128; ++i)
        menu.addItem(
            i + 1,
            toJuce(
                String("MIDI CC %1 (%2)").argInt(i, 10).arg(midiControllerName(static_cast<unsigned>(i)))));
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(&source)
                             .withMinimumWidth(source.getWidth())
                             .withMaximumNumColumns(0)
                             .withStandardItemHeight(16);
    // The menu answers later, when the panel may already be deleted. The panel holds the shared
    // pointer, so the weak one expires with it and the callback then leaves this alone.
    std::weak_ptr<bool> living = alive;
    showMenu(menu, options,
             [this, living](int result)
             {
                 if (!living.expired())
                     chooseController(result);
             });
}

void SimpleEditionSettingsPanel::chooseController(int result)
{
    // A dismissed menu reports 0. Item ids are the controller number plus 1, so controller 0
    // remains selectable and result 75 means controller 74.
    if (result <= 0)
        return;
    connectSource(makeRequest(String("@MIDI CC %1").argInt(result - 1, 10)));
    // Unlike learning, a menu choice leaves the panel open, so the binding has to be current for a
    // further choice to replace this one.
    refresh();
}

void SimpleEditionSettingsPanel::buttonClicked(juce::Button* button)
{
    if (button == &closeButton)
        close();
    else if (button == &clearButton)
        clearSource();
}

bool SimpleEditionSettingsPanel::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
        close();
    return false;
}

void SimpleEditionSettingsPanel::comboBoxChanged(juce::ComboBox* box)
{
    AutomationSlots* slots = proxy.getAutomationSlots();
    if (box == nullptr || box != hostBox.get() || slots == nullptr)
        return;
    const String full = fullElementPath();
    if (full.isEmpty())
        return;
    // Read before setText below, which drops the selected id when the text matches no item.
    const int selected = box->getSelectedId();
    // The parameter's present slot is freed whatever was chosen: "None" ends there, and another
    // slot then takes over.
    if (const auto slot = slots->findAutomationSlot(full, parameterId))
        slots->releaseAutomationSlot(*slot);
    if (selected > 1)
    {
        box->setText(toJuce(parameterName), juce::dontSendNotification);
        slots->assignAutomationSlot(selected - 2, elementPath, parameterName);
    }
}

// ----- drawing --------------------------------------------------------------------------------------

void SimpleEditionSettingsPanel::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour::fromFloatRGBA(0.0f, 0.0f, 0.0f, 0.7f));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()),
                           25.0f);
}

void SimpleEditionSettingsPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    title.setBounds(0, 10, w, 20);
    // At the default height of 150 the main row spans 45 to 75, the host row 75 to 105 and the
    // close button 120 to 140, clear of the title at 10 to 30.
    const int y0 = h / 2 - 30;
    if (ratio != nullptr)
    {
        // Three columns with a ratio slider: at width 400, w / 3 is 133 and the cells start at 10,
        // 143 and 286, each 113 wide.
        fit(source, 250, 30, {10, y0, w / 3 - 20, 30});
        fit(*ratio, 100, 20, {w / 3 + 10, y0, w / 3 - 20, 30});
        fit(clearButton, 80, 20, {2 * (w / 3) + 20, y0, w / 3 - 20, 30});
    }
    else
    {
        fit(source, 250, 30, {10, y0, w / 2 - 20, 30});
        fit(clearButton, 80, 20, {w / 2 + 10, y0, w / 2 - 20, 30});
        if (hostBox != nullptr && hostLabel != nullptr)
        {
            fit(*hostLabel, 250, 20, {10, h / 2, w / 2 - 20, 30});
            fit(*hostBox, 140, 20, {w / 2 + 10, h / 2, w / 2 - 20, 30});
        }
    }
    fit(closeButton, 80, 20, {0, h - 30, w, 20});
}

// ----- the widgets' factory -------------------------------------------------------------------------

void installEditionSettingsPanel()
{
    // A function-local static is initialised once, so the factory is set on the first call and
    // later calls pass straight through.
    static const bool installed = []
    {
        setEditionPanelFactory(
            [](const EditionPanelRequest& request) -> std::unique_ptr<juce::Component>
            {
                // The panel keeps a reference to the proxy, so a request without one gets no
                // panel.
                if (request.proxy == nullptr)
                    return nullptr;
                return std::make_unique<SimpleEditionSettingsPanel>(
                    *request.proxy, request.path, request.parameterId,
                    request.mode == EditionPanelMode::midiModulation, true, request.showsHostAutomation);
            });
        return true;
    }();
    (void)installed;
}

} // namespace zeq
