/*
 * Checks who shows an alert: the innermost installed runner, the one outside it once that scope
 * ends, and an alert window when none is installed. A recording runner stands in for the screen in
 * the first test, while the second opens a real window and needs the message loop to see it close.
 */
#include "ui/widgets/AlertRunner.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

using namespace zeq;

namespace
{

// Keeps the titles in the order shown and opens nothing, so the test can tell which runner
// received which alert.
struct Recorder : AlertRunner
{
    void show(const AlertRequest& request) override { titles.push_back(request.title.toStdString()); }
    std::vector<std::string> titles;
};

} // namespace

TEST(AlertRunner, InstalledRunnersShowInTurnAndGiveWayWhenGone)
{
    Recorder outer;
    Recorder inner;
    // Taken before anything is installed, to compare with the runner in charge after both scopes
    // have ended.
    AlertRunner& windows = AlertRunner::current();
    {
        ScopedAlertRunner a(outer);
        EXPECT_EQ(&AlertRunner::current(), &outer);
        {
            ScopedAlertRunner b(inner);
            AlertRequest request;
            request.title = "Inner";
            showAlert(request);
        }
        AlertRequest request;
        request.title = "Outer";
        showAlert(request);
    }
    EXPECT_EQ(&AlertRunner::current(), &windows);
    EXPECT_EQ(inner.titles, std::vector<std::string>{"Inner"});
    EXPECT_EQ(outer.titles, std::vector<std::string>{"Outer"});
}

// Without a runner of its own the box is an alert window with one button, shown without a modal
// loop: the call returns with the window up.
TEST(AlertRunner, WindowsShowTheMessageBox)
{
    zeqtest::makeWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    AlertRequest request;
    request.icon = juce::MessageBoxIconType::WarningIcon;
    request.title = "Error";
    request.message = "Couldn't save the file '/tmp/x.wav'";
    showAlert(request);
    // The window is not returned by the call, so it is found as the current modal component. The
    // cast gives null if something else is on top.
    auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    // The description joins title and message, so one comparison covers both texts.
    EXPECT_EQ(alert->getDescription(), "Error. Couldn't save the file '/tmp/x.wav'");
    EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(alert->getNumButtons(), 1);
    // Dismissed, the window deletes itself.
    alert->exitModalState(0);
    // Leaving the modal state closes the window through the message queue, so messages are pumped
    // until no top-level window remains.
    EXPECT_TRUE(zeqtest::pumpUntil([] { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }));
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}
