/*
 * Builds and runs one chain of all-pass units per stage, with a stage for each prepared channel up
 * to four. The owner writes the gain and delay fields and calls prepare, which sizes and clears
 * the units; rebuild and setGain carry later changes of those fields into them and do nothing
 * before prepare. restart is the cheaper way to a fresh state while the layout is unchanged.
 * process sends samples through each chain in place, on the channel that stageChannel picks.
 */
#include "engine/dsp/delays/DiffusionNetwork.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Extra samples per unit [channel count - 1][stage][unit]; layouts above four channels use the
// four-channel set.
constexpr int kOffsets[4][4][4] = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, 23, 0, 23}, {23, 0, 23, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, 23, 0, 11}, {11, 0, 11, 23}, {23, 11, 23, 0}, {0, 0, 0, 0}},
    {{0, 23, 11, 37}, {23, 0, 37, 11}, {11, 37, 0, 23}, {37, 11, 23, 0}},
};

// pi/2 as a float, widened.
constexpr double kRatio = static_cast<double>(1.57079632679489661923f);

} // namespace

// Leaves prepared false, so rebuild and setGain do nothing until prepare is called.
DiffusionNetwork::DiffusionNetwork(const DiffusionNetwork& settings, ScratchArena* storage)
    : gain(settings.gain), startDelayMs(settings.startDelayMs), longestStartDelayMs(settings.longestStartDelayMs),
      arena(storage), stages(ArenaAllocator<StateVector<AllpassDelay>>(storage))
{
}

void DiffusionNetwork::prepare(float rate, std::uint32_t block, std::uint32_t channels)
{
    sampleRate = rate;
    blockSize = block;
    channelCount = channels;
    // Set before the call below, since rebuild returns at once while it is false.
    prepared = true;
    rebuild();
}

void DiffusionNetwork::rebuild()
{
    if (!prepared)
        return;
    // build reuses the units that exist, so what they held under the old lengths is cleared after
    // it.
    build();
    for (StateVector<AllpassDelay>& stage : stages)
        for (AllpassDelay& u : stage)
        {
            u.clear();
            u.setGain(gain);
        }
}

void DiffusionNetwork::setGain()
{
    if (!prepared)
        return;
    for (StateVector<AllpassDelay>& stage : stages)
        for (AllpassDelay& u : stage)
            u.setGain(gain);
}

void DiffusionNetwork::reset()
{
    for (StateVector<AllpassDelay>& stage : stages)
        for (AllpassDelay& u : stage)
            u.clear();
}

// Rounds rate * ms / 1000 * (pi/2)^k to whole samples: at 48000 Hz and 5 ms the four units get
// 240, 377, 592 and 930. The cap of 2^24 keeps the callers' casts to uint32 in range, and a result
// that is not finite counts as 0.
double DiffusionNetwork::unitLength(float ms, int k) const
{
    const double base = static_cast<double>(sampleRate) * 0.001 * static_cast<double>(ms);
    const double scaled = std::floor(base * std::pow(kRatio, k) + 0.5);
    return std::isfinite(scaled) ? std::clamp(scaled, 0.0, 16777216.0) : 0.0;
}

bool DiffusionNetwork::restart(float rate, std::uint32_t block, std::uint32_t channels, float gainValue,
                               float startMs, float longestStartMs)
{
    const std::size_t count = std::min<std::uint32_t>(channelCount, kMaxStages);
    if (!prepared || sampleRate != rate || blockSize != block || channelCount != channels ||
        stages.size() != count)
        return false;
    for (const StateVector<AllpassDelay>& stage : stages)
        if (stage.size() != std::size_t(kUnitsPerStage))
            return false;
    // From here on a false return leaves the new settings stored and some units perhaps already
    // restarted, so the caller has to prepare the network before using it.
    gain = gainValue;
    startDelayMs = startMs;
    longestStartDelayMs = longestStartMs;
    // For zero channels count - 1 would wrap and index outside the table.
    if (count == 0)
        return true;
    // build's lengths and rebuild's gains.
    const int(&offsets)[4][4] = kOffsets[count - 1];
    for (int k = 0; k < kUnitsPerStage; ++k)
    {
        const double length = unitLength(startDelayMs, k);
        const double room = unitLength(longestStartDelayMs, k);
        for (std::size_t j = 0; j < count; ++j)
        {
            const std::uint32_t n =
                std::max<std::uint32_t>(1, static_cast<std::uint32_t>(length) + offsets[j][k]);
            AllpassDelay& u = stages[j][k];
            if (u.getRoom() <
                    static_cast<std::uint32_t>(room) + static_cast<std::uint32_t>(offsets[j][k]) + 1 ||
                !u.restart(n))
                return false;
            u.setGain(gain);
        }
    }
    return true;
}

