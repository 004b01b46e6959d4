/*
 * Checks where the warning about a failed file copy ends up: in an alert box if a JUCE message
 * manager exists, otherwise in the log. A recorder stands in for the alert runner, and the helper
 * that provokes the failure returns the text to expect.
 */
#include "ui/widgets/ReferencedFileAlerts.h"

#include "engine/elements/ReferencedFiles.h"
#include "ui/widgets/AlertRunner.h"

#include "support/FailedFileCopy.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

using namespace zeq;

namespace
{

struct Recorder : AlertRunner
{
    void show(const AlertRequest& request) override { shown.push_back(request); }
    std::vector<AlertRequest> shown;
};

struct LogRecorder : juce::Logger
{
    void logMessage(const juce::String& message) override { lines.push_back(message.toStdString()); }
    std::vector<std::string> lines;
};

struct ReferencedFileAlerts : testing::Test
{
    juce::File folder = zeq::test::makeUniqueTempFolder("zeq_alerts");

    void SetUp() override
    {
        ASSERT_TRUE(folder.isDirectory());
        installReferencedFileAlerts();
    }
    void TearDown() override
    {
        // The handler was installed outside the fixture object and would outlive it unless cleared
        // here.
        setReferencedFileWarningHandler({});
        folder.deleteRecursively();
    }
};

} // namespace

// The saving thread only queues the box; the message thread shows it, with the engine's texts.
TEST_F(ReferencedFileAlerts, AFailedCopyShowsAWarningBoxLaterOnTheMessageThread)
{
    // Creates the message manager for this test alone; the test below requires that none exists.
    juce::ScopedJuceInitialiser_GUI gui;
    Recorder recorder;
    ScopedAlertRunner scoped(recorder);
    const std::string expected = zeq::test::provokeFailedFileCopy(folder);
    EXPECT_TRUE(recorder.shown.empty());
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !recorder.shown.empty(); }));
    // Keeps the loop running a little longer, so a second box would show up in the count.
    zeqtest::pumpFor(20);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(recorder.shown[0].title.toStdString(), "Error");
    EXPECT_EQ(recorder.shown[0].message.toStdString(), expected);
}

TEST_F(ReferencedFileAlerts, WithoutAMessageThreadTheWarningGoesToTheLog)
{
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    Recorder recorder;
    ScopedAlertRunner scoped(recorder);
    LogRecorder log;
    juce::Logger::setCurrentLogger(&log);
    const std::string expected = zeq::test::provokeFailedFileCopy(folder);
    // The logger is a local object that JUCE doesn't own, so it must be detached before it goes
    // out of scope.
    juce::Logger::setCurrentLogger(nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Error: " + expected});
    EXPECT_TRUE(recorder.shown.empty());
}
