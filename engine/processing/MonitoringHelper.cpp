/*
 * Records recent audio of an element's buses into one ring per channel and reduces the newest 50
 * ms to RMS or peak levels. acquireBus allocates the rings for a bus's first user and releaseBus
 * frees them after its last; feed writes blocks in between and readRms and readPeak look back from
 * the write position. The lock guards the rings: feed gives up when it is taken, while the readers
 * wait for it.
 */
#include "engine/processing/MonitoringHelper.h"

#include "engine/processing/ProcessingElement.h"
#include "utils/render/Bus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zeq
{

MonitoringHelper::MonitoringHelper(ProcessingElement* ownerElement, bool input)
    : owner(ownerElement), isInput(input ? 1 : 0)
{
}

MonitoringHelper::~MonitoringHelper() = default;

void MonitoringHelper::allocate(Bus& bus, unsigned n)
{
    // The ring starts over empty: position 0, zeroed samples, and a silence count already at a
    // full ring, so feed can skip silent blocks at once.
    bus.writePosition.exchange(0);
    bus.layoutCode = owner != nullptr ? owner->getBusLayoutCode(n) : 0;
    const unsigned count =
        zeq::Bus::channelCountForLayout(static_cast<std::uint32_t>(std::max(bus.layoutCode, 0)));
    std::vector<std::unique_ptr<float[]>> fresh;
    // Without an owner the layout code is 0, and a negative code is also treated as 0.
    fresh.reserve(count);
    for (unsigned c = 0; c < count; ++c)
        fresh.emplace_back(ringLength != 0 ? new float[ringLength]() : nullptr);
    bus.channels = std::move(fresh);
    bus.silentFrames = static_cast<std::int32_t>(ringLength);
    bus.silent.store(true);
}

void MonitoringHelper::setRate(float rate)
{
    ScopedCriticalSection guard(lock);
    sampleRate = rate;
    // One second of samples, with the fraction cut off; a rate of zero or less gives length 0,
    // which makes feed return early. Only buses in use get new rings here, as the others are
    // allocated when acquired.
    ringLength = rate > 0.0f ? static_cast<std::uint32_t>(rate) : 0;
    for (unsigned n = 0; n < buses.size(); ++n)
        if (buses[n]->users.load() != 0)
            allocate(*buses[n], n);
}

void MonitoringHelper::setBusCount(unsigned n)
{
    ScopedCriticalSection guard(lock);
    const std::size_t old = buses.size();
    buses.resize(n);
    for (std::size_t i = old; i < n; ++i)
        buses[i].reset(new Bus());
}

void MonitoringHelper::resetUsers(unsigned n)
{
    if (n < buses.size())
        buses[n]->users.store(0);
}

void MonitoringHelper::acquireBus(unsigned n)
{
    if (n >= buses.size())
        return;
    Bus& bus = *buses[n];
    if (bus.users.load() == 0)
    {
        // The rings are built before the count rises, so feed still sees no users and leaves the
        // bus alone until they exist.
        ScopedCriticalSection guard(lock);
        allocate(bus, n);
    }
    bus.users.fetch_add(1);
}

void MonitoringHelper::releaseBus(unsigned n)
{
    if (n >= buses.size())
        return;
    ScopedCriticalSection guard(lock);
    Bus& bus = *buses[n];
    // The count can already be 0 after resetUsers, so a late release must not push it below zero.
    if (bus.users.load() <= 0)
        return;
    if (bus.users.fetch_sub(1) == 1)
    {
        bus.channels.clear();
        bus.silent.store(true);
    }
}

bool MonitoringHelper::hasUsers(unsigned n) const
{
    return n < buses.size() && buses[n]->users.load() != 0;
}

bool MonitoringHelper::isSilent(unsigned n) const
{
    return n >= buses.size() || buses[n]->silent.load();
}

unsigned MonitoringHelper::getChannelCount(unsigned n) const
{
    return n < buses.size() ? static_cast<unsigned>(buses[n]->channels.size()) : 0;
}

std::int32_t MonitoringHelper::getWritePosition(unsigned n) const
{
    return n < buses.size() ? buses[n]->writePosition.load() : 0;
}

void MonitoringHelper::feed(unsigned n, unsigned frames, float* const* channelPointers, bool inputSilent)
{
    ScopedTryLock guard(lock);
    if (!guard.isEntered())
        return;
    if (n >= buses.size() || ringLength == 0)
        return;
    Bus& bus = *buses[n];
    if (bus.users.load() == 0 || bus.channels.empty())
        return;
    const bool silent = inputSilent || channelPointers == nullptr;
    if (silent)
    {
        // Once a whole ring of zeros has been written there is nothing left to clear. At 48000
        // samples and 256 frames a block, the 188th silent block in a row reaches 48128 and sets
        // the flag; later ones return here.
        if (bus.silent.load())
            return;
        bus.silentFrames += static_cast<std::int32_t>(frames);
        if (bus.silentFrames >= static_cast<std::int32_t>(ringLength))
            bus.silent.store(true);
    }
    else
    {
        bus.silentFrames = 0;
        bus.silent.store(false);
    }

    // Each channel writes from the same start; the position is published once per block.
    const std::uint32_t start = static_cast<std::uint32_t>(bus.writePosition.load()) % ringLength;
    std::uint32_t end = start;
    for (std::size_t c = 0; c < bus.channels.size(); ++c)
    {
        float* ringBuffer = bus.channels[c].get();
        std::uint32_t position = start;
        unsigned done = 0;
        while (done < frames)
        {
            // A block that crosses the ring's end is split: with length 48000, start 47900 and 256
            // frames, 100 samples go to the end and 156 to the front, so the position becomes 156.
            const unsigned piece = std::min<unsigned>(frames - done, ringLength - position);
            if (silent)
                std::memset(ringBuffer + position, 0, piece * sizeof(float));
            else
                std::memcpy(ringBuffer + position, channelPointers[c] + done, piece * sizeof(float));
            done += piece;
            position = (position + piece) % ringLength;
        }
        end = position;
    }
    bus.writePosition.exchange(static_cast<std::int32_t>(end));
}

template <typename Reduce> void MonitoringHelper::read(float* out, unsigned n, Reduce reduce) const
{
    ScopedCriticalSection guard(lock);
    if (n >= buses.size())
        return;
    const Bus& bus = *buses[n];
    std::size_t count = bus.channels.size();
    if (count == 0 && owner != nullptr)
    {
        // Not acquired: nothing was recorded, so every channel of the bus reads silence.
        count = zeq::Bus::channelCountForLayout(
            static_cast<std::uint32_t>(std::max(owner->getBusLayoutCode(n), 0)));
        std::fill(out, out + count, 0.0f);
        return;
    }
    if (bus.silent.load() || ringLength == 0)
    {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const std::uint32_t window =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(double(sampleRate) * 0.05), ringLength);
    const std::uint32_t end = static_cast<std::uint32_t>(bus.writePosition.load()) % ringLength;
    // Adding ringLength first keeps the unsigned subtraction from wrapping below zero. At 48000 Hz
    // the window is 2400 samples; with end 1000 the start is 46600, so the reducer reads 1400
    // samples up to the ring's end and 1000 from its front.
    const std::uint32_t start = (ringLength + end - window) % ringLength;
    for (std::size_t c = 0; c < count; ++c)
        out[c] = reduce(bus.channels[c].get(), start, window);
}

void MonitoringHelper::readRms(float* out, unsigned n) const
{
    const std::uint32_t length = ringLength;
    read(out, n,
         [length](const float* ring, std::uint32_t start, std::uint32_t window)
         {
             // Rates below 20 Hz give an empty window, which would otherwise divide by zero.
             if (window == 0)
                 return 0.0f;
             double sum = 0.0;
             for (std::uint32_t i = 0; i < window; ++i)
             {
                 const double v = ring[(start + i) % length];
                 sum += v * v;
             }
             return static_cast<float>(std::sqrt(sum / window));
         });
}

void MonitoringHelper::readPeak(float* out, unsigned n) const
{
    const std::uint32_t length = ringLength;
    read(out, n,
         [length](const float* ring, std::uint32_t start, std::uint32_t window)
         {
             float peak = 0.0f;
             for (std::uint32_t i = 0; i < window; ++i)
                 peak = std::max(peak, std::fabs(ring[(start + i) % length]));
             return peak;
         });
}

} // namespace zeq
