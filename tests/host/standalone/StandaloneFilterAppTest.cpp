/*
 * Runs the whole standalone application object on the offline device with a probe plug-in inside.
 * SetUp() chooses the device in the user settings, lets initialise() build the main window and
 * takes the probe from the window's holder. The tests then pass command lines in, directly through
 * anotherInstanceStarted() or over the instance channel, and read from the probe what state it was
 * given. TearDown() shuts the application down unless the test has already done so.
 */
#include "StandaloneTestSupport.h"

#include "host/standalone/StandaloneFilterApp.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zeq::standalonetest
{
namespace
{

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = std::make_unique<StandaloneFilterApp>();
        // Has to come before initialise(), which creates the window and its holder, so that they
        // start on the offline device.
        selectOfflineDevice(*app->getApplicationProperties().getUserSettings());
        app->initialise({});
        ASSERT_NE(app->getMainWindow(), nullptr);
        // Borrowed from the plug-in holder of the main window, so it must not be used after the
        // application has shut down.
        probe = probeOf(*app->getMainWindow()->getPluginHolder());
        ASSERT_NE(probe, nullptr);
        folder = zeq::test::makeUniqueTempFolder("zeq-standalone-app");
    }

    void TearDown() override
    {
        // The settings file test shuts down and drops the application itself; the null check keeps
        // shutdown() from being called on it again.
        if (app != nullptr)
            app->shutdown();
        app.reset();
        // This JUCE value is shared by the whole process and reads standalone while the
        // application runs, so it is put back for the tests that follow.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType =
            juce::AudioProcessor::wrapperType_Undefined;
        folder.deleteRecursively();
    }

    // Members are built in the order they are declared: the atoms exist before JUCE starts its
    // GUI, and gui outlives app, which needs it.
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<StandaloneFilterApp> app;
    ProbePlugin* probe = nullptr;
    juce::File folder;
};

TEST_F(AppTest, NamesAndSettingsFileComeFromTheProduct)
{
    EXPECT_EQ(app->getApplicationName(), "StandaloneTest");
    EXPECT_EQ(app->getApplicationVersion(), "1.0.0");
    EXPECT_TRUE(app->moreThanOneInstanceAllowed()); // one instance is kept by the instance channel
    EXPECT_EQ(juce::PluginHostType::getPluginLoadedAs(), juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ(probe->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE(app->getMainWindow()->isVisible());
    EXPECT_EQ(StandalonePluginHolder::getInstance(), app->getMainWindow()->getPluginHolder());

    // The expected settings path is built from this variable, so the test stops here if the
    // environment does not set it.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const auto file = StandaloneFilterApp::settingsOptions().getDefaultFile();
    EXPECT_EQ(file,
              juce::File(config).getChildFile("StandaloneTest").getChildFile("StandaloneTest.settings"));
    // The file is read only after the application is gone, by which time the window position and
    // the device setup must have been written.
    app->shutdown();
    app.reset();
    ASSERT_TRUE(file.existsAsFile());
    juce::PropertiesFile written(file, StandaloneFilterApp::settingsOptions());
    EXPECT_TRUE(written.containsKey("windowX"));
    EXPECT_TRUE(written.containsKey("audioSetup"));
}

TEST_F(AppTest, CommandLineFileIsLoadedAsState)
{
    const auto file = folder.getChildFile("named.state");
    file.replaceWithText("state from the command line");
    app->anotherInstanceStarted("\"" + file.getFullPathName() + "\"");
    EXPECT_EQ(probe->state, "state from the command line");
    EXPECT_EQ(app->getStatePath(), file.getFullPathName());
    // A second start hands its file to this instance; the window stays the one.
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 1);
}

TEST_F(AppTest, SecondStartOpensItsFileInTheRunningInstance)
{
    const auto file = folder.getChildFile("second start.state");
    file.replaceWithText("from the second start");
    // Plays the part of a second process on the application's own socket file. Its listen() must
    // fail because the running application already listens there.
    zeq::InstanceChannel secondStart(StandaloneFilterApp::instanceSocketFile());
    EXPECT_FALSE(secondStart.listen([](const juce::String&) {}));
    // The file name contains a space, so the quotes are needed to keep it one argument.
    ASSERT_TRUE(secondStart.send("\"" + file.getFullPathName() + "\""));
    ASSERT_TRUE(zeqtest::pumpUntil([this] { return probe->stateLoads == 1; }));
    EXPECT_EQ(probe->state, "from the second start");
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 1);
}

TEST_F(AppTest, RelativeNamesAreFoundInTheWorkingFolder)
{
    // The working folder belongs to the whole process, so it is restored right after the call,
    // before any check. The full path is still expected, which shows that the name was resolved
    // during the call.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    folder.getChildFile("relative.state").replaceWithText("relative");
    app->anotherInstanceStarted("relative.state");
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ(probe->state, "relative");
    EXPECT_EQ(app->getStatePath(), folder.getChildFile("relative.state").getFullPathName());
}

TEST_F(AppTest, MissingFileOnlyRecordsThePath)
{
    const auto missing = folder.getChildFile("missing.state");
    app->anotherInstanceStarted(missing.getFullPathName());
    EXPECT_EQ(app->getStatePath(), missing.getFullPathName());
    EXPECT_EQ(probe->stateLoads, 0);
    // An empty command line names no file and leaves the recorded path as it was.
    app->anotherInstanceStarted("");
    EXPECT_EQ(app->getStatePath(), missing.getFullPathName());
}

TEST_F(AppTest, OnlyTheLowerCaseBankExtensionIsTakenForABank)
{
    // Capitals: not a bank, so the bytes go to the plug-in.
    const auto upper = folder.getChildFile("BANK.ZFB");
    upper.replaceWithText("not a bank");
    app->anotherInstanceStarted(upper.getFullPathName());
    EXPECT_EQ(probe->stateLoads, 1);
    EXPECT_EQ(probe->state, "not a bank");

    // A ".zfb" file that no volume creator takes is ignored, without a message.
    const auto lower = folder.getChildFile("bank.zfb");
    lower.replaceWithText("no container inside");
    app->anotherInstanceStarted(lower.getFullPathName());
    // The count stays at 1 from the file before, so the contents of this one never reached the
    // plug-in as state.
    EXPECT_EQ(probe->stateLoads, 1);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// Quitting with a modal component open takes two steps: systemRequestedQuit() first dismisses the
// dialog without stopping the message loop, and the stop message follows only while the loop is
// pumped.
TEST_F(AppTest, QuitWaitsForOpenDialogsToClose)
{
    juce::Component dialog;
    dialog.setSize(100, 100);
    dialog.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    dialog.enterModalState();
    app->systemRequestedQuit();
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_FALSE(dialog.isCurrentlyModal(false));
    ASSERT_TRUE(
        zeqtest::pumpUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));

    // The window's close button asks for the same quit.
    app->getMainWindow()->closeButtonPressed();
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

} // namespace
} // namespace zeq::standalonetest
