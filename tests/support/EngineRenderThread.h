#pragma once

// The audio side of a plug-in for race tests: a thread that renders whatever engine is current,
// block after block, under a try-lock of the render lock that the message thread holds while it
// swaps engines.

#include "engine/events/EngineEventList.h"
#include "engine/processing/Engine.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace zeqtest
{

class EngineRenderThread
{
public:
    static constexpr unsigned frames = 256;

    EngineRenderThread()
    {
        for (auto& c : storage)
            c.assign(frames, 0.0f);
        pointers[0] = storage[0].data();
        pointers[1] = storage[1].data();
        context.setSampleRate(48000.0f);
        thread = std::thread([this] { run(); });
    }
    ~EngineRenderThread() { stop(); }

    // Renders e from the next block on (null: nothing).
    void setEngine(zeq::Engine* e)
    {
        std::lock_guard<std::mutex> g(renderLock);
        current = e;
    }

    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    std::mutex renderLock;
    zeq::Engine* current = nullptr; // guarded by renderLock
    zeq::Bus bus{zeq::Bus::MainOutTag{}, 2, frames, pointers};
    std::atomic<int> renderedBlocks{0};

private:
    void run()
    {
        while (running.load())
        {
            {
                std::unique_lock<std::mutex> g(renderLock, std::try_to_lock);
                if (g.owns_lock() && current != nullptr)
                {
                    for (auto& c : storage)
                        std::fill(c.begin(), c.end(), 0.25f);
                    zeq::EngineEventList events;
                    current->handleEventBlock(context, events, frames);
                    current->render(context, frames);
                    context.endBlock(frames);
                    renderedBlocks.fetch_add(1);
                }
            }
            // About a block's worth of real time at a high rate, so the channel keeps up.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    std::vector<float> storage[2];
    float* pointers[2] = {nullptr, nullptr};
    zeq::RenderContext context;
    std::atomic<bool> running{true};
    std::thread thread;
};

} // namespace zeqtest
