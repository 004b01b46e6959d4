#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace zeq
{

// The arithmetic of the level meters, apart from any component: the dB law that places a level
// on a bar, the meter's layout, one bar's ballistics per timer tick, and what a bar and its
// scale draw. Positions are whole pixels from a bar's origin edge (the bottom of an upright
// vertical bar).
namespace meter
{

// The meter's colour ids (looked up on the meter, so one setColour recolours all its bars).
enum ColourIds
{
    zone0ColourId = 0x20022000,      // above 0 dB; a peak above the -3 dB mark
    zone1ColourId = 0x20022001,      // -3 to 0 dB
    zone2ColourId = 0x20022002,      // -6 to -3 dB
    zone3ColourId = 0x20022003,      // -10 to -6 dB; the peak of a new bar
    zone4ColourId = 0x20022004,      // below -10 dB
    backgroundColourId = 0x20022006, // behind the bar
    zeroDbLineColourId = 0x20022007, // the 0 dB line
    scaleTextColourId = 0x20022008,  // scale labels
};

// A linear level in dB as the bars show it: -70 for levels at or below 0 (and for a level that
// is not a number), else 20 log10(level) held to -70 ... +6.
float levelToDb(float level) noexcept;

// The fraction of the travel (-70 dB to 0 dB) a level in dB reaches on the meter's piecewise
// law: 0 below -70, 0.025 at -60, 0.075 at -50, 0.15 at -40, 0.3 at -30, 0.5 at -20, 1 at 0 dB,
// and on past 1 into the headroom above 0 dB (1.15 at +6).
float fractionForDb(float db) noexcept;

// The integer part of the fraction of length.
int positionForDb(float db, float length) noexcept;

// markPositions[0] is 0; [1] .. [4] are the positions of 0, -3, -6 and -10 dB.
using Marks = std::array<int, 5>;
Marks marksFor(float length) noexcept;

struct Layout
{
    int margin = 0;      // headroom above 0 dB
    float length = 0.0f; // travel from -70 dB to 0 dB
    Marks marks{};
    std::vector<juce::Rectangle<int>> bars;
    juce::Rectangle<int> scale; // empty without a scale
};

struct LayoutRequest
{
    int width = 0;
    int height = 0;
    bool vertical = true;
    unsigned bars = 2;         // 1 in single-bar mode
    unsigned channelCount = 2; // decides the automatic gap
    int gap = -1;              // negative: 1 pixel for up to 4 channels, else none
    bool inverted = false;     // no headroom
    bool scale = true;
};

// Where the bars and the scale go; bars side by side (vertical meter) or stacked (horizontal),
// the scale beside the last bar, 20 pixels thick at most.
Layout layout(const LayoutRequest& request);

// One bar's moving parts.
struct BarState
{
    float level = 0.0f; // linear, 1.0 = 0 dB
    int fallPosition = 0;
    float fallFactor = 0.97f;
    int peakPosition = 0;
    int holdCount = 0;
    float peakFactor = 0.999997f;
    int peakColourId = zone3ColourId;
    int barPosition = 0;
    bool inverted = false;
    bool dirty = true;

    // Stores a level that differs from the last (a NaN always differs) and marks the bar dirty.
    void setLevel(float newLevel) noexcept;
    // Back to rest: upright at the bottom, or inverted with nothing showing.
    void reset(bool invertedBar) noexcept;
    void resetPeak() noexcept
    {
        peakPosition = 0;
        dirty = true;
    }

    // One timer tick: an instant rise, an accelerating fall, a peak that holds for holdTicks
    // ticks and then falls. barLength is the bar's extent along the meter (its height when
    // vertical). False when nothing moved and nothing needs repainting.
    bool tick(float length, const Marks& marks, int barLength, int holdTicks) noexcept;
};

// A filled piece of a bar: positions start .. end from the origin edge, in one colour.
struct Segment
{
    int start;
    int end;
    int colourId;
};

// The zones a bar at barPosition fills, from its origin edge (zone 4 up to -10 dB, then 3, 2
// and 1 up to 0 dB), then for an upright bar the part above 0 dB in zone 0.
std::vector<Segment> zoneSegments(int barPosition, const Marks& marks, bool inverted);

// The rectangle of a segment in a bar of the given size: upright vertical bars fill from the
// bottom, inverted ones from the top; horizontal ones from the left, inverted from the right.
juce::Rectangle<int> segmentArea(const Segment& s, int width, int height, bool vertical, bool inverted);

// The frame of a film strip of frameCount frames that shows a level in dB: -70 dB is frame 0,
// +6 dB the last.
int stripFrame(float db, int frameCount) noexcept;

struct StripDraw
{
    juce::Rectangle<int> source;      // the frame in the strip
    juce::Rectangle<int> destination; // centred in the bar, never larger than the frame
};
StripDraw stripDraw(int frame, int frameCount, int stripWidth, int stripHeight, int barWidth, int barHeight);

struct ScaleLabel
{
    juce::String text;
    juce::Rectangle<int> box;
};

// The labels of the scale in drawing order ("0", "-3", "-6", "-10", "-20" ... "-60"), each
// centred on its position, skipping those that would overlap the one drawn before.
std::vector<ScaleLabel> scaleLabels(float length, const Marks& marks, int width, int height, bool vertical,
                                    float fontHeight, const juce::Font& font);

} // namespace meter
} // namespace zeq
