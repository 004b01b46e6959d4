/*
 * Checks the mappers that turn a normalised position into a value and back, overwriting the number
 * they are given. Curved mappers are compared with formulas worked out in double precision, then
 * tried at their end points, outside their domain and with settings for which no curve exists,
 * where they have to behave like a straight line. Sync mappers switch to a table of 30 note
 * multipliers when the owner is synced to the host. Conversions between notes and frequencies are
 * checked at the end.
 */
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/TempoSync.h"

#include "TestOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace zeq;

namespace
{

// Takes the position by value and returns it, because map() works in place and could not be used
// on a literal or inside an expression.
float mapped(const ParameterMapper& m, float n, const ParameterOwner* e = nullptr)
{
    m.map(e, n);
    return n;
}

float unmapped(const ParameterMapper& m, float v, const ParameterOwner* e = nullptr)
{
    m.unmap(e, v);
    return v;
}

// One row of the reference table. The mapper is built by a factory and the formula is independent
// of it, so an error in one is not repeated in the other.
struct MapCase
{
    const char* label;
    std::function<std::unique_ptr<ParameterMapper>()> make;
    std::function<double(double)> reference; // normalised to value, in double precision
    // Absolute for results up to 1 in size and relative above that: 1e-2 allows 0.2 at an expected
    // value of 20.
    double tolerance;
    // False for mappers that clamp: a position of -0.25 is then lost, and only positions from 0 to
    // 1 can be recovered.
    bool roundTrips; // unmap(map(n)) == n over the probes
};

} // namespace

