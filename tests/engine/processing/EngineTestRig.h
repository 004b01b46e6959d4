#pragma once

#include "TestElements.h"

#include "engine/processing/Engine.h"

#include <cmath>
#include <vector>

namespace zeq::test
{

// An engine as the plug-in layer drives it: one mono bus over the test's buffer, the transport
// refilled before every block, events handled and then the block rendered.
struct EngineRig
{
    explicit EngineRig(float rate = 48000.0f, unsigned blockSize = 512)
        : bus(blockSize), engine(String("Engine")), frames(blockSize)
    {
        context.setSampleRate(rate);
        engine.prepareTree(rate, static_cast<int>(blockSize));
        engine.setBus(0, &bus.bus);
    }

    RecordingElement& addRecorder()
    {
        auto* r = new RecordingElement(String("Recorder"));
        engine.addElement(r);
        return *r;
    }

    void block(const std::vector<EngineEvent>& events = {}, unsigned n = 0)
    {
        const unsigned count = n == 0 ? frames : n;
        context.transport.playState = hostPlayState;
        context.transport.tempo = hostTempo;
        context.transport.timeSigNumerator = hostNumerator;
        context.transport.timeSigDenominator = hostDenominator;
        EngineEventList list(context.getBlockArena());
        for (const EngineEvent& e : events)
            list.push_back(e);
        bus.sounding(count);
        engine.handleEventBlock(context, list, count);
        engine.render(context, count);
        context.endBlock(count);
    }

    static EngineEvent cc(std::uint64_t time, int number, int value = 127)
    {
        EngineEvent e = makeEvent(ControllerEvent, time);
        e.data1 = number;
        e.data2 = value;
        return e;
    }

    RenderContext context;
    MonoBus bus; // outlives the engine, which lets go of it when destroyed
    Engine engine;
    unsigned frames;
    std::int32_t hostPlayState = -1;
    float hostTempo = 120.0f;
    std::uint32_t hostNumerator = 4;
    std::uint32_t hostDenominator = 4;
};

} // namespace zeq::test
