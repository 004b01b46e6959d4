/*
 * Keeps the values the echo's heads share and writes settings into the tape machines, one per
 * channel. The machine setters reach every channel, while the getters read the first. Head times
 * pass through headTimeFor, which picks the free or synced form and limits the result, before
 * applyHeadTime sets them on the read heads. Pan and spread are kept only as gains, so their
 * getters work the position back out.
 */
#include "engine/omblix/OmblixState.h"

#include "engine/parameters/TempoSync.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// A pan or spread position within -1..1; one that is not a number sits in the middle.
float limitPosition(float x) noexcept
{
    // NaN is the one value unequal to itself; std::clamp would hand it on and the gains taken from
    // this position would become NaN too.
    if (!(x == x))
        return 0.0f;
    return std::clamp(x, -1.0f, 1.0f);
}

} // namespace

float omblixLimitHeadTime(float seconds) noexcept
{
    float t = seconds;
    if (t > 4.0f)
        t = 4.0f;
    // Written as a negated test so that NaN, which fails both comparisons, ends at 0.01 s as well.
    if (!(t >= 0.01f))
        t = 0.01f;
    return t;
}

OmblixStateData::OmblixStateData() : TapeMachineSettings(1.0f, 0.0f), channels(1)
{
    mix = 0.3f;
    // 1 is the gain of a centred head, sqrt(1 - 0), so getPan reads 0 before a pan is set.
    for (auto& row : panGains)
        row.fill(1.0f);
}

OmblixStateData::OmblixStateData(const OmblixStateData& other, ScratchArena* storage)
    : TapeMachineSettings(other, storage), channels(other.channels, ArenaAllocator<OmblixChannel>(storage)),
      panGains(other.panGains), headTimes(other.headTimes), headSyncMultiples(other.headSyncMultiples),
      multiplier(other.multiplier), syncNote(other.syncNote), syncGeneration(other.syncGeneration)
{
}

void OmblixStateData::prepareChannels(double sampleRate, std::size_t channelCount)
{
    fitTapeChannels(channels, channelCount);
    for (OmblixChannel& channel : channels)
    {
        channel.placeBuffers(arena);
        channel.prepareWithTape(sampleRate, holdsTape ? OmblixChannel::defaultTapeLength(sampleRate) : 0);
        channel.reset();
    }
}

bool OmblixStateData::restartChannelsFrom(const OmblixStateData& from, double sampleRate, int,
                                          std::size_t channelCount) noexcept
{
    const std::size_t n = channelCount > 1 ? channelCount : 1;
    // A restart needs tapes here, a source without tape and at least one source record to take
    // settings from; refusing at this point leaves the state untouched.
    if (!holdsTape || from.holdsTape || channels.size() != n || from.channels.empty() || !dryDelays.empty())
        return false;
    const std::uint64_t length = OmblixChannel::defaultTapeLength(sampleRate);
    // Records beyond the prototype's take its first one's settings, as prepareChannels adds them.
    for (std::size_t i = 0; i < n; ++i)
        if (!channels[i].restartFrom(from.channels[i < from.channels.size() ? i : 0], sampleRate, length))
            return false;
    restartValuesFrom(from);
    panGains = from.panGains;
    headTimes = from.headTimes;
    headSyncMultiples = from.headSyncMultiples;
    multiplier = from.multiplier;
    syncNote = from.syncNote;
    syncGeneration = from.syncGeneration;
    return true;
}

void OmblixStateData::resetChannels()
{
    for (OmblixChannel& channel : channels)
        channel.reset();
    seedInStep();
}

bool OmblixStateData::isReady() const noexcept
{
    if (channels.empty())
        return false;
    for (const OmblixChannel& channel : channels)
        if (channel.bufferLength == 0 || channel.tape.size() != channel.bufferLength ||
            channel.pingPongHistory.size() != channel.bufferLength || channel.speedRing[0].empty())
            return false;
    return true;
}

float OmblixStateData::headTimeFor(std::size_t k, bool synced, float tempo) const noexcept
{
    // At 120 bpm a note of one beat with multiple 3 gives 1 * 0.5 * 3 = 1.5 s. Free, 1 s with a
    // multiplier of 5 gives 5 s, which the limit cuts to 4.
    const float t = synced ? syncNoteMultiplier(syncNote) * (60.0f / tempo) * headSyncMultiples[k]
                           : headTimes[k] * multiplier;
    return omblixLimitHeadTime(t);
}

void OmblixStateData::applyHeadTime(std::size_t k, bool synced, float tempo)
{
    // The refresh writes every value again; a head already heading for its time keeps gliding
    // as it was.
    const double t = widen(headTimeFor(k, synced, tempo));
    forEachMachine(
        [k, t](OmblixChannel& m)
        {
            if (m.readHeads[k].getDelay() != t)
                m.readHeads[k].setDelay(t);
        });
}

void OmblixStateData::applyHeadTimes(bool synced, float tempo)
{
    for (std::size_t k = 0; k < omblixHeadCount; ++k)
        applyHeadTime(k, synced, tempo);
}

void OmblixStateData::setLevel(std::size_t k, float v)
{
    forEachMachine([k, v](OmblixChannel& m) { m.headGains[k] = widen(v); });
}

float OmblixStateData::getLevel(std::size_t k) const
{
    return static_cast<float>(firstMachine().headGains[k]);
}

void OmblixStateData::setPan(std::size_t k, float v)
{
    const float x = limitPosition(v);
    // The squares of the two gains add up to 2 at each position, which keeps the summed power
    // constant: pan 0.5 gives about 0.71 and 1.22.
    panGains[0][k] = std::sqrt(1.0f - x);
    panGains[1][k] = std::sqrt(1.0f + x);
}

float OmblixStateData::getPan(std::size_t k) const
{
    return panGains[1][k] * panGains[1][k] - 1.0f;
}

void OmblixStateData::setFeedbackHead(int v)
{
    // A head outside 0..4 feeds nothing back.
    const std::uint64_t head = v >= 0 ? static_cast<std::uint64_t>(v) : OmblixChannel::headsPerGroup + 1;
    forEachMachine([head](OmblixChannel& m) { m.feedbackHead = head; });
}

int OmblixStateData::getFeedbackHead() const
{
    // The cap comes before the cast so the index fits an int; a negative setting reads back as
    // headsPerGroup + 1, not as it was given.
    return static_cast<int>(
        std::min<std::uint64_t>(firstMachine().feedbackHead, OmblixChannel::headsPerGroup + 1));
}

void OmblixStateData::setPingPongMode(bool v)
{
    forEachMachine([v](OmblixChannel& m) { m.pingPong = v; });
}

bool OmblixStateData::getPingPongMode() const
{
    return firstMachine().pingPong;
}

void OmblixStateData::setSpread(float v)
{
    // The gain falls from sqrt(2) at spread -1 through 1 at 0 to 0 at spread 1.
    const double gain = widen(std::sqrt(1.0f - limitPosition(v)));
    forEachMachine([gain](OmblixChannel& m) { m.spreadGain = gain; });
}

float OmblixStateData::getSpread() const
{
    const auto g = static_cast<float>(firstMachine().spreadGain);
    return 1.0f - g * g;
}

} // namespace zeq
