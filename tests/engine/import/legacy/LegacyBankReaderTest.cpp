/*
 * Builds bank, preset, multi and performance images in memory with the big-endian fixture writers,
 * runs the legacy readers over them and compares the decoded structs with the values written. The
 * sample builders are deterministic, so calling one again with the same argument gives the
 * expected value for a comparison helper. Most tests also check the stream position, because a
 * reader that takes a few bytes too many or too few would garble whatever follows. Later tests
 * feed in refused tags, oversized counts and cut data. Preset files are positioned past a 12-byte
 * header before reading, while multis and performances are read from byte 0.
 */
#include "engine/import/BigEndianReader.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "support/ByteStream.h"
#include "support/LegacyBankFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zeq
{
namespace
{

using test::BigEndianWriter;
using test::ByteStream;

// Gives nearly every field its own non-zero value, so a field that is skipped or swapped with its
// neighbour shows up in the comparison. The seed moves lowKey, highKey and rootKey and nothing
// else: seed 0 gives 10, 90 and 60, seed 3 gives 13, 93 and 63. Those three fields therefore tell
// two keygroups of one layer apart. The sample lists stay untouched.
KeygroupInfo sampleKeygroup(int seed)
{
    KeygroupInfo k;
    k.lowKey = 10 + seed;
    k.highKey = 90 + seed;
    k.lowVelocity = 3;
    k.highVelocity = 120;
    k.rootKey = 60 + seed;
    k.coarseTune = -2;
    k.fineTune = 7;
    k.fixedPitch = 1;
    k.pitchBendRange = 12;
    k.pitchModSource = 11;
    k.pitchModAmount = 0.25f;
    k.gain = 0.8f;
    k.ampModSource = 9;
    k.ampModAmount = 0.5f;
    k.pan = -0.3f;
    k.panModSource = 4;
    k.panModAmount = 0.125f;
    k.filterType = 3;
    k.filterCutoff = 1234.5f;
    k.filterQ = 0.7f;
    k.filterKeyTracking = 0.6f;
    k.filterEnvAmount = 0.01f;
    k.cutoffModSource = 5;
    k.cutoffModAmount = 0.375f;
    k.driveType = 2;
    k.driveAmount = 0.4f;
    k.driveModSource = 13;
    k.driveModAmount = 0.9f;
    k.modControllerNumber = 74;
    k.sampleStart = 128.0f;
    k.pitchEnvelope = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    k.ampEnvelope = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f};
    k.filterEnvelope = {2.1f, 2.2f, 2.3f, 2.4f, 2.5f, 2.6f, 2.7f, 2.8f};
    k.lfo1 = {3, 2.5f, 0.1f, 0.9f, 3};
    k.lfo2 = {5, 7.5f, 0.2f, 0.4f, 1};
    return k;
}

// Floats are compared exactly, without a tolerance, because the stored value should come back bit
// for bit. EXPECT rather than ASSERT lets one run report all differing members of an envelope.
void expectSameEnvelope(const EnvelopeInfo& a, const EnvelopeInfo& b)
{
    EXPECT_EQ(a.attackTime, b.attackTime);
    EXPECT_EQ(a.decayTime, b.decayTime);
    EXPECT_EQ(a.sustainLevel, b.sustainLevel);
    EXPECT_EQ(a.releaseTime, b.releaseTime);
    EXPECT_EQ(a.velocityToAttack, b.velocityToAttack);
    EXPECT_EQ(a.velocityToDecay, b.velocityToDecay);
    EXPECT_EQ(a.velocityAmount, b.velocityAmount);
    EXPECT_EQ(a.holdTime, b.holdTime);
}

void expectSameLfo(const LfoInfo& a, const LfoInfo& b)
{
    EXPECT_EQ(a.waveform, b.waveform);
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.delay, b.delay);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.mode, b.mode);
}

// Leaves out the sample lists on purpose of use: the expected side comes from sampleKeygroup,
// which has none, while the keygroup read from a file may carry some. Comparing them here would
// fail for a correct read, so tests that write lists check them separately. A field added to
// KeygroupInfo needs a line both here and in sampleKeygroup to be covered.
void expectSameKeygroup(const KeygroupInfo& a, const KeygroupInfo& b)
{
    EXPECT_EQ(a.lowKey, b.lowKey);
    EXPECT_EQ(a.highKey, b.highKey);
    EXPECT_EQ(a.lowVelocity, b.lowVelocity);
    EXPECT_EQ(a.highVelocity, b.highVelocity);
    EXPECT_EQ(a.rootKey, b.rootKey);
    EXPECT_EQ(a.coarseTune, b.coarseTune);
    EXPECT_EQ(a.fineTune, b.fineTune);
    EXPECT_EQ(a.fixedPitch, b.fixedPitch);
    EXPECT_EQ(a.pitchBendRange, b.pitchBendRange);
    EXPECT_EQ(a.pitchModSource, b.pitchModSource);
    EXPECT_EQ(a.pitchModAmount, b.pitchModAmount);
    EXPECT_EQ(a.gain, b.gain);
    EXPECT_EQ(a.ampModSource, b.ampModSource);
    EXPECT_EQ(a.ampModAmount, b.ampModAmount);
    EXPECT_EQ(a.pan, b.pan);
    EXPECT_EQ(a.panModSource, b.panModSource);
    EXPECT_EQ(a.panModAmount, b.panModAmount);
    EXPECT_EQ(a.filterType, b.filterType);
    EXPECT_EQ(a.filterCutoff, b.filterCutoff);
    EXPECT_EQ(a.filterQ, b.filterQ);
    EXPECT_EQ(a.filterKeyTracking, b.filterKeyTracking);
    EXPECT_EQ(a.filterEnvAmount, b.filterEnvAmount);
    EXPECT_EQ(a.cutoffModSource, b.cutoffModSource);
    EXPECT_EQ(a.cutoffModAmount, b.cutoffModAmount);
    EXPECT_EQ(a.driveType, b.driveType);
    EXPECT_EQ(a.driveAmount, b.driveAmount);
    EXPECT_EQ(a.driveModSource, b.driveModSource);
    EXPECT_EQ(a.driveModAmount, b.driveModAmount);
    EXPECT_EQ(a.modControllerNumber, b.modControllerNumber);
    EXPECT_EQ(a.sampleStart, b.sampleStart);
    expectSameEnvelope(a.pitchEnvelope, b.pitchEnvelope);
    expectSameEnvelope(a.ampEnvelope, b.ampEnvelope);
    expectSameEnvelope(a.filterEnvelope, b.filterEnvelope);
    expectSameLfo(a.lfo1, b.lfo1);
    expectSameLfo(a.lfo2, b.lfo2);
}