TEST(ParameterMapper, MapAndUnmapAgainstReferences)
{
    const double kLog20 = std::log(20.0), kLog20k = std::log(20000.0);
    // Note number of 20000 Hz when 440 Hz is note 69, about 135.08. It is the upper end of the
    // filter frequency scale.
    const double top = 12.0 * std::log2(20000.0 / 440.0) + 69.0;
    const MapCase cases[] = {
        {"linear",
         [] {
             return std::make_unique<LinearParameterMapper>(ParameterRange<float>{-2.0f, 6.0f});
         },
         [](double n) { return -2.0 + 8.0 * n; }, 1e-5, true},
        {"linear reversed",
         [] {
             // A minimum above the maximum is allowed and gives a falling line: 0.25 maps to 0.75.
             return std::make_unique<LinearParameterMapper>(ParameterRange<float>{1.0f, 0.0f});
         },
         [](double n) { return 1.0 - n; }, 1e-6, true},
        {"curve 0.5",
         [] {
             return std::make_unique<CurveMapper>(0.5f, ParameterRange<float>{0.0f, 10.0f});
         },
         [](double n) { return std::pow(std::max(n, 0.0), 2.0) * 10.0; }, 1e-4, false},
        {"curve -0.5",
         [] {
             // The exponent is about 0.415, so the middle position reaches 0.75 of the span: 0.75
             // * 4 + 1 = 4.
             return std::make_unique<CurveMapper>(-0.5f, ParameterRange<float>{1.0f, 5.0f});
         },
         [](double n) { return std::pow(std::max(n, 0.0), -std::log2(0.75)) * 4.0 + 1.0; }, 1e-4, false},
        {"curve bipolar",
         [] {
             return std::make_unique<CurveMapper>(0.5f, ParameterRange<float>{-12.0f, 12.0f});
         },
         [](double n)
         {
             // With a range around 0 the distance from the centre is shaped and the sign kept:
             // position 0.75 gives 0.5 * 0.5 * 12 = 3, and 0.25 gives -3. Nothing is clamped, so
             // outside positions can be recovered too.
             const double a = 2 * n - 1;
             return std::pow(std::fabs(a), 2.0) * (a >= 0 ? 12.0 : -12.0);
         },
         1e-4, true},
        {"curve through a point",
         [] {
             // The curve is given by a point it must pass: position 0.5 has to yield 25 of 100,
             // which needs exponent 2.
             return std::make_unique<CurveMapper>(0.5f, 25.0f, ParameterRange<float>{0.0f, 100.0f});
         },
         [](double n) { return std::pow(std::max(n, 0.0), 2.0) * 100.0; }, 1e-3, false},
        {"log 20..20000",
         [] {
             return std::make_unique<LogMapper>(ParameterRange<float>{20.0f, 20000.0f}, 0.0);
         },
         [=](double n) { return std::exp(kLog20 + n * (kLog20k - kLog20)); }, 1e-2, true},
        {"log with offset",
         [] {
             // The offset moves the range to 1 to 11, where a logarithm exists, and is subtracted
             // again: position 0.5 gives sqrt(11) - 1, about 2.317.
             return std::make_unique<LogMapper>(ParameterRange<float>{0.0f, 10.0f}, 1.0);
         },
         [](double n) { return std::exp(n * std::log(11.0)) - 1.0; }, 1e-4, true},
        {"bipolar log", [] { return std::make_unique<BipolarLogMapper>(10.0f, 1.0); },
         [](double n)
         {
             const double a = 2 * n - 1;
             const double v = std::exp(std::fabs(a) * std::log(11.0)) - 1.0;
             return a >= 0 ? v : -v;
         },
         1e-4, true},
        {"filter frequency",
         [] {
             // Linear in notes from note 0 up to the note of the maximum, so position 0.5 lands
             // near 404 Hz.
             return std::make_unique<Zeq3FilterFreqMapper>(ParameterRange<float>{20.0f, 20000.0f});
         },
         [=](double n) { return 440.0 * std::pow(2.0, (top * n - 69.0) / 12.0); }, 2e-2, true},
        {"conformal",
         [] {
             return std::make_unique<ConformalMapper>(ParameterRange<float>{0.1f, 60.0f}, 4.0f);
         },
         [](double n)
         {
             // The clamp is essential: t reaches 1 and the fraction its pole at position a, about
             // 1.075, so the probe 1.25 would end up on the wrong branch.
             n = std::clamp(n, 0.0, 1.0);
             // The constants put position 0.5 on the middle value 4: t is about 0.465, and t * b /
             // (1 - t) gives 3.9, to which 0.1 is added.
             const double d = 60.1 - 8.0, a = 56.0 / d, b = 59.9 * 3.9 / d, t = n / a;
             return t * b / (1 - t) + 0.1;
         },
         1e-3, false},
    };
    // The last two positions lie outside 0 to 1 on purpose, to pin down which mappers clamp and
    // which extrapolate.
    const float probes[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, -0.25f};
    for (const auto& c : cases)
    {
        const auto m = c.make();
        for (float n : probes)
        {
            const double expected = c.reference(n);
            const float v = mapped(*m, n);
            ASSERT_TRUE(std::isfinite(v)) << c.label << " n=" << n;
            EXPECT_NEAR(v, expected, c.tolerance * std::max(1.0, std::fabs(expected)))
                << c.label << " n=" << n;
            if (c.roundTrips || (n >= 0.0f && n <= 1.0f))
            {
                EXPECT_NEAR(unmapped(*m, v), n, 1e-4) << c.label << " n=" << n;
            }
        }
        // mapArray agrees with map value by value.
        float values[7];
        std::copy(std::begin(probes), std::end(probes), values);
        m->mapArray(nullptr, values, 7);
        // Compared exactly and not within a tolerance, so a batch version that rounds differently
        // from map() fails here.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(values[i], mapped(*m, probes[i])) << c.label;
    }
}

