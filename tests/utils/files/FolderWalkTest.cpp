/*
 * Tests listing order, stepping between files, searching and copying on Path. WalkTest uses a
 * small memory volume whose entries are added out of alphabetical order, so sorted and unsorted
 * results differ visibly. The locate and copy tests need real files and links and therefore mount
 * a temporary folder as "C:". The walks feed each result back in as the next start, so they also
 * show that a step depends only on the current path, the root and the two ordering flags.
 */
#include "FilesTestSupport.h"

#include <gtest/gtest.h>

using namespace filestest;

namespace
{

// Reduces full paths to their last part and keeps their order, so that expectations stay short.
std::vector<std::string> names(const std::vector<Path>& paths)
{
    std::vector<std::string> out;
    for (const Path& p : paths)
        out.push_back(str(p.fileName()));
    return out;
}

class WalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetHolder();
        mem = new MemoryVolume("Mem");
        mem->addFile("presets/b.wav");
        mem->addFile("presets/a.wav");
        mem->addFolder("presets/sub");
        mem->addFile("presets/.hidden");
        mem->addFolder("presets/empty");
        mem->addFile("presets/sub/y.wav");
        mem->addFile("presets/sub/x.wav");
        // Lies outside the walk's root; a walk that climbed too far would return it.
        mem->addFile("other/outside.wav");
        VFSHolder::instance()->mount(mem);
    }
    void TearDown() override { resetHolder(); }

    std::vector<std::string> listing(bool sort, bool foldersFirst) const
    {
        std::vector<Path> entries;
        // Yields the entries as the volume lists them, dot names included; any reordering comes
        // from orderListing.
        Path("$Mem/presets").list(entries);
        Path::orderListing(entries, sort, foldersFirst);
        return names(entries);
    }

    // Every file of the walk from start onwards, forwards or backwards.
    std::vector<std::string> walk(const char* start, bool forward, bool sort, bool foldersFirst) const
    {
        std::vector<std::string> seen;
        Path current(start);
        Path next;
        // The bound stops a walk that would go round in circles. The tree holds fewer than 20
        // files, so a correct walk ends before it.
        for (int guard = 0; guard < 20; ++guard)
        {
            const bool ok = forward ? current.findNextFile(next, root, sort, foldersFirst)
                                    : current.findPreviousFile(next, root, sort, foldersFirst);
            if (!ok)
                break;
            // Cuts off the root and its slash: "$Mem/presets/sub/x.wav" becomes "sub/x.wav".
            seen.push_back(str(next).substr(str(root).size() + 1));
            current = next;
        }
        return seen;
    }

    MemoryVolume* mem = nullptr;
    const Path root{"$Mem/presets"};
};

} // namespace

TEST_F(WalkTest, ListingOrders)
{
    // With both flags off the order of addition stays.
    EXPECT_EQ(listing(false, false), (std::vector<std::string>{"b.wav", "a.wav", "sub", ".hidden", "empty"}));
    EXPECT_EQ(listing(true, false), (std::vector<std::string>{".hidden", "a.wav", "b.wav", "empty", "sub"}));
    EXPECT_EQ(listing(true, true), (std::vector<std::string>{"empty", "sub", ".hidden", "a.wav", "b.wav"}));
    // Folders move to the front, but each group keeps its order of addition: "sub" before "empty",
    // and "b.wav" before "a.wav".
    EXPECT_EQ(listing(false, true), (std::vector<std::string>{"sub", "empty", "b.wav", "a.wav", ".hidden"}));
}

TEST(WalkOrder, NaturalOrderIgnoresCaseAndExtensions)
{
    std::vector<Path> entries{Path("$V/Preset 10"), Path("$V/preset 3"), Path("$V/Preset 2"),
                              Path("$V/a.wav"),     Path("$V/a.aif"),    Path("$V/B.wav"),
                              Path("$V/file02"),    Path("$V/file1")};
    // Numbers count by value, so "Preset 10" follows "preset 3" despite the differing case. A
    // leading zero is an exception: "file02" comes before "file1". "a.aif" moves ahead of "a.wav"
    // although it was added later, so equal stems still get a fixed order.
    Path::orderListing(entries, true, false);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"a.aif", "a.wav", "B.wav", "file02", "file1",
                                                        "Preset 2", "preset 3", "Preset 10"}));
}

