/*
 * Checks Zeq1Volume, which serves the contents of a legacy bank file as a read-only volume. The
 * tests write bank bytes into a temporary folder held by BankOnDisk, open a volume on a file there
 * and query it with paths relative to that volume. Listing gives back full paths, "$" and the
 * volume's name first, so listAll converts them before asking for their info. Two tests also mount
 * the volume in VFSHolder, one to open a sample by its full path, the other before a second
 * numbered file adds its samples.
 */
#include "engine/import/legacy/Zeq1Volume.h"
#include "engine/samples/SampleInfo.h"
#include "engine/samples/SampleReader.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "engine/import/ImportTestSupport.h"
#include "support/LegacyBankFixtures.h"
#include "support/TempFolder.h"
#include "utils/files/VFSHolder.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zeq
{
namespace
{

// The 212-byte header of a bank sample and its 16-bit big-endian frames (mono).
std::string bankSample(const std::string& name, uint32_t frames)
{
    // The parts add up to the header size: 2 + 4 + 64 + 10 bytes, eleven 32-bit words making 44,
    // and 88 zeros give 212. The frame count appears twice among the words and has to match the
    // frames written after the header.
    test::BigEndianWriter w;
    w.int16(1);
    w.int32(0);
    w.text(name, 64);
    w.zeros(10);
    for (uint32_t v : {0u, frames, 0u, 0u, 0u, 0x472C4400u, 0u, 0u, frames, 1u, 16u})
        w.int32(v);
    w.zeros(88);
    for (uint32_t i = 0; i < frames; ++i)
        w.int16(static_cast<int>(i * 100));
    return w.bytes;
}

// Gives version 2, so a test for version 3 has to set the version itself before writing the multi.
ZEQ1MultiInfo multiNamed(const char* name)
{
    ZEQ1MultiInfo m;
    m.version = 2;
    m.name = name;
    return m;
}

// Makes a program with a single keygroup that refers to one sample. The name must be the one the
// bank lists, so "Hit/Soft?" is passed in its converted form "HitslashSoftquestion".
test::MultiProgramFixture oneKeygroup(const char* sample)
{
    test::MultiProgramFixture p;
    p.info.name = "Layer";
    ZEQ1KeygroupInfo k;
    k.highKey = 127;
    k.highVelocity = 127;
    k.sampleLink.sampleName = sample;
    p.keygroups = {k};
    return p;
}

// Owns the temporary folder and deletes it with everything in it when the test ends, also after a
// failed ASSERT. Declared first in a test, it is destroyed after the volumes held in later locals.
// A copy would delete the folder too, so it should stay a single object.
struct BankOnDisk
{
    juce::File folder;
    ~BankOnDisk() { folder.deleteRecursively(); }
    Path write(const std::string& relative, const std::string& bytes) const
    {
        // Relative names may contain folders, such as "Strings Presets/Presets/Violin.mlt", so the
        // parent folders are created before the file is written.
        const juce::File file = folder.getChildFile(juce::String::fromUTF8(relative.c_str()));
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
        return Path(file.getFullPathName().toRawUTF8());
    }
};

std::vector<std::string> texts(const std::vector<Path>& paths)
{
    std::vector<std::string> out;
    for (const Path& p : paths)
        out.push_back(p.toStdString());
    return out;
}

TEST(Zeq1Volume, AVersionTwoBankListsItsFoldersMultisAndSamples)
{
    BankOnDisk disk{test::makeUniqueTempFolder("zeq-bank2")};
    test::BankEntry pianos;
    pianos.folder = "Pianos";
    test::BankEntry grand;
    grand.multi = multiNamed("Grand");
    grand.programs = {oneKeygroup("HitslashSoftquestion")};
    test::BankEntry upright;
    upright.multi = multiNamed("Upright");
    pianos.entries = {grand, upright};
    test::BankEntry organ;
    organ.multi = multiNamed("Organ");
    const Path bank = disk.write("Lib2.dat", test::bankFile(2, {pianos, organ},
                                                            {{"Hit/Soft?", bankSample("Hit/Soft?", 8)},
                                                             {"Kick", bankSample("Kick", 4)}}));
    // Allocated with new because it is handed to VFSHolder further down; the test itself never
    // deletes it.
    auto* volume = new Zeq1Volume(bank);
    ASSERT_TRUE(volume->isValid());
    EXPECT_EQ(volume->name, String("Lib2.dat"));
    EXPECT_EQ(volume->displayName, String("Lib2"));
    EXPECT_EQ(volume->kind, VolumeKind::DiskImage);
    EXPECT_EQ(volume->formatVersion, 2);
    EXPECT_TRUE(volume->contentsRead);

    std::vector<Path> root, inFolder, none;
    volume->list(Path(""), root);
    volume->list(Path("Pianos"), inFolder);
    volume->list(Path("Nowhere"), none);
    // Entries keep the order of the bank, Pianos before Organ, and are not sorted. Samples are
    // left out of the listing, although info and openSampleReader find them by name.
    EXPECT_EQ(texts(root), (std::vector<std::string>{"$Lib2.dat/Pianos", "$Lib2.dat/Organ"}));
    EXPECT_EQ(texts(inFolder), (std::vector<std::string>{"$Lib2.dat/Pianos/Grand", "$Lib2.dat/Pianos/Upright"}));
    EXPECT_TRUE(none.empty());

    const PathInfo folder = volume->info(Path("Pianos"));
    EXPECT_TRUE(folder.exists);
    EXPECT_TRUE(folder.isFolder);
    const PathInfo multi = volume->info(Path("Pianos/Grand"));
    EXPECT_TRUE(multi.exists);
    EXPECT_FALSE(multi.isFolder);
    // Something unknown gives a default PathInfo, not an error.
    EXPECT_EQ(volume->info(Path("Pianos/Nothing")), PathInfo{});
    const PathInfo sample = volume->info(Path("HitslashSoftquestion"));
    EXPECT_TRUE(sample.exists);
    EXPECT_FALSE(sample.isFolder);
    // The stored name does not work as a path, since its "/" would separate a folder "Hit" from an
    // entry "Soft?". Only the converted name finds the sample.
    EXPECT_EQ(volume->info(Path("Hit/Soft?")), PathInfo{});

    // A multi has no byte stream of its own: it is turned into a Program by loadElement. Writing,
    // creating folders and deleting are refused.
    EXPECT_EQ(volume->createInputStream(Path("Pianos/Grand")), nullptr);
    EXPECT_EQ(volume->createOutputStream(Path("x"), false), nullptr);
    EXPECT_FALSE(volume->createFolder(Path("x"), true));
    EXPECT_FALSE(volume->deleteFile(Path("Pianos/Grand"), false));

    std::unique_ptr<SampleReader> reader(volume->openSampleReader(Path("HitslashSoftquestion")));
    ASSERT_NE(reader, nullptr);
    // The info starts with zeros, so the 8 frames can only have come from the reader.
    SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
    reader->getInfo(info);
    EXPECT_EQ(info.frames, 8u);
    EXPECT_EQ(volume->openSampleReader(Path("Snare")), nullptr);

    // Full paths that begin with "$Lib2.dat" are resolved through the mounted volumes, so mounting
    // has to come before the sample is opened by such a path below.
    ASSERT_TRUE(VFSHolder::instance()->mount(volume));
    std::unique_ptr<Element> loaded(volume->loadElement(Path("Pianos/Grand"), true, nullptr));
    auto* program = dynamic_cast<Program*>(loaded.get());
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getProgramPath(), String("$Lib2.dat/Pianos/Grand"));
    EXPECT_EQ(test::stringOf(*program, "DisplayName"), "Grand");
    ASSERT_EQ(program->getLayers().size(), 1u);
    Keygroup& k = *program->getLayers()[0]->getKeygroups().at(0);
    EXPECT_EQ(dynamic_cast<SampleBasedOscillator&>(*k.getOscillators()[0]).getSamplePath(),
              String("$Lib2.dat/HitslashSoftquestion"));
    std::unique_ptr<SampleReader> throughPath(Path("$Lib2.dat/HitslashSoftquestion").openSampleReader());
    EXPECT_NE(throughPath, nullptr);
    // A folder is not loadable, and neither is a name the bank does not hold; both give null.
    EXPECT_EQ(volume->loadElement(Path("Pianos"), false, nullptr), nullptr);
    EXPECT_EQ(volume->loadElement(Path("Pianos/Cembalo"), false, nullptr), nullptr);
    EXPECT_TRUE(VFSHolder::instance()->unmount(volume));
}

// Every path below p that the volume lists, depth first, each with what info says of it.
void listAll(Zeq1Volume& volume, const Path& p, std::vector<std::pair<std::string, PathInfo>>& out, int depth = 0)
{
    std::vector<Path> entries;
    volume.list(p, entries);
    for (const Path& entry : entries)
    {
        // The listed path carries the volume's name, while info and list expect one relative to
        // the volume.
        const Path inside = entry.pathInVolume(volume);
        const PathInfo info = volume.info(inside);
        out.emplace_back(inside.toStdString(), info);
        // The depth limit ends the walk even if damaged data made a folder appear inside itself.
        // Starting at 0, it lists nine levels at most.
        if (info.isFolder && depth < 8)
            listAll(volume, inside, out, depth + 1);
    }
}

// Names in a bank may contain characters that have a meaning in paths, so they are listed with
// words in their place. The rule under test is that any path the volume lists can be passed back
// to it and is found.
TEST(Zeq1Volume, WhatABankListsExistsWhateverBytesItsFolderAndMultiNamesHold)
{
    BankOnDisk disk{test::makeUniqueTempFolder("zeq-banknames")};
    struct Case
    {
        const char* stored;
        const char* listed;
    };
    // Each special character becomes a word: "/" is "slash", "\" is "antislash", "?" is "question"
    // and "*" is "star". A name without any of them stays as it is.
    const Case cases[] = {{"/S", "slashS"},         {"/Soft?", "slashSoftquestion"}, {"Hit/Soft?", "HitslashSoftquestion"},
                          {"a\\b", "aantislashb"}, {"*", "star"},                   {"Plain", "Plain"}};
    for (const Case& c : cases)
    {
        test::BankEntry multi;
        multi.multi = multiNamed(c.stored);
        multi.programs = {oneKeygroup("Kick")};
        test::BankEntry folder;
        folder.folder = c.stored;
        folder.entries = {multi};
        test::BankEntry beside;
        // The same name behind an "x" puts the special character in the middle and gives the root
        // a multi that cannot be confused with the folder.
        beside.multi = multiNamed((std::string("x") + c.stored).c_str());
        // Names no path can address alone are not listed: they would stand for their folder.
        test::BankEntry dot, dots, empty;
        dot.multi = multiNamed(".");
        dots.multi = multiNamed("..");
        empty.multi = multiNamed("");
        const Path bank = disk.write("Names.dat", test::bankFile(2, {folder, beside, dot, dots, empty},
                                                                 {{"Kick", bankSample("Kick", 4)}}));
        Zeq1Volume volume(bank);
        ASSERT_TRUE(volume.isValid()) << c.stored;
        std::vector<std::pair<std::string, PathInfo>> listed;
        listAll(volume, Path(""), listed);
        const std::string name = c.listed;
        std::vector<std::string> paths;
        for (const auto& [path, info] : listed)
        {
            paths.push_back(path);
            EXPECT_TRUE(info.exists) << c.stored << ": " << path;
        }
        // For "/S" the exact result is "slashS", "slashS/slashS" and "xslashS". Comparing the
        // whole list also proves that ".", ".." and the empty name are absent.
        EXPECT_EQ(paths, (std::vector<std::string>{name, name + "/" + name, "x" + name})) << c.stored;

        // The multis load from the paths listed for them, also inside a folder.
        for (const std::string& path : {name + "/" + name, "x" + name})
        {
            std::unique_ptr<Element> loaded(volume.loadElement(Path(path.c_str()), false, nullptr));
            auto* program = dynamic_cast<Program*>(loaded.get());
            ASSERT_NE(program, nullptr) << c.stored << ": " << path;
            // Only the path is converted; the display name keeps the stored characters. No
            // converted name in the table begins with "x", so the first letter tells the root
            // multi from the one in the folder.
            EXPECT_EQ(test::stringOf(*program, "DisplayName"), path[0] == 'x' ? "x" + std::string(c.stored) : c.stored);
        }
        // A name as the bank stored it still finds its entry when it can be a path component.
        if (std::string_view(c.stored).find_first_of("/\\") == std::string_view::npos)
        {
            // Of the rows only "*" and "Plain" reach this check. For "*" the folder is listed as
            // "star" but is found under its stored name as well.
            EXPECT_TRUE(volume.info(Path(c.stored)).isFolder) << c.stored;
        }
    }
}

TEST(Zeq1Volume, TheBanksThatOnceListedMissingEntriesListOnlyWhatExists)
{
    BankOnDisk disk{test::makeUniqueTempFolder("zeq-bankfound")};
    int files = 0;
    // The folder of inputs is set by the build. Each file is copied under a ".dat" name and opened
    // there, so the inputs themselves stay untouched.
    for (const auto& entry : std::filesystem::directory_iterator(ZEQ_FOUND_BANK_INPUTS))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = entry.path().filename().string();
        Zeq1Volume volume(disk.write(name + ".dat", bytes));
        std::vector<std::pair<std::string, PathInfo>> listed;
        listAll(volume, Path(""), listed);
        // Whether a bank is valid is not asserted, since a damaged one may list nothing. Only what
        // it does list has to exist.
        for (const auto& [path, info] : listed)
            EXPECT_TRUE(info.exists) << name << ": " << path;
        ++files;
    }
    // Without this count the test would pass on an empty folder, having checked nothing.
    EXPECT_GE(files, 2);
}

