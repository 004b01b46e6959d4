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

void SavrinChannel::prepare(double rate, std::uint32_t blockSize)
{
    TapeMachine::prepare(rate, blockSize);
    bufferLength = tapeLengthFor(rate);
    // The machine laid out seconds of tape; give that memory back before sizing the short one.
    tape = {};
    outputHistory = {};
    pingPongHistory = {};
    speedRing[0] = {};
    resizeBuffers();
    reset();
    stepLead = 0;
    leadPending = true;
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

void SavrinChannel::leadBySpeakerLatency(const double* previousSteps) noexcept
{
    constexpr std::uint64_t steps = speakerLatency / controlStep;
    std::vector<double>& ring = speedRing[0];
    if (ring.size() <= steps)
        return;
    // The first steps run now, on the entries given or computed afresh.
    constexpr float phase[1] = {0.0f};
    for (std::uint64_t k = 0; k < steps; ++k)
    {
        if (previousSteps != nullptr)
            ring[k] = previousSteps[k];
        else
            computeSpeedModulation(k, phase, speed, 1);
        readHeads[0].locate(k, ring);
    }
    stepLead = steps;
    if (previousSteps == nullptr)
        for (std::uint32_t s = 0; s < speakerLatency; ++s)
            recordStage.drawHiss();
}

void SavrinChannel::resetChannel()
{
    // The steps the transport ran ahead before the reset are those that start it again.
    constexpr std::uint64_t steps = speakerLatency / controlStep;
    double ahead[steps] = {};
    const std::vector<double>& ring = speedRing[0];
    const std::uint64_t d = ring.size();
    const std::uint64_t computed = (sampleCounter + controlStep - 1) / controlStep + stepLead;
    const bool keep = !leadPending && d > steps && computed >= steps;
    if (keep)
        for (std::uint64_t k = 0; k < steps; ++k)
            ahead[k] = ring[(computed - steps + k) % d];
    reset();
    seedGenerators();
    restartDropouts();
    if (keep)
        leadBySpeakerLatency(ahead);
    else
    {
        stepLead = 0;
        leadPending = true;
    }
}

} // namespace zeq
