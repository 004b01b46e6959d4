/*
 * Checks the vec helpers, interleaving, number conversions, allocation helpers and DenormalGuard
 * against plain loops or hand-worked values. Many tests walk the shared lengths table, build
 * repeatable input with randomData, run the helper on a buffer with spare elements past its end,
 * then compare both the results and the spare elements. Rounded results go through expectNear with
 * a double-precision reference, while copies, fills and exact conversions are compared for
 * equality. The tests share no changing state except the processor's floating-point control
 * register, which the last test alters and puts back.
 */
#include "utils/vector/DenormalGuard.h"
#include "utils/vector/Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace zeq;

namespace
{

// The lengths mix empty, shorter than a vector, and long runs with different remainders. For
// blocks of 16 the remainders are 0, 1, 7, 1, 8 and 3, so both a block loop and its tail get work.
const std::vector<std::uint32_t> lengths = {0, 1, 7, 33, 1000, 4099};
// Exactly representable in float and far outside randomData's default range of -2 to 2, so
// equality is a sound test for an untouched element.
constexpr float sentinel = 12345.0f;

// The generator restarts from the seed on each call, so equal arguments give equal data and a test
// can rebuild its input. Tests that need independent inputs must pass different seeds, as a and b
// do with 10 and 11.
std::vector<float> randomData(std::uint32_t n, unsigned seed, float lo = -2.0f, float hi = 2.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(gen);
    return v;
}

// A buffer with two sentinels past its end, to catch writes beyond len.
struct Guarded
{
    std::vector<float> data;
    // Declared after data because members are initialised in declaration order and len is read
    // from data.size(). It is fixed before the constructor body appends the sentinels, so it stays
    // the payload length.
    std::uint32_t len;
    explicit Guarded(std::vector<float> v) : data(std::move(v)), len(std::uint32_t(data.size()))
    {
        data.push_back(sentinel);
        data.push_back(sentinel);
    }
    // Points at the payload. The vector has already grown by its two sentinels when this can be
    // called, so the pointer stays good as long as data is not resized.
    float* p() { return data.data(); }
    // Uses non-fatal checks, so a stray write is reported and the loop over lengths still goes on.
    // It sees writes at len and len + 1, not further out.
    void expectTail() const
    {
        EXPECT_EQ(data[len], sentinel);
        EXPECT_EQ(data[len + 1], sentinel);
    }
};

// The allowed error is relTol * (1 + |ref|): absolute near zero and relative for large values.
// With relTol 1e-6, a reference of 0 allows 1e-6 and a reference of 3 allows 4e-6. A NaN result
// fails, since its difference is not within any bound. The ASSERT leaves this helper at the first
// bad element but does not stop the calling test.
void expectNear(const std::vector<double>& ref, const float* got, std::uint32_t len, double relTol,
                const char* what)
{
    for (std::uint32_t i = 0; i < len; ++i)
        ASSERT_NEAR(got[i], ref[i], relTol * (1.0 + std::fabs(ref[i])))
            << what << " at " << i << " of " << len;
}

} // namespace

TEST(VectorPrimitives, CopyMoveFillClearTouchExactlyLen)
{
    for (auto len : lengths)
    {
        auto src = randomData(len, 1);
        // Starts at -1 rather than zero, so that a skipped element does not pass for a copied one.
        // The same buffer then goes through fill and clear, each of which must replace what the
        // step before left.
        Guarded dst(std::vector<float>(len, -1.0f));
        vecCopy(len, src.data(), dst.p());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(dst.data[i], src[i]);
        dst.expectTail();

        vecFill(len, dst.p(), 0.25f);
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(dst.data[i], 0.25f);
        dst.expectTail();

        vecClear(len, dst.p());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(dst.data[i], 0.0f);
        dst.expectTail();

        // One extra element per array guards the end. Source values reach at most 2049 for the
        // longest run, so a copied value cannot be mistaken for the sentinel.
        std::vector<double> ds(len + 1, sentinel), dd(len + 1, sentinel);
        for (std::uint32_t i = 0; i < len; ++i)
            ds[i] = i * 0.5;
        vecCopyDouble(len, ds.data(), dd.data());
        EXPECT_EQ(std::vector<double>(dd.begin(), dd.begin() + len),
                  std::vector<double>(ds.begin(), ds.begin() + len));
        EXPECT_EQ(dd[len], sentinel);
        vecClearDouble(len, dd.data());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(dd[i], 0.0);
        EXPECT_EQ(dd[len], sentinel);
        vecFillDouble(len, dd.data(), 3.0);
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(dd[i], 3.0);

        std::vector<std::int16_t> s16(len + 1, 7), d16(len + 1, 9);
        // i is unsigned, so i * 3 - 500 wraps for small i and the cast to 16 bits brings back the
        // negative value: i = 0 gives -500. The largest, 4098 * 3 - 500 = 11794, still fits.
        for (std::uint32_t i = 0; i < len; ++i)
            s16[i] = std::int16_t(i * 3 - 500);
        vecCopyAlt(len, s16.data(), d16.data());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(d16[i], s16[i]);
        EXPECT_EQ(d16[len], 9);
        vecClearShort(len, d16.data());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(d16[i], 0);
        EXPECT_EQ(d16[len], 9);
        vecFillShort(len, d16.data(), -3);
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(d16[i], -3);

        // The guard value 5 differs from both the fill value and zero, so an overrun by either
        // call below changes it.
        std::vector<std::int32_t> i32(len + 1, 5);
        vecFillInt(len, i32.data(), -77);
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(i32[i], -77);
        EXPECT_EQ(i32[len], 5);
        vecClearWords(len, i32.data());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(i32[i], 0);
        EXPECT_EQ(i32[len], 5);

        // The guard byte 1 differs from 0xab and from 0. It is read once at the end, which catches
        // an overrun by either the fill or the clear.
        std::vector<std::uint8_t> b(len + 1, 1);
        vecFillBytes(len, b.data(), 0xab);
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(b[i], 0xab);
        vecClearBytes(len, b.data());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(b[i], 0);
        EXPECT_EQ(b[len], 1);
    }
}

