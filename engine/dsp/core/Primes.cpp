#include "engine/dsp/core/Primes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace zeq
{

namespace
{

constexpr std::uint32_t largestPrime = 191999;
constexpr std::size_t primeCount = 17325;

// Sieve of Eratosthenes, run once when the library loads: a compile-time table needs more
// evaluation steps than some compilers allow.
struct PrimeTable
{
    PrimeTable()
    {
        std::vector<bool> composite(largestPrime + 1, false);
        for (std::uint32_t i = 3; i * i <= largestPrime; i += 2)
            if (!composite[i])
                for (std::uint32_t j = i * i; j <= largestPrime; j += 2 * i)
                    composite[j] = true;
        for (std::uint32_t i = 3; i <= largestPrime && count < primeCount; i += 2)
            if (!composite[i])
                primes[count++] = i;
    }

    std::array<std::uint32_t, primeCount> primes{};
    // Exactly primeCount when the table holds the odd primes 3 to largestPrime; the tests check it.
    std::size_t count = 0;
};

// Built on first use, whichever static initialiser comes first.
const PrimeTable& primeTable()
{
    static const PrimeTable table;
    return table;
}

// And built at load time, so that no later caller pays for the sieve.
[[maybe_unused]] const PrimeTable& builtAtLoad = primeTable();

} // namespace

std::uint32_t nextPrime(std::uint32_t n)
{
    if (n > largestPrime)
        return largestPrime;
    const PrimeTable& table = primeTable();
    const auto end = table.primes.begin() + static_cast<std::ptrdiff_t>(table.count);
    const auto found = std::lower_bound(table.primes.begin(), end, n);
    return found != end ? *found : largestPrime;
}

} // namespace zeq
