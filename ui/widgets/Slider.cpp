/*
 * Draws a JUCE slider in one of several looks and adds a value bubble and a text box for typing.
 * The setters store pictures or gradients and pick the look, paint() branches on it, and the
 * value's proportion of the slider's length decides the frame, angle, thumb position or bar
 * length. Mouse events open and close the bubble and the text box; both live outside the slider's
 * own child list, so they are held by safe pointers and deleted by hand. Typed text returns
 * through the normal value setters, which refresh the label and the bubble.
 */
#include "ui/widgets/Slider.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/KnobStrip.h"

#include <cmath>

namespace zeq
{

namespace
{

juce::Font defaultFontOf(juce::Component& c)
{
    // The bubble asks for its font while it is being constructed and has no parent, so this finds
    // the default look-and-feel, not one set on the slider.
    if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&c.getLookAndFeel()))
        return lnf->getDefaultFont();
    return juce::Font(15.0f);
}

bool isTwoValueStyle(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

} // namespace

Slider::Slider(juce::Slider::SliderStyle style, bool popupOn)
    : juce::Slider("zeq::Slider"), popupEnabled(popupOn)
{
    setSliderStyle(style);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    // Holding ctrl or alt during a drag swaps to velocity mode, where the 0.1 sensitivity gives
    // finer movement.
    setVelocityModeParameters(0.1, 1, 0.0, true,
                              static_cast<juce::ModifierKeys::Flags>(juce::ModifierKeys::ctrlModifier |
                                                                     juce::ModifierKeys::altModifier));
}

Slider::~Slider()
{
    // Neither component is a child of the slider, and both refer back to it: the box through its
    // listener, the bubble through its owner reference. They must go before the slider does.
    removeEditBox();
    removePopup();
}

ZeqSliderPopupDisplayComponent* Slider::getPopup() const noexcept
{
    // The cast holds because showPopup() is the one place that fills this pointer. With no bubble
    // open the result is null.
    return static_cast<ZeqSliderPopupDisplayComponent*>(popup.getComponent());
}

// ----- knob styles -------------------------------------------------------------------------------------

void Slider::setKnobImage(const String& path, int frames)
{
    setKnobStrip(loadCachedImage(Path(path), true), frames);
}

void Slider::setKnobImage(const String& path)
{
    setKnobStrip(loadCachedImage(Path(path), true));
}

void Slider::setKnobStrip(const juce::Image& strip, std::optional<int> frames, std::optional<int> orientation)
{
    // Returning before any field changes keeps the previous knob intact.
    if (!strip.isValid())
        return;
    stripImage = strip;
    knobStyle = filmStrip;
    // The layout works in logical pixels: a strip 128 pixels wide with a scale factor of 2 counts
    // as 64. The lower limit of 1 rules out a division by zero.
    const int scale = juce::jmax(1, imageScaleFactor(strip));
    const KnobStripLayout layout =
        knobStripLayout(strip.getWidth() / scale, strip.getHeight() / scale, frames, orientation);
    frameCount = layout.frameCount;
    stripOrientation = layout.orientation;
    setSize(layout.width, layout.height);
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    repaint();
}

void Slider::setKnobDrawables(const String& knobPath, const String& backgroundPath)
{
    // Cleared first, so that an empty background path leaves the knob without the former
    // background.
    backgroundDrawable.reset();
    if (!backgroundPath.isEmpty())
        backgroundDrawable = getCachedDrawable(Path(backgroundPath));
    knobDrawable = getCachedDrawable(Path(knobPath));
    knobStyle = drawableKnob;
    repaint();
}

void Slider::setThumbImage(const String& path)
{
    setThumbImage(loadCachedImage(Path(path), true));
}

void Slider::setThumbImage(const juce::Image& image)
{
    // The thumb shares this field with the film strip, so setting either replaces the other. An
    // invalid picture still clears the field but leaves the style as it was.
    stripImage = image;
    if (image.isValid())
        knobStyle = thumbImage;
    repaint();
}

void Slider::setBackgroundImage(const String& path)
{
    setBackgroundImage(loadCachedImage(Path(path), true));
}

void Slider::setBackgroundImage(const juce::Image& image)
{
    backgroundImage = image;
    repaint();
}

