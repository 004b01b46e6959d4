/*
 * Tests which control signal source names the synth containers offer and how a name is turned into
 * a source object. Lookups start at an element, prefer a source it already has, and otherwise
 * reach a container such as the program, which makes MIDI sources when they are first needed. The
 * last test covers the portamento connection that a keygroup gives an oscillator when it is added.
 * Sources are compared by pointer, so a second object with the same name would fail.
 */
#include "SynthTestSupport.h"

#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "engine/processing/modulation/MidiEventModulation.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "engine/synth/Part.h"
#include "engine/synth/PartsGroup.h"
#include "engine/synth/Synth.h"

#include <gtest/gtest.h>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// Starts from an empty vector for each element, so sizes and positions in the result depend on
// that element alone.
std::vector<String> namesOf(Element& element)
{
    std::vector<String> out;
    element.collectControlSignalSourceNames(out);
    return out;
}

TEST(SynthSourceNames, KeygroupListsItsNamesInOrder)
{
    registerSynthTypes();
    Keygroup keygroup(String("K"));
    const std::vector<String> names = namesOf(keygroup);
    // 128 controller names plus the 15 in rest make 143. The assertion also keeps the indexing
    // below within the vector.
    ASSERT_EQ(names.size(), 128u + 15u);
    // A controller's number is also its position, so "@MIDI CC 10" is expected at index 10.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(names[static_cast<std::size_t>(i)], String("@MIDI CC %1").arg(i));
    const char* rest[] = {"@Alternate",
                          "@OrganPan",
                          "@UnipolarRandom",
                          "@Random",
                          "@Unison",
                          "@UnipolarUnison",
                          "@PitchBend",
                          "@PolyAfterTouch",
                          "@ChanAfterTouch",
                          "@VoiceParam Velocity",
                          "@VoiceParam MonoVelocity",
                          "@VoiceParam ReleaseVelocity",
                          "@VoiceParam Key",
                          "@VoiceParam KeyFollow",
                          "@VoiceParam LinearKeyFollow"};
    // The fixed names follow the controllers: "@Alternate" at index 128 and "@VoiceParam
    // LinearKeyFollow" at 142.
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(names[128 + i], rest[i]) << i;
}

TEST(SynthSourceNames, ProgramPartGroupAndSynthListControllersPitchBendAndAftertouch)
{
    registerSynthTypes();
    Program program;
    Part part(0, 0, true);
    PartsGroup group;
    Synth synth;
    // The list type is spelled out because pointers to four different classes would not deduce to
    // one element type.
    for (Element* e : std::initializer_list<Element*>{&program, &part, &group, &synth})
    {
        const std::vector<String> names = namesOf(*e);
        // 128 controllers and two more names. A wrong count ends the whole test, so the elements
        // after it go unchecked in that run.
        ASSERT_EQ(names.size(), 130u) << e->getTypeName().c_str();
        EXPECT_EQ(names.front(), "@MIDI CC 0");
        EXPECT_EQ(names[127], "@MIDI CC 127");
        EXPECT_EQ(names[128], "@PitchBend");
        EXPECT_EQ(names[129], "@ChanAfterTouch");
    }
}

TEST(SynthSourceRules, AProgramMakesAMidiSourceOnDemandOnce)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    // The connection names a source that nobody has added, and the program is expected to supply
    // it.
    g->addConnection(connectionTo(BasicSynthElement::panId(), "@MIDI CC 10"), false);
    ControlSignalSource* made = rig.program->findControlSignalSourceByName(String("@MIDI CC 10"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isCreatedOnDemand());
    EXPECT_NE(dynamic_cast<MidiEventModulation*>(made), nullptr);
    // The same source for the other spelling, and for a second reader.
    EXPECT_EQ(rig.program->findControlSignalSource(String("@Midi CC 10"), false), made);
    // The lookup starts at the keygroup but has to return the program's object, not one made for
    // the keygroup.
    EXPECT_EQ(g->findControlSignalSource(String("@MIDI CC 10"), false), made);
    // The connection and the lookups under two spellings and from two levels leave exactly one
    // source in the program.
    EXPECT_EQ(rig.program->getControlSignalSources().size(), 1u);
}

TEST(SynthSourceRules, AnOwnSourceComesFirstAndUnknownNamesReachTheParent)
{
    ProgramRig rig;
    // Uses a name the program could also make a source for, so the check fails if the layer's own
    // source does not win.
    auto* own = new TestEnvelope(String("@PitchBend"));
    rig.layer->addControlSignalSource(own);
    EXPECT_EQ(rig.layer->findControlSignalSource(String("@PitchBend"), false), own);
    // A name no container makes a source for reaches the program and its parents, which have none.
    EXPECT_EQ(rig.layer->findControlSignalSource(String("@NoSuchSource"), false), nullptr);
    // "@VoiceParam " is a prefix of real keygroup names, but Loudness is not among them, so
    // matching the prefix alone must not produce a source.
    EXPECT_EQ(rig.program->findControlSignalSource(String("@VoiceParam Loudness"), false), nullptr);
    // Failed lookups leave nothing behind, and "@PitchBend" was answered by the layer without the
    // program making its own.
    EXPECT_EQ(rig.program->getControlSignalSources().size(), 0u);
}

TEST(SynthSourceRules, PartsAndSynthsMakeMidiSourcesToo)
{
    registerSynthTypes();
    Synth synth;
    auto* part = new Part(0, 0, true);
    synth.addPart(part);
    ControlSignalSource* onPart = part->findControlSignalSource(String("@ChanAfterTouch"), false);
    ASSERT_NE(onPart, nullptr);
    // The part sits inside a synth that could make the same source, but the source belongs to the
    // part where the lookup began.
    EXPECT_EQ(onPart->getParent(), part);
    ControlSignalSource* onSynth = synth.findControlSignalSource(String("@PitchBend"), true);
    ASSERT_NE(onSynth, nullptr);
    EXPECT_EQ(onSynth->getParent(), &synth);
    EXPECT_EQ(synth.findControlSignalSource(String("@NoSuchSource"), false), nullptr);
}

TEST(SynthSourceRules, KeygroupOscillatorsGetAPortamentoConnection)
{
    registerSynthTypes();
    Keygroup keygroup(String("K"));
    auto* oscillator = new DcOscillator();
    // Note tracking is set before the oscillator is added, and the same 0.5 is expected below as
    // the ratio of the connection made on adding.
    oscillator->setFloatParameter(Oscillator::noteTrackingId(), 0.5f);
    keygroup.addOscillator(oscillator);
    std::vector<String> names;
    oscillator->getConnections(Oscillator::pitchId(), names, 0);
    ASSERT_EQ(names.size(), 1u);
    // The list gives the short name, while the connection itself stores "$Layer/Portamento".
    EXPECT_EQ(names[0], "Portamento");
    // The static casts are unchecked, and front() needs a connection to exist, which the size
    // assertion above has established.
    auto* envelope = static_cast<ElementParamEnvelopeImpl*>(
        oscillator->findParameterInfoById(Oscillator::pitchId())->getEnvelope());
    auto* connection = static_cast<SignalConnectionImpl*>(envelope->getModulationConnections().front());
    EXPECT_EQ(connection->getSourceName(), "$Layer/Portamento");
    EXPECT_FLOAT_EQ(connection->getRatio(), 0.5f);
    // The keygroup made this connection without a request from the test, and it is marked as not
    // belonging in saved data.
    EXPECT_FALSE(connection->isSavedConnection());
}

} // namespace
