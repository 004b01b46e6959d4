#include "host/standalone/OfflineAudioDevice.h"
#include "host/standalone/StandaloneFilterWindow.h"
#include "host/standalone/StandaloneSettingsPages.h"

#include "support/ImageSnapshots.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{

// The device set-up that makes the program open the offline device.
void selectOfflineDevice(juce::PropertySet& settings)
{
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", zeq::OfflineAudioIODeviceType::defaultTypeName);
    setup.setAttribute("audioOutputDeviceName", zeq::OfflineAudioIODeviceType::defaultTypeName);
    setup.setAttribute("audioInputDeviceName", zeq::OfflineAudioIODeviceType::defaultTypeName);
    setup.setAttribute("audioDeviceRate", 48000.0);
    setup.setAttribute("audioDeviceBufferSize", 512);
    settings.setValue("audioSetup", &setup);
}

// Waits for the child to end; its exit status, or -1 when it outlives the time.
int waitForExit(pid_t pid, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// The installed program as the user starts it: it finds its settings under the configuration
// folder, opens the device named there, plays for a few seconds and quits cleanly on a quit request.
TEST(WendrelStandalone, ProgramPlaysOnTheOfflineDeviceAndQuitsOnRequest)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";
    zeqtest::makeWindowManagerAtoms();
    const auto folder = zeq::test::makeUniqueTempFolder("zeq-wendrel-standalone");
    const auto settingsFile = folder.getChildFile("Wendrel").getChildFile("Wendrel.settings");
    {
        juce::PropertiesFile settings(settingsFile, juce::PropertiesFile::Options());
        selectOfflineDevice(settings);
        ASSERT_TRUE(settings.save());
    }
    const auto played = folder.getChildFile("played.wav");
    ::setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    ::setenv("ZEQ_OFFLINE_AUDIO_FILE", played.getFullPathName().toRawUTF8(), 1);
    // The program unloads system libraries (X11, ALSA's plug-ins) before a leak check could name
    // what they keep; its own code is leak-checked by the in-process tests.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string previousOptions = sanitizerOptions != nullptr ? sanitizerOptions : "";
    ::setenv("ASAN_OPTIONS", (previousOptions + ":detect_leaks=0").c_str(), 1);

    const std::string program = ZEQ_WENDREL_STANDALONE;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    // Three seconds of 24-bit stereo at 48000 Hz.
    const int64_t threeSeconds = 3 * 48000 * 2 * 3;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (played.getSize() < threeSeconds && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(played.getSize(), threeSeconds);

    // A second start hands its file to the running program and ends at once.
    const std::string stateArgument = folder.getChildFile("some.state").getFullPathName().toStdString();
    char* secondArgv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(stateArgument.c_str()),
                          nullptr};
    pid_t second = 0;
    ASSERT_EQ(::posix_spawn(&second, program.c_str(), nullptr, nullptr, secondArgv, environ), 0);
    EXPECT_EQ(waitForExit(second, 60), 0);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0); // the first still runs

    ::kill(pid, SIGINT);
    EXPECT_EQ(waitForExit(pid, 60), 0);

    ::unsetenv("ZEQ_OFFLINE_AUDIO_FILE");
    ::setenv("ASAN_OPTIONS", previousOptions.c_str(), 1);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(played), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_GE(reader->lengthInSamples, 3 * 48000);
    juce::AudioBuffer<float> audio(2, int(reader->lengthInSamples));
    ASSERT_TRUE(reader->read(&audio, 0, audio.getNumSamples(), 0, true, true));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(audio.getSample(c, i)));

    // Quitting saved the window's place beside the device set-up.
    juce::PropertiesFile after(settingsFile, juce::PropertiesFile::Options());
    EXPECT_TRUE(after.containsKey("windowX"));
    EXPECT_EQ(after.getXmlValue("audioSetup")->getStringAttribute("deviceType"), "Offline");
    folder.deleteRecursively();
}

// The main window over the Wendrel plug-in and the two pages of its settings dialog, as PNGs.
TEST(WendrelStandalone, WindowAndSettingsDialogSnapshots)
{
    zeqtest::makeWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = zeq::test::makeUniqueTempFolder("zeq-wendrel-window");
    juce::PropertiesFile settings(folder.getChildFile("Wendrel.settings"), juce::PropertiesFile::Options());
    selectOfflineDevice(settings);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    {
        zeq::StandaloneFilterWindow window(
            "Wendrel",
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            &settings, false, {}, nullptr, {{2, 2}, {1, 1}, {1, 2}}, false);
        window.setVisible(true);
        zeqtest::pumpFor(300);
        auto* content = window.getMainContent();
        ASSERT_NE(content, nullptr);
        ASSERT_NE(content->getEditor(), nullptr);
        EXPECT_TRUE(content->isShowingNotification());

        const auto image = zeqtest::renderComponent(window);
        const auto top = window.getLocalPoint(content, juce::Point<int>(2, 2));
        EXPECT_EQ(image.getPixelAt(top.x, top.y).getARGB(), 0xfffafad2u); // the muted-input strip
        EXPECT_TRUE(
            zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), "standalone-wendrel-window.png"));

        auto dialog = zeq::createSettingsDialogContent(*window.getPluginHolder(), 2, 2);
        auto* tabs = dynamic_cast<juce::TabbedComponent*>(dialog.get());
        ASSERT_NE(tabs, nullptr);
        dialog->setVisible(true);
        zeqtest::pumpFor(100);
        const auto device = zeqtest::renderComponent(*dialog);
        EXPECT_TRUE(
            zeqtest::writeSnapshot(device, juce::File(ZEQ_SNAPSHOT_DIR), "standalone-settings-device.png"));
        tabs->setCurrentTabIndex(1);
        zeqtest::pumpFor(100);
        const auto routing = zeqtest::renderComponent(*dialog);
        EXPECT_TRUE(zeqtest::imagesDiffer(device, routing));
        EXPECT_TRUE(
            zeqtest::writeSnapshot(routing, juce::File(ZEQ_SNAPSHOT_DIR), "standalone-settings-routing.png"));
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    folder.deleteRecursively();
}

} // namespace
