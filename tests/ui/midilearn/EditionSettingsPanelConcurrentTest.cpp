// Learn panels made and destroyed on the message thread while the render thread handles a
// controller message in every block: the learn callback may run during the panel's
// destruction, and the panels that learn connect on the message thread while the render
// thread renders the connections.

#include "ui/midilearn/SimpleEditionSettingsPanel.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include "ui/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

constexpr unsigned frames = 128;

// Renders the engine block after block, each block with one controller message.
class ControllerRenderThread
{
public:
    explicit ControllerRenderThread(Engine& e) : engine(e)
    {
        for (auto& c : storage)
            c.assign(frames, 0.0f);
        pointers[0] = storage[0].data();
        pointers[1] = storage[1].data();
        context.setSampleRate(48000.0f);
        engine.prepareTree(48000.0f, static_cast<int>(frames));
        engine.setBus(0, &bus);
        events.reserve(4);
        thread = std::thread([this] { run(); });
    }
    // The engine outlives this bus (the fixture destroys it after the test body): it lets go of
    // the bus here, or it would later write to the dead stack frame.
    ~ControllerRenderThread()
    {
        stop();
        engine.setBus(0, nullptr);
    }

    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks{0};

private:
    void run()
    {
        unsigned n = 0;
        while (running.load())
        {
            events.clear();
            events.push_back(fromMidi(n % frames, 176, 0, 0, static_cast<int>(n % 120), 64));
            ++n;
            engine.handleEventBlock(context, events, frames);
            engine.render(context, frames);
            context.endBlock(frames);
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    }

    Engine& engine;
    RenderContext context;
    EngineEventList events;
    std::vector<float> storage[2];
    float* pointers[2] = {};
    Bus bus{Bus::MainOutTag{}, 2, frames, pointers};
    std::atomic<bool> running{true};
    std::thread thread;
};

class PanelConcurrentTest : public WidgetTest
{
};

} // namespace

TEST_F(PanelConcurrentTest, ConcurrentControllersWhilePanelsComeAndGo)
{
    ControllerRenderThread audio(*fx.engine);
    int learnt = 0;
    for (int round = 0; round < 200; ++round)
    {
        auto panel = std::make_unique<SimpleEditionSettingsPanel>(*fx.proxy, Path("/Fx"), i.gain,
                                                                  round % 2 == 0, true, false);
        window.addAndMakeVisible(*panel);
        if (round % 4 < 2)
        {
            // Some panels stay until they have learnt and connected.
            ASSERT_TRUE(pumpUntil([&] { return panel->getCloseCount() > 0; }, 5000)) << round;
            ++learnt;
        }
        panel.reset();
    }
    const int before = audio.blocks.load();
    ASSERT_TRUE(pumpUntil([&] { return audio.blocks.load() > before + 10; }, 5000));
    audio.stop();
    EXPECT_EQ(learnt, 100);
    // Each panel that learnt replaced the connection of its mode that the one before made.
    for (int mode : {0, 1})
    {
        std::vector<String> names;
        probe()->getConnections(i.gain, names, mode);
        EXPECT_EQ(names.size(), 1u) << mode;
    }
}