TEST(VectorPrimitives, ZeroLengthCallsTouchNothingEvenWithNullPointers)
{
    // Reaching the end without a crash is the check here. The length loops elsewhere rely on the
    // same rule, because data() of an empty vector may be null.
    vecCopy(0, nullptr, nullptr);
    vecMove(0, nullptr, nullptr);
    vecFill(0, nullptr, 1.0f);
    vecClear(0, nullptr);
    vecCopyDouble(0, nullptr, nullptr);
    vecClearDouble(0, nullptr);
    vecCopyBytes(0, nullptr, nullptr);
    vecClearWords(0, nullptr);
    vecAbs(nullptr, 0);
    vecRamp(nullptr, 1.0f, 1.0f, 0);
    interleave(1, 0, nullptr, nullptr);
    SUCCEED();
}

TEST(VectorPrimitives, MoveHandlesOverlapBothWays)
{
    for (auto len : lengths)
    {
        // Runs of 0 or 1 element cannot overlap themselves once shifted, so they say nothing about
        // copy direction.
        if (len < 2)
            continue;
        // Five spare elements leave room for the shift by 3 in either direction. base stays
        // unchanged as the reference for both moves.
        auto base = randomData(len + 5, 2);
        auto fwd = base;
        // A plain ascending copy would fail here: with len 7, element 3 is overwritten with
        // base[0] before it is read as a source. The move has to work from the end or otherwise
        // save the overlap.
        vecMove(len, fwd.data(), fwd.data() + 3); // destination after source
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(fwd[i + 3], base[i]);
        auto back = base;
        // The mirror case, where a descending copy would overwrite source elements before reading
        // them.
        vecMove(len, back.data() + 3, back.data()); // destination before source
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(back[i], base[i + 3]);

        std::vector<double> d(len + 2);
        for (std::uint32_t i = 0; i < len + 2; ++i)
            d[i] = i;
        // The other element types are moved in one direction each: doubles up by 2, shorts down by
        // 1 and bytes up by 1.
        vecMoveDouble(len, d.data(), d.data() + 2);
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(d[i + 2], double(i));
        std::vector<std::int16_t> s(len + 1);
        for (std::uint32_t i = 0; i < len + 1; ++i)
            s[i] = std::int16_t(i);
        vecMoveShort(len, s.data() + 1, s.data());
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(s[i], std::int16_t(i + 1));
        std::vector<std::uint8_t> by(len + 1);
        // Byte values repeat after 256 elements. The check below applies the same cast, so a long
        // run still compares correctly.
        for (std::uint32_t i = 0; i < len + 1; ++i)
            by[i] = std::uint8_t(i);
        vecMoveBytes(len, by.data(), by.data() + 1);
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_EQ(by[i + 1], std::uint8_t(i));
    }
}

