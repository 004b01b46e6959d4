#include "ui/lookandfeel/MultiSliderBase.h"

#include <cmath>

namespace zeq
{

MultiSliderBase::~MultiSliderBase() = default;

void MultiSliderBase::setNumValues(int count)
{
    const auto n = static_cast<std::size_t>(juce::jmax(0, count));
    if (n == values.size())
        return;
    values.resize(n, 0.0);
    resized();
    repaint();
}

double MultiSliderBase::getValue(int index) const noexcept
{
    return index >= 0 && index < getNumValues() ? values[static_cast<std::size_t>(index)] : 0.0;
}

void MultiSliderBase::setRange(Range newRange, double newDefaultValue, bool newIntegerOnly)
{
    range = newRange;
    defaultValue = newDefaultValue;
    integerOnly = newIntegerOnly;
    repaint();
}

void MultiSliderBase::setHighlightedIndex(int index)
{
    if (index == highlightedIndex)
        return;
    highlightedIndex = index;
    repaint();
}

void MultiSliderBase::setShowValueOnHover(bool on)
{
    if (on == showValueOnHover)
        return;
    showValueOnHover = on;
    repaint();
}

double MultiSliderBase::constrain(double v) const noexcept
{
    v = v < range.minimum ? range.minimum : std::min(v, range.maximum);
    if (integerOnly)
        v = std::floor(v + 0.5);
    if (numSteps > 0)
    {
        const double steps = static_cast<double>(numSteps);
        double step;
        if (range.minimum <= 0.0 && range.maximum >= 0.0)
            step = (v >= 0.0 ? range.maximum : range.minimum) / steps;
        else
            step = (range.maximum - range.minimum) / steps;
        // A side of zero with no width (a range ending at 0, or an empty range) has no grid:
        // the value can only be that end already.
        if (step != 0.0 && std::isfinite(step))
            v = std::floor(v / step + 0.5) * step;
    }
    return v;
}

double MultiSliderBase::proportionToValue(double proportion) const noexcept
{
    return range.minimum + (range.maximum - range.minimum) * proportion;
}

double MultiSliderBase::valueToProportion(double value) const noexcept
{
    return range.minimum == range.maximum ? 0.0 : (value - range.minimum) / (range.maximum - range.minimum);
}

void MultiSliderBase::valueChanged(int) {}

double MultiSliderBase::getPositionOfValue(double value) const noexcept
{
    return static_cast<double>(getHeight()) * (1.0 - valueToProportion(value));
}

double MultiSliderBase::getValueForPosition(double y) const noexcept
{
    return proportionToValue(1.0 - y / static_cast<double>(getHeight()));
}

int MultiSliderBase::getIndexAt(int x) const noexcept
{
    const int n = getNumValues();
    const int w = getWidth();
    if (n == 0 || w == 0)
        return 0;
    const float bar = std::floor(static_cast<float>(n) * static_cast<float>(x) / static_cast<float>(w));
    return static_cast<int>(juce::jlimit(0.0f, static_cast<float>(n - 1), bar));
}

} // namespace zeq
