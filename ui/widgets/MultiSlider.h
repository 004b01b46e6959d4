#pragma once

#include "utils/signals/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace zeq
{

// A row of values edited at once, each drawn as a vertical bar side by side across the width
// (step levels, harmonic amplitudes and the like). The user paints values by dragging across the
// bars (skipped bars are filled on a straight line), fine-tunes one bar with the control key,
// resets bars with alt, types a value into a box opened by a double click, turns the wheel over
// a bar, or resets every bar from the right-click menu. Every change the user makes is announced
// through valueEdited with the bar's index. Drawing is the look-and-feel's (drawMultiSlider).
// Message thread only.
class MultiSlider : public juce::Component, public juce::TextEditor::Listener, public juce::SettableTooltipClient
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

    // The slider and the index of a value the user changed.
    SignalN<dummy_mutex, MultiSlider*, unsigned int> valueEdited;
    // Every mouse-up.
    SignalN<dummy_mutex> dragEnded;

    MultiSlider();
    ~MultiSlider() override;

    // New values are 0 (not constrained).
    void setNumValues(int count);
    int getNumValues() const noexcept { return static_cast<int>(values.size()); }
    // 0 for an index out of range.
    double getValue(int index) const noexcept
    {
        return index >= 0 && index < getNumValues() ? values[static_cast<std::size_t>(index)] : 0.0;
    }
    Range getRange() const noexcept { return range; }
    double getDefaultValue() const noexcept { return defaultValue; }
    bool isIntegerOnly() const noexcept { return integerOnly; }
    // Existing values keep what they hold.
    void setRange(Range newRange, double newDefaultValue, bool newIntegerOnly);
    // Above 0, values snap to a grid of that many steps (see constrain).
    void setNumSteps(int steps) noexcept { numSteps = steps; }
    int getNumSteps() const noexcept { return numSteps; }

    // Constrains the value; stores it and repaints when it differs from the stored one, and only
    // then, with notify, runs valueChanged and emits valueEdited. Out-of-range indexes and values
    // that are not a number are ignored.
    void setValue(int index, double value, bool notify);
    void setHighlightedIndex(int index);
    int getHighlightedIndex() const noexcept { return highlightedIndex; }

    void setShowValueOnHover(bool on);
    bool isShowingValueOnHover() const noexcept { return showValueOnHover; }
    void setContextMenuEnabled(bool on) noexcept { contextMenuEnabled = on; }
    bool isContextMenuEnabled() const noexcept { return contextMenuEnabled; }

    // Clamped into the range, rounded when integer-only, then snapped to the step grid. The grid
    // is counted from zero (each side of zero has numSteps steps when the range holds zero), so
    // a snapped value may lie outside the range: over 1 ... 4 with 2 steps, 4 becomes 4.5.
    double constrain(double value) const noexcept;

    virtual double proportionToValue(double proportion) const noexcept
    {
        return range.minimum + (range.maximum - range.minimum) * proportion;
    }
    virtual double valueToProportion(double value) const noexcept
    {
        return range.minimum == range.maximum ? 0.0 : (value - range.minimum) / (range.maximum - range.minimum);
    }
    // Runs before valueEdited for every notified change.
    virtual void valueChanged(int index);

    // Geometry and state read by the look-and-feel's drawing. They stay inline: the look-and-feel
    // stands below this module and draws through them without linking it.
    double getPositionOfValue(double value) const noexcept
    {
        return static_cast<double>(getHeight()) * (1.0 - valueToProportion(value));
    }
    double getValueForPosition(double y) const noexcept
    {
        return proportionToValue(1.0 - y / static_cast<double>(getHeight()));
    }
    // The bar under x, within 0 ... count - 1; 0 with no values or no width.
    int getIndexAt(int x) const noexcept;
    std::optional<int> getLastIndex() const noexcept { return lastIndex; }
    std::optional<double> getLastValue() const noexcept { return lastValue; }
    // Whether the pointer is over the slider or a button went down on it and is still held.
    bool isPointerOverOrDragging() const noexcept { return pointerOver || buttonHeld; }

    // The open text-entry box, if any.
    juce::TextEditor* getEditBox() const noexcept { return editBox.getComponent(); }

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void inputAttemptWhenModal() override;

    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

private:
    void showResetMenu();
    void resetAllValues();
    void commitEditBox();
    void removeEditBox();

    Range range;
    double defaultValue = 0.0;
    bool integerOnly = false;
    int numSteps = 0;
    std::vector<double> values;
    std::optional<int> lastIndex;
    std::optional<double> lastValue;
    bool showValueOnHover = false;
    std::optional<int> fineDragY;
    int highlightedIndex = -1;
    juce::Component::SafePointer<juce::TextEditor> editBox;
    bool contextMenuEnabled = true;
    bool pointerOver = false;
    bool buttonHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiSlider)
};

} // namespace zeq
