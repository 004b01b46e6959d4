/*
 * Checks that a request goes to the runner installed last, that a nested runner hands back to the
 * one below it when its scope ends, and that a cancelled choice reaches the callback as an empty
 * file.
 */
#include "ui/widgets/FileChooserRunner.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zeq;

namespace
{

// Answers inside the call itself, so a test can compare the chosen file right after chooseFile
// without running a message loop.
struct Recorder : FileChooserRunner
{
    void choose(const FileChooserRequest& request, Done done) override
    {
        titles.push_back(request.title.toStdString());
        if (done)
            done(answer);
    }
    std::vector<std::string> titles;
    juce::File answer;
};

} // namespace

TEST(FileChooserRunner, InstalledRunnersAnswerInTurnAndGiveWayWhenGone)
{
    Recorder outer;
    outer.answer = juce::File("/tmp/outer.fxps");
    Recorder inner;
    FileChooserRunner& screen = FileChooserRunner::current();
    juce::File chosen;
    {
        ScopedFileChooserRunner a(outer);
        EXPECT_EQ(&FileChooserRunner::current(), &outer);
        {
            ScopedFileChooserRunner b(inner);
            FileChooserRequest request;
            request.title = "Inner";
            chooseFile(request, [&](const juce::File& f) { chosen = f; });
            EXPECT_EQ(chosen, juce::File()); // cancelled
        }
        FileChooserRequest request;
        request.title = "Outer";
        chooseFile(request, [&](const juce::File& f) { chosen = f; });
        EXPECT_EQ(chosen, juce::File("/tmp/outer.fxps"));
    }
    EXPECT_EQ(&FileChooserRunner::current(), &screen);
    // Each list holds one title: the outer runner heard nothing while the inner one was installed
    // over it.
    EXPECT_EQ(inner.titles, std::vector<std::string>{"Inner"});
    EXPECT_EQ(outer.titles, std::vector<std::string>{"Outer"});
}
