/*
 * Turns mouse, wheel, menu and text-box input into changes of a row of bars. Each gesture works
 * out a bar and a value and ends in setValue, which stores, repaints and notifies. Hovering,
 * dragging and the text box share lastIndex as the current bar, and the first two also share
 * lastValue, so the order in which these are set and cleared matters. The text box belongs to this
 * slider although it is a child of another component.
 */
#include "ui/widgets/MultiSlider.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/MenuRunner.h"

#include <cmath>
#include <cstdlib>

namespace zeq
{

namespace
{

// The text box asks for the numeric on-screen keyboard.
class NumericalTextEditor : public juce::TextEditor
{
public:
    NumericalTextEditor() : juce::TextEditor("EditTextBox", 0) {}

    VirtualKeyboardType getKeyboardType() override { return numericKeyboard; }
};

// Must not be 0, which is the result of a dismissed menu.
constexpr int resetAllValuesItem = 1;

} // namespace

MultiSlider::MultiSlider()
{
    setName("MultiSlider");
}

MultiSlider::~MultiSlider()
{
    // The box sits in another component, which would go on showing it and calling this listener
    // after the slider is gone.
    removeEditBox();
}

void MultiSlider::setValue(int index, double value, bool notify)
{
    if (index < 0 || index >= getNumValues() || std::isnan(value))
        return;
    const double v = constrain(value);
    double& stored = values[static_cast<std::size_t>(index)];
    // Compared after constraining, so a drag that stays on the same value neither repaints nor
    // notifies again.
    if (v == stored)
        return;
    // Stored before notifying, so that listeners reading the slider back see the new value.
    stored = v;
    repaint();
    if (notify)
    {
        valueChanged(index);
        valueEdited.emit(this, static_cast<unsigned int>(index));
    }
}

// ----- mouse ---------------------------------------------------------------------------------------------

void MultiSlider::mouseEnter(const juce::MouseEvent&)
{
    pointerOver = true;
}

void MultiSlider::mouseMove(const juce::MouseEvent& e)
{
    pointerOver = true;
    if (!showValueOnHover || !isEnabled())
        return;
    const int bar = getIndexAt(e.x);
    // Movement within one bar needs no repaint.
    if (lastIndex && *lastIndex == bar)
        return;
    lastIndex = bar;
    lastValue = getValue(bar);
    repaint();
}

void MultiSlider::mouseExit(const juce::MouseEvent&)
{
    pointerOver = false;
    if (!showValueOnHover)
        return;
    lastIndex.reset();
    lastValue.reset();
    repaint();
}

void MultiSlider::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    buttonHeld = true;
    if (!e.mods.isRightButtonDown())
    {
        // A press counts as the first step of a drag, so a plain click already sets the bar under
        // the pointer.
        mouseDrag(e);
        return;
    }
    if (contextMenuEnabled)
        showResetMenu(e.getScreenPosition());
}

void MultiSlider::mouseDrag(const juce::MouseEvent& e)
{
    // While the text box is open, dragging must not change the bars or move lastIndex, which names
    // the bar being edited.
    if (!isEnabled() || editBox != nullptr || e.mods.isRightButtonDown())
        return;

    const int current = getIndexAt(e.x);
    // The first step of a gesture has no previous bar, so the gap is 0 and only the current bar is
    // set.
    const int previous = lastIndex.value_or(current);

    if (e.mods.isCommandDown())
    {
        // Fine adjustment of one bar: a full height of movement is a tenth of the range.
        if (fineDragY && lastIndex && lastValue && current == previous)
        {
            const double h = static_cast<double>(juce::jmax(1, getHeight()));
            // y grows downwards, so moving up raises the value: 20 pixels up on a height of 200
            // adds 0.1 * 20 / 200 = 0.01 to the proportion.
            const double p = valueToProportion(*lastValue) - 0.1 * static_cast<double>(e.y - *fineDragY) / h;
            const double v = proportionToValue(juce::jlimit(0.0, 1.0, p));
            // Keeps the value as it was before setValue constrains it, so small movements add up
            // even when the stored value does not change. As the proportion is limited at every
            // step, turning back at an end takes effect at once.
            lastValue = v;
            setValue(current, v, true);
            fineDragY = e.y;
        }
        else
        {
            fineDragY = e.y;
            lastValue = getValue(current);
        }
        lastIndex = current;
        return;
    }

    // A fine gesture that resumes after a plain stretch starts again from where the mouse is.
    fineDragY.reset();
    const double target = getValueForPosition(static_cast<double>(e.y));
    const int gap = std::abs(current - previous);
    const int direction = current >= previous ? 1 : -1;
    const bool toDefault = e.mods.isAltDown();
    // Runs from the previous bar to the current one, both included. From bar 2 at 0.2 to a target
    // of 0.8 on bar 5, bars 2 to 5 get 0.2, 0.4, 0.6 and 0.8. With alt held, the same bars get the
    // default value instead.
    for (int k = 0; k <= gap; ++k)
    {
        double v = target;
        // A fast drag fills the bars it skipped with a straight line from the last value. Within
        // one bar the bar follows the pointer.
        if (lastValue && gap > 0)
            v = *lastValue + (target - *lastValue) * static_cast<double>(k) / static_cast<double>(gap);
        setValue(previous + direction * k, toDefault ? defaultValue : v, true);
    }
    lastValue = constrain(target);
    lastIndex = current;
}

