/*
 * Checks how elements deal with files outside their own XML: the container volumes a file says it
 * needs, and the samples it refers to. Saving collects needed volumes in an XmlSaveContext and
 * writes them as NeededFS entries; loading mounts them from the stored place or from the search
 * folders, and records an error on the element when that fails. The volume holder, the preferences
 * and the warning handler are shared by the whole process, so the fixture and the helpers undo
 * what a test leaves there, while files live in a temporary folder of the test.
 */
#include "TestElements.h"
#include "support/FailedFileCopy.h"
#include "support/TempFolder.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ReferencedFiles.h"
#include "utils/files/SearchPaths.h"
#include "utils/files/VFSHolder.h"
#include "utils/prefs/Preferences.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace zeq;
using zeq::test::TestElement;

namespace
{

// A volume over a "bank" container file; it holds nothing, it only has to be mountable.
class BankVolume : public Volume
{
public:
    // The volume keeps the path of its container file, which is what a save later writes as the
    // source of a needed volume.
    BankVolume(const String& volumeName, const Path& file)
        : Volume(volumeName, file, VolumeKind::DiskImage, 0, 1, 1, true)
    {
    }
    // The overrides do nothing and hand out null streams, so a test can mount this volume but not
    // read through it.
    void list(const Path&, std::vector<Path>&) override {}
    PathInfo info(const Path&) override { return {}; }
    InputStream* createInputStream(const Path&) override { return nullptr; }
    OutputStream* createOutputStream(const Path&, bool) override { return nullptr; }
    bool createFolder(const Path&, bool) override { return false; }
    bool deleteFile(const Path&, bool) override { return false; }
};

class BankCreator : public VolumeCreator
{
public:
    // Decides by the extension alone; whether the file is there is left to mount. That makes
    // ".xyz" a file that no creator here serves.
    bool canMount(const Path& path) override { return path.extension() == ".zfb"; }
    Volume* mount(const Path& path, uint8_t) override
    {
        // Null for a missing file is what makes a bank that has moved fail at its old place, so
        // that the search has to find it.
        if (!juce::File(juce::String::fromUTF8(path.c_str())).existsAsFile())
            return nullptr;
        // Named after the file, so the tests look a volume up as "Bank.zfb".
        return new BankVolume(path.fileName(), path);
    }
};

struct ElementFile : testing::Test
{
    juce::File root;

    static void SetUpTestSuite()
    {
        // GoogleTest may run this more than once in a process, for instance when tests are
        // repeated. The static keeps the creator from being added a second time to the
        // process-wide holder.
        static bool once = []
        {
            // The search folders go to the settings folder the test main gave this process.
            Preferences::create(String("zeq-tests"), String("elements"));
            VFSHolder::instance()->mountDrives();
            VFSHolder::instance()->addVolumeCreator(new BankCreator);
            return true;
        }();
        (void)once;
    }

    void SetUp() override
    {
        root = zeq::test::makeUniqueTempFolder("zeq_neededfs");
        ASSERT_TRUE(root.isDirectory());
    }

    void TearDown() override
    {
        // Volumes would outlast the test and let the next one find a bank it never mounted. They
        // go before the folder that holds their files. A test that mounts a bank under a new name
        // has to add it to this list.
        for (const char* name : {"Bank.zfb", "Moved.zfb", "Deep.zfb"})
            if (Volume* v = VFSHolder::instance()->findVolumeByName(String(name)))
                VFSHolder::instance()->unmount(v);
        root.deleteRecursively();
    }

    Path pathOf(const juce::File& f) const { return Path(f.getFullPathName().toRawUTF8()); }

    // Creates missing parent folders, so a nested path can be given in one go. Every file holds
    // the same text, "bank", which matters where contents are compared.
    juce::File makeFile(const char* relative)
    {
        juce::File f = root.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText("bank");
        return f;
    }

    // Saved settings outlast the test, so one that wants no search passes an empty list.
    void setSearchFolders(const std::vector<SearchPathEntry>& entries)
    {
        SearchPaths::save(String("SoundBanksFolders"), entries);
    }

    // Builds the text of an element that needs the given sources without any of them being
    // mounted: the volume pointer stays null and the path is what gets written.
    std::vector<char> fileWithNeeded(const std::vector<std::string>& sources)
    {
        TestElement e(String("E"));
        XmlSaveContext save;
        for (const std::string& s : sources)
            save.neededVolumes[String(s)] = NeededVolume{nullptr, Path(s.c_str())};
        std::vector<char> text;
        e.toXmlText(text, save);
        return text;
    }
};

} // namespace

