/*
 * Builds EXS instrument files byte by byte with ExsWriter, imports them with importExs and checks
 * the layers, keygroups, players and envelopes that result. A file is a header chunk followed by
 * group, zone, sample and parameter chunks, and zones refer to groups and samples by their index
 * in file order. The first tests cover byte order, value conversions, defaults and the search for
 * moved samples. The last two feed damaged sizes and overlapping chunks and check how many
 * keygroups come out and how much memory an import takes.
 */
#include "engine/import/exs/ExsImporter.h"
#include "engine/elements/ElementXml.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/import/ImportTestSupport.h"
#include "engine/import/WavFixture.h"
#include "support/AllocatedBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace zeq
{
namespace
{

using test::floatOf;
using test::intOf;
using test::stringOf;

// An instrument file as the tests write it: chunks in either byte order, fields at their offsets.
class ExsWriter
{
public:
    // The first flag selects the byte order of the numeric fields, the second adds 0x8000 to the
    // size field of every chunk. Chunks are appended to out in call order, so header() has to come
    // first.
    explicit ExsWriter(bool bigEndianFields, bool marked = false) : big(bigEndianFields), mark(marked) {}

    // Carries its own byte order, so put() works on a chunk after it has left the writer.
    struct Chunk
    {
        std::string bytes;
        bool big;
        // Writes at a fixed offset and fills any gap before it with zeros. For 0x1234 in two bytes
        // the big-endian order gives 12 34 and the other 34 12.
        void put(size_t at, uint32_t value, int width)
        {
            if (bytes.size() < at + static_cast<size_t>(width))
                bytes.resize(at + static_cast<size_t>(width), '\0');
            for (int i = 0; i < width; ++i)
            {
                const int shift = big ? 8 * (width - 1 - i) : 8 * i;
                bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> shift) & 0xff);
            }
        }
        void text(size_t at, const std::string& t)
        {
            // The extra byte is for the closing zero.
            if (bytes.size() < at + t.size() + 1)
                bytes.resize(at + t.size() + 1, '\0');
            std::memcpy(&bytes[at], t.data(), t.size());
            bytes[at + t.size()] = '\0';
        }
    };

    // Takes the total length, while the size field holds only what follows the first 84 bytes: a
    // zone of 0xB4 (180) bytes stores 96. The name starts at byte 20 and fields start at 0x54
    // (84), so a name may have at most 63 characters before its zero runs into them.
    Chunk chunk(uint32_t kind, size_t length, const std::string& name)
    {
        Chunk c{std::string(length, '\0'), big};
        const uint32_t signature = (kind << 24) | 0x101u;
        // The signature has the same byte order in both kinds of file and so does not go through
        // put(). Kind 2 gives the bytes 01 01 00 02.
        for (int i = 0; i < 4; ++i)
            c.bytes[static_cast<size_t>(i)] = static_cast<char>((signature >> (8 * i)) & 0xff);
        c.put(4, static_cast<uint32_t>(length - 84), 4);
        c.text(20, name);
        return c;
    }
    // The four letters are reversed in a big-endian file. Only the header and the parameter chunk
    // are tagged here.
    void tag(Chunk& c) { std::memcpy(&c.bytes[16], big ? "SOBT" : "TBOS", 4); }

    void header()
    {
        Chunk c = chunk(0, 84 + 16, "");
        tag(c);
        c.bytes[20] = '\0';
        // Does for the header what add() does for the other chunks.
        if (mark)
            c.put(4, 16 + 0x8000, 4);
        out += c.bytes;
    }
    void group(const std::string& name, int volume, int pan, int16_t cutoff, int16_t resonance, bool release)
    {
        Chunk c = chunk(0x02, 0xA8, name);
        // Negative values are stored as two's complement bytes: -6 becomes 0xFA, and the importer
        // has to read it as signed.
        c.put(0x54, static_cast<uint8_t>(volume), 1);
        c.put(0x55, static_cast<uint8_t>(pan), 1);
        c.put(0x7C, static_cast<uint16_t>(cutoff), 2);
        c.put(0x7E, static_cast<uint16_t>(resonance), 2);
        c.put(0x9D, release ? 1 : 0, 1);
        add(c);
    }
    struct Zone
    {
        std::string name = "zone";
        int options = 0, root = 60, fine = 0, pan = 0, volume = 0, lowKey = 0, highKey = 127, lowVel = 0, highVel = 127;
        uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
        bool loop = false;
        // By default a zone belongs to no group and uses the first sample.
        int32_t group = -1, sample = 0;
    };
    void zone(const Zone& z)
    {
        Chunk c = chunk(0x01, 0xB4, z.name);
        c.put(0x54, static_cast<uint8_t>(z.options), 1);
        c.put(0x55, static_cast<uint8_t>(z.root), 1);
        c.put(0x56, static_cast<uint8_t>(z.fine), 1);
        c.put(0x57, static_cast<uint8_t>(z.pan), 1);
        c.put(0x58, static_cast<uint8_t>(z.volume), 1);
        c.put(0x5A, static_cast<uint8_t>(z.lowKey), 1);
        c.put(0x5B, static_cast<uint8_t>(z.highKey), 1);
        c.put(0x5D, static_cast<uint8_t>(z.lowVel), 1);
        c.put(0x5E, static_cast<uint8_t>(z.highVel), 1);
        c.put(0x60, z.start, 4);
        c.put(0x64, z.end, 4);
        c.put(0x68, z.loopStart, 4);
        c.put(0x6C, z.loopEnd, 4);
        c.put(0x75, z.loop ? 1 : 0, 1);
        c.put(0xAC, static_cast<uint32_t>(z.group), 4);
        // The sample index fills the last four bytes of the chunk, 0xB0 to 0xB3. Cutting the end
        // of a zone therefore loses the sample and group numbers first.
        c.put(0xB0, static_cast<uint32_t>(z.sample), 4);
        add(c);
    }
    void sample(const std::string& file, const std::string& folder)
    {
        // Leaves room for a folder of 255 characters and its zero. A longer one would grow the
        // chunk beyond the size already stored in it.
        Chunk c = chunk(0x03, 0xA4 + 256, file);
        c.text(0xA4, folder);
        add(c);
    }
    struct Params
    {
        bool filter = false;
        int bend = 2;
        int16_t cutoff = 1000, resonance = 0, keyTracking = 0;
        int env1[4] = {0, 0, 127, 0};
        int env2[4] = {0, 0, 127, 0};
    };
    void parameters(const Params& p)
    {
        Chunk c = chunk(0x04, 0x10A + 100, "params");
        tag(c);
        c.put(0x60, p.filter ? 0x2C : 0, 1);
        c.put(0xC0, static_cast<uint8_t>(p.bend), 1);
        // With a filter the fields from 0xD0 on move up by two bytes: the cutoff is at 0xD0
        // without one and at 0xD2 with one. The pitch bend at 0xC0 stays in place.
        const size_t s = p.filter ? 2 : 0;
        c.put(0xD0 + s, static_cast<uint16_t>(p.cutoff), 2);
        c.put(0xD2 + s, static_cast<uint16_t>(p.resonance), 2);
        c.put(0xD6 + s, static_cast<uint16_t>(p.keyTracking), 2);
        for (int i = 0; i < 4; ++i)
        {
            // Each envelope has four single-byte values two bytes apart; the first one uses 0xE8,
            // 0xEA, 0xEC and 0xEE when there is no filter.
            c.put(0xE8 + s + 2 * static_cast<size_t>(i), static_cast<uint8_t>(p.env1[i]), 1);
            c.put(0xF6 + s + 2 * static_cast<size_t>(i), static_cast<uint8_t>(p.env2[i]), 1);
        }
        add(c);
    }
    void add(const Chunk& c)
    {
        std::string bytes = c.bytes;
        if (mark)
        {
            // Works on a copy, so the caller's chunk keeps its plain size. The real length does
            // not change; only the stored number is raised by 0x8000.
            Chunk marked = c;
            marked.put(4, static_cast<uint32_t>(c.bytes.size() - 84 + 0x8000), 4);
            bytes = marked.bytes;
        }
        out += bytes;
    }

    std::string out;

private:
    bool big, mark;
};

