/*
 * Checks the readers for program files and performance files, and the lookups they lean on, by
 * writing small files into a temporary folder and reading them back. A program document goes
 * through readTollicProgram, which also mounts the containers the document names; a performance
 * goes through readTollicBank, which yields a synth with its parts, effects, aux buses and key
 * switches. Mounted volumes live in the process-wide VFSHolder, so the tests that mount banks
 * unmount them before their folder is deleted. The bank creator and the preferences are set up at
 * most once per process and shared from then on.
 */
#include "engine/import/tollic/TollicFiles.h"
#include "engine/import/legacy/Zeq1Volume.h"
#include "engine/containers/AuxEffect.h"
#include "engine/containers/BusRouter.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Part.h"
#include "engine/synth/Program.h"
#include "engine/synth/Synth.h"
#include "engine/import/ImportTestSupport.h"
#include "support/LegacyBankFixtures.h"
#include "support/TempFolder.h"
#include "utils/files/SearchPaths.h"
#include "utils/files/VFSHolder.h"
#include "utils/prefs/Preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace zeq
{
namespace
{

using test::boolOf;
using test::floatOf;
using test::intOf;
using test::stringOf;

// Owns the temporary folder of one test. It is the first local in each test that uses it, so it is
// destroyed last, after the elements that were read from its files.
struct Disk
{
    juce::File folder = test::makeUniqueTempFolder("zeq-tollic");
    ~Disk() { folder.deleteRecursively(); }
    // Creates the missing parent folders first, so a test can name a nested file directly, and
    // returns the absolute path. The length comes from the string, so NUL bytes in the middle of
    // the content reach the disk too.
    Path write(const std::string& relative, const std::string& bytes) const
    {
        const juce::File file = folder.getChildFile(juce::String::fromUTF8(relative.c_str()));
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
        return Path(file.getFullPathName().toRawUTF8());
    }
    // Only builds the absolute name and creates nothing, so it also serves for files that must be
    // missing.
    Path path(const std::string& relative) const
    {
        return Path(folder.getChildFile(juce::String::fromUTF8(relative.c_str())).getFullPathName().toRawUTF8());
    }
};

// Bank volumes are mounted through the container creators; the system registers none, the tests
// register the bank creator once.
void registerBankCreator()
{
    // The lambda runs when the static is initialised, on the first call, so later calls add no
    // second creator.
    static const bool once = [] {
        VFSHolder::instance()->addVolumeCreator(new Zeq1VolumeCreator());
        return true;
    }();
    (void)once;
}

// Stores the folders in which a container is looked for when it is not at its recorded path. The
// preferences have to exist before the save, so the one-time block comes first.
void useSearchFolders(const std::vector<std::string>& folders)
{
    static const bool once = [] {
        // The variable is set before the preferences are created, so that a settings folder
        // derived from it lies in the temporary folder and not among the user's own settings. The
        // final 1 lets setenv replace a value that is already there.
        const juce::File settings = test::makeUniqueTempFolder("zeq-tollic-settings");
        ::setenv("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);
        Preferences::create(String("test.zeq"), String("TollicFilesTest"));
        return true;
    }();
    (void)once;
    std::vector<SearchPathEntry> entries;
    for (const std::string& f : folders)
        entries.push_back(SearchPathEntry{String(f), true, true, true, true});
    SearchPaths::save(String("SoundBanksFolders"), entries);
}

// The needed elements go in front of the program, inside the same root. Polyphony 9 is the value
// the tests look for to see that the program was parsed, and the name "Stored" is there to be
// replaced by the file name.
std::string programDocument(const std::string& needed)
{
    return "<?xml version=\"1.0\"?>\n<TollicProgram>" + needed +
           "<Program Version=\"4\" Polyphony=\"9\" DisplayName=\"Stored\"/></TollicProgram>\n";
}

// Puts a NUL after each character, as little-endian UTF-16 does for ASCII: "ab" becomes 61 00 62
// 00. No byte order mark is written.
std::string wide(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// A bank without programs is enough where only the mounting matters.
std::string emptyBank(int version = 2)
{
    return test::bankFile(version, {}, {});
}

TEST(TollicFiles, AProgramFileIsReadAsLegacyElementXml)
{
    Disk disk;
    const Path file = disk.write("Keys/Rhodes.tlp", programDocument(""));
    // The second argument ends up in the "Streaming" property. The document has no such attribute,
    // so the true here and the false further down show that the value comes from the caller.
    std::unique_ptr<Element> element(readTollicProgram(file, true, nullptr));
    ASSERT_NE(element, nullptr);
    auto* program = dynamic_cast<Program*>(element.get());
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(intOf(*program, "Polyphony"), 9);
    EXPECT_EQ(program->getProgramPath(), String(file));
    EXPECT_TRUE(boolOf(*program, "Streaming"));
    // The file name, extension included, wins over the "Stored" in the document.
    EXPECT_EQ(stringOf(*program, "DisplayName"), "Rhodes.tlp");
    std::unique_ptr<Element> notStreaming(readTollicProgram(file, false, nullptr));
    ASSERT_NE(notStreaming, nullptr);
    EXPECT_FALSE(boolOf(*notStreaming, "Streaming"));

    struct Refused
    {
        const char* name;
        std::string text;
    };
    // In turn: a wrong root, a root without a program, an unknown child, no text at all, markup
    // cut off, and binary data. The binary entry gives its length of 8, because a string built
    // from the bare literal would stop at the first NUL and hold 4 bytes.
    const Refused refused[] = {{"other.tlp", "<Other><Program/></Other>"},
                               {"noprogram.tlp", "<TollicProgram><NeededFS Source=\"/x\"/></TollicProgram>"},
                               {"unknown.tlp", "<TollicProgram><Nothing/></TollicProgram>"},
                               {"empty.tlp", ""},
                               {"broken.tlp", "<TollicProgram><Program></TollicProgram"},
                               {"binary.tlp", std::string("mult\0\0\0\0", 8)}};
    for (const Refused& r : refused)
        EXPECT_EQ(readTollicProgram(disk.write(r.name, r.text), false, nullptr), nullptr) << r.name;
    EXPECT_EQ(readTollicProgram(disk.path("missing.tlp"), false, nullptr), nullptr);
}

TEST(TollicFiles, WideTextParsesOnlyInTlpFiles)
{
    Disk disk;
    // Interleaved NULs, and the 0xE0 bytes some writers left, are removed for ".tlp" and ".Tlp" only.
    std::string stored = wide(programDocument(""));
    // The five characters "<?xml" take 10 bytes once widened, so the extra byte lands between the
    // NUL after the "l" and the following space. Dropping NULs alone would leave it in the text.
    stored.insert(10, 1, static_cast<char>(0xE0));
    for (const char* name : {"a.tlp", "b.Tlp", "c.TLP"})
    {
        std::unique_ptr<Element> element(readTollicProgram(disk.write(name, stored), false, nullptr));
        ASSERT_NE(element, nullptr) << name;
        EXPECT_EQ(intOf(*element, "Polyphony"), 9) << name;
    }
    // The same bytes under another extension are refused, so the clean-up hangs on the file name
    // and not on the content.
    EXPECT_EQ(readTollicProgram(disk.write("d.xml", stored), false, nullptr), nullptr);
}

TEST(TollicFiles, NeededContainersAreMountedFromTheirPathOrFoundInTheSearchFolders)
{
    registerBankCreator();
    Disk disk;
    const Path atPlace = disk.write("Banks/Here.dat", emptyBank());
    disk.write("Library/deep/er/Moved.dat", emptyBank());
    disk.write("Library/deep/Old.dat", emptyBank());
    // The first folder does not exist; the search has to go on to the second. The two banks below
    // "Library" lie at different depths, so it must also descend.
    useSearchFolders({disk.path("Nowhere").toStdString(), disk.path("Library").toStdString()});

    // Already mounted under that name: nothing more is mounted.
    auto* mounted = new Zeq1Volume(disk.write("Other/Already.dat", emptyBank()));
    ASSERT_TRUE(VFSHolder::instance()->mount(mounted));

    // One source per outcome: present at its path, found two folders down, recorded with a drive
    // letter and backslashes so that its file name must be split off at those, already mounted
    // under that name, and found nowhere. The last one must not stop the program from being read.
    const std::string needed = "<NeededFS Source=\"" + atPlace.toStdString() + "\"/>" +
                               "<NeededFS Source=\"/gone/away/Moved.dat\"/>" +
                               "<NeededFS Source=\"D:\\Samples\\Old.dat\"/>" +
                               "<NeededFS Source=\"/else/Already.dat\"/>" +
                               "<NeededFS Source=\"/else/NotAnywhere.dat\"/>";
    std::unique_ptr<Element> element(readTollicProgram(disk.write("P.tlp", programDocument(needed)), false, nullptr));
    ASSERT_NE(element, nullptr);
    VFSHolder* holder = VFSHolder::instance();
    Volume* here = holder->findVolumeByName("Here.dat");
    Volume* moved = holder->findVolumeByName("Moved.dat");
    Volume* old = holder->findVolumeByName("Old.dat");
    ASSERT_NE(here, nullptr);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(moved->path, disk.path("Library/deep/er/Moved.dat"));
    EXPECT_EQ(old->path, disk.path("Library/deep/Old.dat"));
    // The same pointer and the old path show that the earlier volume was kept and not replaced.
    EXPECT_EQ(holder->findVolumeByName("Already.dat"), mounted);
    EXPECT_EQ(mounted->path, disk.path("Other/Already.dat"));
    EXPECT_EQ(holder->findVolumeByName("NotAnywhere.dat"), nullptr);
    // The holder outlives this test, and a volume left in it would be found by name in later ones.
    for (Volume* v : {here, moved, old, static_cast<Volume*>(mounted)})
        holder->unmount(v);
}

TEST(TollicFiles, TheFolderSearchEndsInALinkLoop)
{
    Disk disk;
    disk.write("a/b/keep.txt", "x");
    std::error_code error;
    // The link points back at "a", so a/b/up/b/up and so on can be followed without end. The
    // error_code overload does not throw, so a failure is reported with its message.
    std::filesystem::create_directory_symlink(disk.path("a").toStdString(), disk.path("a/b/up").toStdString(), error);
    ASSERT_FALSE(error) << error.message();
    // Looking for an absent name forces the search through the whole tree, so this returns only if
    // the loop is cut.
    EXPECT_TRUE(findFileBelow(disk.path("a"), "absent.dat").isEmpty());
    disk.write("a/b/c/found.dat", "x");
    // The result has to be the direct path, not one that runs through the link.
    EXPECT_EQ(findFileBelow(disk.path("a"), "found.dat"), disk.path("a/b/c/found.dat"));
}

TEST(TollicFiles, TheBankFolderWalkClimbsOnlyTlbNames)
{
    struct Case
    {
        const char* performance;
        const char* folder;
    };
    // The rows fit one rule: leave the names at the end that have the extension, in either
    // spelling, leave one more, then append the bank folder. For "/lib/Shows.Tlb/Live.Tlb" that
    // drops "Live.Tlb", "Shows.Tlb" and "lib", giving "/Strings.Tlb". "Live.perf" is itself the
    // one more name, so its bank lies beside it.
    const Case cases[] = {
        {"/lib/Show/Performances/Live.Tlb", "/lib/Show/Strings.Tlb"},
        {"/lib/Shows.Tlb/Performances/Live.Tlb", "/lib/Shows.Tlb/Strings.Tlb"},
        {"/lib/Shows.Tlb/Live.Tlb", "/Strings.Tlb"},
        {"/lib/Live.tlb", "/Strings.Tlb"},
        {"/lib/sets/Live.perf", "/lib/sets/Strings.Tlb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tollicBankFolder(Path(c.performance), "Strings"), Path(c.folder)) << c.performance;
}

EffectInfo effect(int id)
{
    EffectInfo e;
    e.effectId = id;
    e.floatParams[0] = 0.5f;
    e.floatParams[1] = 0.5f;
    return e;
}

TEST(TollicFiles, APerformanceOfThreePartsBuildsASynth)
{
    Disk disk;
    // The performance sits in "Performances"; its banks are folders "<name>.Tlb" beside it.
    test::BankEntry violins;
    // The name has to equal the programName of the first part, which is how that part gets its
    // program. The single layer is counted again further down.
    violins.multi.version = 2;
    violins.multi.name = "Violins";
    test::MultiProgramFixture layer;
    layer.keygroups.resize(1);
    violins.programs = {layer};
    disk.write("Show/Strings.Tlb/Strings.dat", test::bankFile(2, {violins}, {}));
    // A file in the bank folder that is no bank must not get in the way; the "Keys" folder below
    // has no bank at all, so its part stays without a program.
    disk.write("Show/Strings.Tlb/readme.txt", "not a bank");
    disk.write("Show/Keys.Tlb/Keys Presets/x.txt", "no bank file here");

    // Gives the values common to the three parts; the lines after the list change single fields,
    // so that each switch is seen in both states.
    auto part = [](const char* bank, const char* program, const char* output) {
        test::PartFixture p;
        p.info.bankName = bank;
        p.info.programName = program;
        p.info.outputName = output;
        p.info.gain = 0.5f;
        p.info.pan = -0.5f;
        p.info.midiChannel = 2;
        p.info.enabled = 1;
        p.info.insertsOn = 1;
        p.info.rangeEnabled = 1;
        p.info.lowKey = 30;
        p.info.highKey = 90;
        p.info.lowVelocity = 10;
        p.info.highVelocity = 100;
        p.info.keySwitch = 1;
        p.info.keySwitchKey = 24;
        return p;
    };
    std::vector<test::PartFixture> parts = {part("Strings", "Violins", "Main"), part("Strings", "Cellos", "Out 2"),
                                            part("Keys", "Rhodes", "Main")};
    parts[1].info.enabled = 0;
    parts[1].info.insertsOn = 0;
    parts[1].info.streaming = 1;
    parts[2].info.keySwitch = 0;
    // Effect 200 converts and 700 does not, so two records leave one insert effect here. The same
    // pair is used for the aux buses.
    parts[0].inserts = {effect(200), effect(700)};

    // The flag governs the whole performance: with 0, neither the key ranges nor the key switches
    // may show up, although the parts still carry them.
    for (int ranges : {1, 0})
    {
        const Path file = disk.write("Show/Performances/Live" + std::to_string(ranges) + ".Tlb",
                                     test::performanceFile(ranges, {effect(200), effect(700)}, {effect(100)}, parts));
        std::unique_ptr<Synth> synth(readTollicBank(file));
        ASSERT_NE(synth, nullptr);
        ASSERT_EQ(synth->getInsertEffects().size(), 1u);
        EXPECT_EQ(synth->getInsertEffects()[0]->getTypeName(), String("SimpleDelay"));

        std::vector<Part*> found;
        for (const auto& child : synth->getChildren())
            if (auto* p = dynamic_cast<Part*>(child.get()))
                found.push_back(p);
        ASSERT_EQ(found.size(), 3u);
        for (int n = 0; n < 3; ++n)
        {
            // Names count from 0 and display names from 1, so "Part 0" is shown as "Part 1". The
            // lookup goes by name and does not depend on the order of the children.
            Part* p = nullptr;
            for (Part* candidate : found)
                if (candidate->getName() == String("Part %1").argInt(n))
                    p = candidate;
            ASSERT_NE(p, nullptr) << n;
            EXPECT_EQ(stringOf(*p, "DisplayName"), "Part " + std::to_string(n + 1));
            EXPECT_FLOAT_EQ(floatOf(*p, "Gain"), 0.5f);
            EXPECT_FLOAT_EQ(floatOf(*p, "Pan"), -0.5f);
            // Each part has four routers, though the performance has only two aux records.
            ASSERT_EQ(p->getBusRouters().size(), 4u);
            for (int bus = 0; bus < 4; ++bus)
                EXPECT_EQ(p->getBusRouters()[static_cast<size_t>(bus)]->getDestination(),
                          String("../../Aux%1").argInt(bus));
            EXPECT_EQ(boolOf(*p, "RestrictKeyRange"), ranges == 1) << n;
            if (ranges == 1)
            {
                EXPECT_EQ(intOf(*p, "LowKey"), 30);
                EXPECT_EQ(intOf(*p, "HighVelocity"), 100);
            }
        }
        // From here on the child order matters: it has to follow the order of the records.
        Part& first = *found[0];
        Part& second = *found[1];
        // Mute and BypassInsertFX are the inverse of the stored enabled and insertsOn.
        EXPECT_FALSE(boolOf(first, "Mute"));
        EXPECT_TRUE(boolOf(second, "Mute"));
        EXPECT_FALSE(boolOf(first, "BypassInsertFX"));
        EXPECT_TRUE(boolOf(second, "BypassInsertFX"));
        EXPECT_TRUE(boolOf(second, "Streaming"));
        EXPECT_EQ(stringOf(second, "OutputName"), "Out 2");
        // "Main" is not taken over as a name; the part keeps the output that a newly built one
        // has.
        std::unique_ptr<Part> fresh(new Part(0, 0, false));
        EXPECT_EQ(stringOf(first, "OutputName"), stringOf(*fresh, "OutputName"));
        ASSERT_EQ(first.getInsertEffects().size(), 1u);
        EXPECT_EQ(first.getInsertEffects()[0]->getTypeName(), String("ZeqFilter"));

        // The program found inside the bank volume of "Strings"; "Cellos" and "Rhodes" are nowhere.
        ASSERT_NE(first.getProgram(), nullptr);
        EXPECT_EQ(first.getProgram()->getLayers().size(), 1u);
        EXPECT_EQ(second.getProgram(), nullptr);
        EXPECT_EQ(found[2]->getProgram(), nullptr);
        EXPECT_NE(VFSHolder::instance()->findVolumeByName("Strings.dat"), nullptr);

        // Aux buses: one per record, the effect inside when it converts.
        const std::vector<AuxEffect*>& auxes = synth->getAuxEffects();
        ASSERT_EQ(auxes.size(), 2u);
        EXPECT_EQ(auxes[0]->getName(), String("Aux 1"));
        EXPECT_EQ(auxes[1]->getName(), String("Aux 2"));
        EXPECT_EQ(auxes[0]->getInsertEffects().size(), 1u);
        EXPECT_TRUE(auxes[1]->getInsertEffects().empty());

        // Key switches: one rule for the synth, a child per switched part.
        Dimension* rule = nullptr;
        for (EventProcessor* processor : synth->getEventProcessors())
            if (auto* d = dynamic_cast<Dimension*>(processor))
                rule = d;
        if (ranges == 1)
        {
            ASSERT_NE(rule, nullptr);
            EXPECT_EQ(rule->getRoot().getType(), 2);
            // The third part has its key switch off, which leaves two children. The second counts
            // although it is muted.
            EXPECT_EQ(rule->getRoot().getChildren().size(), 2u);
            EXPECT_EQ(rule->getRoot().getChildren()[0]->getKeySwitchProperties().key, 24);
        }
        else
            EXPECT_EQ(rule, nullptr);
    }
    // Done after both passes and before the folder with the bank file is deleted.
    if (Volume* bank = VFSHolder::instance()->findVolumeByName("Strings.dat"))
        VFSHolder::instance()->unmount(bank);

    // Four bytes that are no performance and a file that does not exist both give null.
    EXPECT_EQ(readTollicBank(disk.write("Show/Performances/Bad.Tlb", "perx")), nullptr);
    EXPECT_EQ(readTollicBank(disk.path("Show/none.Tlb")), nullptr);
}

} // namespace
} // namespace zeq