void Slider::setBarGradients(const juce::ColourGradient& value, const juce::ColourGradient& background)
{
    // Kept as fractions and scaled at each paint, so the gradients follow a later change of size.
    valueGradient = value;
    backgroundGradient = background;
    knobStyle = gradientBar;
    repaint();
}

void Slider::resetKnobStyle()
{
    knobStyle = lookAndFeelKnob;
    repaint();
}

void Slider::showValueAsLabel()
{
    knobStyle = valueLabel;
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    popupEnabled = false;
    // The label is made once and reused by later calls.
    if (label == nullptr)
    {
        label = std::make_unique<juce::Label>();
        label->setFont(juce::Font(12.0f));
        label->setJustificationType(juce::Justification::centred);
        label->setEditable(false, false, false);
        // The slider takes the mouse: the label only shows the text.
        label->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*label);
        label->setBounds(getLocalBounds());
    }
    updateValueDisplays();
}

// ----- value displays ----------------------------------------------------------------------------------

void Slider::updateValueDisplays()
{
    // The label is only a display, so its text is set without notifying label listeners.
    if (knobStyle == valueLabel && label != nullptr)
        label->setText(getTextFromValue(getValue()), juce::dontSendNotification);
    if (auto* bubble = getPopup())
    {
        bubble->update(getTextFromValue(getValue()));
        bubble->repaint();
    }
}

void Slider::valueChanged()
{
    updateValueDisplays();
}

void Slider::showPopup()
{
    // Both entering and pressing ask for the bubble; an open one is kept rather than stacked.
    if (popup != nullptr)
        return;
    auto* bubble = new ZeqSliderPopupDisplayComponent(*this);
    popup = bubble;
    bubble->setAllowedPlacement(juce::BubbleComponent::above | juce::BubbleComponent::below);
    // The bubble is a desktop window of its own and does not inherit the scaling of the slider's
    // parents, so the scale is applied here.
    const float scale = juce::Component::getApproximateScaleFactorForComponent(this);
    bubble->setTransform(juce::AffineTransform::scale(scale));
    bubble->setAlwaysOnTop(true);
    // Ignoring clicks and keys keeps the bubble from taking input meant for the editor.
    bubble->addToDesktop(juce::ComponentPeer::windowIsTemporary |
                         juce::ComponentPeer::windowIgnoresMouseClicks |
                         juce::ComponentPeer::windowIgnoresKeyPresses);
    bubble->setVisible(true);
    // Gives the new bubble its first text, and with it its size and position.
    bubble->update(getTextFromValue(getValue()));
}

void Slider::removePopup()
{
    // The pointer is emptied before the delete, so getPopup() gives null while the bubble is being
    // destroyed. Without a bubble this does nothing.
    juce::Component* bubble = popup.getComponent();
    popup = nullptr;
    delete bubble;
}

// ----- mouse -------------------------------------------------------------------------------------------

void Slider::mouseEnter(const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter(e);
    if (isEnabled() && popupEnabled)
        showPopup();
}

void Slider::mouseExit(const juce::MouseEvent& e)
{
    removePopup();
    juce::Slider::mouseExit(e);
}

void Slider::mouseDown(const juce::MouseEvent& e)
{
    juce::Slider::mouseDown(e);
    // Read after the base handler, which picks the thumb. The edit box needs it later to know
    // which end of a two-value slider was pressed.
    thumbBeingDragged = getThumbBeingDragged();
    // Releasing the button closes the bubble even with the mouse still over the slider, so a
    // second press has to open it again.
    if (isEnabled() && popupEnabled && popup == nullptr)
        showPopup();
}

void Slider::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);
    removePopup();
}

void Slider::mouseDoubleClick(const juce::MouseEvent& e)
{
    // When a double-click return value is set, the base applies it first, and the edit box then
    // opens with that value.
    juce::Slider::mouseDoubleClick(e);
    if (isEnabled() && doubleClickEditing)
        showEditBox();
}

void Slider::parentHierarchyChanged() {}

void Slider::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
}

