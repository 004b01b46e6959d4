/*
 * Tests that synth elements can be written to XML and read back, and that old or malformed XML is
 * handled. toText() and fromText() wrap one element in a root node and turn it into text and back,
 * and the round trips compare the text of the copy with the text of the original. richProgram()
 * builds the tree they use. Version 0 selects the current format and -1 the legacy one, and the
 * damaged trees are read as both, then played and written again.
 */
#include "SynthTestSupport.h"
#include "TestSamplePlayer.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/BusRouter.h"
#include "engine/containers/ContainerTypes.h"
#include "engine/containers/EffectRack.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Part.h"
#include "engine/synth/Synth.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <string>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// Each call uses a new document and save context, so two equal trees should give equal text
// whatever was written before.
std::string toText(Element& element)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext context;
    element.writeXml(*root, context);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // The printer owns the characters, and converting them to std::string copies them before it is
    // destroyed.
    return printer.CStr();
}

// Builds the element named by the first child of the root. Returns null for text that does not
// parse, for an empty root or for a tag the registry cannot create, and in those cases leaves ok
// untouched.
std::unique_ptr<Element> fromText(const std::string& text, int version = 0, bool* ok = nullptr)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement();
    if (node == nullptr)
        return nullptr;
    // The tag name serves as the registry key, so a type has to be registered before text that
    // names it is read.
    std::unique_ptr<Element> element(ElementRegistry::instance().create(String(node->Name())));
    if (!element)
        return nullptr;
    XmlLoadContext context;
    // A failed read is only reported through ok. The element is still returned with whatever it
    // took in, which the damaged trees rely on.
    const bool read = element->readXml(*node, context, version);
    if (ok != nullptr)
        *ok = read;
    // Runs after the whole tree has been read, so the children are in place by then.
    element->initialize();
    return element;
}

// Registers the synth types, the container types such as EffectRack, and the test player.
// fromText() would return null for an unregistered root type.
struct SynthXml : ::testing::Test
{
    SynthXml()
    {
        registerSynthTypes();
        registerContainerTypes();
        registerTestSamplePlayer();
    }
};

// Builds a program with two layers, effects, routing, two kinds of oscillator and a key switch.
// Values such as polyphony 16, where a new program has 64, make a setting lost in saving show up
// after loading.
std::unique_ptr<Program> richProgram()
{
    auto program = std::make_unique<Program>();
    program->setName(String("Piano"));
    program->setDisplayName(String("Grand Piano"));
    program->setIntParameter(Program::polyphonyId(), 16);
    program->setIntParameter(Program::transposeOctavesId(), -1);
    program->setIntParameter(Program::transposeSemitonesId(), 5);
    program->setBoolParameter(Program::loopProgramId(), true);
    program->setPath(String("/programs/piano.zeqp"));

    // Left unnamed on purpose for the test: the copy is expected to have a layer called "Layer 1",
    // so the name comes from the program.
    auto* layer = new Layer(String(""));
    program->addLayer(layer);
    layer->setIntParameter(Layer::playModeId(), Layer::MonoRetrigger);
    layer->setFloatParameter(BasicSynthElement::gainId(), 0.7f);
    layer->addInsertEffect(new EffectRack(String("EffectRack"), String("")));
    auto* aux = new AuxEffect(String(""));
    aux->setBoolParameter(AuxEffect::preInsertId(), false);
    layer->addAuxEffect(aux);
    auto* router = new BusRouter(String(""));
    router->setStringParameter(BusRouter::destinationId(), String("../Main Out"));
    router->setFloatParameter(BusRouter::gainId(), 0.5f);
    layer->addBusRouter(router);

    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    keygroup->setLowKey(36);
    keygroup->setHighKey(72);
    keygroup->setLowVelocity(10);
    keygroup->setHighVelocity(100);
    keygroup->setIntParameter(Keygroup::triggerModeId(), 1);
    keygroup->setIntParameter(Keygroup::exclusiveGroupId(), 3);
    keygroup->setFloatParameter(Keygroup::volumeId(), 0.8f);
    keygroup->setFloatParameter(BasicSynthElement::panId(), -0.25f);
    keygroup->setBoolParameter(HasInsertEffectsInterface::bypassInsertFXId(), true);
    auto* generator = new MinBlepGenerator();
    generator->setIntParameter(MinBlepGenerator::waveformId(), 3);
    generator->setBaseNote(48);
    generator->setIntParameter(Oscillator::coarseTuneId(), -2);
    generator->setIntParameter(Oscillator::fineTuneId(), 15);
    keygroup->addOscillator(generator);
    // The second oscillator is of another class than the first, so the reader has to restore both
    // the types and their order.
    auto* player = new TestSamplePlayer();
    player->followsSample = false;
    player->playbackOptions.start = 4;
    player->playbackOptions.end = 400;
    player->playbackOptions.hasLoop = true;
    // The loop from 100 to 300 lies inside the playback range from 4 to 400.
    player->playbackOptions.loop = SampleLoop(SampleLoop::forward, 100, 300);
    keygroup->addOscillator(player);
    keygroup->addInsertEffect(new EffectRack(String("EffectRack"), String("")));

    // A second layer gives the key switch below something to choose between.
    auto* second = new Layer(String(""));
    program->addLayer(second);
    auto* other = new Keygroup(String(""));
    second->addKeygroup(other);
    other->setOscillator(new MinBlepGenerator());

    auto* dimension = new Dimension();
    // The root selects by key switch, and each child carries one key and one layer: 24 for the
    // first layer, 26 for the second.
    dimension->getRoot().setType(DimensionNode::KeySwitch);
    for (Layer* target : {layer, second})
    {
        auto* node = new DimensionNode();
        // The node refers to a layer that the program holds, so loading has to find the matching
        // layer in the new tree.
        node->addTarget(target);
        node->setProperties(KeySwitchDimensionProperties{target == layer ? 24 : 26});
        dimension->getRoot().addChild(node);
    }
    // The dimension is added after both layers it refers to.
    program->addEventProcessor(dimension);
    return program;
}

