/*
 * Checks how a preset in the legacy format becomes a Program tree, starting either from an
 * in-memory PresetInfo or from the bytes of a preset file. Typically a test takes basicPreset,
 * adds layers of keygroup records with addLayer, passes the result to buildProgramFromLegacyPreset
 * and then looks up the built elements, their properties and their modulation connections by name.
 * Tests that start from bytes either run readLegacyPreset on a stream set past the 12-byte header
 * or give a path to readLegacyBankProgram. Two tests call the helpers for filters, curves and LFO
 * waveforms directly. The last one measures heap use against file size.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyPresetProgram.h"
#include "engine/import/legacy/LegacyProgramParts.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "engine/import/ImportTestSupport.h"
#include "support/AllocatedBytes.h"
#include "support/ByteStream.h"
#include "support/LegacyBankFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// Records the type name of each element it is told about, in the order of the calls, so a test can
// check which element came first and how many of one type were built. It accepts every element and
// ignores the parsed document, so it watches a build without filtering it.
class CountingListener : public ElementLoadListener
{
public:
    bool acceptElement(Element&, XmlLoadContext&, int) override { return true; }
    void documentParsed(tinyxml2::XMLDocument&) override {}
    void onElement(Element& e) override { types.push_back(e.getTypeName().toStdString()); }
    std::vector<std::string> types;
};

// Fills a keygroup record whose values exercise the conversions as well as plain copying:
// velocities 0 to 200 must come out as 1 to 127, and an LFO delay of -1 as 0. The filter and drive
// types are parameters because together they decide the insert chain. Tests that need other
// settings change the returned copy.
KeygroupInfo keygroup(int filterType, int driveType)
{
    KeygroupInfo k;
    k.lowKey = 36;
    k.highKey = 72;
    k.lowVelocity = 0;
    k.highVelocity = 200;
    k.rootKey = 60;
    k.coarseTune = 2;
    k.fineTune = 10;
    k.pitchBendRange = 2;
    k.gain = 0.5f;
    k.pan = -0.25f;
    k.filterType = filterType;
    k.filterCutoff = 0.3f;
    k.filterQ = 0.4f;
    k.filterEnvAmount = 0.01f;
    k.filterKeyTracking = 0.5f;
    k.driveType = driveType;
    k.driveAmount = 0.6f;
    k.sampleStart = 100.0f;
    // The values are positional. In this envelope 0.3 and 0.4 turn into velocity connections on
    // AttackTime and DecayTime, 0.9 into VelocityAmount and 0.05 into HoldTime, so reordering them
    // changes what the checks below mean.
    k.ampEnvelope = {0.01f, 0.2f, 0.7f, 0.0f, 0.3f, 0.4f, 0.9f, 0.05f};
    k.pitchEnvelope = {0.02f, 0.3f, 0.1f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f};
    k.filterEnvelope = {0.03f, 0.4f, 0.2f, 0.0f, 0.0f, 0.6f, 0.8f, 0.1f};
    // Waveform comes first, then rate, delay, depth and mode. Waveform 3 becomes WaveFormType 1,
    // as in the table of the skew curve test.
    k.lfo1 = {3, 11.0f, -1.0f, 0.5f, 3};
    k.lfo2 = {4, 2.5f, 0.2f, 0.25f, 2};
    SampleLinkInfo link;
    link.kind = 2;
    link.path = "../Samples/Pads/soft.wav";
    k.sampleLists[0].push_back(link);
    return k;
}

struct Built
{
    std::unique_ptr<Program> program;
    Keygroup* first = nullptr;
};

// Holds the preset-wide values the tests share. The fine tune of -3 is added to those of the layer
// and the keygroup, so it shows up in oscillator results. The LFO depths, 0.3 and 0.7, differ, so
// a swap of GlobalLFO1 and GlobalLFO2 would be noticed.
PresetInfo basicPreset()
{
    PresetInfo p;
    p.gain = 0.8f;
    p.transposeOctaves = 1;
    p.transposeSemitones = -2;
    p.fineTune = -3;
    p.polyphony = 16;
    p.lfo1 = {1, 1.0f, 0.0f, 0.3f, 0};
    p.lfo2 = {2, 2.0f, 0.0f, 0.7f, 0};
    return p;
}

// Appends one layer. The counts are stored apart from the slots, so both have to be filled for the
// builder to see the layer and its keygroups. Every keygroup is copied into a record of its own,
// so the preset does not depend on the vector passed in.
void addLayer(PresetInfo& p, const char* name, int fineTune, int keyMode, std::vector<KeygroupInfo> keygroups)
{
    auto layer = std::make_shared<LayerInfo>();
    layer->name = name;
    layer->fineTune = fineTune;
    layer->keyMode = keyMode;
    layer->keygroupCount = static_cast<int32_t>(keygroups.size());
    for (size_t i = 0; i < keygroups.size(); ++i)
        layer->keygroups[i] = std::make_shared<KeygroupInfo>(keygroups[i]);
    // The old count is the index of the next slot and the increment counts the new layer: the
    // first call fills slot 0 and leaves layerCount at 1. The slot holds a shared pointer, so a
    // test can still change the layer afterwards through p.layers.
    p.layers[static_cast<size_t>(p.layerCount++)] = layer;
}

// Uses at() on both levels, so a layer or keygroup that was not built ends the test with an
// exception instead of an access past the end. The reference points into the program and must not
// outlive it.
Keygroup& keygroupAt(Program& program, size_t layer, size_t index)
{
    return *program.getLayers().at(layer)->getKeygroups().at(index);
}

// Finds an LFO or envelope by its exact name, returning the first match or null. The owner
// matters: the global LFOs hang on the Program, while LFO1, LFO2 and the three envelopes hang on
// each Keygroup.
Element* source(ProcessingElement& owner, const char* name)
{
    for (ControlSignalSource* s : owner.getControlSignalSources())
        if (s->getName() == String(name))
            return s;
    return nullptr;
}

// Turns the insert chain into "Type:Name" strings, so that one comparison covers types, names and
// order. A null slot is kept as "-", because an empty place before the drive is an expected result
// and must not be mistaken for a chain of one effect.
std::vector<std::string> insertNames(BasicSynthElement& owner)
{
    std::vector<std::string> names;
    for (ProcessingElement* e : owner.getInsertEffects())
        names.push_back(e == nullptr ? "-" : e->getTypeName().toStdString() + ":" + e->getName().toStdString());
    return names;
}

// Two results depend on this path: the program's display name "Soft" is the file name without its
// extension, and relative sample links are resolved from the "Lib.Tlb" folder in it.
const Path soft("$Bank/Lib.Tlb/Presets/Pads/Soft.prg");

TEST(LegacyPresetProgram, AKeygroupGetsItsRangesEnvelopesLfosOscillatorAndConnections)
{
    PresetInfo p = basicPreset();
    addLayer(p, "Pads", 5, 0, {keygroup(3, 0)});
    CountingListener listener;
    // The third argument comes back as the program's Streaming property, checked below. The
    // builder returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<Program> program(buildProgramFromLegacyPreset(soft, p, true, &listener));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(stringOf(*program, "DisplayName"), "Soft");
    EXPECT_EQ(intOf(*program, "Polyphony"), 16);
    EXPECT_FLOAT_EQ(floatOf(*program, "Gain"), 0.8f);
    EXPECT_EQ(intOf(*program, "TransposeOctaves"), 1);
    EXPECT_EQ(intOf(*program, "TransposeSemiTones"), -2);
    EXPECT_TRUE(boolOf(*program, "Streaming"));
    Element* global2 = source(*program, "GlobalLFO2");
    ASSERT_NE(global2, nullptr);
    EXPECT_FLOAT_EQ(floatOf(*global2, "Depth"), 0.7f);
    EXPECT_FLOAT_EQ(floatOf(*source(*program, "GlobalLFO1"), "Depth"), 0.3f);

    ASSERT_EQ(program->getLayers().size(), 1u);
    EXPECT_EQ(stringOf(*program->getLayers()[0], "DisplayName"), "Pads");
    Keygroup& k = keygroupAt(*program, 0, 0);
    EXPECT_EQ(intOf(k, "LowKey"), 36);
    EXPECT_EQ(intOf(k, "HighKey"), 72);
    // Velocities are limited to 1 to 127 while the record asks for 0 to 200. The keys 36 and 72
    // pass unchanged.
    EXPECT_EQ(intOf(k, "LowVelocity"), 1);
    EXPECT_EQ(intOf(k, "HighVelocity"), 127);
    EXPECT_FLOAT_EQ(floatOf(k, "Gain"), 0.5f);
    EXPECT_FLOAT_EQ(floatOf(k, "Pan"), -0.25f);
    // The display name is the file name at the end of the sample link, here
    // "../Samples/Pads/soft.wav".
    EXPECT_EQ(stringOf(k, "DisplayName"), "soft.wav");

    Element* amp = source(k, "Amp. Env");
    Element* pitch = source(k, "Pitch Env");
    Element* filterEnv = source(k, "Filter Env");
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(pitch, nullptr);
    ASSERT_NE(filterEnv, nullptr);
    // A release of 0 in the amp envelope is raised to 0.005, while the pitch envelope keeps its 0.
    // The floor therefore belongs to the amp envelope and not to envelopes in general.
    EXPECT_FLOAT_EQ(floatOf(*amp, "ReleaseTime"), 0.005f);
    EXPECT_FLOAT_EQ(floatOf(*pitch, "ReleaseTime"), 0.0f);
    EXPECT_FLOAT_EQ(floatOf(*amp, "HoldTime"), 0.05f);
    EXPECT_FLOAT_EQ(floatOf(*amp, "VelocityAmount"), 0.9f);
    // The pitch envelope's record carries a velocity amount of 0.5, which is dropped. The amp and
    // filter envelopes keep theirs, 0.9 and 0.8.
    EXPECT_FLOAT_EQ(floatOf(*pitch, "VelocityAmount"), 0.0f);
    EXPECT_FLOAT_EQ(floatOf(*filterEnv, "VelocityAmount"), 0.8f);
    // The velocity influence on envelope times has no property of its own and becomes a
    // connection. Its sign is turned, 0.3 into -0.3, so that a harder note shortens the attack. An
    // amount of 0 adds no connection, as the pitch envelope shows.
    const auto attack = connectionsOf(*amp, "AttackTime");
    ASSERT_EQ(attack.size(), 1u);
    EXPECT_EQ(attack[0].source, "@VoiceParam Velocity");
    EXPECT_FLOAT_EQ(attack[0].ratio, -0.3f);
    ASSERT_EQ(connectionsOf(*amp, "DecayTime").size(), 1u);
    EXPECT_FLOAT_EQ(connectionsOf(*amp, "DecayTime")[0].ratio, -0.4f);
    EXPECT_TRUE(connectionsOf(*pitch, "AttackTime").empty());
    const auto gain = connectionsOf(k, "Gain");
    ASSERT_NE(findConnection(gain, "AmpEnvMod"), nullptr);
    EXPECT_EQ(findConnection(gain, "AmpEnvMod")->source, "Amp. Env");

    // LFO mode 3 with rate 11: one beat, synced, retriggered; mode 2: free and retriggered.
    Element* lfo1 = source(k, "LFO1");
    Element* lfo2 = source(k, "LFO2");
    ASSERT_NE(lfo1, nullptr);
    EXPECT_FLOAT_EQ(floatOf(*lfo1, "Freq"), 1.0f);
    EXPECT_TRUE(boolOf(*lfo1, "SyncToHost"));
    EXPECT_EQ(intOf(*lfo1, "Retrigger"), 1);
    EXPECT_EQ(intOf(*lfo1, "WaveFormType"), 1);
    EXPECT_FLOAT_EQ(floatOf(*lfo1, "DelayTime"), 0.0f);
    EXPECT_FLOAT_EQ(floatOf(*lfo2, "Freq"), 2.5f);
    EXPECT_FALSE(boolOf(*lfo2, "SyncToHost"));
    EXPECT_EQ(intOf(*lfo2, "Retrigger"), 1);
    EXPECT_EQ(intOf(*source(*program, "GlobalLFO1"), "Retrigger"), 0);

    ASSERT_EQ(k.getOscillators().size(), 1u);
    Element& osc = *k.getOscillators()[0];
    EXPECT_EQ(osc.getTypeName(), String("SamplePlayer"));
    EXPECT_EQ(intOf(osc, "CoarseTune"), 2);
    EXPECT_EQ(intOf(osc, "FineTune"), 12); // 10 - 3 + 5
    EXPECT_EQ(intOf(osc, "BaseNote"), 60);
    EXPECT_FLOAT_EQ(floatOf(osc, "NoteTracking"), 1.0f);
    EXPECT_EQ(dynamic_cast<SampleBasedOscillator&>(osc).getSamplePath(),
              String("$Bank/Lib.Tlb/Samples/Pads/soft.wav"));
    const auto bend = connectionsOf(osc, "Pitch");
    ASSERT_NE(findConnection(bend, "PitchBendMod"), nullptr);
    EXPECT_EQ(findConnection(bend, "PitchBendMod")->source, "@PitchBend");
    // The bend range of 2 is used directly as the ratio of the connection.
    EXPECT_FLOAT_EQ(findConnection(bend, "PitchBendMod")->ratio, 2.0f);

    // The filter: low-pass biquad with its envelope and key-follow connections.
    ASSERT_EQ(insertNames(k), (std::vector<std::string>{"BiquadFilter:Filter"}));
    Element& filter = *k.getInsertEffects()[0];
    EXPECT_EQ(intOf(filter, "Mode"), 1);
    const auto freq = connectionsOf(filter, "Freq");
    ASSERT_NE(findConnection(freq, "FilterFreqEnv"), nullptr);
    // Connections on a child of the keygroup name their source with the "$Keygroup/" prefix,
    // whereas the keygroup's own Gain refers to plain "Amp. Env".
    EXPECT_EQ(findConnection(freq, "FilterFreqEnv")->source, "$Keygroup/Filter Env");
    // The envelope amount is not copied: 0.01 comes out as 0.5, the same value that
    // legacySkewCurve gives for 0.01 over the range 0 to 1.
    EXPECT_NEAR(findConnection(freq, "FilterFreqEnv")->ratio, 0.5f, 1e-5f);
    ASSERT_NE(findConnection(freq, "FilterFreqKeyFollow"), nullptr);
    EXPECT_EQ(findConnection(freq, "FilterFreqKeyFollow")->source, "@VoiceParam LinearKeyFollow");
    // The ratio is the constant from legacyKeyFollowFactor, 0.5017166, times the record's key
    // tracking of 0.5, about 0.25086.
    EXPECT_NEAR(findConnection(freq, "FilterFreqKeyFollow")->ratio, 0.5017166f * 0.5f, 1e-6f);
    // The fixture sets no cutoff modulation source, so that connection must be missing instead of
    // present with a ratio of 0.
    EXPECT_EQ(findConnection(freq, "FilterFreqMod"), nullptr);

    // Every element built was told, the program first.
    ASSERT_FALSE(listener.types.empty());
    EXPECT_EQ(listener.types.front(), "Program");
    // One keygroup brings three envelopes: amp, pitch and filter. Each comparison adds 0 or 1 to
    // the count.
    size_t envelopes = 0;
    for (const std::string& t : listener.types)
        envelopes += t == "DAHDSR";
    EXPECT_EQ(envelopes, 3u);
}

// The drive type decides two things at once, the place of the drive in the chain and its mode. The
// rows show types 1 and 2 before the filter and types 5 and 6 after it, with types 2 and 5 sharing
// mode 1.
TEST(LegacyPresetProgram, DriveTypesPlaceTheDriveBeforeOrAfterTheFilter)
{
    struct Case
    {
        int driveType;
        int filterType;
        std::vector<std::string> inserts;
        int driveMode;
    };
    // With drive 5 and filter 0 the chain keeps a null first slot, so the drive stays in second
    // place even without a filter. Drive 1 stands first anyway and needs no such slot. The types 9
    // and -1 for the drive and 9 for the filter are unknown and add nothing, not even an empty
    // slot.
    const Case cases[] = {
        {0, 3, {"BiquadFilter:Filter"}, -1},
        {2, 3, {"Drive:Drive", "BiquadFilter:Filter"}, 1},
        {5, 3, {"BiquadFilter:Filter", "Drive:Drive"}, 1},
        {5, 0, {"-", "Drive:Drive"}, 1},
        {1, 0, {"Drive:Drive"}, 0},
        {6, 4, {"BiquadFilter:Filter", "Drive:Drive"}, 2},
        {9, 3, {"BiquadFilter:Filter"}, -1},
        {-1, 0, {}, -1},
        {0, 9, {}, -1},
    };
    for (const Case& c : cases)
    {
        PresetInfo p = basicPreset();
        addLayer(p, "L", 0, 0, {keygroup(c.filterType, c.driveType)});
        std::unique_ptr<Program> program(buildProgramFromLegacyPreset(soft, p, false, nullptr));
        Keygroup& k = keygroupAt(*program, 0, 0);
        EXPECT_EQ(insertNames(k), c.inserts) << "drive " << c.driveType << " filter " << c.filterType;
        // A driveMode of -1 marks the rows without a drive, where there is no mode to compare. The
        // null check is needed because of the row with the empty first slot.
        if (c.driveMode >= 0)
            for (ProcessingElement* e : k.getInsertEffects())
                if (e != nullptr && e->getName() == String("Drive"))
                {
                    EXPECT_EQ(intOf(*e, "Mode"), c.driveMode) << c.driveType;
                    EXPECT_FLOAT_EQ(floatOf(*e, "DriveAmount"), 0.6f);
                }
    }
}

// Calls makeLegacyFilter without building a preset. Types 3 to 6 share the BiquadFilter element
// and are told apart by its Mode, which does not follow their order: 3, 4, 5 and 6 give 1, 0, 3
// and 2.
TEST(LegacyPresetProgram, FilterTypesCreateTheirFilters)
{
    struct Case
    {
        int filterType;
        const char* key; // null: no filter
        int mode;
    };
    const Case cases[] = {{1, "MoogFilter", -1},   {2, "IIRLFOFilter", -1}, {3, "BiquadFilter", 1},
                          {4, "BiquadFilter", 0},  {5, "BiquadFilter", 3},  {6, "BiquadFilter", 2},
                          {7, nullptr, -1},        {0, nullptr, -1},        {12, nullptr, -1}};
    for (const Case& c : cases)
    {
        std::unique_ptr<ProcessingElement> filter(makeLegacyFilter(c.filterType, 0.4f, 0.3f, nullptr));
        if (c.key == nullptr)
        {
            // Type 7 does create a filter, but its element type is left open, so it is skipped
            // here and checked with type 8 after the loop. The types 0 and 12 must give null.
            if (c.filterType != 7)
                EXPECT_EQ(filter, nullptr) << c.filterType;
            continue;
        }
        ASSERT_NE(filter, nullptr) << c.filterType;
        EXPECT_EQ(filter->getTypeName(), String(c.key));
        EXPECT_EQ(filter->getName(), String("Filter"));
        if (c.mode >= 0)
            EXPECT_EQ(intOf(*filter, "Mode"), c.mode) << c.filterType;
    }
    // The comb filters come through their legacy keys, whatever type the registry resolves them to.
    std::unique_ptr<ProcessingElement> plus(makeLegacyFilter(7, 0.4f, 0.3f, nullptr));
    std::unique_ptr<ProcessingElement> minus(makeLegacyFilter(8, 0.4f, 0.3f, nullptr));
    ASSERT_NE(plus, nullptr);
    ASSERT_NE(minus, nullptr);
    EXPECT_EQ(plus->getName(), String("Filter"));
}

// Two layers with the same key mode must not share an exclusive group, or notes in one layer would
// cut those in the other. The group equals the layer's index here: both keygroups of layer 0 get 0
// and the one of layer 1 gets 1.
TEST(LegacyPresetProgram, LayersSetExclusiveGroupsTriggerAndPlayModes)
{
    PresetInfo p = basicPreset();
    p.playMode = 1;
    p.velocityMode = 3;
    addLayer(p, "A", 0, 3, {keygroup(0, 0), keygroup(0, 0)});
    addLayer(p, "", 0, 3, {keygroup(0, 0)});
    // Only the second layer is changed, so that the checks on the first prove that trigger mode
    // and mute are applied per layer.
    p.layers[1]->triggerMode = 1;
    p.layers[1]->mute = 1;
    std::unique_ptr<Program> program(buildProgramFromLegacyPreset(soft, p, false, nullptr));
    ASSERT_EQ(program->getLayers().size(), 2u);
    EXPECT_EQ(keygroupAt(*program, 0, 0).getExclusiveGroup(), 0);
    EXPECT_EQ(keygroupAt(*program, 0, 1).getExclusiveGroup(), 0);
    EXPECT_EQ(keygroupAt(*program, 1, 0).getExclusiveGroup(), 1);
    EXPECT_EQ(keygroupAt(*program, 1, 0).getTriggerMode(), 1);
    EXPECT_EQ(keygroupAt(*program, 0, 0).getTriggerMode(), 0);
    EXPECT_TRUE(boolOf(*program->getLayers()[1], "Mute"));
    EXPECT_FALSE(boolOf(*program->getLayers()[0], "Mute"));
    EXPECT_EQ(intOf(*program->getLayers()[0], "PlayMode"), 3);
    // Velocity mode 3 silences the velocity of the amplitude and filter envelopes.
    Keygroup& k = keygroupAt(*program, 0, 0);
    // The keygroup records hold 0.9 and 0.8 for these two envelopes, so the zeros can only come
    // from the velocity mode.
    EXPECT_FLOAT_EQ(floatOf(*source(k, "Amp. Env"), "VelocityAmount"), 0.0f);
    EXPECT_FLOAT_EQ(floatOf(*source(k, "Filter Env"), "VelocityAmount"), 0.0f);
}

// The numeric source ids of a keygroup are translated into source names, and one id can need more
// than a name: it may depend on another field of the record, or bring a second connection with it.
TEST(LegacyPresetProgram, ModulationLinksUseThePresetTable)
{
    KeygroupInfo k = keygroup(3, 4);
    // Pan source 10 reads its controller number from this field, which is why "@MIDI CC 74" is
    // expected for it. Source 13, used for the drive, gives controller 1 regardless of the 74.
    k.modControllerNumber = 74;
    k.pitchModSource = 11;
    k.pitchModAmount = 0.5f;
    k.panModSource = 10;
    k.panModAmount = 0.25f;
    k.ampModSource = 22;
    k.ampModAmount = 0.75f;
    k.cutoffModSource = 3;
    k.cutoffModAmount = 0.125f;
    k.driveModSource = 13;
    k.driveModAmount = 0.6f;
    PresetInfo p = basicPreset();
    addLayer(p, "L", 0, 0, {k});
    std::unique_ptr<Program> program(buildProgramFromLegacyPreset(soft, p, false, nullptr));
    Keygroup& kg = keygroupAt(*program, 0, 0);
    Element& osc = *kg.getOscillators()[0];
    const auto pitchLinks = connectionsOf(osc, "Pitch");
    const auto* pitchMod = findConnection(pitchLinks, "PitchMod");
    ASSERT_NE(pitchMod, nullptr);
    EXPECT_EQ(pitchMod->source, "$Keygroup/LFO1");
    // Source 11 is LFO1 scaled by the modulation wheel. That takes two levels: LFO1 drives Pitch,
    // and controller 1 drives the Ratio of that connection, so the inner connection is looked up
    // as an element of its own.
    EXPECT_EQ(connectionsOf(*osc.findElement(">Pitch/PitchMod"), "Ratio").at(0).source, "@MIDI CC 1");
    const auto panLinks = connectionsOf(kg, "Pan");
    const auto* pan = findConnection(panLinks, "PanMod");
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->source, "@MIDI CC 74");
    const auto gainLinks = connectionsOf(kg, "Gain");
    const auto* ampMod = findConnection(gainLinks, "AmpMod");
    ASSERT_NE(ampMod, nullptr);
    EXPECT_EQ(ampMod->source, "@PolyAfterTouch");
    // The amplitude amount changes sign, 0.75 becoming -0.75, while the drive amount of 0.6
    // further down keeps its sign.
    EXPECT_FLOAT_EQ(ampMod->ratio, -0.75f);
    Element& filter = *kg.getInsertEffects().at(0);
    const auto freqLinks = connectionsOf(filter, "Freq");
    const auto* cutoff = findConnection(freqLinks, "FilterFreqMod");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->source, "$Keygroup/Filter Env");
    // Drive type 4 sits after the filter, so the filter is at index 0 and the drive at index 1.
    Element& drive = *kg.getInsertEffects().at(1);
    const auto driveLinks = connectionsOf(drive, "DriveAmount");
    const auto* driveMod = findConnection(driveLinks, "DriveMod");
    ASSERT_NE(driveMod, nullptr);
    EXPECT_EQ(driveMod->source, "@MIDI CC 1");
    EXPECT_FLOAT_EQ(driveMod->ratio, 0.6f);
}

// A sample link is relative, but what it is relative to depends on the program's path, so each row
// pairs a program with its links and the resulting path.
TEST(LegacyPresetProgram, SamplePathsClimbToTheBankFolderAndJoinSplitSamples)
{
    struct Case
    {
        const char* program;
        std::vector<const char*> references;
        const char* expected;
    };
    // In the first row a plain join would give "Presets/Samples/Pads/soft.wav"; the leading ".."
    // climbs to the ".Tlb" folder instead. Two links merge into one path, the folder followed by
    // "*a.wav*b.wav". A link without ".." stays beside the program, and with no bank folder in the
    // path, as in "/x/Soft.prg", ".." is simply the parent folder.
    const Case cases[] = {
        {"$Bank/Lib.Tlb/Presets/Pads/Soft.prg", {"../Samples/Pads/soft.wav"}, "$Bank/Lib.Tlb/Samples/Pads/soft.wav"},
        {"$Bank/Lib.Tlb/Presets/Pads/Soft.prg", {"../Samples/a.wav", "../Samples/b.wav"},
         "$Bank/Lib.Tlb/Samples/*a.wav*b.wav"},
        {"$Bank/Lib.tlb/Presets/Soft.prg", {"Hits/kick.wav"}, "$Bank/Lib.tlb/Presets/Hits/kick.wav"},
        {"/x/Soft.prg", {"../Samples/a.wav"}, "/Samples/a.wav"},
    };
    for (const Case& c : cases)
    {
        KeygroupInfo k = keygroup(0, 0);
        // The fixture already holds one link, which would otherwise be joined with those of the
        // row.
        k.sampleLists[0].clear();
        for (const char* r : c.references)
        {
            SampleLinkInfo link;
            link.path = r;
            k.sampleLists[0].push_back(link);
        }
        PresetInfo p = basicPreset();
        addLayer(p, "L", 0, 0, {k});
        std::unique_ptr<Program> program(buildProgramFromLegacyPreset(Path(c.program), p, false, nullptr));
        Keygroup& kg = keygroupAt(*program, 0, 0);
        EXPECT_EQ(dynamic_cast<SampleBasedOscillator&>(*kg.getOscillators()[0]).getSamplePath(), String(c.expected))
            << c.program;
    }
    // No sample: the keygroup keeps no display name of a sample.
    KeygroupInfo none = keygroup(0, 0);
    none.sampleLists[0].clear();
    PresetInfo p = basicPreset();
    addLayer(p, "L", 0, 0, {none});
    std::unique_ptr<Program> program(buildProgramFromLegacyPreset(soft, p, false, nullptr));
    // An untouched SamplePlayer supplies the expected path, so the check does not fix what the
    // default is, only that the builder leaves it alone.
    std::unique_ptr<Element> fresh(ElementRegistry::instance().create("SamplePlayer"));
    EXPECT_EQ(dynamic_cast<SampleBasedOscillator&>(*keygroupAt(*program, 0, 0).getOscillators()[0])
                  .getSamplePath()
                  .toStdString(),
              dynamic_cast<SampleBasedOscillator&>(*fresh).getSamplePath().toStdString());
    EXPECT_EQ(stringOf(keygroupAt(*program, 0, 0), "DisplayName"), "");
}

// Effect 700 has no counterpart and is dropped without leaving a gap: ids 200, 700 and 100 give
// ZeqFilter followed directly by SimpleDelay. This differs from a keygroup's chain, where a null
// slot can remain.
TEST(LegacyPresetProgram, InsertEffectsKeepTheirRecordOrderAndSkipUnknownIds)
{
    PresetInfo p = basicPreset();
    EffectInfo filter;
    filter.effectId = 200;
    EffectInfo unknown;
    unknown.effectId = 700;
    EffectInfo delay;
    delay.effectId = 100;
    p.insertEffects[0] = std::make_shared<EffectInfo>(filter);
    p.insertEffects[1] = std::make_shared<EffectInfo>(unknown);
    p.insertEffects[2] = std::make_shared<EffectInfo>(delay);
    p.insertEffectCount = 3;
    std::unique_ptr<Program> program(buildProgramFromLegacyPreset(soft, p, false, nullptr));
    std::vector<std::string> types;
    for (ProcessingElement* e : program->getInsertEffects())
        types.push_back(e->getTypeName().toStdString());
    EXPECT_EQ(types, (std::vector<std::string>{"ZeqFilter", "SimpleDelay"}));
}

// Goes through readLegacyBankProgram, so the file header is checked too. Version 5 is accepted
// under both tags that presetFile can write, while 4 and 6, its neighbours on either side, give
// null.
TEST(LegacyPresetProgram, PresetFilesOfAnotherVersionOrTagGiveNoProgram)
{
    const juce::File folder = test::makeUniqueTempFolder("zeq-preset");
    ASSERT_TRUE(folder.isDirectory());
    test::LayerFixture layer;
    layer.info.name = "One";
    layer.keygroups = {keygroup(3, 0)};
    layer.samples = {{{{2, "Samples/one.wav"}}}};
    struct Case
    {
        int version;
        bool pr51;
        bool accepted;
    };
    for (const Case c : {Case{5, false, true}, Case{5, true, true}, Case{4, false, false}, Case{6, false, false}})
    {
        // Version 5 occurs twice, once per tag, so the suffix "a" or "b" keeps the two files
        // apart.
        const juce::File file = folder.getChildFile("p" + juce::String(c.version) + (c.pr51 ? "b" : "a") + ".prg");
        const std::string bytes = test::presetFile(basicPreset(), {}, {layer}, c.pr51, c.version);
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        std::unique_ptr<Program> program(
            readLegacyBankProgram(Path(file.getFullPathName().toRawUTF8()), false, nullptr));
        EXPECT_EQ(program != nullptr, c.accepted) << c.version;
        if (program)
        {
            ASSERT_EQ(program->getLayers().size(), 1u);
            EXPECT_EQ(keygroupAt(*program, 0, 0).getOscillators().size(), 1u);
        }
    }
    // A file that does not exist gives null as well, the same answer as a refused version.
    EXPECT_EQ(readLegacyBankProgram(Path(folder.getChildFile("missing.prg").getFullPathName().toRawUTF8()), false,
                                    nullptr),
              nullptr);
    folder.deleteRecursively();
}

// The curve rises steeply near zero: an input of 0.01 already reaches the middle of the output.
// Inputs outside the range are held at its ends, so 2 gives 1 and -1 gives 0.
TEST(LegacyPresetProgram, TheSkewCurveMapsItsPointsAndSymmetricRanges)
{
    EXPECT_NEAR(legacySkewCurve(0.01f, 0.98f, 0.0f, 1.0f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(legacySkewCurve(1.0f, 0.98f, 0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(legacySkewCurve(2.0f, 0.98f, 0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(legacySkewCurve(-1.0f, 0.98f, 0.0f, 1.0f), 0.0f);
    // For a range from -1 to 1 the curve is mirrored about the centre. Zero maps to 0.5, and 0.01
    // covers half of the upper half, 0.5 + 0.25 = 0.75, while -0.01 gives 0.25.
    EXPECT_FLOAT_EQ(legacySkewCurve(0.0f, 0.98f, -1.0f, 1.0f), 0.5f);
    EXPECT_NEAR(legacySkewCurve(0.01f, 0.98f, -1.0f, 1.0f), 0.75f, 1e-5f);
    EXPECT_NEAR(legacySkewCurve(-0.01f, 0.98f, -1.0f, 1.0f), 0.25f, 1e-5f);
    EXPECT_NEAR(legacyKeyFollowFactor(), 0.5017166f, 1e-6f);
    for (int w = -1; w <= 7; ++w)
    {
        // The index is shifted by one because the loop starts at -1. Waveforms 0 to 6 are the real
        // entries; -1 and 7 lie just outside and fall back to 0.
        const int expected[] = {0, 0, 2, 6, 1, 3, 4, 5, 0};
        EXPECT_EQ(legacyLfoWaveform(w), expected[w + 1]) << w;
    }
}

// Fine-tune fields of a damaged preset file whose sum leaves int's range (each at 2^30): read from
// the file, summed in 64 bits, and the oscillator takes the nearest end of its range.
TEST(LegacyPresetProgram, FineTuneOfADamagedFileIsClampedIntoItsRange)
{
    struct Case
    {
        int64_t keygroup, preset, layer;
        int expected;
    };
    // Each 2^30 fits a 32-bit field, but three of them make 3221225472, beyond the largest int of
    // 2147483647, and a wrapped sum would be negative and end at -100. The third row sums to 105
    // and is cut to 100; the last stays inside at 30 - 3 + 5 = 32.
    const Case cases[] = {{int64_t{1} << 30, int64_t{1} << 30, int64_t{1} << 30, 100},
                          {-(int64_t{1} << 30), -(int64_t{1} << 30), -(int64_t{1} << 30), -100},
                          {90, 20, -5, 100},
                          {30, -3, 5, 32}};
    for (const Case& c : cases)
    {
        PresetInfo p = basicPreset();
        p.fineTune = static_cast<int32_t>(c.preset);
        test::LayerFixture layer;
        layer.info.name = "Pads";
        layer.info.fineTune = static_cast<int32_t>(c.layer);
        KeygroupInfo k = keygroup(3, 0);
        k.fineTune = static_cast<int32_t>(c.keygroup);
        layer.keygroups = {k};
        test::ByteStream stream(test::presetFile(p, {}, {layer}));
        // readLegacyPreset starts after the tag and the two 32-bit words that follow it, 4 + 4 + 4
        // = 12 bytes. The caller has to skip them first.
        stream.setPosition(12);
        PresetInfo read;
        ASSERT_TRUE(readLegacyPreset(stream, read));
        std::unique_ptr<Program> program(buildProgramFromLegacyPreset(soft, read, false, nullptr));
        ASSERT_NE(program, nullptr);
        Keygroup& first = keygroupAt(*program, 0, 0);
        EXPECT_EQ(intOf(*first.getOscillators().at(0), "FineTune"), c.expected) << c.keygroup;
    }
}

} // namespace
} // namespace zeq

namespace zeq
{
namespace
{

// A preset whose layers each claim 1024 keygroups: real chunks first, then four zero bytes for every
// keygroup claimed beyond them, as a small file can.
std::string presetClaimingKeygroups(int layers, int realKeygroups)
{
    test::BigEndianWriter w;
    w.tag("mult");
    w.int32(0);
    w.int32(5);
    test::writePresetChunk(w, PresetInfo(), false, {});
    w.int32(layers);
    KeygroupInfo k;
    k.highKey = 127;
    k.highVelocity = 127;
    for (int l = 0; l < layers; ++l)
    {
        test::writeLayer(w, LayerInfo());
        // The claimed count is the maximum whatever realKeygroups is. That mismatch is what the
        // test is about.
        w.int32(LayerInfo::maxKeygroups);
        for (int i = 0; i < realKeygroups; ++i)
            test::writeKeygroup(w, k);
        // Four zero bytes stand in for every claimed keygroup that has no chunk. With one real
        // keygroup that is 1023 * 4 = 4092 bytes, so the stream does not simply end early.
        w.zeros(4 * static_cast<size_t>(LayerInfo::maxKeygroups - realKeygroups));
    }
    return w.bytes;
}

// Memory and keygroup counts must follow what the file contains and not the number it states. Both
// the read and the build run inside the measured call, so neither step can reserve room for the
// claim unnoticed.
TEST(LegacyPresetProgram, KeygroupsClaimedOverBytesThatHoldNoneAreNeitherReadNorBuilt)
{
    struct Case
    {
        int layers;
        int realKeygroups;
    };
    {
        // The first build of a process sets up the engine's tables: not what a file costs.
        const std::string bytes = presetClaimingKeygroups(1, 1);
        test::ByteStream stream(bytes);
        stream.setPosition(12);
        PresetInfo preset;
        readLegacyPreset(stream, preset);
        std::unique_ptr<Program> first(buildProgramFromLegacyPreset(Path("p.prg"), preset, false, nullptr));
        ASSERT_NE(first, nullptr);
    }
    for (const Case c : {Case{2, 0}, Case{1, 1}, Case{3, 2}})
    {
        // The file's bytes and the PresetInfo itself are created before the measurement, so the
        // sum covers only what reading and building allocate.
        const std::string bytes = presetClaimingKeygroups(c.layers, c.realKeygroups);
        zeqtest::AllocatedBytes heap;
        std::unique_ptr<Program> program;
        auto preset = std::make_unique<PresetInfo>();
        ASSERT_TRUE(heap.measure(
            [&]
            {
                test::ByteStream stream(bytes);
                stream.setPosition(12);
                readLegacyPreset(stream, *preset);
                program.reset(buildProgramFromLegacyPreset(Path("p.prg"), *preset, false, nullptr));
            }));
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(preset->layerCount, c.layers);
        // The reader replaces the claimed 1024 with the number of keygroups it found, so the
        // builder can rely on the count.
        for (int l = 0; l < c.layers; ++l)
            EXPECT_EQ(preset->layers[static_cast<size_t>(l)]->keygroupCount, c.realKeygroups);
        ASSERT_EQ(program->getLayers().size(), static_cast<size_t>(c.layers));
        for (Layer* layer : program->getLayers())
            EXPECT_EQ(layer->getKeygroups().size(), static_cast<size_t>(c.realKeygroups));
        // What a keygroup costs is paid for keygroups the file holds: every 830-byte chunk.
        const size_t bound = 128 * bytes.size() + (1u << 20);
        std::printf("%d layers, %d keygroups each: %zu bytes of file, %zu bytes allocated\n", c.layers,
                    c.realKeygroups, bytes.size(), heap.sum());
        // The limit grows with the file. For two layers with no real keygroup the 8192 zero bytes
        // allow 1 MiB, plus the fixed 1 MiB, so little more than 2 MiB is available for 2048
        // claimed keygroups, about 1 KiB each.
        EXPECT_LT(heap.sum(), bound);
    }
}

} // namespace
} // namespace zeq
