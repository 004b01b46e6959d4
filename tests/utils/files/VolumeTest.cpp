/*
 * Exercises the volume system end to end: a shared holder owns mounted volumes, and a Path finds
 * its volume there by name prefix before it lists, opens, copies or loads anything. The tests use
 * in-memory volumes, drives mapped to a temporary host folder, links to other paths and
 * placeholders for links that can't be mounted. Creators, element loaders and sample reader
 * factories are plugged in as fakes that record what they receive. Favorites go through a save, a
 * holder reset and a load, for which drives and creators must be registered first. Two tests use
 * the holder from several threads.
 */
#include "FilesTestSupport.h"

#include "utils/files/OutOfMemoryNotice.h"
#include "utils/prefs/Preferences.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <new>
#include <thread>

using namespace filestest;
using zeq::Volume;

namespace
{

// Records the volumes announced by the holder and what they were named while still alive.
struct MountListener
{
    void mounted(Volume* v) { events.push_back("+" + str(v->name)); }
    // Reading the name here requires the volume to be alive during the signal. The text is copied,
    // so the record outlasts the volume.
    void unmounted(Volume* v) { events.push_back("-" + str(v->name)); }
    std::vector<std::string> events;
};

// Makes volumes over files ending in ".img"; the volume is valid unless the file holds "bad".
class ImageCreator : public zeq::VolumeCreator
{
public:
    // Acceptance goes by the file name alone. Unusable content is noticed later, in mount, through
    // the valid flag.
    bool canMount(const Path& path) override { return path.view().ends_with(".img"); }
    Volume* mount(const Path& path, uint8_t option) override
    {
        lastOption = option;
        std::unique_ptr<zeq::InputStream> in(path.createInputStream());
        if (in == nullptr)
            return nullptr;
        const String content = in->readAll();
        // The volume is named after the file without its extension: "C:/disk.img" becomes "disk"
        // and is reached as "$disk".
        auto* v = new MemoryVolume(str(path.fileNameWithoutExtension()).c_str(), zeq::VolumeKind::DiskImage);
        v->path = path;
        // Both bad contents make an invalid volume, but just "badtext" carries its own message.
        // That gives the two error paths tested in MountingFromFilesReportsWhy.
        v->valid = content == "bad" || content == "badtext" ? 0 : 1;
        if (content == "badtext")
            v->errorText = String("broken image");
        return v;
    }
    // No test mounts with 255, so a 0 or 1 found here proves that mount ran.
    uint8_t lastOption = 255;
};

// The favorites tests share this company and differ in product, which keeps their stored values
// apart.
String company("TestCo");

} // namespace

TEST_F(TempFolderTest, MountRefusesDuplicatesAndInvalidVolumes)
{
    VFSHolder* holder = VFSHolder::instance();
    auto* first = new MemoryVolume("Resource");
    // A successful mount hands the volume to the holder. After a refusal it still belongs to the
    // caller, which is why the test deletes the second and the invalid one itself.
    EXPECT_TRUE(holder->mount(first));
    auto* second = new MemoryVolume("Resource");
    EXPECT_FALSE(holder->mount(second));
    EXPECT_EQ(holder->findVolumeByName(String("Resource")), first);
    delete second;

    auto* invalid = new MemoryVolume("Broken");
    invalid->valid = 0;
    EXPECT_FALSE(holder->mount(invalid));
    EXPECT_EQ(holder->findVolumeByName(String("Broken")), nullptr);
    delete invalid;
    EXPECT_FALSE(holder->mount(nullptr));
}

