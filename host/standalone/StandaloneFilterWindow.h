#pragma once

#include "host/standalone/StandalonePluginHolder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zeq
{

class StandaloneFilterWindow;

// Lets the user resize the window within the editor's minimum size, counting the window's own
// borders, title bar and frame.
class ComponentBoundsConstrainerFwd : public juce::ComponentBoundsConstrainer
{
public:
    ComponentBoundsConstrainerFwd(StandaloneFilterWindow& window, juce::ComponentBoundsConstrainer* wrapped);

    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                     const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                     bool isStretchingBottom, bool isStretchingRight) override;
    void resizeStart() override;
    void resizeEnd() override;
    void applyBoundsToComponent(juce::Component&, juce::Rectangle<int> bounds) override;

private:
    void updateMinimumSize();

    StandaloneFilterWindow& window;
    juce::ComponentBoundsConstrainer* wrapped;
};

// The standalone program's main window: the plug-in's editor under a File and a Configuration
// menu, with a strip telling that the audio input is muted. It owns the holder and remembers
// its position in the holder's settings.
class StandaloneFilterWindow : public juce::DocumentWindow, public juce::MenuBarModel
{
public:
    StandaloneFilterWindow(const juce::String& title, juce::Colour backgroundColour,
                           juce::PropertySet* settings, bool takeOwnershipOfSettings,
                           const juce::String& preferredDefaultDeviceName,
                           const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                           const std::vector<ChannelConfiguration>& channels, bool autoOpenMidiDevices);
    ~StandaloneFilterWindow() override;

    void parentHierarchyChanged() override;
    void resized() override { juce::DocumentWindow::resized(); }
    void closeButtonPressed() override;
    virtual StandalonePluginHolder* getPluginHolder() { return pluginHolder.get(); }

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    // The name of a channel-layout code ("Stereo"; empty for a code without one).
    static juce::String channelSetName(int code);
    // How many channels a layout code stands for.
    static int channelsOfLayoutCode(int code);
    // The window's top-left corner: (x, y) pulled into the user area, for a window of w by h.
    static juce::Point<int> clampedPosition(juce::Rectangle<int> userArea, int x, int y, int w, int h);
    static juce::Point<int> centredPosition(juce::Rectangle<int> userArea, int w, int h);

    class MainContentComponent;
    MainContentComponent* getMainContent() const;

private:
    void placeWindow();

    std::unique_ptr<StandalonePluginHolder> pluginHolder;
    std::unique_ptr<ComponentBoundsConstrainerFwd> constrainer;

    JUCE_DECLARE_NON_COPYABLE(StandaloneFilterWindow)
};

class StandaloneFilterWindow::MainContentComponent : public juce::Component,
                                                     private juce::Value::Listener,
                                                     private juce::Button::Listener,
                                                     private juce::ComponentListener
{
public:
    static constexpr int notificationHeight = 30;

    explicit MainContentComponent(StandaloneFilterWindow& owner);
    ~MainContentComponent() override;

    void resized() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    bool isShowingNotification() const noexcept { return shouldShowNotification; }
    juce::Component& getNotificationArea() noexcept { return notification; }
    juce::Button& getSettingsButton() noexcept { return notification.settingsButton; }

private:
    class NotificationArea : public juce::Component
    {
    public:
        explicit NotificationArea(juce::Button::Listener* settingsButtonListener);
        void paint(juce::Graphics&) override;
        void resized() override;

        juce::Label notificationLabel;
        juce::TextButton settingsButton;
    };

    void valueChanged(juce::Value&) override;
    void buttonClicked(juce::Button*) override;
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void createEditor();
    void showNotification(bool show);
    void updateResizeLimits();
    juce::Rectangle<int> editorArea() const;

    StandaloneFilterWindow& owner;
    NotificationArea notification;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool shouldShowNotification = false;
};

} // namespace zeq
