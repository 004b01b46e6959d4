#include "engine/dsp/core/Primes.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zeq
{

namespace
{

constexpr std::uint32_t largestPrime = 191999;
constexpr std::size_t primeCount = 17325;

// Sieve of Eratosthenes, evaluated by the compiler.
constexpr std::array<std::uint32_t, primeCount> buildPrimes()
{
    std::array<bool, largestPrime + 1> composite{};
    for (std::uint32_t i = 3; i * i <= largestPrime; i += 2)
        if (!composite[i])
            for (std::uint32_t j = i * i; j <= largestPrime; j += 2 * i)
                composite[j] = true;
    std::array<std::uint32_t, primeCount> primes{};
    std::size_t count = 0;
    for (std::uint32_t i = 3; i <= largestPrime && count < primeCount; i += 2)
        if (!composite[i])
            primes[count++] = i;
    return primes;
}

constexpr auto primes = buildPrimes();
// Exactly the odd primes up to 191999: fewer would leave zeros at the end, more would end below it.
static_assert(primes.front() == 3 && primes.back() == largestPrime, "the table holds the odd primes 3 to 191999");

} // namespace

std::uint32_t nextPrime(std::uint32_t n)
{
    if (n > largestPrime)
        return largestPrime;
    return *std::lower_bound(primes.begin(), primes.end(), n);
}

} // namespace zeq
