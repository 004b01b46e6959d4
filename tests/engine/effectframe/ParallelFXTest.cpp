/*
 * Checks a frame that feeds copies of its input to several chains, adds the results and optionally
 * runs a post chain on the sum. The chains hold plain gains, so each expected output is the input
 * times a number such as 0.5 + 0.25 + 1 = 1.75. Outer parameters are linked to the inner gains,
 * and the tests follow a value from the outer id to the inner prototype, shared and cloned states.
 * The remaining tests cover saving, bus hand-over and the lifetime of the inner elements. An
 * effect is prepared and given its bus before it renders.
 */
#include "FrameTestElements.h"

#include "engine/elements/ElementXml.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"

#include <tinyxml2.h>

#include <boost/weak_ptr.hpp>

namespace zeq
{
namespace
{

using test::FrameGain;
using test::frameTestIds;
using test::TestBus;

// A parallel effect with three chains (0.5, 0.25 and an empty dry chain), each chain gain linked as
// "FrameGain%1", and optionally a post-chain gain.
class TestParallel : public ParallelFX
{
public:
    explicit TestParallel(bool withPost) : ParallelFX(String("TestParallel"), String("Parallel"))
    {
        const test::FrameTestIds& ids = frameTestIds();
        // The chains must exist before elements are added to them. The third stays empty and
        // passes its copy of the input through at gain 1.
        setChainCount(3);
        first = new FrameGain(0.5f, "First");
        second = new FrameGain(0.25f, "Second");
        addToChain(0, first);
        addToChain(1, second);
        std::vector<ParameterInfo<float>*> floats;
        std::vector<ParameterInfo<int>*> ints;
        std::vector<ParameterInfo<bool>*> bools;
        std::vector<ParameterInfo<String>*> strings;
        // Chain numbers differ between the two calls: addToChain counts from 0, while the link
        // functions count from 1 and use 0 for the post chain. Here 1 means the chain that holds
        // first.
        linkFloatParameter(floats, 1, 0, ids.gain, ids.outerGain[0]);
        linkFloatParameter(floats, 2, 0, ids.gain, ids.outerGain[1]);
        linkIntParameter(ints, 1, 0, ids.mode, ids.outerMode);
        linkBoolParameter(bools, 2, 0, ids.invert, ids.outerInvert);
        linkStringParameter(strings, 1, 0, ids.label, ids.outerLabel);
        if (withPost)
        {
            post = new FrameGain(2.0f, "Post");
            addToPostChain(post);
            linkFloatParameter(floats, 0, 0, ids.gain, ids.outerGain[2]);
        }
        registerParameters(String("TestParallel"), &floats, &bools, &ints, &strings);
        // The outer defaults reached the inner states at registration; the fixed values again.
        setFloatParameter(ids.outerGain[0], 0.5f);
        setFloatParameter(ids.outerGain[1], 0.25f);
        if (withPost)
            setFloatParameter(ids.outerGain[2], 2.0f);
    }

    // Plain pointers for looking inside; the frame owns the elements, so these dangle once it is
    // destroyed.
    FrameGain* first = nullptr;
    FrameGain* second = nullptr;
    FrameGain* post = nullptr;
};

struct Rig
{
    explicit Rig(bool withPost, std::uint32_t channels = 2, std::uint32_t frames = 64)
        : bus(channels, frames), fx(std::make_unique<TestParallel>(withPost))
    {
        fx->prepareTree(48000.0f, static_cast<int>(frames));
        fx->setBus(0, &bus.bus);
    }
    // The effect holds a pointer to the bus, so it is destroyed here, before the members go.
    ~Rig() { fx.reset(); }
    // The seed differs per channel, so swapped channels would show up. The copy in input is needed
    // because rendering overwrites the bus.
    void fill(unsigned seed)
    {
        for (std::size_t c = 0; c < bus.samples.size(); ++c)
        {
            const std::vector<float> x = zeqtest::noise(bus.samples[c].size(), seed + static_cast<unsigned>(c));
            std::copy(x.begin(), x.end(), bus.samples[c].begin());
        }
        input = bus.samples;
    }
    // Renders whatever the bus holds. Without a new fill the next call processes the previous
    // output again.
    void block()
    {
        bus.sounding(static_cast<std::uint32_t>(bus.samples[0].size()));
        fx->render(context, static_cast<unsigned>(bus.samples[0].size()));
        context.endBlock(bus.samples[0].size());
    }

