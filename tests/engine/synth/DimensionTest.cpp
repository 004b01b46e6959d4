/*
 * Plays notes through a program of two layers and counts the voices each one starts, to show how a
 * Dimension routes notes by controller value, key switch or cycle position. Each test picks the
 * root's type, adds children that target a layer, and prepares the rig before it renders. Voice
 * counts are compared as a pair, the rig's own layer first.
 */
#include "SynthTestSupport.h"

#include "engine/synth/Dimension.h"

#include <gtest/gtest.h>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// Two layers, one keygroup each; the dimension's children target one layer each.
struct DimensionRig : ProgramRig
{
    // The base rig brings the first layer. The second one is built by hand with its own
    // oscillator, so a note routed to it has something to sound. The dimension joins the program
    // last, and the tests then add children to its root.
    explicit DimensionRig(int type)
    {
        second = new Layer(String(""));
        program->addLayer(second);
        first = addKeygroup(0, 127);
        auto* keygroup = new Keygroup(String(""));
        second->addKeygroup(keygroup);
        keygroup->setOscillator(new DcOscillator());
        other = keygroup;
        dimension = new Dimension();
        dimension->getRoot().setType(type);
        program->addEventProcessor(dimension);
    }
    // The node is returned so that the caller can give it the properties that match the root's
    // type.
    DimensionNode* child(Layer* target)
    {
        auto* node = new DimensionNode();
        node->addTarget(target);
        dimension->getRoot().addChild(node);
        return node;
    }
    // Walks the whole pool and checks isActive first, so idle voices are not counted.
    static std::size_t count(const Layer& owner, const Keygroup& keygroup)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < owner.getPoolSize(); ++i)
            if (owner.getVoice(i).isActive() && owner.getVoice(i).getKeygroup() == &keygroup)
                ++n;
        return n;
    }
    std::pair<std::size_t, std::size_t> voices() const
    {
        return {count(*layer, *first), count(*second, *other)};
    }

    Layer* second = nullptr;
    Keygroup* first = nullptr;
    Keygroup* other = nullptr;
    Dimension* dimension = nullptr;
};

TEST(Dimension, ControllerRangeChoosesTheChildHoldingTheControllersValue)
{
    DimensionRig rig(DimensionNode::ControllerRange);
    rig.dimension->getRoot().setControllerProperties({1});
    rig.child(rig.layer)->setProperties(MidiCCDimensionProperties{0, 63});
    rig.child(rig.second)->setProperties(MidiCCDimensionProperties{64, 127});
    rig.prepare();
    // No controller event has come yet, and the note goes to the child for 0..63.
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{1, 0}));
    // Value 100 lies in 64..127, so the note after it starts in the second layer while key 60
    // holds its voice in the first.
    rig.render({fromMidi(0, ControllerEvent, -1, -1, 1, 100), ProgramRig::on(62, 100, 1)});
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{1, 1}));
    // The note-off reaches both layers.
    rig.render({ProgramRig::off(60), ProgramRig::off(62)});
    rig.render();
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(Dimension, KeySwitchSelectsWithoutSounding)
{
    DimensionRig rig(DimensionNode::KeySwitch);
    rig.child(rig.layer)->setProperties(KeySwitchDimensionProperties{24});
    rig.child(rig.second)->setProperties(KeySwitchDimensionProperties{25});
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{1, 0}));
    // Key 25 lies inside both keygroups' ranges yet starts no voice. The switch already holds for
    // key 64, two frames later in the same block.
    rig.render({ProgramRig::on(25), ProgramRig::on(64, 100, 2)});
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(rig.dimension->getSelectedChild(), 1);
}

TEST(Dimension, CycleMovesToTheNextChildByPositionAtEachNote)
{
    DimensionRig rig(DimensionNode::Cycle);
    // The child with position 2 is added first, so following the order of adding would give the
    // first note to the second layer. By position the notes go to layer, second, and then round to
    // layer again, which makes the pair {2, 1}.
    rig.child(rig.second)->setProperties(CycleDimensionProperties{2});
    rig.child(rig.layer)->setProperties(CycleDimensionProperties{1});
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{1, 0}));
    rig.render({ProgramRig::on(61)});
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{1, 1}));
    rig.render({ProgramRig::on(62)});
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{2, 1}));
}

TEST(Dimension, ALayerNoNodeTargetsTakesEveryNote)
{
    DimensionRig rig(DimensionNode::KeySwitch);
    rig.child(rig.layer)->setProperties(KeySwitchDimensionProperties{24});
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    // Only the first layer has a node, which the note reaches with no switch pressed; the second
    // layer sounds since no node claims it.
    EXPECT_EQ(rig.voices(), (std::pair<std::size_t, std::size_t>{1, 1}));
}

} // namespace
