#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zeq
{

class TapeRecordStage;

// What the tape response displays draw, from parameter values alone: a sine through the record
// stage, the record stage's low cut and the playback head's losses over frequency. Each curve
// has a point every quarter pixel, x = 0, 0.25, ... up to the width (4 x width + 1 points);
// y keeps 2.5 pixels off the top and bottom edges.
namespace tape_response
{

struct RecordSettings
{
    float magneticHardness = 0.0f;
    float hysteresis = 0.0f;
    bool applyRecordHead = false;
};

struct PlayHeadSettings
{
    float speed = 0.0f;
    float spacing = 0.0f;
    float thickness = 0.0f;
    float azimuth = 0.0f;
    float trackWidthRatio = 0.0f;
    bool applyPlayheadFilter = false;
};

// The number of points across a width, and the x of point i.
int pointCount(int width) noexcept;
inline double pointX(int i) noexcept
{
    return 0.25 * static_cast<double>(i);
}

// Two periods of a sine across the width, the record stage's input.
double sineInput(double x, int width) noexcept;
// A sample in -1 ... 1 drawn across the height.
float waveformY(double sample, int height) noexcept;

// The frequency of x on the logarithmic axis, 20 Hz at x = 0 to 20 kHz at the width.
float frequencyAt(double x, int width) noexcept;

// The record stage's first-order high-pass in dB at x (0 with the record head off).
float recordResponseDb(double x, int width, const RecordSettings& s) noexcept;
// A level on the record display: -70 dB (bottom) to +20 dB (top).
float recordResponseY(float db, int height) noexcept;

// The playback head's spacing, thickness, azimuth and track-width losses in dB at x (0 with
// the playback filter off).
float playHeadResponseDb(double x, int width, const PlayHeadSettings& s) noexcept;
// A level on the playback display: -60 dB (bottom) to +20 dB (top).
float playHeadResponseY(float db, int height) noexcept;

// The curves as the displays stroke them. The magnetic one prepares the given stage for the
// sample rate width x 1000 without hiss, sets its hardness and resistance, settles it over one
// pass of the sine and draws the second pass; with the record head off, the plain sine.
juce::Path magneticWaveformCurve(const RecordSettings& s, int width, int height, TapeRecordStage& stage);
juce::Path recordResponseCurve(const RecordSettings& s, int width, int height);
juce::Path playHeadResponseCurve(const PlayHeadSettings& s, int width, int height);

} // namespace tape_response
} // namespace zeq
