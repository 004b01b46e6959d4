/*
 * Checks the two ways of replacing a file's content: renaming one file over another, and writing
 * to a temporary file that takes the target's place on commit. Results are read from the host
 * folder, including which names are left in it, since a forgotten temporary file would be a
 * failure too. Refusals are tested beside successes, and a refused operation has to leave source
 * and target as they were.
 */
#include "FilesTestSupport.h"

#include "utils/files/ReplacingFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace filestest;

namespace
{
// Reads the folder through juce rather than Path::list, which leaves out dot files. A leftover
// temporary file shows up here even if its name begins with a dot.
std::vector<std::string> namesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        names.push_back(entry.getFile().getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST_F(TempFolderTest, RenameMovesAFileOverAnotherOnOneVolume)
{
    mountDrive("C:");
    writeFile("new.txt", "new");
    writeFile("old.txt", "old");
    EXPECT_TRUE(Path("C:/new.txt").renameTo(Path("C:/old.txt")));
    EXPECT_EQ(readFile("old.txt"), "new");
    EXPECT_FALSE(root.getChildFile("new.txt").exists());
    // Nothing to move, a folder in the way, or two volumes: nothing happens.
    EXPECT_FALSE(Path("C:/missing.txt").renameTo(Path("C:/old.txt")));
    makeFolder("dir");
    writeFile("other.txt", "other");
    EXPECT_FALSE(Path("C:/other.txt").renameTo(Path("C:/dir")));
    // D: is backed by the same host folder as C:, so the host could do this move. The refusal
    // comes from the two paths being on different volumes.
    auto* second = new zeq::NativeFS(String("D:"), host, 3);
    ASSERT_TRUE(VFSHolder::instance()->mount(second));
    EXPECT_FALSE(Path("C:/other.txt").renameTo(Path("D:/moved.txt")));
    EXPECT_EQ(readFile("other.txt"), "other");
    EXPECT_FALSE(Path("/nowhere/x").renameTo(Path("C:/x")));
}

TEST_F(TempFolderTest, RenameThroughALinkedFolderAndOnAVolumeThatCannot)
{
    mountDrive("C:");
    makeFolder("linked");
    writeFile("linked/a.txt", "a");
    // $Link maps to C:/linked, so both names are on one linked volume and the rename shows up in
    // the host folder.
    ASSERT_TRUE(VFSHolder::instance()->mount(new zeq::Favorite(String("Link"), Path("C:/linked"))));
    EXPECT_TRUE(Path("$Link/a.txt").renameTo(Path("$Link/b.txt")));
    EXPECT_EQ(readFile("linked/b.txt"), "a");
    auto* memory = new MemoryVolume("Mem");
    memory->addFile("x.txt", "x");
    ASSERT_TRUE(VFSHolder::instance()->mount(memory));
    // The source exists and both paths share a volume, so false means that this volume does not
    // support renaming.
    EXPECT_FALSE(Path("$Mem/x.txt").renameTo(Path("$Mem/y.txt")));
}

TEST_F(TempFolderTest, AReplacingFileTakesThePlaceOfTheTargetOnlyWhenCommitted)
{
    mountDrive("C:");
    writeFile("target.txt", "before");
    {
        zeq::ReplacingFile file(Path("C:/target.txt"));
        ASSERT_NE(file.stream(), nullptr);
        EXPECT_NE(file.getTemporary(), file.getTarget());
        // The temporary file sits beside its target and so on the same volume; renameTo refuses to
        // move between volumes.
        EXPECT_EQ(file.getTemporary().parent(), Path("C:"));
        ASSERT_TRUE(file.stream()->write("after", 5));
        // Until the commit the target is what it was.
        EXPECT_EQ(readFile("target.txt"), "before");
        EXPECT_TRUE(file.commit());
        // Committing gives up the stream, so a pointer taken from stream() earlier must not be
        // used afterwards.
        EXPECT_EQ(file.stream(), nullptr);
        EXPECT_FALSE(file.commit()) << "a file is committed once";
    }
    EXPECT_EQ(readFile("target.txt"), "after");
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"target.txt"});

    {
        zeq::ReplacingFile abandoned(Path("C:/target.txt"));
        ASSERT_NE(abandoned.stream(), nullptr);
        // The scope ends without a commit, so the destructor has to remove the temporary file, and
        // "half" never reaches the target.
        abandoned.stream()->write("half", 4);
    }
    EXPECT_EQ(readFile("target.txt"), "after");
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"target.txt"}) << "the temporary file is removed";

    {
        // A new file in a new folder.
        zeq::ReplacingFile fresh(Path("C:/sub/new.txt"));
        ASSERT_NE(fresh.stream(), nullptr);
        fresh.stream()->write("n", 1);
        EXPECT_TRUE(fresh.commit());
    }
    EXPECT_EQ(readFile("sub/new.txt"), "n");
}

TEST_F(TempFolderTest, AReplacingFileThatCannotBeWrittenReportsIt)
{
    mountDrive("C:");
    writeFile("blocker", "file");
    zeq::ReplacingFile underAFile(Path("C:/blocker/x.txt"));
    EXPECT_EQ(underAFile.stream(), nullptr);
    // commit may be called even when no stream could be opened; it then simply returns false.
    EXPECT_FALSE(underAFile.commit());
    auto* memory = new MemoryVolume("Mem");
    ASSERT_TRUE(VFSHolder::instance()->mount(memory));
    zeq::ReplacingFile readOnly(Path("$Mem/x.txt"));
    EXPECT_EQ(readOnly.stream(), nullptr);
    EXPECT_FALSE(readOnly.commit());
    // With parentheses around Path() this would declare a function, hence the braces.
    zeq::ReplacingFile nowhere{Path()};
    EXPECT_EQ(nowhere.stream(), nullptr);

    // The target turned into a folder before the commit: the move fails and nothing is left.
    zeq::ReplacingFile file(Path("C:/becomes-folder"));
    ASSERT_NE(file.stream(), nullptr);
    file.stream()->write("x", 1);
    makeFolder("becomes-folder");
    EXPECT_FALSE(file.commit());
    // The object is still alive at this point, so it is the failed commit, not the destructor,
    // that has removed the temporary file.
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"becomes-folder", "blocker"}));
}
