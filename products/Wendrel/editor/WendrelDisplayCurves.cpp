#include "products/Wendrel/editor/WendrelDisplayCurves.h"

#include "engine/wendrel/WendrelKernel.h"

#include <algorithm>
#include <cmath>

namespace zeq::wendrel_display
{

namespace
{

// The single-precision 4 pi, widened.
constexpr double fourPi = 12.566370964050293;

void addPoint(juce::Path& path, bool first, float x, float y)
{
    if (first)
        path.startNewSubPath(x, y);
    else
        path.lineTo(x, y);
}

} // namespace

float flangeShift(float depth, int width) noexcept
{
    return static_cast<float>(static_cast<double>(depth) * 26.666666666666668 * static_cast<double>(width));
}

float secondDeckShift(float position, float firstShift) noexcept
{
    return (position + 1.0f) * firstShift;
}

float deckY(double x, float shift, bool negated, int width, int height) noexcept
{
    double s = std::sin((x - static_cast<double>(shift)) * fourPi / static_cast<double>(width));
    if (negated)
        s = -s;
    const auto usable = static_cast<float>(height - 5);
    return static_cast<float>((0.5 - 0.5 * s) * static_cast<double>(usable) + 2.5);
}

juce::Path deckCurve(float shift, bool negated, int width, int height)
{
    juce::Path path;
    if (width <= 0)
        return path;
    for (int i = 0; 0.25 * i <= static_cast<double>(width); ++i)
    {
        const double x = 0.25 * i;
        addPoint(path, i == 0, static_cast<float>(x), deckY(x, shift, negated, width, height));
    }
    return path;
}

float lfoNormaliser(float shape) noexcept
{
    const float norm = tapeLfoWaveform(0.25f, 0.0f, shape, 0.0f, 0.0f);
    return norm != 0.0f && std::isfinite(norm) ? norm : 1.0f;
}

float lfoDisplayY(float x, const LfoShape& s, float normaliser, int width, int height) noexcept
{
    const float v =
        tapeLfoWaveform(2.0f * x / static_cast<float>(width), s.phase, s.shape, s.symmetry, s.swing);
    return (0.5f - v * (1.0f / normaliser) * 0.5f) * static_cast<float>(height - 5) + 2.5f;
}

juce::Path lfoDisplayCurve(const LfoShape& s, int width, int height)
{
    juce::Path path;
    if (width <= 0)
        return path;
    const float norm = lfoNormaliser(s.shape);
    for (int i = 0; 0.25f * static_cast<float>(i) <= static_cast<float>(width); ++i)
    {
        const float x = 0.25f * static_cast<float>(i);
        addPoint(path, i == 0, x, lfoDisplayY(x, s, norm, width, height));
    }
    return path;
}

const std::array<LfoPreset, 5>& lfoPresets() noexcept
{
    static const std::array<LfoPreset, 5> presets = {{
        {"Triangle", 0.0f, 0.0f, 0.0f},
        {"Sine", 0.0f, 0.2f, 0.0f},
        {"Square", 0.0f, 0.99f, 0.0f},
        {"Ramp Down", 0.0f, 0.0f, -1.0f},
        {"Ramp", -0.5f, 0.0f, 1.0f},
    }};
    return presets;
}

float lfoPresetY(float x, float phase, float shape, float symmetry, int width, int height) noexcept
{
    const float w = static_cast<float>(width - 24);
    const float v = tapeLfoWaveform(x * (1.0f / w), phase, std::min(shape, 0.99f),
                                    std::clamp(symmetry, -0.99f, 0.99f), 0.0f);
    return (0.5f - 0.5f * v) * static_cast<float>(height - 20) + 10.0f;
}

juce::Path lfoPresetCurve(float phase, float shape, float symmetry, int width, int height)
{
    juce::Path path;
    const float w = static_cast<float>(width - 24);
    if (!(w > 0.0f)) // no room between the margins
        return path;
    for (int i = 0; 0.25f * static_cast<float>(i) <= w; ++i)
    {
        const float x = 0.25f * static_cast<float>(i);
        addPoint(path, i == 0, x + 12.0f, lfoPresetY(x, phase, shape, symmetry, width, height));
    }
    return path;
}

} // namespace zeq::wendrel_display
