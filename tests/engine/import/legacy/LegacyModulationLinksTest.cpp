/*
 * Exercises the translation of numeric modulation source ids into source names and the links built
 * from them. An id is looked up in the preset or the multi table and gives a source and, for some
 * ids, a second source that scales the first. Adding a link puts a named connection on a parameter
 * of an element; the scaling source becomes a further connection on the Ratio of that link. The
 * last test covers a parameter that cannot take a link at all.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/import/legacy/LegacyModulationLinks.h"
#include "engine/import/ImportTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace zeq
{
namespace
{

TEST(LegacyModulationLinks, BothSourceTablesNameTheirSources)
{
    // One id with the expected text from each table: the source itself, then the modulator that
    // scales its ratio.
    struct Row
    {
        int id;
        const char* preset;
        const char* multi;
        const char* presetRatio;
        const char* multiRatio;
    };
    // Ids up to 20 read alike in both tables, while 21, 22 and 24 to 29 differ. Several ids share
    // a source: 4, 11 and 24 are all LFO1 in a preset and differ in what scales it, which is
    // nothing, controller 1 or channel aftertouch.
    const Row rows[] = {
        {-1, "", "", "", ""},
        {0, "$Keygroup/Pitch Env", "$Keygroup/Pitch Env", "", ""},
        {1, "$Keygroup/Pitch Env", "$Keygroup/Pitch Env", "", ""},
        {2, "$Keygroup/Amp. Env", "$Keygroup/Amp. Env", "", ""},
        {3, "$Keygroup/Filter Env", "$Keygroup/Filter Env", "", ""},
        {4, "$Keygroup/LFO1", "$Keygroup/LFO1", "", ""},
        {5, "$Keygroup/LFO2", "$Keygroup/LFO2", "", ""},
        {6, "@VoiceParam KeyFollow", "@VoiceParam KeyFollow", "", ""},
        {7, "@PitchBend", "@PitchBend", "", ""},
        {8, "@ChanAfterTouch", "@ChanAfterTouch", "", ""},
        {9, "@VoiceParam Velocity", "@VoiceParam Velocity", "", ""},
        {10, "@MIDI CC 74", "@MIDI CC 74", "", ""},
        {11, "$Keygroup/LFO1", "$Keygroup/LFO1", "@MIDI CC 1", "@MIDI CC 1"},
        {12, "$Keygroup/LFO2", "$Keygroup/LFO2", "@MIDI CC 1", "@MIDI CC 1"},
        {13, "@MIDI CC 1", "@MIDI CC 1", "", ""},
        {14, "@Alternate", "@Alternate", "", ""},
        {15, "@Random", "@Random", "", ""},
        {16, "$Program/GlobalLFO1", "$Program/GlobalLFO1", "", ""},
        {17, "$Program/GlobalLFO2", "$Program/GlobalLFO2", "", ""},
        {18, "$Program/GlobalLFO1", "$Program/GlobalLFO1", "@MIDI CC 1", "@MIDI CC 1"},
        {19, "$Program/GlobalLFO2", "$Program/GlobalLFO2", "@MIDI CC 1", "@MIDI CC 1"},
        {20, "@OrganPan", "@OrganPan", "", ""},
        {21, "@MIDI CC 34", "", "", ""},
        {22, "@PolyAfterTouch", "", "", ""},
        {23, "", "", "", ""},
        {24, "$Keygroup/LFO1", "", "@ChanAfterTouch", ""},
        {25, "$Keygroup/LFO2", "", "@ChanAfterTouch", ""},
        {26, "$Program/GlobalLFO1", "", "@ChanAfterTouch", ""},
        {27, "$Program/GlobalLFO2", "", "@ChanAfterTouch", ""},
        {28, "@VoiceParam Velocity", "", "", ""},
        {29, "@VoiceParam Velocity", "", "", ""},
        {30, "", "", "", ""},
        {1000, "", "", "", ""},
    };
    for (const Row& r : rows)
    {
        // The controller number 74 is passed for all rows, but it shows up in the text of id 10
        // alone.
        EXPECT_EQ(legacyModulationSource(r.id, 74, LegacySourceTable::Preset), String(r.preset)) << r.id;
        EXPECT_EQ(legacyModulationSource(r.id, 74, LegacySourceTable::Multi), String(r.multi)) << r.id;
        EXPECT_EQ(legacyRatioModulator(r.id, LegacySourceTable::Preset), String(r.presetRatio)) << r.id;
        EXPECT_EQ(legacyRatioModulator(r.id, LegacySourceTable::Multi), String(r.multiRatio)) << r.id;
    }
    // Ids 13 and 21 ignore the record's controller; id 10 prints it as an unsigned number.
    EXPECT_EQ(legacyModulationSource(13, 74, LegacySourceTable::Preset), String("@MIDI CC 1"));
    EXPECT_EQ(legacyModulationSource(10, 7, LegacySourceTable::Multi), String("@MIDI CC 7"));
    EXPECT_EQ(legacyModulationSource(21, 5, LegacySourceTable::Preset), String("@MIDI CC 34"));
}

TEST(LegacyModulationLinks, AWheelScaledLfoAddsTheLinkAndARatioConnectionOnIt)
{
    std::unique_ptr<Element> oscillator(ElementRegistry::instance().create("SamplePlayer"));
    ASSERT_NE(oscillator, nullptr);
    const unsigned pitch = oscillator->getParameterIdByName("Pitch");
    // Id 11 is LFO1 scaled by controller 1. The amount 0.5 belongs to the link, and the 74 has no
    // effect because this id does not use the record's controller.
    addLegacyModulationLink(*oscillator, 11, 0.5f, "PitchMod", pitch, 74, LegacySourceTable::Preset);
    const auto links = test::connectionsOf(*oscillator, "Pitch");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "PitchMod");
    EXPECT_EQ(links[0].source, "$Keygroup/LFO1");
    EXPECT_FLOAT_EQ(links[0].ratio, 0.5f);
    // The path is the parameter name after ">", then the link name. It yields the connection as an
    // element, which can therefore carry connections of its own.
    Element* connection = oscillator->findElement(">Pitch/PitchMod");
    ASSERT_NE(connection, nullptr);
    const auto ratio = test::connectionsOf(*connection, "Ratio");
    ASSERT_EQ(ratio.size(), 1u);
    EXPECT_EQ(ratio[0].source, "@MIDI CC 1");
    // The scaling connection has full strength. If the 0.5 were repeated here, the amount would be
    // applied twice.
    EXPECT_FLOAT_EQ(ratio[0].ratio, 1.0f);

    // Aftertouch scales id 24 in presets; a multi has no source for it and no ratio connection.
    std::unique_ptr<Element> keygroup(ElementRegistry::instance().create("Keygroup"));
    ASSERT_NE(keygroup, nullptr);
    const unsigned pan = keygroup->getParameterIdByName("Pan");
    // Same LFO as id 11, but with the aftertouch as its scaler, and on a keygroup instead of an
    // oscillator.
    addLegacyModulationLink(*keygroup, 24, 0.25f, "PanMod", pan, 0, LegacySourceTable::Preset);
    Element* panLink = keygroup->findElement(">Pan/PanMod");
    ASSERT_NE(panLink, nullptr);
    const auto aftertouch = test::connectionsOf(*panLink, "Ratio");
    ASSERT_EQ(aftertouch.size(), 1u);
    EXPECT_EQ(aftertouch[0].source, "@ChanAfterTouch");

    std::unique_ptr<Element> other(ElementRegistry::instance().create("Keygroup"));
    // Uses the pan id taken from the other keygroup, which relies on both elements of this type
    // numbering their parameters alike.
    addLegacyModulationLink(*other, 24, 0.25f, "PanMod", pan, 0, LegacySourceTable::Multi);
    const auto empty = test::connectionsOf(*other, "Pan");
    // The link is still added under the multi table, so the count stays 1 and just the scaling
    // connection is left out.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].source, "");
    EXPECT_TRUE(test::connectionsOf(*other->findElement(">Pan/PanMod"), "Ratio").empty());
}

TEST(LegacyModulationLinks, AParameterWithoutAnEnvelopeGetsNoConnection)
{
    std::unique_ptr<Element> oscillator(ElementRegistry::instance().create("SamplePlayer"));
    ASSERT_NE(oscillator, nullptr);
    // BaseNote is an int parameter that nothing modulates.
    const unsigned baseNote = oscillator->getParameterIdByName("BaseNote");
    // Rules out id 0, so that the checks below concern a parameter that was really found.
    ASSERT_NE(baseNote, 0u);
    // This is the condition under test: if BaseNote ever gains an envelope, the test stops here
    // and needs another parameter.
    ASSERT_EQ(oscillator->findParameterEnvelope(baseNote), nullptr);
    // Counting the children also catches an element added under some other name, which the path
    // lookup at the end would miss.
    const size_t children = oscillator->getChildren().size();
    addLegacyModulationLink(*oscillator, 11, 1.0f, "PitchMod", baseNote, 1, LegacySourceTable::Preset);
    EXPECT_EQ(oscillator->getChildren().size(), children);
    EXPECT_EQ(oscillator->findElement(">BaseNote/PitchMod"), nullptr);
}

} // namespace
} // namespace zeq
