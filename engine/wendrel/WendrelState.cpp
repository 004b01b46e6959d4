/*
 * Keeps the flanger's render state: each channel pairs a reference tape machine with a flanged
 * one, and the setters write a setting to every channel, so the getters can answer from the first.
 * prepareChannels sets up the machines and the dry path for a sample rate, while
 * restartChannelsFrom takes the settings over from a state that holds no tape; isReady tells
 * whether the buffers are there. Setters that also move another parameter's value return a notify
 * mask naming it.
 */
#include "engine/wendrel/WendrelState.h"

#include "engine/parameters/TempoSync.h"

#include "utils/platform/Random.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Widening is exact, so a getter that casts a stored double back to float returns the very value
// that was set; 0.1f stays 0.1f rather than becoming the double 0.1.
constexpr double widen(float v) noexcept
{
    return static_cast<double>(v);
}

} // namespace

// ----- channel -------------------------------------------------------------------------------------

WendrelChannel::WendrelChannel()
{
    for (FlangerTapeMachine* machine : {&reference, &flanged})
    {
        machine->feedback = 0.0;
        machine->feedbackHead = 1;
        // Head 1 is the one setDelay moves and starts at the Delay row's default; head 0 sits at
        // the base delay and moves only with the low latency switch.
        machine->readHeads[1].setDelay(widen(0.016f));
        machine->readHeads[0].setDelay(widen(WendrelStateData::normalBaseDelay));
        machine->wowRate = widen(0.1f);
    }
}

void WendrelChannel::prepare(double sampleRate, ScratchArena* arena, bool withTape)
{
    // Two seconds of tape, 96000 samples at 48 kHz, which leaves room for the Delay row's maximum
    // of one second. Without tape the length is 0.
    const std::uint64_t length = withTape ? static_cast<std::uint64_t>(2.0 * sampleRate) : 0;
    for (FlangerTapeMachine* machine : {&reference, &flanged})
    {
        machine->placeBuffers(arena);
        machine->prepareWithTape(sampleRate, length);
        machine->reset();
    }
}

void WendrelChannel::reset()
{
    reference.reset();
    flanged.reset();
}

// ----- state ---------------------------------------------------------------------------------------

WendrelStateData::WendrelStateData() : WendrelMachineSettings(dbToGain(-1.0f), normalBaseDelay), channels(1)
{
}

// The channels are copied into the given arena. The LFO value needs its own copy because the
// machines hold only the rate derived from it.
WendrelStateData::WendrelStateData(const WendrelStateData& other, ScratchArena* storage)
    : WendrelMachineSettings(other, storage), channels(other.channels, ArenaAllocator<WendrelChannel>(storage)),
      lfoRateValue(other.lfoRateValue)
{
}

void WendrelStateData::prepareChannels(double sampleRate, int blockSize, std::size_t channelCount)
{
    // Resizing comes first so that added channels are prepared too; the resulting count also sizes
    // the dry path.
    const std::size_t n = fitTapeChannels(channels, channelCount);
    for (WendrelChannel& channel : channels)
        channel.prepare(sampleRate, arena, holdsTape);
    prepareDryPath(sampleRate, blockSize, n, normalBaseDelay);
}

// Needs tape here, none in the source, and a channel count that already matches, since nothing is
// resized. A false result can come after the dry path or some channels were restarted, so the
// state may then hold a mix of old and new settings.
bool WendrelStateData::restartChannelsFrom(const WendrelStateData& from, double sampleRate, int blockSize,
                                           std::size_t channelCount) noexcept
{
    const std::size_t n = channelCount > 1 ? channelCount : 1;
    if (!holdsTape || from.holdsTape || channels.size() != n || from.channels.empty() ||
        !restartDryPathFrom(from, sampleRate, blockSize, n, normalBaseDelay))
        return false;
    const auto length = static_cast<std::uint64_t>(2.0 * sampleRate);
    // Records beyond the prototype's take its first one's settings, as prepareChannels adds them.
    for (std::size_t i = 0; i < n; ++i)
    {
        const WendrelChannel& source = from.channels[i < from.channels.size() ? i : 0];
        WendrelChannel& channel = channels[i];
        if (!channel.reference.restartFrom(source.reference, sampleRate, length) ||
            !channel.flanged.restartFrom(source.flanged, sampleRate, length))
            return false;
        // These two belong to the channel, not to its machines, so the machine restarts above
        // don't carry them.
        channel.phaseInvert = source.phaseInvert;
        channel.flangeMode = source.flangeMode;
    }
    restartValuesFrom(from);
    lfoRateValue = from.lfoRateValue;
    return true;
}

void WendrelStateData::resetChannels()
{
    for (WendrelChannel& channel : channels)
        channel.reset();
    seedInStep();
    clearDryPath();
}

bool WendrelStateData::isReady() const noexcept
{
    // Spare dry delays are fine, but each channel needs one of its own.
    if (channels.empty() || dryDelays.size() < channels.size())
        return false;
    for (const WendrelChannel& channel : channels)
        if (channel.reference.bufferLength == 0 || channel.flanged.bufferLength == 0 ||
            channel.reference.speedRing[0].empty() || channel.flanged.speedRing[0].empty())
            return false;
    return true;
}