TEST_F(WalkTest, SiblingsSkipDotNames)
{
    Path out("unchanged");
    // The full sorted listing is empty, sub, .hidden, a.wav, b.wav. Going on from "sub" therefore
    // steps over ".hidden" to "a.wav", and going back from "a.wav" steps over it again.
    EXPECT_TRUE(Path("$Mem/presets/sub").nextSibling(out, true, true));
    EXPECT_EQ(str(out), "$Mem/presets/a.wav");
    EXPECT_FALSE(Path("$Mem/presets/b.wav").nextSibling(out, true, true));
    EXPECT_EQ(str(out), "$Mem/presets/a.wav"); // unchanged on failure
    EXPECT_TRUE(Path("$Mem/presets/a.wav").previousSibling(out, true, true));
    EXPECT_EQ(str(out), "$Mem/presets/sub");
    EXPECT_FALSE(Path("$Mem/presets/empty").previousSibling(out, true, true));
    // A name that is not in the listing has no position, hence no sibling.
    EXPECT_FALSE(Path("$Mem/presets/gone.wav").nextSibling(out, true, true));
    EXPECT_TRUE(Path("$Mem/presets/sub/").nextSibling(out, true, true)); // equality ignores the '/'
    // A dot name may be the starting point, though it is never the result.
    EXPECT_TRUE(Path("$Mem/presets/.hidden").nextSibling(out, true, false));
    EXPECT_EQ(str(out), "$Mem/presets/a.wav");
    EXPECT_FALSE(Path("$Nowhere/x").nextSibling(out, true, true));
}

TEST_F(WalkTest, DepthFirstWalkInBothDirections)
{
    // Folders first: the empty folder is passed over, and the walk never leaves the root.
    EXPECT_EQ(walk("$Mem/presets", true, true, true),
              (std::vector<std::string>{"sub/x.wav", "sub/y.wav", "a.wav", "b.wav"}));
    // Backwards gives the exact reverse, entering "sub" at its last file.
    EXPECT_EQ(walk("$Mem/presets", false, true, true),
              (std::vector<std::string>{"b.wav", "a.wav", "sub/y.wav", "sub/x.wav"}));
    // Sorted only: .hidden comes first when the walk descends, never as a sibling.
    EXPECT_EQ(walk("$Mem/presets", true, true, false),
              (std::vector<std::string>{".hidden", "a.wav", "b.wav", "sub/x.wav", "sub/y.wav"}));
    // "sub" is the last entry of the root when folders are not put first, so after "y.wav" the
    // walk climbs to the root and ends.
    EXPECT_EQ(walk("$Mem/presets/sub/y.wav", true, true, false), std::vector<std::string>{});
}

TEST_F(WalkTest, WalkSteps)
{
    Path out;
    // "y.wav" is the last file in "sub", so the step climbs and takes what follows the folder.
    EXPECT_TRUE(Path("$Mem/presets/sub/y.wav").findNextFile(out, root, true, true));
    EXPECT_EQ(str(out), "$Mem/presets/a.wav");
    EXPECT_FALSE(Path("$Mem/presets/b.wav").findNextFile(out, root, true, true));
    EXPECT_TRUE(Path("$Mem/presets/sub/gone.wav").findNextFile(out, root, true, true));
    EXPECT_EQ(str(out), "$Mem/presets/a.wav"); // a missing file continues after its folder
    // Only the folder "empty" comes before "sub", and it has no file to offer.
    EXPECT_FALSE(Path("$Mem/presets/sub/x.wav").findPreviousFile(out, root, true, true));
    // Starting on a folder descends into it rather than moving to its sibling.
    EXPECT_TRUE(Path("$Mem/presets/sub").findNextFile(out, root, true, true));
    EXPECT_EQ(str(out), "$Mem/presets/sub/x.wav");
    EXPECT_FALSE(Path("$Nowhere/a").findNextFile(out, Path("$Nowhere"), true, true));
}

TEST_F(TempFolderTest, LocateSearchesFoldersDepthFirst)
{
    mountDrive("C:");
    writeFile("lib/deep/x.wav", "x");
    writeFile("lib/other/part1.wav", "p");
    writeFile("lib/top.wav", "t");

    std::vector<zeq::LocateEntry> entries{
        {Path("x.wav"), false}, {Path("y.wav"), false}, {Path("top.wav"), false}};
    // The result is true only when all entries are found, and "y.wav" exists nowhere. Found
    // entries get their full path, while the missing one keeps the path it came with.
    EXPECT_FALSE(Path("C:/lib").locate(entries, true));
    EXPECT_TRUE(entries[0].found);
    EXPECT_EQ(str(entries[0].path), "C:/lib/deep/x.wav");
    EXPECT_FALSE(entries[1].found);
    EXPECT_EQ(str(entries[1].path), "y.wav");
    EXPECT_TRUE(entries[2].found);
    EXPECT_EQ(str(entries[2].path), "C:/lib/top.wav");

    std::vector<zeq::LocateEntry> flat{{Path("x.wav"), false}};
    // Without recursion only "C:/lib" itself is searched, and "x.wav" lies one level deeper.
    EXPECT_FALSE(Path("C:/lib").locate(flat, false));
    EXPECT_FALSE(flat[0].found);

    // Only "part1.wav" exists on disk, and that is enough: the folder is put in front of the whole
    // combined name.
    std::vector<zeq::LocateEntry> split{{Path("*part1.wav*part2.wav"), false}};
    EXPECT_TRUE(Path("C:/lib").locate(split, true));
    EXPECT_EQ(str(split[0].path), "C:/lib/other/*part1.wav*part2.wav");

    // From the root of all volumes every volume is searched.
    std::vector<zeq::LocateEntry> everywhere{{Path("x.wav"), false}};
    EXPECT_TRUE(Path("$").locate(everywhere, true));
    EXPECT_EQ(str(everywhere[0].path), "C:/lib/deep/x.wav");
    EXPECT_TRUE(Path("C:/lib").locateInFolder(everywhere)); // nothing left unfound
}

