/*
 * Checks a lookup that returns the smallest tabled prime not below its argument, against plain
 * trial division. The table starts at 3 and ends at 191999, and requests outside that range get
 * the nearest end.
 */
#include "engine/dsp/core/Primes.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace zeq;

namespace
{

bool isPrime(std::uint32_t n)
{
    if (n < 2)
        return false;
    for (std::uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

} // namespace

TEST(Primes, Ends)
{
    struct Case
    {
        std::uint32_t n;
        std::uint32_t expected;
    };
    // Even 2, itself a prime, gives 3, and requests above the last entry give that entry, not a
    // larger prime.
    const Case cases[] = {{0, 3},           {1, 3},           {2, 3},         {3, 3},
                          {4, 5},           {8, 11},          {1000, 1009},   {191999, 191999},
                          {191998, 191999}, {192000, 191999}, {4000000000u, 191999}};
    for (const Case& c : cases)
        EXPECT_EQ(nextPrime(c.n), c.expected) << c.n;
}

// Walking the table from 3 gives every odd prime up to 191999 exactly once, 17,325 of them.
TEST(Primes, TableHoldsEveryOddPrime)
{
    std::uint32_t count = 0;
    std::uint32_t expected = 3;
    for (std::uint32_t p = nextPrime(0);; p = nextPrime(p + 1))
    {
        while (!isPrime(expected))
            expected += 2;
        // The loop has no end condition of its own, so a mismatch has to leave the test at once.
        ASSERT_EQ(p, expected);
        ++count;
        if (p == 191999)
            break;
        expected += 2;
    }
    EXPECT_EQ(count, 17325u);
}
