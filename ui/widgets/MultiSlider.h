#pragma once

#include "ui/lookandfeel/MultiSliderBase.h"
#include "utils/signals/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace zeq
{

// A row of values edited at once, each drawn as a vertical bar side by side across the width
// (step levels, harmonic amplitudes and the like). The user paints values by dragging across the
// bars (skipped bars are filled on a straight line), fine-tunes one bar with the control key,
// resets bars with alt, types a value into a box opened by a double click, turns the wheel over
// a bar, or resets every bar from the right-click menu. Every change the user makes is announced
// through valueEdited with the bar's index. The state and geometry it is drawn from are its base's;
// the drawing is the look-and-feel's (drawMultiSlider). Message thread only.
class MultiSlider : public MultiSliderBase, public juce::TextEditor::Listener, public juce::SettableTooltipClient
{
public:
    // The slider and the index of a value the user changed.
    SignalN<dummy_mutex, MultiSlider*, unsigned int> valueEdited;
    // Every mouse-up.
    SignalN<dummy_mutex> dragEnded;

    MultiSlider();
    ~MultiSlider() override;

    // Constrains the value; stores it and repaints when it differs from the stored one, and only
    // then, with notify, runs valueChanged and emits valueEdited. Out-of-range indexes and values
    // that are not a number are ignored. Every gesture sets values through here, notifying.
    void setValue(int index, double value, bool notify);

    void setContextMenuEnabled(bool on) noexcept { contextMenuEnabled = on; }
    bool isContextMenuEnabled() const noexcept { return contextMenuEnabled; }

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
    // At the mouse's screen position.
    void showResetMenu(juce::Point<int> mouse);
    void resetAllValues();
    void commitEditBox();
    void removeEditBox();

    std::optional<int> fineDragY;
    juce::Component::SafePointer<juce::TextEditor> editBox;
    bool contextMenuEnabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiSlider)
};

} // namespace zeq
