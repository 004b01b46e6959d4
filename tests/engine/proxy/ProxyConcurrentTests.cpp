/*
 * Runs tree edits, engine swaps, short-lived views and parameter writes on the test thread while
 * another thread renders the same engine and announces level changes. The audio.current pointer
 * selects the engine to render and is changed only under renderLock. After a fixed time the
 * rendering stops, pending announcements are delivered, and the surviving views are compared with
 * a direct search of the last engine.
 */
#include "ProxyTestSupport.h"

#include "engine/proxy/ElementParameterValue.h"

#include "support/EngineRenderThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>

using namespace zeq;
using namespace zeq::proxytest;

namespace
{

using AudioThread = zeqtest::EngineRenderThread;
constexpr unsigned frames = AudioThread::frames;

// Builds an engine with the element A and two to four effects: variant 0 gives 2, variant 10 gives
// 2 + 1 = 3, variant 5 gives 2 + 2 = 4. The engine is complete before it is handed to the render
// thread.
std::unique_ptr<Engine> buildEngine(Bus& bus, int variant)
{
    auto engine = std::make_unique<Engine>(String(""));
    // Signals are made here, before any render may announce through them.
    engine->getSignals();
    engine->prepareTree(48000.0f, static_cast<int>(frames));
    engine->setBus(0, &bus);
    auto* a = new ProbeElement(String("A"));
    a->announceFromAudio.store(true);
    engine->addElement(a);
    for (int i = 0; i < 2 + variant % 3; ++i)
    {
        auto* fx = new ProbeElement(String("Fx%1").arg(i), String("ProbeFx"));
        fx->announceFromAudio.store(true);
        engine->addElement(fx);
    }
    return engine;
}

// Counts level changes. Its fields are plain, which holds only as long as onFloatChanged runs on
// the thread that reads them.
struct LevelView : SimpleElementParameterView
{
    using SimpleElementParameterView::SimpleElementParameterView;
    void onFloatChanged(const ParameterChange<float>& c) override
    {
        ++changes;
        lastId = c.id;
        lastValue = c.value;
    }
    int changes = 0;
    unsigned lastId = 0;
    // Starts outside the values the probes announce, which run from 0 to 6/7.
    float lastValue = -1.0f;
};

} // namespace