TEST_F(TempFolderTest, LongestPrefixOwnsThePathAndCaseMattersExceptForDrives)
{
    VFSHolder* holder = VFSHolder::instance();
    auto* res = new MemoryVolume("Res");
    auto* drive = mountDrive("C:");
    holder->mount(res);

    struct Case
    {
        const char* path;
        Volume* owner;
    };
    {
        // With just "Res" and "C:" mounted, "$Resource/a" belongs to "Res", because a name matches
        // as a plain prefix and need not end at a slash. Drive letters match in either case, while
        // "$res/x" finds nothing.
        const Case cases[] = {{"$Resource/a", res}, {"Res", res},     {"$Res/x", res},     {"c:/x", drive},
                              {"C:", drive},        {"$C:/x", drive}, {"$res/x", nullptr}, {"D:/x", nullptr},
                              {"$", nullptr},       {"", nullptr}};
        for (const auto& c : cases)
            EXPECT_EQ(holder->findVolume(Path(c.path)), c.owner) << c.path;
        EXPECT_EQ(holder->findVolume(Path()), nullptr);
    }

    // Now two names fit "$Resource/a", and the eight letters of "Resource" beat the three of
    // "Res". "$Resources/x" goes to "Resource" as well, again because no slash is needed after the
    // name.
    auto* resource = new MemoryVolume("Resource");
    holder->mount(resource);
    const Case cases[] = {{"$Resource/a", resource},
                          {"$Res/a", res},
                          {"$Resources/x", resource},
                          {"$resource/x", nullptr},
                          {"Resource", resource}};
    for (const auto& c : cases)
        EXPECT_EQ(holder->findVolume(Path(c.path)), c.owner) << c.path;
    // Marker and volume name are cut off and the rest is kept: "$Resources/x" without "$Resource"
    // leaves "s/x".
    EXPECT_EQ(str(Path("$Resources/x").pathInVolume()), "s/x");
    EXPECT_EQ(str(Path("$Resource/resource/a.png").pathInVolume()), "resource/a.png");
    EXPECT_EQ(str(Path("Resource/x").pathInVolume()), "x");
    EXPECT_EQ(str(Path("C:/x/y").pathInVolume()), "x/y");
    EXPECT_EQ(str(Path("$C:/x").pathInVolume()), ":/x");

    Path stored("$C:/x");
    // The marker is removed in front of a drive, but stays on a named volume, where it is part of
    // the root path.
    EXPECT_EQ(str(stored.stripVolumePrefix()), "C:/x");
    Path onVolume("$Resource/x");
    EXPECT_EQ(str(onVolume.stripVolumePrefix()), "$Resource/x");
}

TEST_F(TempFolderTest, UnmountAnnouncesOnceWhileTheVolumeLives)
{
    VFSHolder* holder = VFSHolder::instance();
    MountListener listener;
    holder->volumeMounted.connect(&listener, &MountListener::mounted);
    holder->volumeUnmounted.connect(&listener, &MountListener::unmounted);

    auto* v = new MemoryVolume("Vol");
    EXPECT_TRUE(holder->mount(v));
    MemoryVolume stranger("Other");
    // A volume that was never mounted is refused and announces nothing, so "Other" must not show
    // up in the events.
    EXPECT_FALSE(holder->unmount(&stranger));
    EXPECT_TRUE(holder->unmount(v));
    // The second attempt finds nothing to remove and must not add another "-Vol".
    EXPECT_FALSE(holder->unmount(v));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"+Vol", "-Vol"}));
    EXPECT_TRUE(holder->isEmpty());
    // The listener lives on the stack, so both connections have to end before it goes out of
    // scope.
    holder->volumeMounted.disconnect(&listener, &MountListener::mounted);
    holder->volumeUnmounted.disconnect(&listener, &MountListener::unmounted);
}

