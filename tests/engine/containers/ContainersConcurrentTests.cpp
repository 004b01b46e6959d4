// The message thread edits insert lists, links and rack chains while the audio thread renders the
// engine that holds them: the render skips what is being changed and never sees a half-made list.
#include "ContainerTestSupport.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/EffectGraph.h"
#include "engine/containers/EffectRack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace zeq;
using namespace zeq::test;

TEST(ContainersConcurrent, InsertsChangeWhileTheAudioThreadRenders)
{
    registerTestEffects();
    EngineBench bench(2, 64);
    auto* rack = new EffectRack(String("EffectRack"), String("Rack"));
    auto* graph = new EffectGraph(String("EffectGraph"), String("Graph"));
    bench.engine.addElement(rack);
    bench.engine.addElement(graph);
    // The editor works on this chain throughout. It stays in the rack, because chains are removed
    // only from the back and only when there are more than two.
    AuxEffect* chain = rack->getAuxEffects()[0];

    // One change of each kind first: the tree's modified flags are set once, before rendering.
    chain->addInsert(new GainFx(0.5f));
    graph->addInsert(new GainFx(0.5f));
    graph->addLink({String("in"), 0, String("Effect0"), 0});
    graph->addLink({String("Effect0"), 0, String("out"), 0});

    std::atomic<bool> editing{true};
    std::atomic<int> edits{0};
    std::thread editor(
        [&]
        {
            for (int i = 0; i < 300; ++i)
            {
                // A fourth insert pushes out the one at index 0 at once, so at most three remain.
                // Slot 1 then gets a new effect on even passes and null on odd ones.
                chain->addInsert(new GainFx(0.9f));
                if (chain->getInsertEffects().size() > 3)
                    chain->removeInsertAt(0);
                chain->setInsertAt(i % 2 == 0 ? new OffsetFx(0.01f) : nullptr, 1);

                // Links find effects by name, so each effect needs a name of its own. Once a
                // fourth stands in the graph, the oldest goes and takes its two links along, which
                // leaves three effects and six links at the end.
                auto* effect = new GainFx(0.25f);
                effect->setName(String("E%1").arg(i));
                graph->addInsert(effect);
                graph->addLink({String("in"), 0, effect->getName(), 0});
                graph->addLink({effect->getName(), 0, String("out"), 0});
                if (graph->getInsertEffects().size() > 3)
                    graph->removeInsertAt(0);

                if (i % 10 == 0)
                {
                    auto* extra = new AuxEffect(String(""));
                    extra->addInsert(new GainFx(0.1f));
                    rack->addAuxEffect(extra);
                    if (rack->getAuxEffects().size() > 2)
                        rack->removeAuxEffect(rack->getAuxEffects().back());
                }
                edits.fetch_add(1);
                std::this_thread::yield();
            }
            editing.store(false);
        });

    int blocks = 0;
    // Runs at least 500 blocks, and longer while the editor is still busy, so no edit falls after
    // the last render.
    for (; blocks < 500 || editing.load(); ++blocks)
    {
        bench.bus.load(0, zeqtest::noise(64, static_cast<unsigned>(blocks)));
        bench.bus.load(1, bench.bus.data[0]);
        bench.block();
        for (int c = 0; c < 2; ++c)
            for (float x : bench.bus.data[c])
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 8.0f) << x;
    }
    // Joined before the lists are read, so the counts below need no lock.
    editor.join();
    EXPECT_EQ(edits.load(), 300);
    EXPECT_GE(blocks, 500);
    EXPECT_LE(chain->getInsertEffects().size(), 3u);
    EXPECT_EQ(graph->getInsertEffects().size(), 3u);
    EXPECT_EQ(graph->getLinks().size(), 6u);
}