// A temporary folder removed at the end of its scope. It is declared before the imported program,
// which is therefore destroyed first.
struct Disk
{
    juce::File folder = test::makeUniqueTempFolder("zeq-exs");
    ~Disk() { folder.deleteRecursively(); }
    Path write(const std::string& relative, const std::string& bytes) const
    {
        const juce::File file = folder.getChildFile(juce::String::fromUTF8(relative.c_str()));
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
        return Path(file.getFullPathName().toRawUTF8());
    }
    std::string root() const { return folder.getFullPathName().toStdString(); }
};

// A control source reaches its name through Element, a cast across the class tree that can fail;
// such sources are skipped. The result belongs to the keygroup, and null means that no source has
// this name.
Element* sourceNamed(Keygroup& keygroup, const char* name)
{
    for (ControlSignalSource* s : keygroup.getControlSignalSources())
        if (auto* e = dynamic_cast<Element*>(s); e != nullptr && e->getName().view() == name)
            return e;
    return nullptr;
}

// Null stands both for a keygroup without oscillators and for a first oscillator of another type.
SamplePlayer* playerOf(Keygroup& keygroup)
{
    return keygroup.getOscillators().empty() ? nullptr : dynamic_cast<SamplePlayer*>(keygroup.getOscillators()[0]);
}