// The two parameter arrays follow different formulas so that mixing them up or shifting them by
// one slot is noticed: slot 0 holds 0.5 and 0, slot 11 holds 11.5 and 33. Halves of this size are
// exact in a float, so whole-array equality is reliable.
EffectInfo sampleEffect(int id)
{
    EffectInfo e;
    e.effectId = id;
    e.bypass = 1;
    for (size_t i = 0; i < 12; ++i)
    {
        e.floatParams[i] = 0.5f + static_cast<float>(i);
        e.intParams[i] = static_cast<int32_t>(i * 3);
    }
    e.syncToHost = 1;
    return e;
}

void expectSameEffect(const EffectInfo& a, const EffectInfo& b)
{
    EXPECT_EQ(a.effectId, b.effectId);
    EXPECT_EQ(a.bypass, b.bypass);
    EXPECT_EQ(a.floatParams, b.floatParams);
    EXPECT_EQ(a.intParams, b.intParams);
    EXPECT_EQ(a.syncToHost, b.syncToHost);
}

// Checks positions rather than a round trip. A writer and a reader that shared the same wrong
// offset would agree with each other, so here the offset is stated as a number and the value is
// placed there directly.
TEST(LegacyBankReader, EveryTaglessFieldLandsAtItsDocumentedOffset)
{
    // Independent of the fixture writer: single values poked into zeroed chunks.
    struct Probe
    {
        size_t offset;
        int32_t value;
        // A pointer to member lets one loop check different fields. It fits int32_t members only,
        // so a float field would need its own probe type.
        int32_t KeygroupInfo::*field;
    };
    const Probe probes[] = {{4, 21, &KeygroupInfo::lowKey},         {20, 61, &KeygroupInfo::rootKey},
                            {40, -5, &KeygroupInfo::coarseTune},    {48, 1, &KeygroupInfo::fixedPitch},
                            {56, 24, &KeygroupInfo::pitchBendRange}, {64, 17, &KeygroupInfo::pitchModSource},
                            {100, 6, &KeygroupInfo::filterType},     {140, 5, &KeygroupInfo::driveType},
                            {148, 19, &KeygroupInfo::driveModSource}, {156, 74, &KeygroupInfo::modControllerNumber}};
    for (const Probe& probe : probes)
    {
        BigEndianWriter w;
        w.tag("keyg");
        // The tag already took 4 bytes, so this brings the chunk to 832 bytes. The offsets in the
        // table count from the start of the tag, and the buffer must have its full length before
        // values are poked into it. Each probe starts from fresh zeros, so the value found can
        // come from its own offset alone.
        w.zeros(832 - 4);
        w.putInt32At(probe.offset, probe.value);
        // The sub-chunk tags, so the keygroup reads whole.
        for (size_t at : {176u, 268u, 360u})
            w.bytes.replace(at, 4, "env ");
        for (size_t at : {452u, 520u})
            w.bytes.replace(at, 4, "lfo ");
        ByteStream stream(w.bytes);
        BigEndianReader in(stream);
        KeygroupInfo k;
        ASSERT_TRUE(legacy::readKeygroupChunk(in, k)) << probe.offset;
        EXPECT_EQ(k.*(probe.field), probe.value) << "offset " << probe.offset;
        // The zeroed sample list count in the last 4 bytes, at 828, leaves no lists to read, so
        // the reader has to stop exactly at the end of the chunk.
        EXPECT_EQ(stream.getPosition(), 832) << probe.offset;
    }
}