TEST(Zeq1Volume, ABankWhoseFormatVersionIsNegativeIsRefused)
{
    BankOnDisk disk{test::makeUniqueTempFolder("zeq-bankneg")};
    test::BankEntry organ;
    organ.multi = multiNamed("Organ");
    // Found by fuzzing: a 16-byte file whose version word reads as -201183405.
    const std::string found("ZEQ \x01\x00\x53\xb1\xf4\x02\x2f\x53\x00\x00\x00\x02", 16);
    struct Case
    {
        const char* name;
        std::string bytes;
        int version;
    };
    // The rows cover a value from a damaged file, -1 as the nearest to the valid 0, and the lowest
    // 32-bit value, which has no positive counterpart and so breaks code that negates it.
    const Case cases[] = {{"found.dat", found, -201183405},
                          {"minus1.dat", test::bankFile(-1, {organ}, {{"a", bankSample("a", 3)}}), -1},
                          {"lowest.dat", test::bankFile(INT32_MIN, {organ}, {{"a", bankSample("a", 3)}}, "GliM"),
                           INT32_MIN}};
    Zeq1VolumeCreator creator;
    for (const Case& c : cases)
    {
        const Path path = disk.write(c.name, c.bytes);
        Zeq1Volume volume(path);
        EXPECT_FALSE(volume.isValid()) << c.name;
        EXPECT_FALSE(creator.canMount(path)) << c.name;
        const std::string error = volume.errorText.toStdString();
        // The message has to name both the version and the file, so that a user with several banks
        // can tell which one was refused and why.
        EXPECT_NE(error.find("format version " + std::to_string(c.version)), std::string::npos) << error;
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        // A refused volume can still be queried: its lists are empty and lookups find nothing.
        std::vector<Path> listed;
        volume.list(Path(""), listed);
        EXPECT_TRUE(listed.empty()) << c.name;
        EXPECT_TRUE(volume.sampleNames().empty()) << c.name;
        EXPECT_FALSE(volume.info(Path("Organ")).exists) << c.name;
    }
    // Version 0 is below every refused one and still reads.
    const Path zero = disk.write("zero.dat", test::bankFile(0, {organ}, {}));
    Zeq1Volume volume(zero);
    EXPECT_TRUE(volume.isValid());
    EXPECT_TRUE(creator.canMount(zero));
    EXPECT_TRUE(volume.info(Path("Organ")).exists);
}

