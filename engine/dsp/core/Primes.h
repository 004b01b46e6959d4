#pragma once

#include <cstdint>

namespace zeq
{

// The smallest odd prime at or above n from a fixed table of the odd primes 3 to 191999: 3 for any
// n up to 3 and 191999 for any n above it. Used to turn computed delay lengths into prime ones.
std::uint32_t nextPrime(std::uint32_t n);

} // namespace zeq