// The shared instrument: three groups of which the middle one stays unused, three zones and one
// sample. Zones come before the sample chunk, so their sample numbers can be resolved only once
// the file has been read further.
std::string instrument(bool big, bool marked, const std::string& sampleFolder, const ExsWriter::Params& params)
{
    ExsWriter w(big, marked);
    w.header();
    w.group("Strings", -6, 10, 0, 0, false);
    w.group("Unused", 0, 0, 0, 0, false);
    w.group("Release", 0, -20, 0, 0, true);
    ExsWriter::Zone a;
    a.name = "A3";
    a.root = 57;
    a.fine = -12;
    // Added to the group's pan of 10 this gives 105, beyond the end of the range.
    a.pan = 95;
    a.volume = -3;
    a.lowKey = 50;
    a.highKey = 60;
    a.lowVel = 0;
    a.highVel = 100;
    a.start = 10;
    a.end = 900;
    a.loopStart = 100;
    a.loopEnd = 800;
    a.loop = true;
    a.group = 0;
    w.zone(a);
    ExsWriter::Zone b;
    b.name = "Tail";
    // This option value is what the test expects to turn note tracking off and to give loop mode
    // 2.
    b.options = 3;
    b.group = 2;
    b.pan = -90;
    w.zone(b);
    ExsWriter::Zone c;
    c.name = "Stray";
    // Neither group 7 nor sample 5 exists. The zone must still be kept, in the first layer and
    // without a sample of its own.
    c.group = 7;
    c.sample = 5;
    w.zone(c);
    w.sample("tone.wav", sampleFolder);
    w.parameters(params);
    return w.out;
}

