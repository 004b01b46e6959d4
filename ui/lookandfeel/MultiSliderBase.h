#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace zeq
{

// What the look-and-feel draws of the multi-value bar slider: the row of values with its range,
// grid and highlighted bar, the bar last touched or under the pointer, and the geometry between
// values and pixels. The widget itself, with its gestures, its text box and its menu, is
// zeq::MultiSlider of the widget module, which stands on this one. Message thread only.
class MultiSliderBase : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x20015000,
        barColourId = 0x20015001,
        valueLabelBackgroundColourId = 0x20015003,
        valueLabelTextColourId = 0x20015004,
    };

    struct Range
    {
        double minimum = 0.0;
        double maximum = 1.0;
    };

    ~MultiSliderBase() override;

    // New values are 0 (not constrained); the same count changes nothing.
    void setNumValues(int count);
    int getNumValues() const noexcept { return static_cast<int>(values.size()); }
    // 0 for an index out of range.
    double getValue(int index) const noexcept;
    Range getRange() const noexcept { return range; }
    double getDefaultValue() const noexcept { return defaultValue; }
    bool isIntegerOnly() const noexcept { return integerOnly; }
    // Existing values keep what they hold.
    void setRange(Range newRange, double newDefaultValue, bool newIntegerOnly);
    // Above 0, values snap to a grid of that many steps (see constrain).
    void setNumSteps(int steps) noexcept { numSteps = steps; }
    int getNumSteps() const noexcept { return numSteps; }
    void setHighlightedIndex(int index);
    int getHighlightedIndex() const noexcept { return highlightedIndex; }
    void setShowValueOnHover(bool on);
    bool isShowingValueOnHover() const noexcept { return showValueOnHover; }

    // Clamped into the range, rounded when integer-only, then snapped to the step grid. The grid
    // is counted from zero (each side of zero has numSteps steps when the range holds zero), so
    // a snapped value may lie outside the range: over 1 ... 4 with 2 steps, 4 becomes 4.5.
    double constrain(double value) const noexcept;

    virtual double proportionToValue(double proportion) const noexcept;
    virtual double valueToProportion(double value) const noexcept;
    // Runs before the slider announces a change it was asked to notify.
    virtual void valueChanged(int index);

    // The y of a value, and the value at a y.
    double getPositionOfValue(double value) const noexcept;
    double getValueForPosition(double y) const noexcept;
    // The bar under x, within 0 ... count - 1; 0 with no values or no width.
    int getIndexAt(int x) const noexcept;
    // The bar last touched by a drag or under the pointer, and the value shown for it.
    std::optional<int> getLastIndex() const noexcept { return lastIndex; }
    std::optional<double> getLastValue() const noexcept { return lastValue; }
    // Whether the pointer is over the slider or a button went down on it and is still held.
    bool isPointerOverOrDragging() const noexcept { return pointerOver || buttonHeld; }

protected:
    MultiSliderBase() = default;

    Range range;
    double defaultValue = 0.0;
    bool integerOnly = false;
    int numSteps = 0;
    std::vector<double> values;
    std::optional<int> lastIndex;
    std::optional<double> lastValue;
    bool showValueOnHover = false;
    int highlightedIndex = -1;
    bool pointerOver = false;
    bool buttonHeld = false;

private:
    JUCE_DECLARE_NON_COPYABLE(MultiSliderBase)
};

} // namespace zeq
