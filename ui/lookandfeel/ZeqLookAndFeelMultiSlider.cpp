// The engine look-and-feel's drawing of the multi-value bar slider.

#include "ui/lookandfeel/MultiSliderBase.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include "utils/text/String.h"

#include <cmath>

namespace zeq
{

// Paints a slider of several bars in layers: the background, the bars from left to right, then an
// optional value label over them. drawMultiSlider drives the pass and reaches the background and
// bar steps through virtual calls, so a subclass can replace either one alone. The slider supplies
// the values, colours and value-to-pixel mapping, and nothing is stored here between calls.
juce::String ZeqLookAndFeel::multiSliderValueLabel(const MultiSliderBase& slider, int index, double value)
{
    String number;
    if (slider.isIntegerOnly())
    {
        // Truncation goes toward zero: 3.9 gives 3, while -0.7 gives -0.0, which compares equal to
        // 0.0 and is replaced below.
        double whole = std::trunc(value);
        if (whole == 0.0)
            whole = 0.0; // no "-0"
        number = String::numberDoubleC(whole, 0);
    }
    else
    {
        number = String::numberDoubleC(value, 2);
    }
    return "#" + juce::String(index + 1) + " - " + number.toJuce();
}

void ZeqLookAndFeel::drawMultiSlider(juce::Graphics& g, MultiSliderBase& slider, int width, int height)
{
    drawMultiSliderBackground(g, slider);
    const int n = slider.getNumValues();
    // Without the check an empty slider would divide by zero. Widths stay fractional (100 pixels
    // over 8 bars gives 12.5), so rounding errors do not pile up toward the right edge.
    const float barWidth = n > 0 ? static_cast<float>(width) / static_cast<float>(n) : 0.0f;
    for (int i = 0; i < n; ++i)
        drawMultiSliderBar(g, slider, i, static_cast<float>(i) * barWidth, 0.0f, barWidth, static_cast<float>(height),
                           i == slider.getHighlightedIndex());

    const auto index = slider.getLastIndex();
    const auto value = slider.getLastValue();
    // Index and value must both be set before they are dereferenced below.
    if (!slider.isShowingValueOnHover() || !slider.isPointerOverOrDragging() || !index || !value)
        return;
    const juce::String text = multiSliderValueLabel(slider, *index, *value);
    const juce::Font font = getDefaultFont();
    g.setFont(font);
    g.setColour(slider.findColour(MultiSliderBase::valueLabelBackgroundColourId));
    g.fillRect(2.0f, 2.0f, font.getStringWidthFloat(text) + 4.0f, font.getHeight() + 4.0f);
    g.setColour(slider.findColour(MultiSliderBase::valueLabelTextColourId));
    g.drawText(text, juce::Rectangle<int>(4, 4, width - 4, height - 4), juce::Justification::topLeft, false);
}

void ZeqLookAndFeel::drawMultiSliderBackground(juce::Graphics& g, MultiSliderBase& slider)
{
    g.fillAll(slider.findColour(MultiSliderBase::backgroundColourId));
}

void ZeqLookAndFeel::drawMultiSliderBar(juce::Graphics& g, MultiSliderBase& slider, int index, float x, float y, float w,
                                        float h, bool selected)
{
    const bool enabled = slider.isEnabled();
    const float yv = static_cast<float>(slider.getPositionOfValue(slider.getValue(index)));
    // Keeps the base of the bar inside its cell: in a cell spanning 0 to 100, a zero level at 140
    // becomes 100.
    const float y0 = juce::jlimit(y, y + h, static_cast<float>(slider.getPositionOfValue(0.0)));

    g.setColour(slider.findColour(MultiSliderBase::barColourId).withAlpha(enabled ? 1.0f : 0.5f));
    if (yv != y0)
    {
        const float top = juce::jmin(yv, y0);
        g.fillRect(x, top, w, juce::jmax(yv, y0) - top);
    }
    else
    {
        const auto range = slider.getRange();
        // A bar at zero in a range across zero still shows where it stands.
        if (range.minimum < 0.0 && range.maximum > 0.0)
            g.drawLine(x, y0, x + w, y0);
    }

    if (selected)
    {
        g.setColour(juce::Colours::black.withAlpha(0.3f));
        g.fillRect(x, y, w, h);
    }

    // A bar 4 pixels wide gets a 0.4 pixel outline; from 10 pixels up it stays at 1.
    float thickness = juce::jlimit(0.1f, 1.0f, 0.1f * w);
    if (!enabled)
        thickness *= 0.5f;
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawRect(juce::Rectangle<float>(x, y, w, h), thickness);
}

} // namespace zeq
