// Files from the operating system and engine paths dragged inside the editor reach a component
// as one list of paths.

#include "ui/widgets/PathDragAndDropTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zeq::Path;
using zeq::PathDragAndDropTarget;

namespace
{

std::string joined(const std::vector<Path>& paths)
{
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i)
        out += (i ? "|" : "") + paths[i].toStdString();
    return out + "]";
}

// Records every call it receives as "<call> <x>,<y> [path|path]".
struct Recorder : juce::Component, PathDragAndDropTarget
{
    bool isInterestedInPathDrag(const std::vector<Path>& paths) override
    {
        calls.push_back("interested " + joined(paths));
        return acceptOnly.empty() || (paths.size() == 1 && paths[0].toStdString() == acceptOnly);
    }
    void pathDragEnter(const std::vector<Path>& paths, int x, int y) override { record("enter", paths, x, y); }
    void pathDragMove(const std::vector<Path>& paths, int x, int y) override { record("move", paths, x, y); }
    void pathDragExit(const std::vector<Path>& paths) override { calls.push_back("exit " + joined(paths)); }
    void pathsDropped(const std::vector<Path>& paths, int x, int y) override { record("drop", paths, x, y); }
    bool shouldDrawPathDragImage() override { return drawImage; }

    void record(const char* what, const std::vector<Path>& paths, int x, int y)
    {
        calls.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) + " " + joined(paths));
    }

    std::vector<std::string> calls;
    std::string acceptOnly;
    bool drawImage = true;
};

// Implements the drop alone and keeps every other default.
struct DropOnly : juce::Component, PathDragAndDropTarget
{
    void pathsDropped(const std::vector<Path>& paths, int, int) override { dropped = joined(paths); }
    std::string dropped;
};

juce::DragAndDropTarget::SourceDetails item(const juce::String& description, juce::Point<int> at = {7, 9})
{
    return juce::DragAndDropTarget::SourceDetails(juce::var(description), nullptr, at);
}

} // namespace

TEST(PathDragAndDropTarget, FileDropsArriveAsPathsInOrder)
{
    Recorder target;
    const juce::StringArray files{"C:\\Samples\\kick.wav", "/home/user/env\\lfo.env", "/tmp/plain.mid"};
    const std::string paths = "[C:/Samples/kick.wav|/home/user/env/lfo.env|/tmp/plain.mid]";
    EXPECT_TRUE(target.isInterestedInFileDrag(files));
    target.fileDragEnter(files, 3, 4);
    target.fileDragMove(files, 5, 6);
    target.fileDragExit(files);
    target.filesDropped(files, 8, 9);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"interested " + paths, "enter 3,4 " + paths,
                                                       "move 5,6 " + paths, "exit " + paths,
                                                       "drop 8,9 " + paths}));

    // The component's own choice decides the file drag too.
    target.acceptOnly = "/tmp/a.env";
    EXPECT_FALSE(target.isInterestedInFileDrag(files));
    EXPECT_TRUE(target.isInterestedInFileDrag(juce::StringArray{"/tmp/a.env"}));
    // UTF-8 names pass through unchanged.
    EXPECT_EQ(joined(PathDragAndDropTarget::pathsFromFiles(juce::StringArray{juce::String::fromUTF8("/t/\xc3\xa9t\xc3\xa9.wav")})),
              "[/t/\xc3\xa9t\xc3\xa9.wav]");
}

