/*
 * Writes small SFZ texts and WAV files to a temporary folder, runs the importer on them and checks
 * the Program that comes back. The first tests skip the disk and exercise the opcode splitter, the
 * value readers and the default table, on which the later import results rest. The import tests
 * then go from a single region, through filters, loops and section inheritance, to whole files
 * with groups, sample folders and refused input. The small helpers at the top carry most of this
 * path: text is written, imported, and the keygroup, its player or a named control source is
 * picked out for checking. Helpers return null when something is absent, so tests assert on the
 * result before reading through it.
 */
#include "engine/import/sfz/SfzImporter.h"
#include "engine/import/sfz/SfzKeygroup.h"
#include "engine/import/sfz/SfzOpcodeMap.h"
#include "engine/elements/ElementXml.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/Engine.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/import/ImportTestSupport.h"
#include "engine/import/WavFixture.h"
#include "support/TempFolder.h"
#include "utils/errors/Error.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zeq
{
namespace
{

using test::floatOf;
using test::intOf;
using test::stringOf;

// Each instance has its own folder, deleted with everything in it when the instance goes out of
// scope. Tests that import several texts through one instance can therefore share the WAV files
// written earlier.
struct Disk
{
    juce::File folder = test::makeUniqueTempFolder("zeq-sfz");
    ~Disk() { folder.deleteRecursively(); }
    Path write(const std::string& relative, const std::string& bytes) const
    {
        // The relative path may hold subfolders, as in "Kit/Samples/sub/Snare.wav", so the parent
        // directory is created before the bytes are written.
        const juce::File file = folder.getChildFile(juce::String::fromUTF8(relative.c_str()));
        file.getParentDirectory().createDirectory();
        // Existing content is replaced, not appended to, which lets a test write "p.sfz" again and
        // again with new text.
        file.replaceWithData(bytes.data(), bytes.size());
        return Path(file.getFullPathName().toRawUTF8());
    }
    std::string root() const { return folder.getFullPathName().toStdString(); }
};

// The caller owns the result. A refused file gives null, so a test must check the pointer before
// using it.
std::unique_ptr<Program> importText(const std::string& text, Disk& disk)
{
    return std::unique_ptr<Program>(importSfz(disk.write("p.sfz", text), false, nullptr));
}

// The single keygroup a one-region file gives.
std::unique_ptr<Program> oneRegion(const std::string& opcodes, Disk& disk, Keygroup*& keygroup)
{
    // The blank after the header matters: the splitter takes a name back to the previous
    // whitespace, so "<region>sample=a.wav" would give an opcode named "<region>sample".
    auto program = importText("<region> " + opcodes + "\n", disk);
    // Cleared first, so a refused file or any other count of layers or keygroups leaves null for
    // the caller to assert on. The pointer belongs to the returned program and is valid only while
    // that program is kept.
    keygroup = nullptr;
    if (program && program->getLayers().size() == 1 && program->getLayers()[0]->getKeygroups().size() == 1)
        keygroup = program->getLayers()[0]->getKeygroups()[0];
    return program;
}

// Compares names exactly and returns the first match. Control sources need not be elements, so
// those that fail the cast are passed over.
Element* sourceNamed(Keygroup& keygroup, const char* name)
{
    for (ControlSignalSource* s : keygroup.getControlSignalSources())
        if (auto* e = dynamic_cast<Element*>(s); e != nullptr && e->getName().view() == name)
            return e;
    return nullptr;
}

// Looks at the first oscillator only, and gives null both for an empty list and for an oscillator
// of another type.
SamplePlayer* playerOf(Keygroup& keygroup)
{
    return keygroup.getOscillators().empty() ? nullptr : dynamic_cast<SamplePlayer*>(keygroup.getOscillators()[0]);
}

TEST(SfzText, LinesSplitIntoOpcodes)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A value runs up to the whitespace before the next name, which is how "Grand Piano C4.wav"
    // keeps its blanks while "lokey" still starts a new pair. Trailing blanks stay in the last
    // value. Comment marks mean nothing to the splitter, so "// old: lokey=3" still yields lokey.
    // In "a=x=y" the second name reaches back to the line start, leaving the first value empty.
    const struct
    {
        const char* line;
        Pairs expected;
    } cases[] = {
        {"sample=Grand Piano C4.wav lokey=60", {{"sample", "Grand Piano C4.wav"}, {"lokey", "60"}}},
        {"lokey=60 hikey=72", {{"lokey", "60"}, {"hikey", "72"}}},
        {"lokey=60\thikey=72   ", {{"lokey", "60"}, {"hikey", "72   "}}},
        {"<region> lokey=c4", {{"lokey", "c4"}}},
        {"<region>sample=a.wav", {{"<region>sample", "a.wav"}}},
        {"// a comment without opcodes", {}},
        {"// old: lokey=3", {{"lokey", "3"}}},
        {"#include \"other.sfz\"", {}},
        {"volume=", {{"volume", ""}}},
        {"a= b=1", {{"a", ""}, {"b", "1"}}},
        {"a=x=y", {{"a", ""}, {"a=x", "y"}}},
        {"=5", {{"", "5"}}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        Pairs seen;
        for (const auto& [name, value] : splitSfzOpcodes(String(c.line)))
            seen.emplace_back(name.toStdString(), value.toStdString());
        EXPECT_EQ(seen, c.expected) << c.line;
    }
}

TEST(SfzText, ValueReadersParseWholeTexts)
{
    SfzOpcodeMap map;
    // Notes are the semitone plus 12 * (octave + 1): "db5" is 1 + 72 = 73 and "a-1" is 9 + 0 = 9.
    // With no octave, 4 is taken, so "c#" is 61. An octave that does not start as a number adds
    // nothing: "abc" reads as a-flat, 9 - 1 = 8. Trailing text after a readable octave, as in
    // "c4x", gives 0.
    const struct
    {
        const char* text;
        float asFloat;
        int asInt;
        int asNote;
    } cases[] = {
        {"60", 60.0f, 60, 60},       {" -12 ", -12.0f, -12, -12}, {"+7", 7.0f, 7, 7},
        {"50.5", 50.5f, 0, 0},       {"1,5", 0.0f, 0, 0},         {"abc", 0.0f, 0, 8},
        {"c4", 0.0f, 0, 60},         {"C4", 0.0f, 0, 60},         {"a-1", 0.0f, 0, 9},
        {"c#", 0.0f, 0, 61},         {"db5", 0.0f, 0, 73},        {"Bb3", 0.0f, 0, 58},
        {"b4", 0.0f, 0, 71},         {"g#x", 0.0f, 0, 8},         {"c4x", 0.0f, 0, 0},
        {"h4", 0.0f, 0, 0},          {"", 0.0f, 0, 0},            {"1e3", 1000.0f, 0, 0},
    };
    for (const auto& c : cases)
    {
        // The same key is set on every pass, so this also relies on a new value replacing the old
        // one.
        map.set(String("v"), String(c.text));
        EXPECT_FLOAT_EQ(map.getFloat("v"), c.asFloat) << c.text;
        EXPECT_EQ(map.getInt("v", 99), c.asInt) << c.text;
        EXPECT_EQ(map.getNote("v"), c.asNote) << c.text;
    }
    // The fallback serves only a missing opcode. In the loop above 99 is passed as well, yet a
    // present but unreadable text such as "abc" gives 0, not 99.
    EXPECT_EQ(map.getInt("absent", 16), 16);
    EXPECT_EQ(map.getNote("absent"), 0);
    EXPECT_FLOAT_EQ(map.getFloat("absent"), 0.0f);
    EXPECT_TRUE(map.getString("absent").isNull());
}

TEST(SfzText, DefaultTableHoldsItsOpcodes)
{
    SfzOpcodeMap map;
    // Put in before the reset to show that the reset empties the map first and does not merely add
    // the defaults to what is there.
    map.set(String("stray"), String("1"));
    resetSfzDefaults(map);
    EXPECT_EQ(map.size(), 39u);
    EXPECT_FALSE(map.contains("stray"));
    EXPECT_EQ(map.getString("ampeg_release").toStdString(), "0.05");
    EXPECT_EQ(map.getString("loop_mode").toStdString(), "no_loop");
    EXPECT_EQ(map.getString("trigger").toStdString(), "attack");
    EXPECT_EQ(map.getInt("bend_up", 0), 200);
}

TEST(SfzImport, DefaultRegionGivesAFullRangeKeygroup)
{
    Disk disk;
    Keygroup* k = nullptr;
    auto program = oneRegion("", disk, k);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getLowKey(), 0);
    EXPECT_EQ(k->getHighKey(), 127);
    EXPECT_EQ(k->getLowVelocity(), 1);
    EXPECT_EQ(k->getHighVelocity(), 127);
    // Linear gain, so 1 stands for an unchanged level of 0 dB.
    EXPECT_FLOAT_EQ(floatOf(*k, "Gain"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(*k, "Pan"), 0.0f);
    EXPECT_EQ(k->getTriggerMode(), 0);
    SamplePlayer* player = playerOf(*k);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(k->getOscillators().size(), 1u);
    const auto bend = test::connectionsOf(*player, "Pitch");
    const auto* pitchBend = test::findConnection(bend, "PitchBendMod");
    ASSERT_NE(pitchBend, nullptr);
    EXPECT_EQ(pitchBend->source, "@PitchBend");
    // The ratio is in semitones: the default bend_up of 200 cents becomes 200 / 100 = 2.
    EXPECT_FLOAT_EQ(pitchBend->ratio, 2.0f);
    ASSERT_NE(test::findConnection(bend, "PitchEnvMod"), nullptr);
    // The connection sits on the player, so the envelope is reached through "$Keygroup/". The
    // keygroup's own Gain connection below names its envelope directly.
    EXPECT_EQ(test::findConnection(bend, "PitchEnvMod")->source, "$Keygroup/Pitch Env");
    const auto gain = test::connectionsOf(*k, "Gain");
    ASSERT_NE(test::findConnection(gain, "AmpEnvMod"), nullptr);
    EXPECT_EQ(test::findConnection(gain, "AmpEnvMod")->source, "Amp. Env");

    // These sources are present even though the region sets no envelope, filter or LFO opcode.
    for (const char* name : {"Amp. Env", "Pitch Env", "Filter Env", "Filter LFO", "Pitch LFO"})
        EXPECT_NE(sourceNamed(*k, name), nullptr) << name;
    Element* amp = sourceNamed(*k, "Amp. Env");
    ASSERT_NE(amp, nullptr);
    EXPECT_FLOAT_EQ(floatOf(*amp, "SustainLevel"), 1.0f);
    // Comes from the default table's ampeg_release, not from anything in the region.
    EXPECT_FLOAT_EQ(floatOf(*amp, "ReleaseTime"), 0.05f);
    EXPECT_FLOAT_EQ(floatOf(*amp, "VelocityAmount"), 0.83f);
    EXPECT_EQ(intOf(*sourceNamed(*k, "Pitch LFO"), "Retrigger"), 1);
    // A missing filter may show as an empty list or as a null first slot, and both are accepted.
    EXPECT_TRUE(k->getInsertEffects().empty() || k->getInsertEffects()[0] == nullptr);
}

// One row of the table below. Sustain levels are fractions, where the opcodes use percent, and
// ampDecay may hold the marker value described in the test.
struct RegionCase
{
    const char* opcodes;
    int lowKey, highKey, baseNote, lowVelocity, triggerMode;
    float ampSustain, ampDecay, pitchSustain, noteTracking;
};

TEST(SfzImport, RegionOpcodesSetTheKeygroup)
{
    // A marker rather than an expected time: a row with it asks for the checks on an endless decay
    // instead of a comparison with a number.
    const float keep = -1.0f;
    // key sets both ends of the range and the base note, but a pitch_keycenter beside it wins: d3
    // is 2 + 48 = 50. Negative keys end up at 127 and a low velocity of 0 at 1. The amp sustain is
    // capped at 1, while the pitch sustain of 150 percent stays 1.5. A release trigger gives mode
    // 1, or mode 2 once rt_decay is present, even as 0; then the amp sustain is 0 and the decay is
    // 60 / rt_decay, so 6 gives 10.
    const RegionCase cases[] = {
        {"lokey=c4 hikey=b4", 60, 71, 60, 1, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {"key=62", 62, 62, 62, 1, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {"key=62 pitch_keycenter=d3", 62, 62, 50, 1, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {"lokey=-1 hikey=-5", 127, 127, 60, 1, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {"lovel=0 hivel=90", 0, 127, 60, 1, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {"ampeg_sustain=150 pitcheg_sustain=150 ampeg_decay=2", 0, 127, 60, 1, 0, 1.0f, 2.0f, 1.5f, 1.0f},
        {"pitch_keytrack=0", 0, 127, 60, 1, 0, 1.0f, 0.0f, 1.0f, 0.0f},
        {"pitch_keytrack=50.5", 0, 127, 60, 1, 0, 1.0f, 0.0f, 1.0f, 0.0f},
        {"trigger=release rt_decay=6 ampeg_sustain=40", 0, 127, 60, 1, 2, 0.0f, 10.0f, 1.0f, 1.0f},
        {"trigger=release ampeg_sustain=40 ampeg_decay=3", 0, 127, 60, 1, 1, 0.4f, 3.0f, 1.0f, 1.0f},
        {"trigger=first", 0, 127, 60, 1, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {"trigger=release rt_decay=0", 0, 127, 60, 1, 2, 0.0f, keep, 1.0f, 1.0f},
    };
    for (const RegionCase& c : cases)
    {
        Disk disk;
        Keygroup* k = nullptr;
        auto program = oneRegion(c.opcodes, disk, k);
        ASSERT_NE(k, nullptr) << c.opcodes;
        SamplePlayer* player = playerOf(*k);
        ASSERT_NE(player, nullptr);
        Element* amp = sourceNamed(*k, "Amp. Env");
        Element* pitch = sourceNamed(*k, "Pitch Env");
        ASSERT_TRUE(amp && pitch);
        EXPECT_EQ(k->getLowKey(), c.lowKey) << c.opcodes;
        EXPECT_EQ(k->getHighKey(), c.highKey) << c.opcodes;
        EXPECT_EQ(player->getBaseNote(), c.baseNote) << c.opcodes;
        EXPECT_EQ(k->getLowVelocity(), c.lowVelocity) << c.opcodes;
        EXPECT_EQ(k->getTriggerMode(), c.triggerMode) << c.opcodes;
        EXPECT_FLOAT_EQ(floatOf(*amp, "SustainLevel"), c.ampSustain) << c.opcodes;
        EXPECT_FLOAT_EQ(floatOf(*pitch, "SustainLevel"), c.pitchSustain) << c.opcodes;
        EXPECT_FLOAT_EQ(floatOf(*player, "NoteTracking"), c.noteTracking) << c.opcodes;
        const float decay = floatOf(*amp, "DecayTime");
        // Equality on floats is exact here because both sides come from the same constant.
        if (c.ampDecay == keep)
        {
            // An endless decay holds the longest time the envelope takes.
            const auto& d = ParameterRegistry::instance().findFloat(amp->getParameterIdByName("DecayTime"));
            EXPECT_TRUE(std::isfinite(decay)) << c.opcodes;
            // Without a declared range the decay is compared with itself, so the two neighbouring
            // checks, finite and above 10, carry the test in that case.
            EXPECT_FLOAT_EQ(decay, d.hasRange() ? d.maximum : decay) << c.opcodes;
            EXPECT_GT(decay, 10.0f);
        }
        else
            EXPECT_NEAR(decay, c.ampDecay, 1e-4f) << c.opcodes;
        // The curve is checked just for the rt_decay form of the release trigger.
        if (c.triggerMode == 2)
            EXPECT_FLOAT_EQ(floatOf(*amp, "DecayCurve"), -0.97f);
    }
}

TEST(SfzImport, LevelsPanAndTuning)
{
    Disk disk;
    Keygroup* k = nullptr;
    auto program = oneRegion("volume=-6 pan=-100 tune=-25 transpose=12 bend_up=1200 pitcheg_depth=300", disk, k);
    ASSERT_NE(k, nullptr);
    // Decibels become linear gain by 10^(dB / 20), so -6 dB is about 0.501.
    EXPECT_NEAR(floatOf(*k, "Gain"), std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
    EXPECT_FLOAT_EQ(floatOf(*k, "Pan"), -1.0f);
    SamplePlayer* player = playerOf(*k);
    ASSERT_NE(player, nullptr);
    // Cents stay in FineTune and semitones in CoarseTune; neither is folded into the other.
    EXPECT_EQ(intOf(*player, "FineTune"), -25);
    EXPECT_EQ(intOf(*player, "CoarseTune"), 12);
    const auto pitch = test::connectionsOf(*player, "Pitch");
    ASSERT_TRUE(test::findConnection(pitch, "PitchBendMod") && test::findConnection(pitch, "PitchEnvMod"));
    // Both depths are given in cents and stored in semitones: 1200 / 100 = 12 and 300 / 100 = 3.
    EXPECT_FLOAT_EQ(test::findConnection(pitch, "PitchBendMod")->ratio, 12.0f);
    EXPECT_FLOAT_EQ(test::findConnection(pitch, "PitchEnvMod")->ratio, 3.0f);
}

TEST(SfzImport, FilterTypesChooseTheInsert)
{
    // A filter appears only for the types with a row naming one; a cutoff alone or "lpf_4p" gives
    // none, and "brf_2p" without a cutoff still gets a filter, at 0. The q figures agree, within
    // the tolerance, with (10^(resonance / 20) - 0.5) / 6: 0 dB gives 1/12 and 6 dB about 0.2492.
    // A q of -1 means it is not checked.
    const struct
    {
        const char* opcodes;
        const char* type; // null: no filter
        int mode;
        float freq, q;
    } cases[] = {
        {"fil_type=lpf_2p cutoff=2000 resonance=6", "BiquadFilter", 1, 2000.0f, 0.249217f},
        {"fil_type=hpf_2p cutoff=300", "BiquadFilter", 0, 300.0f, 1.0f / 12.0f},
        {"fil_type=bpf_2p cutoff=800", "BiquadFilter", 2, 800.0f, 1.0f / 12.0f},
        {"fil_type=brf_2p", "BiquadFilter", 3, 0.0f, 1.0f / 12.0f},
        {"fil_type=lpf_1p cutoff=5000", "OnePole", 0, 5000.0f, -1.0f},
        {"fil_type=hpf_1p cutoff=100", "OnePole", 1, 100.0f, -1.0f},
        {"fil_type=lpf_4p cutoff=100", nullptr, 0, 0.0f, 0.0f},
        {"cutoff=100", nullptr, 0, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        Disk disk;
        Keygroup* k = nullptr;
        auto program = oneRegion(c.opcodes, disk, k);
        ASSERT_NE(k, nullptr);
        // Empty list and null slot are treated alike, so the rows without a filter do not depend
        // on which one the importer leaves.
        ProcessingElement* filter = k->getInsertEffects().empty() ? nullptr : k->getInsertEffects()[0];
        if (c.type == nullptr)
        {
            EXPECT_EQ(filter, nullptr) << c.opcodes;
            continue;
        }
        ASSERT_NE(filter, nullptr) << c.opcodes;
        EXPECT_EQ(filter->getTypeName().toStdString(), c.type) << c.opcodes;
        EXPECT_EQ(filter->getName().toStdString(), "Filter");
        EXPECT_EQ(intOf(*filter, "Mode"), c.mode) << c.opcodes;
        EXPECT_FLOAT_EQ(floatOf(*filter, "Freq"), c.freq) << c.opcodes;
        if (c.q >= 0.0f)
            EXPECT_NEAR(floatOf(*filter, "Q"), c.q, 1e-4f) << c.opcodes;
        const auto env = test::connectionsOf(*filter, "Freq");
        ASSERT_NE(test::findConnection(env, "FilterFreqEnv"), nullptr) << c.opcodes;
        EXPECT_EQ(test::findConnection(env, "FilterFreqEnv")->source, "$Keygroup/Filter Env");
        // The envelope is connected even when no depth is given; its ratio is then 0 and it has no
        // effect on the frequency.
        EXPECT_FLOAT_EQ(test::findConnection(env, "FilterFreqEnv")->ratio, 0.0f);
    }
}

TEST(SfzImport, LoopRulesFollowLoopMode)
{
    Disk disk;
    // The loop's last frame is 3000 and counts as part of the loop, whereas the player's end is
    // one past it, hence 3001 in the table.
    disk.write("looped.wav", test::wavBytes(4000, std::make_pair(1000u, 3000u)));
    disk.write("plain.wav", test::wavBytes(4000));
    // followsSample tells that the player keeps the sample's own options. The importer's loop
    // opcodes count only with a loop_mode that asks for them: the last row gives none, so its
    // start of 10 and end of 20 are dropped and the file's own loop shows. A start given alone
    // replaces just the start, as 1500 does, and the end still comes from the file.
    const struct
    {
        const char* opcodes;
        bool followsSample, hasLoop;
        uint32_t mode, start, end;
    } cases[] = {
        // The file's own loop (its last frame included) is taken over as the player's.
        {"sample=looped.wav loop_mode=loop_continuous", false, true, 0, 1000, 3001},
        {"sample=plain.wav loop_mode=loop_continuous", true, false, 0, 0, 0},
        {"sample=plain.wav loop_mode=one_shot loop_start=100 loop_end=900", false, true, 2, 100, 900},
        {"sample=plain.wav loop_mode=loop_sustain loop_start=10 loop_end=20", false, true, 0, 10, 20},
        {"sample=looped.wav loop_mode=loop_continuous loop_start=1500", false, true, 0, 1500, 3001},
        {"sample=looped.wav loop_start=10 loop_end=20", true, true, 0, 1000, 3001},
    };
    for (const auto& c : cases)
    {
        Keygroup* k = nullptr;
        auto program = oneRegion(c.opcodes, disk, k);
        ASSERT_NE(k, nullptr);
        SamplePlayer* player = playerOf(*k);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->followsSample, c.followsSample) << c.opcodes;
        EXPECT_EQ(player->playbackOptions.hasLoop, c.hasLoop) << c.opcodes;
        // In the row without a loop the mode, start and end are mere placeholders, so they are not
        // compared.
        if (c.hasLoop)
        {
            EXPECT_EQ(player->playbackOptions.loop.mode, c.mode) << c.opcodes;
            EXPECT_EQ(player->playbackOptions.loop.start, c.start) << c.opcodes;
            EXPECT_EQ(player->playbackOptions.loop.end, c.end) << c.opcodes;
        }
    }
}

TEST(SfzImport, SectionsInheritByCopying)
{
    Disk disk;
    // Each <group> header takes a fresh copy of the global values and opens a layer, and each
    // region copies its group. Regions before any <group> share a first layer of their own, so the
    // nine headers give three layers.
    auto program = importText("<region> hikey=10\n"
                              "<global> volume=-20 pan=50\n"
                              "<region> hikey=11\n"
                              "<group> pan=-50 lokey=5\n"
                              "<region> hikey=12\n"
                              "<region> lokey=7 hikey=13\n"
                              "<global> volume=0\n"
                              "<group>\n"
                              "<region> hikey=14\n",
                              disk);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->getLayers().size(), 3u);
    const auto& first = program->getLayers()[0]->getKeygroups();
    const auto& second = program->getLayers()[1]->getKeygroups();
    const auto& third = program->getLayers()[2]->getKeygroups();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(third.size(), 1u);
    // The group map was filled from the defaults at the first region, before the global.
    EXPECT_FLOAT_EQ(floatOf(*first[0], "Gain"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(*first[1], "Gain"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(*first[1], "Pan"), 0.0f);
    // -20 dB is a gain of 10^-1 = 0.1, inherited from the global, while the group's own pan
    // replaces the global one.
    EXPECT_NEAR(floatOf(*second[0], "Gain"), 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(floatOf(*second[0], "Pan"), -0.5f);
    EXPECT_EQ(second[0]->getLowKey(), 5);
    EXPECT_EQ(second[0]->getHighKey(), 12);
    EXPECT_EQ(second[1]->getLowKey(), 7);
    EXPECT_EQ(second[1]->getHighKey(), 13);
    EXPECT_FLOAT_EQ(floatOf(*third[0], "Gain"), 1.0f);
    // The second <global> changes only volume, so the pan of 50 from the first one is still there
    // and becomes 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(floatOf(*third[0], "Pan"), 0.5f);
    // lokey=5 belonged to the previous group and must not leak into this one.
    EXPECT_EQ(third[0]->getLowKey(), 0);
}

TEST(SfzImport, GroupRulesBuildOneDimension)
{
    Disk disk;
    // Mixes two kinds of rule: a position in a cycle and a range on controller 64. The last group
    // has no region and no header after it, yet it still gets a layer.
    auto cycled = importText("<group> seq_position=1 name=First\n<region>\n"
                             "<group> seq_position=2\n<region>\n"
                             "<group> locc64=64\n<region>\n"
                             "<group> seq_position=3\n",
                             disk);
    ASSERT_NE(cycled, nullptr);
    ASSERT_EQ(cycled->getLayers().size(), 4u);
    ASSERT_EQ(cycled->getEventProcessors().size(), 1u);
    auto* rules = dynamic_cast<Dimension*>(cycled->getEventProcessors()[0]);
    ASSERT_NE(rules, nullptr);
    // The root has one type for the whole file. It is that of the cycle here, although the third
    // group asks for a controller range, and the controller number is recorded beside it.
    EXPECT_EQ(rules->getRoot().getType(), 7);
    EXPECT_EQ(rules->getRoot().getControllerProperties().controller, 64);
    const auto& children = rules->getRoot().getChildren();
    ASSERT_EQ(children.size(), 3u); // the trailing group stays open and gets no rule
    // Positions count from 1 in the text and from 0 in the rule.
    EXPECT_EQ(children[0]->getCycleProperties().position, 0);
    EXPECT_EQ(children[1]->getCycleProperties().position, 1);
    EXPECT_EQ(children[2]->getRangeProperties().low, 64);
    // hicc64 is not given, so the upper end reads 0 and not 127.
    EXPECT_EQ(children[2]->getRangeProperties().high, 0);
    for (std::size_t i = 0; i < 3; ++i)
    {
        ASSERT_EQ(children[i]->getTargets().size(), 1u);
        // The rule points at the very layer object held by the program, with child i matching
        // layer i.
        EXPECT_EQ(children[i]->getTargets()[0], cycled->getLayers()[i]);
    }
    EXPECT_EQ(stringOf(*cycled->getLayers()[0], "DisplayName"), "First");

    auto ranged = importText("<group> locc64=0 hicc64=63\n<region>\n<group> locc64=64 hicc64=127\n<region>\n", disk);
    ASSERT_NE(ranged, nullptr);
    ASSERT_EQ(ranged->getEventProcessors().size(), 1u);
    auto* byPedal = dynamic_cast<Dimension*>(ranged->getEventProcessors()[0]);
    ASSERT_NE(byPedal, nullptr);
    EXPECT_EQ(byPedal->getRoot().getType(), 1);
    // Each group is closed by its region's header.
    ASSERT_EQ(byPedal->getRoot().getChildren().size(), 2u);
    EXPECT_EQ(byPedal->getRoot().getChildren()[0]->getRangeProperties().high, 63);
    EXPECT_EQ(byPedal->getRoot().getChildren()[1]->getRangeProperties().low, 64);
    EXPECT_EQ(byPedal->getRoot().getChildren()[1]->getTargets()[0], ranged->getLayers()[1]);

    // Groups without a cycle position or controller range leave the program with no event
    // processor at all.
    auto plain = importText("<group>\n<region>\n<group>\n<region>\n", disk);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->getEventProcessors().empty());
}

TEST(SfzImport, PolyphonyAppliesAtTheNextControlHeader)
{
    Disk disk;
    // The value waits in the control section until another <control> header arrives. With a single
    // header it is never applied and the program keeps 16.
    auto once = importText("<control> polyphony=8\n<region>\n", disk);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(intOf(*once, "Polyphony"), 16);
    auto twice = importText("<control> polyphony=8\n<control>\n<region>\n", disk);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(intOf(*twice, "Polyphony"), 8);
}

TEST(SfzImport, UnknownOrMalformedHeadersRefuseTheFile)
{
    Disk disk;
    // Names are case-sensitive and must fill the brackets exactly. One bad header refuses the
    // whole file, even after a good <region>.
    for (const char* text : {"<Region> lokey=1\n", "<region>\n<curve>\n", "<master>\n<region>\n", "<region\n",
                             "<>\n", "<region>\n< group>\n"})
        EXPECT_EQ(importText(text, disk), nullptr) << text;
    EXPECT_EQ(importSfz(Path((disk.root() + "/missing.sfz").c_str()), false, nullptr), nullptr);
    // Opcodes ahead of any header are no error: the result is a program without layers, not null.
    auto empty = importText("// nothing but words\nlokey=3\n", disk);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getLayers().empty());
}

TEST(SfzImport, UserWrittenFileLoadsWithItsSampleFolder)
{
    Disk disk;
    disk.write("Kit/Samples/Kick Hard.wav", test::wavBytes(500));
    disk.write("Kit/Samples/sub/Snare.wav", test::wavBytes(500));
    disk.write("Kit/Hat.wav", test::wavBytes(500));
    // Uses CRLF endings, indented opcodes on lines below their header, a comment holding an equals
    // sign and a sample name with a blank, none of which may disturb the import. default_path is
    // taken relative to the folder of the SFZ file, a backslash in a sample path works as a
    // separator, and an absolute path bypasses default_path.
    const std::string text = "// Kit by hand\r\n"
                             "\r\n"
                             "<control>\r\n"
                             "default_path=Samples\r\n"
                             "\r\n"
                             "<group> name=Drums   volume=-6\r\n"
                             "// kick: a comment = with an equals sign\r\n"
                             "<region> sample=Kick Hard.wav key=c2\r\n"
                             "\r\n"
                             "<region>\r\n"
                             "   sample=sub\\Snare.wav\r\n"
                             "   lokey=d2 hikey=e2   pitch_keycenter=d2\r\n"
                             "<region> sample=" + disk.root() + "/Kit/Hat.wav lokey=f#2 hikey=f#2\r\n";
    // Records what the importer announces. Only the three keygroups are expected, in file order,
    // with no call for the layer or the program. The pointers are not owned here.
    struct Listener : ElementLoadListener
    {
        bool acceptElement(Element&, XmlLoadContext&, int) override { return true; }
        void documentParsed(tinyxml2::XMLDocument&) override {}
        void onElement(Element& e) override { seen.push_back(&e); }
        std::vector<Element*> seen;
    } listener;
    std::unique_ptr<Program> program(importSfz(disk.write("Kit/Kit.sfz", text), false, &listener));
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->getLayers().size(), 1u);
    Layer& layer = *program->getLayers()[0];
    EXPECT_EQ(stringOf(layer, "DisplayName"), "Drums");
    const auto& keygroups = layer.getKeygroups();
    ASSERT_EQ(keygroups.size(), 3u);
    ASSERT_EQ(listener.seen.size(), 3u);
    // Identity is compared, so the importer must announce the same objects that end up in the
    // layer, not temporary copies.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(listener.seen[i], keygroups[i]);
    // c2 is 12 * (2 + 1) = 36; by the same rule d2, e2 and f#2 below are 38, 40 and 42.
    EXPECT_EQ(keygroups[0]->getLowKey(), 36);
    EXPECT_EQ(keygroups[1]->getLowKey(), 38);
    EXPECT_EQ(keygroups[1]->getHighKey(), 40);
    EXPECT_EQ(keygroups[2]->getLowKey(), 42);
    EXPECT_NEAR(floatOf(*keygroups[0], "Gain"), 0.501187f, 1e-5f);
    const std::string expected[] = {disk.root() + "/Kit/Samples/Kick Hard.wav",
                                    disk.root() + "/Kit/Samples/sub/Snare.wav", disk.root() + "/Kit/Hat.wav"};
    for (std::size_t i = 0; i < 3; ++i)
    {
        SamplePlayer* player = playerOf(*keygroups[i]);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->getSamplePath().toStdString(), expected[i]) << i;
        EXPECT_TRUE(player->isReady()) << i;
    }
}

// Lines the import does not follow (#include, #define) are no longer passed over in silence: the
// Program built from the rest reports the first of them through its error channel, which brings
// the record to the engine it is placed in, and a file that gives no region is refused with it.
TEST(SfzImport, DirectiveLinesAreReportedAndAFileLeftWithoutRegionsIsRefused)
{
    Disk disk;
    disk.write("a.wav", test::wavBytes(100));
    // Line numbers count from 1, with comment lines included, and the reported text has lost its
    // leading blanks. Where two directives occur, the first is the one expected. An undefined
    // "$KEY" does not cost the region: that row still keeps two.
    const struct
    {
        const char* text;
        std::size_t regions;        // kept; 0: refused
        const char* firstDirective; // null: nothing reported
        int line;
    } cases[] = {
        {"// kit\n#include \"regions.sfz\"\n", 0, "#include \"regions.sfz\"", 2},
        {"<group> volume=-3\n  #include \"parts/snare.sfz\"\n#include \"b.sfz\"\n", 0,
         "#include \"parts/snare.sfz\"", 2},
        {"#define $KEY 60\n<region> sample=a.wav key=$KEY\n<region> sample=a.wav key=62\n", 2, "#define $KEY 60", 1},
        {"<region> sample=a.wav key=60\n#include \"more.sfz\"\n", 1, "#include \"more.sfz\"", 2},
        {"// 100% kit\n<region> sample=a.wav key=60\n", 1, nullptr, 0},
        {"// nothing but words\n", 0, nullptr, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::unique_ptr<Error> refusal;
        std::unique_ptr<Program> program(importSfz(disk.write("p.sfz", c.text), false, nullptr, &refusal));
        const std::string expected =
            c.firstDirective == nullptr ? std::string()
                                        : "line " + std::to_string(c.line) + ": " + std::string(c.firstDirective);
        // Refusal needs both a directive and no region. The last row has no region either, but
        // nothing to report, and therefore still gives a program.
        if (c.firstDirective != nullptr && c.regions == 0)
        {
            EXPECT_EQ(program, nullptr);
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(refusal->getTitle().toStdString(), sfzUnfollowedLinesTitle);
            const std::string message = refusal->getMessage().toStdString();
            // The message names the file by its short name in quotes, not by the full path.
            EXPECT_NE(message.find("'p.sfz'"), std::string::npos) << message;
            EXPECT_NE(message.find(expected), std::string::npos) << message;
            continue;
        }
        // The out parameter is filled only on refusal; a directive in a file that still has
        // regions goes to the program's stored errors instead.
        EXPECT_EQ(refusal, nullptr);
        ASSERT_NE(program, nullptr);
        std::size_t regions = 0;
        for (const Layer* layer : program->getLayers())
            regions += layer->getKeygroups().size();
        EXPECT_EQ(regions, c.regions);
        if (c.firstDirective == nullptr)
        {
            EXPECT_EQ(program->getStoredErrorCount(), 0u);
            continue;
        }
        ASSERT_EQ(program->getStoredErrorCount(), 1u);

        // Placed in an engine, the record is the engine's.
        Engine engine(String("Engine"));
        // release() hands the raw pointer on, so program is null from here and must not be read
        // again in this pass.
        Program* placed = program.release();
        engine.addElement(placed);
        // The record is now looked up on the engine itself, which shows that it moved along when
        // the program was added.
        const ElementExtension* ext = engine.findExtension();
        ASSERT_NE(ext, nullptr);
        ASSERT_EQ(ext->storedErrors.size(), 1u);
        const Error& e = *ext->storedErrors[0];
        EXPECT_EQ(e.getTitle().toStdString(), sfzUnfollowedLinesTitle);
        EXPECT_NE(e.getMessage().toStdString().find(expected), std::string::npos) << e.getMessage().toStdString();
    }
}

} // namespace
} // namespace zeq
