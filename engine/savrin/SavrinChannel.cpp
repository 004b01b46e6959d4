#include "engine/savrin/SavrinChannel.h"

#include <vector>

namespace zeq
{

SavrinChannel::SavrinChannel()
{
    feedback = 0.0;
    readHeads[0].setDelay(static_cast<double>(latency));
    wowRate = static_cast<double>(0.1f);
}

std::uint64_t SavrinChannel::tapeLengthFor(double rate) noexcept
{
    const double samples = static_cast<double>(static_cast<float>(rate)) * static_cast<double>(latency) * 2.0;
    return samples > 0.0 ? static_cast<std::uint64_t>(samples) : 0;
}

void SavrinChannel::prepare(double rate, std::uint32_t /*blockSize*/, ScratchArena* arena, bool withTape)
{
    placeBuffers(arena);
    prepareWithTape(rate, withTape ? tapeLengthFor(rate) : 0);
    reset();
    stepLead = 0;
    leadPending = true;
}

bool SavrinChannel::restartFrom(const SavrinChannel& from, double rate, std::uint32_t lead) noexcept
{
    // The lead wrote the transport's first steps from the ring's start, before the counter's.
    const std::uint64_t written = sampleCounter + stepLead * controlStep;
    if (!TapeMachine::restartFrom(from, rate, tapeLengthFor(rate)))
        return false;
    clearWritten(written, 0);
    headLevel = from.headLevel;
    readLead = from.readLead;
    speakerLead = from.speakerLead;
    stepLead = 0;
    leadPending = true;
    setSpeakerLead(lead);
    return true;
}

void SavrinChannel::clearFilterStates() noexcept
{
    recordStage.clearRunningState();
    playbackHead.reset();
    preEmphasis.clear();
    deEmphasis.clear();
    typeBEncoder.reset();
    typeBDecoder.reset();
    typeAEncoder.reset();
    typeADecoder.reset();
}

std::uint32_t SavrinChannel::speakerLatencyFor(double rate, bool lowLatencyMode) noexcept
{
    if (lowLatencyMode)
        return speakerLatency;
    const double nearest = static_cast<double>(static_cast<float>(rate) * latency) / fastestTransport;
    std::uint32_t samples = longestSpeakerLatency;
    while (samples > speakerLatency && !(static_cast<double>(samples) <= nearest))
        samples /= 2;
    return samples;
}

void SavrinChannel::leadBySpeakerLatency() noexcept
{
    const std::uint64_t steps = speakerLead / controlStep;
    TapeBuffer& ring = speedRing[0];
    if (ring.size() <= steps)
        return;
    constexpr float phase[1] = {0.0f};
    for (std::uint64_t k = 0; k < steps; ++k)
    {
        computeSpeedModulation(k, phase, speed, 1);
        readHeads[0].locate(k, ring);
    }
    stepLead = steps;
    for (std::uint32_t s = 0; s < speakerLead; ++s)
        recordStage.drawHiss();
}

void SavrinChannel::setSpeakerLead(std::uint32_t samples) noexcept
{
    const std::uint64_t steps = samples / controlStep;
    speakerLead = static_cast<std::uint32_t>(steps * controlStep);
    readLead = static_cast<double>(speakerLead);
    // A pending lead runs at the next block with the new length.
    TapeBuffer& ring = speedRing[0];
    if (leadPending || steps <= stepLead || ring.size() <= steps)
        return;
    // The steps the transport has yet to compute from here on, as many as the lead grew.
    constexpr float phase[1] = {0.0f};
    const std::uint64_t next = (sampleCounter + controlStep - 1) / controlStep + stepLead;
    for (std::uint64_t k = next; k < next + (steps - stepLead); ++k)
    {
        computeSpeedModulation(k, phase, speed, 1);
        readHeads[0].locate(k, ring);
    }
    for (std::uint64_t s = stepLead * controlStep; s < steps * controlStep; ++s)
        recordStage.drawHiss();
    stepLead = steps;
}

void SavrinChannel::resetChannel()
{
    reset();
    seedGenerators();
    restartDropouts();
    // The lead is run again from the restarted generators at the next block, as after a
    // preparation: steps kept from before the reset would carry the old drift into the new start.
    stepLead = 0;
    leadPending = true;
}

} // namespace zeq
