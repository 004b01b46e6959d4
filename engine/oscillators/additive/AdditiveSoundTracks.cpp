/*
 * Turns a parsed sound into per-frame lists for playback. build leaves each list sorted with one
 * point per index and the frame times strictly rising; entry relies on the sorted indices for its
 * binary search.
 */
#include "engine/oscillators/additive/AdditiveSoundTracks.h"

#include "engine/oscillators/additive/AdditiveSound.h"

#include <algorithm>

namespace zeq
{

AdditiveSoundTracks::Entry AdditiveSoundTracks::entry(std::size_t f, std::uint32_t index) const noexcept
{
    if (f >= frames.size())
        return {};
    const std::vector<Point>& points = frames[f].points;
    // The search stops at the first index not below the wanted one: looking for 5 among 2 and 7
    // lands on 7, so equality is tested next.
    const auto at = std::lower_bound(points.begin(), points.end(), index,
                                     [](const Point& p, std::uint32_t k) { return p.index < k; });
    if (at == points.end() || at->index != index)
        return {};
    return {at->frequency, at->amplitude, true};
}

std::shared_ptr<const AdditiveSoundTracks> AdditiveSoundTracks::build(const AdditiveSound& sound)
{
    auto tracks = std::make_shared<AdditiveSoundTracks>();
    // Counted over all frames, also those dropped below, and without the kPlayedSlots limit: a
    // highest index of 299 gives 300.
    for (const AdditiveSound::Frame& frame : sound.frames)
        for (const AdditiveSound::Point& p : frame.points)
            if (p.index >= 0)
                tracks->trackCount = std::max(tracks->trackCount, static_cast<std::uint32_t>(p.index) + 1);

    for (const AdditiveSound::Frame& frame : sound.frames)
    {
        // Times 0, 1, 1, 0.5, 2 keep 0, 1 and 2.
        if (!tracks->frames.empty() && !(frame.time > tracks->frames.back().time))
            continue;
        Frame& kept = tracks->frames.emplace_back();
        kept.time = frame.time;
        for (const AdditiveSound::Point& p : frame.points)
            if (p.index >= 0 && static_cast<std::uint32_t>(p.index) < kPlayedSlots)
                kept.points.push_back({static_cast<std::uint32_t>(p.index), p.frequency, p.amplitude});
        // A later point of the same number replaces an earlier one.
        std::stable_sort(kept.points.begin(), kept.points.end(),
                         [](const Point& a, const Point& b) { return a.index < b.index; });
        // Points 3, 1, 3 leave 1 and the second 3, because the stable sort keeps file order among
        // equal indices.
        std::vector<Point> unique;
        unique.reserve(kept.points.size());
        for (const Point& p : kept.points)
        {
            if (!unique.empty() && unique.back().index == p.index)
                unique.back() = p;
            else
                unique.push_back(p);
        }
        kept.points.swap(unique);
    }
    return tracks;
}

} // namespace zeq
