/*
 * Tests a read-only volume backed by a zip archive held in memory. The archive is built with juce,
 * registered as the embedded resource, and read through "$Resource/..." paths by way of a
 * process-wide manager that hands zip readers to threads. Mounts, manager and registered bytes are
 * all shared state, so tests reset the holder, delete the manager and register their bytes before
 * mounting. Tests that register something else put the usual archive back when they finish.
 */
#include "FilesTestSupport.h"

#include "utils/files/EmbeddedResource.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/XmlFile.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <thread>

using namespace filestest;

namespace
{

const std::string presetText = "<Preset name=\"Factory\"><Value v=\"0.5\"/></Preset>";
// The text is 3014 bytes long with a distinct ending, so a read that stops early cannot compare
// equal.
const std::string readmeText = std::string(3000, 'r') + " end of readme";

// The three-file archive a deliverable would carry, built once and kept for the process.
const juce::MemoryBlock& testArchive()
{
    // Registration receives just a pointer and a size. A static block keeps those bytes valid
    // until the process ends, whatever reads them later.
    static const juce::MemoryBlock archive = []
    {
        juce::Image image(juce::Image::ARGB, 3, 2, true);
        image.setPixelAt(1, 1, juce::Colours::red);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(image, png);

        juce::ZipFile::Builder builder;
        // The builder takes ownership of the streams it is given, and true makes each keep its own
        // copy of the data. Only files are added; the archive has no entries for folders.
        builder.addEntry(new juce::MemoryInputStream(png.getMemoryBlock(), true), 9,
                         "resource/assets/b_expand-on.png", juce::Time());
        builder.addEntry(new juce::MemoryInputStream(presetText.data(), presetText.size(), true), 9,
                         "resource/presets/Factory.xml", juce::Time());
        builder.addEntry(new juce::MemoryInputStream(readmeText.data(), readmeText.size(), true), 6,
                         "resource/readme.txt", juce::Time());
        juce::MemoryOutputStream zip;
        builder.writeToStream(zip, nullptr);
        return zip.getMemoryBlock();
    }();
    return archive;
}

void registerTestArchive()
{
    zeq::registerEmbeddedResource(testArchive().getData(), testArchive().getSize());
}

std::string readAll(const Path& p)
{
    std::unique_ptr<zeq::InputStream> in(p.createInputStream());
    // The marker keeps a null stream apart from a file that exists but is empty.
    return in != nullptr ? str(in->readAll()) : std::string("<null>");
}

class ResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Order matters: volumes go first, then the manager, so that the next instance() starts
        // from the archive registered after it. Mounting comes last. A failed assertion here makes
        // gtest skip the test body.
        resetHolder();
        delete NativeResourceManagerHolder::instance();
        registerTestArchive();
        ASSERT_TRUE(
            VFSHolder::instance()->mountResourceArchive(String("com.test.product"), true, Path("/x")));
    }
    void TearDown() override { resetHolder(); }
};

} // namespace