// Compares the text first, then single values. Equal text alone would not notice a setting that is
// left out of both writings, and the getters catch that.
TEST_F(SynthXml, AProgramRoundTripsWithEverythingItHolds)
{
    std::unique_ptr<Program> program = richProgram();
    const std::string first = toText(*program);
    bool ok = false;
    std::unique_ptr<Element> read = fromText(first, 0, &ok);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(ok);
    auto* copy = dynamic_cast<Program*>(read.get());
    ASSERT_NE(copy, nullptr);
    // The copy is written before any getter is called, so the comparison sees it just as it was
    // loaded.
    EXPECT_EQ(toText(*copy), first);

    EXPECT_EQ(copy->getDisplayName(), "Grand Piano");
    EXPECT_EQ(copy->getPolyphony(), 16);
    EXPECT_EQ(copy->getProgramPath(), "/programs/piano.zeqp");
    ASSERT_EQ(copy->getLayers().size(), 2u);
    Layer* layer = copy->getLayers()[0];
    // The generated name has to survive loading without a second number being added to it.
    EXPECT_EQ(layer->getName(), "Layer 1");
    EXPECT_EQ(layer->getPlayMode(), Layer::MonoRetrigger);
    EXPECT_EQ(layer->getInsertEffects().size(), 1u);
    ASSERT_EQ(layer->getAuxEffects().size(), 1u);
    EXPECT_FALSE(layer->getAuxEffects()[0]->isPreInsert());
    // The effect was created without a name, so "Aux0" was given to it inside the layer.
    EXPECT_EQ(layer->getAuxEffects()[0]->getName(), "Aux0");
    ASSERT_EQ(layer->getBusRouters().size(), 1u);
    EXPECT_EQ(layer->getBusRouters()[0]->getDestination(), "../Main Out");
    ASSERT_EQ(layer->getKeygroups().size(), 1u);
    Keygroup* keygroup = layer->getKeygroups()[0];
    EXPECT_EQ(keygroup->getLowKey(), 36);
    EXPECT_EQ(keygroup->getHighKey(), 72);
    EXPECT_EQ(keygroup->getLowVelocity(), 10);
    EXPECT_EQ(keygroup->getHighVelocity(), 100);
    EXPECT_EQ(keygroup->getTriggerMode(), 1);
    EXPECT_EQ(keygroup->getExclusiveGroup(), 3);
    EXPECT_TRUE(keygroup->isInsertFXBypassed());
    ASSERT_EQ(keygroup->getOscillators().size(), 2u);
    auto* generator = dynamic_cast<MinBlepGenerator*>(keygroup->getOscillators()[0]);
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->getIntParameter(MinBlepGenerator::waveformId()), 3);
    EXPECT_EQ(generator->getBaseNote(), 48);
    EXPECT_EQ(generator->getCoarseTune(), -2);
    EXPECT_EQ(generator->getFineTune(), 15);
    // Loading has to restore the link from the oscillator to its keygroup, and it must point to
    // the copy's keygroup.
    EXPECT_EQ(generator->getKeygroup(), keygroup);
    auto* player = dynamic_cast<TestSamplePlayer*>(keygroup->getOscillators()[1]);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->followsSample);
    EXPECT_EQ(player->playbackOptions.end, 400u);
    EXPECT_TRUE(player->playbackOptions.hasLoop);
    EXPECT_EQ(player->playbackOptions.loop.end, 300u);
    ASSERT_EQ(copy->getEventProcessors().size(), 1u);
    auto* dimension = dynamic_cast<Dimension*>(copy->getEventProcessors()[0]);
    ASSERT_NE(dimension, nullptr);
    EXPECT_EQ(dimension->getName(), "Layer Rules");
    ASSERT_EQ(dimension->getRoot().getChildren().size(), 2u);
    EXPECT_EQ(dimension->getRoot().getType(), DimensionNode::KeySwitch);
    // The children keep their order, so index 1 is the node made for the second layer, with key
    // 26.
    EXPECT_EQ(dimension->getRoot().getChildren()[1]->getKeySwitchProperties().key, 26);
    ASSERT_EQ(dimension->getRoot().getChildren()[1]->getTargets().size(), 1u);
    // Compares pointers, so the target must be the copy's own second layer. The original program
    // is still alive here, and a reference to its layer would fail.
    EXPECT_EQ(dimension->getRoot().getChildren()[1]->getTargets()[0], copy->getLayers()[1]);
}

