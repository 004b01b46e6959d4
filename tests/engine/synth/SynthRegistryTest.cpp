/*
 * Checks what registerSynthTypes() leaves in the element registry and what parameters the synth
 * elements are built with. A table drives one test per type key: it looks the key up, compares the
 * stored type info, then creates the element and asks it for its type name. The other two tests
 * cover the class and initial state behind some keys, and parameter lookup by name on elements
 * built directly. Each test registers the types itself, so tests can run alone or in any order.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Metronome.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Part.h"
#include "engine/synth/PartsGroup.h"
#include "engine/synth/Program.h"
#include "engine/synth/SamplePlayback.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthTypes.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace zeq;

// One expected registry entry. extraFlag has no column because the test expects it to be true for
// each row.
struct Row
{
    const char* key;
    const char* display;
    int category;
    int subCategory;
    bool hidden;
};

class SynthTypeRows : public ::testing::TestWithParam<Row>
{
};

TEST_P(SynthTypeRows, AreRegisteredAsTheTableGivesThem)
{
    // Runs once per table row, often in the same process, so repeated registration has to leave
    // the same entries.
    registerSynthTypes();
    const Row row = GetParam();
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String(row.key));
    // Stops here when the key is missing, since the lines below dereference info. The key is
    // streamed into the message because gtest prints a struct without a printer as raw bytes.
    ASSERT_TRUE(info.has_value()) << row.key;
    // A blank display name in the table is the key.
    EXPECT_EQ(info->displayName, String(*row.display != 0 ? row.display : row.key));
    EXPECT_EQ(info->category, row.category);
    EXPECT_EQ(info->subCategory, row.subCategory);
    EXPECT_EQ(info->hidden, row.hidden);
    EXPECT_TRUE(info->extraFlag);
    // create() returns a raw pointer, and the unique_ptr deletes the element when the test ends.
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String(row.key)));
    ASSERT_NE(made, nullptr);
    // The type name has to equal the key even where the display name differs: MinBlepGenerator is
    // shown as "Analog" but still reports "MinBlepGenerator".
    EXPECT_EQ(made->getTypeName(), row.key);
}

// gtest numbers the cases by position, so the Synth row is case 0 and MinBlepGenerator case 9.
// Inserting a row shifts the later numbers, which matters to test filters that name them.
INSTANTIATE_TEST_SUITE_P(Synth, SynthTypeRows,
                         ::testing::Values(Row{"Synth", "", CategoryOther, 11, false},
                                           Row{"PartsGroup", "", CategoryOther, 11, true},
                                           Row{"Part", "", CategoryOther, 11, false},
                                           Row{"Program", "", CategoryOther, 11, false},
                                           Row{"Metronome", "", CategoryOther, 11, true},
                                           Row{"SamplePlayback", "", CategoryOther, 11, true},
                                           Row{"Layer", "", CategoryOther, 11, false},
                                           Row{"Keygroup", "", CategoryOther, 11, false},
                                           Row{"Dimension", "", CategoryOther, 11, true},
                                           Row{"MinBlepGenerator", "Analog", CategoryOscillator, 1, false}));

TEST(SynthTypeCreators, MakeTheElementsTheTableNames)
{
    registerSynthTypes();
    ElementRegistry& registry = ElementRegistry::instance();
    std::unique_ptr<Element> part(registry.create(String("Part")));
    auto* asPart = dynamic_cast<Part*>(part.get());
    ASSERT_NE(asPart, nullptr);
    EXPECT_EQ(asPart->getMidiPort(), 0);
    // A Part made by the registry starts at port 0 and channel -1, with no arguments from the
    // caller.
    EXPECT_EQ(asPart->getMidiChannel(), -1);
    std::unique_ptr<Element> playback(registry.create(String("SamplePlayback")));
    EXPECT_EQ(playback->getName(), "SamplePlayback");
    // SamplePlayback and Metronome have keys of their own, yet the elements made for them are
    // Programs or derived from Program.
    EXPECT_NE(dynamic_cast<Program*>(playback.get()), nullptr);
    std::unique_ptr<Element> metronome(registry.create(String("Metronome")));
    EXPECT_NE(dynamic_cast<Program*>(metronome.get()), nullptr);
    std::unique_ptr<Element> dimension(registry.create(String("Dimension")));
    // The element's own name is separate from the registry's display name, which is "Dimension"
    // for this type.
    EXPECT_EQ(dimension->getName(), "Layer Rules");
    // These keys give elements with an empty name, unlike SamplePlayback and Dimension above.
    for (const char* key : {"Layer", "Keygroup", "Program", "Synth"})
    {
        std::unique_ptr<Element> e(registry.create(String(key)));
        EXPECT_TRUE(e->getName().isEmpty()) << key;
    }
}

TEST(SynthParameters, ContainersAndOscillatorsCarryTheirParameters)
{
    registerSynthTypes();
    Keygroup keygroup(String("K"));
    // An id of 0 is taken to mean that no parameter has that name, so a renamed or dropped
    // parameter fails with its name in the message.
    for (const char* name : {"Gain", "Pan", "DisplayName", "BypassInsertFX", "LowKey", "HighKey",
                             "LowVelocity", "HighVelocity", "TriggerMode", "ExclusiveGroup", "Volume"})
        EXPECT_NE(keygroup.getParameterIdByName(name), 0u) << name;
    Part part(0, 0, true);
    for (const char* name :
         {"Gain", "Pan", "MidiInput", "Streaming", "BypassInsertFX", "OutputName", "Mute", "RestrictKeyRange",
          "RestrictVelocityRange", "LowKey", "HighKey", "LowVelocity", "HighVelocity"})
        EXPECT_NE(part.getParameterIdByName(name), 0u) << name;
    Program program;
    for (const char* name : {"Polyphony", "LoopProgram", "ProgramPath", "Streaming", "DisplayName", "Gain",
                             "TransposeOctaves", "TransposeSemiTones", "MemorySize"})
        EXPECT_NE(program.getParameterIdByName(name), 0u) << name;
    EXPECT_EQ(program.getPolyphony(), 64);
    Layer layer(String("L"));
    EXPECT_NE(layer.getParameterIdByName("PlayMode"), 0u);
    EXPECT_NE(layer.getParameterIdByName("Mute"), 0u);
    MinBlepGenerator generator;
    for (const char* name : {"BaseNote", "NoteTracking", "CoarseTune", "FineTune", "Gain", "Volume", "Pitch",
                             "Waveform", "DisplayName"})
        EXPECT_NE(generator.getParameterIdByName(name), 0u) << name;
    EXPECT_EQ(generator.getBaseNote(), 60);
    EXPECT_FLOAT_EQ(generator.getNoteTracking(), 1.0f);
    // The containers' descriptions carry the placeholder text.
    EXPECT_EQ(ParameterRegistry::instance().findFloat(BasicSynthElement::gainId()).descriptionText, "?????");
    // The registry is asked by the static parameter id, without going through an element.
    EXPECT_EQ(ParameterRegistry::instance().findString(BasicSynthElement::displayNameId()).descriptionText,
              "?????");
}

} // namespace