void DiffusionNetwork::build()
{
    const std::size_t count = std::min<std::uint32_t>(channelCount, kMaxStages);
    // The stages were bound to the arena when the network was made.
    stages.reserve(count);
    while (stages.size() > count)
        stages.pop_back();
    while (stages.size() < count)
        stages.emplace_back(ArenaAllocator<AllpassDelay>(arena));
    for (StateVector<AllpassDelay>& stage : stages)
    {
        stage.reserve(kUnitsPerStage);
        while (stage.size() < std::size_t(kUnitsPerStage))
            stage.emplace_back(arena);
    }
    if (count == 0)
        return;

    const int(&offsets)[4][4] = kOffsets[count - 1];
    for (int k = 0; k < kUnitsPerStage; ++k)
    {
        const double length = unitLength(startDelayMs, k);
        const double room = unitLength(longestStartDelayMs, k);
        for (std::size_t j = 0; j < count; ++j)
        {
            // A unit cannot run without a sample of delay.
            const std::uint32_t n = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(length) + offsets[j][k]);
            // The extra sample lets the minimum length of 1 fit even when room and offset are both
            // 0.
            stages[j][k].reserve(static_cast<std::uint32_t>(room) + static_cast<std::uint32_t>(offsets[j][k]) + 1);
            stages[j][k].setLength(n);
            stages[j][k].setGain(gain);
        }
    }
}

// Stages 0 and 1 take the first two channels; later ones skip ahead by an amount that depends on
// the layout. With 6 channels, stages 2 and 3 run on channels 4 and 5.
std::uint32_t DiffusionNetwork::stageChannel(std::uint32_t stage, std::uint32_t count)
{
    if (stage < 2)
        return stage;
    switch (count)
    {
    case 5:
        return stage + 1;
    case 6:
    case 8:
        return stage + 2;
    case 12:
        return stage + 3;
    default:
        return stage;
    }
}

void DiffusionNetwork::process(float* const* channels, std::uint32_t n)
{
    process(channels, n, channelCount);
}

void DiffusionNetwork::process(float* const* channels, std::uint32_t n, std::uint32_t available)
{
    const std::uint32_t limit = std::min(available, channelCount);
    for (std::uint32_t i = 0; i < stages.size(); ++i)
    {
        // Mapped from the prepared count, not from available: prepared for 6 channels and given 2,
        // stages 2 and 3 still map to 4 and 5 and are skipped.
        const std::uint32_t c = stageChannel(i, channelCount);
        if (c >= limit)
            continue;
        for (AllpassDelay& u : stages[i])
            u.process(channels[c], n);
    }
}

double DiffusionNetwork::tailLength(double levelDb) const
{
    if (!prepared || stages.empty())
        return -1.0;
    if (stages[0].empty())
        return 0.0;
    double sum = 0.0;
    // The units run in series, so their times add up. Only the first chain is measured; the others
    // differ from it by at most 37 samples of length per unit.
    for (const AllpassDelay& u : stages[0])
        sum += u.decayTime(levelDb);
    // A NaN sum fails this comparison too and gives -1.
    return sum >= 0.0 ? sum : -1.0;
}

} // namespace zeq
