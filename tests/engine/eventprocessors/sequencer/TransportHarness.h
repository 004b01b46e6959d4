#pragma once

// A scripted transport for the sequencer tests: each block's tempo, play state, positions,
// beat and bar distances and loop are set before the block runs through the processor.
#include "engine/events/EngineEventList.h"
#include "engine/processing/EventProcessor.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "utils/render/RenderContext.h"

#include <vector>

namespace zeqtest
{

struct BlockScript
{
    unsigned frames = 512;
    float tempo = 120.0f;
    int playState = 1;
    double playPosition = 0.0;
    double songPosition = 0.0;
    double samplesToNextBeat = 100000.0;
    double samplesToNextBar = 100000.0;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    bool positionChanged = false;
    double beatPosition = 0.0; // the running beat count at the block start
    std::vector<zeq::EngineEvent> events;
};

class TransportHarness
{
public:
    explicit TransportHarness(zeq::EventProcessor& processor, float sampleRate = 48000.0f)
        : processor(processor)
    {
        zeq::modulation::installModulation();
        processor.prepareTree(sampleRate, 512);
        context.setSampleRate(sampleRate);
    }

    // Runs one block; returns the list the processor leaves.
    std::vector<zeq::EngineEvent> run(const BlockScript& s)
    {
        zeq::TransportInfo& t = context.transport;
        t.tempo = s.tempo;
        t.playState = s.playState;
        t.playPosition = s.playPosition;
        t.songPosition = s.songPosition;
        t.samplesToNextBeat = s.samplesToNextBeat;
        t.samplesToNextBar = s.samplesToNextBar;
        t.looping = s.looping ? 1 : 0;
        t.loopStart = s.loopStart;
        t.loopEnd = s.loopEnd;
        t.positionChanged = s.positionChanged ? 1 : 0;
        context.beatPosition = s.beatPosition;
        std::vector<zeq::EngineEvent> out;
        {
            zeq::EngineEventList list(context.getBlockArena());
            for (const zeq::EngineEvent& e : s.events)
                list.push_back(e);
            processor.processBlock(context, list, s.frames);
            out.assign(list.begin(), list.end());
        }
        context.getBlockArena().rewind();
        return out;
    }

    zeq::RenderContext context;
    zeq::EventProcessor& processor;
};

} // namespace zeqtest
