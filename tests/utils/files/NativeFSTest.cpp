/*
 * Runs Path operations against real files: a temporary host folder is mounted as a volume, and
 * calls travel from a Path through that volume to the disk. One side checks the other, so what is
 * written through Path is read back with the fixture or juce::File, and the reverse. A "C:/..."
 * path resolves only while a volume of that name is mounted, which is why mountDrive comes first
 * in the tests that use one. Other tests mount the host root, mount the user's standard folders,
 * or put a stream that refuses data under the XML and copy code to see failures reported.
 */
#include "FilesTestSupport.h"

#include "utils/files/XmlFile.h"
#include "utils/prefs/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

using namespace filestest;

namespace
{
// Host directory order is not fixed, so the full path texts are sorted before a comparison with a
// literal list.
std::vector<std::string> sortedNames(const std::vector<Path>& paths)
{
    std::vector<std::string> names;
    for (const Path& p : paths)
        names.push_back(str(p));
    std::sort(names.begin(), names.end());
    return names;
}

// The stream is destroyed on return, so callers read the file after it has been closed. A false
// result covers both a missing stream and a refused write; an empty text must still give true.
bool writeThrough(const Path& p, const std::string& text, bool append)
{
    std::unique_ptr<zeq::OutputStream> out(p.createOutputStream(append));
    return out != nullptr && out->write(text.data(), text.size());
}
} // namespace

TEST_F(TempFolderTest, NativeListsChildrenUnderTheRootPath)
{
    auto* drive = mountDrive("C:");
    EXPECT_EQ(drive->kind, zeq::VolumeKind::HostDrive);
    EXPECT_EQ(str(drive->rootPath()), "C:");
    writeFile("a.txt", "1");
    writeFile("dir/b.txt", "2");
    // The dot file is on disk but absent from the expected listing below. "dir/b.txt" is absent
    // too, because list goes one level deep.
    writeFile(".hidden", "3");
    std::vector<Path> out;
    Path("C:").list(out);
    EXPECT_EQ(sortedNames(out), (std::vector<std::string>{"C:/a.txt", "C:/dir"}));
    // The vector is emptied between listings so that the next comparison sees one folder's entries
    // alone.
    out.clear();
    Path("C:/dir").list(out);
    EXPECT_EQ(sortedNames(out), (std::vector<std::string>{"C:/dir/b.txt"}));
    out.clear();
    Path("C:/a.txt").list(out);
    Path("C:/missing").list(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(str(Path("C:/dir/b.txt").toHostPath()), str(host) + "/dir/b.txt");
}

TEST_F(TempFolderTest, NativeInfo)
{
    mountDrive("C:");
    writeFile("f.txt", "x");
    makeFolder("d");
    // The last of the four values is true even for the missing path, so on this volume it says
    // nothing about existence; the first value is the one that turns false there.
    EXPECT_EQ(Path("C:/f.txt").info(), (zeq::PathInfo{true, false, true, true}));
    EXPECT_EQ(Path("C:/d").info(), (zeq::PathInfo{true, true, false, true}));
    EXPECT_EQ(Path("C:/missing/x").info(), (zeq::PathInfo{false, false, false, true}));
}

TEST_F(TempFolderTest, NativeWritingReplacesOrAppends)
{
    mountDrive("C:");
    writeFile("f.txt", "existing");
    // Opening without append discards the old content even when no byte is written: "existing"
    // shrinks from 8 bytes to 0.
    EXPECT_TRUE(writeThrough(Path("C:/f.txt"), "", false));
    EXPECT_EQ(root.getChildFile("f.txt").getSize(), 0);
    EXPECT_TRUE(writeThrough(Path("C:/f.txt"), "one", false));
    // Append continues after "one", giving "onetwo", whose 6 bytes are checked again through
    // getLength below.
    EXPECT_TRUE(writeThrough(Path("C:/f.txt"), "two", true));
    EXPECT_EQ(readFile("f.txt"), "onetwo");

    // Neither "new" nor "deeper" exists yet; opening a file for output creates the folders above
    // it.
    EXPECT_TRUE(writeThrough(Path("C:/new/deeper/g.txt"), "g", false));
    EXPECT_TRUE(root.getChildFile("new/deeper").isDirectory());
    EXPECT_EQ(readFile("new/deeper/g.txt"), "g");

    std::unique_ptr<zeq::InputStream> in(Path("C:/f.txt").createInputStream());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->getLength(), 6);
    EXPECT_EQ(in->readAll(), String("onetwo"));
    // A missing file and a folder both give a null stream, not one that reads as empty, so callers
    // have to test the pointer.
    EXPECT_EQ(Path("C:/nothing.txt").createInputStream(), nullptr);
    makeFolder("adir");
    EXPECT_EQ(Path("C:/adir").createInputStream(), nullptr);
}