TEST_F(TempFolderTest, LocateEndsOnLinkLoops)
{
    mountDrive("C:");
    writeFile("lib/a/x.wav", "x");
    makeFolder("lib/b");
    // Two links to their own folder (each level of the loop lists both again) and two links to
    // each other.
    const juce::File lib = root.getChildFile("lib");
    // createSymbolicLink is called on the target and takes the place of the link, so this makes
    // "lib/self" point back to "lib".
    ASSERT_TRUE(lib.createSymbolicLink(lib.getChildFile("self"), true));
    ASSERT_TRUE(lib.createSymbolicLink(lib.getChildFile("again"), true));
    ASSERT_TRUE(lib.getChildFile("b").createSymbolicLink(lib.getChildFile("a/toB"), true));
    ASSERT_TRUE(lib.getChildFile("a").createSymbolicLink(lib.getChildFile("b/toA"), true));

    std::vector<zeq::LocateEntry> missing{{Path("absent.wav"), false}};
    // An absent name is the hard case, as no hit can end the search early. With two links back to
    // "lib", following them blindly would double the paths at each level.
    EXPECT_FALSE(Path("C:/lib").locate(missing, true));
    EXPECT_FALSE(missing[0].found);

    // Found once, through whichever way the listing reaches it first.
    std::vector<zeq::LocateEntry> present{{Path("x.wav"), false}};
    EXPECT_TRUE(Path("C:/lib").locate(present, true));
    // The path found may lead through a link, such as "C:/lib/again/a/x.wav", so the real
    // locations are compared.
    EXPECT_EQ(present[0].path.realLocation(), Path("C:/lib/a/x.wav").realLocation());
}

TEST_F(TempFolderTest, CopyTreeRecreatesTheTree)
{
    mountDrive("C:");
    writeFile("src/one.txt", "first");
    writeFile("src/two.bin", std::string(9000, 'b'));
    writeFile("src/sub/three.txt", "third");
    makeFolder("src/sub/emptydir");
    makeFolder("dst");
    // The contents of "src" land directly in "dst", not in "dst/src".
    EXPECT_TRUE(Path("C:/src").copyTree(Path("C:/dst"), true));
    EXPECT_EQ(readFile("dst/one.txt"), "first");
    EXPECT_EQ(readFile("dst/two.bin"), std::string(9000, 'b'));
    EXPECT_EQ(readFile("dst/sub/three.txt"), "third");
    // A folder without files must be recreated as well, which a copy driven by files alone would
    // miss.
    EXPECT_TRUE(root.getChildFile("dst/sub/emptydir").isDirectory());
    EXPECT_TRUE(root.getChildFile("dst/one.txt").existsAsFile());

    // For a single file the target is the new file's own path, not a folder to put it in.
    EXPECT_TRUE(Path("C:/src/one.txt").copyTree(Path("C:/single.txt"), false));
    EXPECT_EQ(readFile("single.txt"), "first");
}

TEST_F(TempFolderTest, CopyTreeRefusesItsOwnInside)
{
    mountDrive("C:");
    writeFile("src/one.txt", "first");
    // Copying into its own inside would keep finding the files just copied. The refusal has to
    // come before anything is created, as the check on "src/inner" shows.
    EXPECT_FALSE(Path("C:/src").copyTree(Path("C:/src/inner"), true));
    EXPECT_FALSE(Path("C:/src").copyTree(Path("C:/src"), true));
    EXPECT_FALSE(root.getChildFile("src/inner").exists());
    // Opening the same file for writing could empty it before it is read, so the content is
    // checked afterwards too.
    EXPECT_FALSE(Path("C:/src/one.txt").copyTree(Path("C:/src/one.txt"), false));
    EXPECT_EQ(readFile("src/one.txt"), "first");
    // A sibling whose name merely starts the same is not inside.
    makeFolder("src2");
    // "C:/src2" begins with the text "C:/src", so a plain prefix comparison would wrongly refuse
    // it.
    EXPECT_TRUE(Path("C:/src").copyTree(Path("C:/src2"), true));
    EXPECT_EQ(readFile("src2/one.txt"), "first");
    // Failures are reported.
    EXPECT_FALSE(Path("C:/src").copyTree(Path("$Nowhere/x"), true));
    // A missing source counts as a failure, not as an empty copy.
    EXPECT_FALSE(Path("C:/missing.txt").copyTree(Path("C:/x.txt"), false));
}