// ----- setters and getters -------------------------------------------------------------------------

void WendrelStateData::setFade(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.fadeWidth = widen(v); });
}

float WendrelStateData::getFade() const
{
    return static_cast<float>(firstReference().fadeWidth);
}

void WendrelStateData::setMaxRelativeDelay(float v)
{
    // In low latency mode the depth is capped, so the getter may return less than was set. Only
    // the flanged machine gets it; the reference stays unswept.
    const double depth = lowLatency && v >= lowLatencyMaxDepth ? widen(lowLatencyMaxDepth) : widen(v);
    for (WendrelChannel& channel : channels)
        channel.flanged.flangeDepth = depth;
}

float WendrelStateData::getMaxRelativeDelay() const
{
    return static_cast<float>(firstFlanged().flangeDepth);
}

void WendrelStateData::setRelativeDelay(float v)
{
    // Maps the parameter's -1..1 to the machines' 0..1: -0.5 becomes 0.25 and 0 becomes the
    // middle, 0.5. The getter inverts this.
    const double position = (widen(v) + 1.0) / 2.0;
    forEachMachine([position](FlangerTapeMachine& m) { m.relativePosition = position; });
}

float WendrelStateData::getRelativeDelay() const
{
    return static_cast<float>(2.0 * firstFlanged().relativePosition - 1.0);
}

void WendrelStateData::setDelay(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.readHeads[1].setDelay(widen(v)); });
}

float WendrelStateData::getDelay() const
{
    return static_cast<float>(firstReference().readHeads[1].getDelay());
}

void WendrelStateData::setPhaseInvert(bool v)
{
    for (WendrelChannel& channel : channels)
        channel.setPhaseInvert(v);
}

bool WendrelStateData::getPhaseInvert() const
{
    // Relies on there being at least one channel; the constructor creates it.
    return channels.front().getPhaseInvert();
}

unsigned WendrelStateData::setFlangeMode(int v)
{
    // Without this early return, setting Manual again would throw away the position the user had
    // dialled in.
    if (v == getFlangeMode())
        return NotifyNone; // manual mode moves the flange to the start
    for (WendrelChannel& channel : channels)
        channel.setFlangeMode(v);
    if (v != static_cast<int>(FlangeMode::Manual))
        return NotifyNone;
    // Position 0 reads back as -1 from getRelativeDelay, and the returned flag reports that this
    // parameter moved along with the mode.
    forEachMachine([](FlangerTapeMachine& m) { m.relativePosition = 0.0; });
    return NotifyRelativeDelay;
}

int WendrelStateData::getFlangeMode() const
{
    return channels.front().getFlangeMode();
}

void WendrelStateData::setLfoFreq(float v, bool synced, float tempo)
{
    // The value is kept as given because the machines get only Hertz. When synced it is a length
    // in beats: 0.5 at 120 BPM gives 2 / 0.5 = 4 Hz, while getLfoFreq still returns 0.5.
    lfoRateValue = v;
    float rate = synced ? tempo * oneSixtieth / v : v;
    // A synced value of 0 divides to infinity, or to NaN when the tempo is 0 as well; both end up
    // as rate 0.
    if (!std::isfinite(rate) || rate < 0.0f) // the LFO stands still rather than run wild
        rate = 0.0f;
    forEachMachine([rate](FlangerTapeMachine& m) { m.lfoRate = rate; });
}

float WendrelStateData::getLfoFreq() const
{
    return lfoRateValue;
}

void WendrelStateData::setLfoPhase(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoPhaseOffset = v; });
}

float WendrelStateData::getLfoPhase() const
{
    return firstReference().lfoPhaseOffset;
}

void WendrelStateData::setLfoShape(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoShape = v; });
}

float WendrelStateData::getLfoShape() const
{
    return firstReference().lfoShape;
}

void WendrelStateData::setLfoSymmetry(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoSymmetry = v; });
}

float WendrelStateData::getLfoSymmetry() const
{
    return firstReference().lfoSymmetry;
}

void WendrelStateData::setLfoSwing(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoSwing = v; });
}

float WendrelStateData::getLfoSwing() const
{
    return firstReference().lfoSwing;
}

unsigned WendrelStateData::setApplyLowLatency(bool v, float currentMaxRelativeDelay)
{
    if (v == lowLatency)
        return NotifyNone; // the main heads move only when the mode changes
    // The flag must change before setMaxRelativeDelay runs below, as that setter reads it to
    // decide on the cap.
    lowLatency = v;
    setBaseDelay(v ? lowLatencyBaseDelay : normalBaseDelay);
    unsigned notify = NotifyNone;
    if (v)
    {
        // Applies the depth passed in by the caller again, now under the cap, and reports it since
        // the value in force may have dropped.
        setMaxRelativeDelay(currentMaxRelativeDelay);
        notify = NotifyMaxRelativeDelay;
    }
    // Read after setBaseDelay, so the main heads of both machines land on the new base delay and
    // stay aligned with each other.
    const double delay = widen(baseDelay);
    forEachMachine([delay](FlangerTapeMachine& m) { m.readHeads[0].setDelay(delay); });
    return notify;
}

bool WendrelStateData::getApplyLowLatency() const
{
    return lowLatency;
}

} // namespace zeq
