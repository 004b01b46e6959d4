/*
 * Checks the path from a linear audio level to the pixels of a level meter. A level becomes
 * decibels, then a fraction of the travel on a piecewise linear law, then a whole pixel position.
 * The layout splits the component into headroom, bars and scale, and marksFor() gives the
 * positions where the colour zones change. BarState carries the motion: setLevel() stores a level,
 * and each tick() moves the bar and the held peak. The paint helpers turn a position into coloured
 * segments, filmstrip frames and scale labels.
 */
#include "ui/displays/MeterLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zeq::meter;

namespace
{

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// The 264-pixel meter of the Wendrel editor: 13 pixels of headroom, a travel of 251.
constexpr float wendrelLength = 251.0f;

} // namespace

TEST(MeterLaw, FractionAtTheBreakpointsAndBetween)
{
    // The slope grows in steps towards the top: 0.0025 per dB from -70 to -60, then 0.005, 0.0075,
    // 0.015 and 0.02 for the next tens, and 0.025 from -20 upwards. So -35 dB gives 0.15 + 5 x
    // 0.015 = 0.225, and 6 dB passes full scale at 1 + 6 x 0.025 = 1.15.
    const struct
    {
        float db, fraction;
    } rows[] = {
        {-90.0f, 0.0f},   {-70.0f, 0.0f},    {-65.0f, 0.0125f}, {-60.0f, 0.025f}, {-55.0f, 0.05f},
        {-50.0f, 0.075f}, {-45.0f, 0.1125f}, {-40.0f, 0.15f},   {-35.0f, 0.225f}, {-30.0f, 0.3f},
        {-25.0f, 0.4f},   {-20.0f, 0.5f},    {-10.0f, 0.75f},   {0.0f, 1.0f},     {6.0f, 1.15f},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(fractionForDb(r.db), r.fraction, 1e-6f) << r.db;
    EXPECT_EQ(fractionForDb(notANumber), 0.0f);
    EXPECT_EQ(fractionForDb(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(MeterLaw, ContinuousAcrossEachBreakpoint)
{
    // The neighbouring float just below a breakpoint falls under the lower slope and the
    // breakpoint itself under the upper one, so a mismatch between two pieces would show as a
    // jump.
    for (float b : {-60.0f, -50.0f, -40.0f, -30.0f, -20.0f})
        EXPECT_NEAR(fractionForDb(std::nextafter(b, -100.0f)), fractionForDb(b), 1e-5f) << b;
    EXPECT_NEAR(fractionForDb(-69.999f), 0.0f, 1e-5f);
}

TEST(MeterLaw, PositionsOnTheWendrelMeter)
{
    EXPECT_EQ(positionForDb(0.0f, wendrelLength), 251);
    // Positions are truncated, not rounded: 0.5 x 251 = 125.5 gives 125.
    EXPECT_EQ(positionForDb(-20.0f, wendrelLength), 125);
    EXPECT_EQ(positionForDb(-70.0f, wendrelLength), 0);
    EXPECT_EQ(positionForDb(-100.0f, wendrelLength), 0);
    // Levels over 0 dB run on into the headroom and are not limited here: 1.15 x 251 gives 288,
    // which is beyond the 264 pixel meter.
    EXPECT_EQ(positionForDb(6.0f, wendrelLength), static_cast<int>(1.15f * wendrelLength));
    // Mark 0 is the bottom; marks 1 to 4 stand at 0, -3, -6 and -10 dB, so they descend: 251, 232,
    // 213, 188.
    const Marks m = marksFor(wendrelLength);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 251);
    EXPECT_EQ(m[2], static_cast<int>(0.925f * wendrelLength));
    EXPECT_EQ(m[3], static_cast<int>(0.85f * wendrelLength));
    EXPECT_EQ(m[4], static_cast<int>(0.75f * wendrelLength));
}

// The result is 20 x log10(level) held between -70 and 6 dB. A level of 1e-5 would be -100 dB and
// reads -70; 10 would be 20 dB and reads 6. Zero, negative and NaN levels have no usable logarithm
// and take the floor.
TEST(MeterLaw, LevelToDb)
{
    const struct
    {
        float level, db;
    } rows[] = {{0.0f, -70.0f},   {-1.0f, -70.0f}, {1e-5f, -70.0f}, {1.0f, 0.0f},
                {0.5f, -6.0206f}, {0.1f, -20.0f},  {10.0f, 6.0f},   {2.0f, 6.0f}};
    for (const auto& r : rows)
        EXPECT_NEAR(levelToDb(r.level), r.db, 1e-3f) << r.level;
    EXPECT_EQ(levelToDb(notANumber), -70.0f);
}

TEST(MeterLayout, HeadroomAndMarks)
{
    LayoutRequest r;
    r.width = 5;
    r.height = 264;
    r.scale = false;
    const Layout l = layout(r);
    // 5 % of 264 is 13.2, cut to 13, which leaves 264 - 13 = 251 for the travel.
    EXPECT_EQ(l.margin, 13);
    EXPECT_FLOAT_EQ(l.length, 251.0f);
    EXPECT_EQ(l.marks[1], 251);

    r.inverted = true;
    // An inverted meter has no headroom, so its travel is the whole height.
    EXPECT_EQ(layout(r).margin, 0);
    r.inverted = false;
    r.height = 30; // 5 % is 1 pixel: the margin is at least 2
    EXPECT_EQ(layout(r).margin, 2);
}

TEST(MeterLayout, BarsAndScale)
{
    using R = juce::Rectangle<int>;
    // A gap of -1 lets the layout choose: 1 pixel between up to four bars, none between six. The
    // scale takes 20 pixels, or half the size when that is less, and the bars share the rest in
    // whole pixels. For stereo 50 wide with a scale, (50 - 20 - 1) / 2 gives 14 each, and the
    // scale starts at 14 + 1 + 14 + 1 = 30. Bar widths stop at 0 when the gaps alone use up the
    // room.
    const struct
    {
        const char* what;
        LayoutRequest request;
        std::vector<R> bars;
        R scale;
    } rows[] = {
        {"stereo, no scale",
         {11, 100, true, 2, 2, -1, false, false},
         {R(0, 0, 5, 100), R(6, 0, 5, 100)},
         R()},
        {"six channels touch",
         {30, 100, true, 6, 6, -1, false, false},
         {R(0, 0, 5, 100), R(5, 0, 5, 100), R(10, 0, 5, 100), R(15, 0, 5, 100), R(20, 0, 5, 100),
          R(25, 0, 5, 100)},
         R()},
        {"stereo with scale",
         {50, 100, true, 2, 2, -1, false, true},
         {R(0, 0, 14, 100), R(15, 0, 14, 100)},
         R(30, 0, 20, 100)},
        {"narrow scale",
         {30, 100, true, 2, 2, -1, false, true},
         {R(0, 0, 7, 100), R(8, 0, 7, 100)},
         R(16, 0, 15, 100)},
        {"one bar with scale", {50, 100, true, 1, 2, -1, false, true}, {R(0, 0, 30, 100)}, R(31, 0, 20, 100)},
        {"given gap",
         {32, 100, true, 3, 3, 4, false, false},
         {R(0, 0, 8, 100), R(12, 0, 8, 100), R(24, 0, 8, 100)},
         R()},
        {"horizontal stereo",
         {200, 40, false, 2, 2, -1, false, true},
         {R(0, 0, 200, 9), R(0, 10, 200, 9)},
         R(0, 20, 200, 20)},
        {"horizontal one bar",
         {200, 40, false, 1, 1, -1, false, true},
         {R(0, 0, 200, 20)},
         R(0, 21, 200, 20)},
        {"narrower than its gaps",
         {2, 50, true, 4, 4, -1, false, false},
         {R(0, 0, 0, 50), R(1, 0, 0, 50), R(2, 0, 0, 50), R(3, 0, 0, 50)},
         R()},
        {"no channels", {50, 100, true, 0, 0, -1, false, true}, {}, R()},
    };
    for (const auto& row : rows)
    {
        const Layout l = layout(row.request);
        EXPECT_EQ(l.bars, row.bars) << row.what;
        EXPECT_EQ(l.scale, row.scale) << row.what;
    }
}

// A rise is shown in full on the first tick; the peak is set along with it and must not drift
// while the level holds, even long past the 16 tick hold.
TEST(MeterBallistics, ConstantLevelRisesAtOnceAndThePeakStays)
{
    const Marks marks = marksFor(wendrelLength);
    BarState bar;
    bar.reset(false);
    bar.setLevel(0.5f);
    ASSERT_TRUE(bar.tick(wendrelLength, marks, 264, 16));
    const int expected = positionForDb(levelToDb(0.5f), wendrelLength);
    EXPECT_EQ(bar.barPosition, expected);
    EXPECT_EQ(bar.peakPosition, expected);
    for (int t = 0; t < 40; ++t)
    {
        bar.setLevel(0.5f); // the same value: not dirty, only the peak keeps it ticking
        bar.tick(wendrelLength, marks, 264, 16);
        EXPECT_EQ(bar.barPosition, expected) << t;
        EXPECT_EQ(bar.peakPosition, expected) << t;
    }
}

TEST(MeterBallistics, FallFromFullScaleTickByTick)
{
    const Marks marks = marksFor(wendrelLength);
    BarState bar;
    bar.reset(false);
    bar.setLevel(1.0f);
    bar.tick(wendrelLength, marks, 264, 16);
    ASSERT_EQ(bar.barPosition, 251);
    ASSERT_EQ(bar.peakPosition, 251);

    // About 0.97, 0.913, 0.808, 0.633, 0.389, 0.147 and 0.021 of the start, then the bottom;
    // each step truncates to whole pixels, so the bar runs up to two pixels below.
    const float shown[] = {0.97f, 0.913f, 0.808f, 0.633f, 0.389f, 0.147f, 0.021f, 0.0f};
    // These are the factors applied tick by tick, each the square of the one before; the products
    // of the first one, two, three and so on give the values in shown. For example 0.97 x 0.9409 =
    // 0.913.
    const float factors[] = {0.97f, 0.9409f, 0.88529281f, 0.78374336f, 0.61425366f, 0.37730756f, 0.14236099f};
    bar.setLevel(0.0f);
    for (int t = 0; t < 8; ++t)
    {
        bar.tick(wendrelLength, marks, 264, 16);
        EXPECT_LE(bar.barPosition, static_cast<int>(shown[t] * 251.0f) + 1) << t;
        EXPECT_GE(bar.barPosition, static_cast<int>(shown[t] * 251.0f) - 2) << t;
        if (t < 7)
        {
            // The state already holds the factor for the next tick, hence the square. Only seven
            // factors are listed, so the eighth tick is left out.
            EXPECT_NEAR(bar.fallFactor, factors[t] * factors[t], 1e-6f) << t;
        }
    }
    EXPECT_EQ(bar.barPosition, 0); // at the bottom by the 8th tick

    // The peak held for 16 ticks after it was set; it has now seen 8.
    EXPECT_EQ(bar.peakPosition, 251);
    for (int t = 8; t < 16; ++t)
    {
        bar.tick(wendrelLength, marks, 264, 16);
        EXPECT_EQ(bar.peakPosition, 251) << t;
    }
    // The 17th tick lets it fall, a pixel a tick at first.
    bar.tick(wendrelLength, marks, 264, 16);
    // The peak factor starts so close to 1 that whole pixels decide the pace: 251 x 0.999997 is
    // 250.999, which becomes 250.
    EXPECT_EQ(bar.peakPosition, 250);
    bar.tick(wendrelLength, marks, 264, 16);
    EXPECT_EQ(bar.peakPosition, 249);
    // Squared once on each of the two falling ticks, the factor is now the fourth power of its
    // start.
    EXPECT_NEAR(bar.peakFactor, 0.999997f * 0.999997f * 0.999997f * 0.999997f, 1e-7f);
    // Later the factor takes over and the fall speeds up, and below -10 dB it turns zone 4.
    int previous = bar.peakPosition;
    int fastest = 1;
    // The squaring needs many ticks to bite, since the factor starts a few millionths below 1; the
    // limit of 40 ends the loop should the peak never reach the bottom.
    for (int t = 0; t < 40 && bar.peakPosition > 0; ++t)
    {
        bar.tick(wendrelLength, marks, 264, 16);
        fastest = std::max(fastest, previous - bar.peakPosition);
        previous = bar.peakPosition;
    }
    EXPECT_GT(fastest, 10);
    EXPECT_EQ(bar.peakColourId, zone4ColourId);
}

TEST(MeterBallistics, IdleBarDoesNothing)
{
    const Marks marks = marksFor(wendrelLength);
    BarState bar;
    bar.reset(false);
    bar.setLevel(0.0f); // the level it already has
    // Cleared by hand so that nothing from reset() is pending; with the bar and peak at rest,
    // tick() then reports that there is nothing to repaint.
    bar.dirty = false;
    EXPECT_FALSE(bar.tick(wendrelLength, marks, 264, 16));
    bar.setLevel(notANumber); // never equal: always news
    EXPECT_TRUE(bar.dirty);
    EXPECT_TRUE(bar.tick(wendrelLength, marks, 264, 16));
    // NaN converts to -70 dB, so the bar lands at the bottom instead of at an undefined position.
    EXPECT_EQ(bar.barPosition, 0);
}

TEST(MeterBallistics, PeakColourByZone)
{
    const Marks marks = marksFor(wendrelLength);
    const struct
    {
        float db;
        // The peak has no zone 1 of its own: -2 dB lies between the -3 and 0 dB marks, where a bar
        // segment would be zone 1, but the peak already takes zone 0.
        int colour;
    } rows[] = {{3.0f, zone0ColourId},  {-2.0f, zone0ColourId},  {-4.0f, zone2ColourId},
                {-8.0f, zone3ColourId}, {-20.0f, zone4ColourId}, {-60.0f, zone4ColourId}};
    for (const auto& r : rows)
    {
        BarState bar;
        bar.reset(false);
        // The inverse of levelToDb(), so that the bar arrives back at the decibels of the row.
        bar.setLevel(std::pow(10.0f, r.db / 20.0f));
        bar.tick(wendrelLength, marks, 264, 16);
        EXPECT_EQ(bar.peakColourId, r.colour) << r.db;
    }
}

TEST(MeterBallistics, InvertedBarsHangFromTheTop)
{
    const Marks marks = marksFor(264.0f); // inverted: no headroom
    BarState bar;
    bar.reset(true);
    EXPECT_EQ(bar.level, 1.0f);
    EXPECT_EQ(bar.peakPosition, 1);
    bar.setLevel(1.0f);
    // reset(true) already left the level at 1, so setting 1 again is no news; the flag is forced
    // to make the tick place the bar.
    bar.dirty = true;
    bar.tick(264.0f, marks, 264, 16);
    EXPECT_EQ(bar.barPosition, 0);
    EXPECT_TRUE(zoneSegments(bar.barPosition, marks, true).empty()); // full scale shows nothing

    BarState half;
    half.reset(true);
    half.setLevel(0.5f);
    half.tick(264.0f, marks, 264, 16);
    // An inverted bar stores the distance from the top. A level of 0.5 is -6.02 dB, fraction
    // 0.849, position 224 of 264, so the bar is 264 - 224 = 40 long.
    EXPECT_EQ(half.barPosition, 264 - positionForDb(levelToDb(0.5f), 264.0f));
    const auto segments = zoneSegments(half.barPosition, marks, true);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().end, half.barPosition);
    EXPECT_EQ(segmentArea(segments.front(), 5, 264, true, true).getY(), 0); // from the top edge
}

TEST(MeterPaint, ZonesOfAnUprightBar)
{
    const Marks marks = marksFor(wendrelLength);
    EXPECT_TRUE(zoneSegments(0, marks, false).empty()); // silence draws no zone

    // 3 dB gives 1.075 x 251, cut to 269, which is past every mark, so all five zones appear. Each
    // segment starts where the one before it ends, leaving no gap.
    const int over = positionForDb(3.0f, wendrelLength);
    const auto s = zoneSegments(over, marks, false);
    ASSERT_EQ(s.size(), 5u);
    const int ids[] = {zone4ColourId, zone3ColourId, zone2ColourId, zone1ColourId, zone0ColourId};
    const int starts[] = {0, marks[4], marks[3], marks[2], marks[1]};
    const int ends[] = {marks[4], marks[3], marks[2], marks[1], over};
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        EXPECT_EQ(s[i].colourId, ids[i]);
        EXPECT_EQ(s[i].start, starts[i]);
        EXPECT_EQ(s[i].end, ends[i]);
    }
    // Upright: measured from the bottom.
    EXPECT_EQ(segmentArea(s[0], 5, 264, true, false), juce::Rectangle<int>(0, 264 - marks[4], 5, marks[4]));
    // Horizontal: from the left, inverted from the right.
    EXPECT_EQ(segmentArea(s[1], 300, 6, false, false),
              juce::Rectangle<int>(marks[4], 0, marks[3] - marks[4], 6));
    EXPECT_EQ(segmentArea(s[0], 300, 6, false, true), juce::Rectangle<int>(300 - marks[4], 0, marks[4], 6));

    // -8 dB is 0.8 x 251, cut to 200. That lies between marks 4 and 3 (188 and 213), so the second
    // segment stops at 200 and the higher zones are left out.
    const auto partial = zoneSegments(positionForDb(-8.0f, wendrelLength), marks, false);
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[1].end, positionForDb(-8.0f, wendrelLength));
}