// Runs the same contents through both values of the pr51 switch, since the two kinds of chunk must
// decode to the same PresetInfo. A field handled for one kind and forgotten for the other fails in
// one pass of the loop.
TEST(LegacyBankReader, PresetChunksOfBothTagsRoundTripFieldByField)
{
    for (bool pr51 : {false, true})
    {
        PresetInfo p;
        p.name = "Warm Pad";
        p.gain = 0.75f;
        p.transposeOctaves = -1;
        p.transposeSemitones = 5;
        p.fineTune = -3;
        p.velocityMode = 3;
        p.polyphony = 24;
        p.playMode = 1;
        p.lfo1 = {1, 4.0f, 0.5f, 0.25f, 2};
        // The negative delay must come back as -1, because expectSameLfo compares it with the
        // stored value. The multi reader behaves differently: in full mode it turns a delay of -1
        // into 0.
        p.lfo2 = {6, 8.0f, -1.0f, 0.75f, 1};
        test::LayerFixture layer;
        layer.info.name = "Bass";
        layer.info.fineTune = 5;
        layer.info.keyMode = 3;
        layer.info.portamentoTime = 0.2f;
        layer.info.mute = 1;
        layer.info.triggerMode = 1;
        layer.keygroups = {sampleKeygroup(0), sampleKeygroup(1)};
        // The first keygroup gets two lists, one with a single entry and one with two, and the
        // second keygroup gets none. Uneven sizes show whether entries end up in the right list
        // and whether the reader finds the second keygroup after the lists of the first.
        layer.samples = {{{{1, "Pads\\a.wav"}}, {{2, "Samples/a.wav"}, {3, "Samples/b.wav"}}}, {}};
        const std::string file =
            test::presetFile(p, {sampleEffect(100), sampleEffect(900)}, {layer}, pr51);

        ByteStream stream(file);
        // The header takes 12 bytes, a tag and two integers, and readLegacyPreset expects the
        // stream to stand on the preset chunk after it.
        stream.setPosition(12);
        PresetInfo read;
        ASSERT_TRUE(readLegacyPreset(stream, read));
        EXPECT_EQ(read.name, String("Warm Pad"));
        EXPECT_EQ(read.gain, p.gain);
        EXPECT_EQ(read.transposeOctaves, -1);
        EXPECT_EQ(read.transposeSemitones, 5);
        EXPECT_EQ(read.fineTune, -3);
        EXPECT_EQ(read.velocityMode, 3);
        EXPECT_EQ(read.polyphony, 24);
        EXPECT_EQ(read.playMode, 1);
        expectSameLfo(read.lfo1, p.lfo1);
        expectSameLfo(read.lfo2, p.lfo2);
        // ASSERT is needed for the counts because the next lines dereference the pointers and
        // index the lists they announce. A wrong count then ends the test instead of crashing it.
        ASSERT_EQ(read.insertEffectCount, 2);
        expectSameEffect(*read.insertEffects[0], sampleEffect(100));
        expectSameEffect(*read.insertEffects[1], sampleEffect(900));
        ASSERT_EQ(read.layerCount, 1);
        const LayerInfo& l = *read.layers[0];
        EXPECT_EQ(l.name, String("Bass"));
        EXPECT_EQ(l.fineTune, 5);
        EXPECT_EQ(l.keyMode, 3);
        EXPECT_EQ(l.portamentoTime, 0.2f);
        EXPECT_EQ(l.mute, 1);
        EXPECT_EQ(l.triggerMode, 1);
        ASSERT_EQ(l.keygroupCount, 2);
        expectSameKeygroup(*l.keygroups[0], sampleKeygroup(0));
        expectSameKeygroup(*l.keygroups[1], sampleKeygroup(1));
        const auto& lists = l.keygroups[0]->sampleLists;
        ASSERT_EQ(lists[0].size(), 1u);
        // The three stored kinds resolve differently: kind 1 has its backslash turned into a
        // slash, kind 2 gains a leading "../" and kind 3 stays as written.
        EXPECT_EQ(lists[0][0].path, Path("Pads/a.wav"));
        ASSERT_EQ(lists[1].size(), 2u);
        EXPECT_EQ(lists[1][0].path, Path("../Samples/a.wav"));
        EXPECT_EQ(lists[1][1].path, Path("Samples/b.wav"));
        // Ending exactly at the file size shows that every block was consumed at its full length,
        // which field comparisons alone would not reveal for the last block.
        EXPECT_EQ(stream.getPosition(), stream.size()) << "pr51 " << pr51;
    }
}

// The number of keygroups comes before the stored name. With none, the layer is called "Empty"
// even though "Bass" was stored; with two and a blank name it becomes "Untitled"; with one
// keygroup and a name, the stored name is kept.
TEST(LegacyBankReader, LayersAreNamedEmptyOrUntitledAsTheirKeygroupsSay)
{
    struct Case
    {
        const char* stored;
        size_t keygroups;
        const char* expected;
    };
    const Case cases[] = {{"Bass", 0, "Empty"}, {"", 2, "Untitled"}, {"Bass", 1, "Bass"}};
    for (const Case& c : cases)
    {
        test::LayerFixture layer;
        layer.info.name = c.stored;
        layer.keygroups.assign(c.keygroups, sampleKeygroup(0));
        ByteStream stream(test::presetFile(PresetInfo(), {}, {layer}));
        stream.setPosition(12);
        PresetInfo read;
        readLegacyPreset(stream, read);
        ASSERT_EQ(read.layerCount, 1);
        EXPECT_EQ(read.layers[0]->name, String(c.expected)) << c.stored << " " << c.keygroups;
    }
}

// The kind decides both the path and how many bytes the entry occupies. A wrong length for one
// kind would shift all the entries behind it, so size and path are checked together.
TEST(LegacyBankReader, SampleReferenceKindsGiveTheirPaths)
{
    struct Case
    {
        int kind;
        const char* text;
        const char* path; // null: no path
        // Counts the bytes after the 4-byte kind. Kind 1 keeps its text in a fixed 64-byte field,
        // giving 84 whatever the length of the name. Kinds 2 and 3 store just the characters:
        // "Samples/a.wav" has 13, giving 37. Kind 4 has 16 bytes without a path, and kind 5 has no
        // body.
        size_t bodyBytes;
    };
    const Case cases[] = {{1, "Drums\\kick.wav", "Drums/kick.wav", 4 + 12 + 4 + 64},
                          {2, "Samples/a.wav", "../Samples/a.wav", 4 + 12 + 8 + 13},
                          {3, "Samples/a.wav", "Samples/a.wav", 4 + 12 + 8 + 13},
                          {4, "", nullptr, 16},
                          {5, "", nullptr, 0}};
    for (const Case& c : cases)
    {
        BigEndianWriter w;
        test::writeSampleLink(w, c.kind, c.text);
        w.int32(99); // what follows the entry
        ByteStream stream(w.bytes);
        BigEndianReader in(stream);
        SampleLinkInfo link;
        // The caller reads the kind first and hands it over in the link, because
        // readSampleLinkBody starts behind it and needs it to choose the layout.
        link.kind = in.int32();
        // For kind 5 the body reader is not called at all, so the position must stay at 4,
        // straight after the kind.
        if (c.kind >= 1 && c.kind <= 4)
            EXPECT_TRUE(legacy::readSampleLinkBody(in, link));
        if (c.path == nullptr)
            EXPECT_TRUE(link.path.isEmpty()) << c.kind;
        else
            EXPECT_EQ(link.path, Path(c.path)) << c.kind;
        EXPECT_EQ(stream.getPosition(), static_cast<int64_t>(4 + c.bodyBytes)) << c.kind;
        EXPECT_EQ(in.int32(), 99) << c.kind;
    }
}