TEST(ProxyConcurrent, StressTreeEditsAndEngineSwapsWhileRendering)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const ProbeIds& ids = probeIds();
    AudioThread audio;
    std::unique_ptr<Engine> engine = buildEngine(audio.bus, 0);
    // Stops rendering on every way out, including a failed ASSERT. Its object is declared after
    // the engine and the proxy, so it is destroyed before them and no block can run on a dying
    // engine. On the normal way out stop() has already been called once.
    struct StopFirst
    {
        AudioThread& audio;
        ~StopFirst()
        {
            {
                std::lock_guard<std::mutex> g(audio.renderLock);
                audio.current = nullptr;
            }
            audio.stop();
        }
    };
    EngineProxy proxy(nullptr, engine.get(), true);
    StopFirst stopFirst{audio};

    // Long-lived views, bound before the first render.
    LevelView level(proxy);
    level.setParameter(Path("/A"), ids.level);
    SimpleElementView group(proxy);
    // A is of type ProbeFx as well, so this group covers it together with the effects.
    group.setPath(Path("/*Probe*"));
    bool lastSwitch = false;
    auto watcher = std::unique_ptr<ElementParameterValue<bool>>(
        ElementParameterValue<bool>::create(proxy, "/A", ids.on, [&](bool v) { lastSwitch = v; }));
    {
        // Rendering begins here, after the views are bound.
        std::lock_guard<std::mutex> g(audio.renderLock);
        audio.current = engine.get();
    }

    // The fixed seed repeats the same sequence of random numbers, but the clock decides how far a
    // run gets through it.
    std::mt19937 random(1234);
    std::vector<std::unique_ptr<SimpleElementParameterView>> transient;
    int extra = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    int round = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        ++round;
        // Action 5, and action 1 in rounds not divisible by five, make no edit and only pump
        // messages.
        const int action = static_cast<int>(random() % 6);
        if (action == 0)
        {
            // Add or remove a top-level effect under the tree lock.
            ScopedCriticalSection guard(&engine->getLock());
            const auto& top = engine->getTopLevelElements();
            // Removes only while more than three elements remain. A was added first and the last
            // one is taken, so /A is always there for the level view.
            if (top.size() > 3 && (random() % 2) == 0)
                engine->removeElement(top.back());
            else
            {
                auto* fx = new ProbeElement(String("Extra%1").arg(extra++), String("ProbeFx"));
                fx->announceFromAudio.store(true);
                engine->addElement(fx);
            }
        }
        else if (action == 1 && round % 5 == 0)
        {
            // Swap engines as a restored state does: build, retarget, swap, release.
            std::unique_ptr<Engine> next = buildEngine(audio.bus, round);
            // The order matters: the proxy leaves the old engine first, then the render thread is
            // pointed at the new one, and only then is the old engine deleted.
            proxy.setEngine(next.get());
            {
                std::lock_guard<std::mutex> g(audio.renderLock);
                audio.current = next.get();
            }
            // After the swap next holds the old engine, so the reset below destroys that one.
            engine.swap(next);
            next.reset();
        }
        else if (action == 2)
        {
            auto v = std::make_unique<SimpleElementParameterView>(proxy);
            v->setParameter(Path((random() % 2) ? "/A" : "/Fx?"), ids.level);
            (void)v->getFloat();
            // Keeps at most eight views and drops the oldest, so views are also destroyed while
            // announcements are on their way.
            transient.push_back(std::move(v));
            if (transient.size() > 8)
                transient.erase(transient.begin());
        }
        else if (action == 3)
        {
            // Reads and deferred writes through a wildcard proxy.
            if (Element* e = proxy.getElementProxy(String("/*Probe*"), false))
            {
                int mixed = 0;
                (void)e->getFloatParameter(ids.level, &mixed);
                e->changeFloatParameter(ids.gain, static_cast<float>(round % 10) / 10.0f, true);
            }
        }
        else if (action == 4)
        {
            if (Element* a = proxy.getElementProxy(String("/A"), false))
                a->changeBoolParameter(ids.on, (round % 2) == 0, true);
        }
        // The predicate is never true, so this pumps until its time limit and lets queued
        // notifications in between the edits.
        pumpUntil([] { return false; }, 3);
    }

    // Stop rendering, let the last announcements through, then check that the views follow
    // the live tree.
    const int rendered = audio.renderedBlocks.load();
    {
        std::lock_guard<std::mutex> g(audio.renderLock);
        audio.current = nullptr;
    }
    audio.stop();
    // Changes announced by the last blocks may still be queued when the thread stops.
    EXPECT_TRUE(waitForChannelTick());
    EXPECT_GT(rendered, 0);
    Element* liveA = engine->findElement(String("/A"));
    ASSERT_NE(liveA, nullptr);
    EXPECT_EQ(level.getElement(), liveA);
    EXPECT_GT(level.changes, 0);
    EXPECT_EQ(level.lastId, ids.level);
    auto* live = dynamic_cast<ElementProxy*>(group.getElement());
    ASSERT_NE(live, nullptr);
    std::vector<Element*> matches;
    // Searches the engine directly, so the group's members are checked against the tree itself and
    // not against the proxy's own records.
    engine->findElementsByPath(String("/*Probe*"), matches);
    EXPECT_EQ(live->getMembers().size(), matches.size());
    for (Element* m : matches)
        EXPECT_EQ(live->getMembers().count(m), 1u);

    transient.clear();
    watcher.reset();
    group.clearPath();
    level.clearParameter();
    (void)lastSwitch;
}
