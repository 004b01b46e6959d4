/*
 * Gives the processing tests small elements, an event processor, a control source and a mono bus
 * whose behaviour is simple enough to predict. The classes write what they are called with into
 * public members, so a test runs a render and then compares the logs. Span logs pair the state's
 * renderOffset with the frame count, which shows how a block was cut up. Only GainElement alters
 * audio, and only AppendingProcessor alters the event list. The logs are never cleared here, so a
 * test that renders twice sees both runs.
 */
#pragma once

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/EventProcessor.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <vector>

namespace zeq::test
{

struct SpanCall
{
    std::int32_t offset;
    unsigned frames;
};

struct SeenEvent
{
    std::int32_t type;
    std::uint64_t time;
    std::int32_t data1;
    std::int32_t data2;
    std::int32_t port;
    std::int32_t channel;
};

// Copies the fields out into plain records, so the log stays valid when the list is changed or
// reused after the call.
inline std::vector<SeenEvent> seen(const EngineEventList& events)
{
    std::vector<SeenEvent> out;
    for (const EngineEvent& e : events)
        out.push_back({e.type, e.time, e.data1, e.data2, e.port, e.channel});
    return out;
}

// A processing element that records what the render road and the event road give it.
class RecordingElement : public ProcessingElement
{
public:
    explicit RecordingElement(const String& name = String("Recorder"), std::uint32_t ringSize = 0)
        : ProcessingElement(String("RecordingElement"), name)
    {
        // A ring size of 0 means the base's own choice stays; setRingSize is not called at all.
        if (ringSize != 0)
            setRingSize(ringSize);
        setProcessingFlag(ReceivesEventBlocks, true);
    }

    void processSpan(RenderContext&, ProcessingElementState& state, unsigned frames) override
    {
        spans.push_back({state.renderOffset, frames});
    }
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override
    {
        // Logged before the base handles the block, so the record shows the events as they
        // arrived.
        blocks.push_back(seen(events));
        ProcessingElement::handleEvents(context, events, frames);
    }
    bool acceptsEvent(const EngineEvent& e) override { return e.type != rejectedType; }

    using ProcessingElement::drainRing;
    using ProcessingElement::setRingSize;

    std::vector<SpanCall> spans;
    std::vector<std::vector<SeenEvent>> blocks;
    std::int32_t rejectedType = -1;
};

// In-place gain: every sample times gain.
class GainElement : public BasicProcessingElement
{
public:
    explicit GainElement(float g = 0.5f, std::int32_t tail = -1)
        : BasicProcessingElement(String("TestGain"), String("Gain")), gain(g), tail(tail)
    {
    }

    void process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override
    {
        calls.push_back({state.renderOffset, frames});
        // With no channels there is no channels[0] to read, so a null pointer is logged and the
        // logs keep equal lengths.
        firstPointers.push_back(channelCount != 0 ? channels[0] : nullptr);
        // The flag is only read; process leaves it as the caller set it.
        sawSilent.push_back(inputSilent);
        for (std::uint32_t c = 0; c < channelCount; ++c)
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] *= gain;
    }
    void processSilent(RenderContext&, ProcessingElementState& state, unsigned frames) override
    {
        silentCalls.push_back({state.renderOffset, frames});
    }
    std::int32_t getTailLength() override
    {
        ++tailQueries;
        return tail;
    }

    float gain;
    std::int32_t tail;
    int tailQueries = 0;
    std::vector<SpanCall> calls;
    std::vector<SpanCall> silentCalls;
    std::vector<float*> firstPointers;
    std::vector<bool> sawSilent;
};

// Appends one controller event per block and records what it saw.
class AppendingProcessor : public EventProcessor
{
public:
    explicit AppendingProcessor(const String& name = String())
        : EventProcessor(String("TestEventProcessor"), name)
    {
    }

    void processBlock(RenderContext&, EngineEventList& events, unsigned) override
    {
        // Counted before the append: a list that arrives with 2 events logs 2 and leaves with 3.
        seenCounts.push_back(events.size());
        if (append)
        {
            EngineEvent e = makeEvent(ControllerEvent, 1);
            e.data1 = 99;
            events.push_back(e);
        }
    }

    bool append = true;
    std::vector<std::size_t> seenCounts;
};

class TestSource : public ControlSignalSource
{
public:
    explicit TestSource(const String& type = String("X"), const String& name = String())
        : ControlSignalSource(type, name, Unipolar)
    {
    }
    // Writes no signal; a test can only learn how often it was called.
    void renderControl(RenderContext&, ControlSignalSourceState&, int, bool) override { ++renders; }
    int renders = 0;
};

// A mono bus over one buffer of the test's own.
struct MonoBus
{
    // The bus points into samples through pointers, so samples must not be resized and the object
    // must not be copied or moved while the bus is in use.
    explicit MonoBus(unsigned frames) : samples(frames, 0.0f), bus(1, frames, nullptr)
    {
        pointers[0] = samples.data();
        bus.setChannelPointers(pointers);
    }
    // The frame count may be at most the one given to the constructor, since the buffer holds no
    // more samples.
    void sounding(unsigned frames)
    {
        bus.setNumFrames(frames);
        bus.setChannelPointers(pointers);
    }
    void silent(unsigned frames)
    {
        bus.setNumFrames(frames);
        bus.setChannelPointers(pointers);
        bus.setSilent(true);
    }

    std::vector<float> samples;
    float* pointers[1];
    Bus bus;
};

} // namespace zeq::test
