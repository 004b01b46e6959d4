/*
 * Cuts a stretch out of an onset curve, lays out per-channel scratch memory and decides whether an
 * analysis is complete enough to play.
 */
#include "engine/samples/omega/OmegaSampleInfo.h"

#include <algorithm>

namespace zeq::iZOmega
{

void OnsetCurve::extract(OnsetCurve& destination, std::uint32_t start, std::uint32_t length) const
{
    // The destination must be another curve, because it is emptied before the strengths are read.
    destination.hop = hop;
    destination.strengths.clear();
    destination.flux.clear();
    if (hop <= 0)
        return;
    const std::size_t first = static_cast<std::size_t>(static_cast<double>(start) / hop + 0.5);
    const std::size_t count = length / static_cast<std::uint32_t>(hop) + 1;
    for (std::size_t i = first; i < strengths.size() && i < first + count; ++i)
        destination.strengths.push_back(strengths[i]);
}

void SampleInfo::sizeScratch(std::uint32_t blockSize)
{
    const std::size_t channels = source.channelCount;
    scratch.assign(channels * blockSize, 0.0f);
    scratchChannels.assign(channels, nullptr);
    // The pointers lead into scratch, so they hold only until it is sized again.
    for (std::size_t c = 0; c < channels; ++c)
        scratchChannels[c] = scratch.data() + c * blockSize;
}

bool SampleInfo::isPlayable() const
{
    // Two frames are the least because the voice compares a frame's level with the next one's. The
    // size tests also keep the period scan below within bounds.
    if (analysisFrameCount < 2 || periods.size() < analysisFrameCount || rms.size() < analysisFrameCount
        || voicingClasses.size() < analysisFrameCount || onsets.hop <= 0 || hop == 0)
        return false;
    return std::none_of(periods.begin(), periods.begin() + analysisFrameCount,
                        [](std::uint32_t p) { return p == 0; });
}

} // namespace zeq::iZOmega