// Element-wise operations against a double-precision loop, in the argument orders of the API.
TEST(VectorPrimitives, ArithmeticMatchesDoubleReference)
{
    using Run = std::function<void(std::uint32_t, const float*, const float*, float*)>;
    using Ref = std::function<double(double, double, double)>; // (a, b, old dst)
    // Pairs one call with its formula. run adapts the helper's own argument order to (length, a,
    // b, destination), and ref computes one element from a, b and the destination's value before
    // the call. Helpers that ignore an input leave that parameter unnamed.
    struct Case
    {
        const char* name;
        Run run;
        Ref ref;
    };
    // Both sides use these same float constants, so their rounding from decimal does not count as
    // an error of the helper. The lambdas capture them by reference, which holds because the table
    // is used only within this test.
    const float g = 0.37f, h = -1.25f, mix = 0.3f;
    const std::vector<Case> cases = {
        {"vecAddConst", [&](auto n, auto, auto, float* d) { vecAddConst(n, d, g); },
         [&](double, double, double d)
         {
             return d + g;
         }},
        {"vecAdd", [](auto n, auto a, auto, float* d) { vecAdd(n, a, d); },
         [](double a, double, double d)
         {
             return d + a;
         }},
        {"vecAdd3", [](auto n, auto a, auto b, float* d) { vecAdd3(n, a, b, d); },
         [](double a, double b, double)
         {
             return a + b;
         }},
        {"vecAddProduct", [](auto n, auto a, auto b, float* d) { vecAddProduct(n, a, b, d); },
         [](double a, double b, double d)
         {
             return d + a * b;
         }},
        {"vecAddScaled", [&](auto n, auto a, auto, float* d) { vecAddScaled(d, a, g, n); },
         [&](double a, double, double d)
         {
             return d + a * g;
         }},
        {"vecScaleAndAddScaled", [&](auto n, auto a, auto, float* d) { vecScaleAndAddScaled(n, a, g, d, h); },
         [&](double a, double, double d)
         {
             // The first factor belongs to the source and the last to the destination: with a = 1
             // and d = 2 the result is 2 * -1.25 + 1 * 0.37 = -2.13.
             return d * h + a * g;
         }},
        {"vecCrossfade", [&](auto n, auto a, auto b, float* d) { vecCrossfade(n, a, b, d, mix); },
         [&](double a, double b, double)
         {
             // mix is the weight of the second input: 0 gives a and 1 gives b.
             return a * (1 - mix) + b * mix;
         }},
        {"vecCrossfadeInPlace", [&](auto n, auto a, auto, float* d) { vecCrossfadeInPlace(n, mix, a, d); },
         [&](double a, double, double d)
         {
             // In place, mix is the weight of the source and the old destination keeps the rest.
             return d * (1 - mix) + a * mix;
         }},
        {"vecSubInPlace", [](auto n, auto a, auto, float* d) { vecSubInPlace(n, a, d); },
         [](double a, double, double d)
         {
             return d - a;
         }},
        {"vecSub", [](auto n, auto a, auto b, float* d) { vecSub(n, a, b, d); },
         [](double a, double b, double)
         {
             // The first input is subtracted from the second, so swapping the two pointers flips
             // the sign of the result.
             return b - a;
         }},
        {"vecScale", [&](auto n, auto, auto, float* d) { vecScale(n, d, g); },
         [&](double, double, double d)
         {
             return d * g;
         }},
        {"vecScaleCopy", [&](auto n, auto a, auto, float* d) { vecScaleCopy(n, a, d, g); },
         [&](double a, double, double)
         {
             return a * g;
         }},
        {"vecDivideConst", [&](auto n, auto, auto, float* d) { vecDivideConst(n, d, h); },
         [&](double, double, double d)
         {
             return d / h;
         }},
        {"vecMultiply", [](auto n, auto a, auto, float* d) { vecMultiply(n, a, d); },
         [](double a, double, double d)
         {
             return d * a;
         }},
        {"vecMultiply3", [](auto n, auto a, auto b, float* d) { vecMultiply3(n, a, b, d); },
         [](double a, double b, double)
         {
             return a * b;
         }},
        {"vecAbs", [](auto n, auto, auto, float* d) { vecAbs(d, n); },
         [](double, double, double d)
         {
             return std::fabs(d);
         }},
        {"vecAbsCopy", [](auto n, auto a, auto, float* d) { vecAbsCopy(a, d, n); },
         [](double a, double, double)
         {
             return std::fabs(a);
         }},
        {"vecMaxEvery", [](auto n, auto a, auto, float* d) { vecMaxEvery(a, d, n); },
         [](double a, double, double d)
         {
             return std::max(a, d);
         }},
        {"vecLimitAbove", [](auto n, auto, auto, float* d) { vecLimitAbove(n, d, 0.5f); },
         [](double, double, double d)
         {
             return std::min(d, 0.5);
         }},
        {"vecClamp",
         [](auto n, auto, auto, float* d) {
             vecClamp(n, d, {-0.75f, 0.5f});
         },
         [](double, double, double d)
         {
             return std::clamp(d, -0.75, 0.5);
         }},
        {"vecSin", [](auto n, auto a, auto, float* d) { vecSin(a, d, n); },
         [](double a, double, double)
         {
             return std::sin(a);
         }},
        {"vecFrac", [](auto n, auto a, auto, float* d) { vecFrac(a, d, n); },
         [](double a, double, double)
         {
             // Truncation keeps the sign of the input: -1.25 gives -0.25, where a floor-based
             // fraction would give 0.75.
             return a - std::trunc(a);
         }},
        {"vecMultiplyAffine", [&](auto n, auto a, auto, float* d) { vecMultiplyAffine(d, a, g, h, n); },
         [&](double a, double, double d)
         {
             return d * (a * g + h);
         }},
        {"vecMultiplyOffsetAffine",
         [&](auto n, auto a, auto, float* d) { vecMultiplyOffsetAffine(d, a, g, h, 0.125f, n); },
         [&](double a, double, double d)
         {
             // The offset is added before the scaling. For a = 0 the factor is 0.125 * 0.37 - 1.25
             // = -1.20375.
             return d * ((a + 0.125) * g + h);
         }},
    };
    for (const auto& c : cases)
    {
        for (auto len : lengths)
        {
            auto a = randomData(len, 10);
            auto b = randomData(len, 11);
            auto d0 = randomData(len, 12);
            // Guarded takes its vector by value, so d0 keeps the old destination values that the
            // reference formulas need after the call has overwritten d.
            Guarded d(d0);
            c.run(len, a.data(), b.data(), d.p());
            std::vector<double> ref(len);
            for (std::uint32_t i = 0; i < len; ++i)
                ref[i] = c.ref(a[i], b[i], d0[i]);
            expectNear(ref, d.p(), len, 1e-6, c.name);
            d.expectTail();
        }
    }
}

