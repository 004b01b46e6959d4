/*
 * Draws the chorus voices as sine curves from two watched parameters. A change of either asks for
 * a repaint; paint then reads the latest values, turns the raw count into a drawable one and gets
 * each curve's colour, path and thickness from the static helpers.
 */
#include "products/Yelmor/editor/VoicesDisplay.h"

#include "engine/yelmor/YelmorParameters.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

VoicesDisplay::VoicesDisplay(EngineProxy& proxy, const Path& path)
    : voicesWatcher(proxy, path, yelmorParameterId(YelmorParam::Voices), [this](int) { repaint(); }),
      feedbackWatcher(proxy, path, yelmorParameterId(YelmorParam::Feedback), [this](float) { repaint(); })
{
}

VoicesDisplay::~VoicesDisplay() = default;

// With limits of 2 and 8, a count of 1 draws 2 curves and 12 draws 8.
int VoicesDisplay::shownVoices(int voices) noexcept
{
    if (voices == 0)
        return 0;
    // A count outside the range (a damaged state) still draws, and never divides by zero below.
    return std::clamp(voices, minVoices, maxVoices);
}

float VoicesDisplay::voiceThickness(int i, int n) noexcept
{
    // Needs n of at least 2, which shownVoices ensures; with n = 3 the widths are 2, 1.5 and 1.
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    return 2.0f - t;
}

juce::Colour VoicesDisplay::voiceColour(int i, int n, float feedback) noexcept
{
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    const juce::Colour c = juce::Colour(firstColour).interpolatedWith(juce::Colour(lastColour), t);
    const float f = std::isfinite(feedback) ? std::clamp(feedback, -1.0f, 1.0f) : 0.0f;
    return f >= 0.0f ? c.darker(0.2f * f) : c.brighter(-0.2f * f);
}

juce::Path VoicesDisplay::voicePath(int i, int n, int width, int height)
{
    juce::Path path;
    const float w = static_cast<float>(width);
    const float span = static_cast<float>(height - 5);
    // The sine below runs two full turns per unit, so a shift of 0.5 is one turn: voice 1 of 4
    // gets 0.125, a quarter turn.
    const float shift = static_cast<float>(i) * 0.5f / static_cast<float>(n);
    bool first = true;
    for (float x = 0.0f; width >= 0 && x <= w; x += 0.25f)
    {
        const float y = std::sin((x / w + shift) * 12.566371f);
        // Keeps the peaks 2.5 from both edges, which leaves room for the stroke: at height 102, py
        // runs from 2.5 to 99.5.
        const float py = (0.5f - 0.5f * y) * span + 2.5f;
        if (first)
            path.startNewSubPath(x, py);
        else
            path.lineTo(x, py);
        first = false;
    }
    return path;
}

void VoicesDisplay::paint(juce::Graphics& g)
{
    const int n = shownVoices(getVoices());
    if (n == 0 || getWidth() <= 0)
        return;
    for (int i = n - 1; i >= 0; --i)
    {
        g.setColour(voiceColour(i, n, getFeedback()));
        g.strokePath(voicePath(i, n, getWidth(), getHeight()), juce::PathStrokeType(voiceThickness(i, n)));
    }
}

} // namespace zeq
