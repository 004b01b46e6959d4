#pragma once

#include <cstdint>

namespace zeq
{

// How many parameter values were written into element states, process-wide: what is made from
// the states (the voice states made ahead) tells by it whether any value changed since. Any thread;
// a relaxed count, never a lock.
void countParameterWrite() noexcept;
std::uint64_t parameterWriteCount() noexcept;

} // namespace zeq
