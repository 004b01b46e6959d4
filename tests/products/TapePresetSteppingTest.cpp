// The order of a preset tree: the first preset, stepping forwards and backwards without
// wrapping, files of other kinds stepped over, and the user folders.

#include "TapePresetRig.h"

#include "products/tapeeditor/PresetFolders.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace zeq;
using zeqtest::TapePresetTest;

namespace
{

// Lays out a factory and a user tree in the rig's private folder. The helper walk() collects
// successive results of adjacentPresetFile(), and rel() shortens them for comparison.
class PresetSteppingTest : public TapePresetTest
{
protected:
    void SetUp() override
    {
        // The base creates the private folder, so it must run before the first file is written.
        TapePresetTest::SetUp();
        // The names exercise sorting and filtering: "Jet 2" and "Jet 10" sort differently as text
        // and as numbers, and notes.txt and Abyss.FXPS must be passed over.
        for (const char* f :
             {"factory/01 Classic/Classic Drive.fxps", "factory/01 Classic/classic wide.fxps",
              "factory/01 Classic/notes.txt", "factory/02 Jet/Jet 10.fxps", "factory/02 Jet/Jet 2.fxps",
              "factory/02 Jet/Deep/Abyss.FXPS", "factory/02 Jet/Deep/Trench.fxps",
              "factory/10 Last/Omega.fxps", "factory/9 Ninth/Nine.fxps", "factory/Loose.fxps",
              "user/Mine 1.fxps", "user/Mine 01.fxps", "user/Sub/Theirs.fxps"})
            writeText(f, "<ModulePreset/>");
        ASSERT_TRUE(file("factory/Empty").createDirectory().wasOk());
    }

    std::string rel(const Path& p) const
    {
        const std::string base = path().toStdString() + "/";
        const std::string s = p.toStdString();
        // Searching backwards from position 0 is a prefix test. A path outside the folder comes
        // back whole, so a stray result is easy to see.
        return s.rfind(base, 0) == 0 ? s.substr(base.size()) : s;
    }

    // Every step from start until the walk ends.
    std::vector<std::string> walk(const Path& start, bool backwards) const
    {
        std::vector<std::string> out;
        Path at = start;
        // Fifty steps are far more than the tree has files. Stepping that wrapped round would
        // therefore end in a list that fails the comparison, not in an endless loop.
        for (int guard = 0; guard < 50; ++guard)
        {
            // The factory folder is passed without a trailing slash and the user folder with one;
            // both forms have to work.
            const Path next =
                adjacentPresetFile(at, path("factory"), path("user/"), String(".fxps"), backwards);
            if (next.isEmpty())
                break;
            out.push_back(rel(next));
            at = next;
        }
        return out;
    }
};

} // namespace

TEST_F(PresetSteppingTest, FirstPresetOfATreeInNaturalOrder)
{
    EXPECT_EQ(rel(firstPresetFile(path("factory"), String(".fxps"))),
              "factory/01 Classic/Classic Drive.fxps");
    // The folder Deep comes before the files beside it. In it Abyss.FXPS is skipped, because the
    // extension must match in case, which leaves Trench.
    EXPECT_EQ(rel(firstPresetFile(path("factory/02 Jet"), String(".fxps"))),
              "factory/02 Jet/Deep/Trench.fxps");
    EXPECT_EQ(rel(firstPresetFile(path("user"), String(".fxps"))), "user/Mine 01.fxps");
    EXPECT_TRUE(firstPresetFile(path("factory/Empty"), String(".fxps")).isEmpty());
    EXPECT_TRUE(firstPresetFile(path("nowhere"), String(".fxps")).isEmpty());
}