TEST_F(ElementFile, NeededVolumesAreWrittenInMapOrder)
{
    // Handed over in reverse, so the order of insertion can't produce the expected order by
    // chance.
    std::vector<char> text = fileWithNeeded({"/b/Two.zfb", "/a/One.zfb"});
    const std::string s(text.begin(), text.end());
    const auto element = s.find("<TestElement");
    const auto one = s.find("<NeededFS Source=\"/a/One.zfb\"/>");
    const auto two = s.find("<NeededFS Source=\"/b/Two.zfb\"/>");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    // The entries also have to follow the element's start tag, not precede it.
    EXPECT_LT(element, one);
    EXPECT_LT(one, two);
}

TEST_F(ElementFile, NeededVolumeAtItsPlaceIsMounted)
{
    juce::File bank = makeFile("Bank.zfb");
    setSearchFolders({});
    TestElement e;
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(e, fileWithNeeded({pathOf(bank).toStdString()}), load));
    EXPECT_NE(VFSHolder::instance()->findVolumeByName(String("Bank.zfb")), nullptr);
    // A count of 0 shows that the bank was mounted from its stored path without an error, with no
    // search folder to fall back on.
    EXPECT_EQ(e.getStoredErrorCount(), 0u);
    // Mounted already: nothing happens the second time.
    ASSERT_TRUE(Element::loadFromXmlText(e, fileWithNeeded({pathOf(bank).toStdString()}), load));
    EXPECT_EQ(e.getStoredErrorCount(), 0u);
}