TEST(VectorPrimitives, GainRampsFollowTheRunningGain)
{
    for (auto len : lengths)
    {
        auto src = randomData(len, 20);
        auto d0 = randomData(len, 21);
        const float gain = 0.9f, step = -2e-4f;
        std::vector<double> add(len), scale(len), addClosed(len), mulClosed(len);
        for (std::uint32_t i = 0; i < len; ++i)
        {
            // Each gain is computed afresh in double, so the reference gathers no rounding from
            // step to step. Over the longest run it falls from 0.9 to about 0.08 and never changes
            // sign.
            const double gi = gain + double(i) * step;
            add[i] = d0[i] + gi * src[i];
            scale[i] = gi * src[i];
            addClosed[i] = add[i];
            mulClosed[i] = scale[i];
        }
        // The running single-precision sum drifts by a few ulps per step at most.
        const double tol = 1e-6 * (1 + len);
        // The running forms get a tolerance that grows with the length: for 1000 elements relTol
        // is 0.001001.
        Guarded d(d0);
        vecAddScaledRamp(d.p(), src.data(), gain, step, len);
        expectNear(add, d.p(), len, tol, "vecAddScaledRamp");
        d.expectTail();
        Guarded e(d0);
        vecScaleCopyRamp(e.p(), src.data(), gain, step, len);
        expectNear(scale, e.p(), len, tol, "vecScaleCopyRamp");
        e.expectTail();
        Guarded f(d0);
        vecAddRamp(f.p(), src.data(), gain, step, len);
        // This bound does not grow with the length, so a gain built up by repeated float addition
        // could drift out of it on long runs.
        expectNear(addClosed, f.p(), len, 1e-6, "vecAddRamp");
        auto inPlace = src;
        // Source and destination are the same array here, so each input must be read before its
        // slot is written.
        vecMulRamp(inPlace.data(), inPlace.data(), gain, step, len);
        expectNear(mulClosed, inPlace.data(), len, 1e-6, "vecMulRamp");

        Guarded r(std::vector<float>(len, 0.0f));
        vecRamp(r.p(), -1.5f, 0.01f, len);
        std::vector<double> ramp(len);
        // The reference uses the double 0.01 while the helper got 0.01f. The two differ by about
        // 2e-10 per step, or 1e-6 after 4098 steps, far inside the tolerance of about 4e-4 there.
        for (std::uint32_t i = 0; i < len; ++i)
            ramp[i] = -1.5 + i * 0.01;
        expectNear(ramp, r.p(), len, 1e-5, "vecRamp");
        r.expectTail();
    }
}

TEST(VectorPrimitives, NamedEdgeCases)
{
    float a[] = {1.0f}, b[] = {5.0f}, d[] = {0.0f};
    // Pins the operand order with plain numbers: 5 - 1 = 4, the second input minus the first.
    vecSub(1, a, b, d);
    EXPECT_EQ(d[0], 4.0f);

    float c[] = {0.5f, 2.0f, -3.0f};
    vecClamp(3, c, {-1.0f, 1.0f});
    EXPECT_EQ(c[0], 0.5f);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(c[2], -1.0f);

    std::vector<float> x = {1, 2, 3}, y = {4, 5, 6}, out(3);
    vecCrossfade(3, x.data(), y.data(), out.data(), 0.0f);
    EXPECT_EQ(out, x);
    vecCrossfade(3, x.data(), y.data(), out.data(), 1.0f);
    EXPECT_EQ(out, y);
    auto yy = y;
    // The output is also the second input. At mix 0 it must be fully replaced by x, and at mix 1
    // it must come through unchanged.
    vecCrossfade(3, x.data(), yy.data(), yy.data(), 0.0f);
    EXPECT_EQ(yy, x);
    yy = y;
    vecCrossfade(3, x.data(), yy.data(), yy.data(), 1.0f);
    EXPECT_EQ(yy, y);
    auto xx = x;
    // Here the output is the first input. Halves of small whole numbers are exact in float, so 1 *
    // 0.5 + 4 * 0.5 = 2.5 can be tested for equality.
    vecCrossfade(3, xx.data(), y.data(), xx.data(), 0.5f);
    EXPECT_EQ(xx, (std::vector<float>{2.5f, 3.5f, 4.5f}));

    float dbs[] = {1.0f, 0.1f, 0.0f};
    vecGainToDecibels(dbs, 3);
    EXPECT_NEAR(dbs[0], 0.0f, 1e-6);
    EXPECT_NEAR(dbs[1], -20.0f, 1e-5);
    // A gain of zero must give minus infinity, not a clamped floor or a NaN.
    EXPECT_TRUE(std::isinf(dbs[2]) && dbs[2] < 0);
    float pw[] = {100.0f, 0.5f};
    // Power uses 10 * log10 where gain uses 20 * log10: a power of 100 gives 20 dB, while a gain
    // of 100 would give 40.
    vecPowerToDecibels(pw, 2);
    EXPECT_NEAR(pw[0], 20.0f, 1e-5);
    EXPECT_NEAR(pw[1], -3.0103f, 1e-4);
}

