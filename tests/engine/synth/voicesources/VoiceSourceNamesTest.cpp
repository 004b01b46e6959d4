// The "@" names of the per-voice sources: each made once, by the container it belongs to, never
// saved and made again when a loaded program binds its connections; and voices that read every
// one of them and glide allocate nothing while they play.

#include "VoiceSourceProbe.h"

#include "support/AllocationCounter.h"

#include "engine/containers/ContainerTypes.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/modulation/MidiEventModulation.h"
#include "engine/synth/voicesources/AlternateModulation.h"
#include "engine/synth/voicesources/OrganPan.h"
#include "engine/synth/voicesources/Portamento.h"
#include "engine/synth/voicesources/RandomModulation.h"
#include "engine/synth/voicesources/UnisonModulation.h"
#include "engine/synth/voicesources/VoiceParameterEnvelope.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// The per-voice names a keygroup offers (its list without the controllers).
std::vector<String> voiceNames(Keygroup& keygroup)
{
    // The first 128 names in the list are the controllers. The copy starts after them and relies
    // on the list holding at least that many.
    std::vector<String> names;
    keygroup.collectControlSignalSourceNames(names);
    return std::vector<String>(names.begin() + 128, names.end());
}

std::string typeOf(const ControlSignalSource& source)
{
    return source.getTypeName().c_str();
}

TEST(VoiceSourceNames, EachNameTheKeygroupOffersIsMadeOnceByItsContainer)
{
    ProgramRig rig;
    Keygroup* keygroup = rig.addKeygroup(0, 127);
    const std::vector<String> names = voiceNames(*keygroup);
    ASSERT_EQ(names.size(), 15u);
    // The table has one entry for each of the 15 names; a name that is not in it makes the lookup
    // with at() throw, and the test fails.
    const std::map<std::string, std::string> types = {
        {"@Alternate", "AlternateModulation"},           {"@OrganPan", "OrganPan"},
        {"@UnipolarRandom", "RandomModulation"},         {"@Random", "RandomModulation"},
        {"@Unison", "UnisonModulation"},                 {"@UnipolarUnison", "UnisonModulation"},
        {"@PitchBend", "MidiEventModulation"},           {"@PolyAfterTouch", "MidiEventModulation"},
        {"@ChanAfterTouch", "MidiEventModulation"},      {"@VoiceParam Velocity", "VoiceParameterEnvelope"},
        {"@VoiceParam MonoVelocity", "VoiceParameterEnvelope"},
        {"@VoiceParam ReleaseVelocity", "VoiceParameterEnvelope"},
        {"@VoiceParam Key", "VoiceParameterEnvelope"},   {"@VoiceParam KeyFollow", "VoiceParameterEnvelope"},
        {"@VoiceParam LinearKeyFollow", "VoiceParameterEnvelope"}};
    // Taken before any connection is added, so the later check measures only what the names
    // themselves bring.
    const std::size_t layerSources = rig.layer->getControlSignalSources().size(); // its portamento
    int n = 0;
    for (const String& name : names)
    {
        const std::string text = name.c_str();
        keygroup->addConnection(connectionTo(BasicSynthElement::panId(), text.c_str(), 0.1f), false);
        // "@Alternate" belongs to the layer and the other names to the program. The casts give
        // both sides of the choice one common type.
        ProcessingElement* holder = text == "@Alternate" ? static_cast<ProcessingElement*>(rig.layer)
                                                         : static_cast<ProcessingElement*>(rig.program.get());
        // The source is looked up in the container expected to own it, so one made in the wrong
        // place is not found.
        ControlSignalSource* source = holder->findControlSignalSourceByName(name);
        ASSERT_NE(source, nullptr) << text;
        EXPECT_EQ(typeOf(*source), types.at(text)) << text;
        EXPECT_TRUE(source->isCreatedOnDemand()) << text;
        EXPECT_EQ(source->getParent(), holder) << text;
        // A second reader of the name gets the same source.
        EXPECT_EQ(keygroup->findControlSignalSource(name, true), source) << text;
        ++n;
    }
    // After two requests for each name, the layer has gained one source and the program holds the
    // other 14. A source made twice would raise one of these counts.
    EXPECT_EQ(rig.layer->getControlSignalSources().size(), layerSources + 1);
    EXPECT_EQ(rig.program->getControlSignalSources().size(), static_cast<std::size_t>(n - 1));
    // The polarities the names give.
    auto* random = static_cast<RandomModulation*>(rig.program->findControlSignalSourceByName(String("@Random")));
    EXPECT_TRUE(random->isBipolar());
    EXPECT_FALSE(rig.program->findControlSignalSourceByName(String("@UnipolarRandom"))->isBipolar());
    EXPECT_TRUE(rig.program->findControlSignalSourceByName(String("@Unison"))->isBipolar());
    EXPECT_FALSE(rig.program->findControlSignalSourceByName(String("@UnipolarUnison"))->isBipolar());
    EXPECT_TRUE(rig.program->findControlSignalSourceByName(String("@OrganPan"))->isBipolar());
    EXPECT_TRUE(rig.layer->findControlSignalSourceByName(String("@Alternate"))->isBipolar());
    // None of them is a registered element type.
    for (const char* type : {"VoiceParameterEnvelope", "RandomModulation", "AlternateModulation", "OrganPan",
                             "UnisonModulation", "Portamento"})
        EXPECT_EQ(ElementRegistry::instance().create(String(type)), nullptr) << type;
}