TEST_F(ElementFile, MovedVolumeIsFoundInASearchFolder)
{
    // Both banks lie one level below the search folder, so finding them takes a descent into
    // subfolders. The stored paths point into "old", a folder that doesn't exist.
    makeFile("search/sub/Moved.zfb");
    makeFile("search/sub/Bank.zfb");
    setSearchFolders(
        {SearchPathEntry{String(root.getChildFile("search").getFullPathName().toRawUTF8()), true}});
    TestElement e;
    XmlLoadContext load;
    const std::string gone = root.getChildFile("old/Moved.zfb").getFullPathName().toStdString();
    // The stored name has a prefix that the file on disk lacks; the search must also try the name
    // without it.
    const std::string prefixed = root.getChildFile("old/VV_Bank.zfb").getFullPathName().toStdString();
    ASSERT_TRUE(Element::loadFromXmlText(e, fileWithNeeded({gone, prefixed}), load));
    Volume* moved = VFSHolder::instance()->findVolumeByName(String("Moved.zfb"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->path.fileName().toStdString(), "Moved.zfb");
    EXPECT_NE(VFSHolder::instance()->findVolumeByName(String("Bank.zfb")), nullptr); // "VV_" dropped
    EXPECT_EQ(e.getStoredErrorCount(), 0u);
}

TEST_F(ElementFile, SearchIsBoundedAndFailuresAreReported)
{
    makeFile("search/a/b/c/d/Deep.zfb");
    setSearchFolders(
        {SearchPathEntry{String(root.getChildFile("search").getFullPathName().toRawUTF8()), true}});
    TestElement e;
    XmlLoadContext load;
    load.neededVolumeSearchLimit = 3; // search, a, b: the file is two levels further down
    const std::string gone = root.getChildFile("old/Deep.zfb").getFullPathName().toStdString();
    ASSERT_TRUE(Element::loadFromXmlText(e, fileWithNeeded({gone}), load));
    EXPECT_EQ(VFSHolder::instance()->findVolumeByName(String("Deep.zfb")), nullptr);
    EXPECT_EQ(e.getStoredErrorCount(), 1u); // reported, and the element was still read

    // Same file, same folders, larger limit: five folders from search down to d now fit. This
    // shows that the bound alone stopped the first attempt. A new element starts with an error
    // count of its own.
    load.neededVolumeSearchLimit = 100;
    TestElement again;
    ASSERT_TRUE(Element::loadFromXmlText(again, fileWithNeeded({gone}), load));
    EXPECT_NE(VFSHolder::instance()->findVolumeByName(String("Deep.zfb")), nullptr);
}

TEST_F(ElementFile, NoSearchForFilesNoCreatorServes)
{
    // The file does lie in the search folder, and the limit below is far out of reach, so neither
    // can be the reason that nothing is mounted.
    makeFile("search/Other.xyz");
    setSearchFolders(
        {SearchPathEntry{String(root.getChildFile("search").getFullPathName().toRawUTF8()), true}});
    TestElement e;
    XmlLoadContext load;
    load.neededVolumeSearchLimit = 1000000;
    const std::string gone = root.getChildFile("old/Other.xyz").getFullPathName().toStdString();
    ASSERT_TRUE(Element::loadFromXmlText(e, fileWithNeeded({gone}), load));
    EXPECT_EQ(VFSHolder::instance()->findVolumeByName(String("Other.xyz")), nullptr);
    // Skipping the search still counts as a failure to report.
    EXPECT_EQ(e.getStoredErrorCount(), 1u);
}

// ----- referenced files -------------------------------------------------------------------------

namespace
{

// Collects warnings for as long as it lives. The handler holds a pointer to this object, so the
// destructor must take it away again, or a later warning would write into a dead vector.
struct Warnings
{
    std::vector<std::string> messages;
    Warnings()
    {
        setReferencedFileWarningHandler(
            [this](const String& title, const String& message)
            { messages.push_back(title.toStdString() + ": " + message.toStdString()); });
    }
    ~Warnings() { setReferencedFileWarningHandler({}); }
};

} // namespace

TEST_F(ElementFile, ReferencedFilesAreCopiedWithoutOverwritingEachOther)
{
    // Two sources with the same file name and different contents, so the second can't share the
    // first one's copy.
    juce::File first = makeFile("src/one/a.wav");
    juce::File second = root.getChildFile("src/two/a.wav");
    second.getParentDirectory().createDirectory();
    second.replaceWithText("another sample");
    juce::File out = root.getChildFile("out");
    out.createDirectory();
    // A file of that name already in the target folder with other content stays as it is.
    out.getChildFile("a 2.wav").replaceWithText("unrelated");

    XmlSaveContext save;
    save.processReferencedFiles = true;
    save.targetFolder = pathOf(out);
    const Path r1 = Element::storeReferencedPath(pathOf(first), save);
    // "a.wav" now holds the first source and "a 2.wav" holds something unrelated, so the next free
    // name is "a 3.wav".
    const Path r2 = Element::storeReferencedPath(pathOf(second), save);
    // The same source within one save gets the path it got before, not another copy.
    const Path again = Element::storeReferencedPath(pathOf(first), save);
    EXPECT_EQ(r1.toStdString(), pathOf(out.getChildFile("a.wav")).toStdString());
    EXPECT_EQ(r2.toStdString(), pathOf(out.getChildFile("a 3.wav")).toStdString());
    EXPECT_EQ(again.toStdString(), r1.toStdString());
    EXPECT_EQ(out.getChildFile("a.wav").loadFileAsString(), "bank");
    EXPECT_EQ(out.getChildFile("a 2.wav").loadFileAsString(), "unrelated");
    EXPECT_EQ(out.getChildFile("a 3.wav").loadFileAsString(), "another sample");
    // Ordinary disk paths need no volume.
    EXPECT_TRUE(save.neededVolumes.empty());

    // A later save finds its earlier copy and does not copy again.
    XmlSaveContext later;
    // This context is new and knows nothing of the first save, so the earlier copy can only be
    // recognised in the target folder itself.
    later.processReferencedFiles = true;
    later.targetFolder = pathOf(out);
    later.storeRelative = true;
    later.relativeBase = pathOf(out);
    // Relative to the folder that holds the copy, hence the leading "./".
    EXPECT_EQ(Element::storeReferencedPath(pathOf(first), later).toStdString(), "./a.wav");
    // The next free number: a needless second copy would have landed there.
    EXPECT_FALSE(out.getChildFile("a 4.wav").exists());
}

TEST_F(ElementFile, FailedCopyWarnsOnceAndKeepsThePath)
{
    Warnings warnings;
    juce::File sample = makeFile("src/b.wav");
    juce::File blocker = makeFile("blocker"); // a file where the target folder should be
    XmlSaveContext save;
    save.processReferencedFiles = true;
    save.targetFolder = pathOf(blocker);
    // The copy can't be made below a plain file, so the stored reference must go on naming the
    // source, which still exists.
    const Path r = Element::storeReferencedPath(pathOf(sample), save);
    EXPECT_EQ(r.toStdString(), pathOf(sample).toStdString());
    // The same context again: it has to remember the failure, or a sample used many times would
    // warn as often.
    Element::storeReferencedPath(pathOf(sample), save);
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_EQ(warnings.messages[0],
              "Error: Couldn't save the file '" + pathOf(blocker).toStdString() + "/b.wav'");
}

// The engine shows nothing itself: without a handler the warning goes to the log, at once.
TEST_F(ElementFile, FailedCopyWithoutAHandlerIsLogged)
{
    struct Log : juce::Logger
    {
        void logMessage(const juce::String& message) override { lines.push_back(message.toStdString()); }
        std::vector<std::string> lines;
    } log;
    // Clears the handler explicitly, so that the result doesn't depend on an earlier test.
    setReferencedFileWarningHandler({});
    juce::Logger::setCurrentLogger(&log);
    const std::string expected = zeq::test::provokeFailedFileCopy(root);
    // JUCE keeps a plain pointer to the logger, and this one is a local object, so it has to be
    // taken out before the test ends.
    juce::Logger::setCurrentLogger(nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Error: " + expected});
}

TEST_F(ElementFile, NeededVolumesOfReferences)
{
    // Mounted by hand, without the creator, so that the pointer can be compared below; TearDown
    // unmounts it by its name.
    auto* bank = new BankVolume(String("Bank.zfb"), pathOf(makeFile("Bank.zfb")));
    ASSERT_TRUE(VFSHolder::instance()->mount(bank));
    XmlSaveContext save;
    // A path that starts with "$" and a volume name leads into that volume. It is stored as it is,
    // and the volume is noted as needed.
    EXPECT_EQ(Element::storeReferencedPath(Path("$Bank.zfb/s.wav"), save).toStdString(), "$Bank.zfb/s.wav");
    Element::storeReferencedPath(Path("$Unmounted/x.wav"), save);
    ASSERT_EQ(save.neededVolumes.size(), 2u);
    EXPECT_EQ(save.neededVolumes[String("Bank.zfb")].volume, bank);
    // A volume that isn't mounted is still noted, with a null pointer in place of the volume.
    EXPECT_EQ(save.neededVolumes[String("Unmounted")].volume, nullptr);

    std::vector<char> text;
    TestElement e;
    e.toXmlText(text, save);
    const std::string s(text.begin(), text.end());
    // A mounted volume is written with the path of its container file; for the other nothing but
    // the name is known, so the name is written.
    EXPECT_NE(s.find("<NeededFS Source=\"" + pathOf(root.getChildFile("Bank.zfb")).toStdString() + "\"/>"),
              std::string::npos);
    EXPECT_NE(s.find("<NeededFS Source=\"Unmounted\"/>"), std::string::npos);
}

TEST_F(ElementFile, ResolvingStoredReferences)
{
    XmlLoadContext load;
    load.baseFolder = Path("$Disk/Programs/");
    // "../" takes one folder off the base: $Disk/Programs/ becomes $Disk/, and Samples/a.wav
    // follows.
    EXPECT_EQ(Element::resolveReferencedPath(Path("../Samples/a.wav"), load).toStdString(),
              "$Disk/Samples/a.wav");
    EXPECT_EQ(Element::resolveReferencedPath(Path("./b.wav"), load).toStdString(), "$Disk/Programs/b.wav");
    // Absolute paths and paths into another volume ignore the base.
    EXPECT_EQ(Element::resolveReferencedPath(Path("/abs/c.wav"), load).toStdString(), "/abs/c.wav");
    EXPECT_EQ(Element::resolveReferencedPath(Path("$Other/d.wav"), load).toStdString(), "$Other/d.wav");
    // No reference stays no reference; joined to the base, it would turn into the folder itself.
    EXPECT_TRUE(Element::resolveReferencedPath(Path(""), load).isEmpty());
}

TEST_F(ElementFile, AFileLargerThanAnyElementFileIsRefusedBeforeItIsRead)
{
    // A sparse file one byte past the bound: nothing of it is on the disk.
    const juce::File big = root.getChildFile("Huge.xml");
    {
        // The inner block closes the stream, so that everything is written before the size is
        // taken.
        juce::FileOutputStream out(big);
        ASSERT_TRUE(out.openedOk());
        // A complete small document at the front, so that the refusal comes from the size and not
        // from text that can't be parsed.
        out.writeText("<?xml version=\"1.0\"?>\n<ZEQ4><TestElement/></ZEQ4>\n", false, false, nullptr);
        // Bytes count from 0, so one byte written at position maxFileBytes makes the file
        // maxFileBytes + 1 long.
        ASSERT_TRUE(out.setPosition(Element::maxFileBytes));
        out.writeByte(' ');
    }
    ASSERT_EQ(big.getSize(), Element::maxFileBytes + 1);
    TestElement e;
    XmlLoadContext load;
    EXPECT_FALSE(Element::loadFromFile(e, pathOf(big), load));
    // The refusal is also recorded on the element, not just returned.
    EXPECT_EQ(e.getStoredErrorCount(), 1u);
}