TEST_F(TempFolderTest, NativeFoldersAndDeletion)
{
    mountDrive("C:");
    // All three levels are missing, so success with false shows that parents are created without
    // asking for it.
    EXPECT_TRUE(Path("C:/x/y/z").createFolder(false));
    EXPECT_TRUE(root.getChildFile("x/y/z").isDirectory());
    EXPECT_TRUE(Path("C:/x/y/z").createFolder(false)); // already there
    writeFile("x/y/file.txt", "f");
    EXPECT_FALSE(Path("C:/x").deleteFile(false)); // not empty
    EXPECT_TRUE(root.getChildFile("x").isDirectory());
    EXPECT_TRUE(Path("C:/x/y/file.txt").deleteFile(false));
    // With true the folder goes together with what it holds, here the nested y/z; the same call
    // with false was refused above while x had content.
    EXPECT_TRUE(Path("C:/x").deleteFile(true));
    EXPECT_FALSE(root.getChildFile("x").exists());
    // Deleting something that is not there counts as success, so the result cannot tell a caller
    // whether a file existed.
    EXPECT_TRUE(Path("C:/never/there").deleteFile(false));
}

TEST_F(TempFolderTest, NativeFollowsSymbolicLinks)
{
    mountDrive("C:");
    writeFile("real/target.txt", "through the link");
    // The receiver is the existing folder and the argument is the link to create; true lets it
    // replace an older link.
    ASSERT_TRUE(root.getChildFile("real").createSymbolicLink(root.getChildFile("link"), true));
    std::unique_ptr<zeq::InputStream> in(Path("C:/link/target.txt").createInputStream());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->readAll(), String("through the link"));
    EXPECT_TRUE(Path("C:/link").info().isFolder);
    // The host path is that of the link's destination, "real", so two different Paths may give the
    // same host path.
    EXPECT_EQ(str(Path("C:/link").toHostPath()), str(host) + "/real");
}

TEST_F(TempFolderTest, VolumeSizeIsTheContainerFileSize)
{
    mountDrive("C:");
    writeFile("disk.img", "12345");
    // This volume is never mounted. getSize works from its path field alone, looking up the file
    // there through the mounted C: drive.
    MemoryVolume image("Img");
    image.path = Path("C:/disk.img");
    EXPECT_EQ(image.getSize(), 5);
    // A folder and a missing file both give 0, so a size of 0 does not prove that an empty file
    // exists.
    image.path = Path("C:");
    EXPECT_EQ(image.getSize(), 0);
    image.path = Path("C:/missing");
    EXPECT_EQ(image.getSize(), 0);
}