// A marker the reader does not accept cuts that keygroup short without ending the layer. Fields
// decoded before the marker are kept, the keygroup still counts, and reading goes on with the next
// one from the current position.
TEST(LegacyBankReader, ARefusedKeygroupMarkerIsStoredAndTheNextChunkIsReadAfterIt)
{
    test::LayerFixture layer;
    layer.info.name = "L";
    BigEndianWriter w;
    // The file is put together by hand because the second keygroup has to start in the middle of
    // what would normally be the first. The tag and two integers make up the 12 bytes skipped
    // below.
    w.tag("mult");
    w.int32(0);
    w.int32(5);
    test::writePresetChunk(w, PresetInfo(), false, {});
    w.int32(1);
    test::writeLayer(w, layer.info);
    w.int32(2);
    // The first keygroup's first marker is 2: reading stops after it and the second keygroup is
    // looked for at the bytes after that marker.
    BigEndianWriter bad;
    test::writeKeygroup(bad, sampleKeygroup(0), {}, 2, 0);
    // Keeps the bytes up to and including the refused marker and drops the rest of the 832-byte
    // chunk. The good keygroup then begins at the very byte where the reader stops; keeping the
    // tail would put leftover bytes there instead of a "keyg" tag.
    w.raw(bad.bytes.substr(0, 598));
    test::writeKeygroup(w, sampleKeygroup(3));
    ByteStream stream(w.bytes);
    stream.setPosition(12);
    PresetInfo read;
    readLegacyPreset(stream, read);
    ASSERT_EQ(read.layerCount, 1);
    ASSERT_EQ(read.layers[0]->keygroupCount, 2);
    EXPECT_EQ(read.layers[0]->keygroups[0]->rootKey, 60);
    // The list count sits at offset 828, beyond the 598 bytes kept, so it is never reached and the
    // keygroup ends up without lists.
    EXPECT_EQ(read.layers[0]->keygroups[0]->sampleListCount, 0);
    expectSameKeygroup(*read.layers[0]->keygroups[1], sampleKeygroup(3));
}

// The two parts differ in their effects: the first has one, the second none. The second part would
// be read from the wrong place if the effects of the first were not consumed exactly, and its
// count of 0 shows that nothing carries over.
TEST(LegacyBankReader, PerformancesRoundTripAndAnEffectCountOfSixReadsFour)
{
    PartInfo part;
    part.bankName = "Strings";
    part.programName = "Violins";
    part.outputName = "Out 3";
    part.gain = 0.5f;
    part.pan = 0.25f;
    part.midiChannel = 3;
    part.enabled = 1;
    part.rangeEnabled = 1;
    part.lowKey = 20;
    part.highKey = 100;
    part.lowVelocity = 5;
    part.highVelocity = 110;
    part.keySwitch = 1;
    part.keySwitchKey = 36;
    part.insertsOn = 1;
    part.streaming = 1;
    const std::string file = test::performanceFile(1, {sampleEffect(1000)}, {sampleEffect(200), sampleEffect(300)},
                                                   {{part, {sampleEffect(1400)}}, {part, {}}});
    ByteStream stream(file);
    PerformanceInfo read;
    // No positioning is needed here, since the performance reader takes its tag from the start of
    // the stream.
    ASSERT_TRUE(readLegacyPerformance(stream, read));
    EXPECT_EQ(read.name, String("Show"));
    EXPECT_EQ(read.partRangesEnabled, 1);
    ASSERT_EQ(read.auxEffectCount, 1);
    expectSameEffect(*read.auxEffects[0], sampleEffect(1000));
    ASSERT_EQ(read.insertEffectCount, 2);
    expectSameEffect(*read.insertEffects[1], sampleEffect(300));
    ASSERT_EQ(read.parts.size(), 2u);
    const PartInfo& p = *read.parts[0];
    EXPECT_EQ(p.bankName, String("Strings"));
    EXPECT_EQ(p.programName, String("Violins"));
    EXPECT_EQ(p.outputName, String("Out 3"));
    EXPECT_EQ(p.gain, 0.5f);
    EXPECT_EQ(p.pan, 0.25f);
    EXPECT_EQ(p.midiChannel, 3);
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.rangeEnabled, 1);
    EXPECT_EQ(p.lowKey, 20);
    EXPECT_EQ(p.highKey, 100);
    EXPECT_EQ(p.lowVelocity, 5);
    EXPECT_EQ(p.highVelocity, 110);
    EXPECT_EQ(p.keySwitch, 1);
    EXPECT_EQ(p.keySwitchKey, 36);
    EXPECT_EQ(p.insertsOn, 1);
    EXPECT_EQ(p.streaming, 1);
    ASSERT_EQ(p.insertEffectCount, 1);
    expectSameEffect(*p.insertEffects[0], sampleEffect(1400));
    EXPECT_EQ(read.parts[1]->insertEffectCount, 0);
    EXPECT_EQ(stream.getPosition(), stream.size());

    // Six effects announced and written: four are read, the position stays two chunks early.
    BigEndianWriter w;
    std::vector<EffectInfo> six(6, sampleEffect(500));
    test::writePart(w, part, six);
    ByteStream partStream(w.bytes);
    BigEndianReader in(partStream);
    PartInfo six4;
    legacy::readPartRecord(in, six4);
    // The capacity limits how many effects are read, and the surplus is not skipped. With 140
    // bytes per chunk, four chunks take 560 of the 840 written. The expected position is 166 + 4 +
    // 560 + 112 = 842. Code that reads on after such a part therefore does not stand at its end.
    EXPECT_EQ(six4.insertEffectCount, 4);
    // The fifth chunk's tag is read as the marker, which is neither 0 nor 4.
    EXPECT_EQ(in.position(), 166 + 4 + 4 * 140 + 4 + 4 + 104);
}