TEST(VectorPrimitives, NonFiniteValuesAreFoundAndZeroed)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float max = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // Every position of a run longer than one vector, so the tail loop is covered too.
    for (float bad : {nan, -nan, inf, -inf, std::numeric_limits<float>::signaling_NaN()})
        for (std::uint32_t at : {0u, 5u, 16u, 36u})
        {
            std::vector<float> v(37, 0.25f);
            // The largest finite values sit just below infinity and the smallest denormal just
            // above zero. They show that the helpers judge finiteness itself, not mere size.
            v[1] = max;
            v[2] = -max;
            v[3] = tiny;
            // Set last, so the bad value wins if its position coincides with one of the special
            // values above.
            v[at] = bad;
            EXPECT_FALSE(vecAllFinite(37, v.data())) << at;
            // The return value says whether anything was replaced. vecAllFinite is asked first
            // because this call removes the bad value.
            EXPECT_TRUE(vecZeroNonFinite(37, v.data())) << at;
            EXPECT_EQ(v[at], 0.0f);
            EXPECT_TRUE(vecAllFinite(37, v.data()));
            if (at != 1)
            {
                EXPECT_EQ(v[1], max); // large finite values stay
            }
            if (at != 3)
            {
                EXPECT_EQ(v[3], tiny);
            }
        }
    std::vector<float> clean(9, -1.5f);
    // With nothing to replace, the call must return false and leave the data alone.
    EXPECT_FALSE(vecZeroNonFinite(9, clean.data()));
    EXPECT_EQ(clean, std::vector<float>(9, -1.5f));
    // An empty run counts as finite and has nothing to zero, and the null pointer must not be
    // read.
    EXPECT_TRUE(vecAllFinite(0, nullptr));
    EXPECT_FALSE(vecZeroNonFinite(0, nullptr));
}

TEST(VectorPrimitives, InterleaveAndDeinterleave)
{
    float l[] = {1, 2}, r[] = {3, 4};
    const float* chans[] = {l, r};
    float out[4] = {};
    // Arguments are channels, frames, planar inputs and output. Two frames of {1, 2} and {3, 4}
    // come out frame by frame as 1, 3, 2, 4.
    interleave(2, 2, chans, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 3, 2, 4}));

    float mono[3] = {};
    const float* one[] = {out};
    // With a single channel, interleaving is a straight copy of the first three values of out.
    interleave(1, 3, one, mono);
    EXPECT_EQ(std::vector<float>(mono, mono + 3), (std::vector<float>{1, 3, 2}));

    for (std::uint32_t channels : {1u, 2u, 3u, 6u})
    {
        for (std::uint32_t frames : {0u, 1u, 17u})
        {
            auto src = randomData(channels * frames, 30 + channels);
            std::vector<std::vector<float>> planar(channels, std::vector<float>(frames + 1, sentinel));
            std::vector<float*> ptrs;
            for (auto& p : planar)
                ptrs.push_back(p.data());
            // Sample i of channel c comes from index i * channels + c: with 3 channels, frame 2 of
            // channel 1 is element 7. The extra element in each planar buffer shows a write past
            // the last frame.
            deinterleave(channels, frames, src.data(), ptrs.data());
            for (std::uint32_t c = 0; c < channels; ++c)
            {
                for (std::uint32_t i = 0; i < frames; ++i)
                    ASSERT_EQ(planar[c][i], src[i * channels + c]);
                EXPECT_EQ(planar[c][frames], sentinel);
            }
            std::vector<float> back(channels * frames + 1, sentinel);
            std::vector<const float*> cptrs(ptrs.begin(), ptrs.end());
            // Interleaving the split channels again must rebuild src exactly, with one sentinel
            // left after it.
            interleave(channels, frames, cptrs.data(), back.data());
            EXPECT_EQ(std::vector<float>(back.begin(), back.end() - 1), src);
            EXPECT_EQ(back.back(), sentinel);
        }
    }

    std::int16_t sl[] = {1, -2, 3}, sr[] = {4, 5, -6}, s[6];
    interleaveInt16Stereo(3, sl, sr, s);
    EXPECT_EQ(std::vector<std::int16_t>(s, s + 6), (std::vector<std::int16_t>{1, 4, -2, 5, 3, -6}));
}

