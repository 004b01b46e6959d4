#pragma once

#include "utils/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zeq
{

// The button of the editor widget kit: a text button that paints itself from pictures, picture
// strips, drawables, text or the look-and-feel, as its image mode says. Only plain left presses
// reach it (a right or mixed press is left to subclasses). Message thread only.
class Button : public juce::TextButton
{
public:
    enum ImageMode
    {
        overlayImage = 0,     // the off picture, tinted with overlayColourId while active
        toggleImages = 1,     // off, and on while on or pressed
        threeStateImages = 2, // off, off-over, on
        fourStateImages = 3,  // off, off-over, on-over, on
        pressedImages = 4,    // off, on, off pressed, on pressed
        textImage = 5,        // background and text
        lookAndFeelToggle = 6,
        twoFrameStrip = 7,
        threeFrameStrip = 8,
        fourFrameStrip = 9,
        drawablesOnly = 10,
        drawablesWithBackground = 11
    };

    // The colour of the half-alpha tint of mode 0.
    static constexpr int overlayColourId = 0x13000;

    // A set of vector pictures: the second path gives the on picture (empty: the normal one);
    // opaque black in each is replaced by its colour.
    struct DrawableStyle
    {
        String normalPath;
        String onPath;
        juce::Colour normalColour;
        bool hasOnColour = false;
        juce::Colour onColour;
        bool hasOverColour = false;
        juce::Colour overColour;
        juce::BorderSize<int> border;
        int width = 0;
        int height = 0;
        juce::RectanglePlacement placement{juce::RectanglePlacement::centred};
    };

    // A non-empty text switches to the text mode.
    explicit Button(const juce::String& text = {}, const juce::String& tooltip = {});
    ~Button() override;

    // Pictures load from the resource volume through the image cache; sizes are logical
    // pixels (a high-resolution picture counts by its "__ScaleFactor"). A missing picture
    // draws nothing.
    void setImage(const String& path, juce::Colour overlay);
    void setImageStrip(const String& path, int frameCount);
    void setImageStrip(const String& path, const int* frameOffsets, int count);
    void setToggleImages(const String& offPath, const String& onPath);
    void setToggleImages(const juce::Image& off, const juce::Image& on);
    void setThreeStateImages(const String& offPath, const String& onPath, const String& overPath);
    void setThreeStateImages(const juce::Image& off, const juce::Image& on, const juce::Image& over);
    void setImages(const juce::Image& off, const juce::Image& on, const juce::Image& offOver,
                   const juce::Image& onOver);
    void setPressedImages(const String& offPath, const String& onPath, const String& offPressedPath,
                          const String& onPressedPath);
    void setDrawables(const DrawableStyle& style, bool withBackground);
    void setHitTestPath(const juce::Path& path);
    void setText(const String& text);
    void setImageMode(int mode);

    int getImageMode() const noexcept { return imageMode; }
    const String& getText() const noexcept { return text; }
    const std::vector<int>& getFrameOffsets() const noexcept { return frameOffsets; }
    const juce::Drawable* getNormalDrawable() const noexcept { return normalDrawable.get(); }
    const juce::Drawable* getOnDrawable() const noexcept { return onDrawable.get(); }
    const juce::Drawable* getOverDrawable() const noexcept { return overDrawable.get(); }

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    bool hitTest(int x, int y) override;

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    // The text mode's face: the look-and-feel's background, then the text in the given font.
    virtual void paintButtonText(juce::Graphics&, bool highlighted, bool down, juce::Font font);

private:
    void sizeToImages(std::initializer_list<const juce::Image*> images);
    void sizeToStrip(int frameCount);
    void paintImage(juce::Graphics&, bool highlighted, bool down);
    bool isActive(bool down) const;

    int imageMode = lookAndFeelToggle;
    juce::Image images[6];
    std::vector<int> frameOffsets;
    std::unique_ptr<juce::Drawable> normalDrawable;
    std::unique_ptr<juce::Drawable> onDrawable;
    std::unique_ptr<juce::Drawable> overDrawable;
    juce::RectanglePlacement drawablePlacement{juce::RectanglePlacement::centred};
    juce::BorderSize<int> drawableBorder;
    String text;
    juce::Path hitPath;
    bool hasHitPath = false;
};

} // namespace zeq