// Two samples are needed here. The second is found only if the first table entry is read with its
// right length, and 5 frames instead of 3 show that the offset led to "b" and not to "a".
TEST(Zeq1Volume, AVersionOneBankReadsItsNarrowOffsetsAndLongSampleEntries)
{
    BankOnDisk disk{test::makeUniqueTempFolder("zeq-bank1")};
    test::BankEntry organ;
    organ.multi = multiNamed("Organ");
    const Path bank = disk.write("Old.dat", test::bankFile(1, {organ},
                                                           {{"a", bankSample("a", 3)}, {"b", bankSample("b", 5)}},
                                                           "GliM"));
    Zeq1Volume volume(bank);
    ASSERT_TRUE(volume.isValid());
    std::vector<Path> root;
    volume.list(Path(""), root);
    EXPECT_EQ(texts(root), (std::vector<std::string>{"$Old.dat/Organ"}));
    std::unique_ptr<SampleReader> reader(volume.openSampleReader(Path("b")));
    ASSERT_NE(reader, nullptr);
    SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
    reader->getInfo(info);
    EXPECT_EQ(info.frames, 5u);
}

// Version 3 banks keep only samples in the ".dat" file. The programs are separate files in a
// folder named after the bank without its number, "Strings Presets/Presets", and that folder acts
// as the root of the volume.
TEST(Zeq1Volume, VersionThreeBanksServeTheirProgramsFolderAndGatherTheirNumberedFiles)
{
    BankOnDisk disk{test::makeUniqueTempFolder("zeq-bank3")};
    const Path first = disk.write("Strings1.dat", test::bankFile(3, {}, {{"Legato", bankSample("Legato", 6)}}));
    const Path second = disk.write("Strings2.dat", test::bankFile(3, {}, {{"Pizz", bankSample("Pizz", 2)}}));
    test::BigEndianWriter multi;
    ZEQ1MultiInfo violins = multiNamed("Violins");
    // The multi is written as a file of its own, so its version is set to match the bank.
    violins.version = 3;
    test::writeMulti(multi, violins, {oneKeygroup("Legato")});
    disk.write("Strings Presets/Presets/Violin.mlt", multi.bytes);
    disk.write("Strings Presets/Presets/Sections/Tutti.mlt", multi.bytes);

    auto* volume = new Zeq1Volume(first);
    ASSERT_TRUE(volume->isValid());
    EXPECT_EQ(volume->displayName, String("Strings"));
    std::vector<Path> root;
    volume->list(Path(""), root);
    std::vector<std::string> names = texts(root);
    // These entries come from a folder on disk, whose order is not fixed, so they are sorted
    // before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"$Strings1.dat/Sections", "$Strings1.dat/Violin.mlt"}));
    EXPECT_TRUE(volume->info(Path("Sections")).isFolder);
    EXPECT_TRUE(volume->info(Path("Violin.mlt")).exists);
    EXPECT_TRUE(volume->info(Path("Legato")).exists);
    // This has to be checked before the second file is opened, because opening it adds "Pizz" to
    // this volume.
    EXPECT_FALSE(volume->info(Path("Pizz")).exists);

    // A ".." leads out of the bank's programs: refused, though files exist there.
    for (const char* escape : {"..", "../..", "../../Strings1.dat", "Sections/../../..", "../Other/Violin.mlt"})
    {
        std::vector<Path> out;
        volume->list(Path(escape), out);
        EXPECT_TRUE(out.empty()) << escape;
        EXPECT_FALSE(volume->info(Path(escape)).exists) << escape;
        EXPECT_EQ(volume->loadElement(Path(escape), false, nullptr), nullptr) << escape;
    }
    // A ".." that ends inside the folder is fine: the joined path is canonical first.
    EXPECT_TRUE(volume->info(Path("Sections/../Violin.mlt")).exists);
    // Leaving the folder and coming back is accepted too, since what counts is where the joined
    // path ends.
    EXPECT_TRUE(volume->info(Path("../Presets/Violin.mlt")).exists);

    ASSERT_TRUE(VFSHolder::instance()->mount(volume));
    std::unique_ptr<Element> loaded(volume->loadElement(Path("Violin.mlt"), false, nullptr));
    auto* program = dynamic_cast<Program*>(loaded.get());
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getProgramPath(), String("$Strings1.dat/Violin.mlt"));
    // The display name is the file name with its extension, not the "Violins" stored in the multi.
    EXPECT_EQ(test::stringOf(*program, "DisplayName"), "Violin.mlt");

    // The second file adds its samples to the first file's volume and is not mounted itself.
    Zeq1Volume later(second);
    EXPECT_FALSE(later.isValid());
    EXPECT_TRUE(volume->info(Path("Pizz")).exists);
    std::unique_ptr<SampleReader> pizz(volume->openSampleReader(Path("Pizz")));
    ASSERT_NE(pizz, nullptr);
    SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
    pizz->getInfo(info);
    EXPECT_EQ(info.frames, 2u);
    EXPECT_TRUE(VFSHolder::instance()->unmount(volume));
}