TEST_F(TempFolderTest, DrivesMountTheHostRoot)
{
    VFSHolder* holder = VFSHolder::instance();
    holder->mountDrives();
    zeq::Volume* drive = holder->findVolumeByName(String("/"));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->kind, zeq::VolumeKind::HostDrive);
    EXPECT_EQ(drive->driveType, 3);
    EXPECT_EQ(str(drive->rootPath()), "/");
    holder->mountDrives(); // a second call mounts nothing new
    // Listing "$" gives the roots of the mounted volumes. One entry shows both that "/" was not
    // mounted twice and that nothing else is mounted here.
    std::vector<Path> roots;
    Path("$").list(roots);
    EXPECT_EQ(roots.size(), 1u);

    writeFile("seen.txt", "host");
    // An absolute host path serves as a Path unchanged. Its part inside the volume merely loses
    // the leading slash: "/tmp/seen.txt" would give "tmp/seen.txt".
    const Path file(root.getChildFile("seen.txt").getFullPathName().toRawUTF8());
    EXPECT_EQ(file.volume(), drive);
    EXPECT_EQ(str(file.pathInVolume()), str(file).substr(1));
    EXPECT_TRUE(file.info().isFile);
    EXPECT_EQ(str(file.toHostPath()), str(file));
    std::vector<Path> listing;
    host.list(listing);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0], file);
    std::vector<Path> top;
    Path("/").list(top);
    EXPECT_FALSE(top.empty());
    // The root path already ends in a separator, so joining a child name must not add another:
    // "/usr" is right and "//usr" is not.
    for (const Path& p : top)
        EXPECT_TRUE(p.view().starts_with('/') && !p.view().starts_with("//")) << str(p);

    // Old Windows paths resolve to nothing.
    EXPECT_EQ(Path("C:/Windows").volume(), nullptr);
}

TEST_F(TempFolderTest, StandardPlacesMountOncePerUser)
{
    const String company("TestCo");
    const String product("Places");
    VFSHolder* holder = VFSHolder::instance();
    // The name Music is taken before the standard places are mounted; the dynamic_cast after the
    // loop checks that no Favorite holds it afterwards.
    holder->mount(new MemoryVolume("Music"));
    holder->mountStandardPlaces(company, product);
    // The preferences key is built from company and product, so the mounted flag belongs to that
    // pair. It must be unset when the test begins, or the first mountStandardPlaces would mount
    // nothing.
    zeq::Preferences prefs(String("SOFTWARE\\%1\\%2").arg(company).arg(product));
    EXPECT_TRUE(prefs.getBool(String("standardPlaces.mounted"), false));
    for (const auto& [name, location] : {std::pair{"Desktop", juce::File::userDesktopDirectory},
                                         std::pair{"Documents", juce::File::userDocumentsDirectory}})
    {
        zeq::Volume* v = holder->findVolumeByName(String(name));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_TRUE(v->isSaved());
        EXPECT_EQ(v->kind, zeq::VolumeKind::LinkedFolder);
        EXPECT_EQ(str(v->path), juce::File::getSpecialLocation(location).getFullPathName().toStdString());
    }
    EXPECT_EQ(dynamic_cast<zeq::Favorite*>(holder->findVolumeByName(String("Music"))), nullptr);

    // Resetting the holder drops the volumes but not the stored flag. The second call therefore
    // leaves the holder empty, and a user who removed these folders does not get them back.
    resetHolder();
    VFSHolder::instance()->mountStandardPlaces(company, product);
    EXPECT_TRUE(VFSHolder::instance()->isEmpty()); // the flag is set: nothing again
}

TEST_F(TempFolderTest, XmlFilesLoadAndSave)
{
    mountDrive("C:");
    tinyxml2::XMLDocument doc;
    doc.Parse("<Preset name=\"a\"><Value x=\"1\"/></Preset>");
    // The old content is far longer than the new document, so a save that failed to truncate would
    // leave a tail of 'z' behind.
    writeFile("old.xml", std::string(5000, 'z'));
    ASSERT_TRUE(zeq::saveXmlDocument(doc, Path("C:/old.xml")));
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    doc.Print(&printer);
    // CStr is measured up to its NUL, while XMLPrinter's CStrSize counts that NUL too. Saving one
    // byte too many would make the lengths differ here.
    EXPECT_EQ(readFile("old.xml"), std::string(printer.CStr())); // overwritten, no NUL

    tinyxml2::XMLDocument back;
    ASSERT_TRUE(zeq::loadXmlDocument(back, Path("C:/old.xml")));
    EXPECT_FALSE(back.Error());
    EXPECT_STREQ(back.RootElement()->Attribute("name"), "a");

    ASSERT_TRUE(root.getChildFile("empty.xml").create().wasOk());
    EXPECT_FALSE(zeq::loadXmlDocument(back, Path("C:/empty.xml")));
    writeFile("bad.xml", "<a><b></a>");
    tinyxml2::XMLDocument bad;
    // A true result means that text was read, not that it parsed. The mismatched tags show up only
    // in Error(), so callers need both checks; an empty file, by contrast, already gives false.
    EXPECT_TRUE(zeq::loadXmlDocument(bad, Path("C:/bad.xml")));
    EXPECT_TRUE(bad.Error());
    EXPECT_FALSE(zeq::loadXmlDocument(back, Path("$Unmounted/x.xml")));
    EXPECT_FALSE(zeq::loadXmlDocument(back, Path("C:/missing.xml")));
    EXPECT_FALSE(zeq::saveXmlDocument(doc, Path("$Unmounted/x.xml")));
}

