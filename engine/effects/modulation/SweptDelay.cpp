/*
 * Registers the four parameters that swept delays share, each function returning the registry id,
 * and empties a delay line. Callers supply the defaults for delay time and depth, while speed and
 * mix have fixed ones.
 */
#include "engine/effects/modulation/SweptDelay.h"

#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>

namespace zeq
{

unsigned registerSweepSpeed()
{
    return ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("Speed"), 0.8f, {0.01f, 10.0f}, SyncHertz));
}

unsigned registerSweepDelayTime(float defaultValue)
{
    ParameterDescription<float> delay(String("DelayTime"), defaultValue, {0.0f, 1.0f}, Seconds);
    delay.displayName = String("Delay Time");
    return ParameterRegistry::instance().registerFloat(delay);
}

unsigned registerSweepDepth(float defaultValue)
{
    return ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("Depth"), defaultValue, {0.0f, 1.0f}, NormalizedPercent));
}

unsigned registerSweepMix()
{
    return ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

void clearSweptLine(SimpleDelayLine& line) noexcept
{
    // Zeroes the whole buffer but leaves line.written alone, so the bound that sweptSample checks
    // does not change here.
    std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    line.position = 0;
}

} // namespace zeq
