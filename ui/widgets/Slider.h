#pragma once

#include "ui/widgets/Button.h"
#include "utils/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace zeq
{

class ZeqSliderPopupDisplayComponent;

// The knob and fader of the editor widget kit: a slider drawn as a film strip (the usual knob),
// a rotating drawable, a thumb picture on a track, a gradient bar or a plain value label. While
// the mouse is over it a bubble shows its value; a double click opens an edit box for typing
// one. Message thread only.
class Slider : public juce::Slider, public juce::TextEditor::Listener
{
public:
    enum KnobStyle
    {
        lookAndFeelKnob = 0,
        filmStrip = 1,
        drawableKnob = 2,
        thumbImage = 3,
        valueLabel = 4,
        gradientBar = 5
    };

    Slider(juce::Slider::SliderStyle style, bool popupEnabled);
    ~Slider() override;

    // A film strip from the resource volume; without a frame count the frames are squares.
    void setKnobImage(const String& path, int frameCount);
    void setKnobImage(const String& path);
    // Ignored for a null picture. The knob takes one frame's size (logical pixels) and becomes a
    // vertical-drag rotary. Orientation 1 stacks the frames vertically, 0 side by side; by
    // default 1 when the picture is at least as high as wide.
    virtual void setKnobStrip(const juce::Image& strip, std::optional<int> frameCount = std::nullopt,
                              std::optional<int> orientation = std::nullopt);
    void setKnobDrawables(const String& knobPath, const String& backgroundPath);
    void setThumbImage(const String& path);
    void setThumbImage(const juce::Image& image);
    void setBackgroundImage(const String& path);
    void setBackgroundImage(const juce::Image& image);
    // Gradient points in fractions of the slider's width and height.
    void setBarGradients(const juce::ColourGradient& value, const juce::ColourGradient& background);
    void resetKnobStyle();
    // The value as centred text over the whole slider, no bubble.
    void showValueAsLabel();

    void setPopupEnabled(bool enabled) { popupEnabled = enabled; }
    void setDoubleClickEditing(bool enabled) { doubleClickEditing = enabled; }
    void setPerPixelHitTest(bool enabled) { perPixelHitTest = enabled; }
    // The fraction of a full turn the knob drawable sweeps (0.75 by default).
    void setRotationRange(float fraction) { rotationRange = fraction; }

    int getKnobStyle() const noexcept { return knobStyle; }
    int getFrameCount() const noexcept { return frameCount; }
    int getStripOrientation() const noexcept { return stripOrientation; }
    const juce::Image& getStripImage() const noexcept { return stripImage; }
    bool isPopupEnabled() const noexcept { return popupEnabled; }
    ZeqSliderPopupDisplayComponent* getPopup() const noexcept;
    juce::TextEditor* getEditBox() const noexcept { return editBox.getComponent(); }
    juce::Label* getValueLabel() const noexcept { return label.get(); }

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    bool hitTest(int x, int y) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void inputAttemptWhenModal() override;
    void valueChanged() override;

    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

protected:
    // The value text in the label and the bubble, after the value changed.
    void updateValueDisplays();
    void showPopup();
    void removePopup();
    void showEditBox();
    void removeEditBox();

private:
    void commitEditBox();
    void paintStrip(juce::Graphics&);
    void paintDrawables(juce::Graphics&);
    void paintThumb(juce::Graphics&);
    void paintBar(juce::Graphics&);

    int knobStyle = lookAndFeelKnob;
    int stripOrientation = 1;
    juce::Image stripImage;
    juce::Image backgroundImage;
    int frameCount = 0;
    bool perPixelHitTest = false;
    int thumbBeingDragged = -1;
    std::unique_ptr<juce::Drawable> backgroundDrawable;
    std::unique_ptr<juce::Drawable> knobDrawable;
    float rotationRange = 0.75f;
    juce::ColourGradient valueGradient;
    juce::ColourGradient backgroundGradient;
    std::unique_ptr<juce::Label> label;
    bool popupEnabled;
    bool doubleClickEditing = true;
    juce::Component::SafePointer<juce::Component> popup;
    juce::Component::SafePointer<juce::TextEditor> editBox;
};

// The bubble that shows a slider's value while the mouse is over it.
class ZeqSliderPopupDisplayComponent : public juce::BubbleComponent
{
public:
    explicit ZeqSliderPopupDisplayComponent(Slider& owner);

    // Shows the text and points the bubble at the slider again.
    void update(const juce::String& text);
    const juce::String& getText() const noexcept { return text; }
    const juce::Font& getFont() const noexcept { return font; }

    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics&, int width, int height) override;

private:
    Slider& owner;
    juce::Font font;
    juce::String text;
};

// A small button that steps a slider by its interval, repeating while held.
class SliderIncrementButton : public Button
{
public:
    SliderIncrementButton(Slider& owner, bool up);

    // A step of its own instead of the slider's interval.
    void setCustomStep(float step)
    {
        customStep = step;
        hasCustomStep = true;
    }

protected:
    void clicked() override;

private:
    Slider& owner;
    bool up;
    float customStep = 0.0f;
    bool hasCustomStep = false;
};

} // namespace zeq