TEST(MeterPaint, StripFrames)
{
    EXPECT_EQ(stripFrame(-70.0f, 129), 0);
    // Frames are spread evenly over the decibels, not along the meter's law: 0 dB is 70 of the 76
    // dB up, about frame 118 of 128, where the law would give about 111.
    EXPECT_EQ(stripFrame(0.0f, 129), 118);
    EXPECT_EQ(stripFrame(6.0f, 129), 128);
    EXPECT_EQ(stripFrame(-100.0f, 129), 0);
    EXPECT_EQ(stripFrame(notANumber, 129), 0);
    EXPECT_EQ(stripFrame(0.0f, 0), 0);

    // A 20-frame strip of 8 x 200 in a bar of 12 x 6: centred across, cut to the bar's height.
    const StripDraw d = stripDraw(3, 20, 8, 200, 12, 6);
    EXPECT_EQ(d.source, juce::Rectangle<int>(0, 30, 8, 10));
    EXPECT_EQ(d.destination, juce::Rectangle<int>(2, 0, 8, 6));
    // Here the bar is the narrower one: the width is cut to 5, and the 10 pixel frame is centred
    // in 40 at y = 15.
    const StripDraw tall = stripDraw(0, 20, 8, 200, 5, 40);
    EXPECT_EQ(tall.destination, juce::Rectangle<int>(0, 15, 5, 10));
}

