#pragma once

#include "utils/render/StateVector.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace zeq
{

// A per-channel diffuser: a ring read by 16 nested all-pass taps at given distances, then a plain
// delay to the pattern's total length. A new pattern is crossfaded in tap by tap; a change asked
// for during a crossfade waits for it to end and then fades to the latest pattern.
class NestedTapLine
{
public:
    static constexpr int kTaps = 16;
    using Tap = std::pair<std::int32_t, double>; // interval or delay in samples, gain

    NestedTapLine() = default;
    // A copy draws from where other does and keeps the room of both sets, so that its changes take
    // no memory either.
    NestedTapLine(const NestedTapLine& other);
    NestedTapLine& operator=(const NestedTapLine& other);

    // The latest pattern: intervals (each at least 1) and gains.
    std::array<Tap, kTaps> taps{};

    void requestChange();
    void process(float* buffer, std::uint32_t frames);

    // Owner's sizing: new history samples are zero, and the sets get room for two merged
    // patterns. With an arena (a render clone's) the history and the sets move there.
    void resizeHistory(std::size_t samples, ScratchArena* arena = nullptr);
    void setCrossfadeLength(std::uint32_t frames) { crossfadeLength = frames == 0 ? 1 : frames; }
    // Zeroed history, crossfade dropped; the current set stays (without its zero-gain entries).
    void reset();
    // Takes other's patterns, sets, position and crossfade as a copy does, keeping this line's
    // history and room; false when a set of other would not fit that room.
    bool restartFrom(const NestedTapLine& other) noexcept;
    // reset() without clearing the history: what was not written since reads as silence (the
    // cells a block can reach behind the restart are cleared before it, a few at a time).
    void restart() noexcept;

    int getMode() const noexcept { return mode; }
    int getCurrentSet() const noexcept { return current; }
    const StateVector<Tap>& set(int index) const { return sets[index]; }
    std::int32_t total(int index) const { return totals[index]; }
    std::uint32_t getCrossfadeCount() const noexcept { return crossfadeCount; }
    std::uint32_t getCrossfadeLength() const noexcept { return crossfadeLength; }
    std::size_t historySize() const noexcept { return history.size(); }

private:
    void buildOther();
    void dropZeroGains(int index);
    void steady(float* buffer, std::uint32_t frames);
    void crossfade(float* buffer, std::uint32_t frames);
    float& at(std::int64_t index);
    // Clears the cells behind the restart that reads reach back to, once.
    void clearReach(std::int64_t reach) noexcept;
    std::int64_t reachOf(const StateVector<Tap>& set, std::int32_t total) const noexcept;

    std::array<StateVector<Tap>, 2> sets;
    std::array<std::int32_t, 2> totals{1, 1};
    int mode = 0;
    int current = 0;
    StateVector<float> history;
    std::uint32_t writeIndex = 0;
    std::uint32_t crossfadeCount = 0;
    std::uint32_t crossfadeLength = 500;
    // Since a restart: where it was, the cells written from there and those cleared behind it.
    bool marked = false;
    std::uint32_t markStart = 0;
    std::uint64_t markWritten = 0;
    std::uint64_t markCleared = 0;
};

} // namespace zeq
