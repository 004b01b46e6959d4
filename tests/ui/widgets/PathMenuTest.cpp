/*
 * Builds popup menus from real files in a temporary folder and compares them as lists of text
 * rows. A test creates files, hands their root folder to a menu and flattens the result, so one
 * comparison covers nesting, order, ticks and ids together. The caller owns the id counter:
 * addFolder advances it by reference, and getPath turns an id back into the path of its file.
 */
#include "ui/widgets/PathMenu.h"

#include "utils/files/VFSHolder.h"

#include "support/MenuProbe.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zeq;
using zeqtest::MenuProbe;

namespace
{

class PathMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VFSHolder::instance()->mountDrives();
        root = zeq::test::makeUniqueTempFolder("zeq-pathmenu");
        // A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(root.isDirectory());
    }
    void TearDown() override { root.deleteRecursively(); }

    // An ASSERT leaves only this function, which is why it returns void; the calling test runs on
    // after a failure.
    void file(const char* relative)
    {
        const juce::File f = root.getChildFile(relative);
        ASSERT_TRUE(f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(f.replaceWithText("<ModulePreset/>"));
    }
    Path path(const char* relative = "") const
    {
        juce::String p = root.getFullPathName();
        // Without a name the result is the root itself, with no trailing slash.
        if (*relative != 0)
            p << "/" << relative;
        return Path(String::fromJuce(p));
    }

    // Two spaces per level, "+" for a tick, then the text, then "/" for a submenu or the id for an
    // item: a ticked item "a" with id 1 inside a submenu reads "  +a 1".
    static std::vector<std::string> describe(const juce::PopupMenu& menu)
    {
        std::vector<std::string> out;
        for (const auto& row : MenuProbe::rows(menu))
            out.push_back(std::string(size_t(row.depth) * 2, ' ') + (row.ticked ? "+" : "") + row.text +
                          (row.submenu ? "/" : " " + std::to_string(row.id)));
        return out;
    }

    juce::File root;
};

} // namespace

TEST_F(PathMenuTest, FoldersFirstThenFilesNumberedDepthFirst)
{
    // Created out of order, so the expected rows can't come from the order of creation.
    file("Bank A/b.fxps");
    file("Bank A/a.fxps");
    file("z.fxps");
    PathMenu menu{Path()};
    // Numbering goes on from the caller's counter: three files take 4, 5 and 6 and leave 7 for the
    // next item.
    int nextId = 4;
    menu.addFolder(nextId, path(), String(".fxps"), PathMenu::acceptAll);
    EXPECT_EQ(describe(menu.menu), (std::vector<std::string>{"Bank A/", "  a 4", "  b 5", "z 6"}));
    EXPECT_EQ(nextId, 7);
    EXPECT_EQ(menu.getPath(4), path("Bank A/a.fxps"));
    EXPECT_EQ(menu.getPath(6), path("z.fxps"));
    EXPECT_TRUE(menu.getPath(0).isEmpty());
    EXPECT_TRUE(menu.getPath(7).isEmpty());
}

TEST_F(PathMenuTest, NaturalOrderAndTicksOfTheCurrentFile)
{
    file("Bank A/a.fxps");
    file("Bank B/Track 10.fxps");
    file("Bank B/Track 9.fxps");
    file("Bank B/track 2.fxps");
    PathMenu menu(path("Bank A/a.fxps"));
    int nextId = 1;
    menu.addFolder(nextId, path(), String(".fxps"), PathMenu::acceptAll);
    // Digits compare by value and case is ignored: 2, 9, 10. A plain character comparison would
    // put "Track 10" first and "track 2" last.
    EXPECT_EQ(describe(menu.menu), (std::vector<std::string>{"+Bank A/", "  +a 1", "Bank B/", "  track 2 2",
                                                             "  Track 9 3", "  Track 10 4"}));
}

TEST_F(PathMenuTest, ExtensionListsAndNames)
{
    file("x.FXPS");
    file("readme");
    file("y.xml");
    struct Case
    {
        const char* extensions;
        std::vector<std::string> rows;
    };
    // A file that matches a list loses its extension in the row. ".*" also takes "readme", which
    // has none.
    const Case cases[] = {
        {".fxps", {"x 1"}},
        {".fxps;.xml", {"x 1", "y 2"}},
        {".*", {"readme 1", "x 2", "y 3"}},
        {"", {"readme 1", "x.FXPS 2", "y.xml 3"}}, // an empty list: every file under its full name
    };
    for (const Case& c : cases)
    {
        PathMenu menu{Path()};
        int nextId = 1;
        menu.addFolder(nextId, path(), String(c.extensions), PathMenu::acceptAll);
        EXPECT_EQ(describe(menu.menu), c.rows) << c.extensions;
    }
}

TEST_F(PathMenuTest, FiltersAndEmptyFolders)
{
    file("Empty/readme.txt");
    file("Skipped/a.fxps");
    file("a.fxps");
    file("b.fxps");
    // The filter sees folders and files alike; an emptied folder still shows.
    const PathMenu::Filter noSkipped = [](Path& p)
    {
        // Rejecting a folder drops its contents too: Skipped/a.fxps gets neither a row nor an id,
        // so the outer a.fxps is number 1.
        return !(p.fileName() == "Skipped") && !(p.fileName() == "b.fxps");
    };
    PathMenu menu{Path()};
    int nextId = 1;
    menu.addFolder(nextId, path(), String(".fxps"), noSkipped);
    EXPECT_EQ(describe(menu.menu), (std::vector<std::string>{"Empty/", "a 1"}));

    for (const char* hidden : {".DS_Store", ".git", "/x/.hidden.fxps"})
    {
        Path p(hidden);
        EXPECT_FALSE(PathMenu::skipHidden(p)) << hidden;
        EXPECT_TRUE(PathMenu::acceptAll(p)) << hidden;
    }
    // Only the last part of the path counts, so a file inside the hidden folder ".y" is shown.
    for (const char* shown : {"a.fxps", "/x/.y/z.fxps", "Bank A"})
    {
        Path p(shown);
        EXPECT_TRUE(PathMenu::skipHidden(p)) << shown;
    }
}

TEST_F(PathMenuTest, SubMenusOfOtherMenusKeepTheirPaths)
{
    file("a.fxps");
    file("b.fxps");
    PathMenu inner{Path()};
    // Starts at 10 to keep clear of id 1, which the outer menu uses for its own item.
    int nextId = 10;
    inner.addFolder(nextId, path(), String(".fxps"), PathMenu::acceptAll);
    PathMenu outer{Path()};
    outer.menu.addItem(1, "Own item");
    outer.addSubMenu("More", inner, true);
    EXPECT_EQ(describe(outer.menu), (std::vector<std::string>{"Own item 1", "More/", "  a 10", "  b 11"}));
    EXPECT_EQ(outer.getPath(11), path("b.fxps"));
    // An item added straight to the popup menu has an id but no path.
    EXPECT_TRUE(outer.getPath(1).isEmpty());
}

TEST_F(PathMenuTest, AFolderThatCannotBeListedAddsNothing)
{
    PathMenu menu{Path()};
    int nextId = 3;
    menu.addFolder(nextId, path("missing"), String(".fxps"), PathMenu::acceptAll);
    menu.addFolder(nextId, Path("$NoSuchVolume/presets"), String(".fxps"), PathMenu::acceptAll);
    EXPECT_EQ(menu.menu.getNumItems(), 0);
    EXPECT_EQ(nextId, 3);
}