bool Slider::hitTest(int x, int y)
{
    if (perPixelHitTest && knobStyle == filmStrip)
    {
        if (!stripImage.isValid())
            return true;
        // Uses the same frame and rectangles as paintStrip(), so the test looks at the picture now
        // on screen. A point counts as a hit only where that frame's pixel is not fully
        // transparent.
        const int frame = knobStripFrame(frameCount, valueToProportionOfLength(getValue()));
        const auto source = knobStripSource(stripImage.getWidth(), stripImage.getHeight(), frameCount,
                                            stripOrientation, frame);
        const auto destination =
            knobStripDestination(source.getWidth(), source.getHeight(), getWidth(), getHeight());
        // An empty destination contains no point, so this also protects the divisions below.
        if (source.isEmpty() || !destination.contains(x, y))
            return false;
        // Scales from slider to image pixels: with a frame 128 pixels wide drawn 64 wide, x 10
        // inside the destination reads column 20 of the frame.
        const int px = source.getX() + (x - destination.getX()) * source.getWidth() / destination.getWidth();
        const int py =
            source.getY() + (y - destination.getY()) * source.getHeight() / destination.getHeight();
        return stripImage.getPixelAt(px, py).getAlpha() != 0;
    }
    return juce::Slider::hitTest(x, y);
}

void Slider::resized()
{
    juce::Slider::resized();
    if (label != nullptr)
        label->setBounds(getLocalBounds());
}

// ----- edit box ----------------------------------------------------------------------------------------

void Slider::showEditBox()
{
    // At most one edit box exists; text still in an earlier one is discarded.
    removeEditBox();
    double value = getValue();
    // A two-value slider edits the end last pressed, 1 for the minimum and 2 for the maximum. For
    // another thumb the box shows 0 and committing it changes nothing.
    if (isTwoValueStyle(getSliderStyle()))
        value = thumbBeingDragged == 1 ? getMinValue() : (thumbBeingDragged == 2 ? getMaxValue() : 0.0);

    auto* box = new juce::TextEditor("EditTextBox");
    editBox = box;
    box->setMultiLine(false);
    box->setJustification(juce::Justification::centred);
    box->setSelectAllWhenFocused(true);
    box->addListener(this);

    // JUCE blocks input to components outside the current modal one, so the box must go inside it.
    // Otherwise the top-level component takes it, and the box is scaled to match the slider's
    // apparent size.
    juce::Component* parent = juce::Component::getCurrentlyModalComponent();
    if (parent == nullptr)
    {
        parent = getTopLevelComponent();
        box->setTransform(
            juce::AffineTransform::scale(juce::Component::getApproximateScaleFactorForComponent(this)));
    }
    parent->addAndMakeVisible(box);

    const juce::String text = getTextFromValue(value);
    box->setText(text, false);
    const juce::Font font = box->getFont();
    // The text comes first because the width depends on it, with 80 as the least. The size must be
    // set before centring, and focus comes last because it selects the text already in the box.
    box->setSize(juce::jmax(80, font.getStringWidth(text)), juce::roundToInt(font.getHeight()));
    box->setCentrePosition(parent->getLocalPoint(this, getLocalBounds().getCentre()));
    box->grabKeyboardFocus();
}

void Slider::removeEditBox()
{
    juce::TextEditor* box = editBox.getComponent();
    // Pointer and listener are cleared before the delete. Deleting a focused editor can report
    // lost focus, which would otherwise commit text that Escape meant to discard.
    editBox = nullptr;
    if (box == nullptr)
        return;
    box->removeListener(this);
    delete box;
}

void Slider::commitEditBox()
{
    juce::TextEditor* box = editBox.getComponent();
    if (box == nullptr)
        return;
    // The text is read and applied before the box is deleted. The asynchronous notification lets
    // the slider's listeners hear of the value later, when the box is gone.
    const double value = getValueFromText(box->getText());
    if (isTwoValueStyle(getSliderStyle()))
    {
        if (thumbBeingDragged == 1)
            setMinValue(value, juce::sendNotificationAsync, false);
        else if (thumbBeingDragged == 2)
            setMaxValue(value, juce::sendNotificationAsync, false);
    }
    else
        setValue(value, juce::sendNotificationAsync);
    removeEditBox();
}

void Slider::textEditorTextChanged(juce::TextEditor&) {}

