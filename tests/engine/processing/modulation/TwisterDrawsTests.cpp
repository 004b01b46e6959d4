// The generator's outputs for its default seed, the two-word double and the effects' draws at
// their edges, redraws included, from scripted words.

#include "engine/processing/modulation/SourceGenerators.h"
#include "engine/processing/modulation/TwisterDraws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zeq::test
{
namespace
{

// Hands out the words it was given, in order, and counts them.
struct ScriptedWords
{
    std::vector<std::uint32_t> words;
    std::size_t taken = 0;
    std::uint32_t next()
    {
        return taken < words.size() ? words[taken++] : (++taken, 0u);
    }
};

constexpr double twoTo32 = 4294967296.0;

TEST(TwisterDraws, DefaultSeedGivesThePublishedSequence)
{
    const std::uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u,
                                   4161255391u, 3922919429u, 949333985u, 2715962298u, 1323567403u};
    MersenneTwister mt;
    for (std::uint32_t expected : first)
        EXPECT_EQ(mt.next(), expected);
    // Past the first regeneration of the 624-word block, still the standard generator.
    std::mt19937 standard;
    standard.discard(10);
    for (int i = 10; i < 2000; ++i)
        ASSERT_EQ(mt.next(), standard()) << i;
}

TEST(TwisterDraws, NextDoubleTakesTwoWordsLowFirst)
{
    MersenneTwister mt;
    const double expected = (3499211612.0 + 581869302.0 * twoTo32) / (twoTo32 * twoTo32);
    EXPECT_EQ(mt.nextDouble(), expected);
    EXPECT_EQ(mt.next(), 3890346734u); // two words used, no more

    struct Case
    {
        std::uint32_t low, high;
        double value;
    };
    const Case cases[] = {
        {0u, 0u, 0.0},
        {1u, 0u, 1.0 / (twoTo32 * twoTo32)},
        {0u, 0x80000000u, 0.5},
        {0xFFFFFFFFu, 0xFFFFFFFFu, std::nextafter(1.0, 0.0)}, // rounds to 1: held below it
        {0u, 0xFFFFFFFFu, 0xFFFFFFFFu / twoTo32},
    };
    for (const Case& c : cases)
    {
        ScriptedWords words{{c.low, c.high}};
        EXPECT_EQ(doubleFromTwoWords(words), c.value) << c.low << " " << c.high;
        EXPECT_EQ(words.taken, 2u);
    }
}

TEST(TwisterDraws, UniformInAHalfOpenRange)
{
    struct Case
    {
        double low, high;
        std::vector<std::uint32_t> words;
        double value;
        std::size_t taken;
    };
    const double n = 1e-4;
    const Case cases[] = {
        {-n, n, {0u}, -n, 1},
        {-n, n, {0x80000000u}, -n + 2 * n * 0.5, 1},
        {-n, n, {0xFFFFFFFFu}, -n + 2 * n * (0xFFFFFFFFu / twoTo32), 1},
        {-0.1, 0.1, {12345u}, -0.1 + 0.2 * 12345.0 / twoTo32, 1},
        // Near 2^53 the sum rounds up to the top of the range: drawn again.
        {9007199254740990.0, 9007199254740992.0, {0xFFFFFFFFu, 0u}, 9007199254740990.0, 2},
        // An empty range draws one word and gives its bound.
        {0.5, 0.5, {7u, 9u}, 0.5, 1},
    };
    for (const Case& c : cases)
    {
        ScriptedWords words{c.words};
        const double v = drawUniform(words, c.low, c.high);
        EXPECT_EQ(v, c.value) << c.low << " " << c.high;
        EXPECT_EQ(words.taken, c.taken) << c.low << " " << c.high;
        if (c.low < c.high)
        {
            EXPECT_GE(v, c.low);
            EXPECT_LT(v, c.high);
        }
    }
}

TEST(TwisterDraws, UnitFloatRedrawsWhatRoundsToOne)
{
    struct Case
    {
        std::vector<std::uint32_t> words;
        float value;
        std::size_t taken;
    };
    const Case cases[] = {
        {{0u}, 0.0f, 1},
        {{0x80000000u}, 0.5f, 1},
        {{0xFFFFFF7Fu}, 0.99999994f, 1},                  // the largest word that stays below 1
        {{0xFFFFFF80u, 0x40000000u}, 0.25f, 2},           // rounds to 2^32: drawn again
        {{0xFFFFFFFFu, 0xFFFFFFC0u, 1u}, 1.0f / 4294967296.0f, 3},
    };
    for (const Case& c : cases)
    {
        ScriptedWords words{c.words};
        EXPECT_EQ(drawUnitFloat(words), c.value) << c.words[0];
        EXPECT_EQ(words.taken, c.taken) << c.words[0];
    }
}

TEST(TwisterDraws, TriangularAtItsEdges)
{
    struct Case
    {
        double a, b, c;
        std::uint32_t word;
        double value;
    };
    const double half = 0x80000000u / twoTo32;
    const double top = 0xFFFFFFFFu / twoTo32;
    const Case cases[] = {
        {-1.0, 0.0, 1.0, 0u, -1.0},                                    // u = 0: the lower end
        {-1.0, 0.0, 1.0, 0x80000000u, 0.0},                            // u = p: the peak
        {-1.0, 0.0, 1.0, 0x40000000u, -1.0 + std::sqrt(0.25 * 2.0)},   // rising side
        {-1.0, 0.0, 1.0, 0xC0000000u, 1.0 - std::sqrt(2.0 * 0.75 - 1.0)}, // falling side
        {-1.0, 0.0, 1.0, 0xFFFFFFFFu, 1.0 - std::sqrt(2.0 * top - 1.0)},
        {0.0, 0.0, 2.0, 0x80000000u, 2.0 - std::sqrt(2.0) * std::sqrt(2.0 * half)}, // p = 0
        {0.0, 0.0, 0.0, 0x80000000u, 0.0},                             // zero width
        {-5.0, -5.0, -5.0, 0x12345678u, 0.0},
    };
    for (const Case& c : cases)
    {
        ScriptedWords words{{c.word}};
        EXPECT_DOUBLE_EQ(drawTriangular(words, c.a, c.b, c.c), c.value) << c.a << " " << c.b << " " << c.c << " " << c.word;
        EXPECT_EQ(words.taken, 1u);
    }
    // Over many draws of the generator: within the range, mean at the peak of a symmetric one.
    MersenneTwister mt;
    double sum = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const double v = drawTriangular(mt, -3.0, 0.0, 3.0);
        ASSERT_GE(v, -3.0);
        ASSERT_LE(v, 3.0);
        sum += v;
    }
    EXPECT_NEAR(sum / 100000.0, 0.0, 0.03);
}

} // namespace
} // namespace zeq::test