// Puts the rich program inside a part, so nesting is tested one level deeper. The key range
// restriction and low key 20 are covered only by the text comparison, as no getter below reads
// them.
TEST_F(SynthXml, ASynthWithPartsRoundTrips)
{
    Synth synth;
    auto* part = new Part(1, 3, false);
    part->setBoolParameter(Part::restrictKeyRangeId(), true);
    part->setIntParameter(Part::lowKeyId(), 20);
    part->setBoolParameter(Part::muteId(), true);
    part->setStringParameter(Part::outputNameId(), String("Out 3"));
    // release() gives up the unique_ptr's hold on the program, and the part receives the raw
    // pointer.
    part->setProgram(richProgram().release());
    synth.addPart(part);
    const std::string first = toText(synth);
    std::unique_ptr<Element> read = fromText(first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(toText(*read), first);
    auto* copy = dynamic_cast<Synth*>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getMembers().size(), 1u);
    auto* partCopy = dynamic_cast<Part*>(copy->getMembers()[0]);
    ASSERT_NE(partCopy, nullptr);
    EXPECT_EQ(partCopy->getMidiPort(), 1);
    EXPECT_EQ(partCopy->getMidiChannel(), 3);
    EXPECT_TRUE(partCopy->isMuted());
    EXPECT_EQ(partCopy->getOutputName(), "Out 3");
    ASSERT_NE(partCopy->getProgram(), nullptr);
    EXPECT_EQ(partCopy->getProgram()->getLayers().size(), 2u);
}

// Legacy text has a Tune in semitones with a fraction, beside whole semitones and cents. Reading
// it folds the three into coarse and fine values.
TEST_F(SynthXml, LegacyOscillatorTuningIsReadInCents)
{
    bool ok = false;
    // Tune 2.5 is 2 semitones and 50 cents. Adding CoarseTune 1 and FineTune 10 gives the 3 and 60
    // expected below.
    std::unique_ptr<Element> read = fromText(
        "<ZEQ4><MinBlepGenerator Name=\"O\" Tune=\"2.5\" CoarseTune=\"1\" FineTune=\"10\"/></ZEQ4>", -1, &ok);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(ok);
    auto* generator = dynamic_cast<MinBlepGenerator*>(read.get());
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->getCoarseTune(), 3);
    EXPECT_EQ(generator->getFineTune(), 60);
    // The split goes toward zero: -0.25 becomes 0 semitones and -25 cents, not -1 and 75.
    read = fromText("<ZEQ4><MinBlepGenerator Name=\"O\" Tune=\"-0.25\"/></ZEQ4>", -1);
    EXPECT_EQ(static_cast<MinBlepGenerator*>(read.get())->getCoarseTune(), 0);
    EXPECT_EQ(static_cast<MinBlepGenerator*>(read.get())->getFineTune(), -25);
    // The current form keeps whole semitones and cents as they are.
    read = fromText("<ZEQ4><MinBlepGenerator Name=\"O\" CoarseTune=\"-7\" FineTune=\"33\"/></ZEQ4>", 0);
    EXPECT_EQ(static_cast<MinBlepGenerator*>(read.get())->getCoarseTune(), -7);
    EXPECT_EQ(static_cast<MinBlepGenerator*>(read.get())->getFineTune(), 33);
}