TEST(PathDragAndDropTarget, DescriptionsGiveOnePathPerLine)
{
    struct Case
    {
        const char* description;
        const char* paths;
    };
    const Case cases[] = {
        {"zeq::Path|/a/b.env", "[/a/b.env]"},
        {"zeq::Path|/a/b.env\nzeq::Path|$Resource/x.shp\nzeq::Path|C:\\m\\n.mid",
         "[/a/b.env|$Resource/x.shp|C:/m/n.mid]"},
        {"zeq::Path|", "[]"},                 // the marker and separator alone: an empty path
        {"zeq::Path", "[]"},                  // shorter than marker and separator: empty too
        {"zeq::Path|/a\nzeq\nzeq::Path|/b", "[/a||/b]"}, // a short line in between
        {"zeq::Path|/a\n", "[/a|]"},          // a final line feed ends in an empty line
        {"zeq::Path\t/tab", "[/tab]"},        // the separator is not examined
        {"zeq::Path\xe2\x80\xa2/bullet", "[/bullet]"}, // nor is a separator outside ASCII cut apart
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8(c.description);
        EXPECT_TRUE(PathDragAndDropTarget::isPathDescription(text)) << c.description;
        const auto paths = PathDragAndDropTarget::pathsFromDescription(text);
        // Every description has at least one line, so "[]" is one empty path.
        ASSERT_FALSE(paths.empty()) << c.description;
        EXPECT_EQ(joined(paths), c.paths) << c.description;
    }
}

TEST(PathDragAndDropTarget, MarkedItemDragsReachTheComponent)
{
    Recorder target;
    const auto details = item("zeq::Path|/a.env\nzeq::Path|/b.shp", {12, 34});
    EXPECT_TRUE(target.isInterestedInDragSource(details));
    target.itemDragEnter(details);
    target.itemDragMove(details);
    target.itemDragExit(details);
    target.itemDropped(details);
    const std::string paths = "[/a.env|/b.shp]";
    EXPECT_EQ(target.calls, (std::vector<std::string>{"interested " + paths, "enter 12,34 " + paths,
                                                       "move 12,34 " + paths, "exit " + paths,
                                                       "drop 12,34 " + paths}));
    EXPECT_TRUE(target.shouldDrawDragImageWhenOver());
    target.drawImage = false;
    EXPECT_FALSE(target.shouldDrawDragImageWhenOver());

    target.acceptOnly = "/only.env";
    EXPECT_FALSE(target.isInterestedInDragSource(details));
    EXPECT_TRUE(target.isInterestedInDragSource(item("zeq::Path:/only.env")));
}

TEST(PathDragAndDropTarget, UnmarkedItemDragsAreRefused)
{
    for (const char* description : {"", "/tmp/file.env", "zeq::Pat|/x", "ZEQ::PATH|/x", " zeq::Path|/x", "Path|/x"})
    {
        Recorder target;
        const auto details = item(description);
        EXPECT_FALSE(target.isInterestedInDragSource(details)) << description;
        target.itemDragEnter(details);
        target.itemDragMove(details);
        target.itemDragExit(details);
        EXPECT_TRUE(target.calls.empty()) << description;
    }
    // A drop is parsed without the test: it only reaches a target that declared interest.
    Recorder target;
    target.itemDropped(item("abcdefghij/x", {1, 2}));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"drop 1,2 [/x]"}));
}

TEST(PathDragAndDropTarget, DefaultsAcceptEveryDrag)
{
    DropOnly target;
    EXPECT_TRUE(target.isInterestedInFileDrag(juce::StringArray{"/a.txt", "/b.bin"}));
    EXPECT_TRUE(target.isInterestedInFileDrag(juce::StringArray{}));
    EXPECT_TRUE(target.isInterestedInDragSource(item("zeq::Path|/anything")));
    EXPECT_TRUE(target.isInterestedInDragSource(item("zeq::Path")));
    EXPECT_FALSE(target.isInterestedInDragSource(item("no marker")));
    EXPECT_TRUE(target.shouldDrawDragImageWhenOver());
    // Enter, move and exit do nothing by default; the drop arrives.
    target.fileDragEnter(juce::StringArray{"/a.txt"}, 1, 1);
    target.itemDragMove(item("zeq::Path|/a"));
    target.fileDragExit(juce::StringArray{"/a.txt"});
    EXPECT_TRUE(target.dropped.empty());
    target.filesDropped(juce::StringArray{"D:\\x.env"}, 0, 0);
    EXPECT_EQ(target.dropped, "[D:/x.env]");
    target.itemDropped(item("zeq::Path|/y.shp"));
    EXPECT_EQ(target.dropped, "[/y.shp]");
}