TEST(VectorPrimitives, IntegerToFloatConversions)
{
    const std::int16_t src[] = {-32768, 16384, 0, 32767};
    float one[4];
    float* chan[] = {one};
    // Samples are divided by 32768, so -32768 maps to exactly -1 while 32767 stays just below 1.
    // These quotients are exact in float, hence the equality checks.
    int16ToFloat(src, chan, 1, 4);
    EXPECT_EQ(one[0], -1.0f);
    EXPECT_EQ(one[1], 0.5f);
    EXPECT_EQ(one[2], 0.0f);
    EXPECT_EQ(one[3], 32767.0f / 32768.0f);

    float left[2], right[2];
    float* stereo[] = {left, right};
    // With two channels the input is taken as left, right pairs: elements 0 and 2 go left, 1 and 3
    // go right.
    int16ToFloat(src, stereo, 2, 2);
    EXPECT_EQ(left[0], -1.0f);
    EXPECT_EQ(right[0], 0.5f);
    EXPECT_EQ(left[1], 0.0f);
    EXPECT_EQ(right[1], 32767.0f / 32768.0f);

    float f[4];
    int16ToFloatScaled(src, f, 4);
    EXPECT_EQ(f[1], 0.5f);
    // The overload with a scale factor divides by 2 to that power. Factor 0 keeps the integer
    // value, whereas the three-argument form above turns 16384 into 0.5.
    int16ToFloatScaled(4, src, f, 0);
    EXPECT_EQ(f[0], -32768.0f);
    double dd[4];
    // 16384 / 2^14 = 1.
    int16ToDoubleScaled(4, src, dd, 14);
    EXPECT_EQ(dd[1], 1.0);

    const std::int32_t big[] = {std::numeric_limits<std::int32_t>::min(), 1 << 30, -3};
    int32ToFloatScaled(3, big, f, 31);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.5f);
    // A negative factor multiplies: -3 * 2^1 = -6.
    int32ToDoubleScaled(3, big, dd, -1);
    EXPECT_EQ(dd[2], -6.0);

    const std::uint8_t bytes[] = {0, 128, 255};
    byteToFloat(3, bytes, f);
    EXPECT_EQ(f[1], 128.0f);
    EXPECT_EQ(f[2], 255.0f);
}