namespace
{
// An output stream that refuses every byte, as a full disk does.
class RefusingOutput : public zeq::OutputStream
{
public:
    void flush() override {}
    bool setPosition(int64_t) override { return false; }
    int64_t getPosition() override { return 0; }
    // A non-empty write sets failed and returns false. An empty write only reports the state: true
    // on a fresh stream, false once write(p, 5) has been refused.
    bool write(const void*, size_t count) override { return count == 0 ? !failed : !(failed = true); }
    // Nothing in the class clears this, so one refused write marks the stream for the rest of its
    // life.
    bool failed = false;
};

// Reading still works, since data.bin lives in the MemoryVolume base; just the output side is
// replaced. A copy on this volume thus gets as far as writing before it fails. The caller owns the
// stream it receives.
class FullVolume : public MemoryVolume
{
public:
    FullVolume() : MemoryVolume("Full") { addFile("data.bin", "some bytes"); }
    zeq::OutputStream* createOutputStream(const Path&, bool) override { return new RefusingOutput(); }
};
} // namespace

TEST_F(TempFolderTest, FailedWritesAreReportedAsFailures)
{
    VFSHolder::instance()->mount(new FullVolume());
    tinyxml2::XMLDocument doc;
    doc.Parse("<Preset/>");
    // The output stream itself opens, so a check for null would not notice the problem. The false
    // has to come from the result of writing.
    EXPECT_FALSE(zeq::saveXmlDocument(doc, Path("$Full/preset.xml")));
    EXPECT_FALSE(Path("$Full/data.bin").copyFileTo(Path("$Full/copy.bin")));
    EXPECT_FALSE(Path("$Full/data.bin").copyTree(Path("$Full/copy.bin"), false));
}

TEST_F(TempFolderTest, NamesThatAreNotUtf8AreSurvived)
{
    mountDrive("C:");
    // Bytes that are no UTF-8 text, as a file name of any file system may hold them.
    const Path odd(
        String(std::string("C:/"
                           "p-L."
                           "wavV\xF2\x59\xF6\x52\x9A\x41\x2E\x29\x10\x0B\x98\xEC\x57\xCF\x09\xB9\xD1\xA9\x30"
                           "\xA6\xB5\xAB\xB6\xBC\x23\xD4\x44\xF2\x8E\x10\x40\x2E\x45\x45\x17\x55\x24\x5A\xE0"
                           "\x54\xB5\x45\x90\x2D\x89\x11\xED\xF0\xF7\xD5\x21\xBA\xA7\xAF\xD2\x9E")));
    // A path with such bytes behaves like a missing file: no info, a null stream and no exception.
    EXPECT_FALSE(odd.info().exists);
    std::unique_ptr<zeq::InputStream> in(odd.createInputStream());
    EXPECT_EQ(in, nullptr);
    // A folder holding such a file lists the others.
    writeFile("fine.txt", "1");
    // In UTF-8 the byte E9 must be followed by continuation bytes, and 't' is not one, so this
    // name is not valid text.
    const std::string bytes = "latin1-\xE9t\xE9.wav";
    // std::ofstream passes the raw bytes to the file system. The temporary closes at the end of
    // the statement, so the file exists before the listing, which leaves it out.
    std::ofstream((root.getFullPathName().toStdString() + "/" + bytes).c_str()) << "x";
    std::vector<Path> out;
    Path("C:").list(out);
    EXPECT_EQ(sortedNames(out), (std::vector<std::string>{"C:/fine.txt"}));
}
