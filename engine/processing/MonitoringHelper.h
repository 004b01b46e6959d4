#pragma once

#include "utils/platform/CriticalSection.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class ProcessingElement;

// Level monitor of one processing element's input or output buses: for each bus a display has
// acquired, the last second of audio per channel. The render feeds it under a try-lock (a busy
// lock loses one block of meter data); displays allocate and free the rings under the lock on
// the message thread and read levels without it.
class MonitoringHelper
{
public:
    struct Bus
    {
        std::vector<std::unique_ptr<float[]>> channels; // ringLength samples each, while acquired
        std::int32_t layoutCode = 0;
        std::atomic<std::int32_t> writePosition{0};
        std::atomic<std::int32_t> users{0};
        std::int32_t silentFrames = 0;
        std::atomic<bool> silent{true};
    };

    MonitoringHelper(ProcessingElement* owner, bool isInput);
    ~MonitoringHelper();

    MonitoringHelper(const MonitoringHelper&) = delete;
    MonitoringHelper& operator=(const MonitoringHelper&) = delete;

    // Message thread.
    void setRate(float sampleRate);
    void setBusCount(unsigned n);
    void resetUsers(unsigned n);
    void acquireBus(unsigned n);
    void releaseBus(unsigned n);
    bool hasUsers(unsigned n) const;

    // Audio thread: frames of bus n, or zeros for a silent bus (null channels).
    void feed(unsigned n, unsigned frames, float* const* channels, bool inputSilent);

    // One value per channel into out, over the last 50 ms; 0 for a silent or unknown bus. Under
    // the lock, so a block is not fed while it is read (that block's audio is not monitored).
    void readRms(float* out, unsigned n) const;
    void readPeak(float* out, unsigned n) const;

    unsigned getChannelCount(unsigned n) const;
    unsigned getBusCount() const { return static_cast<unsigned>(buses.size()); }
    bool isSilent(unsigned n) const;
    std::uint32_t getRingLength() const { return ringLength; }
    float getSampleRate() const { return sampleRate; }
    bool isInputMonitor() const { return isInput != 0; }
    std::int32_t getWritePosition(unsigned n) const;

private:
    friend class ProcessingElement; // detaches itself when it goes first

    void allocate(Bus& bus, unsigned n);
    template <typename Reduce> void read(float* out, unsigned n, Reduce reduce) const;

    // Held by the message thread's reads and buffer changes; the audio thread only tries it.
    mutable CriticalSection lock;
    std::vector<boost::shared_ptr<Bus>> buses;
    ProcessingElement* owner;
    float sampleRate = 0.0f;
    std::uint32_t ringLength = 0;
    std::int32_t isInput;
};

} // namespace zeq
