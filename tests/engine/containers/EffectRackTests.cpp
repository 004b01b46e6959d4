/*
 * Checks how a rack runs chains side by side: each active chain starts from the rack's input, and
 * the returns are summed onto the rack's bus, while a rack with nothing active passes its input
 * on. A rig owns a prepared rack with a stereo bus and renders constant blocks, so the expected
 * values follow from the gains. Other tests follow the chains through adding, removing and
 * rewiring, and through XML, where a read replaces the chains the rack had.
 */
#include "ContainerTestSupport.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/EffectRack.h"
#include "engine/elements/ElementRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zeq;
using namespace zeq::test;

namespace
{

constexpr unsigned frames = 16;

// Takes ownership of the given rack, or makes a new one, which starts with one chain. The rack is
// prepared and has its bus before a test adds chains, so wiring those is left to the rack.
struct RackRig
{
    explicit RackRig(EffectRack* r = nullptr) : bus(2, frames), rack(r != nullptr ? r : new EffectRack(String("EffectRack"), String("Rack")))
    {
        registerTestEffects();
        rack->prepareTree(48000.0f, frames);
        rack->setBus(0, &bus.bus);
    }
    // The destructor body runs before the members are destroyed, so the rack goes while the bus it
    // points to still exists.
    ~RackRig() { delete rack; }

    void render(float input)
    {
        bus.fill(input);
        bus.sound(frames);
        rack->render(context, frames);
        context.endBlock(frames);
    }

    RenderContext context;
    TestBus bus;
    EffectRack* rack;
};

// The empty name leaves it to the rack to name the chain when it is added. Until `addAuxEffect`
// takes it, the chain belongs to the caller.
AuxEffect* chainWith(ProcessingElement* effect)
{
    auto* aux = new AuxEffect(String(""));
    if (effect != nullptr)
        aux->addInsert(effect);
    return aux;
}

} // namespace

