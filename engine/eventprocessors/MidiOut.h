#pragma once

#include "engine/processing/EventProcessor.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

// Sends the channel and parameter events that reach it to the engine's output (the host's MIDI
// out), optionally all on one MIDI channel. The events go on unchanged down the chain.
class MidiOut : public EventProcessor
{
public:
    explicit MidiOut(const String& name = String("MIDI Out"));
    ~MidiOut() override;

    // Param0 is "MidiChannel".
    unsigned toParameterId(unsigned index) const override;
    // Audio thread: copies the events to the render context's output list, then sorts that list
    // by time (stably: output already there comes first at equal times). What does not fit the
    // list's reserved room is dropped and counted.
    void processEvents(RenderContext& context, EngineEventList& events, unsigned frames) override;

    // 0 "As is", 1 to 16 the MIDI channel the events are sent on.
    int getMidiChannel() const noexcept { return midiChannel.load(std::memory_order_relaxed); }
    void setMidiChannel(int channel) noexcept;

    // Events dropped so far because the output list was full; readable from any thread.
    std::uint64_t getDroppedEventCount() const noexcept
    {
        return droppedEvents.load(std::memory_order_relaxed);
    }

    static unsigned midiChannelId();

private:
    std::atomic<std::int32_t> midiChannel{0};
    std::atomic<std::uint64_t> droppedEvents{0};
};

} // namespace zeq
