/*
 * Writes small input files into a temporary folder, loads them by path and checks the element tree
 * that comes back. The byte builders at the top make ZIP archives, WAV files with extra chunks and
 * a bare EXS header, so the tests state their input in code. load() hands back an owned element or
 * null, and asProgram() gives the typed view on it. For a successful load the recurring checks are
 * the program path, the display name taken from the file name, and the unmodified state. The
 * foreign import switch is shared by all tests in the process, so they change it only through
 * ForeignImport.
 */
#include "engine/import/ElementFileLoader.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "engine/import/ImportTestSupport.h"
#include "engine/import/WavFixture.h"
#include "support/LegacyBankFixtures.h"
#include "support/TempFolder.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <string>

namespace zeq
{
namespace
{

using test::boolOf;
using test::connectionsOf;
using test::findConnection;
using test::floatOf;
using test::intOf;
using test::stringOf;

// A temporary folder that lives as long as the test. Tests declare it first, so loaded programs,
// destroyed in reverse order, are gone before the folder is deleted.
struct Disk
{
    juce::File folder = test::makeUniqueTempFolder("zeq-load");
    ~Disk() { folder.deleteRecursively(); }
    Path write(const std::string& relative, const std::string& bytes) const
    {
        const juce::File file = folder.getChildFile(juce::String::fromUTF8(relative.c_str()));
        // The parent folders must exist before the data is written, because names such as
        // "Kit/Drums.sfz" point into subfolders that nothing else creates.
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
        return path(relative);
    }
    // Only builds the name and touches no file, so it also serves for files that are meant to be
    // missing.
    Path path(const std::string& relative) const
    {
        return Path(folder.getChildFile(juce::String::fromUTF8(relative.c_str())).getFullPathName().toRawUTF8());
    }
};

// The import switch as a test sets it, put back afterwards.
struct ForeignImport
{
    // The old value is read in the initialiser list, before the body overwrites it. The destructor
    // puts it back even when a failed ASSERT leaves the test early, and scopes that follow each
    // other do not disturb one another.
    explicit ForeignImport(bool on) : before(foreignProgramImportEnabled.load()) { foreignProgramImportEnabled = on; }
    ~ForeignImport() { foreignProgramImportEnabled = before; }
    bool before;
};

// Takes ownership of the raw pointer that loadElement returns. A refused file shows up as an empty
// pointer, which the tests compare with nullptr.
std::unique_ptr<Element> load(const Path& path, bool streaming = false, ElementLoadListener* listener = nullptr)
{
    return std::unique_ptr<Element>(path.loadElement(streaming, listener));
}

// A null element and an element of another type both end in the exception, which the test
// framework reports as a failure. The reference is valid only while the unique_ptr keeps the
// element.
Program& asProgram(const std::unique_ptr<Element>& element)
{
    auto* program = dynamic_cast<Program*>(element.get());
    if (program == nullptr)
        throw std::logic_error("not a program");
    return *program;
}

// The stored display name "Inside" differs from every file name used here, so a test that expects
// "Pack" or "Strings" also proves that the loader replaced it. "Stored" and 9 show that the rest
// of the document was read.
const std::string elementXml =
    "<?xml version=\"1.0\"?>\n<ZEQ4><Program Name=\"Stored\" Polyphony=\"9\" DisplayName=\"Inside\"/></ZEQ4>\n";

// A ZIP archive of the given entries, each stored (level 0) or deflated.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries, int level = 0)
{
    juce::ZipFile::Builder builder;
    // Entries keep the order of the list, which matters because a package is loaded from its first
    // one. The builder owns each stream, and the stream holds its own copy of the bytes. The fixed
    // time keeps the archive the same on every run.
    for (const auto& [name, bytes] : entries)
        builder.addEntry(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), level,
                         juce::String::fromUTF8(name.c_str()), juce::Time(2020, 1, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// The central directory's stated length of the first entry, replaced.
std::string withStatedLength(std::string zip, uint32_t length)
{
    // The length 4 is given so that exactly the signature bytes are searched. The first match is
    // the directory record of the first entry.
    const size_t at = zip.find(std::string("PK\x01\x02", 4));
    if (at == std::string::npos)
        throw std::logic_error("no central directory");
    // The uncompressed size sits 24 bytes into the record, lowest byte first: 1000 is 0x3e8 and
    // becomes e8 03 00 00. The local header before the entry's data keeps the true length, so the
    // two disagree afterwards.
    for (int i = 0; i < 4; ++i)
        zip[at + 24 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    return zip;
}

// A mono WAV with whatever chunks follow its data.
std::string wavWith(const std::string& extraChunks)
{
    // The format fields have to agree with each other: one channel of 16 bits gives 2 bytes per
    // frame, and 44100 frames of 2 bytes give the 88200 bytes per second.
    std::string format;
    test::putLe(format, 1, 2);
    test::putLe(format, 1, 2);
    test::putLe(format, 44100, 4);
    test::putLe(format, 88200, 4);
    test::putLe(format, 2, 2);
    test::putLe(format, 16, 2);
    std::string data;
    // A repeating ramp from -10000 (i % 100 is 0) up to 9800 (i % 100 is 99). The arithmetic is
    // unsigned and wraps, and the cast to int16_t brings the negative values back; 4410 frames
    // last a tenth of a second.
    for (uint32_t i = 0; i < 4410; ++i)
        test::putLe(data, static_cast<uint32_t>(static_cast<int16_t>((i % 100) * 200 - 10000)) & 0xffff, 2);
    // The extra chunks go inside the RIFF body, so the outer length counts them and a reader that
    // walks the chunks by that length reaches them.
    return test::riffChunk("RIFF", "WAVE" + test::riffChunk("fmt ", format) + test::riffChunk("data", data) +
                                       extraChunks);
}

// Two bars of 4/4.
std::string meterChunk()
{
    std::string body;
    test::putLe(body, 0, 4); // flags
    test::putLe(body, 60, 2);
    test::putLe(body, 0x8000, 2);
    test::putLe(body, 0, 4);
    // Eight beats at four to the bar make the two bars.
    test::putLe(body, 8, 4); // beats
    test::putLe(body, 4, 2);
    test::putLe(body, 4, 2);
    float tempo = 120.0f;
    uint32_t bits;
    // putLe takes integers, so the float's bit pattern is copied out first. 120.0f is 0x42f00000
    // and is written as 00 00 f0 42.
    std::memcpy(&bits, &tempo, 4);
    test::putLe(body, bits, 4);
    return test::riffChunk("acid", body);
}

// Gives the bit pattern and not the rounded value; memcpy does this without breaking the aliasing
// rules.
uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A stretch-analysis block that holds only its settings: enough for the header, too short for the
// analysis itself.
std::string analysisChunk(bool solo, float window, float sensitivity, float tempo)
{
    std::string body;
    test::putLe(body, 8741022, 4);
    // The version is the second word of the body. With the 8 bytes of chunk id and length in front
    // it starts at byte 12 of the finished chunk, and the stale-version test patches it there.
    test::putLe(body, 1000, 4);
    test::putLe(body, solo ? 1 : 0, 4);
    test::putLe(body, floatBits(window), 4);
    test::putLe(body, floatBits(sensitivity), 4);
    test::putLe(body, floatBits(tempo), 4);
    return test::riffChunk("Omga", body);
}

// The cases that use this chunk check which oscillator is chosen, not what becomes of its eight
// bytes.
std::string sliceChunk()
{
    return test::riffChunk("LLab", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}

// A root key in the sampler chunk, no loops.
std::string rootKeyChunk(uint32_t key)
{
    std::string body;
    // Word 3 of the body holds the root key. The other eight words are 0, the loop count in word 7
    // among them, so no loop records need to follow.
    for (int i = 0; i < 9; ++i)
        test::putLe(body, i == 3 ? key : 0, 4);
    return test::riffChunk("smpl", body);
}

std::string exsHeaderOnly()
{
    // The size field at byte 4 counts what follows the first 84 bytes: 16 + 84 is the 100 bytes
    // made here. Bytes 0 and 1 and the tag at 16 match what ExsWriter::header() writes for a
    // little-endian file.
    std::string header(100, '\0');
    header[0] = 1;
    header[1] = 1;
    header[4] = 16;
    std::memcpy(&header[16], "TBOS", 4);
    return header;
}

// Accepts every element, so that it counts calls without refusing any part of the tree. Each load
// that is to be counted needs a fresh one, as the counters are never reset.
struct CountingListener : ElementLoadListener
{
    bool acceptElement(Element&, XmlLoadContext&, int) override
    {
        ++accepted;
        return true;
    }
    void documentParsed(tinyxml2::XMLDocument&) override { ++documents; }
    void onElement(Element&) override { ++created; }
    int accepted = 0;
    int documents = 0;
    int created = 0;
};

// The second check holds in any order of tests only because ForeignImport restores the switch
// after each use.
TEST(ElementFileLoader, EveryVolumeLoadsThroughIt)
{
    EXPECT_EQ(getElementFileLoader(), &loadElementByFileType);
    EXPECT_FALSE(foreignProgramImportEnabled.load());
}

TEST(ElementFileLoader, SfzAndExsFilesReachTheirImportersOnlyWhileEnabled)
{
    Disk disk;
    // Kick.wav is never written. The region still has to become a keygroup, so a missing sample
    // does not stop the import.
    const Path sfz = disk.write("Kit/Drums.sfz", "<region> sample=Kick.wav key=36\r\n");
    const Path exs = disk.write("Kit/Empty.exs", exsHeaderOnly());
    {
        // The inner block ends before the next ForeignImport is made, so that one records the
        // original value and not the one set here.
        ForeignImport off(false);
        EXPECT_EQ(load(sfz), nullptr);
        EXPECT_EQ(load(exs), nullptr);
    }
    // Stays on until the end of the test, so the two refusals at the bottom cannot come from the
    // switch.
    ForeignImport on(true);
    const auto program = load(sfz);
    ASSERT_NE(program, nullptr);
    Program& p = asProgram(program);
    ASSERT_EQ(p.getLayers().size(), 1u);
    ASSERT_EQ(p.getLayers()[0]->getKeygroups().size(), 1u);
    EXPECT_EQ(intOf(*p.getLayers()[0]->getKeygroups()[0], "LowKey"), 36);
    EXPECT_EQ(stringOf(p, "DisplayName"), "Drums.sfz");
    EXPECT_EQ(p.getProgramPath().toStdString(), sfz.toStdString());
    EXPECT_FALSE(p.isModified());

    const auto instrument = load(exs);
    ASSERT_NE(instrument, nullptr);
    // A header without any zones is a valid instrument: the result is a program with no layers,
    // not null.
    EXPECT_TRUE(asProgram(instrument).getLayers().empty());
    EXPECT_EQ(stringOf(*instrument, "DisplayName"), "Empty.exs");

    // The extension is compared exactly: another spelling is no SFZ file.
    EXPECT_EQ(load(disk.write("Kit/Upper.SFZ", "<region> sample=Kick.wav key=36\n")), nullptr);
    // A file the importer refuses goes on to the other readers, which refuse it as well.
    EXPECT_EQ(load(disk.write("Kit/Curve.sfz", "<curve> v000=0\n")), nullptr);
}

TEST(ElementFileLoader, ATollicProgramDropsItsExtensionFromTheDisplayName)
{
    Disk disk;
    const std::string document =
        "<?xml version=\"1.0\"?>\n<TollicProgram><Program Version=\"4\" Polyphony=\"7\"/></TollicProgram>\n";
    // Both spellings drop the extension. Each round writes, loads and releases its own file, so
    // the loop also works on a disk that does not tell the two names apart.
    for (const char* name : {"Piano.tlp", "Piano.Tlp"})
    {
        const Path file = disk.write(name, document);
        const auto program = load(file, true);
        ASSERT_NE(program, nullptr) << name;
        EXPECT_EQ(intOf(*program, "Polyphony"), 7);
        EXPECT_EQ(stringOf(*program, "DisplayName"), "Piano") << name;
        EXPECT_EQ(asProgram(program).getProgramPath().toStdString(), file.toStdString());
        EXPECT_FALSE(program->isModified());
    }
    // Another spelling of the extension keeps it.
    const auto upper = load(disk.write("Piano.TLP", document));
    // The load still succeeds, so the spelling affects the display name and not whether the
    // document is read.
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(stringOf(*upper, "DisplayName"), "Piano.TLP");
}

TEST(ElementFileLoader, ALegacyMultiOnAHostFolderFindsItsSamplesBesideItsFolder)
{
    Disk disk;
    ZEQ1MultiInfo m;
    m.version = 3;
    m.name = "Keys";
    m.polyphony = 12;
    test::MultiProgramFixture layer;
    layer.info.name = "Lower";
    ZEQ1KeygroupInfo k;
    k.lowKey = 0;
    k.highKey = 127;
    k.lowVelocity = 0;
    k.highVelocity = 127;
    k.rootKey = 62;
    // The sample is given by its bare name, so the folder in the expected path can only come from
    // the loader.
    k.sampleLink.sampleName = "k.wav";
    layer.keygroups = {k};
    const Path file = disk.write("Bank/Keys.mlt", test::multiFile(m, {layer}));

    const auto program = load(file);
    ASSERT_NE(program, nullptr);
    Program& p = asProgram(program);
    EXPECT_EQ(stringOf(p, "DisplayName"), "Keys.mlt");
    EXPECT_EQ(p.getProgramPath().toStdString(), file.toStdString());
    ASSERT_EQ(p.getLayers().size(), 1u);
    Keygroup& kg = *p.getLayers()[0]->getKeygroups().at(0);
    auto& player = dynamic_cast<SampleBasedOscillator&>(*kg.getOscillators().at(0));
    // For Bank/Keys.mlt the sample is expected one level up, as k.wav next to Bank and not inside
    // it. The file does not exist; only the path that was worked out is checked.
    EXPECT_EQ(player.getSamplePath().toStdString(), disk.path("k.wav").toStdString());
    EXPECT_FALSE(p.isModified());
}

TEST(ElementFileLoader, ALegacyPresetKeepsItsExtensionInTheDisplayName)
{
    Disk disk;
    PresetInfo preset;
    preset.gain = 0.8f;
    preset.polyphony = 16;
    test::LayerFixture layer;
    layer.info.name = "One";
    KeygroupInfo k;
    k.lowKey = 36;
    k.highKey = 72;
    k.highVelocity = 127;
    k.rootKey = 60;
    layer.keygroups = {k};
    // one.wav is not written either, and the layer must be there all the same.
    layer.samples = {{{{2, "Samples/one.wav"}}}};
    const Path file = disk.write("Presets/Soft.prg", test::presetFile(preset, {}, {layer}));

    const auto program = load(file, true);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(intOf(*program, "Polyphony"), 16);
    EXPECT_EQ(stringOf(*program, "DisplayName"), "Soft.prg");
    EXPECT_EQ(asProgram(program).getProgramPath().toStdString(), file.toStdString());
    ASSERT_EQ(asProgram(program).getLayers().size(), 1u);
    EXPECT_FALSE(program->isModified());
}

// One sample file: its chunks are placed after the root key chunk, and oscillator is the type name
// expected for that mix.
struct SampleCase
{
    const char* name;
    std::string chunks;
    const char* oscillator;
};

TEST(ElementFileLoader, ASampleFileBecomesAOneKeygroupProgram)
{
    Disk disk;
    // The table fixes the order of precedence. Slices choose ZozuDozOscillator even beside an
    // analysis, an analysis wins over a meter, a meter alone also chooses ZozuDozOscillator, and a
    // file with none of them gets OmegaOscillator.
    const SampleCase cases[] = {
        {"plain.wav", "", "OmegaOscillator"},
        {"sliced.wav", sliceChunk(), "ZozuDozOscillator"},
        {"metered.wav", meterChunk(), "ZozuDozOscillator"},
        {"analysed.wav", meterChunk() + analysisChunk(false, 37.1f, 1.0f, 0.0f), "OmegaOscillator"},
        {"both.wav", sliceChunk() + analysisChunk(false, 37.1f, 1.0f, 0.0f), "ZozuDozOscillator"},
    };
    for (const SampleCase& c : cases)
    {
        // 64 differs from the common default of 60, so the BaseNote check below shows that the
        // root key was read from the file.
        const Path file = disk.write(c.name, wavWith(rootKeyChunk(64) + c.chunks));
        const auto loaded = load(file);
        ASSERT_NE(loaded, nullptr) << c.name;
        Program& p = asProgram(loaded);
        EXPECT_EQ(p.getName().toStdString(), c.name);
        EXPECT_EQ(stringOf(p, "DisplayName"), c.name);
        EXPECT_EQ(p.getProgramPath().toStdString(), file.toStdString());
        EXPECT_TRUE(boolOf(p, "LoopProgram"));
        EXPECT_FALSE(p.isModified());
        ASSERT_EQ(p.getLayers().size(), 1u);
        Layer& layer = *p.getLayers()[0];
        EXPECT_EQ(layer.getName().toStdString(), "Layer");
        ASSERT_EQ(layer.getKeygroups().size(), 1u);
        Keygroup& kg = *layer.getKeygroups()[0];
        EXPECT_EQ(kg.getName().toStdString(), "ZozuDoz");
        ASSERT_EQ(kg.getOscillators().size(), 1u);
        Oscillator& osc = *kg.getOscillators()[0];
        EXPECT_EQ(osc.getTypeName().toStdString(), c.oscillator) << c.name;
        EXPECT_EQ(intOf(osc, "BaseNote"), 64) << c.name;
        EXPECT_EQ(dynamic_cast<SampleBasedOscillator&>(osc).getSamplePath().toStdString(), file.toStdString());
        if (std::string(c.oscillator) == "ZozuDozOscillator")
        {
            EXPECT_TRUE(boolOf(osc, "AutoPlay")) << c.name;
        }

        // The list needs a name of its own: findConnection returns a pointer into it, which would
        // dangle if the list were a temporary.
        const auto bend = connectionsOf(osc, "Pitch");
        const test::SeenConnection* pitch = findConnection(bend, "PitchBendMod");
        ASSERT_NE(pitch, nullptr) << c.name;
        EXPECT_EQ(pitch->source, "@PitchBend");
        EXPECT_FLOAT_EQ(pitch->ratio, 2.0f);
        ASSERT_EQ(kg.getControlSignalSources().size(), 1u);
        EXPECT_EQ(kg.getControlSignalSources()[0]->getName().toStdString(), "Amp. Env");
        EXPECT_FLOAT_EQ(floatOf(*kg.getControlSignalSources()[0], "VelocityAmount"), 0.83f);
        // The envelope reaches the level through a connection on the keygroup's Gain, while pitch
        // bend is connected on the oscillator's Pitch.
        const auto gain = connectionsOf(kg, "Gain");
        const test::SeenConnection* amp = findConnection(gain, "AmpEnvMod");
        ASSERT_NE(amp, nullptr) << c.name;
        EXPECT_EQ(amp->source, "Amp. Env");
        EXPECT_FLOAT_EQ(amp->ratio, 1.0f);
    }
}

TEST(ElementFileLoader, TheStretchPlayerTakesTheSettingsOfTheFilesAnalysis)
{
    Disk disk;
    const Path file = disk.write("loop.wav", wavWith(analysisChunk(true, 50.0f, 2.0f, 100.0f)));
    // Calls the sample loader directly, without the choice by file type, so the result is already
    // a Program.
    std::unique_ptr<Program> program(loadSampleAsProgram(file));
    ASSERT_NE(program, nullptr);
    Oscillator& osc = *program->getLayers().at(0)->getKeygroups().at(0)->getOscillators().at(0);
    ASSERT_EQ(osc.getTypeName().toStdString(), "OmegaOscillator");
    EXPECT_TRUE(boolOf(osc, "SoloMode"));
    EXPECT_FLOAT_EQ(floatOf(osc, "AdaptiveWindowMillis"), 50.0f);
    EXPECT_FLOAT_EQ(floatOf(osc, "TransientSensitivity"), 2.0f);
    EXPECT_FLOAT_EQ(floatOf(osc, "Tempo"), 100.0f);

    // A block of another version is no analysis header: the settings stay as they start.
    std::string stale = analysisChunk(true, 50.0f, 2.0f, 100.0f);
    // 1000 is 0x3e8, so raising the low byte from e8 to e9 gives 1001 and leaves the rest of the
    // block valid.
    stale[12] = static_cast<char>(0xe9); // version 1001
    std::unique_ptr<Program> other(loadSampleAsProgram(disk.write("stale.wav", wavWith(stale))));
    ASSERT_NE(other, nullptr);
    Oscillator& fresh = *other->getLayers().at(0)->getKeygroups().at(0)->getOscillators().at(0);
    EXPECT_FALSE(boolOf(fresh, "SoloMode"));
    EXPECT_FLOAT_EQ(floatOf(fresh, "AdaptiveWindowMillis"), 37.1f);

    // Bytes that are no sound and a file that does not exist both give null, not an empty program.
    EXPECT_EQ(loadSampleAsProgram(disk.write("text.wav", "not a sound")), nullptr);
    EXPECT_EQ(loadSampleAsProgram(disk.path("missing.wav")), nullptr);
}

TEST(ElementFileLoader, AZipPackageLoadsItsFirstEntryWhateverItsExtension)
{
    Disk disk;
    // If the second entry were taken, the load would fail, since "ignored" is no XML.
    const std::string zip = zipOf({{"Program.xml", elementXml}, {"other.txt", "ignored"}});
    struct Case
    {
        const char* name;
        const char* displayName;
    };
    // The archive is recognised by its content, so even "Pack.wav" loads as a package. The name
    // decides only the display name: zeqp, zeqwp and tlp are dropped, zip and wav stay.
    for (const Case c : {Case{"Pack.zeqp", "Pack"}, Case{"Pack.zip", "Pack.zip"}, Case{"Pack.zeqwp", "Pack"},
                         Case{"Pack.tlp", "Pack"}, Case{"Pack.wav", "Pack.wav"}})
    {
        const Path file = disk.write(c.name, zip);
        CountingListener listener;
        const auto program = load(file, false, &listener);
        ASSERT_NE(program, nullptr) << c.name;
        EXPECT_EQ(program->getName().toStdString(), "Stored");
        EXPECT_EQ(intOf(*program, "Polyphony"), 9);
        EXPECT_EQ(stringOf(*program, "DisplayName"), c.displayName);
        EXPECT_EQ(asProgram(program).getProgramPath().toStdString(), file.toStdString());
        EXPECT_FALSE(program->isModified());
        // Exactly one document per load shows that the second entry is not parsed as well.
        EXPECT_EQ(listener.documents, 1) << c.name;
        EXPECT_GE(listener.accepted, 1) << c.name;
    }
    // The cases above use stored entries; this one makes the loader inflate the entry first.
    const auto deflated = load(disk.write("Deflated.zeqp", zipOf({{"Program.xml", elementXml}}, 9)));
    ASSERT_NE(deflated, nullptr);
    EXPECT_EQ(intOf(*deflated, "Polyphony"), 9);
}

TEST(ElementFileLoader, APackageReplacesWhatAnEarlierReaderAccepted)
{
    Disk disk;
    ForeignImport on(true);
    // The first entry is an SFZ text the importer would take on its own: the package wins, and
    // since that entry is no element XML the load gives nothing at all.
    const std::string sfzText = "<region> sample=a.wav\n";
    // Shows first that the text is a good SFZ file, so the null results below are due to the
    // packaging.
    ASSERT_NE(load(disk.write("Plain.sfz", sfzText)), nullptr);
    const std::string packed = zipOf({{"a.sfz", sfzText}});
    EXPECT_EQ(load(disk.write("Packed.sfz", packed)), nullptr);
    EXPECT_EQ(load(disk.write("Packed.zeqp", packed)), nullptr);
    EXPECT_EQ(load(disk.write("Empty.zeqp", zipOf({{"Program.xml", ""}}))), nullptr);
}

TEST(ElementFileLoader, APackageEntryIsReadOnlyWithinItsBound)
{
    Disk disk;
    const std::string good = zipOf({{"Program.xml", elementXml}});
    // The untouched archive has to load; otherwise every refusal below would pass for the wrong
    // reason.
    ASSERT_NE(load(disk.write("Good.zeqp", good)), nullptr);

    // The stated length is not trusted either way: one far beyond the bound, one longer and one
    // shorter than the bytes the entry gives.
    EXPECT_EQ(load(disk.write("Huge.zeqp", withStatedLength(good, 0x7fffffffu))), nullptr);
    EXPECT_EQ(load(disk.write("Long.zeqp", withStatedLength(good, static_cast<uint32_t>(elementXml.size() + 10)))),
              nullptr);
    EXPECT_EQ(load(disk.write("Short.zeqp", withStatedLength(good, static_cast<uint32_t>(elementXml.size() - 10)))),
              nullptr);
    // Cut inside the entry's bytes: no archive directory, nothing else takes the file.
    EXPECT_EQ(load(disk.write("Cut.zeqp", good.substr(0, 60))), nullptr);

    // Element XML padded past the bound: refused though the archive stays small, and refused as
    // well when its directory claims a small entry.
    std::string padded = elementXml;
    // The spaces go in before the final newline, after the root element, where XML allows them.
    // The text therefore stays well formed, and its length, now the bound plus the original
    // document, is the only reason to refuse it.
    padded.insert(padded.size() - 1, static_cast<size_t>(maxPackagedElementXmlBytes), ' ');
    const std::string big = zipOf({{"Program.xml", padded}}, 9);
    // Proves that the refusal cannot come from the size of the archive, as the long run of spaces
    // shrinks to less than 1 MiB.
    EXPECT_LT(big.size(), size_t{1} << 20);
    EXPECT_EQ(load(disk.write("Big.zeqp", big)), nullptr);
    // The stated 1000 bytes lie within the bound while the entry gives far more, so checking the
    // stated length alone would not be enough.
    EXPECT_EQ(load(disk.write("Claimed.zeqp", withStatedLength(big, 1000))), nullptr);
}

TEST(ElementFileLoader, PlainElementXmlLoadsAsAProgram)
{
    Disk disk;
    struct Case
    {
        const char* name;
        const char* displayName;
    };
    // The last case has no extension at all, and its whole name becomes the display name.
    for (const Case c : {Case{"Strings.xml", "Strings.xml"}, Case{"Strings.zeqp", "Strings"},
                         Case{"Strings.zeqwp", "Strings"}, Case{"Strings", "Strings"}})
    {
        const Path file = disk.write(c.name, elementXml);
        const auto program = load(file, true);
        ASSERT_NE(program, nullptr) << c.name;
        EXPECT_EQ(program->getName().toStdString(), "Stored");
        EXPECT_EQ(intOf(*program, "Polyphony"), 9);
        EXPECT_EQ(stringOf(*program, "DisplayName"), c.displayName);
        EXPECT_EQ(asProgram(program).getProgramPath().toStdString(), file.toStdString());
        EXPECT_FALSE(program->isModified());
    }
    // Element XML of another element, or not XML at all.
    EXPECT_EQ(load(disk.write("Layer.xml", "<ZEQ4><Layer Name=\"L\"/></ZEQ4>")), nullptr);
    EXPECT_EQ(load(disk.write("Broken.xml", "<ZEQ4><Program")), nullptr);
}

TEST(ElementFileLoader, AnEmptyOrMissingFileLoadsNothing)
{
    Disk disk;
    EXPECT_EQ(load(disk.write("Empty.zeqp", "")), nullptr);
    EXPECT_EQ(load(disk.write("Empty.wav", "")), nullptr);
    EXPECT_EQ(load(disk.path("Missing.tlp")), nullptr);
    ForeignImport on(true);
    EXPECT_EQ(load(disk.write("Empty.sfz", "")), nullptr);
}

TEST(ElementFileLoader, ALinkedFolderJoinsItsNameToThePath)
{
    Disk disk;
    disk.write("Programs/Organ.zeqp", zipOf({{"Program.xml", elementXml}}));
    auto* link = new Favorite(String("LoaderLink"), Path(disk.folder.getFullPathName().toRawUTF8()));
    ASSERT_TRUE(VFSHolder::instance()->mount(link));
    // The path starts with "$" and the name of the link, and the remainder is looked up below the
    // linked folder.
    const auto program = load(Path("$LoaderLink/Programs/Organ.zeqp"));
    ASSERT_NE(program, nullptr);
    // The program keeps the path as it was asked for, in link form, and not the host path behind
    // it.
    EXPECT_EQ(asProgram(program).getProgramPath().toStdString(), "$LoaderLink/Programs/Organ.zeqp");
    EXPECT_EQ(stringOf(*program, "DisplayName"), "Organ");
    // The holder is one instance for the whole process, so the link would otherwise stay visible
    // to later tests.
    VFSHolder::instance()->unmount(link);
}

} // namespace
} // namespace zeq
