/*
 * Holds the chorus's settings and sample memory for every channel and prepares, restarts, resets
 * and checks them for rendering. prepareChannels sizes the tapes and dry lines, isReady tells
 * whether a kernel can run on them, and restartChannelsFrom takes a state that already has its
 * tapes back to a prototype's settings. The chorus's setters write every record while the getters
 * read the first, so the records have to stay alike.
 */
#include "engine/yelmor/YelmorState.h"

#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

// ----- channel -------------------------------------------------------------------------------------

YelmorChannel::YelmorChannel()
{
    // Every group gets its heads, in use or not, so a later rise in the voice count finds them
    // set.
    for (std::size_t v = 0; v < maxVoices; ++v)
    {
        latencyHead(v).setTarget(static_cast<double>(tapeNormalBaseDelay));
        delayHead(v).setTarget(static_cast<double>(0.001f));
    }
    // Index 1 within a group is the delay head, the one the feedback taps.
    feedbackHead = 1;
    feedback = 0.0;
    wowRate = static_cast<double>(0.1f);
    wowDepth = 0.3 * static_cast<double>(0.1f);
}

void YelmorChannel::prepareChorus(double sampleRate, ScratchArena* arena, bool withTape)
{
    placeBuffers(arena);
    prepareWithTape(sampleRate, withTape ? yelmorTapeLength(sampleRate) : 0);
    reset();
}

std::uint64_t yelmorTapeLength(double sampleRate) noexcept
{
    // Rounded down in double from a single precision product: 0.06f lies just below 0.06, so 48
    // kHz gives 5759 samples, not 5760. A zero, negative or NaN rate ends up as length 0.
    const double samples = std::floor(sampleRate * static_cast<double>(2.0f * tapeNormalBaseDelay));
    return samples > 0.0 ? static_cast<std::uint64_t>(samples) : 0;
}

void yelmorPhaseOffsets(std::size_t voices, float spreadOffset, float* offsets) noexcept
{
    const float n = static_cast<float>(voices);
    // The powers of two space the voices unevenly: two voices without spread sit at 0 and about
    // 0.414. The spread offset shifts them all and fmod wraps the result below 1, so the last of
    // eight voices, at 0.834, moves to 0.334 with an offset of 0.5.
    for (std::size_t i = 0; i < voices; ++i)
        offsets[i] = std::fmod(std::pow(2.0f, static_cast<float>(i) / n) + spreadOffset - 1.0f, 1.0f);
}

// ----- state ---------------------------------------------------------------------------------------

YelmorStateData::YelmorStateData() : YelmorMachineSettings(dbToGain(-3.0f), tapeNormalBaseDelay), channels(1)
{
}

// A field added to this class has to be copied here and in restartChannelsFrom, or a clone and a
// restarted state would sound different from their source.
YelmorStateData::YelmorStateData(const YelmorStateData& other, ScratchArena* storage)
    : YelmorMachineSettings(other, storage), channels(other.channels, ArenaAllocator<YelmorChannel>(storage)),
      spread(other.spread)
{
}

void YelmorStateData::prepareChannels(double sampleRate, int blockSize, std::size_t channelCount)
{
    const std::size_t n = fitTapeChannels(channels, channelCount);
    for (YelmorChannel& channel : channels)
        channel.prepareChorus(sampleRate, arena, holdsTape);
    // The dry lines, like the tapes, are laid out for the normal base delay whatever the mode, so
    // setLowLatencyMode can switch without sizing anything.
    prepareDryPath(sampleRate, blockSize, n, tapeNormalBaseDelay);
}

bool YelmorStateData::restartChannelsFrom(const YelmorStateData& from, double sampleRate, int blockSize,
                                          std::size_t channelCount) noexcept
{
    const std::size_t n = channelCount > 1 ? channelCount : 1;
    // The dry path restarts last in this test, once the cheap checks have passed. A false from
    // here on can leave parts already restarted, so the caller cannot take the state as unchanged.
    if (!holdsTape || from.holdsTape || channels.size() != n || from.channels.empty() ||
        !restartDryPathFrom(from, sampleRate, blockSize, n, tapeNormalBaseDelay))
        return false;
    const std::uint64_t length = yelmorTapeLength(sampleRate);
    // Records beyond the prototype's take its first one's settings, as prepareChannels adds them.
    for (std::size_t i = 0; i < n; ++i)
    {
        const YelmorChannel& source = from.channels[i < from.channels.size() ? i : 0];
        if (!channels[i].restartFrom(source, sampleRate, length))
            return false;
        // The voice count belongs to YelmorChannel, outside the machine that restartFrom handles.
        channels[i].voices = source.voices;
    }
    restartValuesFrom(from);
    spread = from.spread;
    return true;
}

void YelmorStateData::resetChannels()
{
    for (YelmorChannel& channel : channels)
        channel.reset();
    seedInStep();
    clearDryPath();
}

bool YelmorStateData::isReady() const noexcept
{
    if (channels.empty() || dryDelays.size() < channels.size())
        return false;
    for (const YelmorChannel& channel : channels)
    {
        if (channel.bufferLength == 0 || channel.tape.size() != channel.bufferLength ||
            channel.outputHistory.size() != channel.bufferLength)
            return false;
        for (const TapeBuffer& ring : channel.speedRing)
            if (ring.empty())
                return false;
        // The kernel fills phase offset arrays of maxVoices entries, so a larger count would write
        // past their end.
        if (channel.voices < YelmorChannel::minVoices || channel.voices > YelmorChannel::maxVoices)
            return false;
    }
    return true;
}

// ----- the chorus's own setters and getters ---------------------------------------------------------

void YelmorStateData::setVoices(int v)
{
    // Clamped while still signed: -1 becomes 2 and 20 becomes 8, where a direct conversion would
    // turn -1 into a huge count.
    const auto voices = static_cast<std::uint64_t>(std::clamp<int>(
        v, static_cast<int>(YelmorChannel::minVoices), static_cast<int>(YelmorChannel::maxVoices)));
    if (voices == channels.front().voices)
        return; // a count in force written again clears nothing
    for (YelmorChannel& channel : channels)
    {
        channel.voices = voices;
        channel.reset();
    }
}

int YelmorStateData::getVoices() const
{
    return static_cast<int>(channels.front().voices);
}

void YelmorStateData::setDelay(float v)
{
    // Voices beyond the count in use are written too, since setVoices does not touch the heads.
    for (YelmorChannel& channel : channels)
        for (std::size_t voice = 0; voice < YelmorChannel::maxVoices; ++voice)
            channel.delayHead(voice).setTarget(widen(v));
}

float YelmorStateData::getDelay() const
{
    return static_cast<float>(channels.front().delayHead(0).getDelay());
}

void YelmorStateData::setSpread(float v)
{
    spread = v;
}

float YelmorStateData::getSpread() const
{
    return spread;
}

void YelmorStateData::setLowLatencyMode(bool v)
{
    if (v == lowLatency)
        return; // the latency heads move only when the mode changes
    lowLatency = v;
    // Has to come before the loop, which reads the new baseDelay; heads and dry path must share it
    // to stay aligned.
    setBaseDelay(v ? tapeLowLatencyBaseDelay : tapeNormalBaseDelay);
    for (YelmorChannel& channel : channels)
        for (std::size_t voice = 0; voice < YelmorChannel::maxVoices; ++voice)
            channel.latencyHead(voice).setTarget(widen(baseDelay));
}

bool YelmorStateData::getLowLatencyMode() const
{
    return lowLatency;
}

} // namespace zeq