TEST(ExsImport, BothByteOrdersAndTheSizeMarkGiveOneTree)
{
    const struct
    {
        const char* name;
        bool big, marked;
    } cases[] = {{"little", false, false}, {"big", true, false}, {"marked", false, true}, {"big marked", true, true}};
    for (const auto& c : cases)
    {
        Disk disk;
        disk.write("Lib/Samples/tone.wav", test::wavBytes(1000));
        ExsWriter::Params params;
        // 12 and not the writer's default of 2, so the bend check cannot pass on a default.
        params.bend = 12;
        // The sample folder is written as an old colon-separated path.
        std::string folder = disk.root() + "/Lib/Samples";
        for (char& ch : folder)
            if (ch == '/')
                ch = ':';
        // Turns ":tmp:x:Lib" into "/tmp:x:Lib": the leading slash remains and colons separate the
        // folders below it.
        folder.erase(0, 1);
        folder = "/" + folder;
        struct Listener : ElementLoadListener
        {
            bool acceptElement(Element&, XmlLoadContext&, int) override { return true; }
            void documentParsed(tinyxml2::XMLDocument&) override {}
            void onElement(Element&) override { ++count; }
            int count = 0;
        } listener;
        std::unique_ptr<Program> program(
            importExs(disk.write("Lib/i.exs", instrument(c.big, c.marked, folder, params)), false, &listener));
        ASSERT_NE(program, nullptr) << c.name;
        EXPECT_EQ(listener.count, 3) << c.name;
        // The group no zone uses is removed.
        ASSERT_EQ(program->getLayers().size(), 2u) << c.name;
        Layer& strings = *program->getLayers()[0];
        // Release was the third group in the file; it is at index 1 because the unused group
        // before it is gone.
        Layer& release = *program->getLayers()[1];
        EXPECT_EQ(stringOf(strings, "DisplayName"), "Strings");
        // Volumes are in decibels: -6 gives 10^(-6/20), about 0.501.
        EXPECT_NEAR(floatOf(strings, "Gain"), std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
        ASSERT_EQ(strings.getKeygroups().size(), 2u) << c.name; // the stray zone lands in the first layer
        ASSERT_EQ(release.getKeygroups().size(), 1u);
        Keygroup& a = *strings.getKeygroups()[0];
        EXPECT_EQ(stringOf(a, "DisplayName"), "A3");
        EXPECT_EQ(a.getLowKey(), 50);
        EXPECT_EQ(a.getHighKey(), 60);
        // The file says 0, and the keygroup starts at velocity 1.
        EXPECT_EQ(a.getLowVelocity(), 1);
        EXPECT_EQ(a.getHighVelocity(), 100);
        EXPECT_FLOAT_EQ(floatOf(a, "Pan"), 1.0f) << c.name; // 95 + 10 clamped
        EXPECT_NEAR(floatOf(a, "Gain"), std::pow(10.0f, -3.0f / 20.0f), 1e-5f);
        EXPECT_EQ(a.getTriggerMode(), 0);
        SamplePlayer* player = playerOf(a);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->getBaseNote(), 57);
        EXPECT_EQ(intOf(*player, "FineTune"), -12);
        EXPECT_FLOAT_EQ(floatOf(*player, "NoteTracking"), 1.0f);
        // False for a zone whose sample exists, true for the stray zone at the end, whose sample
        // number points at nothing.
        EXPECT_FALSE(player->followsSample);
        EXPECT_EQ(player->getSamplePath().toStdString(), disk.root() + "/Lib/Samples/tone.wav") << c.name;
        EXPECT_TRUE(player->playbackOptions.hasLoop);
        EXPECT_EQ(player->playbackOptions.loop.mode, 0u);
        EXPECT_EQ(player->playbackOptions.loop.start, 100u);
        EXPECT_EQ(player->playbackOptions.start, 10u);
        const auto bend = test::connectionsOf(*player, "Pitch");
        ASSERT_NE(test::findConnection(bend, "PitchBendMod"), nullptr);
        EXPECT_FLOAT_EQ(test::findConnection(bend, "PitchBendMod")->ratio, 12.0f) << c.name;
        const auto gain = test::connectionsOf(a, "Gain");
        ASSERT_NE(test::findConnection(gain, "AmpEnvMod"), nullptr);
        // The second envelope drives the level. The first one is created too, although this
        // instrument has no filter.
        EXPECT_EQ(test::findConnection(gain, "AmpEnvMod")->source, "Envelope 2");
        EXPECT_NE(sourceNamed(a, "Envelope 1"), nullptr);
        EXPECT_TRUE(a.getInsertEffects().empty() || a.getInsertEffects()[0] == nullptr);

        Keygroup& tail = *release.getKeygroups()[0];
        EXPECT_EQ(tail.getTriggerMode(), 1) << c.name;
        // -90 from the zone and -20 from the group make -110, which is held at the left end.
        EXPECT_FLOAT_EQ(floatOf(tail, "Pan"), -1.0f);
        SamplePlayer* tailPlayer = playerOf(tail);
        ASSERT_NE(tailPlayer, nullptr);
        EXPECT_FLOAT_EQ(floatOf(*tailPlayer, "NoteTracking"), 0.0f);
        EXPECT_EQ(tailPlayer->playbackOptions.loop.mode, 2u);
        EXPECT_TRUE(tailPlayer->playbackOptions.hasLoop);

        Keygroup& stray = *strings.getKeygroups()[1];
        SamplePlayer* strayPlayer = playerOf(stray);
        ASSERT_NE(strayPlayer, nullptr);
        EXPECT_TRUE(strayPlayer->followsSample);
    }
}

