/*
 * Checks how a BusRouter turns a destination text into a bus, and how it adds its input, scaled by
 * the send level, to that bus. RouterTree supplies a small element tree with named buses; a test
 * attaches a router, sets the destination, hands over the input as bus 0, then compares the
 * resolved pointer or renders and reads samples. Where a path leads depends on the tree at the
 * time of the lookup, so after changing the tree the tests call initialize() to have it repeated.
 * Defaults, parameter ids and the XML form are covered too.
 */
#include "ContainerTestSupport.h"

#include "engine/containers/BusRouter.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::test;

namespace
{

// Half the length of the 64-frame destination buses, which leaves room to check frames beyond the
// rendered ones and to render a second half at offset 32.
constexpr unsigned frames = 32;

// Grand (bus "Send") > Parent (bus "Local") > router; the router's input is a stereo bus of 1.0.
struct RouterTree
{
    RouterTree() : grand(String("Holder"), String("Grand")), send(2, 64), local(2, 64), input(2, frames)
    {
        // The raw pointer is for access only. The grand element holds its children by smart
        // pointer, so it must go on holding this one for as long as parent is used.
        parent = new ProcessingElement(String("Holder"), String("Parent"));
        grand.addChildElement(parent);
        send.bus.name = String("Send");
        local.bus.name = String("Local");
        grand.setBus(0, &send.bus);
        parent->setBus(0, &local.bus);
        input.fill(1.0f);
    }

    // Hands the new router to the tree, then prepares it for blocks of 32 frames. The reference
    // stays good only while the router remains a child.
    BusRouter& addRouter(BusRouter* router)
    {
        parent->addChildElement(router);
        router->prepareTree(48000.0f, frames);
        return *router;
    }

    // A router with a send level and a destination, fed from bus.
    BusRouter& route(const char* name, float gain, const char* destination, Bus& from)
    {
        BusRouter& router = addRouter(new BusRouter(String(name)));
        router.setFloatParameter(BusRouter::gainId(), gain);
        router.setStringParameter(BusRouter::destinationId(), String(destination));
        // By now the router is in the tree and its path is set, so what the destination lookup
        // needs is in place.
        router.setBus(0, &from);
        return router;
    }

    void render(BusRouter& router, unsigned n = frames)
    {
        // Restores the frame count and channel pointers before the render; the samples stay as
        // they are.
        input.sound(n);
        router.render(context, n);
    }

    RenderContext context;
    ProcessingElement grand;
    ProcessingElement* parent = nullptr;
    TestBus send;
    TestBus local;
    TestBus input;
};

} // namespace

TEST(BusRouter, NewRouterSendsNothing)
{
    BusRouter router(String("R"));
    EXPECT_TRUE(router.isSendGainZero());
    EXPECT_TRUE(router.getDestination().isEmpty());
    EXPECT_FALSE(router.isPreFader());
    router.changeFloatParameter(BusRouter::gainId(), 0.5f, true);
    EXPECT_FALSE(router.isSendGainZero()); // the pending change counts
    const auto& gain = router.getFloatParameterInfo(BusRouter::gainId())->getDescription();
    EXPECT_EQ(gain.displayName, "Send Level");
    EXPECT_EQ(gain.modulationResolution, 1);
    // The first three generic ids stand for bypass, pre-fader and send level, in that order. Index
    // 3 has no counterpart here and comes back unchanged, so reordering the parameters would
    // change what a generic id addresses.
    EXPECT_EQ(router.toParameterId(Element::genericParameterId(0)), Element::bypassId());
    EXPECT_EQ(router.toParameterId(Element::genericParameterId(1)), BusRouter::preFaderId());
    EXPECT_EQ(router.toParameterId(Element::genericParameterId(2)), BusRouter::gainId());
    EXPECT_EQ(router.toParameterId(Element::genericParameterId(3)), Element::genericParameterId(3));
}

