/*
 * Copies MIDI messages into a fixed ring of slots and turns their arrival times into sample
 * offsets when a block collects them. Writers share a lock that the reader never takes; the two
 * sides meet only in the fifo's indices.
 */
#include "host/standalone/MidiInputQueue.h"

#include <algorithm>
#include <cstring>

namespace zeq
{

void MidiInputQueue::reset(double sampleRate)
{
    std::lock_guard<std::mutex> guard(writers);
    fifo.reset();
    rate.store(sampleRate > 0.0 ? sampleRate : 44100.0);
    lastBlockTime = -1.0;
}

void MidiInputQueue::add(const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size <= 0 || size > slotBytes)
        return;
    std::lock_guard<std::mutex> guard(writers);
    // The scope publishes the slot when it is destroyed at the end of the method. By then the slot
    // is filled, and the lock, declared earlier, is still held.
    auto scope = fifo.write(1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;
    Slot& slot = slots[size_t(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    slot.time = message.getTimeStamp();
    slot.size = size;
    std::memcpy(slot.data.data(), message.getRawData(), size_t(size));
}

void MidiInputQueue::removeNextBlockOfMessages(juce::MidiBuffer& destination, int numSamples)
{
    destination.clear();
    if (numSamples <= 0)
        return;
    const double sampleRate = rate.load();
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const double blockSeconds = numSamples / sampleRate;
    // Messages are spread over the time since the previous block, as they arrived.
    const double start =
        lastBlockTime < 0.0 ? now - blockSeconds : std::max(lastBlockTime, now - blockSeconds);
    lastBlockTime = now;

    const int ready = fifo.getNumReady();
    auto scope = fifo.read(ready);
    auto take = [&](int first, int count)
    {
        for (int i = first; i < first + count; ++i)
        {
            const Slot& slot = slots[size_t(i)];
            const double seconds = slot.time - start;
            // At 48000 Hz with 480 samples, a message 5 ms after start lands at about 240. Earlier
            // ones go to 0, later ones to 479.
            const int offset = std::clamp(int(seconds * sampleRate), 0, numSamples - 1);
            destination.addEvent(slot.data.data(), slot.size, offset);
        }
    };
    take(scope.startIndex1, scope.blockSize1);
    take(scope.startIndex2, scope.blockSize2);
}

} // namespace zeq
