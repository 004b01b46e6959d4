#pragma once

// An engine holding one Wendrel processor at "/Wendrel" behind an engine proxy, for the tests of
// the editor's displays, with parameter changes that reach the displays as they do in an editor.

#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zeqtest
{

// Every point a path passes through, in order.
inline std::vector<juce::Point<float>> pathPoints(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it(path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
    return points;
}

struct WendrelDisplayRig
{
    static constexpr std::uint32_t block = 512;

    WendrelDisplayRig()
        : samples(2, std::vector<float>(block)), pointers{samples[0].data(), samples[1].data()}
    {
        bus = std::make_unique<zeq::Bus>(2, block, pointers.data());
        wendrel = new zeq::WendrelProcessor();
        engine.addElement(wendrel);
        context.setSampleRate(48000.0f);
        engine.prepareTree(48000.0f, static_cast<int>(block));
        engine.setBus(0, bus.get());
        proxy = std::make_unique<zeq::EngineProxy>(nullptr, &engine, false);
    }
    ~WendrelDisplayRig() { proxy.reset(); }

    static unsigned id(zeq::WendrelParam p) { return zeq::WendrelProcessor::parameterId(p); }

    // Sets a parameter at once and waits until the proxy has told the watchers (done() holds).
    bool set(zeq::WendrelParam p, float v, const std::function<bool()>& done)
    {
        wendrel->setFloatParameter(id(p), v);
        return pumpUntil(done);
    }
    bool setBool(zeq::WendrelParam p, bool v, const std::function<bool()>& done)
    {
        wendrel->setBoolParameter(id(p), v);
        return pumpUntil(done);
    }

    void render(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (auto& channel : samples)
                std::fill(channel.begin(), channel.end(), 0.1f);
            bus->setNumFrames(block);
            bus->setChannelPointers(pointers.data());
            engine.render(context, block);
            context.endBlock(block);
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    std::unique_ptr<zeq::Bus> bus; // outlives the engine
    zeq::Engine engine{zeq::String("")};
    zeq::WendrelProcessor* wendrel = nullptr;
    zeq::RenderContext context;
    std::unique_ptr<zeq::EngineProxy> proxy;
};

} // namespace zeqtest