    RenderContext context;
    TestBus bus; // outlives the element
    std::unique_ptr<TestParallel> fx;
    std::vector<std::vector<float>> input;
};

TEST(ParallelFX, ChainsRunOnCopiesOfTheInputAndAreSummed)
{
    Rig rig(false);
    rig.fill(1);
    rig.block();
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 64; ++i)
            ASSERT_NEAR(rig.bus.samples[c][i], (0.5f + 0.25f + 1.0f) * rig.input[c][i], 1e-6f);
    EXPECT_EQ(rig.fx->first->calls, 1);
    EXPECT_EQ(rig.fx->second->calls, 1);
}

TEST(ParallelFX, PostChainRunsOnceOnTheSum)
{
    Rig rig(true);
    rig.fill(2);
    rig.block();
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 64; ++i)
            ASSERT_NEAR(rig.bus.samples[c][i], 2.0f * 1.75f * rig.input[c][i], 1e-6f);
    EXPECT_EQ(rig.fx->post->calls, 1);
    ASSERT_NE(rig.fx->getMixBus(), nullptr);
    // The post chain works on a mix bus of its own, which exists because this effect has a post
    // chain.
    EXPECT_EQ(rig.fx->post->getInputBus(), rig.fx->getMixBus());
}

TEST(ParallelFX, SlicedProcessingLandsEachSliceAtItsOffset)
{
    Rig rig(true, 1, 100);
    rig.fill(3);
    rig.bus.sounding(100);
    ProcessingElementState& state = *rig.fx->getProcessingSharedState();
    // With this flag cleared the block is cut into slices of 32 frames. Calling renderBlock
    // directly uses the state exactly as set here, and noise as input makes a slice written at the
    // wrong offset visible.
    state.setFlag(ElementState::ModulationConstant, false);
    rig.fx->renderBlock(rig.context, 100, state);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_NEAR(rig.bus.samples[0][i], 3.5f * rig.input[0][i], 1e-6f) << i;
    EXPECT_EQ(rig.fx->post->calls, 4); // slices of 32, 32, 32 and 4
}

