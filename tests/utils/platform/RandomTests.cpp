#include "utils/platform/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace
{

// Independent reference in 64-bit arithmetic, reduced modulo 2^32 explicitly.
int referenceNext(std::uint64_t& state)
{
    state = (state * 214013ull + 2531011ull) % 4294967296ull;
    return static_cast<int>((state >> 16) & 0x7fff);
}

TEST(Rand15, KnownFirstValuesForSeedOne)
{
    // The classic sequence of this generator with seed 1.
    zeq::Rand15 r;
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int e : expected)
        EXPECT_EQ(r.next(), e);
}

TEST(Rand15, MatchesReferenceForSeveralSeeds)
{
    for (std::uint32_t seed : {0u, 1u, 12345u, 0xffffffffu, 0x80000000u})
    {
        zeq::Rand15 r(seed);
        std::uint64_t ref = seed;
        for (int i = 0; i < 10000; ++i)
        {
            const int v = r.next();
            ASSERT_EQ(v, referenceNext(ref)) << "seed " << seed << " step " << i;
            ASSERT_GE(v, 0);
            ASSERT_LE(v, zeq::RAND15_MAX);
        }
    }
}

TEST(Rand15, ReseedRestartsSequence)
{
    zeq::Rand15 r(7);
    std::vector<int> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(r.next());
    r.seed(7);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.next(), first[static_cast<size_t>(i)]);
}

TEST(Rand15, ProcessWideGeneratorFollowsSrand)
{
    zeq::srand(1);
    zeq::Rand15 ref(1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(zeq::rand(), ref.next());
    zeq::srand(99);
    ref.seed(99);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(zeq::rand(), ref.next());
}

// Every draw from several threads advances the one shared state exactly once: the
// multiset of values equals one sequential run of the same length.
TEST(Rand15Concurrent, SharedGeneratorLosesNoSteps)
{
    constexpr int threads = 4;
    constexpr int perThread = 20000;
    zeq::srand(4242);
    std::vector<std::vector<int>> results(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [&, t]
            {
                results[static_cast<size_t>(t)].reserve(perThread);
                for (int i = 0; i < perThread; ++i)
                    results[static_cast<size_t>(t)].push_back(zeq::rand());
            });
    for (auto& th : pool)
        th.join();

    std::multiset<int> got;
    for (auto& v : results)
        got.insert(v.begin(), v.end());
    std::multiset<int> expected;
    zeq::Rand15 ref(4242);
    for (int i = 0; i < threads * perThread; ++i)
        expected.insert(ref.next());
    EXPECT_EQ(got, expected);
}

} // namespace
