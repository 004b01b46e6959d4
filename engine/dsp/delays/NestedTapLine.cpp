/*
 * Runs a mono block through nested all-pass taps on one ring and fades between tap patterns. The
 * owner sizes the history, fills taps and calls requestChange; buildOther then lays the pattern
 * out in the idle set and gives both sets the same delays, so that crossfade can blend them entry
 * by entry. process goes by mode: 0 runs steady, 1 fades to the other set, 2 fades with another
 * change waiting. When a fade ends, current flips to the new set. After restart, old history is
 * zeroed only as far as reads will reach.
 */
#include "engine/dsp/delays/NestedTapLine.h"

#include <algorithm>

namespace zeq
{

namespace
{
constexpr std::size_t kReserved = 32; // two merged patterns
}

NestedTapLine::NestedTapLine(const NestedTapLine& other)
    : taps(other.taps), sets{StateVector<Tap>(other.sets[0].get_allocator()),
                             StateVector<Tap>(other.sets[1].get_allocator())},
      totals(other.totals), mode(other.mode), current(other.current), history(other.history),
      writeIndex(other.writeIndex), crossfadeCount(other.crossfadeCount), crossfadeLength(other.crossfadeLength),
      marked(other.marked), markStart(other.markStart), markWritten(other.markWritten),
      markCleared(other.markCleared)
{
    for (std::size_t k = 0; k < 2; ++k)
    {
        // Copying elements does not carry spare capacity over, so it is reserved before the
        // assignment; a set that never had room stays without.
        if (other.sets[k].capacity() != 0)
            sets[k].reserve(std::max(kReserved, other.sets[k].size()));
        sets[k] = other.sets[k];
    }
}

void NestedTapLine::resizeHistory(std::size_t samples, ScratchArena* arena)
{
    if (history.get_allocator().getArena() != arena)
    {
        // Resizing keeps a vector's allocator, so a change of arena takes fresh vectors filled
        // with the old contents.
        StateVector<float> moved(samples, 0.0f, ArenaAllocator<float>(arena));
        std::copy_n(history.begin(), std::min(samples, history.size()), moved.begin());
        history = std::move(moved);
        for (StateVector<Tap>& set : sets)
        {
            StateVector<Tap> fresh{ArenaAllocator<Tap>(arena)};
            fresh.reserve(std::max(kReserved, set.size()));
            fresh.assign(set.begin(), set.end());
            set = std::move(fresh);
        }
        return;
    }
    history.resize(samples, 0.0f);
    for (StateVector<Tap>& set : sets)
        set.reserve(kReserved);
}

NestedTapLine& NestedTapLine::operator=(const NestedTapLine& other)
{
    if (this == &other)
        return *this;
    taps = other.taps;
    for (std::size_t k = 0; k < 2; ++k)
    {
        sets[k].reserve(std::max(kReserved, other.sets[k].size()));
        sets[k] = other.sets[k];
    }
    totals = other.totals;
    mode = other.mode;
    current = other.current;
    history = other.history;
    writeIndex = other.writeIndex;
    crossfadeCount = other.crossfadeCount;
    crossfadeLength = other.crossfadeLength;
    marked = other.marked;
    markStart = other.markStart;
    markWritten = other.markWritten;
    markCleared = other.markCleared;
    return *this;
}

bool NestedTapLine::restartFrom(const NestedTapLine& other) noexcept
{
    // Both sets are checked before anything is written, so false leaves this line untouched, and
    // the assigns below need no memory.
    for (std::size_t k = 0; k < 2; ++k)
        if (other.sets[k].size() > sets[k].capacity())
            return false;
    taps = other.taps;
    for (std::size_t k = 0; k < 2; ++k)
        sets[k].assign(other.sets[k].begin(), other.sets[k].end());
    totals = other.totals;
    mode = other.mode;
    current = other.current;
    // The histories may differ in size, so the position is wrapped into this one. restart takes
    // its mark from writeIndex and so belongs after this call.
    writeIndex = history.empty() ? 0 : static_cast<std::uint32_t>(other.writeIndex % history.size());
    crossfadeCount = other.crossfadeCount;
    crossfadeLength = other.crossfadeLength;
    return true;
}

void NestedTapLine::restart() noexcept
{
    mode = 0;
    crossfadeCount = 0;
    dropZeroGains(current);
    marked = !history.empty();
    markStart = writeIndex;
    markWritten = 0;
    markCleared = 0;
}

std::int64_t NestedTapLine::reachOf(const StateVector<Tap>& set, std::int32_t total) const noexcept
{
    std::int64_t reach = total;
    for (const Tap& t : set)
        reach = std::max<std::int64_t>(reach, t.first);
    return reach;
}

// With 1000 cells and a reach of 300, the first block clears the 300 cells before markStart. Once
// 64 samples are written the same reach needs only 236, so nothing is left to do; a reach of 500
// would need 436 and clear 136 more.
void NestedTapLine::clearReach(std::int64_t reach) noexcept
{
    const auto n = static_cast<std::uint64_t>(history.size());
    // Reads reach back to reach cells behind the write position, which moved markWritten on.
    const std::uint64_t behind = reach > 0 ? static_cast<std::uint64_t>(reach) : 0;
    std::uint64_t need = behind > markWritten ? behind - markWritten : 0;
    // Cells written since the restart must not be zeroed, even when the reach spans the whole
    // ring.
    need = std::min(need, n - std::min(n, markWritten));
    for (; markCleared < need; ++markCleared)
        at(static_cast<std::int64_t>(markStart) - 1 - static_cast<std::int64_t>(markCleared)) = 0.0f;
    if (markWritten + markCleared >= n)
        marked = false;
}

// Repeated requests during a fade collapse into one, since taps is read again only when that fade
// ends.
void NestedTapLine::requestChange()
{
    if (mode == 0)
    {
        mode = 1;
        crossfadeCount = 0;
        buildOther();
    }
    else
        mode = 2;
}

void NestedTapLine::reset()
{
    std::fill(history.begin(), history.end(), 0.0f);
    marked = false;
    mode = 0;
    crossfadeCount = 0;
    // The entries a dropped change merged in have gain 0 and change nothing; left in, each later
    // merge would grow the set past its reserved room.
    dropZeroGains(current);
}

void NestedTapLine::buildOther()
{
    const int o = 1 - current;
    crossfadeCount = 0;
    std::int32_t T = 0;
    for (const Tap& t : taps)
        T += t.first;
    totals[static_cast<std::size_t>(o)] = T;
    StateVector<Tap>& other = sets[static_cast<std::size_t>(o)];
    StateVector<Tap>& mine = sets[static_cast<std::size_t>(current)];
    other.clear();
    std::int32_t before = 0;
    for (int k = 0; k < kTaps; ++k)
    {
        // Each delay is what remains of the total: intervals 3, 5, ... summing to 100 give 100,
        // 97, 92 and so on. Intervals of at least 1 make the delays strictly fall, which the merge
        // below relies on.
        other.emplace_back(T - before, taps[static_cast<std::size_t>(k)].second);
        before += taps[static_cast<std::size_t>(k)].first;
    }
    // Both sets fall in delay: walk them together and give each the delays only the other has.
    std::size_t i = 0;
    std::size_t j = 0;
    // Delays 10, 4 in one set and 10, 7 in the other both end as 10, 7, 4. A filler with gain 0
    // passes the sample on and leaves its cell as it was, so merging does not change what the
    // current set plays.
    while (i < mine.size() && j < other.size())
    {
        const std::int32_t a = mine[i].first;
        const std::int32_t b = other[j].first;
        if (a == b)
        {
            ++i;
            ++j;
        }
        else if (a > b)
        {
            other.insert(other.begin() + static_cast<std::ptrdiff_t>(j), Tap{a, 0.0});
            ++i;
            ++j;
        }
        else
        {
            mine.insert(mine.begin() + static_cast<std::ptrdiff_t>(i), Tap{b, 0.0});
            ++i;
            ++j;
        }
    }
    for (; i < mine.size(); ++i)
        other.emplace_back(mine[i].first, 0.0);
    for (; j < other.size(); ++j)
        mine.emplace_back(other[j].first, 0.0);
}

void NestedTapLine::dropZeroGains(int index)
{
    StateVector<Tap>& s = sets[static_cast<std::size_t>(index)];
    s.erase(std::remove_if(s.begin(), s.end(), [](const Tap& t) { return t.second == 0.0; }), s.end());
}

float& NestedTapLine::at(std::int64_t index)
{
    const auto n = static_cast<std::int64_t>(history.size());
    // The remainder keeps the sign of the dividend: index -3 with 10 cells gives -3, then 7.
    std::int64_t k = index % n;
    if (k < 0)
        k += n;
    return history[static_cast<std::size_t>(k)];
}

void NestedTapLine::steady(float* buffer, std::uint32_t frames)
{
    const StateVector<Tap>& s = sets[static_cast<std::size_t>(current)];
    const std::int32_t T = totals[static_cast<std::size_t>(current)];
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        float x = buffer[i];
        const std::int64_t w = writeIndex;
        for (const Tap& t : s)
        {
            float& cell = at(w - t.first);
            const float z = cell;
            // One all-pass step: x = 1, z = 0.4 and gain 0.5 pass 0.8 on to the next tap and leave
            // 0.8 * 0.5 + 0.4 = 0.8 in the cell.
            const double v = static_cast<double>(x) - t.second * z;
            x = static_cast<float>(v);
            cell = static_cast<float>(v * t.second + z);
        }
        // Read after the taps, as one at distance T has just rewritten this cell, and before x is
        // stored, so that a T equal to the history size still gets the old sample.
        buffer[i] = at(w - T);
        at(w) = x;
        writeIndex = static_cast<std::uint32_t>((writeIndex + 1) % history.size());
    }
}