TEST(ExsImport, ParameterConversions)
{
    const struct
    {
        int value;
        // Times follow 10 s times the fourth power of value/127, and the sustain level follows its
        // square. 64 gives about 0.645 s and 0.254. For -5 the time is held at 0, while the square
        // makes the sustain 25/16129.
        float seconds, sustainGain;
    } envelopes[] = {{0, 0.0f, 0.0f}, {127, 10.0f, 1.0f}, {64, 10.0f * std::pow(64.0f / 127.0f, 4.0f), 64.0f * 64.0f / 16129.0f},
                     {-5, 0.0f, 25.0f / 16129.0f}};
    const struct
    {
        int16_t groupCutoff;
        int16_t cutoff;
        // The frequency is 20 Hz times 1000 to the power of cutoff/1000, so 500 gives about 632
        // Hz. A group value counts as a part of 25600: 12800 adds 0.5 to 0.5 and reaches the top,
        // and -25600 with 900 gives -0.1, held at 20 Hz.
        float hz;
    } cutoffs[] = {{0, 0, 20.0f}, {0, 1000, 20000.0f}, {0, 500, 20.0f * std::sqrt(1000.0f)}, {12800, 500, 20000.0f},
                   {-25600, 900, 20.0f}};
    for (const auto& e : envelopes)
        for (const auto& f : cutoffs)
        {
            Disk disk;
            ExsWriter w(false);
            w.header();
            w.group("g", 0, 0, f.groupCutoff, 2560, false);
            ExsWriter::Zone z;
            z.group = 0;
            w.zone(z);
            ExsWriter::Params p;
            // Also shifts the later fields by two bytes, so the envelope checks cover that layout.
            p.filter = true;
            p.cutoff = f.cutoff;
            // 300/1000 together with the group's 2560/25600 makes the Q of 0.4 expected below.
            p.resonance = 300;
            p.keyTracking = 500;
            for (int i = 0; i < 4; ++i)
                p.env1[i] = p.env2[i] = e.value;
            w.parameters(p);
            std::unique_ptr<Program> program(importExs(disk.write("x.exs", w.out), false, nullptr));
            ASSERT_NE(program, nullptr);
            ASSERT_EQ(program->getLayers().size(), 1u);
            Keygroup& k = *program->getLayers()[0]->getKeygroups().at(0);
            for (const char* name : {"Envelope 1", "Envelope 2"})
            {
                Element* env = sourceNamed(k, name);
                ASSERT_NE(env, nullptr);
                EXPECT_NEAR(floatOf(*env, "AttackTime"), e.seconds, 1e-3f) << e.value;
                EXPECT_NEAR(floatOf(*env, "DecayTime"), e.seconds, 1e-3f) << e.value;
                EXPECT_NEAR(floatOf(*env, "ReleaseTime"), e.seconds, 1e-3f) << e.value;
                EXPECT_NEAR(floatOf(*env, "SustainLevel"), e.sustainGain, 1e-4f) << e.value;
            }
            ASSERT_FALSE(k.getInsertEffects().empty());
            ProcessingElement* filter = k.getInsertEffects()[0];
            ASSERT_NE(filter, nullptr);
            EXPECT_EQ(filter->getTypeName().toStdString(), "XpanderFilter");
            // Compares the ratio, so the tolerance is 0.1 percent at 20 Hz and at 20000 Hz alike.
            EXPECT_NEAR(floatOf(*filter, "Freq") / f.hz, 1.0f, 1e-3f) << f.cutoff << " " << f.groupCutoff;
            EXPECT_NEAR(floatOf(*filter, "Q"), 0.4f, 1e-4f);
            EXPECT_NEAR(floatOf(*filter, "KeyTracking"), 0.5f, 1e-4f);
        }
}