// Tries both values the marker comparison knows, 0 and 4, and one it does not, 7. The writer lays
// out the record to suit the marker, so ending at the written size shows that reader and writer
// agree on its length. The value 3 differs from all three markers, so a marker mistaken for the
// streaming field is noticed.
TEST(LegacyBankReader, APartMarkerDecidesWhetherFourIntegersFollow)
{
    for (int marker : {0, 4, 7})
    {
        PartInfo part;
        part.streaming = 3;
        BigEndianWriter w;
        test::writePart(w, part, {}, marker);
        ByteStream stream(w.bytes);
        BigEndianReader in(stream);
        PartInfo read;
        legacy::readPartRecord(in, read);
        EXPECT_EQ(read.streaming, 3) << marker;
        EXPECT_EQ(in.position(), static_cast<int64_t>(w.size())) << marker;
    }
}

// Counterpart of sampleKeygroup for the multi format, whose envelopes hold six values instead of
// eight. The seed moves lowKey, rootKey and modControllerNumber: seed 9 gives 10, 57 and 20. The
// names-only check further down relies on that 20.
ZEQ1KeygroupInfo multiKeygroup(int seed)
{
    ZEQ1KeygroupInfo k;
    k.lowKey = 1 + seed;
    k.highKey = 100;
    k.lowVelocity = 0;
    k.highVelocity = 127;
    k.rootKey = 48 + seed;
    k.coarseTune = 1;
    k.fineTune = -4;
    k.fixedPitch = 0;
    k.pitchBendRange = 2;
    k.pitchEnvAmount = 0.5f;
    k.pitchModSource = 4;
    k.pitchModAmount = 0.1f;
    k.gain = 0.9f;
    k.ampModSource = 2;
    k.ampModAmount = 0.2f;
    k.pan = 0.1f;
    k.panModSource = 5;
    k.panModAmount = 0.3f;
    k.filterType = 4;
    k.filterCutoff = 800.0f;
    k.filterQ = 0.2f;
    k.filterEnvAmount = 1.0f;
    k.cutoffModSource = 3;
    k.cutoffModAmount = 0.4f;
    k.pitchEnvelope = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    k.ampEnvelope = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f};
    k.filterEnvelope = {2.1f, 2.2f, 2.3f, 2.4f, 2.5f, 2.6f};
    k.lfo1 = {2, 1.0f, 0.5f, 0.5f, 1};
    k.lfo2 = {4, 2.0f, 0.25f, 0.75f, 2};
    k.modControllerNumber = 11 + seed;
    k.sampleLink.sampleName = "Piano C3.wav";
    k.filterKeyTracking = 0.5f;
    k.driveAmount = 0.3f;
    k.sampleStart = 64.0f;
    k.driveModSource = 15;
    k.driveModAmount = 0.6f;
    return k;
}

void expectSameMultiKeygroup(const ZEQ1KeygroupInfo& a, const ZEQ1KeygroupInfo& b)
{
    EXPECT_EQ(a.lowKey, b.lowKey);
    EXPECT_EQ(a.highKey, b.highKey);
    EXPECT_EQ(a.lowVelocity, b.lowVelocity);
    EXPECT_EQ(a.highVelocity, b.highVelocity);
    EXPECT_EQ(a.rootKey, b.rootKey);
    EXPECT_EQ(a.coarseTune, b.coarseTune);
    EXPECT_EQ(a.fineTune, b.fineTune);
    EXPECT_EQ(a.fixedPitch, b.fixedPitch);
    EXPECT_EQ(a.pitchBendRange, b.pitchBendRange);
    EXPECT_EQ(a.pitchEnvAmount, b.pitchEnvAmount);
    EXPECT_EQ(a.pitchModSource, b.pitchModSource);
    EXPECT_EQ(a.pitchModAmount, b.pitchModAmount);
    EXPECT_EQ(a.gain, b.gain);
    EXPECT_EQ(a.ampModSource, b.ampModSource);
    EXPECT_EQ(a.ampModAmount, b.ampModAmount);
    EXPECT_EQ(a.pan, b.pan);
    EXPECT_EQ(a.panModSource, b.panModSource);
    EXPECT_EQ(a.panModAmount, b.panModAmount);
    EXPECT_EQ(a.filterType, b.filterType);
    EXPECT_EQ(a.filterCutoff, b.filterCutoff);
    EXPECT_EQ(a.filterQ, b.filterQ);
    EXPECT_EQ(a.filterEnvAmount, b.filterEnvAmount);
    EXPECT_EQ(a.cutoffModSource, b.cutoffModSource);
    EXPECT_EQ(a.cutoffModAmount, b.cutoffModAmount);
    // The pairs hold pointers, so copying one in the loop does not copy an envelope, and both
    // sides stay valid because they belong to the arguments.
    for (auto pair : {std::make_pair(&a.pitchEnvelope, &b.pitchEnvelope), std::make_pair(&a.ampEnvelope, &b.ampEnvelope),
                      std::make_pair(&a.filterEnvelope, &b.filterEnvelope)})
    {
        EXPECT_EQ(pair.first->attackTime, pair.second->attackTime);
        EXPECT_EQ(pair.first->decayTime, pair.second->decayTime);
        EXPECT_EQ(pair.first->sustainLevel, pair.second->sustainLevel);
        EXPECT_EQ(pair.first->releaseTime, pair.second->releaseTime);
        EXPECT_EQ(pair.first->velocityToAttack, pair.second->velocityToAttack);
        EXPECT_EQ(pair.first->velocityAmount, pair.second->velocityAmount);
    }
    EXPECT_EQ(a.lfo1.waveform, b.lfo1.waveform);
    EXPECT_EQ(a.lfo2.rate, b.lfo2.rate);
    EXPECT_EQ(a.lfo2.depth, b.lfo2.depth);
    EXPECT_EQ(a.lfo2.mode, b.lfo2.mode);
    EXPECT_EQ(a.modControllerNumber, b.modControllerNumber);
    EXPECT_EQ(a.sampleLink.sampleName, b.sampleLink.sampleName);
    EXPECT_EQ(a.filterKeyTracking, b.filterKeyTracking);
    EXPECT_EQ(a.driveAmount, b.driveAmount);
    EXPECT_EQ(a.sampleStart, b.sampleStart);
    EXPECT_EQ(a.driveModSource, b.driveModSource);
    EXPECT_EQ(a.driveModAmount, b.driveModAmount);
}