void NestedTapLine::crossfade(float* buffer, std::uint32_t frames)
{
    const StateVector<Tap>& a = sets[static_cast<std::size_t>(current)];
    const StateVector<Tap>& b = sets[static_cast<std::size_t>(1 - current)];
    const std::int32_t Ta = totals[static_cast<std::size_t>(current)];
    const std::int32_t Tb = totals[static_cast<std::size_t>(1 - current)];
    const std::size_t entries = std::min(a.size(), b.size());
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const double d = static_cast<double>(crossfadeCount) / static_cast<double>(crossfadeLength);
        float x = buffer[i];
        const std::int64_t w = writeIndex;
        for (std::size_t j = 0; j < entries; ++j)
        {
            // A tap found only in the new pattern, with gain 0.6, stands at 0.15 a quarter of the
            // way through.
            const double g = d * b[j].second + (1.0 - d) * a[j].second;
            float& cell = at(w - a[j].first);
            const float z = cell;
            const double v = static_cast<double>(x) - g * z;
            x = static_cast<float>(v);
            cell = static_cast<float>(v * g + z);
        }
        buffer[i] = static_cast<float>((1.0 - d) * at(w - Ta) + d * at(w - Tb));
        at(w) = x;
        writeIndex = static_cast<std::uint32_t>((writeIndex + 1) % history.size());
        ++crossfadeCount;
    }
}