TEST(ParallelFX, LinkedParametersReachTheMatchingInnerStates)
{
    Rig rig(true);
    const test::FrameTestIds& ids = frameTestIds();
    TestParallel& fx = *rig.fx;

    fx.setFloatParameter(ids.outerGain[0], 3.0f);
    EXPECT_EQ(fx.first->prototype().gain, 3.0f);
    EXPECT_EQ(fx.first->shared().gain, 3.0f);
    EXPECT_EQ(fx.getFloatParameter(ids.outerGain[0]), 3.0f);
    fx.first->shared().gain = 1.5f; // reading goes to the inner prototype state
    EXPECT_EQ(fx.getFloatParameter(ids.outerGain[0]), 3.0f);
    fx.first->prototype().gain = 1.25f;
    EXPECT_EQ(fx.getFloatParameter(ids.outerGain[0]), 1.25f);

    fx.setIntParameter(ids.outerMode, 7);
    EXPECT_EQ(fx.first->shared().mode, 7);
    EXPECT_EQ(fx.getIntParameter(ids.outerMode), 7);
    fx.setBoolParameter(ids.outerInvert, true);
    EXPECT_TRUE(fx.second->shared().invert);
    EXPECT_TRUE(fx.getBoolParameter(ids.outerInvert));
    fx.setStringParameter(ids.outerLabel, String("deep"));
    EXPECT_EQ(fx.first->shared().label, "deep");
    EXPECT_EQ(fx.getStringParameter(ids.outerLabel), "deep");
    fx.setFloatParameter(ids.outerGain[2], 0.5f);
    EXPECT_EQ(fx.post->shared().gain, 0.5f);

    // A deferred change (host automation) reaches the inner render state from the next block on,
    // gliding as the outer parameter's envelope does.
    fx.changeFloatParameter(ids.outerGain[1], 2.0f, true);
    EXPECT_EQ(fx.second->shared().gain, 0.25f);
    // The direct writes above left the first gain at 1.25 in the prototype and 1.5 in the shared
    // state; this brings both back to 0.5 for the sum checked below.
    fx.setFloatParameter(ids.outerGain[0], 0.5f);
    rig.block();
    EXPECT_GT(fx.second->shared().gain, 0.25f);
    // 200 blocks of 64 frames are 12800 samples, about 0.27 s at 48 kHz, enough for the glide to
    // come within 1e-4 of its target.
    for (int k = 0; k < 200; ++k)
        rig.block();
    EXPECT_NEAR(fx.second->shared().gain, 2.0f, 1e-4f);
    EXPECT_EQ(fx.getFloatParameter(ids.outerGain[1]), 2.0f);
    // The loop kept processing its own output at factors from 0.625 to -0.25, which has faded it
    // to almost nothing. Fresh noise makes the comparison meaningful again.
    rig.fill(4);
    rig.block();
    // post 0.5 x (0.5 - 2 + 1): the second chain is inverted.
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_NEAR(rig.bus.samples[0][i], 0.5f * (0.5f - 2.0f + 1.0f) * rig.input[0][i], 1e-4f);
}

TEST(ParallelFX, InnerElementsArePrivateAndSavedThroughTheOuterNames)
{
    Rig rig(true);
    const test::FrameTestIds& ids = frameTestIds();
    TestParallel& fx = *rig.fx;
    for (const auto& child : fx.getChildren())
        EXPECT_NE(child->getTypeName(), "FrameGain"); // only the parameter envelopes
    // The inner elements have no parent and cannot be found by name, yet preparing the frame also
    // prepares them.
    EXPECT_EQ(fx.first->getParent(), nullptr);
    EXPECT_EQ(fx.findElement(String("First")), nullptr);
    EXPECT_TRUE(fx.first->isPrepared());
    EXPECT_EQ(fx.first->getSampleRate(), 48000.0f);
    EXPECT_EQ(fx.getTailLength(), -1);

    fx.setFloatParameter(ids.outerGain[1], 1.5f);
    fx.setStringParameter(ids.outerLabel, String("kept"));
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    XmlSaveContext save;
    fx.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("TestParallel");
    ASSERT_NE(node, nullptr);
    // FrameGain1 is the outer name of the second chain's gain. The inner elements write no nodes
    // of their own, so these attributes are what carries their values.
    EXPECT_STREQ(node->Attribute("FrameGain1"), "1.5");
    EXPECT_STREQ(node->Attribute("FrameLabel"), "kept");
    EXPECT_EQ(node->FirstChildElement("FrameGain"), nullptr);

    // A new effect starts with 0.25 and "none", so the values checked below must come from the
    // XML. The node belongs to doc, which has to stay alive while it is read.
    Rig other(true);
    XmlLoadContext load;
    ASSERT_TRUE(other.fx->readXml(*node, load, 0));
    EXPECT_EQ(other.fx->second->shared().gain, 1.5f);
    EXPECT_EQ(other.fx->first->shared().label, "kept");
}

