/*
 * Sets up the standalone window from the inside out: the holder with its processor first, then the
 * content component that gets the processor's editor, then the position on screen. Sizes travel
 * both ways. When the editor changes size the content follows and takes the window with it, and
 * when the user resizes the window the content lays the editor out again. Menu choices and the
 * strip's button go to the holder, whose shouldMuteInput value in turn decides whether the strip
 * shows. Teardown runs the other way, content before holder, because the content still calls the
 * holder while it is destroyed.
 */
#include "host/standalone/StandaloneFilterWindow.h"

#include "host/plugin/PluginDefinition.h"

#include <algorithm>

namespace zeq
{
namespace
{

constexpr int noStoredPosition = -100;

// A window without a peer, or with a peer that does not know its frame yet, counts as having no
// frame, so sizes built on this can change once the frame is known.
juce::BorderSize<int> nativeFrame(const juce::Component& c)
{
    if (auto* peer = c.getPeer())
        if (auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return {};
}

int firstBusChannels(const juce::AudioProcessor* p, bool input)
{
    return p != nullptr && p->getBusCount(input) > 0 ? p->getChannelCountOfBus(input, 0) : 0;
}

} // namespace

// ----- constrainer -----------------------------------------------------------------------------

ComponentBoundsConstrainerFwd::ComponentBoundsConstrainerFwd(StandaloneFilterWindow& w,
                                                             juce::ComponentBoundsConstrainer* c)
    : window(w), wrapped(c)
{
}

// Adds everything around the editor to the editor's own minimum. With a minimum of 400 by 300, a
// 24 pixel title bar and borders of 1 on each side, the window may not go below 402 by 326. The
// wrapped constrainer gives only its minimum size; its maximum and aspect ratio have no effect
// here.
void ComponentBoundsConstrainerFwd::updateMinimumSize()
{
    if (wrapped == nullptr)
        return;
    const auto border = window.getBorderThickness();
    const auto content = window.getContentComponentBorder();
    const auto frame = nativeFrame(window);
    // A native title bar lies in the frame, which is added separately, so counting it here too
    // would add it twice.
    const int titleBar =
        window.isUsingNativeTitleBar() ? 0 : std::min(window.getTitleBarHeight(), window.getHeight() - 4);
    const int w = wrapped->getMinimumWidth() + border.getLeftAndRight() + content.getLeftAndRight() +
                  frame.getLeftAndRight();
    const int h = wrapped->getMinimumHeight() + titleBar + border.getTopAndBottom() +
                  content.getTopAndBottom() + frame.getTopAndBottom();
    setMinimumSize(w, h);
    if (getMaximumWidth() < w || getMaximumHeight() < h)
        setMaximumSize(std::max(getMaximumWidth(), w), std::max(getMaximumHeight(), h));
}

void ComponentBoundsConstrainerFwd::checkBounds(juce::Rectangle<int>& bounds,
                                                const juce::Rectangle<int>& previous,
                                                const juce::Rectangle<int>& limits, bool top, bool left,
                                                bool bottom, bool right)
{
    updateMinimumSize();
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
}

void ComponentBoundsConstrainerFwd::resizeStart()
{
    updateMinimumSize();
}

void ComponentBoundsConstrainerFwd::resizeEnd()
{
    updateMinimumSize();
}

void ComponentBoundsConstrainerFwd::applyBoundsToComponent(juce::Component& c, juce::Rectangle<int> bounds)
{
    updateMinimumSize();
    juce::ComponentBoundsConstrainer::applyBoundsToComponent(c, bounds);
}

// ----- window ----------------------------------------------------------------------------------

StandaloneFilterWindow::StandaloneFilterWindow(
    const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
    bool takeOwnershipOfSettings, const juce::String& preferredDefaultDeviceName,
    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup,
    const std::vector<ChannelConfiguration>& channels, bool autoOpenMidiDevices)
    : juce::DocumentWindow(title, backgroundColour,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    pluginHolder = std::make_unique<StandalonePluginHolder>(settings, takeOwnershipOfSettings,
                                                            preferredDefaultDeviceName, preferredSetup,
                                                            channels, autoOpenMidiDevices);
    const PluginDefinition& definition = *getPluginDefinition();
    setTitleBarButtonsRequired(definition.isStandaloneWindowResizable()
                                   ? juce::DocumentWindow::allButtons
                                   : juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                               false);
    setUsingNativeTitleBar(true);
    if (!definition.isStandaloneKioskMode())
        setMenuBar(this, getLookAndFeel().getDefaultMenuBarHeight());
    // The true makes the window take the content's size, which placeWindow then reads.
    setContentOwned(new MainContentComponent(*this), true);
    placeWindow();
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    // The position is stored while the holder still exists, as the settings are reached through
    // it.
    if (pluginHolder != nullptr && pluginHolder->settings != nullptr)
    {
        pluginHolder->settings->setValue("windowX", getX());
        pluginHolder->settings->setValue("windowY", getY());
    }
    // The content's destructor uses the holder and its processor, so it has to go before the
    // holder.
    clearContentComponent();
    pluginHolder.reset();
    // The menu bar and the window base keep plain pointers to this model and to the constrainer;
    // both are detached before what they point to is gone.
    setMenuBar(nullptr);
    setConstrainer(nullptr);
    constrainer.reset();
}

// For an area from 0 to 1920 and a width of 800, an x of 1500 becomes 1120. The inner max keeps
// the upper bound from falling below the lower one, which std::clamp requires; a window wider than
// the area therefore sits at its left edge, and a taller one at its top.
juce::Point<int> StandaloneFilterWindow::clampedPosition(juce::Rectangle<int> u, int x, int y, int w, int h)
{
    return {std::clamp(x, u.getX(), std::max(u.getX(), u.getRight() - w)),
            std::clamp(y, u.getY(), std::max(u.getY(), u.getBottom() - h))};
}

juce::Point<int> StandaloneFilterWindow::centredPosition(juce::Rectangle<int> u, int w, int h)
{
    return {u.getX() + u.getWidth() / 2 - w / 2, u.getY() + u.getHeight() / 2 - h / 2};
}

void StandaloneFilterWindow::placeWindow()
{
    const int w = getWidth(), h = getHeight();
    auto* settings = pluginHolder->settings.get();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    juce::Point<int> topLeft;
    const int x = settings != nullptr ? settings->getIntValue("windowX", noStoredPosition) : noStoredPosition;
    const int y = settings != nullptr ? settings->getIntValue("windowY", noStoredPosition) : noStoredPosition;
    if (x != noStoredPosition && y != noStoredPosition)
    {
        // The display is chosen by the stored rectangle, so a position on a screen that is since
        // disconnected is pulled onto one that exists.
        const auto* display = displays.getDisplayForRect({x, y, w, h});
        const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>(x, y, w, h);
        topLeft = clampedPosition(area, x, y, w, h);
    }
    else
    {
        const auto* primary = displays.getPrimaryDisplay();
        const auto area = primary != nullptr ? primary->userArea : juce::Rectangle<int>(0, 0, w, h);
        topLeft = centredPosition(area, w, h);
    }
    setBoundsConstrained({topLeft.x, topLeft.y, w, h});
}

void StandaloneFilterWindow::parentHierarchyChanged()
{
    juce::DocumentWindow::parentHierarchyChanged();
    // The constructor can reach this point before the content is set, and the limits need the
    // peer's frame, so nothing happens until both exist.
    if (!getPluginDefinition()->isStandaloneWindowResizable() || getPeer() == nullptr ||
        getContentComponent() == nullptr)
        return;
    setResizable(true, false);
    auto* content = getMainContent();
    auto* editor = content != nullptr ? content->getEditor() : nullptr;
    if (editor != nullptr)
    {
        // Made once and then kept; it holds a plain pointer to the editor's constrainer.
        if (constrainer == nullptr && editor->getConstrainer() != nullptr)
            constrainer = std::make_unique<ComponentBoundsConstrainerFwd>(*this, editor->getConstrainer());
        setConstrainer(constrainer.get());
    }
    else
    {
        setConstrainer(nullptr);
        constrainer.reset();
    }
}

void StandaloneFilterWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

StandaloneFilterWindow::MainContentComponent* StandaloneFilterWindow::getMainContent() const
{
    return dynamic_cast<MainContentComponent*>(getContentComponent());
}

// ----- menus -----------------------------------------------------------------------------------

juce::String StandaloneFilterWindow::channelSetName(int code)
{
    switch (code)
    {
    case 0:
        return "Empty";
    case 1:
        return "Mono";
    case 2:
        return "Stereo";
    case 3:
        return "LRC";
    case 4:
        return "Quad";
    case 5:
        return "5.0";
    case 6:
        return "5.1";
    case 7:
        return "6.1";
    case 8:
        return "7.1";
    case 12:
        return "10.2";
    case 13:
        return "LCRS";
    case 14:
        return "B-Format";
    default:
        return {};
    }
}

// Codes other than 13 and 14 equal their channel count: 6 (5.1) gives 6, while 13 (LCRS) gives 4.
int StandaloneFilterWindow::channelsOfLayoutCode(int code)
{
    return code == 13 || code == 14 ? 4 : code;
}

juce::StringArray StandaloneFilterWindow::getMenuBarNames()
{
    juce::StringArray names{TRANS("File")};
    if (uint32_t(getPluginDefinition()->getMainLayoutCount()) > 1)
        names.add(TRANS("Configuration"));
    return names;
}

juce::PopupMenu StandaloneFilterWindow::getMenuForIndex(int index, const juce::String&)
{
    juce::PopupMenu menu;
    const PluginDefinition& definition = *getPluginDefinition();
    if (index == 0)
    {
        menu.addItem(1, TRANS("Audio and MIDI Settings..."));
        if (definition.hasLoadSaveMenu())
        {
            menu.addItem(3, TRANS("Load"));
            menu.addItem(4, TRANS("Save"));
        }
    }
    else if (index == 1)
    {
        // The table holds pairs of input and output codes: layout 2 is at entries 4 and 5.
        const int32_t* layouts = definition.getMainLayouts();
        const auto* processor = pluginHolder->processor.get();
        const int inputs = firstBusChannels(processor, true);
        const int outputs = firstBusChannels(processor, false);
        for (int i = 0; i < definition.getMainLayoutCount(); ++i)
        {
            const int in = layouts[2 * i], out = layouts[2 * i + 1];
            const juce::String text =
                in == 0 ? channelSetName(out) : channelSetName(in) + " / " + channelSetName(out);
            const bool ticked = inputs == channelsOfLayoutCode(in) && outputs == channelsOfLayoutCode(out);
            // Item ids start at 1 because a JUCE popup menu returns 0 for no choice;
            // menuItemSelected takes the 1 off again.
            menu.addItem(i + 1, text, true, ticked);
        }
    }
    return menu;
}

void StandaloneFilterWindow::menuItemSelected(int id, int index)
{
    if (index == 0)
    {
        if (id == 1)
            pluginHolder->showAudioSettingsDialog();
        else if (id == 3)
            pluginHolder->askUserToLoadState({});
        else if (id == 4)
            pluginHolder->askUserToSaveState({});
    }
    else if (index == 1)
    {
        // The layout's place in the menu is used as the holder's configuration index, so both
        // lists must keep the same order.
        pluginHolder->setChannelConfiguration(id - 1);
        menuItemsChanged();
    }
}

// ----- content ---------------------------------------------------------------------------------

StandaloneFilterWindow::MainContentComponent::NotificationArea::NotificationArea(
    juce::Button::Listener* listener)
    : notificationLabel("notification", "Audio input is muted to avoid feedback loop"),
      settingsButton("Settings...")
{
    setOpaque(true);
    notificationLabel.setColour(juce::Label::textColourId, juce::Colour(0xff000000));
    settingsButton.addListener(listener);
    addAndMakeVisible(notificationLabel);
    addAndMakeVisible(settingsButton);
}

void StandaloneFilterWindow::MainContentComponent::NotificationArea::paint(juce::Graphics& g)
{
    auto r = getLocalBounds();
    g.setColour(juce::Colour(0xffb8860b));
    g.fillRect(r.removeFromBottom(std::min(1, r.getHeight())));
    g.setColour(juce::Colour(0xfffafad2));
    g.fillRect(r);
}

void StandaloneFilterWindow::MainContentComponent::NotificationArea::resized()
{
    auto r = getLocalBounds().reduced(5);
    settingsButton.setBounds(r.removeFromRight(std::min(70, r.getWidth())));
    notificationLabel.setBounds(r);
}

StandaloneFilterWindow::MainContentComponent::MainContentComponent(StandaloneFilterWindow& w)
    : owner(w), notification(this)
{
    createEditor();
    addChildComponent(notification);
    auto* holder = owner.getPluginHolder();
    // Without both inputs and outputs there is no loop to warn of, so the strip stays hidden and
    // the mute value is not followed.
    if (holder->processorHasPotentialFeedbackLoop)
    {
        holder->shouldMuteInput.addListener(this);
        shouldShowNotification = bool(holder->shouldMuteInput.getValue());
    }
    showNotification(shouldShowNotification);
}

StandaloneFilterWindow::MainContentComponent::~MainContentComponent()
{
    owner.getPluginHolder()->shouldMuteInput.removeListener(this);
    if (editor != nullptr)
    {
        editor->removeComponentListener(this);
        // The processor must forget its active editor before the editor is deleted, or it would
        // keep a dangling pointer.
        if (auto* processor = owner.getPluginHolder()->processor.get())
            processor->editorBeingDeleted(editor.get());
        editor.reset();
    }
}

void StandaloneFilterWindow::MainContentComponent::createEditor()
{
    auto* processor = owner.getPluginHolder()->processor.get();
    if (processor == nullptr)
        return;
    juce::AudioProcessorEditor* made = processor->hasEditor()
                                           ? processor->createEditorIfNeeded()
                                           : new juce::GenericAudioProcessorEditor(*processor);
    if (editor != nullptr)
    {
        editor->removeComponentListener(this);
        processor->editorBeingDeleted(editor.get());
    }
    editor.reset(made);
    if (editor != nullptr)
    {
        editor->addComponentListener(this);
        // Called by hand to take the editor's first size, since it was set before this listener
        // was added.
        componentMovedOrResized(*editor, false, true);
        addAndMakeVisible(*editor);
    }
}

// The editor's bounds after its transform, in the content's coordinates. An editor of 400 by 300
// scaled by 2 gives 800 by 600. Callers make sure that there is an editor.
juce::Rectangle<int> StandaloneFilterWindow::MainContentComponent::editorArea() const
{
    return getLocalArea(editor.get(), editor->getLocalBounds());
}

void StandaloneFilterWindow::MainContentComponent::showNotification(bool show)
{
    // Set before setSize, because resized() reads it to decide whether the strip takes room.
    shouldShowNotification = show;
    notification.setVisible(show);
    if (editor == nullptr)
        return;
    // Read before the limits change, since new limits can resize the window and with it the
    // editor.
    const auto e = editorArea();
    if (editor->getConstrainer() != nullptr)
        updateResizeLimits();
    setSize(e.getWidth(), e.getHeight() + (show ? notificationHeight : 0));
}

// Turns the editor's limits into window limits by adding borders, frame and, while it shows, the
// strip: a minimum height of 200 without borders becomes 230.
void StandaloneFilterWindow::MainContentComponent::updateResizeLimits()
{
    auto* c = editor->getConstrainer();
    const int extra = shouldShowNotification ? notificationHeight : 0;
    const auto b = owner.getContentComponentBorder();
    const auto f = nativeFrame(owner);
    const int h = b.getLeftAndRight() + f.getLeftAndRight();
    const int v = b.getTopAndBottom() + f.getTopAndBottom() + extra;
    owner.setResizeLimits(std::max(10, c->getMinimumWidth() + h), std::max(10, c->getMinimumHeight() + v),
                          c->getMaximumWidth() + h, c->getMaximumHeight() + v);
}

// Keeps the content as large as the editor plus strip. setSize leads to resized(), which sets the
// editor's bounds and can bring the call back here; the round ends when the sizes no longer
// change, as JUCE then sends no further notice.
void StandaloneFilterWindow::MainContentComponent::componentMovedOrResized(juce::Component&, bool, bool)
{
    if (editor == nullptr)
        return;
    const auto e = editorArea();
    setSize(e.getWidth(), e.getHeight() + (shouldShowNotification ? notificationHeight : 0));
}

void StandaloneFilterWindow::MainContentComponent::resized()
{
    auto r = getLocalBounds();
    if (shouldShowNotification)
        notification.setBounds(r.removeFromTop(std::min(notificationHeight, r.getHeight())));
    if (editor != nullptr)
    {
        // Editor bounds are set before its transform, so the free area is mapped back. At a scale
        // of 2, an area of 800 by 600 below the strip at y 30 gives bounds of 400 by 300 at y 15,
        // which the transform shows in the right place.
        const auto inverse = editor->getTransform().inverted();
        const auto area = r.toFloat().transformedBy(inverse);
        const auto topLeft = r.getTopLeft().toFloat().transformedBy(inverse);
        editor->setBounds(juce::roundToInt(topLeft.x), juce::roundToInt(topLeft.y),
                          juce::roundToInt(area.getWidth()), juce::roundToInt(area.getHeight()));
    }
}

void StandaloneFilterWindow::MainContentComponent::valueChanged(juce::Value& value)
{
    showNotification(bool(value.getValue()));
}

void StandaloneFilterWindow::MainContentComponent::buttonClicked(juce::Button*)
{
    owner.getPluginHolder()->showAudioSettingsDialog();
}

} // namespace zeq