TEST(EffectRack, Registration)
{
    auto info = ElementRegistry::instance().findTypeInfo(String("EffectRack"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Effect Rack");
    EXPECT_EQ(info->category, CategoryFX);
    EXPECT_EQ(info->subCategory, 10);
    std::unique_ptr<Element> created(ElementRegistry::instance().create(String("EffectRack")));
    auto* rack = dynamic_cast<EffectRack*>(created.get());
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->getTypeName(), "EffectRack");
    EXPECT_EQ(rack->getDisplayType(), "Effect Rack");
}

TEST(EffectRack, NewRackHasOneChainAndPassesItsInput)
{
    RackRig rig;
    ASSERT_EQ(rig.rack->getAuxEffects().size(), 1u);
    AuxEffect* first = rig.rack->getAuxEffects()[0];
    EXPECT_EQ(first->getName(), "Chain1");
    EXPECT_EQ(first->getDisplayName(), "Chain1");
    EXPECT_TRUE(first->isChainMode());
    // The only chain is empty and has nothing to return; the rack then leaves its input on the bus
    // instead of a silent sum.
    rig.render(0.5f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.5f);
    EXPECT_FLOAT_EQ(rig.bus.data[1][frames - 1], 0.5f);
}

TEST(EffectRack, ChainsAreNamedFromOne)
{
    EffectRack rack(String("EffectRack"), String("Rack"));
    auto* second = new AuxEffect(String(""));
    EXPECT_TRUE(rack.addAuxEffect(second));
    EXPECT_EQ(second->getName(), "Chain2");
    // A chain already in the rack, a null and a chain from outside are refused with false, and the
    // count stays at two. Once removed, `second` is not touched again, as nothing in this test
    // holds it alive.
    EXPECT_FALSE(rack.addAuxEffect(second));
    EXPECT_FALSE(rack.addAuxEffect(nullptr));
    AuxEffect stranger(String("S"));
    EXPECT_FALSE(rack.removeAuxEffect(&stranger));
    EXPECT_EQ(rack.getAuxEffects().size(), 2u);
    EXPECT_TRUE(rack.removeAuxEffect(second));
    EXPECT_EQ(rack.getAuxEffects().size(), 1u);
}

// The output is the sum of the chains' returns, each with its gain and pan; the dry input is not in it.
TEST(EffectRack, SumOfTheChains)
{
    RackRig rig;
    rig.rack->removeAllAuxEffects();
    AuxEffect* a = chainWith(new GainFx(0.5f));
    AuxEffect* b = chainWith(new OffsetFx(0.25f));
    rig.rack->addAuxEffect(a);
    rig.rack->addAuxEffect(b);
    // Gain acts after the chain's inserts: (1 + 0.25) x 0.5 = 0.625, not 1 x 0.5 + 0.25 = 0.75.
    // Pan 1.0 takes b out of the left channel and leaves the right one at full level.
    b->setFloatParameter(AuxEffect::gainId(), 0.5f);
    b->setFloatParameter(AuxEffect::panId(), 1.0f);
    rig.render(1.0f);
    // a: 1.0 x 0.5; b: (1.0 + 0.25) x 0.5, balanced fully right.
    EXPECT_FLOAT_EQ(rig.bus.data[0][3], 0.5f);
    EXPECT_FLOAT_EQ(rig.bus.data[1][3], 0.5f + 0.625f);
}

TEST(EffectRack, OnlyTheActiveChainReturns)
{
    RackRig rig;
    AuxEffect* active = chainWith(new GainFx(0.25f));
    auto* bypassed = new GainFx(4.0f);
    bypassed->setBoolParameter(Element::bypassId(), true);
    rig.rack->addAuxEffect(active);
    rig.rack->addAuxEffect(chainWith(bypassed));
    // The rack now has three chains: its own empty one, the active one, and one whose single
    // insert is bypassed. If either idle chain passed its input on, the output would be at least
    // 1.25.
    rig.render(1.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.25f);
}

// Each chain starts from the rack's input, also when the input is silent.
TEST(EffectRack, EveryChainGetsTheInput)
{
    RackRig rig;
    rig.rack->removeAllAuxEffects();
    auto* first = new GainFx(2.0f);
    auto* second = new GainFx(3.0f);
    rig.rack->addAuxEffect(chainWith(first));
    rig.rack->addAuxEffect(chainWith(second));
    // 1 x 2 + 1 x 3 = 5, where chains run one after the other would give 6.
    rig.render(1.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 5.0f);

    // The rack is rendered directly here, because the rig's `render` would fill the bus again.
    // `back()` then reads what each effect saw in this last block.
    rig.bus.silence(frames);
    rig.rack->render(rig.context, frames);
    EXPECT_EQ(second->sawSilent.back(), true);
    EXPECT_EQ(first->sawSilent.back(), true);
}

TEST(EffectRack, TailOfTheInserts)
{
    struct Case
    {
        std::vector<std::vector<std::int32_t>> chains; // tails of the inserts of each chain
        std::int32_t expected;
    };
    // The tail is the largest one over all inserts of all chains, not a sum: 100 and 7 give 100,
    // 100 and 4410 give 4410. A single -1 wins over larger tails, in its own chain or in another.
    const Case cases[] = {
        {{}, 0},
        {{{}}, 0},
        {{{100}, {4410}}, 4410},
        {{{100, 7}, {}}, 100},
        {{{100}, {-1}}, -1},
        {{{-1, 100}}, -1},
    };
    for (const Case& c : cases)
    {
        EffectRack rack(String("EffectRack"), String("Rack"));
        rack.removeAllAuxEffects();
        for (const auto& tails : c.chains)
        {
            auto* aux = new AuxEffect(String(""));
            for (std::int32_t t : tails)
                aux->addInsert(new GainFx(1.0f, t));
            aux->addInsert(static_cast<ProcessingElement*>(nullptr)); // empty slots are ignored
            rack.addAuxEffect(aux);
        }
        EXPECT_EQ(rack.getTailLength(), c.expected);
    }
}

TEST(EffectRack, ChainsAddedAfterPreparationAreWired)
{
    RackRig rig;
    auto* aux = chainWith(new GainFx(1.0f));
    rig.rack->addAuxEffect(aux);
    EXPECT_TRUE(aux->isPrepared());
    // Bus 0 of a chain is the rack's chain input and bus 1 the chain sum. As the rack is already
    // prepared, adding the chain has to wire both.
    EXPECT_EQ(aux->getBus(0), rig.rack->getChainInput());
    EXPECT_EQ(aux->getBus(1), rig.rack->getChainSum());
    ASSERT_NE(rig.rack->getChainInput(), nullptr);
    EXPECT_EQ(rig.rack->getChainInput()->layout, 2u);

    // A new bus 0 makes new chain buses.
    TestBus mono(1, frames);
    rig.rack->setBus(0, &mono.bus);
    EXPECT_EQ(aux->getBus(0), rig.rack->getChainInput());
    EXPECT_EQ(rig.rack->getChainInput()->layout, 1u);
    // Taking the bus away also clears the chains' wiring. It makes the rack let go of `mono` too,
    // which is destroyed before the rig.
    rig.rack->setBus(0, nullptr);
    EXPECT_EQ(aux->getBus(0), nullptr);
    EXPECT_EQ(rig.rack->getChainSum(), nullptr);
}

// ----- XML ---------------------------------------------------------------------------------------------

TEST(EffectRackXml, RoundTrip)
{
    registerTestEffects();
    EffectRack rack(String("EffectRack"), String("Rack"));
    rack.getAuxEffects()[0]->addInsert(new GainFx(0.5f));
    auto* second = chainWith(new DelayFx(2.0f));
    second->setFloatParameter(AuxEffect::panId(), 0.5f);
    rack.addAuxEffect(second);

    tinyxml2::XMLDocument document;
    const std::string text = writeElement(rack, document);
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement("EffectRack");
    ASSERT_NE(node, nullptr);
    tinyxml2::XMLElement* chains = node->FirstChildElement("Chains");
    ASSERT_NE(chains, nullptr);
    tinyxml2::XMLElement* aux = chains->FirstChildElement("AuxEffect");
    ASSERT_NE(aux, nullptr);
    EXPECT_NE(aux->FirstChildElement("Inserts"), nullptr);

    std::unique_ptr<Element> created(ElementRegistry::instance().create(String("EffectRack")));
    auto* back = static_cast<EffectRack*>(created.get());
    ASSERT_TRUE(readElement(*back, text));
    // A newly created rack already has one chain, so two chains rather than three show that
    // reading replaces it.
    ASSERT_EQ(back->getAuxEffects().size(), 2u);
    EXPECT_EQ(back->getAuxEffects()[0]->getName(), "Chain1");
    EXPECT_EQ(back->getAuxEffects()[1]->getName(), "Chain2");
    EXPECT_TRUE(back->getAuxEffects()[1]->isChainMode());
    EXPECT_FLOAT_EQ(back->getAuxEffects()[1]->getFloatParameter(AuxEffect::panId()), 0.5f);
    ASSERT_EQ(back->getAuxEffects()[0]->getInsertEffects().size(), 1u);
    EXPECT_NE(dynamic_cast<GainFx*>(back->getAuxEffects()[0]->getInsertEffects()[0]), nullptr);
    ASSERT_EQ(back->getAuxEffects()[1]->getInsertEffects().size(), 1u);
    EXPECT_NE(dynamic_cast<DelayFx*>(back->getAuxEffects()[1]->getInsertEffects()[0]), nullptr);
}

TEST(EffectRackXml, MissingChainsGivesNoChains)
{
    EffectRack rack(String("EffectRack"), String("Rack"));
    ASSERT_TRUE(readElement(rack, R"(<EffectRack Name="Rack"/>)"));
    EXPECT_TRUE(rack.getAuxEffects().empty());
    RackRig rig(new EffectRack(String("EffectRack"), String("Rack")));
    ASSERT_TRUE(readElement(*rig.rack, R"(<EffectRack Name="Rack"/>)"));
    rig.render(0.75f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.75f);
    EXPECT_EQ(rig.rack->getTailLength(), 0);
}

TEST(EffectRackXml, BadChainsFailButTheOthersStay)
{
    registerTestEffects();
    EffectRack rack(String("EffectRack"), String("Rack"));
    // Reading goes on after a bad entry: A and B both stay, in file order and under their file
    // names, though the result is false. `TestGain` is a known effect but no chain.
    EXPECT_FALSE(readElement(rack, R"(<EffectRack Name="Rack"><Chains><AuxEffect Name="A"/><Unknown/>)"
                                   R"(<TestGain Name="NotAChain"/><AuxEffect Name="B"/></Chains></EffectRack>)"));
    ASSERT_EQ(rack.getAuxEffects().size(), 2u);
    EXPECT_EQ(rack.getAuxEffects()[0]->getName(), "A");
    EXPECT_EQ(rack.getAuxEffects()[1]->getName(), "B");
}

TEST(EffectRackXml, BackgroundImageIsStoredForTheSaveAndKept)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zeq-rack-background";
    std::filesystem::create_directories(folder / "images");
    const std::string image = (folder / "images" / "back.png").string();
    { std::ofstream(image) << "png"; }

    EffectRack rack(String("EffectRack"), String("Rack"));
    rack.setProperty(String("BackgroundImagePath"), ElementProperty(String(image.c_str()), true, 1));
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    save.storeRelative = true;
    save.relativeBase = Path(folder.string().c_str());
    // The expected text comes from a conversion with the same save context, so the test fixes no
    // path format beyond its being different from the absolute path.
    const Path stored = Element::storeReferencedPath(Path(image.c_str()), save);
    rack.writeXml(*root, save);
    tinyxml2::XMLElement* properties = root->FirstChildElement("EffectRack")->FirstChildElement("Properties");
    ASSERT_NE(properties, nullptr);
    EXPECT_STREQ(properties->Attribute("BackgroundImagePath"), stored.c_str());
    EXPECT_NE(std::string(stored.c_str()), image);
    // Writing converts only the saved text; the rack's own property keeps the absolute path.
    EXPECT_EQ(rack.getProperty(String("BackgroundImagePath")).value, image.c_str());

    // Read back against the document's folder: the absolute path again.
    EffectRack back(String("EffectRack"), String(""));
    XmlLoadContext load;
    load.baseFolder = Path(folder.string().c_str());
    ASSERT_TRUE(back.readXml(*root->FirstChildElement("EffectRack"), load, 0));
    EXPECT_EQ(back.getProperty(String("BackgroundImagePath")).value, image.c_str());
    std::filesystem::remove_all(folder);
}

// A rack in a legacy file: its chains are legacy auxes, whose effects stand as direct children.
TEST(EffectRackXml, LegacyForm)
{
    registerTestEffects();
    EffectRack rack(String("EffectRack"), String(""));
    ASSERT_TRUE(readElement(rack, R"(<EffectRack Name="Rack"><Chains><AuxEffect Name="Aux0" Volume="0.5">)"
                                  R"(<TestGain Name="G" Amount="0.25"/></AuxEffect></Chains></EffectRack>)",
                            -1));
    // The chain a new rack starts with is gone. `Volume` is read as the chain's gain, and "Aux0"
    // shows as "Aux 1", one above the number in the name.
    ASSERT_EQ(rack.getAuxEffects().size(), 1u);
    AuxEffect* chain = rack.getAuxEffects()[0];
    EXPECT_TRUE(chain->isChainMode());
    EXPECT_EQ(chain->getDisplayName(), "Aux 1");
    EXPECT_FLOAT_EQ(chain->getFloatParameter(AuxEffect::gainId()), 0.5f);
    ASSERT_EQ(chain->getInsertEffects().size(), 1u);
    EXPECT_EQ(chain->getInsertEffects()[0]->getName(), "G");
}