TEST(ParallelFX, BusesFollowTheElementsBus)
{
    TestBus bus(2, 64);
    auto fx = std::make_unique<TestParallel>(false);
    EXPECT_EQ(fx->getChainBus(0), nullptr);
    fx->prepareTree(44100.0f, 64);
    fx->setBus(0, &bus.bus);
    for (std::size_t c = 0; c < 3; ++c)
    {
        ASSERT_NE(fx->getChainBus(c), nullptr);
        EXPECT_EQ(fx->getChainBus(c)->layout, 2u);
        EXPECT_TRUE(fx->getChainBus(c)->isOwned());
    }
    EXPECT_EQ(fx->first->getInputBus(), fx->getChainBus(0));
    EXPECT_EQ(fx->second->getInputBus(), fx->getChainBus(1));
    EXPECT_EQ(fx->getMixBus(), nullptr);
    // Detaching the element's bus also removes the chain buses and the inner elements' input
    // buses.
    fx->setBus(0, nullptr);
    EXPECT_EQ(fx->getChainBus(0), nullptr);
    EXPECT_EQ(fx->first->getInputBus(), nullptr);
}

TEST(ParallelFX, DestroyingTheFrameDestroysItsInnerElements)
{
    TestBus bus(1, 32);
    auto fx = std::make_unique<TestParallel>(true);
    fx->prepareTree(48000.0f, 32);
    fx->setBus(0, &bus.bus);
    // Weak pointers do not keep the elements alive and can still be queried after fx is gone,
    // unlike the plain pointers first and post.
    const boost::weak_ptr<Element> inner = fx->first->weak_from_this();
    const boost::weak_ptr<Element> post = fx->post->weak_from_this();
    EXPECT_FALSE(inner.expired());
    fx->setChainCount(1);
    EXPECT_EQ(fx->chainCount(), 1u);
    EXPECT_FALSE(inner.expired());
    fx.reset();
    EXPECT_TRUE(inner.expired());
    EXPECT_TRUE(post.expired());
}

TEST(ParallelFX, NoChainsLeaveTheBusAsItCame)
{
    TestBus bus(1, 16);
    ParallelFX fx(String("Bare"), String("Bare"));
    fx.prepareTree(48000.0f, 16);
    fx.setBus(0, &bus.bus);
    const std::vector<float> x = zeqtest::noise(16, 5);
    std::copy(x.begin(), x.end(), bus.samples[0].begin());
    const std::vector<float> before = bus.samples[0];
    RenderContext context;
    fx.render(context, 16);
    // Compared exactly: with no chains the frame must not clear the bus or replace it with an
    // empty sum.
    EXPECT_EQ(bus.samples[0], before);
}

// A render clone (a voice's) owns inner states of its own, cloned from the inner prototypes: its
// linked parameters reach them and nothing else.
TEST(ParallelFX, ClonedStatesOwnTheirInnerStates)
{
    TestParallel fx(false);
    ScratchArena arena(4096);
    ElementState* clone = fx.getPrototypeState()->clone(arena);
    auto* state = dynamic_cast<ParallelFX::State*>(clone);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->chainStates.size(), 3u);
    ASSERT_EQ(state->chainStates[0].size(), 1u);
    // The first index is the chain, counted from 0, and the second the element within it.
    ElementState* own = state->chainStates[0][0];
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, fx.first->getPrototypeState());
    EXPECT_NE(own, fx.first->getSharedState());
    // The state is the clone's own, but the element it refers to is the original one.
    EXPECT_EQ(own->element, fx.first);
    EXPECT_TRUE(state->chainStates[2].empty());

    const test::FrameTestIds& ids = frameTestIds();
    // Writes through the outer parameter into the clone. The clone's inner state gets 0.9 while
    // the inner prototype keeps 0.5.
    fx.getFloatParameterInfo(ids.outerGain[0])->writeToState(fx, *clone, 0.9f);
    const ParameterInfo<float>* inner = fx.first->getFloatParameterInfo(ids.gain);
    EXPECT_FLOAT_EQ(inner->readFromState(*fx.first, *own), 0.9f);
    EXPECT_FLOAT_EQ(inner->readFromState(*fx.first, *fx.first->getPrototypeState()), 0.5f);
    // Runs the destructors of a state that lives in arena memory, so it has to happen before the
    // arena goes out of scope.
    ElementState::destroyInArena(clone);
}

} // namespace
} // namespace zeq