// The version is the one thing that varies, so a refused multi differs from an accepted one in
// nothing else. The LFO delays, depths and modes are ones the reader leaves as stored, which a
// round trip needs: values such as a negative delay would come back changed.
ZEQ1MultiInfo sampleMulti(int version)
{
    ZEQ1MultiInfo m;
    m.version = version;
    m.name = "Grand";
    m.gain = 0.7f;
    m.transposeOctaves = 1;
    m.transposeSemitones = -2;
    m.fineTune = 3;
    m.filterCutoff = 0.5f;
    m.filterQ = 0.25f;
    m.velocityMode = 2;
    m.polyphony = 32;
    m.playMode = 1;
    m.lfo1 = {1, 3.0f, 0.5f, 0.5f, 2};
    m.lfo2 = {2, 4.0f, 0.0f, 0.8f, 3};
    m.effectA = {100, 1, 1, {11.0f, 0.5f, 0.25f, 0.125f, 0.0f}};
    m.effectB = {200, 0, 0, {1000.0f, 0.5f, 0.0f, 0.0f, 0.0f}};
    return m;
}

// The last argument of readLegacyMulti selects the mode: false decodes everything, true keeps
// names and counts. Both modes run over the same file and must end at the same byte, so a change
// to the layout in one has to be matched in the other.
TEST(LegacyBankReader, MultisRoundTripInFullModeWithAndWithoutTheEffectBlock)
{
    for (bool withEffects : {true, false})
    {
        ZEQ1MultiInfo m = sampleMulti(3);
        test::MultiProgramFixture program;
        program.info.keyMode = 3;
        program.info.portamentoTime = 0.1f;
        program.info.fineTune = 2;
        program.info.defaultKeygroup = multiKeygroup(9);
        program.info.mute = 1;
        program.info.name = "Upper";
        program.info.triggerMode = 1;
        program.keygroups = {multiKeygroup(0), multiKeygroup(1)};
        // The second program has no keygroups, which makes its name read as "Empty" in full mode,
        // as for layers of a preset.
        const std::string file = test::multiFile(m, {program, test::MultiProgramFixture()}, withEffects);
        ByteStream stream(file);
        ZEQ1MultiInfo read;
        ASSERT_TRUE(readLegacyMulti(stream, read, false));
        EXPECT_EQ(read.version, 3);
        EXPECT_EQ(read.name, String("Grand"));
        EXPECT_EQ(read.gain, 0.7f);
        EXPECT_EQ(read.transposeOctaves, 1);
        EXPECT_EQ(read.transposeSemitones, -2);
        EXPECT_EQ(read.fineTune, 3);
        EXPECT_EQ(read.filterCutoff, 0.5f);
        EXPECT_EQ(read.filterQ, 0.25f);
        EXPECT_EQ(read.velocityMode, 2);
        EXPECT_EQ(read.polyphony, 32);
        EXPECT_EQ(read.playMode, 1);
        EXPECT_EQ(read.lfo2.depth, 0.8f);
        EXPECT_EQ(read.lfo2.mode, 3);
        if (withEffects)
        {
            EXPECT_EQ(read.effectA.effectId, 100);
            EXPECT_EQ(read.effectA.bypass, 1);
            EXPECT_EQ(read.effectA.syncToHost, 1);
            EXPECT_EQ(read.effectA.values, m.effectA.values);
            EXPECT_EQ(read.effectB.effectId, 200);
            EXPECT_EQ(read.effectB.values[0], 1000.0f);
        }
        else
        {
            // Without the block both effects keep their id of 0, and the programs after it must
            // still be found, which the later checks confirm.
            EXPECT_EQ(read.effectA.effectId, 0);
            EXPECT_EQ(read.effectB.effectId, 0);
        }
        ASSERT_EQ(read.programCount, 2);
        const ZEQ1ProgramInfo& p = *read.programs[0];
        EXPECT_EQ(p.keyMode, 3);
        EXPECT_EQ(p.portamentoTime, 0.1f);
        EXPECT_EQ(p.fineTune, 2);
        expectSameMultiKeygroup(p.defaultKeygroup, multiKeygroup(9));
        EXPECT_EQ(p.mute, 1);
        EXPECT_EQ(p.name, String("Upper"));
        EXPECT_EQ(p.triggerMode, 1);
        ASSERT_EQ(p.keygroupCount, 2);
        expectSameMultiKeygroup(*p.keygroups[1], multiKeygroup(1));
        EXPECT_EQ(read.programs[1]->name, String("Empty"));
        EXPECT_EQ(stream.getPosition(), stream.size());

        // Names only: the same bytes are passed over, the names and counts stay.
        ByteStream again(file);
        ZEQ1MultiInfo names;
        ASSERT_TRUE(readLegacyMulti(again, names, true));
        EXPECT_EQ(names.name, String("Grand"));
        EXPECT_EQ(names.gain, 0.0f);
        EXPECT_EQ(names.effectA.effectId, 0);
        EXPECT_EQ(names.programs[0]->keygroupCount, 2);
        // In this mode the name of the multi is kept but the name of a program is not, although
        // "Upper" is stored. The keygroups are counted and allocated with their fields left at 0.
        // The default keygroup is an exception: its controller number, 11 + 9 = 20, is still
        // decoded.
        EXPECT_TRUE(names.programs[0]->name.isEmpty());
        EXPECT_EQ(names.programs[0]->defaultKeygroup.modControllerNumber, 20);
        EXPECT_EQ(names.programs[0]->keygroups[0]->rootKey, 0);
        EXPECT_EQ(again.getPosition(), again.size());
    }
}