TEST(MeterPaint, ScaleLabelsSkipOverlaps)
{
    const juce::Font font(10.0f);
    const auto tall = scaleLabels(wendrelLength, marksFor(wendrelLength), 20, 264, true, 10.0f, font);
    std::vector<juce::String> texts;
    for (const auto& l : tall)
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<juce::String>{"0", "-3", "-6", "-10", "-20", "-30", "-40", "-50", "-60"}));
    // The 0 dB label is centred on its mark, which lies below the headroom of 264 - 251 = 13
    // pixels, so a 10 pixel high box starts at 8.
    EXPECT_EQ(tall[0].box, juce::Rectangle<int>(2, 13 - 5, 17, 10));

    const float shortLength = 76.0f; // an 80-pixel meter
    const auto shortScale = scaleLabels(shortLength, marksFor(shortLength), 20, 80, true, 10.0f, font);
    // On a travel of 76 the -50 and -60 dB positions are 5 and 1, too close for both labels; kept
    // labels must have centres more than 5 pixels apart.
    EXPECT_LT(shortScale.size(), 9u);
    for (std::size_t i = 1; i < shortScale.size(); ++i)
        EXPECT_GT(shortScale[i].box.getCentreY(), shortScale[i - 1].box.getCentreY() + 5);

    const auto across = scaleLabels(200.0f, marksFor(200.0f), 210, 20, false, 10.0f, font);
    ASSERT_FALSE(across.empty());
    // Labels are listed from the loudest down, so on a horizontal meter they run from right to
    // left and each must end before the previous one begins.
    for (std::size_t i = 1; i < across.size(); ++i)
        EXPECT_LT(across[i].box.getRight(), across[i - 1].box.getX());
}
