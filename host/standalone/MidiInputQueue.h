#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zeq
{

// Incoming MIDI, from the MIDI input threads to the audio callback. The inputs may write from
// several threads (they serialise among themselves); the audio callback takes a block of
// messages without locking or allocating. Messages longer than a slot (long system-exclusive
// dumps) are dropped, and so are messages that arrive while the queue is full.
class MidiInputQueue
{
public:
    static constexpr int slotCount = 1024;
    static constexpr int slotBytes = 16;

    // Restarts the timing for a new sample rate and forgets queued messages (message thread,
    // while the callback is not running).
    void reset(double sampleRate);

    // A MIDI input thread. The message's time stamp is in seconds (JUCE's MIDI input time base).
    void add(const juce::MidiMessage& message);

    // The audio callback: the messages that arrived since the last call, placed in 0..numSamples-1
    // by their arrival times, into destination (cleared first). destination should have room
    // reserved (reserveBytes) so that adding never allocates.
    void removeNextBlockOfMessages(juce::MidiBuffer& destination, int numSamples);

    static constexpr size_t reserveBytes() { return size_t(slotCount) * (slotBytes + 8); }

private:
    struct Slot
    {
        double time = 0.0;
        int size = 0;
        std::array<uint8_t, slotBytes> data{};
    };

    std::mutex writers;
    juce::AbstractFifo fifo{slotCount};
    std::array<Slot, slotCount> slots;
    std::atomic<double> rate{44100.0};
    double lastBlockTime = -1.0;
};

} // namespace zeq