TEST(VoiceSourceNames, AnUnknownVoiceParamNameGoesOnToTheMidiSources)
{
    ProgramRig rig;
    EXPECT_EQ(rig.program->findControlSignalSource(String("@VoiceParam Pressure"), true), nullptr);
    // This is checked before the next lookup adds a source to the program. The unknown name must
    // leave nothing half made behind.
    EXPECT_TRUE(rig.program->getControlSignalSources().empty());
    EXPECT_NE(dynamic_cast<MidiEventModulation*>(rig.program->findControlSignalSource(String("@MIDI CC 1"), true)),
              nullptr);
    // A layer makes only "@Alternate"; it passes the rest to its program.
    ControlSignalSource* pan = rig.layer->findControlSignalSource(String("@OrganPan"), false);
    ASSERT_NE(pan, nullptr);
    // The request went to the layer, but the source must have the program as its parent.
    EXPECT_EQ(pan->getParent(), rig.program.get());
}

// Writes the element below a fresh root and returns the text, so a test can search it or parse it
// again.
std::string toText(Element& element)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext context;
    element.writeXml(*root, context);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

TEST(VoiceSourceNames, ASavedProgramHoldsNoneAndMakesThemAgainWhenLoaded)
{
    // The program is later created from its tag name, which needs the container types in the
    // registry.
    registerContainerTypes();
    ProgramRig rig;
    Keygroup* keygroup = rig.addKeygroup(0, 127);
    const std::vector<String> names = voiceNames(*keygroup);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        ConnectionRequest request = connectionTo(BasicSynthElement::panId(), names[i].c_str(), 0.1f);
        // All the connections go to the same parameter, so each gets a name of its own, from V0 to
        // V14.
        request.name = String("V%1").arg(static_cast<int>(i));
        keygroup->addConnection(request, false);
    }
    const std::string text = toText(*rig.program);
    // The opening bracket limits the search to elements. The names themselves do appear in the
    // text, as the connections' sources.
    for (const char* tag : {"<VoiceParameterEnvelope", "<RandomModulation", "<AlternateModulation", "<OrganPan",
                            "<UnisonModulation", "<Portamento", "<MidiEventModulation"})
        EXPECT_EQ(text.find(tag), std::string::npos) << tag << "\n" << text;
    // The connections are kept, naming their sources.
    EXPECT_NE(text.find("\"@VoiceParam LinearKeyFollow\""), std::string::npos);
    EXPECT_NE(text.find("\"@Alternate\""), std::string::npos);

    tinyxml2::XMLDocument document;
    // Loading starts from the text alone, in a second document, so nothing of the first program
    // can help it.
    ASSERT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement();
    ASSERT_NE(node, nullptr);
    std::unique_ptr<Element> loaded(ElementRegistry::instance().create(String(node->Name())));
    ASSERT_NE(loaded, nullptr);
    XmlLoadContext context;
    ASSERT_TRUE(loaded->readXml(*node, context, 0));
    // The sources are checked only after this call, when reading and initializing are both done.
    loaded->initialize();
    auto* program = dynamic_cast<Program*>(loaded.get());
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->getLayers().size(), 1u);
    Layer* layer = program->getLayers().front();
    EXPECT_EQ(layer->getControlSignalSources().size(), 2u); // its portamento and "@Alternate"
    EXPECT_NE(layer->findControlSignalSourceByName(String("@Alternate")), nullptr);
    // One of the names is "@Alternate", which the layer holds, so the program has one source fewer
    // than there are names.
    EXPECT_EQ(program->getControlSignalSources().size(), names.size() - 1);
    for (ControlSignalSource* source : program->getControlSignalSources())
        EXPECT_TRUE(source->isCreatedOnDemand());
}

TEST(VoiceSourceNames, VoicesReadingEveryOneAndGlidingAllocateNothing)
{
    // Without the hooks nothing would be counted, and the test would pass without proving
    // anything.
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    ProbeRig rig;
    // Four voices leave room for the three notes of the counted part.
    rig.program->setIntParameter(Program::polyphonyId(), 4);
    rig.layer->setIntParameter(Layer::playModeId(), Layer::PolyPortamento);
    for (const String& name : voiceNames(*rig.keygroup))
        rig.keygroup->addConnection(connectionTo(BasicSynthElement::panId(), name.c_str(), 0.01f), false);
    rig.probe->watch(rig.layer->getPortamento());
    rig.prepare();
    // Two notes are played and released before counting starts, so whatever is allocated on first
    // use is already there.
    rig.render({ProgramRig::on(60), ProgramRig::on(67, 90, 3)});
    rig.render({ProgramRig::off(60), ProgramRig::off(67, 9)});
    for (int i = 0; i < 8; ++i)
        rig.render();

    // The event lists are vectors and allocate when they are built, so they are made outside the
    // counted scope.
    const std::vector<EngineEvent> starts{ProgramRig::on(60), ProgramRig::on(64, 90, 11),
                                          ProgramRig::on(67, 80, 40)};
    const std::vector<EngineEvent> releases{ProbeRig::offWith(60, 30, 4), ProgramRig::off(64)};
    const std::vector<EngineEvent> none;
    // The samples of the first notes are dropped, so that the last check speaks only for the
    // counted blocks.
    rig.probe->samples.clear();
    zeqtest::AllocationCounter::clear();
    {
        // Counting covers this block alone: seven renders with three notes starting, two releases
        // and the blocks after them.
        zeqtest::AllocationCounter::Scope counting;
        rig.render(starts);
        rig.render(none);
        rig.render(releases);
        for (int i = 0; i < 4; ++i)
            rig.render(none);
    }
    // A refused voice would allocate nothing either, so the zero below means something only if all
    // the notes got a voice.
    EXPECT_EQ(rig.layer->getRefusedVoiceCount(), 0u);
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    // The probe must have recorded something, which shows that voices really rendered while the
    // allocations were counted.
    EXPECT_FALSE(rig.probe->samples.empty());
}

} // namespace