TEST(ExsImport, NoGroupChunkGivesOneLayer)
{
    Disk disk;
    ExsWriter w(true);
    w.header();
    ExsWriter::Zone z;
    // There are no groups, so number 3 points at nothing and both zones fall into the one layer
    // made for them.
    z.group = 3;
    w.zone(z);
    // The same zone twice gives two keygroups; equal zones are not merged.
    w.zone(z);
    std::unique_ptr<Program> program(importExs(disk.write("x.exs", w.out), false, nullptr));
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->getLayers().size(), 1u);
    EXPECT_EQ(stringOf(*program->getLayers()[0], "DisplayName"), "Layer 1");
    EXPECT_EQ(program->getLayers()[0]->getKeygroups().size(), 2u);
    // Defaults without a parameter chunk.
    Keygroup& k = *program->getLayers()[0]->getKeygroups()[0];
    Element* env = sourceNamed(k, "Envelope 2");
    ASSERT_NE(env, nullptr);
    EXPECT_FLOAT_EQ(floatOf(*env, "SustainLevel"), 1.0f);
    // Differs from the 0 s that a parameter chunk with a zero release gives, so a missing chunk is
    // not read as zeros.
    EXPECT_FLOAT_EQ(floatOf(*env, "ReleaseTime"), 0.05f);
    EXPECT_TRUE(k.getInsertEffects().empty() || k.getInsertEffects()[0] == nullptr);

    ExsWriter empty(false);
    empty.header();
    std::unique_ptr<Program> none(importExs(disk.write("e.exs", empty.out), false, nullptr));
    // An instrument without zones is still a program, whereas files with a broken header give null
    // further down.
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->getLayers().empty());
}

TEST(ExsImport, MovedSampleIsFoundInASamplesFolderAbove)
{
    Disk disk;
    disk.write("Library/Other/readme.txt", "x");
    // The instrument lies in Library/Instruments/Strings, so the search has to climb to Library,
    // enter "My Samples" and go down two more levels. "Other" is there as a folder without the
    // sample.
    disk.write("Library/My Samples/Strings/Violin/tone.wav", test::wavBytes(800));
    ExsWriter w(false);
    w.header();
    ExsWriter::Zone z;
    w.zone(z);
    w.sample("tone.wav", "/nowhere/at/all");
    // Sample 1 exists nowhere on the disk, which makes the search run through everything it can
    // reach, the link included.
    w.sample("lost.wav", "/nowhere/at/all");
    ExsWriter::Zone lost;
    lost.sample = 1;
    w.zone(lost);
    // A link back up the tree must not make the search endless.
    std::error_code error;
    // The error code form does not throw, so where links cannot be created the rest of the test
    // still runs.
    std::filesystem::create_directory_symlink(disk.root() + "/Library", disk.root() + "/Library/My Samples/loop", error);
    std::unique_ptr<Program> program(importExs(disk.write("Library/Instruments/Strings/v.exs", w.out), false, nullptr));
    ASSERT_NE(program, nullptr);
    const auto& keygroups = program->getLayers().at(0)->getKeygroups();
    ASSERT_EQ(keygroups.size(), 2u);
    EXPECT_EQ(playerOf(*keygroups[0])->getSamplePath().toStdString(),
              disk.root() + "/Library/My Samples/Strings/Violin/tone.wav");
    EXPECT_TRUE(playerOf(*keygroups[0])->isReady());
    // A sample that is not found keeps the folder and name stored in the file.
    EXPECT_EQ(playerOf(*keygroups[1])->getSamplePath().toStdString(), "/nowhere/at/all/lost.wav");
}

