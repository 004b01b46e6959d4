/*
 * Checks that vector storage begins on a 16-byte boundary after construction, growth, copying and
 * assignment, and that a copy can change without touching its source.
 */
#include "utils/vector/AlignedVector.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace zeq;

namespace
{
bool aligned16(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}
} // namespace

TEST(AlignedVector, StorageIsAlignedAtEverySize)
{
    for (std::size_t n : {1u, 3u, 17u, 1000u, 65537u})
    {
        AlignedVector<float> v(n, 1.0f);
        EXPECT_TRUE(aligned16(v.data())) << n;
        // Growing to 3n + 1 elements keeps the old values and zeroes the new ones: for n = 1 there
        // are 4, with v[0] still 1 and v.back() 0.
        v.resize(n * 3 + 1);
        EXPECT_TRUE(aligned16(v.data())) << n;
        EXPECT_EQ(v[n - 1], 1.0f);
        EXPECT_EQ(v.back(), 0.0f);
    }
}

// A copy owns storage of its own, aligned, holding the same elements.
TEST(AlignedVector, ACopyCopiesTheElements)
{
    AlignedVector<float> a(777);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<float>(i) * 0.5f - 3.0f;
    AlignedVector<float> b(a);
    EXPECT_NE(b.data(), a.data());
    EXPECT_TRUE(aligned16(b.data()));
    EXPECT_EQ(b, a);
    b[5] = 42.0f;
    EXPECT_EQ(a[5], 2.5f - 3.0f);
    AlignedVector<float> c;
    c = a;
    EXPECT_EQ(c, a);
    EXPECT_TRUE(aligned16(c.data()));
}