TEST_F(PresetSteppingTest, NextWalksTheTreeAndStopsAtItsEnd)
{
    // The starting file is not listed, since walk() reports only the steps. Numbers go by value,
    // so 9 Ninth comes before 10 Last, and the walk ends at Loose.fxps without crossing into the
    // user tree.
    const std::vector<std::string> forwards = {"factory/01 Classic/classic wide.fxps",
                                               "factory/02 Jet/Deep/Trench.fxps",
                                               "factory/02 Jet/Jet 2.fxps",
                                               "factory/02 Jet/Jet 10.fxps",
                                               "factory/9 Ninth/Nine.fxps",
                                               "factory/10 Last/Omega.fxps",
                                               "factory/Loose.fxps"};
    EXPECT_EQ(walk(path("factory/01 Classic/Classic Drive.fxps"), false), forwards);
    // No wrap-around: nothing after the last one, nothing before the first.
    EXPECT_TRUE(walk(path("factory/Loose.fxps"), false).empty());
    EXPECT_TRUE(walk(path("factory/01 Classic/Classic Drive.fxps"), true).empty());

    // Starting at rbegin() + 1 drops Loose.fxps, where the backward walk begins. Classic Drive,
    // missing from the forward list as its start, is added at the end.
    std::vector<std::string> backwards(forwards.rbegin() + 1, forwards.rend());
    backwards.push_back("factory/01 Classic/Classic Drive.fxps");
    EXPECT_EQ(walk(path("factory/Loose.fxps"), true), backwards);
}

TEST_F(PresetSteppingTest, UserTreeAndPresetsFromElsewhere)
{
    // Folders before files: the sub-folder's preset comes first.
    EXPECT_EQ(walk(path("user/Sub/Theirs.fxps"), false),
              (std::vector<std::string>{"user/Mine 01.fxps", "user/Mine 1.fxps"}));
    EXPECT_EQ(walk(path("user/Mine 1.fxps"), true),
              (std::vector<std::string>{"user/Mine 01.fxps", "user/Sub/Theirs.fxps"}));
    // No preset, the defaults or a file from elsewhere: the first factory preset, either way.
    for (bool backwards : {false, true})
    {
        // None of these has a place in either tree, so there is no neighbour to step to and the
        // direction makes no difference.
        for (const Path& from : {Path(), Path(""), path("elsewhere/x.fxps")})
            EXPECT_EQ(
                rel(adjacentPresetFile(from, path("factory"), path("user/"), String(".fxps"), backwards)),
                "factory/01 Classic/Classic Drive.fxps");
        // Without factory presets the first user preset.
        EXPECT_EQ(rel(adjacentPresetFile(Path(), path("none"), path("user/"), String(".fxps"), backwards)),
                  "user/Mine 01.fxps");
        EXPECT_TRUE(
            adjacentPresetFile(Path(), path("none"), path("none2"), String(".fxps"), backwards).isEmpty());
    }
}

TEST_F(PresetSteppingTest, TheFactoryArchiveStartsWithClassicDrive)
{
    // Reads the product's own preset folder, not the temporary tree, so a preset that sorts ahead
    // of Classic Drive would fail here.
    const Path first = firstPresetFile(Path(factoryPresetFolder), String(presetFileExtension));
    EXPECT_EQ(first.toStdString(), "$Resource/resource/presets/01 Classic/Classic Drive.fxps");
    EXPECT_EQ(adjacentPresetFile(Path(), Path(factoryPresetFolder), path("user/"),
                                 String(presetFileExtension), false),
              first);
}

TEST(PresetUserFolders, UnderTheDocumentsFolder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File home = zeq::test::makeUniqueTempFolder("zeq-home");
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string saved = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    // Asked for only after HOME is replaced, so the folders made below land in the temporary home.
    const Path documents = userDocumentsFolder();
    const Path user = userPresetFolder("Wendrel", false);
    const Path tape = userPresetFolder("Wendrel", true);
    EXPECT_EQ(user.toStdString(), documents.toStdString() + "/ZEQ/Wendrel/User Presets/");
    EXPECT_EQ(tape.toStdString(), documents.toStdString() + "/ZEQ/Wendrel/Tape User Presets/");
    EXPECT_EQ(documents.toStdString().rfind(home.getFullPathName().toStdString(), 0), 0u);

    // No plug-in exists in this test, so it mounts the drives itself before looking at the file
    // system.
    VFSHolder::instance()->mountDrives();
    // Working out the path with userPresetFolder() creates nothing on disk.
    EXPECT_FALSE(user.info().exists);
    EXPECT_TRUE(ensureFolderExists(user)); // with its parents
    EXPECT_TRUE(user.info().isFolder);
    EXPECT_TRUE(ensureFolderExists(user)); // already there
    ::setenv("HOME", saved.c_str(), 1);
    home.deleteRecursively();
}