TEST(BusRouter, LegacyBusNameOfTheGrandparent)
{
    RouterTree tree;
    auto* router = new BusRouter(String(""));
    // The router is read before it joins the tree. With no ancestors to search, the bare name is
    // kept as written and marked as legacy.
    ASSERT_TRUE(readElement(*router, R"(<BusRouter Name="R" DstBus="Send" Volume="0.5"/>)", -1));
    EXPECT_TRUE(router->hasLegacyDestination());
    EXPECT_EQ(router->getDestination(), "Send");
    EXPECT_FLOAT_EQ(router->getFloatParameter(BusRouter::gainId()), 0.5f);
    tree.addRouter(router);
    router->setBus(0, &tree.input.bus);
    EXPECT_FALSE(router->hasLegacyDestination());
    // Once an ancestor's bus matches, the name is rewritten as a path: one step up to Parent, a
    // second to Grand, then the bus name. The legacy mark goes at the same time.
    EXPECT_EQ(router->getDestination(), "../../Send");
    EXPECT_EQ(router->getDestinationBus(), &tree.send.bus);
    EXPECT_EQ(router->getDestinationElement(), &tree.grand);

    tree.send.fill(0.25f);
    tree.render(*router);
    // The send bus is sounding, so the router adds 1.0 * 0.5 to the 0.25 already there, giving
    // 0.75.
    EXPECT_FLOAT_EQ(tree.send.data[0][0], 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(tree.send.data[1][frames - 1], 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(tree.send.data[1][frames], 0.25f); // past the rendered frames
}

// A legacy name no ancestor has stays bare and is searched again later.
TEST(BusRouter, LegacyNameSearchedAgain)
{
    RouterTree tree;
    auto* router = new BusRouter(String(""));
    ASSERT_TRUE(readElement(*router, R"(<BusRouter Name="R" Destination="Later"/>)", 0));
    EXPECT_TRUE(router->hasLegacyDestination());
    tree.addRouter(router);
    router->setBus(0, &tree.input.bus);
    EXPECT_EQ(router->getDestinationBus(), nullptr);
    EXPECT_TRUE(router->hasLegacyDestination());
    tree.local.bus.name = String("Later");
    // Renaming a bus does not itself repeat the search; the test asks for it. The match is now one
    // level up, hence a single step in the path.
    router->initialize();
    EXPECT_EQ(router->getDestination(), "../Later");
    EXPECT_EQ(router->getDestinationBus(), &tree.local.bus);
}

TEST(BusRouter, DestinationWithoutSlashIsOwnBus)
{
    RouterTree tree;
    BusRouter& router = tree.addRouter(new BusRouter(String("R")));
    TestBus own(2, frames);
    own.bus.name = String("Send"); // the grandparent's bus of that name is not taken
    // The same bare text means different things by its origin. Set as a parameter it names one of
    // the router's own buses; read from old XML, as above, it is searched for among the ancestors.
    router.setStringParameter(BusRouter::destinationId(), String("Send"));
    router.setBus(0, &tree.input.bus);
    EXPECT_EQ(router.getDestinationBus(), nullptr);
    // Bus 0 is the input, so the name can only match once bus 1 is there.
    router.setBus(1, &own.bus);
    EXPECT_EQ(router.getDestinationBus(), &own.bus);
    EXPECT_EQ(router.getDestinationElement(), &router);
}

TEST(BusRouter, RelativeAndAbsolutePaths)
{
    struct Case
    {
        const char* destination;
        const char* holder; // "grand", "parent" or null for none
    };
    // The last part names the bus and the parts before it walk the tree. A leading slash starts at
    // the top element, so "/Parent/Local" goes down from Grand. "../Send" finds nothing because
    // Parent has no bus of that name and a path is not searched for further up.
    const Case cases[] = {{"../Local", "parent"}, {"../../Send", "grand"}, {"/Parent/Local", "parent"},
                          {"../../Parent/Local", "parent"}, {"../Send", nullptr}, {"../Nobody/Send", nullptr},
                          {"/Send", "grand"}};
    for (const Case& c : cases)
    {
        RouterTree tree;
        BusRouter& router = tree.addRouter(new BusRouter(String("R")));
        router.setStringParameter(BusRouter::destinationId(), String(c.destination));
        router.setBus(0, &tree.input.bus);
        Bus* expected = c.holder == nullptr            ? nullptr
                        : std::string(c.holder) == "grand" ? &tree.send.bus
                                                           : &tree.local.bus;
        EXPECT_EQ(router.getDestinationBus(), expected) << c.destination;
    }
}

// A destination element that is gone leaves no pointer to its bus behind.
TEST(BusRouter, VanishedDestinationResolvesToNone)
{
    RouterTree tree;
    auto* other = new ProcessingElement(String("Holder"), String("Other"));
    tree.grand.addChildElement(other);
    TestBus otherBus(2, frames);
    otherBus.bus.name = String("In");
    other->setBus(0, &otherBus.bus);
    BusRouter& router = tree.addRouter(new BusRouter(String("R")));
    router.setStringParameter(BusRouter::destinationId(), String("../../Other/In"));
    router.setBus(0, &tree.input.bus);
    // An assertion, because the later check for null would prove nothing if the path had never
    // resolved.
    ASSERT_EQ(router.getDestinationBus(), &otherBus.bus);
    tree.grand.removeChild(other);
    router.initialize();
    EXPECT_EQ(router.getDestinationBus(), nullptr);
    tree.render(router); // writes nothing, reads no freed bus
}

TEST(BusRouter, OffsetWritesOnlyItsPartOfTheBlock)
{
    struct Case
    {
        bool sourceSilent;
    };
    // With a sounding source, frames 0 to 31 must become 0 and frames 32 to 63 must hold 1.0 *
    // 0.5. With a silent source the stale 9s must still be zeroed, and the destination keeps its
    // silent flag.
    for (const Case c : {Case{false}, Case{true}})
    {
        RouterTree tree;
        BusRouter& router = tree.route("R", 0.5f, "../Local", tree.input.bus);
        tree.local.fill(9.0f); // stale
        tree.local.silence(64);
        // Places the 32-frame render in the second half of the 64-frame destination.
        tree.context.advanceOffset(32);
        tree.input.sound(frames);
        // The flag is raised after sound(), and the router is rendered directly because
        // RouterTree::render would call sound() again.
        if (c.sourceSilent)
            tree.input.bus.setSilent(true);
        router.render(tree.context, frames);
        EXPECT_EQ(tree.local.bus.isSilent(), c.sourceSilent);
        for (int ch = 0; ch < 2; ++ch)
            for (unsigned i = 0; i < 64; ++i)
                ASSERT_FLOAT_EQ(tree.local.data[ch][i], !c.sourceSilent && i >= 32 ? 0.5f : 0.0f)
                    << c.sourceSilent << " " << ch << "/" << i;
    }
}

TEST(BusRouter, OffsetAddsIntoASoundingDestination)
{
    RouterTree tree;
    BusRouter& router = tree.route("R", 0.5f, "../Local", tree.input.bus);
    tree.local.fill(0.125f);
    tree.local.sound(64);
    tree.context.advanceOffset(32);
    tree.render(router);
    // Frame 31 is the last one before the offset and keeps its 0.125; from frame 32 on the sum is
    // 0.125 + 0.5.
    EXPECT_FLOAT_EQ(tree.local.data[0][31], 0.125f);
    EXPECT_FLOAT_EQ(tree.local.data[0][32], 0.625f);
    EXPECT_FLOAT_EQ(tree.local.data[1][63], 0.625f);
}

// A silent destination longer than the block is zero-filled before the first router adds.
TEST(BusRouter, SilentLongerDestinationIsClearedFirst)
{
    RouterTree tree;
    BusRouter& router = tree.route("R", 1.0f, "../Local", tree.input.bus);
    tree.local.fill(9.0f);
    tree.local.silence(64);
    tree.render(router);
    EXPECT_FALSE(tree.local.bus.isSilent());
    EXPECT_FLOAT_EQ(tree.local.data[0][0], 1.0f);
    EXPECT_FLOAT_EQ(tree.local.data[0][40], 0.0f);

    // A second router adds its share.
    BusRouter& second = tree.route("R2", 0.25f, "../Local", tree.input.bus);
    // The first router left the bus sounding, so this one must not clear it again: 1.0 + 0.25 =
    // 1.25.
    tree.render(second);
    EXPECT_FLOAT_EQ(tree.local.data[1][10], 1.25f);
}

TEST(BusRouter, MonoSourceIntoStereoDestination)
{
    TestBus mono(1, frames); // outlives the router that uses it
    RouterTree tree;
    BusRouter& router = tree.addRouter(new BusRouter(String("R")));
    router.setFloatParameter(BusRouter::gainId(), 1.0f);
    router.setStringParameter(BusRouter::destinationId(), String("../Local"));
    mono.fill(1.0f);
    router.setBus(0, &mono.bus);
    tree.local.silence(64);
    router.render(tree.context, frames);
    // Only the layout correction applies here. A centred pan on top of it would halve this to
    // about 0.3536.
    EXPECT_FLOAT_EQ(tree.local.data[0][5], 0.70710677f);
    EXPECT_FLOAT_EQ(tree.local.data[1][5], 0.70710677f);
}

TEST(BusRouterXml, AttributesAndVersion)
{
    BusRouter router(String("R"));
    router.setFloatParameter(BusRouter::gainId(), 0.5f);
    router.setStringParameter(BusRouter::destinationId(), String("../Main Out"));
    router.setBoolParameter(BusRouter::preFaderId(), true);
    tinyxml2::XMLDocument document;
    const std::string text = writeElement(router, document);
    // writeElement puts the element under a root node, so the router is the root's child. The node
    // belongs to document, which has to stay alive while it is read.
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement("BusRouter");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("Gain"), "0.5");
    EXPECT_STREQ(node->Attribute("Destination"), "../Main Out");
    EXPECT_STREQ(node->Attribute("PreFader"), "1");
    EXPECT_STREQ(node->Attribute("BusRouterVersion"), "1");

    BusRouter back(String(""));
    ASSERT_TRUE(readElement(back, text));
    EXPECT_FALSE(back.hasLegacyDestination());
    EXPECT_EQ(back.getDestination(), "../Main Out");
    EXPECT_TRUE(back.isPreFader());
    EXPECT_FLOAT_EQ(back.getFloatParameter(BusRouter::gainId()), 0.5f);

    BusRouter old(String(""));
    // This text has neither a BusRouterVersion attribute nor a slash in its destination, and the
    // name is taken as legacy.
    ASSERT_TRUE(readElement(old, R"(<BusRouter Name="R" Destination="Main Out"/>)"));
    EXPECT_TRUE(old.hasLegacyDestination());
}