// Being valid and being mountable are separate answers. A version 4 bank makes a valid volume, yet
// the creator does not mount it; a wrong tag or an empty file fails both.
TEST(Zeq1Volume, OnlyBankFilesMakeValidVolumes)
{
    BankOnDisk disk{test::makeUniqueTempFolder("zeq-bankbad")};
    std::string wrongMagic = test::bankFile(2, {}, {});
    wrongMagic.replace(0, 4, "ZEQ4");
    std::string version4 = test::bankFile(2, {}, {});
    // This is the last byte of the big-endian version word, so version 2 becomes 4 with the rest
    // of the file unchanged.
    version4[11] = 4;
    struct Case
    {
        const char* name;
        std::string bytes;
        bool valid;
        bool mountable;
    };
    const Case cases[] = {{"good.dat", test::bankFile(2, {}, {}), true, true},
                          {"magic.dat", wrongMagic, false, false},
                          {"v4.dat", version4, true, false},
                          {"empty.dat", std::string(), false, false}};
    Zeq1VolumeCreator creator;
    for (const Case& c : cases)
    {
        const Path path = disk.write(c.name, c.bytes);
        Zeq1Volume volume(path);
        EXPECT_EQ(volume.isValid(), c.valid) << c.name;
        EXPECT_EQ(creator.canMount(path), c.mountable) << c.name;
        std::vector<Path> listed;
        volume.list(Path(""), listed);
        // None of the files holds a folder or a multi, so the listing is empty for the good bank
        // as well.
        EXPECT_TRUE(listed.empty()) << c.name;
    }
    // A file that is not there gives an invalid volume instead of a failure in the constructor,
    // and its path can still be read.
    Zeq1Volume missing(Path(disk.folder.getChildFile("missing.dat").getFullPathName().toRawUTF8()));
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(creator.canMount(missing.path));
}

} // namespace
} // namespace zeq