// In this form children sit directly under their parent, without the Layers, Keygroups and
// Oscillators nodes around them, so each tag alone has to decide what is created and where it
// goes.
TEST_F(SynthXml, LegacyChildrenAreCreatedByTheirTags)
{
    std::unique_ptr<Element> read =
        fromText("<ZEQ4><Program Name=\"P\"><Layer Name=\"L\"><Keygroup Name=\"K\" LowKey=\"10\">"
                 "<MinBlepGenerator Name=\"O\" Waveform=\"2\"/></Keygroup></Layer></Program></ZEQ4>",
                 -1);
    auto* program = dynamic_cast<Program*>(read.get());
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->getLayers().size(), 1u);
    ASSERT_EQ(program->getLayers()[0]->getKeygroups().size(), 1u);
    Keygroup* keygroup = program->getLayers()[0]->getKeygroups()[0];
    EXPECT_EQ(keygroup->getLowKey(), 10);
    ASSERT_EQ(keygroup->getOscillators().size(), 1u);
    EXPECT_EQ(keygroup->getOscillators()[0]->getIntParameter(MinBlepGenerator::waveformId()), 2);
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from SynthXml.
class DamagedTrees : public SynthXml, public ::testing::WithParamInterface<const char*>
{
};

// Expects no particular sound or values. The test passes if reading, playing, writing and
// destroying the tree complete without a crash.
TEST_P(DamagedTrees, AreSurvived)
{
    // The trees are laid out in the current form, but the legacy reader has to cope with them as
    // well.
    for (int version : {0, -1})
    {
        std::unique_ptr<Element> read = fromText(GetParam(), version);
        // A null result is an acceptable answer to damaged input, and nothing is left to play.
        if (!read)
            continue;
        // The trees start with different types, so the test works through the base class that has
        // the bus and render calls.
        auto* element = dynamic_cast<ProcessingElement*>(read.get());
        ASSERT_NE(element, nullptr);
        RenderContext context;
        float left[64] = {}, right[64] = {};
        float* pointers[2] = {left, right};
        Bus out(Bus::mainOut, 2, 64, pointers);
        element->setBus(0, &out);
        element->prepareTree(48000.0f, 64);
        // The note starts at frame 0 and ends at frame 10 in each block. Three blocks let voices
        // from one block meet the events of the next.
        for (int block = 0; block < 3; ++block)
        {
            EngineEventList events(context.getBlockArena());
            events.push_back(fromMidi(0, NoteOnEvent, -1, -1, 60, 100));
            events.push_back(fromMidi(10, NoteOffEvent, -1, -1, 60, 0));
            element->handleEventBlock(context, events, 64);
            // Same order as in ProgramRig::render(): events, channel pointers, prepare, render,
            // end of block.
            out.setChannelPointers(pointers);
            out.prepare(nullptr, 64);
            element->render(context, 64);
            context.endBlock(64);
        }
        // The text is thrown away. The call only checks that a damaged tree can still be written.
        toText(*read);
        // out is declared after read and so is destroyed first. Detaching it keeps the element
        // from holding a pointer to a dead bus while it is being destroyed.
        element->setBus(0, nullptr);
    }
}

// The trees are well-formed XML with wrong content: children of the wrong type, a negative
// polyphony, a key range from 90 down to 10, a target naming a layer that does not exist, a router
// path that climbs above the root, and a loop that ends before it starts. A new case needs the
// ZEQ4 root with the element as its first child.
INSTANTIATE_TEST_SUITE_P(
    Trees, DamagedTrees,
    ::testing::Values(
        "<ZEQ4><Program Name=\"P\" "
        "Polyphony=\"-5\"><Layers><Keygroup/><Layer/><Program/></Layers></Program></ZEQ4>",
        "<ZEQ4><Layer Name=\"L\"><Keygroups><Keygroup LowKey=\"90\" HighKey=\"10\"><Oscillators><Layer/>"
        "<MinBlepGenerator Waveform=\"99\" "
        "BaseNote=\"-4\"/></Oscillators></Keygroup></Keygroups></Layer></ZEQ4>",
        "<ZEQ4><Program><EventProcessors><Dimension><Node Type=\"7\"><Node Position=\"x\"><Target/>"
        "<Target Name=\"NoSuchLayer\"/></Node><Node><Node><Node/></Node></Node></Node></Dimension>"
        "</EventProcessors><Layers><Layer/></Layers></Program></ZEQ4>",
        "<ZEQ4><Synth><Parts><Part MidiInput=\"999\"><Program><Inserts><EmptyInsert/><Keygroup/></Inserts>"
        "<AuxEffects><Layer/></AuxEffects><BusRouters><BusRouter Destination=\"../../../../x\"/></BusRouters>"
        "</Program></Part><Synth/></Parts></Synth></ZEQ4>",
        "<ZEQ4><Keygroup><Oscillators><TestSamplePlayer SamplePath=\"$VV_Nowhere/a\"><PlaybackOptions "
        "Start=\"-1\"><Loop Start=\"9\" End=\"2\"><CrossFade Length=\"99999\" "
        "X=\"nan\"/></Loop></PlaybackOptions>"
        "</TestSamplePlayer></Oscillators></Keygroup></ZEQ4>"));

} // namespace