void MultiSlider::mouseUp(const juce::MouseEvent&)
{
    // Cleared before the enabled test, so a slider disabled during a press does not stay marked as
    // held.
    buttonHeld = false;
    if (!isEnabled())
        return;
    // The next gesture must not draw a line from where this one ended.
    lastIndex.reset();
    lastValue.reset();
    fineDragY.reset();
    if (showValueOnHover)
        repaint();
    dragEnded.emit();
}

void MultiSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEnabled() && range.maximum >= range.minimum && !e.mods.isAnyMouseButtonDown() && wheel.deltaY != 0.0f)
    {
        const int bar = getIndexAt(e.x);
        // A wheel delta of 0.2 moves the bar by 0.03 of its travel.
        const double p = valueToProportion(getValue(bar)) + 0.15 * static_cast<double>(wheel.deltaY);
        setValue(bar, proportionToValue(juce::jlimit(0.0, 1.0, p)), true);
        return;
    }
    // Wheel movement not used here goes on to the default handling, which offers it to the parent,
    // for instance to scroll a view.
    juce::Component::mouseWheelMove(e, wheel);
}

// ----- menu ----------------------------------------------------------------------------------------------

void MultiSlider::showResetMenu(juce::Point<int> mouse)
{
    juce::PopupMenu menu;
    menu.addItem(resetAllValuesItem, "Reset all values");
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(this)
                             .withTargetScreenArea({mouse.x, mouse.y, 0, 0})
                             .withStandardItemHeight(16);
    showMenu(menu, options,
             [safe = juce::Component::SafePointer<MultiSlider>(this)](int result)
             {
                 if (safe != nullptr && result == resetAllValuesItem)
                     safe->resetAllValues();
             });
}

void MultiSlider::resetAllValues()
{
    // Listeners hear once for each bar that changes; bars already at the default stay silent.
    for (int i = 0; i < getNumValues(); ++i)
        setValue(i, defaultValue, true);
}

// ----- text box ------------------------------------------------------------------------------------------

void MultiSlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int n = getNumValues();
    // Nothing to type into without a bar.
    if (!isEnabled() || n == 0)
        return;
    // Discards the text of a box that is still open. It also clears lastIndex, so it has to run
    // before the new bar is stored there.
    removeEditBox();

    const int index = getIndexAt(e.x);
    lastIndex = index;
    const float value = static_cast<float>(getValue(index));

    auto* box = new NumericalTextEditor();
    editBox = box;
    box->addListener(this);
    box->setMultiLine(false);
    box->setSelectAllWhenFocused(true);

    // Input outside a modal component is blocked, so the box has to go inside the modal one when
    // there is one.
    juce::Component* parent = juce::Component::getCurrentlyModalComponent();
    if (parent == nullptr)
        parent = getTopLevelComponent();
    parent->addAndMakeVisible(box);

    box->setText(juce::String(value, 2), true);
    const int barWidth = getWidth() / n;
    box->setSize(juce::jmax(40, barWidth), box->getTextHeight());
    // The bar's left edge is computed in floating point, so the remainder of the width is not
    // lost: at width 105 with 10 bars, bar 9 starts at 94, not at 9 * 10 = 90. Half a bar width
    // then gives the centre, which is converted to the parent's coordinates.
    const int x = static_cast<int>(static_cast<float>(index) * static_cast<float>(getWidth()) / static_cast<float>(n)) +
                  barWidth / 2;
    box->setCentrePosition(parent->getLocalPoint(this, juce::Point<int>(x, getHeight() / 2)));
    box->grabKeyboardFocus();
}

void MultiSlider::commitEditBox()
{
    juce::TextEditor* box = editBox.getComponent();
    if (box == nullptr)
        return;
    // Text without a leading number reads as 0.
    const double value = static_cast<double>(box->getText().getFloatValue());
    // The number of values may have changed while the box was open, so the index is checked again.
    if (lastIndex && *lastIndex >= 0 && *lastIndex < getNumValues())
        setValue(*lastIndex, value, true);
    removeEditBox();
}

void MultiSlider::removeEditBox()
{
    juce::TextEditor* box = editBox.getComponent();
    // Cleared before the box is deleted: if losing the focus calls back into commitEditBox, it
    // finds no box and returns, so nothing is committed or deleted twice.
    editBox = nullptr;
    if (box == nullptr)
        return;
    lastIndex.reset();
    box->removeListener(this);
    delete box;
}

void MultiSlider::textEditorTextChanged(juce::TextEditor&) {}

void MultiSlider::textEditorReturnKeyPressed(juce::TextEditor&)
{
    commitEditBox();
}

void MultiSlider::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    removeEditBox();
}

void MultiSlider::textEditorFocusLost(juce::TextEditor&)
{
    commitEditBox();
}

void MultiSlider::inputAttemptWhenModal()
{
    if (editBox != nullptr)
    {
        // A click outside while this slider is modal drops the typed text, whereas losing the
        // focus commits it.
        removeEditBox();
        return;
    }
    juce::Component::inputAttemptWhenModal();
}

// ----- drawing -------------------------------------------------------------------------------------------

void MultiSlider::paint(juce::Graphics& g)
{
    // With any other look-and-feel nothing is drawn.
    if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
        lnf->drawMultiSlider(g, *this, getWidth(), getHeight());
}

void MultiSlider::resized() {}

} // namespace zeq