TEST(VectorPrimitives, SaturatingFloatToIntegerConversions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Holds ties of both signs, values beyond both 16-bit limits, and a NaN, which must become 0
    // in each mode.
    const std::vector<float> in = {0.5f, 1.5f, -0.5f, -1.5f, 2.5f, 40000.0f, -40000.0f, nan};
    struct Case
    {
        RoundMode mode;
        std::vector<std::int16_t> expected;
    };
    // The modes differ at ties. Near picks the even neighbour (0.5 to 0, 2.5 to 2), Financial goes
    // away from zero (0.5 to 1, 2.5 to 3) and Zero drops the fraction (1.5 to 1).
    const std::vector<Case> cases = {
        {RoundMode::Near, {0, 2, 0, -2, 2, 32767, -32768, 0}},
        {RoundMode::Financial, {1, 2, -1, -2, 3, 32767, -32768, 0}},
        {RoundMode::Zero, {0, 1, 0, -1, 2, 32767, -32768, 0}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::int16_t> out(in.size());
        floatToInt16Scaled(std::uint32_t(in.size()), in.data(), out.data(), 0, c.mode);
        EXPECT_EQ(out, c.expected) << int(c.mode);
    }
    // A negative scale factor multiplies: [-1, 1) to the 16-bit range.
    const float unit[] = {0.5f, -1.0f, 1.0f};
    std::int16_t s[3];
    // 0.5 * 2^15 = 16384 fits, but 1.0 * 2^15 = 32768 is one too large and saturates to 32767.
    floatToInt16Scaled(3, unit, s, -15, RoundMode::Near);
    EXPECT_EQ(s[0], 16384);
    EXPECT_EQ(s[1], -32768);
    EXPECT_EQ(s[2], 32767);

    const float bytesIn[] = {-3.0f, 300.0f, 6.0f};
    std::uint8_t b[3];
    // Scaling comes before the limit: 300 / 2 = 150 fits in a byte, whereas limiting first would
    // give 255 / 2. Negative input becomes 0.
    floatToByteScaled(3, bytesIn, b, 1, RoundMode::Zero);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 150);
    EXPECT_EQ(b[2], 3);
    floatToByteScaled(3, bytesIn, b, 0, RoundMode::Zero);
    EXPECT_EQ(b[1], 255);

    const float large[] = {3e9f, -3e9f, 1234.6f};
    std::int32_t i32[3];
    floatToInt32Scaled(3, large, i32, 0, RoundMode::Near);
    EXPECT_EQ(i32[0], std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(i32[1], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(i32[2], 1235);
    const double dl[] = {0.75, -2147483649.0};
    // Factor -2 multiplies by 4: 0.75 becomes 3. The other value is already below the 32-bit range
    // and saturates at the minimum.
    doubleToInt32Scaled(2, dl, i32, -2, RoundMode::Zero);
    EXPECT_EQ(i32[0], 3);
    EXPECT_EQ(i32[1], std::numeric_limits<std::int32_t>::min());

    for (auto len : lengths)
    {
        auto v = randomData(len, 40, -1e5f, 1e5f);
        std::vector<double> d(len);
        vecFloatToDouble(len, v.data(), d.data());
        std::vector<float> back(len + 1, sentinel);
        vecDoubleToFloat(len, d.data(), back.data());
        for (std::uint32_t i = 0; i < len; ++i)
        {
            // Float to double is exact and converting back restores the same float, so no
            // tolerance is needed.
            ASSERT_EQ(d[i], double(v[i]));
            ASSERT_EQ(back[i], v[i]);
        }
        EXPECT_EQ(back[len], sentinel);
    }
}

TEST(VectorPrimitives, DivideIntoUsesRefinedReciprocalOnlyForNonOverlappingRuns)
{
    for (auto len : lengths)
    {
        auto num = randomData(len, 50);
        // Denominators stay between 0.1 and 4, away from zero. den itself is kept as the reference
        // because the call overwrites its copy with the quotients.
        auto den = randomData(len, 51, 0.1f, 4.0f);
        Guarded d(den);
        vecDivideInto(len, num.data(), d.p());
        std::vector<double> ref(len);
        for (std::uint32_t i = 0; i < len; ++i)
            ref[i] = double(num[i]) / den[i];
        expectNear(ref, d.p(), len, 1e-6, "vecDivideInto");
        d.expectTail();
        // The scalar tail divides exactly.
        for (std::uint32_t i = len / 16 * 16; i < len; ++i)
            ASSERT_EQ(d.data[i], num[i] / den[i]);
    }
    // Overlapping arrays take the exact path throughout.
    auto v = randomData(64, 52, 0.5f, 2.0f);
    auto expected = v;
    // x / x is exactly 1 for finite nonzero x, while an approximate reciprocal could miss it by a
    // bit. The range of 0.5 to 2 keeps zero out.
    for (auto& x : expected)
        x = x / x;
    vecDivideInto(64, v.data(), v.data());
    EXPECT_EQ(v, expected);
}

TEST(VectorPrimitives, SqrtPowAndLogHelpers)
{
    for (auto len : lengths)
    {
        auto v = randomData(len, 60, 0.0f, 9.0f);
        std::vector<double> s(len), p(len), g(len);
        for (std::uint32_t i = 0; i < len; ++i)
        {
            s[i] = std::sqrt(double(v[i]));
            // The base is fixed and the array holds the exponents, which vecPowBase replaces with
            // the powers.
            p[i] = std::pow(1.5, double(v[i]));
            g[i] = 20.0 * std::log10(double(v[i]));
        }
        auto x = v;
        vecSqrt(x.data(), len);
        expectNear(s, x.data(), len, 1e-6, "vecSqrt");
        x = v;
        vecPowBase(1.5f, x.data(), len);
        expectNear(p, x.data(), len, 2e-6, "vecPowBase");
        x = v;
        vecGainToDecibels(x.data(), len);
        // Near a gain of 1 the result is close to 0 dB, where a purely relative bound would be too
        // strict. The added 1 keeps at least 1e-4 dB of room.
        for (std::uint32_t i = 0; i < len; ++i)
            ASSERT_NEAR(x[i], g[i], 1e-4 * (1 + std::fabs(g[i])));
    }
    EXPECT_EQ(sqrtFloat(6.25f), 2.5f);
}

TEST(VectorPrimitives, SineIsAccurateToAboutAnUlp)
{
    std::mt19937 gen(70);
    std::vector<float> x;
    // Each range gets its own 3000 samples, since one wide range would put hardly any values near
    // zero.
    for (float range : {1.0f, 10.0f, 1000.0f, 1e5f, 9e5f})
    {
        std::uniform_real_distribution<float> dist(-range, range);
        for (int i = 0; i < 3000; ++i)
            x.push_back(dist(gen));
    }
    // Multiples of pi/2 and pi, where the reduction matters most.
    for (int k = -2000; k <= 2000; ++k)
        x.push_back(float(k * M_PI / 2));
    x.push_back(0.0f);
    x.push_back(-0.0f);
    x.push_back(1e-30f);
    // Taken after the last push, so that y and the call cover the whole list.
    const auto n = std::uint32_t(x.size());
    std::vector<float> y(n);
    vecSin(x.data(), y.data(), n);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double ref = std::sin(double(x[i]));
        const float r = float(ref);
        // Distance from the rounded result to the next larger float. At zero this is the smallest
        // denormal, so the bound does not collapse to nothing.
        const double ulp = std::nextafter(std::fabs(r), INFINITY) - std::fabs(r);
        // The error is measured against the double sine, so even a correctly rounded float may use
        // up to half of an ulp. The bound leaves one more ulp for the helper.
        ASSERT_LE(std::fabs(y[i] - ref), 1.5 * ulp + 1e-45) << x[i];
    }
    // Arguments the fast path does not take: huge, infinite, not a number; in place as well.
    std::vector<float> odd = {3e7f, -1e20f, INFINITY, NAN, 0.5f};
    std::vector<float> want(odd.size());
    // Worked out before the call, because vecSin then overwrites odd with its results.
    for (std::size_t i = 0; i < odd.size(); ++i)
        want[i] = std::sin(odd[i]);
    vecSin(odd.data(), odd.data(), std::uint32_t(odd.size()));
    EXPECT_EQ(odd[0], want[0]);
    EXPECT_EQ(odd[1], want[1]);
    // The sine of infinity is NaN, and NaN is unequal to itself, so these two slots need isnan.
    // The ordinary 0.5 beside them must still match std::sin exactly.
    EXPECT_TRUE(std::isnan(odd[2]));
    EXPECT_TRUE(std::isnan(odd[3]));
    EXPECT_EQ(odd[4], want[4]);
}

TEST(VectorPrimitives, CeilToInt)
{
    // The smallest int stands for a result that does not fit, and for NaN. It is also the true
    // answer for -2147483648.0, so a caller cannot tell these apart from the result alone.
    const std::int32_t bad = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(ceilToInt(1.2), 2);
    EXPECT_EQ(ceilToInt(-1.2), -1);
    EXPECT_EQ(ceilToInt(5.0), 5);
    EXPECT_EQ(ceilToInt(2147483647.0), 2147483647);
    EXPECT_EQ(ceilToInt(-2147483648.0), bad);
    // The input lies less than one above the largest int, but its ceiling, 2147483648, no longer
    // fits.
    EXPECT_EQ(ceilToInt(2147483647.5), bad);
    EXPECT_EQ(ceilToInt(3e9), bad);
    EXPECT_EQ(ceilToInt(std::nan("")), bad);
}

TEST(VectorPrimitives, FastPowApproximatesPow)
{
    double worst = 0;
    for (float base = 0.05f; base < 20.0f; base *= 1.37f)
        for (float e = -3.0f; e <= 3.0f; e += 0.25f)
        {
            const double ref = std::pow(double(base), double(e));
            // Relative error, so that tiny and huge powers count alike. The reference is positive
            // for these bases, which makes it usable as the divisor.
            worst = std::max(worst, std::fabs(fastPow(base, e) - ref) / ref);
        }
    EXPECT_LT(worst, 0.03);
    EXPECT_GT(worst, 1e-4); // it is an approximation, not powf
    // Powers of two with whole exponents come out exact; beyond the float range the bit
    // pattern does not fit and the result is -0.
    EXPECT_EQ(fastPow(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(fastPow(4.0f, -1.0f), 0.25f);
    const float over = fastPow(1e30f, 10.0f);
    // Negative zero compares equal to 0.0f, so the sign needs the separate check that follows.
    EXPECT_EQ(over, 0.0f);
    EXPECT_TRUE(std::signbit(over));
}

TEST(VectorPrimitives, AllocHelpersGiveAlignedWritableMemory)
{
    float* f = ippAllocFloat(1000);
    double* d = ippAllocDouble(3);
    std::uint8_t* b = ippAllocBytes(1);
    std::int16_t* s = ippAllocShort(5);
    // Fatal checks, because the code below writes through these pointers.
    ASSERT_NE(f, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % 64, 0u);
    vecFill(1000, f, 1.0f);
    vecFillDouble(3, d, 1.0);
    b[0] = 1;
    vecClearShort(5, s);
    // Each block goes back once through ippRelease, which takes memory from all four allocators.
    ippRelease(f);
    ippRelease(d);
    ippRelease(b);
    ippRelease(s);
}

TEST(DenormalGuard, SetsFlushBitsInsideAndRestoresExactly)
{
    const unsigned original = _mm_getcsr();
    // Start from a distinctive state (round toward zero, bits 13-14) to see it come back whole.
    const unsigned start = (original & ~0x8040u) | 0x6000u;
    // The register belongs to the running thread and affects later arithmetic, so the original is
    // put back below. The checks in between are non-fatal, so a failure does not skip that step.
    _mm_setcsr(start);
    {
        DenormalGuard guard;
        const unsigned inside = _mm_getcsr();
        EXPECT_EQ(inside & 0x40u, 0x40u);
        EXPECT_EQ(inside & 0x8000u, 0x8000u);
        // Apart from the two flush bits, the guard must leave the register as it was, including
        // the rounding mode set above.
        EXPECT_EQ(inside & ~0x8040u, start & ~0x8040u);
        // volatile forces the multiplication to happen at run time. A product folded by the
        // compiler would not follow the register.
        volatile float tiny = std::numeric_limits<float>::min();
        volatile float half = 0.5f;
        EXPECT_EQ(tiny * half, 0.0f); // the denormal result is flushed
    }
    // The guard has been destroyed at the closing brace, so the register must match start bit for
    // bit, with both flush bits clear again.
    EXPECT_EQ(_mm_getcsr(), start);
    _mm_setcsr(original);
    volatile float tiny = std::numeric_limits<float>::min();
    volatile float half = 0.5f;
    // The product is half the smallest normal float, a denormal. It survives only if the process
    // was not already running with flushing on, so the check is limited to that case.
    if ((original & 0x8040u) == 0)
    {
        EXPECT_GT(tiny * half, 0.0f);
    }
}