// Full mode replaces three stored values: a depth of 0.005 becomes 1, a delay of -1 becomes 0 and
// a mode of 7 becomes 0. Names-only mode must not apply this, and the depth shows it: it stays 0,
// while a correction would have made it 1. The mode is 0 either way.
TEST(LegacyBankReader, MultiLfoValuesTheOldEditorNeverPlayedAreCorrectedInFullModeOnly)
{
    ZEQ1MultiInfo m = sampleMulti(2);
    m.lfo1 = {1, 2.0f, -1.0f, 0.005f, 7};
    const std::string file = test::multiFile(m, {});
    ByteStream full(file);
    ZEQ1MultiInfo read;
    ASSERT_TRUE(readLegacyMulti(full, read, false));
    EXPECT_EQ(read.lfo1.depth, 1.0f);
    EXPECT_EQ(read.lfo1.delay, 0.0f);
    EXPECT_EQ(read.lfo1.mode, 0);
    ByteStream names(file);
    ZEQ1MultiInfo skipped;
    ASSERT_TRUE(readLegacyMulti(names, skipped, true));
    EXPECT_EQ(skipped.lfo1.depth, 0.0f);
    EXPECT_EQ(skipped.lfo1.mode, 0);
}

// The length byte is an upper limit and not a promise. The text ends at the first NUL or at the
// end of the field, whichever comes first, and the whole field is consumed in each case so that
// the integer behind it reads as 5.
TEST(LegacyBankReader, ALengthPrefixedNameStopsAtANulAndAtItsField)
{
    struct Case
    {
        std::string stored;
        int lengthByte;
        std::string expected;
    };
    // The explicit length of 10 is needed because a string built from the literal alone would stop
    // at the embedded NUL. The bytes 0xff and 0x90 claim 255 and 144 characters where 63 are
    // stored; taken as signed they would be -1 and -112, so they also check how the byte is
    // interpreted.
    const Case cases[] = {{std::string("abc\0efghij", 10), 10, "abc"},
                          {"piano.wav", 9, "piano.wav"},
                          {std::string(63, 'x'), 0xff, std::string(63, 'x')},
                          {std::string(63, 'y'), 0x90, std::string(63, 'y')},
                          {"long", 200, "long"}};
    for (const Case& c : cases)
    {
        BigEndianWriter w;
        w.lengthPrefixed(c.stored, 64, c.lengthByte);
        w.int32(5);
        ByteStream stream(w.bytes);
        BigEndianReader in(stream);
        EXPECT_EQ(in.lengthPrefixedText(64), String(c.expected)) << c.lengthByte;
        EXPECT_EQ(in.int32(), 5);
    }
}

TEST(LegacyBankReader, RefusedHeadersAndTagsGiveFalse)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        // A plain function pointer can hold both readers, each wrapped in a lambda that supplies
        // its own result object. The wrappers must not capture anything, since a capturing lambda
        // does not convert to a function pointer.
        bool (*read)(InputStream&);
    };
    auto multi = [](InputStream& s) {
        ZEQ1MultiInfo m;
        return readLegacyMulti(s, m, false);
    };
    auto performance = [](InputStream& s) {
        PerformanceInfo p;
        return readLegacyPerformance(s, p);
    };
    ZEQ1MultiInfo v4 = sampleMulti(4);
    ZEQ1MultiInfo vMinus = sampleMulti(-1);
    std::string wrongTag = test::multiFile(sampleMulti(2), {});
    // Differs from the accepted tag in the case of one letter, so the comparison has to be exact.
    wrongTag.replace(0, 4, "mulT");
    std::string notPerf = test::performanceFile(0, {}, {}, {});
    notPerf.replace(0, 4, "pref");
    const Case cases[] = {{"multi version 4", test::multiFile(v4, {}), +multi},
                          {"multi tag", wrongTag, +multi},
                          {"performance tag", notPerf, +performance},
                          {"empty multi", std::string(), +multi},
                          {"empty performance", std::string(), +performance}};
    for (const Case& c : cases)
    {
        ByteStream stream(c.bytes);
        EXPECT_FALSE(c.read(stream)) << c.what;
    }
    // The version check has no lower limit down to this value: -1 is accepted and kept as read,
    // while 4 is refused. Versions 2 and 3 are accepted by the tests above.
    ByteStream minus(test::multiFile(vMinus, {}));
    ZEQ1MultiInfo read;
    EXPECT_TRUE(readLegacyMulti(minus, read, false));
    EXPECT_EQ(read.version, -1);
}