void Slider::textEditorReturnKeyPressed(juce::TextEditor&)
{
    commitEditBox();
}

void Slider::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    removeEditBox();
}

void Slider::textEditorFocusLost(juce::TextEditor&)
{
    // Leaving the box accepts the text just as Return does; only Escape drops it.
    commitEditBox();
}

void Slider::inputAttemptWhenModal()
{
    // An attempt to use something outside a modal slider first closes the edit box without taking
    // its text, and goes no further.
    if (editBox != nullptr)
    {
        removeEditBox();
        return;
    }
    juce::Slider::inputAttemptWhenModal();
}

// ----- painting ----------------------------------------------------------------------------------------

void Slider::paint(juce::Graphics& g)
{
    switch (knobStyle)
    {
    case filmStrip:
        paintStrip(g);
        break;
    case drawableKnob:
        paintDrawables(g);
        break;
    case thumbImage:
        paintThumb(g);
        break;
    case valueLabel:
        // Nothing to draw here: the child label paints itself.
        break;
    case gradientBar:
        paintBar(g);
        break;
    default:
        juce::Slider::paint(g);
        break;
    }
}

void Slider::paintStrip(juce::Graphics& g)
{
    if (!stripImage.isValid())
        return;
    const int frame = knobStripFrame(frameCount, valueToProportionOfLength(getValue()));
    const auto source =
        knobStripSource(stripImage.getWidth(), stripImage.getHeight(), frameCount, stripOrientation, frame);
    if (source.isEmpty())
        return;
    const auto destination =
        knobStripDestination(source.getWidth(), source.getHeight(), getWidth(), getHeight());
    // drawImage() uses the context's current opacity, so it is set to full first.
    g.setOpacity(1.0f);
    g.drawImage(stripImage, destination.getX(), destination.getY(), destination.getWidth(),
                destination.getHeight(), source.getX(), source.getY(), source.getWidth(), source.getHeight());
}

void Slider::paintDrawables(juce::Graphics& g)
{
    const float opacity = isEnabled() ? 1.0f : 0.5f;
    const auto bounds = getLocalBounds().toFloat();
    if (backgroundDrawable != nullptr)
        backgroundDrawable->drawWithin(g, bounds, juce::RectanglePlacement::centred, opacity);
    if (knobDrawable != nullptr)
    {
        const double p = valueToProportionOfLength(getValue());
        // Half way is upright, and the sweep is symmetrical around it. With the default range of
        // 0.75, p = 0 gives -135 degrees, 0.5 gives 0 and 1 gives +135.
        const float angle = static_cast<float>(
            (p * 2.0 * juce::MathConstants<double>::pi - juce::MathConstants<double>::pi) * rotationRange);
        // The picture is fitted to the slider first and then turned about the slider's centre; the
        // other order would move it off centre.
        const auto transform = juce::RectanglePlacement(juce::RectanglePlacement::centred)
                                   .getTransformToFit(knobDrawable->getDrawableBounds(), bounds)
                                   .rotated(angle, bounds.getCentreX(), bounds.getCentreY());
        knobDrawable->draw(g, opacity, transform);
    }
}

void Slider::paintThumb(juce::Graphics& g)
{
    // Pictures shrink to fit but are never enlarged.
    const juce::RectanglePlacement fit(juce::RectanglePlacement::centred |
                                       juce::RectanglePlacement::onlyReduceInSize);
    if (backgroundImage.isValid())
        g.drawImageWithin(backgroundImage, 0, 0, getWidth(), getHeight(), fit);
    if (!stripImage.isValid())
        return;
    const int scale = juce::jmax(1, imageScaleFactor(stripImage));
    const double p = valueToProportionOfLength(getValue());
    juce::Rectangle<int> area;
    switch (getSliderStyle())
    {
    case juce::Slider::LinearHorizontal:
    case juce::Slider::LinearBar:
    {
        const int thumbWidth = stripImage.getWidth() / scale;
        // The thumb travels the width left beside it, so it stays inside at both ends: a 200 wide
        // slider with a 20 wide thumb puts it at 90 for p = 0.5.
        area = {static_cast<int>((getWidth() - thumbWidth) * p), 0, thumbWidth, getHeight()};
        break;
    }
    case juce::Slider::LinearVertical:
    {
        const int thumbHeight = stripImage.getHeight() / scale;
        const int v = getHeight() - thumbHeight;
        // Measured from the bottom, since y grows downward: height 100 and thumb 20 leave 80, so p
        // = 0.25 gives y = 60.
        area = {0, v - static_cast<int>(v * p), getWidth(), thumbHeight};
        break;
    }
    default:
        // Other slider styles show the background alone.
        return;
    }
    g.drawImageWithin(stripImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(), fit);
}