TEST(ExsImport, DamagedFilesEndCleanly)
{
    ExsWriter base(false);
    base.header();
    base.group("g", 0, 0, 0, 0, false);
    ExsWriter::Zone z;
    z.group = 0;
    base.zone(z);
    const std::string good = base.out;
    // The zone is the last chunk and 0xB4 bytes long, so its start is counted back from the end.
    const size_t zoneAt = good.size() - 0xB4;
    // Replaces only the zone's size field, in the little-endian order of this writer. Since the
    // size leaves out 84 bytes, -84 claims a total of 0, -1000 a negative length and 3 a total of
    // 87.
    auto withSize = [&](int32_t size) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[zoneAt + 4 + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(size) >> (8 * i)) & 0xff);
        return bytes;
    };
    const struct
    {
        const char* name;
        std::string bytes;
        bool program;
        // Counted over all layers, and looked at only when a program is expected.
        size_t keygroups;
    } cases[] = {
        {"whole", good, true, 1},
        {"negative size", withSize(-1000), true, 1},
        {"size ending at its own start", withSize(-84), true, 1},
        {"size below 8", withSize(3), true, 1},
        // Fields past the end read as 0 (group 0, sample 0 of none).
        {"truncated zone", good.substr(0, zoneAt + 0x70), true, 1},
        {"cut in a signature", good.substr(0, zoneAt + 2), false, 0},
        {"header cut in its tag", good.substr(0, 18), false, 0},
        {"wrong tag", std::string(good).replace(16, 4, "ABCD"), false, 0},
        {"wrong family", std::string(good).replace(0, 1, "\x02"), false, 0},
        {"empty", std::string(), false, 0},
    };
    for (const auto& c : cases)
    {
        Disk disk;
        std::unique_ptr<Program> program(importExs(disk.write("d.exs", c.bytes), false, nullptr));
        EXPECT_EQ(program != nullptr, c.program) << c.name;
        // Nothing is left to count for a refused file, and the layers must not be reached through
        // a null pointer.
        if (program == nullptr)
            continue;
        size_t count = 0;
        for (Layer* layer : program->getLayers())
            count += layer->getKeygroups().size();
        EXPECT_EQ(count, c.keygroups) << c.name;
    }
}

TEST(ExsImport, ChunksShorterThanTheirHeaderEndTheReadingInsteadOfOverlapping)
{
    ExsWriter base(false);
    base.header();
    ExsWriter::Zone z;
    base.zone(z);
    const std::string good = base.out;
    const size_t zoneAt = good.size() - 0xB4;
    // The zone claims a length of 8 bytes, and every 8 bytes after it holds another zone signature
    // and the same length: 300 chunks that each overlap the next.
    std::string bytes = good;
    const auto putWord = [&bytes](size_t at, uint32_t value) {
        if (bytes.size() < at + 4)
            bytes.resize(at + 4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    for (size_t n = 0; n < 300; ++n)
    {
        // The same signature that chunk() writes for a zone of kind 1.
        putWord(zoneAt + 8 * n, 0x01000101u);
        // As the stored size leaves out 84 bytes, a total of 8 is written as -76.
        putWord(zoneAt + 8 * n + 4, static_cast<uint32_t>(8 - 84));
    }
    // Room for a full zone after the last signature, so that each of the 300 could be read without
    // running past the end of the file.
    bytes.resize(bytes.size() + 0xB4, '\0');
    {
        // The first import of a process sets up the engine's tables: not what a file costs.
        Disk disk;
        std::unique_ptr<Program> first(importExs(disk.write("good.exs", good), false, nullptr));
        ASSERT_NE(first, nullptr);
    }
    // All are below the 84 bytes of a chunk's fixed part. A step of 8 or 40 lands on another zone
    // signature, while 83 lands between two.
    for (const int32_t length : {8, 40, 83})
    {
        for (size_t n = 0; n < 300; ++n)
            putWord(zoneAt + 8 * n + 4, static_cast<uint32_t>(length - 84));
        Disk disk;
        // The file is written before the measurement starts, so only the import is counted.
        const Path path = disk.write("overlap.exs", bytes);
        zeqtest::AllocatedBytes heap;
        // Declared outside the measured call, because the program is still needed for the counting
        // below.
        std::unique_ptr<Program> program;
        ASSERT_TRUE(heap.measure([&] { program.reset(importExs(path, false, nullptr)); }));
        ASSERT_NE(program, nullptr) << length;
        size_t count = 0;
        for (Layer* layer : program->getLayers())
            count += layer->getKeygroups().size();
        // The first zone is still read; the reading ends with it and does not step into the
        // overlapping ones.
        EXPECT_EQ(count, 1u) << length;
        // Shows the figures in the test output, where they can be compared with the limit below.
        // The file has 100 + 2400 + 180 = 2680 bytes, so the limit is about 1.2 MB, and 300
        // keygroups of 10 kB each would already take 3 MB.
        std::printf("chunks of %d bytes: %zu bytes of file, %zu keygroups, %zu bytes allocated\n", length,
                    bytes.size(), count, heap.sum());
        // A keygroup costs tens of kilobytes: one per 84 bytes of file at most.
        EXPECT_LT(heap.sum(), 64 * bytes.size() + (size_t(1) << 20)) << length;
    }
}

} // namespace
} // namespace zeq
