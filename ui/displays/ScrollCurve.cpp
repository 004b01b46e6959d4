/*
 * Each curve keeps its raw values in a ring buffer with one slot per pixel column, and paint turns
 * the rings that hold values into paths from scratch. pushValue appends and asks for a repaint;
 * resized sets the ring capacities, so it must run with a real size before a push can store
 * anything. The setters ignore an unknown index by way of find. makePath and valueToY work from
 * their arguments alone.
 */
#include "ui/displays/ScrollCurve.h"

#include <cmath>

namespace zeq
{

ScrollCurve::ScrollCurve()
{
    setColour(backgroundColourId, juce::Colour::greyLevel(0.1f));
}

unsigned ScrollCurve::addCurve()
{
    curves.emplace_back();
    // A default ring has capacity 0; this sets it to the width, or leaves it at 0 until the
    // component gets a size.
    resized();
    return static_cast<unsigned>(curves.size() - 1);
}

void ScrollCurve::pushValue(unsigned index, float value)
{
    Curve* c = find(index);
    if (c == nullptr)
        return;
    c->history.push_back(value); // overwrites the oldest when full; keeps nothing at capacity 0
    repaint();
}

void ScrollCurve::setCurveRange(unsigned index, juce::Range<float> range)
{
    Curve* c = find(index);
    if (c == nullptr)
        return;
    // Values are stored unscaled, so the new range also redraws the past ones. A start above the
    // end turns the curve upside down.
    c->rangeBottom = range.getStart();
    c->rangeTop = range.getEnd();
    resized();
    repaint();
}

void ScrollCurve::setCurveColour(unsigned index, juce::Colour colour)
{
    if (Curve* c = find(index))
    {
        c->colour = colour;
        repaint();
    }
}

void ScrollCurve::setCurveStyle(unsigned index, int style)
{
    if (Curve* c = find(index))
    {
        c->style = style;
        repaint();
    }
}

void ScrollCurve::setCurveThickness(unsigned index, float thickness)
{
    if (Curve* c = find(index))
    {
        c->thickness = thickness;
        repaint();
    }
}

void ScrollCurve::resized()
{
    // Without this, collapsing the component to zero width would set the capacities to 0 and
    // discard the histories.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // Shrinking keeps the oldest values.
    for (Curve& c : curves)
        c.history.set_capacity(static_cast<std::size_t>(getWidth()));
}

float ScrollCurve::valueToY(float v, float rangeBottom, float rangeTop, int height) noexcept
{
    const float h = static_cast<float>(height);
    // With a range of 0 to 1 and height 100, 0.25 gives y = 75; with the default 1 to 0 it gives
    // 25.
    const float y = (1.0f - (v - rangeBottom) / (rangeTop - rangeBottom)) * h;
    if (std::isnan(y))
        return h;
    const float far = 8.0f * (h + 1.0f);
    return y < -far ? -far : (y > far ? far : y);
}

juce::Path ScrollCurve::makePath(const Curve& curve, int width, int height)
{
    juce::Path path;
    const std::size_t n = curve.history.size();
    if (n == 0)
        return path;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Three values in a width of 100 land at x = 97, 98 and 99, so a part-filled history hugs the
    // right edge.
    const float x0 = w - static_cast<float>(n);
    auto pointY = [&](std::size_t j)
    {
        return valueToY(curve.history[j], curve.rangeBottom, curve.rangeTop, height);
    };

    if (curve.style == fillToTop || curve.style == fillToBottom)
    {
        const float edge = curve.style == fillToTop ? -1.0f : h;
        path.startNewSubPath(x0, edge);
        for (std::size_t j = 0; j < n; ++j)
            path.lineTo(x0 + static_cast<float>(j), pointY(j));
        path.lineTo(w, edge);
        path.closeSubPath();
        return path;
    }
    path.startNewSubPath(x0, pointY(0));
    for (std::size_t j = 1; j < n; ++j)
        path.lineTo(x0 + static_cast<float>(j), pointY(j));
    return path;
}

void ScrollCurve::paint(juce::Graphics& g)
{
    g.fillAll(findColour(backgroundColourId, false));
    const juce::PathStrokeType stroke(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    for (const Curve& c : curves)
    {
        if (c.history.empty())
            continue;
        const juce::Path path = makePath(c, getWidth(), getHeight());
        if (c.style == fillToTop || c.style == fillToBottom)
        {
            g.setColour(c.colour.withAlpha(0.5f));
            g.fillPath(path);
        }
        g.setColour(c.colour);
        g.strokePath(path, juce::PathStrokeType(c.thickness, stroke.getJointStyle(), stroke.getEndStyle()));
    }
}

} // namespace zeq
