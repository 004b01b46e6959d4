/*
 * Checks that sources, mappers and connections can leave the tree without anything keeping a
 * pointer to them. The first test races a render thread against a message side that builds and
 * tears down a route, both under the root's lock. The other two run on one thread and hold a
 * connection through a shared pointer while its source, mapper or envelope goes. The raw pointers
 * in the tests are borrowed, so each one is dead once its object is removed and no longer held.
 */
#include "tests/engine/processing/modulation/ModulationTestSupport.h"

#include "utils/platform/CriticalSection.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zeq::test
{
namespace
{

struct Root : Element
{
    Root() : Element(String("Root"), String("Root")) {}
};

// The render try-locks the tree lock, as the engine does; the message side adds and removes
// sources and mappers under it. Nothing the render reads may be freed under it.
TEST(ModulationConcurrent, SourceAndMapperRemovedWhileRendering)
{
    const ModIds& ids = modIds();
    auto root = boost::make_shared<Root>();
    auto* element = new ModElement(String("Mod"));
    root->addChild(boost::shared_ptr<Element>(element));
    // Done before the render thread exists, so no lock is needed yet.
    element->prepareTree(44100.0f, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread render(
        [&]
        {
            RenderContext context;
            while (!stop.load())
            {
                // Lives for one pass of the loop, so the message side gets a chance at the lock
                // between blocks.
                ScopedTryLock lock(root->getLock());
                if (!lock)
                {
                    // The message side has the lock: this block is skipped and not counted, and
                    // the thread tries again.
                    std::this_thread::yield();
                    continue;
                }
                renderModulation(context, *element, 256);
                context.endBlock(256);
                // Still under the lock, so a counted block is a finished one and cannot overlap a
                // change to the tree.
                rendered.fetch_add(1);
            }
        });

    for (int round = 0; round < 300; ++round)
    {
        TestControlSource* source = nullptr;
        ControlSignalMapperImpl* mapper = nullptr;
        {
            // Source, mapper and connection go in under one lock, so no block sees a half-built
            // route.
            ScopedCriticalSection lock(root->getLock());
            source = new TestControlSource(String("Src"));
            source->value = 0.25f;
            source->slope = 0.01f;
            root->addChild(boost::shared_ptr<Element>(source));
            mapper = new ControlSignalMapperImpl(String("Curve"));
            root->addMapper(mapper);
            // Every third round, starting with round 0, uses mode 1 and the others mode 0, so both
            // connection lists are exercised.
            ConnectionRequest r = request(ids.level, "../Src", 0.5f, round % 3 == 0 ? 1 : 0, "Route");
            r.mapperName = String("Curve");
            element->addConnection(r, false);
        }
        const int seen = rendered.load();
        // Waits for two more finished blocks, for example from 10 to 12. Both ran after the lock
        // was released, so both rendered with the new route in place.
        while (rendered.load() < seen + 2)
            std::this_thread::yield();
        {
            ScopedCriticalSection lock(root->getLock());
            // Both removal orders are tried. Together with the mode, which changes on a cycle of
            // three, six rounds cover all four combinations.
            if (round % 2 == 0)
            {
                root->removeMapper(mapper);
                root->removeChild(source);
            }
            else
            {
                root->removeChild(source);
                root->removeMapper(mapper);
            }
            // The round may have filled either list, so both are checked, and before the lock is
            // released.
            EXPECT_TRUE(element->envelope(ids.level).getModulationConnections().empty());
            EXPECT_TRUE(element->envelope(ids.level).getEditionConnections().empty());
        }
    }
    stop.store(true);
    // The thread uses the locals by reference, so it must end before they do; after the join the
    // test may render without the lock.
    render.join();
    // Each of the 300 rounds waited for two blocks, so at least 600 were counted.
    EXPECT_GT(rendered.load(), 300);
    RenderContext context;
    renderModulation(context, *element, 256);
    // With no route left the level is back at its unmodulated 50.
    EXPECT_FLOAT_EQ(element->shared().level, 50.0f);
}

// A connection that outlives its source and mapper (held elsewhere) keeps no pointer to them.
TEST(ModulationConcurrent, HeldConnectionForgetsRemovedSourceAndMapper)
{
    const ModIds& ids = modIds();
    auto root = boost::make_shared<Root>();
    auto* element = new ModElement(String("Mod"));
    root->addChild(boost::shared_ptr<Element>(element));
    auto* source = new TestControlSource(String("Src"));
    root->addChild(boost::shared_ptr<Element>(source));
    auto* mapper = new ControlSignalMapperImpl(String("Curve"));
    root->addMapper(mapper);
    ConnectionRequest r = request(ids.level, "../Src", 0.5f, 0, "Route");
    r.mapperName = String("Curve");
    element->addConnection(r, true);
    SignalConnectionImpl* connection = connectionOf(element->envelope(ids.level), 0);
    // This share keeps the connection alive after the envelope lets go of it, which keeps the raw
    // pointer usable until held is reset.
    boost::shared_ptr<Element> held = element->envelope(ids.level).findChildSlot(*connection);
    ASSERT_TRUE(held);
    root->removeMapper(mapper);
    EXPECT_EQ(connection->getMapper(), nullptr);
    // Losing its source also takes the connection out of its envelope, hence the null parent and
    // envelope below.
    root->removeChild(source);
    EXPECT_EQ(connection->getSource(), nullptr);
    EXPECT_EQ(connection->getParent(), nullptr);
    EXPECT_EQ(connection->getEnvelope(), nullptr);
    held.reset();
}

TEST(ModulationConcurrent, RemovedConnectionOutlivesItsEnvelopeAndMapper)
{
    const ModIds& ids = modIds();
    auto root = boost::make_shared<Root>();
    auto* element = new ModElement(String("Mod"));
    root->addChild(boost::shared_ptr<Element>(element));
    auto* source = new TestControlSource(String("Src"));
    root->addChild(boost::shared_ptr<Element>(source));
    auto* mapper = new ControlSignalMapperImpl(String("Curve"));
    root->addMapper(mapper);
    ConnectionRequest r = request(ids.level, "../Src", 0.5f, 0, "Route");
    r.mapperName = String("Curve");
    element->addConnection(r, true);
    SignalConnectionImpl* connection = connectionOf(element->envelope(ids.level), 0);
    boost::shared_ptr<Element> held = element->envelope(ids.level).findChildSlot(*connection);
    // Removal by name releases both ends at once: the connection forgets source and mapper, and
    // the source no longer counts it as a reader.
    element->removeConnection(ids.level, String("Route"), true);
    EXPECT_EQ(connection->getSource(), nullptr);
    EXPECT_EQ(connection->getMapper(), nullptr);
    EXPECT_FALSE(source->hasConnections());
    root->removeChild(element); // the envelope goes
    root->removeMapper(mapper); // no connection is told any more
    // The lookup has to cope without the envelope, which would otherwise supply the destination.
    EXPECT_EQ(connection->getStringParameter(SignalConnectionImpl::destinationId()), "");
    held.reset();
}

} // namespace
} // namespace zeq::test