void Slider::paintBar(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    // Takes the gradient by value, so the stored fractions stay unscaled.
    auto scaled = [w, h](juce::ColourGradient gradient)
    {
        gradient.point1 = {gradient.point1.x * w, gradient.point1.y * h};
        gradient.point2 = {gradient.point2.x * w, gradient.point2.y * h};
        return gradient;
    };
    g.setGradientFill(scaled(backgroundGradient));
    g.fillRect(getLocalBounds());

    const double minimum = getMinimum();
    const double maximum = getMaximum();
    const double p = valueToProportionOfLength(getValue());
    // The bar grows from zero, or from the nearest end when zero is out of range. With a linear
    // range of -12 to 12, value 6 and width 200, z is 0.5 and p 0.75, so it fills 100 to 150. A
    // range of 20 to 100 starts at the left edge.
    const double z = maximum > minimum ? valueToProportionOfLength(juce::jlimit(minimum, maximum, 0.0)) : 0.0;
    const bool vertical = getSliderStyle() == juce::Slider::LinearVertical ||
                          getSliderStyle() == juce::Slider::LinearBarVertical;
    const int length = vertical ? getHeight() : getWidth();
    const int thickness = vertical ? getWidth() : getHeight();
    const int from = static_cast<int>(juce::jmin(p, z) * length);
    const int to = static_cast<int>(juce::jmax(p, z) * length);
    // A value at the bar's origin leaves just the background.
    if (to <= from)
        return;
    g.setGradientFill(scaled(valueGradient));
    if (vertical)
        // Along the height from the bottom upward.
        g.fillRect(0, length - to, thickness, to - from);
    else
        g.fillRect(from, 0, to - from, thickness);
}

// ----- bubble ------------------------------------------------------------------------------------------

ZeqSliderPopupDisplayComponent::ZeqSliderPopupDisplayComponent(Slider& o)
    : owner(o), font(defaultFontOf(*this))
{
}

void ZeqSliderPopupDisplayComponent::update(const juce::String& newText)
{
    if (newText != text)
    {
        text = newText;
        repaint();
    }
    // Runs even for unchanged text, because the slider may have moved. The new text must already
    // be stored, as positioning asks getContentSize() for the size.
    setPosition(&owner, 15, 10);
}

void ZeqSliderPopupDisplayComponent::getContentSize(int& width, int& height)
{
    // Leaves 18 pixels of room beside the text; a font 15 high gives a height of 24.
    width = font.getStringWidth(text) + 18;
    height = static_cast<int>(font.getHeight() * 1.6f);
}

void ZeqSliderPopupDisplayComponent::paintContent(juce::Graphics& g, int width, int height)
{
    g.setFont(font);
    g.setColour(findColour(juce::TooltipWindow::textColourId));
    g.drawFittedText(text, 0, 0, width, height, juce::Justification::centred, 1);
}

// ----- increment button --------------------------------------------------------------------------------

SliderIncrementButton::SliderIncrementButton(Slider& slider, bool upward)
    : Button(juce::String(), juce::String()), owner(slider), up(upward)
{
    // Held down, the button waits 500 ms before its first repeat and then repeats every 100 ms.
    setRepeatSpeed(500, 100);
}

void SliderIncrementButton::clicked()
{
    // A slider without an interval reports 0, so the button moves it only with a custom step.
    const float step = hasCustomStep ? customStep : static_cast<float>(owner.getInterval());
    const double value = owner.getValue() + (up ? step : -step);
    // setValue() also limits the result to the slider's range, so stepping past an end stops
    // there. Listeners are told before this returns.
    owner.setValue(owner.snapValue(value, juce::Slider::notDragging), juce::sendNotificationSync);
}

} // namespace zeq