void NestedTapLine::process(float* buffer, std::uint32_t frames)
{
    if (history.empty())
        return;
    std::uint32_t done = 0;
    while (done < frames)
    {
        if (mode == 0)
        {
            if (marked)
            {
                // Clearing comes before markWritten moves on, because the first frame of the block
                // reaches farthest behind the mark.
                clearReach(reachOf(sets[static_cast<std::size_t>(current)], totals[static_cast<std::size_t>(current)]));
                markWritten += frames - done;
            }
            steady(buffer + done, frames - done);
            return;
        }
        // A fade may end inside a block: at count 450 of 500, 128 frames split into 50 faded and
        // 78 for the next pass. The inner min keeps the subtraction from wrapping when the length
        // was set below the count during a fade.
        const std::uint32_t k = std::min(frames - done, crossfadeLength - std::min(crossfadeCount, crossfadeLength));
        if (marked)
        {
            clearReach(std::max(reachOf(sets[static_cast<std::size_t>(current)], totals[static_cast<std::size_t>(current)]),
                                static_cast<std::int64_t>(totals[static_cast<std::size_t>(1 - current)])));
            markWritten += k;
        }
        crossfade(buffer + done, k);
        done += k;
        if (crossfadeCount >= crossfadeLength)
        {
            const bool queued = mode == 2;
            current = 1 - current;
            // Brings the set back to at most 16 entries, so that merging in another 16 stays
            // within the reserved 32.
            dropZeroGains(current);
            crossfadeCount = 0;
            mode = queued ? 1 : 0;
            if (queued)
                buildOther();
        }
    }
}

} // namespace zeq