TEST_F(TempFolderTest, RootOfAllVolumesListsRootPathsInNameOrder)
{
    VFSHolder* holder = VFSHolder::instance();
    holder->mount(new MemoryVolume("Resource", zeq::VolumeKind::ResourceArchive));
    mountDrive("D:");
    holder->mount(new zeq::NativeFS(String("C:"), host, 3));
    // Listing appends to the vector, so the "keep" put in beforehand stays in front of the three
    // roots.
    std::vector<Path> out{Path("keep")};
    Path("$").list(out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(str(out[0]), "keep");
    EXPECT_EQ(str(out[1]), "C:");
    EXPECT_EQ(str(out[2]), "D:");
    // The order follows the volume names, not the mount order or the root path text. Sorted as
    // text, "$Resource" would come before "C:", since '$' precedes the letters.
    EXPECT_EQ(str(out[3]), "$Resource");

    // The root "$" has all four fields set even though findVolume gives no owner for it.
    EXPECT_EQ(Path("$").info(), (zeq::PathInfo{true, true, true, true}));
    // A path that no volume owns fails without throwing: default info, null or false from the
    // operations, and the unchanged text from the two conversions. Callers have to test the
    // results.
    EXPECT_EQ(Path("nowhere/x").info(), zeq::PathInfo{});
    std::vector<Path> none;
    Path("nowhere/x").list(none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(Path("nowhere/x").createInputStream(), nullptr);
    EXPECT_EQ(Path("nowhere/x").createOutputStream(false), nullptr);
    EXPECT_FALSE(Path("nowhere/x").createFolder(true));
    EXPECT_FALSE(Path("nowhere/x").deleteFile(true));
    EXPECT_EQ(Path("nowhere/x").openSampleReader(), nullptr);
    EXPECT_EQ(Path("nowhere/x").loadElement(false, nullptr), nullptr);
    EXPECT_TRUE(Path("nowhere/x").readImage().isNull());
    EXPECT_EQ(str(Path("nowhere/x").toHostPath()), "nowhere/x");
    EXPECT_EQ(str(Path("nowhere/x").resolveLinks()), "nowhere/x");
}

TEST_F(TempFolderTest, FavoriteListsUnderTheLinkAndAlwaysReplaces)
{
    VFSHolder* holder = VFSHolder::instance();
    mountDrive("C:");
    writeFile("Users/x/Desktop/a.txt", "old content");
    // The link points to a path on another volume, so the drive "C:" has to be mounted for the
    // accesses below to reach the file.
    auto* desktop = new zeq::Favorite(String("Desktop"), Path("C:/Users/x/Desktop"));
    ASSERT_TRUE(holder->mount(desktop));
    EXPECT_EQ(desktop->kind, zeq::VolumeKind::LinkedFolder);
    EXPECT_EQ(desktop->driveType, 0);

    std::vector<Path> listing;
    Path("$Desktop").list(listing);
    ASSERT_EQ(listing.size(), 1u);
    // Entries are named under the link, not under its target, so a listing can be fed back into
    // Path without leaving the favorite.
    EXPECT_EQ(str(listing[0]), "$Desktop/a.txt");
    EXPECT_EQ(str(desktop->hostPath(Path("a.txt"))), str(host) + "/Users/x/Desktop/a.txt");
    EXPECT_EQ(str(Path("$Desktop/a.txt").resolveLinks()), "C:/Users/x/Desktop/a.txt");
    EXPECT_TRUE(Path("$Desktop/a.txt").info().isFile);

    {
        // The inner scope destroys the stream before the file is read, so anything still buffered
        // has been written. The longer "old content" must be gone completely, with no tail left
        // behind "new".
        std::unique_ptr<zeq::OutputStream> out(Path("$Desktop/a.txt").createOutputStream(true));
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->write("new", 3));
    }
    EXPECT_EQ(readFile("Users/x/Desktop/a.txt"), "new");

    EXPECT_TRUE(Path("$Desktop/sub").createFolder(true));
    EXPECT_TRUE(root.getChildFile("Users/x/Desktop/sub").isDirectory());
    EXPECT_TRUE(Path("$Desktop/sub").deleteFile(false));
    EXPECT_FALSE(root.getChildFile("Users/x/Desktop/sub").exists());

    // A link to a link resolves through both.
    auto* inner = new zeq::Favorite(String("Inner"), Path("$Desktop"));
    ASSERT_TRUE(holder->mount(inner));
    // Two steps are needed: "$Inner/a.txt" becomes "$Desktop/a.txt", and that becomes
    // "C:/Users/x/Desktop/a.txt".
    EXPECT_EQ(str(Path("$Inner/a.txt").resolveLinks()), "C:/Users/x/Desktop/a.txt");
    EXPECT_TRUE(Path("$Inner/a.txt").info().exists);
}

TEST_F(TempFolderTest, LinkLoopsStopAtTheDepthLimit)
{
    VFSHolder* holder = VFSHolder::instance();
    // The link leads into itself, so each step adds a part: "$Loop/x", "$Loop/again/x",
    // "$Loop/again/again/x" and so on. Without a limit this would never end.
    holder->mount(new zeq::Favorite(String("Loop"), Path("$Loop/again")));
    const Path resolved = Path("$Loop/x").resolveLinks();
    // Two repeats are enough here, so the test doesn't depend on the exact depth limit.
    EXPECT_TRUE(resolved.view().starts_with("$Loop/again/again"));
    EXPECT_EQ(Path("$Loop/x").info(), zeq::PathInfo{}); // gives up quietly
}

TEST_F(TempFolderTest, DummyFavoriteDoesNothing)
{
    auto* dummy = new zeq::DummyFavorite(String("Gone"), Path("C:/gone"));
    EXPECT_EQ(dummy->driveType, 1);
    EXPECT_EQ(dummy->capabilityA, 0);
    // A dummy mounts like any other volume and takes up its name, yet every access through it
    // gives an empty, null or false result.
    ASSERT_TRUE(VFSHolder::instance()->mount(dummy));
    std::vector<Path> out;
    Path("$Gone").list(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Path("$Gone/x").info(), zeq::PathInfo{});
    EXPECT_EQ(Path("$Gone/x").createInputStream(), nullptr);
    EXPECT_EQ(Path("$Gone/x").createOutputStream(true), nullptr);
    EXPECT_FALSE(Path("$Gone/x").createFolder(true));
    EXPECT_FALSE(Path("$Gone/x").deleteFile(true));
}

TEST_F(TempFolderTest, FavoritesRoundTripThroughTheSettings)
{
    const String product("FavRoundTrip");
    VFSHolder* holder = VFSHolder::instance();
    mountDrive("C:");
    makeFolder("music");
    writeFile("bank.img", "image");
    writeFile("plain.bin", "data");
    auto* creator = new ImageCreator();
    holder->addVolumeCreator(creator);

    // The pattern is filled in with company and product, giving SOFTWARE\TestCo\FavRoundTrip. It
    // has to name the same place that loadFavorites reads, or the text stored below would not be
    // found.
    zeq::Preferences prefs(String("SOFTWARE\\%1\\%2").arg(company).arg(product));
    // One entry for each case: a present folder, a missing one, a mountable image, a file no
    // creator accepts, a name used twice and an unknown tag.
    prefs.setString(String("Folders"), String("<?xml version=\"1.0\"?><Folders>"
                                              "<Folder Name=\"Music\" Path=\"$C:/music\"/>"
                                              "<Folder Name=\"Gone\" Path=\"C:/nothing/here\"/>"
                                              "<DiskImage Name=\"Bank\" Path=\"C:/bank.img\"/>"
                                              "<DiskImage Name=\"Plain\" Path=\"C:/plain.bin\"/>"
                                              "<Folder Name=\"Music\" Path=\"C:/other\"/>"
                                              "<Other Name=\"Skipped\" Path=\"C:/music\"/>"
                                              "</Folders>"));
    holder->loadFavorites(company, product);

    Volume* music = holder->findVolumeByName(String("Music"));
    ASSERT_NE(music, nullptr);
    // The second "Music" entry is refused because the name is taken, so the volume found is the
    // first one and still points to "C:/music".
    EXPECT_NE(dynamic_cast<zeq::Favorite*>(music), nullptr);
    EXPECT_EQ(str(music->path), "C:/music"); // the stored '$' is stripped for drives
    EXPECT_TRUE(music->isSaved());
    EXPECT_NE(dynamic_cast<zeq::DummyFavorite*>(holder->findVolumeByName(String("Gone"))), nullptr);
    // The creator names the volume after "bank.img", so it is found as "bank" and not under the
    // stored name "Bank".
    Volume* bank = holder->findVolumeByName(String("bank"));
    ASSERT_NE(bank, nullptr);
    // Loading favorites mounts images with option 0, unlike the explicit mounts further down,
    // which pass 1.
    EXPECT_EQ(creator->lastOption, 0);
    // The file exists, but no creator takes it. It ends up as a dummy, just like the missing
    // folder.
    EXPECT_NE(dynamic_cast<zeq::DummyFavorite*>(holder->findVolumeByName(String("Plain"))), nullptr);
    EXPECT_EQ(holder->findVolumeByName(String("Skipped")), nullptr);

    holder->saveFavorites(company, product);
    const String saved = prefs.getString(String("Folders"), String());
    EXPECT_TRUE(saved.view().starts_with("<?xml")) << str(saved);
    EXPECT_NE(saved.view().find("\r\n"), std::string_view::npos);

    // Everything comes back from what was saved.
    resetHolder();
    // The holder is fetched anew because the earlier pointer dates from before the reset. Creator
    // and drive must be in place before loading, or the entries would come back as dummies.
    VFSHolder::instance()->addVolumeCreator(new ImageCreator());
    VFSHolder::instance()->mount(new zeq::NativeFS(String("C:"), host, 3));
    VFSHolder::instance()->loadFavorites(company, product);
    // Dummies are saved too, so a target that is missing for a while doesn't drop out of the
    // user's list.
    for (const char* name : {"Music", "Gone", "bank", "Plain"})
    {
        Volume* v = VFSHolder::instance()->findVolumeByName(String(name));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_TRUE(v->isSaved()) << name;
    }
    EXPECT_EQ(str(VFSHolder::instance()->findVolumeByName(String("Gone"))->path), "C:/nothing/here");
    // The drive was mounted by hand and not loaded as a favorite, so it doesn't carry the saved
    // mark.
    EXPECT_EQ(VFSHolder::instance()->findVolumeByName(String("C:"))->isSaved(), false);
}

TEST_F(TempFolderTest, FavoritesOnFavoritesAreSavedAfterTheirVolume)
{
    const String product("FavOrder");
    VFSHolder* holder = VFSHolder::instance();
    mountDrive("C:");
    makeFolder("top/inner");
    // By name "Alpha" comes before "Zeta", but its target lies on "Zeta". Saved in name order,
    // "$Zeta/inner" would be loaded before "Zeta" is mounted.
    auto* top = new zeq::Favorite(String("Zeta"), Path("C:/top"));
    top->setSaved(true);
    holder->mount(top);
    auto* inner = new zeq::Favorite(String("Alpha"), Path("$Zeta/inner"));
    inner->setSaved(true);
    holder->mount(inner);
    holder->saveFavorites(company, product);

    resetHolder();
    VFSHolder::instance()->mount(new zeq::NativeFS(String("C:"), host, 3));
    VFSHolder::instance()->loadFavorites(company, product);
    Volume* alpha = VFSHolder::instance()->findVolumeByName(String("Alpha"));
    ASSERT_NE(alpha, nullptr);
    // A dummy would also be found by name, so the type is what shows whether the link really
    // resolved.
    EXPECT_NE(dynamic_cast<zeq::Favorite*>(alpha), nullptr) << "came back as a dummy";
}

TEST_F(TempFolderTest, UnreadableFoldersValueMountsNothing)
{
    const String product("FavBroken");
    zeq::Preferences prefs(String("SOFTWARE\\%1\\%2").arg(company).arg(product));
    // Text that can't be parsed and a value that was never written are treated alike: loading
    // mounts nothing.
    prefs.setString(String("Folders"), String("this is not xml <"));
    VFSHolder::instance()->loadFavorites(company, product);
    EXPECT_TRUE(VFSHolder::instance()->isEmpty());
    VFSHolder::instance()->loadFavorites(company, String("NeverWritten"));
    EXPECT_TRUE(VFSHolder::instance()->isEmpty());
}

TEST_F(TempFolderTest, MountingFromFilesReportsWhy)
{
    VFSHolder* holder = VFSHolder::instance();
    mountDrive("C:");
    auto* creator = new ImageCreator();
    holder->addVolumeCreator(creator);
    writeFile("plain.bin", "x");
    writeFile("disk.img", "fine");
    writeFile("broken.img", "bad");
    writeFile("texted.img", "badtext");

    String error;
    // Each failure replaces the text in error. A missing file has its own reason, separate from a
    // file that exists but can't be used.
    EXPECT_FALSE(Path("C:/missing.img").mountVolumeFromFile(1, error));
    EXPECT_EQ(str(error), "Unable to mount the Volume from 'C:/missing.img' (File not found)");
    EXPECT_FALSE(Path("C:/plain.bin").mountVolumeFromFile(1, error));
    EXPECT_EQ(str(error), "Unable to mount the Volume from 'C:/plain.bin' (Invalid file)");
    // The creator accepts this name but returns an invalid volume without a message, so the
    // general text appears, the same as for a file no creator wants.
    EXPECT_FALSE(Path("C:/broken.img").mountVolumeFromFile(1, error));
    EXPECT_EQ(str(error), "Unable to mount the Volume from 'C:/broken.img' (Invalid file)");
    EXPECT_FALSE(Path("C:/texted.img").mountVolumeFromFile(1, error));
    // A message set by the volume replaces the whole general sentence, path included.
    EXPECT_EQ(str(error), "broken image");

    EXPECT_TRUE(Path("C:/disk.img").isContainerFile());
    EXPECT_FALSE(Path("C:/plain.bin").isContainerFile());
    EXPECT_TRUE(Path("C:/disk.img").mountVolumeFromFile(1));
    EXPECT_EQ(creator->lastOption, 1);
    EXPECT_TRUE(Path("C:/disk.img").mountVolumeFromFile(1)); // already mounted counts as success
    int disks = 0;
    std::vector<Path> roots;
    Path("$").list(roots);
    for (const Path& r : roots)
        disks += r == Path("$disk") ? 1 : 0;
    // The repeated mount reported success without adding a second "$disk" to the roots.
    EXPECT_EQ(disks, 1);
    // createVolume hands the new volume to the caller without mounting it, so the unique_ptr has
    // to free it.
    std::unique_ptr<Volume> made(Path("C:/disk.img").createVolume(0));
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(Path("C:/plain.bin").createVolume(0), nullptr);
}

TEST_F(TempFolderTest, RelativeForms)
{
    mountDrive("C:");
    makeFolder("z");
    makeFolder("a");
    writeFile("a/c.wav", "x");
    VFSHolder::instance()->mount(new MemoryVolume("Vol"));
    auto* vol = static_cast<MemoryVolume*>(VFSHolder::instance()->findVolumeByName(String("Vol")));
    vol->addFolder("a/x");

    struct Case
    {
        const char* target;
        const char* base;
        // A folder as base counts itself, a file counts the folder it is in: from "C:/a/c.wav" the
        // neighbour is "./b.wav", while from the folder "$Vol/a/x" the path first climbs with
        // "..". A slash after the base makes no difference, and different volumes share no
        // relative form.
        const char* result; // null: no relative form
    } cases[] = {{"C:/x/y", "C:/z", nullptr},
                 {"C:/x", "C:/z", "./../x"},
                 {"C:/z", "C:/z", "./"},
                 {"C:/a/b.wav", "C:/a/c.wav", "./b.wav"},
                 {"D:/x", "C:/z", nullptr},
                 {"$Vol/a/b/c.wav", "$Vol/a/x", "./../b/c.wav"},
                 {"$Vol/a/x/d.wav", "$Vol/a/x/", "./d.wav"}};
    for (const auto& c : cases)
    {
        Path p(c.target);
        const bool ok = p.relativeTo(Path(c.base));
        EXPECT_EQ(ok, c.result != nullptr) << c.target << " against " << c.base;
        // When there is no relative form, the path must keep its original text.
        EXPECT_EQ(str(p), c.result != nullptr ? c.result : c.target) << c.target << " against " << c.base;
    }
}

TEST_F(TempFolderTest, UniqueTempFileSkipsTakenNames)
{
    const Path folder = Path::tempFolder();
    EXPECT_FALSE(folder.view().ends_with('/'));
    EXPECT_EQ(str(folder),
              juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString());

    const juce::File temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // These files go into the real temp folder of the system, outside the fixture, so a random
    // prefix keeps runs from meeting each other's names.
    const juce::String prefix = "zeq-unique-" + juce::String(juce::Random::getSystemRandom().nextInt64());
    const juce::File plain = temp.getChildFile(prefix + ".wav");
    const juce::File one = temp.getChildFile(prefix + " 1.wav");
    ASSERT_TRUE(plain.create().wasOk());
    ASSERT_TRUE(one.create().wasOk());
    // The plain name and the one with " 1" are taken, so counting goes on to " 2".
    const Path unique = Path::uniqueTempFile(String(prefix.toRawUTF8()), String(".wav"));
    EXPECT_EQ(str(unique), (temp.getChildFile(prefix + " 2.wav")).getFullPathName().toStdString());
    plain.deleteFile();
    one.deleteFile();

    const juce::File folderNamed = temp.getChildFile(prefix + "-dir.wav");
    folderNamed.createDirectory();
    // Just files count as taken in this search. The folder already has the wanted name, and that
    // name is returned without a number.
    EXPECT_EQ(str(Path::uniqueTempFile(String((prefix + "-dir").toRawUTF8()), String(".wav"))),
              folderNamed.getFullPathName().toStdString());
    folderNamed.deleteRecursively();
    // With an extension alone, the name part starts with "temp".
    EXPECT_TRUE(Path::uniqueTempFile(String(".tmp")).fileName().view().starts_with("temp"));
}

TEST_F(TempFolderTest, CopyFileToCopiesWholeFiles)
{
    mountDrive("C:");
    std::string big(10000, '\0');
    // The cast keeps the low eight bits, so index 37 gives 259 and stores 3. All 256 byte values
    // occur, zero included, which shows up copying that stops at a zero or changes bytes.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 7);
    writeFile("src.bin", big);
    makeFolder("folder");
    EXPECT_TRUE(Path("C:/src.bin").copyFileTo(Path("C:/dst.bin")));
    EXPECT_EQ(root.getChildFile("dst.bin").getSize(), 10000);
    juce::MemoryBlock copied;
    root.getChildFile("dst.bin").loadFileAsData(copied);
    EXPECT_EQ(std::string((const char*)copied.getData(), copied.getSize()), big);
    // A folder, a missing source and a target without a volume each make the copy return false.
    EXPECT_FALSE(Path("C:/folder").copyFileTo(Path("C:/x")));
    EXPECT_FALSE(Path("C:/missing").copyFileTo(Path("C:/x")));
    EXPECT_FALSE(Path("C:/src.bin").copyFileTo(Path("$Nowhere/x")));
    ASSERT_TRUE(root.getChildFile("empty.bin").create().wasOk());
    // Reading nothing from an empty file is a success, and the empty target must still be created.
    EXPECT_TRUE(Path("C:/empty.bin").copyFileTo(Path("C:/empty2.bin")));
    EXPECT_TRUE(root.getChildFile("empty2.bin").existsAsFile());
}

namespace
{
// The address is made up and must never be dereferenced. The tests just compare the pointer to see
// that it came through unchanged.
zeq::Element* const fakeElement = reinterpret_cast<zeq::Element*>(0x1000);
std::string loadedPath;
bool loadedStreaming = false;

zeq::Element* recordingLoader(Volume& v, const Path& p, bool streaming, zeq::ElementLoadListener*)
{
    // The loader receives its path relative to the volume. Joining it to the root path gives back
    // the full "$Vol/a.zeqp" that the test compares.
    loadedPath = str(v.rootPath().child(p));
    loadedStreaming = streaming;
    return fakeElement;
}

zeq::Element* exhaustedLoader(Volume&, const Path&, bool, zeq::ElementLoadListener*)
{
    throw std::bad_alloc();
}
} // namespace

TEST_F(TempFolderTest, LoadElementRunsTheRegisteredLoader)
{
    VFSHolder::instance()->mount(new MemoryVolume("Vol"));
    // With no loader registered, loading gives null instead of calling through a null pointer.
    zeq::setElementFileLoader(nullptr);
    EXPECT_EQ(Path("$Vol/a.zeqp").loadElement(true, nullptr), nullptr);

    zeq::setElementFileLoader(&recordingLoader);
    EXPECT_EQ(Path("$Vol/a.zeqp").loadElement(true, nullptr), fakeElement);
    EXPECT_EQ(loadedPath, "$Vol/a.zeqp");
    EXPECT_TRUE(loadedStreaming);

    // Running out of memory gives null and posts the notice instead of throwing.
    zeq::setElementFileLoader(&exhaustedLoader);
    EXPECT_EQ(Path("$Vol/a.zeqp").loadElement(false, nullptr), nullptr);
    // The loader is global state, so it is cleared to keep it from reaching tests that run later.
    zeq::setElementFileLoader(nullptr);
}

TEST(OutOfMemoryNotice, IsPostedToTheMessageThread)
{
    EXPECT_STREQ(zeq::outOfMemoryTitle, "Out of memory");
    EXPECT_STREQ(zeq::outOfMemoryMessage,
                 "An out of memory exception was thrown while performing this action. Please save your work "
                 "and restart the application as soon as possible");
    // Posted from any thread; nothing is shown until the message loop runs.
    bool posted = false;
    // The worker writes the flag and the test reads it after join, so a plain bool is enough here.
    std::thread worker([&] { posted = zeq::postOutOfMemoryNotice(); });
    worker.join();
    EXPECT_TRUE(posted);
}

TEST(VFSHolderConcurrent, FirstCallsFromManyThreadsMakeOneHolder)
{
    // Without this reset an earlier test could have left a holder behind, and the threads would no
    // longer race for the first creation.
    resetHolder();
    std::vector<VFSHolder*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and the index is captured by value, so
    // each thread writes its own slot and no lock is needed.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = VFSHolder::instance(); });
    for (auto& t : threads)
        t.join();
    for (VFSHolder* h : seen)
        EXPECT_EQ(h, seen[0]);
    resetHolder();
}

TEST(VFSHolderConcurrent, LookupsWhileMounting)
{
    resetHolder();
    VFSHolder* holder = VFSHolder::instance();
    holder->mount(new MemoryVolume("Base"));
    std::atomic<int> found{0};
    constexpr int lookups = 2000;
    // The reader looks up "Base" while the main thread adds and removes 200 other volumes, so a
    // lookup that disturbs or misses the list during a change shows up as a lower count.
    std::thread reader(
        [&]
        {
            for (int i = 0; i < lookups; ++i)
                if (Path("$Base/x").volume() != nullptr)
                    found.fetch_add(1);
        });
    for (int i = 0; i < 200; ++i)
    {
        auto* v = new MemoryVolume(("V" + std::to_string(i)).c_str());
        ASSERT_TRUE(holder->mount(v));
    }
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(holder->unmount(holder->findVolumeByName(String(("V" + std::to_string(i)).c_str()))));
    reader.join();
    EXPECT_EQ(found.load(), lookups); // "Base" stays mounted throughout
    resetHolder();
}

namespace
{
// Another made-up address that is compared and never used as an object.
zeq::SampleReader* const fakeReader = reinterpret_cast<zeq::SampleReader*>(0x2000);
std::string readerName;
std::string readerContent;
std::vector<std::string> readerMembers;

zeq::SampleReader* singleFactory(const String& fileName, zeq::InputStream* stream)
{
    readerName = str(fileName);
    readerContent = str(stream->readAll());
    delete stream; // the factory takes the stream over
    return fakeReader;
}

zeq::SampleReader* multiFactory(const String& splitName, const std::vector<Path>& members)
{
    readerName = str(splitName);
    // The list is global and would otherwise still hold the members of an earlier call.
    readerMembers.clear();
    for (const Path& m : members)
        readerMembers.push_back(str(m));
    return fakeReader;
}
} // namespace

TEST_F(TempFolderTest, SampleReadersComeFromTheRegisteredFactories)
{
    auto* mem = new MemoryVolume("Mem");
    mem->addFile("kit/snare.wav", "RIFF....");
    mem->addFolder("kit/folder.wav");
    VFSHolder::instance()->mount(mem);

    // An empty set removes both factories, and opening a sample then gives null even though the
    // file exists.
    zeq::setSampleReaderFactories({});
    EXPECT_EQ(Path("$Mem/kit/snare.wav").openSampleReader(), nullptr);

    zeq::setSampleReaderFactories({&singleFactory, &multiFactory});
    EXPECT_EQ(Path("$Mem/kit/snare.wav").openSampleReader(), fakeReader);
    EXPECT_EQ(readerName, "snare.wav");
    EXPECT_EQ(readerContent, "RIFF....");
    // The ".wav" ending alone is not enough: a folder with such a name and a missing file both
    // give null.
    EXPECT_EQ(Path("$Mem/kit/folder.wav").openSampleReader(), nullptr);
    EXPECT_EQ(Path("$Mem/kit/missing.wav").openSampleReader(), nullptr);

    // A name starting with '*' stands for several files: it is split at the stars, and each part
    // is placed in the same folder, here "$Mem/kit". Neither file exists on the volume, so the
    // paths reach the factory unchecked.
    EXPECT_EQ(Path("$Mem/kit/*left.wav*right.wav").openSampleReader(), fakeReader);
    EXPECT_EQ(readerName, "*left.wav*right.wav");
    EXPECT_EQ(readerMembers, (std::vector<std::string>{"$Mem/kit/left.wav", "$Mem/kit/right.wav"}));
    zeq::setSampleReaderFactories({});
}
