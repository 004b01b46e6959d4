/*
 * Drives a bank of resonators whose modes a derived state places through updateModes. Preparing,
 * restarting and every processed block all call it, so parameter changes take effect at the next
 * block, and placedFor lets an implementation return early when nothing has changed.
 */
#include "engine/effects/reverb/ModeBankReverb.h"

#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/DenormalGuard.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>

namespace zeq
{

void ModeBankReverbState::prepare(float sampleRate, int blockSize)
{
    // The base goes first, since placing modes needs the new rate and channel count.
    ProcessingElementState::prepare(sampleRate, blockSize);
    updateModes();
}

void ModeBankReverbState::reset()
{
    banks.reset(processedChannels());
}

void ModeBankReverbState::restartModes(const ModeBankReverbState& from) noexcept
{
    restartValuesFrom(from);
    decay = from.decay;
    // A placement sets every coefficient of the count from the values alone; only the ringing
    // states carry over, and those start at rest.
    updateModes();
    // Clears every bank, while reset clears just the processed channels.
    banks.reset(ResonatorBankPair::bankCount);
}

unsigned ModeBankReverbState::processedChannels() const noexcept
{
    return ResonatorBankPair::processedChannels(getBusChannelCount(0));
}

bool ModeBankReverbState::placedFor(std::span<const float> key) noexcept
{
    // Only the first keySize values are compared, so a key must fit in that. A NaN never equals
    // itself and would force a placement on each call.
    const std::size_t n = std::min(key.size(), keySize);
    if (placed && n == placedKeyLength && std::equal(key.begin(), key.begin() + n, placedKey.begin()))
        return true;
    // The key is stored before the modes are placed, so a caller that gets false must go on to
    // place them.
    std::copy(key.begin(), key.begin() + n, placedKey.begin());
    placedKeyLength = n;
    placed = true;
    return false;
}

std::int32_t ModeBankReverb::getTailLength()
{
    const auto* s = static_cast<const ModeBankReverbState*>(getProcessingSharedState());
    if (s == nullptr)
        return 0;
    // Twice the decay: 2 s at 48000 Hz gives 192000 frames.
    const float frames = s->decay * 2.0f * getSampleRate();
    if (!(frames > 0.0f))
        return 0;
    // 2147483520 is the largest float below 2^31, which keeps the cast in range.
    return frames < 2147483520.0f ? static_cast<std::int32_t>(frames) : 2147483520;
}

void ModeBankReverb::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                             bool& inputSilent)
{
    // Decaying modes sink towards denormal numbers, which can be very slow to compute.
    const DenormalGuard flushing;
    auto& s = static_cast<ModeBankReverbState&>(state);
    s.updateModes();
    const unsigned processed = std::min(s.processedChannels(), static_cast<unsigned>(getChannelCount()));
    s.banks.process(channels, processed, frames);
    // The modes ring on after the input has gone silent, so the block is not reported as silent.
    inputSilent = false;
}

namespace modebank
{

unsigned registerLogFloat(const char* name, const char* display, float defaultValue, float low, float high,
                          ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), defaultValue, {low, high}, unit, 7,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{low, high}, 0.0));
    d.displayName = String(display);
    return ParameterRegistry::instance().registerFloat(d);
}

float held(float v, float low, float high, float fallback) noexcept
{
    // Finiteness is tested first because clamp would pass NaN through. With limits 0.1 and 20 and
    // fallback 1, 50 becomes 20 but infinity becomes 1.
    return std::isfinite(v) ? std::clamp(v, low, high) : fallback;
}

} // namespace modebank

} // namespace zeq