// A count in a file is only a claim. Each block pairs a large announced count with either more
// entries than the struct can hold or fewer than announced, and expects the reader to stop at the
// capacity in the first case and at the end of the data in the second.
TEST(LegacyBankReader, CountsAboveACapacityStopThereAndHugeCountsEndWithTheData)
{
    // 40 layers announced, each an empty layer chunk: sixteen are kept.
    {
        BigEndianWriter w;
        test::writePresetChunk(w, PresetInfo(), false, {});
        w.int32(40);
        for (int i = 0; i < 40; ++i)
        {
            test::writeLayer(w, LayerInfo());
            w.int32(0);
        }
        // This buffer starts directly with the preset chunk, without the 12-byte header, so the
        // stream is read from 0.
        ByteStream stream(w.bytes);
        PresetInfo read;
        readLegacyPreset(stream, read);
        EXPECT_EQ(read.layerCount, PresetInfo::maxLayers);
    }
    // Nine insert effects and forty names: four and thirty-two.
    {
        BigEndianWriter w;
        std::vector<std::string> names(40, "n");
        test::writePresetChunk(w, PresetInfo(), false, std::vector<EffectInfo>(9, sampleEffect(200)), 0, names);
        ByteStream stream(w.bytes);
        BigEndianReader in(stream);
        PresetInfo read;
        legacy::readPresetChunk(in, read);
        EXPECT_EQ(read.insertEffectCount, 4);
        EXPECT_LE(read.names.size(), static_cast<size_t>(PresetInfo::maxNames));
    }
    // A keygroup that claims a billion sample lists of a billion entries, then ends.
    {
        BigEndianWriter w;
        test::writeKeygroup(w, sampleKeygroup(0));
        // Offset 828 is the list count in the last 4 bytes of the keygroup chunk. The integer
        // appended next is the entry count of the first list, followed by three real entries. The
        // reader must return those three and leave the second list empty, without looping or
        // allocating for a billion.
        w.putInt32At(828, 1000000000);
        w.int32(1000000000);
        for (int i = 0; i < 3; ++i)
            test::writeSampleLink(w, 3, "x.wav");
        ByteStream stream(w.bytes);
        BigEndianReader in(stream);
        KeygroupInfo read;
        legacy::readKeygroupChunk(in, read);
        EXPECT_EQ(read.sampleLists[0].size(), 3u);
        EXPECT_TRUE(read.sampleLists[1].empty());
        EXPECT_EQ(stream.farthestPosition(), stream.size());
    }
    // A multi with five programs and a program with 600 keygroups announced.
    {
        ZEQ1MultiInfo m = sampleMulti(3);
        test::MultiProgramFixture program;
        program.keygroups.assign(3, multiKeygroup(0));
        BigEndianWriter w;
        test::writeMulti(w, m, {program}, true, 5);
        // Overwrites the keygroup count of the first program, at byte 1088, after the multi has
        // been written with three keygroups and a program count of 5.
        w.putInt32At(364 + 12 + 712, 600);
        ByteStream stream(w.bytes);
        ZEQ1MultiInfo read;
        ASSERT_TRUE(readLegacyMulti(stream, read, false));
        // The count keeps the announced 5 although the data ends during the first program, and
        // programs[1] stays null. Code that walks the programs by this count has to test each
        // pointer.
        EXPECT_EQ(read.programCount, 5);
        ASSERT_NE(read.programs[0], nullptr);
        EXPECT_NE(read.programs[0]->keygroups[2], nullptr);
        EXPECT_EQ(read.programs[1], nullptr);
    }
    // A performance announcing a billion parts, with one written.
    {
        std::string file = test::performanceFile(0, {}, {}, {{PartInfo(), {}}});
        // Adds up to 200, the place of the part count in this file. The replacement has the same 4
        // bytes, so the part behind it stays where it was.
        const size_t countAt = 64 + 4 + 4 + 128;
        BigEndianWriter count;
        count.int32(1000000000);
        file.replace(countAt, 4, count.bytes);
        ByteStream stream(file);
        PerformanceInfo read;
        ASSERT_TRUE(readLegacyPerformance(stream, read));
        // No further part is added once the data has run out, so the list holds the one that was
        // written.
        EXPECT_EQ(read.parts.size(), 1u);
    }
    // A performance that holds 300 parts, each of which would load a program: 64 are read.
    {
        std::vector<test::PartFixture> parts(300);
        for (size_t i = 0; i < parts.size(); ++i)
            parts[i].info.programName = String(std::to_string(i).c_str());
        ByteStream stream(test::performanceFile(0, {}, {}, parts));
        PerformanceInfo read;
        ASSERT_TRUE(readLegacyPerformance(stream, read));
        ASSERT_EQ(read.parts.size(), static_cast<size_t>(PerformanceInfo::maxParts));
        // Parts are named by their index, so the last one kept being "63" shows that the first 64
        // were taken in file order.
        EXPECT_EQ(read.parts.back()->programName, String("63"));
    }
}

// Cuts each kind of file at many lengths. Whatever the cut, the reader must return, must not claim
// more layers or parts than were written and, where the position is checked, must not go beyond
// the bytes present.
TEST(LegacyBankReader, TruncationAtEveryChunkBoundaryReadsWhatIsThereAndNothingMore)
{
    test::LayerFixture layer;
    layer.info.name = "Lead";
    layer.keygroups = {sampleKeygroup(0), sampleKeygroup(1)};
    layer.samples = {{{{3, "a.wav"}, {2, "b.wav"}}}, {{{1, "c.wav"}}}};
    const std::string preset = test::presetFile(PresetInfo(), {sampleEffect(100)}, {layer});
    test::MultiProgramFixture program;
    program.keygroups = {multiKeygroup(0), multiKeygroup(1)};
    const std::string multi = test::multiFile(sampleMulti(3), {program, program});
    PartInfo part;
    const std::string performance =
        test::performanceFile(1, {sampleEffect(1000)}, {sampleEffect(200)}, {{part, {sampleEffect(300)}}, {part, {}}});

    // Every 4-byte step covers every chunk boundary of these fixed layouts.
    for (size_t cut = 0; cut <= preset.size(); cut += 4)
    {
        ByteStream stream(preset.substr(0, cut));
        // For cuts below 12 the header itself is incomplete, so the start is held at the end of
        // the data. The explicit size_t is required because 12 is an int and std::min deduces one
        // type for both arguments.
        stream.setPosition(std::min<size_t>(12, cut));
        PresetInfo read;
        // The preset reader reports success even when nothing is left to read, so its result says
        // nothing about completeness. Callers see that from the counts.
        EXPECT_TRUE(readLegacyPreset(stream, read));
        EXPECT_LE(stream.farthestPosition(), static_cast<int64_t>(cut));
        EXPECT_LE(read.layerCount, 1);
    }
    for (size_t cut = 0; cut <= multi.size(); cut += 4)
    {
        ByteStream stream(multi.substr(0, cut));
        ZEQ1MultiInfo read;
        const bool accepted = readLegacyMulti(stream, read, false);
        // The four bytes of the tag are enough for acceptance. A multi cut straight after it,
        // before any version, still gives true, and the fields that were not reached carry no
        // stored data.
        EXPECT_EQ(accepted, cut >= 4) << cut;
        EXPECT_LE(stream.farthestPosition(), static_cast<int64_t>(cut));
    }
    // Steps of 2 also cut through the middle of 4-byte values: at 2 bytes the tag is half there
    // and the file is refused, at 6 it is accepted. The second ByteStream argument is true for
    // just these uneven cuts.
    for (size_t cut = 0; cut <= performance.size(); cut += 2)
    {
        ByteStream stream(performance.substr(0, cut), cut % 4 == 2);
        PerformanceInfo read;
        const bool accepted = readLegacyPerformance(stream, read);
        EXPECT_EQ(accepted, cut >= 4) << cut;
        EXPECT_LE(read.parts.size(), 2u);
    }
}

} // namespace
} // namespace zeq
