/*
 * Holds the meter's arithmetic apart from the components: levels to dB, dB to pixels, layout,
 * ballistics and the shapes to draw. A level becomes dB held within -70 to 6, then a fraction of
 * the length that stands for 0 dB, then a whole pixel. layout() fixes that length and the marks on
 * which the later steps rely. BarState carries a bar from tick to tick, and zoneSegments() with
 * segmentArea() turn its position into rectangles.
 */
#include "ui/displays/MeterLaw.h"

#include <algorithm>
#include <cmath>

namespace zeq::meter
{

float levelToDb(float level) noexcept
{
    // The negated test catches NaN as well as zero and negative levels. A level of 1 gives 0 dB,
    // 0.5 about -6 dB, and 4 would give about 12 but is held at 6.
    if (!(level > 0.0f))
        return -70.0f;
    const float db = 20.0f * std::log10(level);
    if (db < -70.0f)
        return -70.0f;
    return std::min(db, 6.0f);
}

// Straight pieces that meet at their ends, so the bar never jumps: at -20 dB both neighbours give
// 0.5, at -40 dB both give 0.15. A changed slope needs a new offset to keep that. 0 dB gives 1 and
// 6 dB gives 1.15, past the length.
float fractionForDb(float db) noexcept
{
    if (!(db >= -70.0f)) // also a level that is not a number
        return 0.0f;
    if (db < -60.0f)
        return 0.0025f * db + 0.175f;
    if (db < -50.0f)
        return 0.005f * db + 0.325f;
    if (db < -40.0f)
        return 0.0075f * db + 0.45f;
    if (db < -30.0f)
        return 0.015f * db + 0.75f;
    if (db < -20.0f)
        return 0.02f * db + 0.9f;
    return 0.025f * db + 1.0f;
}

int positionForDb(float db, float length) noexcept
{
    const float p = fractionForDb(db) * length;
    if (!(p > 0.0f))
        return 0;
    // 2147483520 is the largest float below 2^31; converting a greater one to int would be
    // undefined.
    return p < 2147483520.0f ? static_cast<int>(p) : 2147483520;
}

// Entries 1 to 4 stand for 0, -3, -6 and -10 dB and fall with the index, an order the zone and
// peak tests rely on. A length of 200 gives 200 for 0 dB and 150 for -10 dB.
Marks marksFor(float length) noexcept
{
    return {0, positionForDb(0.0f, length), positionForDb(-3.0f, length), positionForDb(-6.0f, length),
            positionForDb(-10.0f, length)};
}

namespace
{

// (total - gap x (n - 1)) / n, never below 0 (the meter can be narrower than its gaps).
int share(int total, int gap, unsigned n)
{
    // n must not be 0. The remainder of the division stays unused: 100 pixels, gap 1 and 4 shares
    // give 97 / 4 = 24 each.
    const long long left =
        static_cast<long long>(total) - static_cast<long long>(gap) * (static_cast<long long>(n) - 1);
    return left > 0 ? static_cast<int>(left / n) : 0;
}

} // namespace

Layout layout(const LayoutRequest& r)
{
    Layout out;
    const int along = r.vertical ? r.height : r.width;
    // The margin is the room above 0 dB. With 200 pixels it is 10, so 0 dB lies at 190 and 2 dB at
    // 199; higher levels run past the end of the bar.
    out.margin = r.inverted ? 0 : std::max(2, static_cast<int>(0.05f * static_cast<float>(along)));
    out.length = static_cast<float>(along - out.margin);
    out.marks = marksFor(out.length);

    const bool scale = r.scale && r.bars != 0;
    const int across = r.vertical ? r.width : r.height;
    const int thickness = scale ? std::min(20, across / 2) : 0;
    // A negative gap means automatic. It goes by the channel count, not the bars, so a single bar
    // for eight channels still gets 0.
    const int g = r.gap >= 0 ? r.gap : (r.channelCount <= 4 ? 1 : 0);
    const unsigned n = r.bars;
    // Length and marks are already set, so they hold even for a meter without bars.
    if (n == 0)
        return out;

    if (r.vertical)
    {
        if (n == 1)
        {
            out.bars.push_back({0, 0, r.width - thickness, r.height});
            if (scale)
                out.scale = {r.width - thickness + g, 0, thickness, r.height};
        }
        else
        {
            // Width 60 with two bars, gap 1 and a scale of 20 gives (40 - 1) / 2 = 19 per bar, at
            // 0 and 20, with the scale at 40.
            const int w = share(r.width - thickness, g, n);
            for (unsigned i = 0; i < n; ++i)
                out.bars.push_back({static_cast<int>(i) * (w + g), 0, w, r.height});
            if (scale)
                out.scale = {static_cast<int>(n) * (w + g), 0, thickness, r.height};
        }
    }
    else
    {
        // Stacked from the top; the scale's band runs the full width below the last bar.
        if (n == 1)
        {
            out.bars.push_back({0, 0, r.width, r.height - thickness});
            if (scale)
                out.scale = {0, r.height - thickness + g, r.width, thickness};
        }
        else
        {
            const int h = share(r.height - thickness, g, n);
            for (unsigned i = 0; i < n; ++i)
                out.bars.push_back({0, static_cast<int>(i) * (h + g), r.width, h});
            if (scale)
                out.scale = {0, static_cast<int>(n) * (h + g), r.width, thickness};
        }
    }
    return out;
}

void BarState::setLevel(float newLevel) noexcept
{
    if (newLevel == level) // a NaN never equals itself
        return;
    level = newLevel;
    dirty = true;
}

void BarState::reset(bool invertedBar) noexcept
{
    inverted = invertedBar;
    if (inverted)
    {
        // Level 1 is 0 dB, where an inverted bar is empty. The peak of 1 lets the first tick() run
        // although no level has been set.
        level = 1.0f;
        fallPosition = 1;
        peakPosition = 1;
    }
    else
    {
        holdCount = 0;
        level = 0.0f;
        fallPosition = 0;
        peakPosition = 0;
    }
    fallFactor = 0.97f;
    peakFactor = 0.999997f;
}

bool BarState::tick(float length, const Marks& marks, int barLength, int holdTicks) noexcept
{
    // An idle bar stops here: no new level and no peak left above 0.
    if (!dirty && peakPosition <= 0)
        return false;

    const int position = positionForDb(levelToDb(level), length);
    barPosition = inverted ? barLength - position : position;

    // Rises are instant; each further falling tick falls faster.
    if (fallPosition < barPosition)
    {
        fallPosition = barPosition;
        fallFactor = 0.97f;
    }
    else
    {
        // Squaring the factor speeds up the fall: from 100 towards 0 the ticks give 97, 91 and 80.
        // The fall stops at the level's own position.
        fallPosition = static_cast<int>(static_cast<float>(fallPosition) * fallFactor);
        if (fallPosition < barPosition)
            fallPosition = barPosition;
        else
        {
            barPosition = fallPosition;
            fallFactor = fallFactor * fallFactor;
        }
    }

    // The peak holds, then falls (about a pixel per tick at first, then faster).
    ++holdCount;
    if (holdCount > holdTicks)
    {
        // The cut to whole pixels makes the first steps: 150 times 0.999997 is just under 150 and
        // becomes 149.
        peakPosition = static_cast<int>(static_cast<float>(peakPosition) * peakFactor);
        // A falling peak keeps the colour of its highest point until it drops below the -10 dB
        // mark.
        if (peakPosition < marks[4])
            peakColourId = zone4ColourId;
        peakFactor = peakFactor * peakFactor;
    }

    // The bar pushes the peak up and restarts the hold. This also catches a peak that has just
    // fallen below a steady bar, within the same tick.
    if (peakPosition < barPosition)
    {
        peakPosition = barPosition;
        holdCount = 0;
        peakFactor = 0.999997f;
        if (barPosition <= marks[4])
            peakColourId = zone4ColourId;
        else if (barPosition <= marks[3])
            peakColourId = zone3ColourId;
        else if (barPosition <= marks[2])
            peakColourId = zone2ColourId;
        else
            peakColourId = zone0ColourId; // a peak above -3 dB takes the over-0 dB colour
    }
    dirty = false;
    return true;
}

// Cuts the bar at the marks, lowest zone first. With marks at 150, 170, 185 and 200, a position of
// 180 gives 0-150, 150-170 and 170-180, and the loop ends as 180 is below 185. A negative
// position, possible on an inverted bar above 0 dB, gives none.
std::vector<Segment> zoneSegments(int barPosition, const Marks& marks, bool inverted)
{
    std::vector<Segment> out;
    const std::pair<int, int> zones[] = {{marks[4], zone4ColourId},
                                         {marks[3], zone3ColourId},
                                         {marks[2], zone2ColourId},
                                         {marks[1], zone1ColourId}};
    int start = 0;
    for (const auto& [limit, colour] : zones)
    {
        if (barPosition < start)
            break;
        const int end = std::min(limit, barPosition);
        if (end > start)
            out.push_back({start, end, colour});
        start = limit;
    }
    if (!inverted && barPosition > marks[1])
        out.push_back({marks[1], barPosition, zone0ColourId});
    return out;
}

juce::Rectangle<int> segmentArea(const Segment& s, int width, int height, bool vertical, bool inverted)
{
    // Segments count from the bar's starting end. On a bar 200 high, 150 to 170 lies at y = 30
    // upright and at y = 150 inverted.
    const int size = s.end - s.start;
    if (vertical)
        return inverted ? juce::Rectangle<int>(0, s.start, width, size)
                        : juce::Rectangle<int>(0, height - s.end, width, size);
    return inverted ? juce::Rectangle<int>(width - s.end, 0, size, height)
                    : juce::Rectangle<int>(s.start, 0, size, height);
}

int stripFrame(float db, int frameCount) noexcept
{
    if (frameCount <= 0)
        return 0;
    // Spreads the 76 dB from -70 to 6 over the frames: with 101 frames, 0 dB gives frame 93. At 6
    // dB the result reaches the frame count, so the last line pulls it back to 100.
    const float f = (db + 70.0f) * (1.0f / 76.0f) * static_cast<float>(frameCount);
    if (!(f > 0.0f))
        return 0;
    const int frame = f < static_cast<float>(frameCount) ? static_cast<int>(f) : frameCount;
    return std::min(frame, frameCount - 1);
}

StripDraw stripDraw(int frame, int frameCount, int stripWidth, int stripHeight, int barWidth, int barHeight)
{
    StripDraw d;
    if (frameCount <= 0)
        return d;
    const int fh = stripHeight / frameCount;
    // Frames are stacked from top to bottom. Multiplying before dividing keeps the offset right
    // when the height does not divide evenly.
    d.source = {0, (stripHeight * frame) / frameCount, stripWidth, fh};
    const int x = barWidth > stripWidth ? (barWidth - stripWidth) / 2 : 0;
    const int y = barHeight > fh ? (barHeight - fh) / 2 : 0;
    // A smaller frame is centred at its own size; a larger one is shrunk to the bar, not cropped.
    // A 40 x 100 frame in a 60 x 80 bar lands at x = 10 as 40 x 80.
    d.destination = {x, y, std::min(stripWidth, barWidth), std::min(fh, barHeight)};
    return d;
}

std::vector<ScaleLabel> scaleLabels(float length, const Marks& marks, int width, int height, bool vertical,
                                    float fontHeight, const juce::Font& font)
{
    std::vector<std::pair<juce::String, int>> wanted = {
        {"0", marks[1]}, {"-3", marks[2]}, {"-6", marks[3]}, {"-10", marks[4]}};
    for (int d = -20; d >= -60; d -= 10)
        wanted.emplace_back(juce::String(d), positionForDb(static_cast<float>(d), length));

    std::vector<ScaleLabel> out;
    const int half = static_cast<int>(0.5f * fontHeight);
    if (vertical)
    {
        int lastEdge = 0;
        for (const auto& [text, position] : wanted)
        {
            const int y = height - position;
            // Labels go from 0 dB downwards, so when space is short the earlier one stays. With a
            // 10-pixel font, a label at y = 25 sets the edge to 26 and the next needs y = 32 or
            // more.
            if (y < half || y > lastEdge + half)
            {
                out.push_back({text, {2, y - half, width - 3, 2 * half}});
                lastEdge = y + 1;
            }
        }
        return out;
    }

    // Along the width the labels come right to left: each must end left of the one before.
    int lastEdge = width;
    for (const auto& [text, position] : wanted)
    {
        const int w = font.getStringWidth(text);
        const int left = position - w / 2;
        // The first label is kept even if it runs past the edge; later ones are dropped if they
        // would touch the label to their right.
        if (out.empty() || left + w < lastEdge)
        {
            out.push_back({text, {left, 2, w, height - 3}});
            lastEdge = left - 1;
        }
    }
    return out;
}

} // namespace zeq::meter
