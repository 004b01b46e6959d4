/*
 * Exercises the building of a whole Program from a legacy multi file. Fixture helpers fill a
 * header, layers and keygroups, which are written out as bytes and read back through a stream, or
 * through a real file in one test. The tests then walk the result from program to layer, keygroup,
 * oscillator and insert effects, and compare it with the stored values. The fixture numbers are
 * chosen to be told apart, since tuning adds up over three levels and modulation routing is taken
 * from the layer instead of the keygroup.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/import/legacy/LegacyMultiProgram.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "engine/import/ImportTestSupport.h"
#include "support/ByteStream.h"
#include "support/LegacyBankFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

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

// Base keygroup for the tests, which change single fields of their copy. Several values are picked
// to be altered on import: the low velocity 0 comes out as 1, and the release 0.001 comes out as
// 0.005.
ZEQ1KeygroupInfo multiKeygroup(const char* sample)
{
    ZEQ1KeygroupInfo k;
    k.lowKey = 0;
    k.highKey = 127;
    k.lowVelocity = 0;
    k.highVelocity = 127;
    k.rootKey = 62;
    k.coarseTune = -1;
    k.fineTune = 10;
    k.pitchBendRange = 12;
    k.pitchEnvAmount = 0.25f;
    k.gain = 0.6f;
    k.pan = 0.2f;
    k.filterType = 0;
    k.filterCutoff = 0.4f;
    k.filterQ = 0.3f;
    k.filterEnvAmount = 1.0f;
    // The fourth value is the release time, the fifth returns as a negative velocity link on the
    // attack, and the sixth returns as VelocityAmount.
    k.ampEnvelope = {0.1f, 0.2f, 0.5f, 0.001f, 0.7f, 0.9f};
    k.pitchEnvelope = {0.1f, 0.2f, 0.5f, 0.0f, 0.0f, 0.0f};
    k.filterEnvelope = {0.1f, 0.2f, 0.5f, 0.0f, 0.4f, 0.6f};
    k.lfo1 = {1, 2.0f, 0.0f, 0.5f, 0};
    // The closing 1 turns sync on, so the rate 11 is read as a sync index and becomes 1 beat.
    k.lfo2 = {2, 11.0f, 0.0f, 0.5f, 1};
    k.sampleLink.sampleName = sample;
    // Its own routing, which the builder never reads.
    k.pitchModSource = 7;
    // In the source tables 7, 8 and 9 are pitch bend, channel aftertouch and velocity, so using
    // them here would change the sources that the tests compare.
    k.panModSource = 8;
    k.ampModSource = 9;
    return k;
}

// Leaves filterCutoff and filterQ untouched, and in that state the program gets no filter insert.
// Tests that want one set the cutoff themselves.
ZEQ1MultiInfo multiHeader(int version)
{
    ZEQ1MultiInfo m;
    m.version = version;
    m.name = "Grand Piano";
    m.gain = 0.9f;
    m.transposeOctaves = -1;
    m.transposeSemitones = 3;
    m.fineTune = -3;
    m.polyphony = 12;
    m.lfo1 = {3, 1.0f, 0.0f, 0.4f, 2};
    m.lfo2 = {4, 2.0f, 0.0f, 0.8f, 3};
    m.effectA = {100, 0, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.0f}};
    // Effect B is stored as bypassed, which tells it apart from the header's own filter, since
    // both become a ZeqFilter.
    m.effectB = {200, 1, 0, {0.5f, 0.5f, 0.0f, 0.0f, 0.0f}};
    return m;
}

// Puts the modulation routing in the layer's default keygroup: id 11 for pitch, and id 10 with
// controller 74 for pan. The amplitude source is left unset, so no AmpMod link is expected.
test::MultiProgramFixture layerOf(std::vector<ZEQ1KeygroupInfo> keygroups)
{
    test::MultiProgramFixture p;
    p.info.name = "Lower";
    p.info.fineTune = 5;
    p.info.defaultKeygroup.modControllerNumber = 74;
    p.info.defaultKeygroup.pitchModSource = 11;
    p.info.defaultKeygroup.pitchModAmount = 0.5f;
    p.info.defaultKeygroup.panModSource = 10;
    p.info.defaultKeygroup.panModAmount = 0.25f;
    p.keygroups = std::move(keygroups);
    return p;
}

// The version is passed separately from the one stored in the header, so a test can make the two
// disagree. The result is an empty pointer when the file is refused.
std::unique_ptr<Program> build(const std::string& bytes, int version, const char* sampleBase = "$Bank.dat")
{
    test::ByteStream stream(bytes);
    return std::unique_ptr<Program>(
        buildProgramFromLegacyMulti(Path("Pianos/Grand.mlt"), stream, true, version, Path(sampleBase), nullptr));
}

// Finds an envelope or LFO by its exact name and gives null when there is none.
Element* source(ProcessingElement& owner, const char* name)
{
    for (ControlSignalSource* s : owner.getControlSignalSources())
        if (s->getName() == String(name))
            return s;
    return nullptr;
}

// Lists the inserts in slot order as "Type:Name". An empty slot is written as "-" so that the
// position of the later ones stays visible.
std::vector<std::string> insertNames(BasicSynthElement& owner)
{
    std::vector<std::string> names;
    for (ProcessingElement* e : owner.getInsertEffects())
        names.push_back(e == nullptr ? "-" : e->getTypeName().toStdString() + ":" + e->getName().toStdString());
    return names;
}

TEST(LegacyMultiProgram, TheVersionNamesTheProgramAndGatesTheEffects)
{
    ZEQ1MultiInfo m2 = multiHeader(2);
    m2.filterCutoff = 0.5f;
    m2.filterQ = 0.25f;
    // Version 2 takes the display name from the header and builds just the filter; effects A and B
    // are in the bytes but are not converted.
    const auto v2 = build(test::multiFile(m2, {layerOf({multiKeygroup("a.wav")})}), 2);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(stringOf(*v2, "DisplayName"), "Grand Piano");
    ASSERT_EQ(v2->getInsertEffects().size(), 1u);
    Element& filter = *v2->getInsertEffects()[0];
    EXPECT_EQ(filter.getTypeName(), String("ZeqFilter"));
    // Only the start of the name is fixed, so whatever follows it may change.
    EXPECT_TRUE(filter.getName().view().starts_with("InsertFX"));
    EXPECT_FLOAT_EQ(floatOf(filter, "Cutoff"), 0.5f);
    EXPECT_FLOAT_EQ(floatOf(filter, "Q"), 0.25f);

    ZEQ1MultiInfo m3 = multiHeader(3);
    m3.filterCutoff = 0.5f;
    const auto v3 = build(test::multiFile(m3, {layerOf({multiKeygroup("a.wav")})}), 3);
    ASSERT_NE(v3, nullptr);
    // Version 3 uses the file name from the path given in build, not the "Grand Piano" of the
    // header.
    EXPECT_EQ(stringOf(*v3, "DisplayName"), "Grand.mlt");
    std::vector<std::string> types;
    for (ProcessingElement* e : v3->getInsertEffects())
        types.push_back(e->getTypeName().toStdString());
    // The order matters because signal passes through the inserts in turn: first the header's
    // filter, then effect A (id 100), then effect B (id 200).
    EXPECT_EQ(types, (std::vector<std::string>{"ZeqFilter", "SimpleDelay", "ZeqFilter"}));
    EXPECT_TRUE(boolOf(*v3->getInsertEffects()[2], "Bypass"));

    // A multi without layers still builds, and the two inserts left are effects A and B.
    const auto noFilter = build(test::multiFile(multiHeader(3), {}), 3);
    ASSERT_NE(noFilter, nullptr);
    EXPECT_EQ(noFilter->getInsertEffects().size(), 2u);

    // A header of version 4 is refused when version 3 is asked for, and so is a stream that ends
    // after three bytes.
    EXPECT_EQ(build(test::multiFile(multiHeader(4), {}), 3), nullptr);
    EXPECT_EQ(build(std::string("mul"), 3), nullptr);
}

TEST(LegacyMultiProgram, KeygroupsFollowTheMultiRules)
{
    ZEQ1KeygroupInfo first = multiKeygroup("a.wav");
    ZEQ1KeygroupInfo second = multiKeygroup("b.wav");
    // Id 2 would route the amplitude envelope to pitch. The loop below expects LFO1 for both
    // keygroups, so this value has to be ignored.
    second.pitchModSource = 2;
    second.driveAmount = 0.3f;
    second.filterType = 0;
    // Type 4 gives the first keygroup a filter, while type 0 gives the second none; the second has
    // drive instead.
    first.filterType = 4;
    first.filterKeyTracking = 0.5f;
    const auto program = build(test::multiFile(multiHeader(3), {layerOf({first, second})}), 3);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(boolOf(*program, "Streaming"));
    EXPECT_EQ(intOf(*program, "Polyphony"), 12);
    EXPECT_EQ(intOf(*program, "TransposeSemiTones"), 3);
    EXPECT_FLOAT_EQ(floatOf(*source(*program, "GlobalLFO2"), "Depth"), 0.8f);
    EXPECT_EQ(intOf(*source(*program, "GlobalLFO1"), "Retrigger"), 0);
    EXPECT_EQ(intOf(*source(*program, "GlobalLFO2"), "Retrigger"), 0);
    EXPECT_TRUE(boolOf(*source(*program, "GlobalLFO2"), "SyncToHost"));

    ASSERT_EQ(program->getLayers().size(), 1u);
    Layer& layer = *program->getLayers()[0];
    EXPECT_EQ(stringOf(layer, "DisplayName"), "Lower");
    ASSERT_EQ(layer.getKeygroups().size(), 2u);
    for (Keygroup* k : layer.getKeygroups())
    {
        // The stored low velocity is 0 and is raised to 1.
        EXPECT_EQ(intOf(*k, "LowVelocity"), 1);
        EXPECT_EQ(intOf(*source(*k, "LFO1"), "Retrigger"), 1);
        EXPECT_EQ(intOf(*source(*k, "LFO2"), "Retrigger"), 1);
        EXPECT_FLOAT_EQ(floatOf(*source(*k, "LFO2"), "Freq"), 1.0f);
        Element* amp = source(*k, "Amp. Env");
        ASSERT_NE(amp, nullptr);
        EXPECT_FLOAT_EQ(floatOf(*amp, "ReleaseTime"), 0.005f);
        EXPECT_FLOAT_EQ(floatOf(*amp, "VelocityAmount"), 0.9f);
        const auto attack = connectionsOf(*amp, "AttackTime");
        ASSERT_EQ(attack.size(), 1u);
        // The sign is turned round: a stored 0.7 becomes -0.7, so a harder stroke shortens the
        // attack.
        EXPECT_FLOAT_EQ(attack[0].ratio, -0.7f);
        EXPECT_TRUE(connectionsOf(*amp, "DecayTime").empty());
        EXPECT_FLOAT_EQ(floatOf(*source(*k, "Filter Env"), "VelocityAmount"), 0.6f);

        Element& osc = *k->getOscillators().at(0);
        // The fine tune is the sum of three levels: keygroup 10, multi -3 and layer 5 give 12. The
        // coarse tune of -1 is not part of it.
        EXPECT_EQ(intOf(osc, "FineTune"), 12);
        EXPECT_EQ(intOf(osc, "BaseNote"), 62);
        const auto pitch = connectionsOf(osc, "Pitch");
        ASSERT_NE(findConnection(pitch, "PitchEnvMod"), nullptr);
        EXPECT_EQ(findConnection(pitch, "PitchEnvMod")->source, "$Keygroup/Pitch Env");
        EXPECT_FLOAT_EQ(findConnection(pitch, "PitchEnvMod")->ratio, 0.25f);
        ASSERT_NE(findConnection(pitch, "PitchBendMod"), nullptr);
        EXPECT_FLOAT_EQ(findConnection(pitch, "PitchBendMod")->ratio, 12.0f);
        // The layer's default keygroup routes every keygroup.
        ASSERT_NE(findConnection(pitch, "PitchMod"), nullptr);
        EXPECT_EQ(findConnection(pitch, "PitchMod")->source, "$Keygroup/LFO1");
        const auto pan = connectionsOf(*k, "Pan");
        ASSERT_NE(findConnection(pan, "PanMod"), nullptr);
        EXPECT_EQ(findConnection(pan, "PanMod")->source, "@MIDI CC 74");
        // The keygroup's own source 9 must not lead to an amplitude link.
        EXPECT_EQ(findConnection(connectionsOf(*k, "Gain"), "AmpMod"), nullptr);
    }
    Keygroup& a = *layer.getKeygroups()[0];
    Keygroup& b = *layer.getKeygroups()[1];
    EXPECT_EQ(insertNames(a), (std::vector<std::string>{"BiquadFilter:Filter"}));
    // Stored type 4 becomes mode 0 of the engine's filter; the two numberings are not the same.
    EXPECT_EQ(intOf(*a.getInsertEffects()[0], "Mode"), 0);
    const auto freq = connectionsOf(*a.getInsertEffects()[0], "Freq");
    ASSERT_NE(findConnection(freq, "FilterFreqKeyFollow"), nullptr);
    // The key tracking is scaled by a fixed factor: 0.5017166 times 0.5 is about 0.25086. The
    // tolerance covers float rounding.
    EXPECT_NEAR(findConnection(freq, "FilterFreqKeyFollow")->ratio, 0.5017166f * 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(findConnection(freq, "FilterFreqEnv")->ratio, 1.0f);
    // Without a filter its slot stays empty instead of closing up, so drive remains in the second
    // slot. Code that walks the inserts of a keygroup has to expect null entries.
    EXPECT_EQ(insertNames(b), (std::vector<std::string>{"-", "Drive:Drive"}));
    EXPECT_EQ(intOf(*b.getInsertEffects()[1], "Mode"), 0);
    EXPECT_FLOAT_EQ(floatOf(*b.getInsertEffects()[1], "DriveAmount"), 0.3f);
}

TEST(LegacyMultiProgram, SampleNamesAreSpelledOutAndJoinedToTheSampleBase)
{
    struct Case
    {
        // A std::string with an explicit length, because one stored name contains a zero byte that
        // a plain C string would end at.
        std::string stored;
        const char* path;
    };
    // Slash, star, question mark and backslash are replaced by words, so a stored name cannot add
    // a folder level to the path. A name ends at its first zero byte: of ten stored bytes only
    // "abc" is left. Spaces are kept.
    const Case cases[] = {{"a/b*c?.wav", "$Bank.dat/aslashbstarcquestion.wav"},
                          {"x\\y.wav", "$Bank.dat/xantislashy.wav"},
                          {std::string("abc\0efghij", 10), "$Bank.dat/abc"},
                          {"Piano C3.wav", "$Bank.dat/Piano C3.wav"}};
    for (const Case& c : cases)
    {
        ZEQ1KeygroupInfo k = multiKeygroup("");
        k.sampleLink.sampleName = String(c.stored);
        const auto program = build(test::multiFile(multiHeader(3), {layerOf({k})}), 3);
        ASSERT_NE(program, nullptr);
        Keygroup& kg = *program->getLayers()[0]->getKeygroups()[0];
        // The cast is to a reference, so an oscillator of another type throws and fails the test.
        EXPECT_EQ(dynamic_cast<SampleBasedOscillator&>(*kg.getOscillators()[0]).getSamplePath().toStdString(),
                  c.path);
        // The keygroup is named after the rewritten file name, extension included, not after the
        // stored text.
        EXPECT_EQ(stringOf(kg, "DisplayName"), Path(c.path).fileName().toStdString());
    }
}

TEST(LegacyMultiProgram, AMultiFileOnAHostFolderImportsAsVersionThree)
{
    const juce::File folder = test::makeUniqueTempFolder("zeq-multi");
    const juce::File file = folder.getChildFile("Keys.mlt");
    // The header says version 2 on purpose, so that the results below show which rules the direct
    // import follows.
    ZEQ1MultiInfo m = multiHeader(2);
    const std::string bytes = test::multiFile(m, {layerOf({multiKeygroup("k.wav")})});
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    const Path path(file.getFullPathName().toRawUTF8());
    std::unique_ptr<Program> program(importLegacyMulti(path, false, path.parent().parent(), nullptr));
    ASSERT_NE(program, nullptr);
    // Opened directly, a multi is treated as version 3: named after its file, effects converted.
    EXPECT_EQ(stringOf(*program, "DisplayName"), "Keys.mlt");
    // Effects A and B are both present; under the version 2 rules neither would have been
    // converted.
    EXPECT_EQ(program->getInsertEffects().size(), 2u);
    // A path with no file behind it gives null.
    EXPECT_EQ(importLegacyMulti(Path(folder.getChildFile("none.mlt").getFullPathName().toRawUTF8()), false,
                                Path("/"), nullptr),
              nullptr);
    folder.deleteRecursively();
}

// Fine-tune fields of a damaged file whose sum leaves int's range: the sum is kept in 64 bits and
// the oscillator takes the nearest end of its range.
TEST(LegacyMultiProgram, FineTuneOfADamagedFileIsClampedIntoItsRange)
{
    struct Case
    {
        // Wider than the stored 32-bit fields, though each value used here fits them, so the casts
        // below lose nothing.
        int64_t keygroup, multi, layer;
        int expected;
    };
    // The first row adds up to 3593003992. Wrapped to 32 bits that would be -701963304 and end at
    // -100, the wrong end of the range. The fourth row passes the limit without overflow (90 + 20
    // - 5 = 105, held to 100), and the last stays inside it (30 - 3 + 5 = 32).
    const Case cases[] = {{1706651759, 1886352233, 0, 100},
                          {-1706651759, -1886352233, -5, -100},
                          {int64_t{1} << 30, int64_t{1} << 30, int64_t{1} << 30, 100},
                          {90, 20, -5, 100},
                          {30, -3, 5, 32}};
    for (const Case& c : cases)
    {
        ZEQ1MultiInfo m = multiHeader(3);
        m.fineTune = static_cast<int32_t>(c.multi);
        ZEQ1KeygroupInfo k = multiKeygroup("a.wav");
        k.fineTune = static_cast<int32_t>(c.keygroup);
        test::MultiProgramFixture layer = layerOf({k});
        layer.info.fineTune = static_cast<int32_t>(c.layer);
        const auto program = build(test::multiFile(m, {layer}), 3);
        ASSERT_NE(program, nullptr);
        Keygroup* keygroup = program->getLayers().at(0)->getKeygroups().at(0);
        EXPECT_EQ(intOf(*keygroup->getOscillators().at(0), "FineTune"), c.expected) << c.keygroup << " " << c.multi;
    }
}

} // namespace
} // namespace zeq
