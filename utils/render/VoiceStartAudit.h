#pragma once

#include <cstdint>

namespace zeq
{

// What a voice start still does that belongs before the note: states prepared or cloned, and
// whole lines cleared, on the thread that is starting a voice. The voice containers open a
// start scope around a note-on; the state bases and the lines report here. Reporting outside
// a start (or from another thread than the starting one) counts nothing, and costs one relaxed
// load.
namespace voicestart
{

struct Counts
{
    std::uint64_t prepares = 0;
    std::uint64_t clones = 0;
    std::uint64_t clears = 0;
};

// Opened by the voice containers for the span of one voice start; nests.
class Scope
{
public:
    Scope() noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::uintptr_t previous;
};

void countPrepare() noexcept;
void countClone() noexcept;
void countClear() noexcept;

// Totals since the process started; tests take differences.
Counts totals() noexcept;

} // namespace voicestart

} // namespace zeq