TEST(ParameterMapper, NamedPoints)
{
    // The middle of a logarithmic range is its geometric mean, sqrt(20 * 20000).
    EXPECT_NEAR(mapped(LogMapper({20.0f, 20000.0f}, 0.0), 0.5f), 632.456f, 0.05f);
    EXPECT_NEAR(unmapped(LogMapper({20.0f, 20000.0f}, 0.0), mapped(LogMapper({20.0f, 20000.0f}, 0.0), 0.5f)),
                0.5f, 1e-6f);

    const Zeq3FilterFreqMapper filter({20.0f, 20000.0f});
    EXPECT_NEAR(mapped(filter, 1.0f), 20000.0f, 0.5f);
    EXPECT_NEAR(mapped(filter, 0.0f), 8.1758f, 0.001f);
    EXPECT_NEAR(mapped(Zeq3FilterFreqMapper({5000.0f, 20000.0f}), 0.0f), 8.1758f,
                0.001f); // min plays no part

    const ConformalMapper conformal({0.1f, 60.0f}, 4.0f);
    EXPECT_NEAR(mapped(conformal, 0.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(mapped(conformal, 0.5f), 4.0f, 1e-4f);
    EXPECT_NEAR(mapped(conformal, 1.0f), 60.0f, 1e-3f);
    EXPECT_EQ(mapped(conformal, 1.5f), 60.0f);
    EXPECT_EQ(mapped(conformal, 3.0f), 60.0f);
    EXPECT_EQ(mapped(conformal, -1.0f), 0.1f);
    // NaN passes ordinary comparisons as false, so the clamp needs an order of tests that sends it
    // to the minimum.
    EXPECT_EQ(mapped(conformal, NAN), 0.1f);
    EXPECT_EQ(unmapped(conformal, 100.0f), 1.0f);
    EXPECT_EQ(unmapped(conformal, -5.0f), 0.0f);
    EXPECT_EQ(unmapped(conformal, NAN), 0.0f);

    const BipolarLogMapper bipolar(10.0f, 1.0);
    EXPECT_EQ(mapped(bipolar, 0.5f), 0.0f);
    EXPECT_NEAR(mapped(bipolar, 1.0f), 10.0f, 1e-5f);
    EXPECT_NEAR(mapped(bipolar, 0.0f), -10.0f, 1e-5f);
    // Equal distances on both sides of the centre must give values that differ only in sign.
    for (float d : {0.1f, 0.2f, 0.37f, 0.5f})
        EXPECT_NEAR(mapped(bipolar, 0.5f + d), -mapped(bipolar, 0.5f - d), 1e-5f) << d;

    // c = 0 is linear; a bipolar curve maps the centre to 0.
    const CurveMapper flat(0.0f, {-12.0f, 12.0f});
    const LinearParameterMapper linear({-12.0f, 12.0f});
    EXPECT_TRUE(flat.isBipolar());
    EXPECT_EQ(flat.getExponent(), 1.0f);
    for (float n : {0.0f, 0.1f, 0.5f, 0.8f, 1.0f})
        EXPECT_NEAR(mapped(flat, n), mapped(linear, n), 1e-5f) << n;
    EXPECT_EQ(mapped(CurveMapper(0.5f, {-12.0f, 12.0f}), 0.5f), 0.0f);
    EXPECT_NEAR(CurveMapper(0.5f, {0.0f, 1.0f}).getExponent(), 2.0f, 1e-6f);
}

TEST(ParameterMapper, UnbuildableCurvesFallBackToLinear)
{
    struct Case
    {
        const char* label;
        std::function<std::unique_ptr<ParameterMapper>()> make;
    };
    const Case cases[] = {
        {"conformal mid at centre",
         []
         {
             // The reference formula divides by min + max - 2 * mid, which is 0 when mid is the
             // centre.
             return std::make_unique<ConformalMapper>(ParameterRange<float>{0, 10}, 5.0f);
         }},
        {"conformal mid at max",
         []
         {
             // Here a becomes 0, and the position is divided by a.
             return std::make_unique<ConformalMapper>(ParameterRange<float>{0, 10}, 10.0f);
         }},
        {"conformal mid at min",
         []
         {
             // Here b becomes 0, so the curve would stay at the minimum.
             return std::make_unique<ConformalMapper>(ParameterRange<float>{0, 10}, 0.0f);
         }},
        {"conformal mid outside",
         []
         {
             // The pole would fall at position 1/3, inside the usable range.
             return std::make_unique<ConformalMapper>(ParameterRange<float>{0, 10}, 20.0f);
         }},
        {"curve point pn = 1",
         []
         {
             // The exponent is found by dividing by log(pn), which is 0 for pn = 1.
             return std::make_unique<CurveMapper>(1.0f, 3.0f, ParameterRange<float>{0, 10});
         }},
        {"curve point pv above",
         []
         {
             // The point lies at 3 times the span, which would need a negative exponent.
             return std::make_unique<CurveMapper>(0.5f, 30.0f, ParameterRange<float>{0, 10});
         }},
        {"curve point pv below",
         []
         {
             return std::make_unique<CurveMapper>(0.5f, -3.0f, ParameterRange<float>{0, 10});
         }},
        {"curve point pn = 0",
         []
         {
             return std::make_unique<CurveMapper>(0.0f, 3.0f, ParameterRange<float>{0, 10});
         }},
        {"curve c = 1",
         []
         {
             // An exponent of 2 for c = 0.5 follows from -log2((1 - c) / 2). For c = 1 that is
             // infinite, for c = 2 undefined, and for c = -1 it is 0, which gives a constant.
             return std::make_unique<CurveMapper>(1.0f, ParameterRange<float>{0, 10});
         }},
        {"curve c = 2",
         []
         {
             return std::make_unique<CurveMapper>(2.0f, ParameterRange<float>{0, 10});
         }},
        {"curve c = -1",
         []
         {
             return std::make_unique<CurveMapper>(-1.0f, ParameterRange<float>{0, 10});
         }},
        {"log min + offset = 0",
         []
         {
             return std::make_unique<LogMapper>(ParameterRange<float>{0, 10}, 0.0);
         }},
        {"log min + offset < 0",
         []
         {
             // The logarithm would be taken of -5 + 1 = -4.
             return std::make_unique<LogMapper>(ParameterRange<float>{-5, 10}, 1.0);
         }},
        {"sync log min + offset = 0",
         []
         {
             return std::make_unique<SyncLogMapper>(ParameterRange<float>{0, 10}, 0.0);
         }},
        {"filter top below note 0",
         []
         {
             // 5 Hz is about note -8.5, so a scale starting at note 0 would run downwards.
             return std::make_unique<Zeq3FilterFreqMapper>(ParameterRange<float>{0, 5});
         }},
    };
    for (const auto& c : cases)
    {
        const auto m = c.make();
        // The expected line uses the mapper's own limits, so they must survive the fallback
        // unchanged.
        const float lo = m->getMinimum(), hi = m->getMaximum();
        for (float n : {0.0f, 0.3f, 0.5f, 1.0f})
        {
            const float v = mapped(*m, n);
            EXPECT_NEAR(v, lo + (hi - lo) * n, 1e-5f) << c.label << " n=" << n;
            EXPECT_NEAR(unmapped(*m, v), n, 1e-5f) << c.label << " n=" << n;
        }
        EXPECT_TRUE(std::isfinite(unmapped(*m, -100.0f))) << c.label;
    }
    // A bipolar log mapper without offset falls back to a straight line through 0.
    const BipolarLogMapper straight(4.0f, 0.0);
    EXPECT_NEAR(mapped(straight, 0.75f), 2.0f, 1e-6f);
    EXPECT_NEAR(mapped(straight, 0.25f), -2.0f, 1e-6f);
    EXPECT_NEAR(unmapped(straight, -2.0f), 0.25f, 1e-6f);
}

TEST(ParameterMapper, NoNaNOutsideTheDomain)
{
    const CurveMapper curve(0.5f, {0.0f, 10.0f});
    // A fractional power of a negative base would be NaN, so positions below 0 are taken as 0.
    EXPECT_EQ(mapped(curve, -0.5f), 0.0f);
    EXPECT_EQ(unmapped(curve, -5.0f), 0.0f);
    const LogMapper log({20.0f, 20000.0f}, 0.0);
    EXPECT_EQ(unmapped(log, -1.0f), 0.0f);
    EXPECT_EQ(unmapped(log, 0.0f), 0.0f);
    // Still positive, so the logarithm exists: ln(10 / 20) / ln(1000) is about -0.1.
    EXPECT_LT(unmapped(log, 10.0f), 0.0f); // below the range extrapolates
    const Zeq3FilterFreqMapper filter({20.0f, 20000.0f});
    EXPECT_EQ(unmapped(filter, 0.0f), 0.0f);
    // A range without extent would give 0 / 0; the result is 0 instead.
    EXPECT_EQ(unmapped(LinearParameterMapper({3.0f, 3.0f}), 3.0f), 0.0f);
}

TEST(ParameterMapper, SyncMappersFollowSyncToHost)
{
    test::SyncOwner owner;
    const SyncLinearParameterMapper sync({0.0f, 1000.0f});
    const SyncLogMapper syncLog({1.0f, 1000.0f}, 0.0);

    owner.setSynced(false);
    EXPECT_FLOAT_EQ(mapped(sync, 0.5f, &owner), 500.0f);
    EXPECT_FLOAT_EQ(unmapped(sync, 250.0f, &owner), 0.25f);
    EXPECT_NEAR(mapped(syncLog, 0.5f, &owner), std::sqrt(1000.0f), 1e-3f);

    owner.setSynced(true);
    // Once synced, the value range 0 to 1000 is ignored and the position selects one of 30
    // multipliers, from 128 down to 1/24.
    EXPECT_EQ(mapped(sync, 0.0f, &owner), 128.0f);
    EXPECT_EQ(mapped(sync, 1.0f, &owner), 1.0f / 24.0f);
    EXPECT_EQ(mapped(sync, 0.5f, &owner), 4.0f / 3.0f);  // index floor(15)
    EXPECT_EQ(mapped(sync, 5.0f, &owner), 1.0f / 24.0f); // clamped to 29
    EXPECT_EQ(mapped(sync, -3.0f, &owner), 128.0f);      // clamped to 0
    // Multiplier 1 is entry 16 of 0 to 29, and 0.03448276 is 1/29, so its position is about 0.552.
    EXPECT_EQ(unmapped(sync, 1.0f, &owner), 16.0f * 0.03448276f);
    // The logarithmic variant uses the same table when synced, so its curve no longer matters.
    EXPECT_EQ(mapped(syncLog, 0.5f, &owner), 4.0f / 3.0f);
    EXPECT_EQ(unmapped(syncLog, 0.25f, &owner), 22.0f * 0.03448276f);
    for (int i = 0; i < 30; ++i)
    {
        // Evenly spaced positions i / 29 must each hit their own entry, despite the rounding of
        // the division.
        float n = static_cast<float>(i) / 29.0f;
        EXPECT_EQ(mapped(sync, n, &owner), syncNoteMultiplier(i)) << i;
    }
    float values[4] = {0.0f, 0.5f, 1.0f, 0.25f};
    sync.mapArray(&owner, values, 4);
    EXPECT_EQ(values[0], 128.0f);
    EXPECT_EQ(values[1], 4.0f / 3.0f);
    EXPECT_EQ(values[2], 1.0f / 24.0f);
    EXPECT_EQ(values[3], syncNoteMultiplier(7));

    // Without an element, or with one that has no such parameter, sync mappers are linear.
    test::TestOwner plain;
    EXPECT_FLOAT_EQ(mapped(sync, 0.5f, &plain), 500.0f);
    EXPECT_FLOAT_EQ(mapped(sync, 0.5f, nullptr), 500.0f);

    // A proxy reads the element it mirrors.
    test::TestOwner proxy;
    // The sync switch is looked up on the mirrored owner, since the proxy itself has none.
    proxy.mirror = &owner;
    EXPECT_EQ(mapped(sync, 0.0f, &proxy), 128.0f);
}

TEST(ParameterMapper, MidiNoteConversions)
{
    EXPECT_NEAR(frequencyToMidiNote(440.0f, 440.0f), 69.0f, 1e-5f);
    // Doubling the frequency adds 12 notes: 69 + 12 = 81.
    EXPECT_NEAR(frequencyToMidiNote(880.0f, 440.0f), 81.0f, 1e-4f);
    EXPECT_NEAR(midiNoteToFrequency(57.0f, 440.0f), 220.0f, 1e-3f);
    EXPECT_NEAR(midiNoteToFrequency(0.0f, 440.0f), 8.1758f, 1e-3f);
    // The reference pitch cancels out as long as both directions use the same one, and a note such
    // as 60.5 keeps its fraction.
    for (float note : {0.0f, 21.0f, 60.5f, 127.0f})
        EXPECT_NEAR(frequencyToMidiNote(midiNoteToFrequency(note, 442.0f), 442.0f), note, 1e-3f);
}