TEST_F(ResourceTest, MountsOnceAsResource)
{
    zeq::Volume* v = VFSHolder::instance()->findVolumeByName(String("Resource"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, zeq::VolumeKind::ResourceArchive);
    EXPECT_EQ(str(v->displayName), "Resource");
    EXPECT_EQ(str(v->rootPath()), "$Resource");
    EXPECT_EQ(v->capabilityA, 1);
    EXPECT_EQ(v->capabilityB, 0);
    EXPECT_FALSE(VFSHolder::instance()->mountResourceArchive(String("com.test.product"), true, Path("/x")));
}

TEST_F(ResourceTest, ListingFollowsTheArchive)
{
    std::vector<Path> out;
    // Folders are derived from the names of the file entries. The results are not sorted before
    // the comparison, so the order of the listing is checked as well.
    Path("$Resource").list(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(str(out[0]), "$Resource/resource");
    out.clear();
    Path("$Resource/resource").list(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(str(out[0]), "$Resource/resource/assets");
    EXPECT_EQ(str(out[1]), "$Resource/resource/presets");
    EXPECT_EQ(str(out[2]), "$Resource/resource/readme.txt");
    out.clear();
    Path("$Resource/resource/missing").list(out);
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(Path("$Resource/resource/assets").info(), (zeq::PathInfo{true, true, true, false}));
    EXPECT_EQ(Path("$Resource/resource/readme.txt").info(), (zeq::PathInfo{true, false, true, false}));
    // Names are case-sensitive. A miss equals a default PathInfo, unlike the host drive, where the
    // last value stays true.
    EXPECT_EQ(Path("$Resource/resource/Readme.txt").info(), zeq::PathInfo{});
}

TEST_F(ResourceTest, FilesReadBackThroughResourcePaths)
{
    EXPECT_EQ(readAll(Path("$Resource/resource/readme.txt")), readmeText);
    EXPECT_EQ(readAll(Path("$Resource/resource/presets/Factory.xml")), presetText);
    // No entry name contains "..", so the path has to be reduced to its canonical form before the
    // lookup.
    EXPECT_EQ(readAll(Path("$Resource/resource/assets/../presets/Factory.xml")), presetText);
    EXPECT_EQ(readAll(Path("$Resource/resource/Presets/Factory.xml")), "<null>");
    EXPECT_EQ(readAll(Path("$Resource/resource/presets/factory.xml")), "<null>");
    EXPECT_EQ(readAll(Path("$Resource/resource/presets")), "<null>");

    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(zeq::loadXmlDocument(doc, Path("$Resource/resource/presets/Factory.xml")));
    ASSERT_FALSE(doc.Error());
    EXPECT_STREQ(doc.RootElement()->Attribute("name"), "Factory");

    const juce::Image image = Path("$Resource/resource/assets/b_expand-on.png").readImage();
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 3);
    EXPECT_EQ(image.getHeight(), 2);
    // PNG is lossless, so the pixel set while building the archive must come back as exactly the
    // same colour.
    EXPECT_EQ(image.getPixelAt(1, 1), juce::Colours::red);
}

TEST_F(ResourceTest, IsReadOnly)
{
    EXPECT_EQ(Path("$Resource/resource/new.txt").createOutputStream(false), nullptr);
    EXPECT_EQ(Path("$Resource/resource/readme.txt").createOutputStream(true), nullptr);
    EXPECT_FALSE(Path("$Resource/resource/dir").createFolder(true));
    EXPECT_FALSE(Path("$Resource/resource/readme.txt").deleteFile(false));
    EXPECT_EQ(readAll(Path("$Resource/resource/readme.txt")), readmeText);
}

TEST(ResourceVolume, FolderModeIsRefused)
{
    resetHolder();
    // Built directly as well, because a refused mount returns just false, while the object itself
    // carries the error text.
    zeq::ResourceFS folderMode(String("com.test"), false, Path("/somewhere"));
    EXPECT_FALSE(folderMode.isValid());
    EXPECT_EQ(str(folderMode.errorText), "Windows must use zipped resource");
    EXPECT_FALSE(VFSHolder::instance()->mountResourceArchive(String("com.test"), false, Path("/somewhere")));
    EXPECT_TRUE(VFSHolder::instance()->isEmpty());
    resetHolder();
}

TEST(ResourceVolume, MissingResourceMountsEmpty)
{
    resetHolder();
    delete NativeResourceManagerHolder::instance();
    zeq::registerEmbeddedResource(nullptr, 0);
    // Mounting succeeds even with no bytes registered: the volume is there but empty. Lookups fail
    // one by one, and zipForCurrentThread returns null, which its callers have to expect.
    ASSERT_TRUE(VFSHolder::instance()->mountResourceArchive(String("com.test"), true, Path()));
    std::vector<Path> out;
    Path("$Resource").list(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Path("$Resource/resource/readme.txt").info(), zeq::PathInfo{});
    EXPECT_EQ(Path("$Resource/resource/readme.txt").createInputStream(), nullptr);
    EXPECT_FALSE(NativeResourceManagerHolder::instance()->isLoaded());
    EXPECT_EQ(NativeResourceManagerHolder::instance()->zipForCurrentThread(), nullptr);
    resetHolder();
    delete NativeResourceManagerHolder::instance();
    // The registration outlives the test, so the usual archive is put back for whichever test runs
    // next. The manager is deleted first, so that none stays behind with the empty one.
    registerTestArchive();
}

TEST(ResourceVolume, CorruptResourceMountsEmpty)
{
    resetHolder();
    delete NativeResourceManagerHolder::instance();
    // Bytes are present this time but form no zip. The outcome has to match that of a missing
    // resource: an empty volume, and no error from the mount. The array is static, so it stays
    // valid after the test.
    static const char junk[] = "this is not a zip archive at all, only some bytes";
    zeq::registerEmbeddedResource(junk, sizeof(junk));
    ASSERT_TRUE(VFSHolder::instance()->mountResourceArchive(String("com.test"), true, Path()));
    std::vector<Path> out;
    Path("$Resource").list(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Path("$Resource/x").createInputStream(), nullptr);
    resetHolder();
    delete NativeResourceManagerHolder::instance();
    registerTestArchive();
}

TEST_F(ResourceTest, ConcurrentReadersGetOneZipEach)
{
    NativeResourceManagerHolder* holder = NativeResourceManagerHolder::instance();
    juce::ZipFile* mine = holder->zipForCurrentThread();
    // Asking again on the same thread returns the same reader, so repeated reads do not open the
    // archive anew.
    EXPECT_EQ(holder->zipForCurrentThread(), mine);

    constexpr int threads = 6;
    // Both vectors get their full size before any thread starts, and thread t touches slot t
    // alone, so no lock is needed.
    std::vector<juce::ZipFile*> readers(threads, nullptr);
    std::vector<int> good(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [&, t]
            {
                readers[(size_t)t] = holder->zipForCurrentThread();
                for (int i = 0; i < 20; ++i)
                {
                    // Thread 0 starts with the readme and thread 1 with the preset, then they
                    // alternate, so both entries are wanted at the same time. A reader shared
                    // between threads could mix up positions and spoil the text.
                    const char* name = (i + t) % 2 == 0 ? "$Resource/resource/readme.txt"
                                                        : "$Resource/resource/presets/Factory.xml";
                    const std::string expected = (i + t) % 2 == 0 ? readmeText : presetText;
                    good[(size_t)t] += readAll(Path(name)) == expected ? 1 : 0;
                }
            });
    // The results may be read only after every join.
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < threads; ++t)
    {
        EXPECT_EQ(good[(size_t)t], 20);
        EXPECT_NE(readers[(size_t)t], nullptr);
        EXPECT_NE(readers[(size_t)t], mine);
        // Comparing with the lower indices covers each pair once, 15 for six threads. The pointers
        // are compared but not followed, as their threads have ended.
        for (int u = 0; u < t; ++u)
            EXPECT_NE(readers[(size_t)t], readers[(size_t)u]);
    }
}

TEST(ResourceVolume, FirstPluginMountsResourceAndDrives)
{
    // There is no fixture here, so the test does the resetting itself, before and after.
    resetHolder();
    delete NativeResourceManagerHolder::instance();
    registerTestArchive();
    VFSHolder* holder = VFSHolder::instance();
    ASSERT_TRUE(holder->isEmpty());
    holder->mountResourceArchive(String("com.test"), true, Path("/x"));
    holder->mountDrives();
    std::vector<Path> roots;
    Path("$").list(roots);
    // The drive was mounted second yet is listed first, so the order comes from the names and not
    // from mounting.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(str(roots[0]), "/"); // name order: "/" sorts before "Resource"
    EXPECT_EQ(str(roots[1]), "$Resource");
    EXPECT_EQ(Path("$Resource/resource/readme.txt").volume(), holder->findVolumeByName(String("Resource")));
    resetHolder();
}
