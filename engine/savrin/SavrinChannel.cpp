#include "engine/savrin/SavrinChannel.h"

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

void SavrinChannel::resetChannel()
{
    reset();
    seedGenerators();
    restartDropouts();
}

} // namespace zeq
