#pragma once

#include "host/standalone/InstanceChannel.h"
#include "host/standalone/StandaloneFilterWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

// The application object of a product's standalone program: one instance, its settings file,
// the main window, a file named on the command line (a sound bank to mount or a state to load)
// and quitting when the plug-in allows it.
class StandaloneFilterApp : public juce::JUCEApplication
{
public:
    StandaloneFilterApp();
    ~StandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    // One instance runs: a later start hands its command line over the instance channel and
    // ends. (JUCE's own hand-over, which this would choose, does nothing on Linux and would drop
    // the later start's file.)
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    virtual StandaloneFilterWindow* createWindow();

    // The settings file's options: named after the application with the suffix ".settings", in
    // a folder of that name in the user's configuration folder.
    static juce::PropertiesFile::Options settingsOptions();
    // Where the running instance listens for later starts: beside the settings file.
    static juce::File instanceSocketFile();

    StandaloneFilterWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    juce::ApplicationProperties& getApplicationProperties() noexcept { return appProperties; }
    const juce::String& getStatePath() const noexcept { return statePath; }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    std::unique_ptr<InstanceChannel> instances;
    juce::String statePath;
};

// The application that a product's standalone program runs.
juce::JUCEApplicationBase* createStandaloneApplication();

} // namespace zeq
