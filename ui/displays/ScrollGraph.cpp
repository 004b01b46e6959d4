#include "ui/displays/ScrollGraph.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

void ScrollGraph::setRange(juce::Range<float> range)
{
    rangeStart = range.getStart();
    rangeEnd = range.getEnd();
    resized();
    repaint();
}

void ScrollGraph::resized()
{
    if (getWidth() > 0 && getHeight() > 0)
        buffer = juce::Image(juce::Image::ARGB, 2 * getWidth(), getHeight(), true);
    writeX = 0;
}

void ScrollGraph::pushValue(float v)
{
    const int width = getWidth();
    if (!buffer.isValid() || width <= 0 || buffer.getWidth() != 2 * width)
        return;
    const float h = static_cast<float>(getHeight());
    float n = (v - rangeStart) / (rangeEnd - rangeStart);
    // A value that is not a number (or a range without span) stays drawable: far off the edge.
    if (std::isnan(n))
        n = 0.0f;
    n = std::clamp(n, -8.0f, 9.0f);
    const float yOld = (1.0f - lastValue) * h;
    const float yNew = (1.0f - n) * h;
    lastValue = n;

    // Each step goes in twice, width apart, so the window [writeX, writeX + width) is whole.
    juce::Graphics g(buffer);
    g.setColour(juce::Colours::black);
    g.fillRect(writeX, 0, 2, getHeight());
    g.fillRect(writeX + width, 0, 2, getHeight());
    g.setColour(juce::Colours::white);
    const float x = static_cast<float>(writeX);
    const float shift = static_cast<float>(width);
    g.drawLine(x - 2.0f, yOld, x, yNew, 1.5f);
    g.drawLine(x - 2.0f + shift, yOld, x + shift, yNew, 1.5f);

    writeX = (writeX + 2) % width;
    repaint();
}

void ScrollGraph::paint(juce::Graphics& g)
{
    if (!buffer.isValid())
        return;
    g.drawImage(buffer, 0, 0, getWidth(), getHeight(), writeX, 0, getWidth(), getHeight());
}

} // namespace zeq
