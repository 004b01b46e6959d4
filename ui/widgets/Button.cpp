/*
 * Implements a button whose picture setters load the images, choose the image mode and resize the
 * component, while paintButton() later draws by that mode. The picture modes share the six slots
 * of images; a setter fills just the slots its own mode reads, so others may still hold pictures
 * of an earlier mode. Single pictures and strips go through paintImage(), which asks the functions
 * of ButtonImages for slot, frame and rectangles. The last setter that changes the mode decides
 * the face, setText() included.
 */
#include "ui/widgets/Button.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/ButtonImages.h"

namespace zeq
{

namespace
{

// The numbers must follow the order of ButtonImage, because paintImage() casts its values straight
// to indices into images.
enum Slot
{
    offSlot = 0,
    offOverSlot = 1,
    onOverSlot = 2,
    onSlot = 3,
    alternateOnSlot = 4,
    alternateOnDownSlot = 5
};

juce::Image load(const String& path)
{
    return loadCachedImage(Path(path), true);
}

// Changes the drawable in place and hands it back. Null passes through, and painting then skips
// it.
std::unique_ptr<juce::Drawable> recoloured(std::unique_ptr<juce::Drawable> drawable, juce::Colour colour)
{
    if (drawable != nullptr)
        drawable->replaceColour(juce::Colour(0xff000000u), colour);
    return drawable;
}

} // namespace

// With an empty text the button stays in its initial mode, lookAndFeelToggle.
Button::Button(const juce::String& buttonText, const juce::String& tooltip)
    : juce::TextButton(buttonText, tooltip)
{
    setWantsKeyboardFocus(false);
    if (buttonText.isNotEmpty())
        setText(String::fromJuce(buttonText));
}

Button::~Button() = default;

// ----- setters -----------------------------------------------------------------------------------------

void Button::sizeToImages(std::initializer_list<const juce::Image*> loaded)
{
    // The off picture's scale divides the largest width and height of the set, so the pictures are
    // expected to share one scale. With 200 x 80 and 220 x 80 at scale 2 the button becomes 110 x
    // 40.
    const int scale = juce::jmax(1, imageScaleFactor(images[offSlot]));
    int w = 0;
    int h = 0;
    for (const juce::Image* image : loaded)
    {
        w = juce::jmax(w, image->getWidth());
        h = juce::jmax(h, image->getHeight());
    }
    setSize(w / scale, h / scale);
    repaint();
}

void Button::sizeToStrip(int frameCount)
{
    const juce::Image& strip = images[offSlot];
    const int scale = juce::jmax(1, imageScaleFactor(strip));
    const int frames = juce::jmax(1, frameCount);
    // Frames are stacked from top to bottom: a 60 x 120 strip of 3 frames at scale 2 gives a
    // button of 30 x 20.
    setSize(strip.getWidth() / scale, strip.getHeight() / frames / scale);
    repaint();
}

void Button::setImage(const String& path, juce::Colour overlay)
{
    images[offSlot] = load(path);
    setColour(overlayColourId, overlay);
    imageMode = overlayImage;
    sizeToImages({&images[offSlot]});
}

void Button::setImageStrip(const String& path, int frameCount)
{
    // Offsets left from an earlier strip would otherwise still choose the rows; when empty, the
    // frame number multiplies the frame height.
    frameOffsets.clear();
    images[offSlot] = load(path);
    // Counts of 2, 3 and 4 land on the strip modes 7, 8 and 9; paintImage() subtracts textImage
    // again to get the count back.
    imageMode = textImage + frameCount;
    sizeToStrip(frameCount);
}

void Button::setImageStrip(const String& path, const int* offsets, int count)
{
    // The offsets are copied, so the caller's array may go after the call. They count rows of the
    // picture itself, not logical pixels.
    frameOffsets.assign(offsets, offsets + juce::jmax(0, count));
    images[offSlot] = load(path);
    imageMode = textImage + count;
    sizeToStrip(count);
}

void Button::setToggleImages(const String& offPath, const String& onPath)
{
    images[offSlot] = load(offPath);
    images[onSlot] = load(onPath);
    imageMode = toggleImages;
    sizeToImages({&images[offSlot], &images[onSlot]});
}

void Button::setToggleImages(const juce::Image& off, const juce::Image& on)
{
    images[offSlot] = off;
    images[onSlot] = on;
    imageMode = toggleImages;
    sizeToImages({&images[offSlot], &images[onSlot]});
}

void Button::setThreeStateImages(const String& offPath, const String& onPath, const String& overPath)
{
    images[offSlot] = load(offPath);
    images[onSlot] = load(onPath);
    images[offOverSlot] = load(overPath);
    imageMode = threeStateImages;
    sizeToImages({&images[offSlot], &images[onSlot], &images[offOverSlot]});
}

void Button::setThreeStateImages(const juce::Image& off, const juce::Image& on, const juce::Image& over)
{
    images[offSlot] = off;
    images[onSlot] = on;
    images[offOverSlot] = over;
    imageMode = threeStateImages;
    // Unlike in the overload with paths, the over picture has no say in the size; if it is larger,
    // painting reduces it to fit. setImages() treats its two over pictures the same way.
    sizeToImages({&images[offSlot], &images[onSlot]});
}

void Button::setImages(const juce::Image& off, const juce::Image& on, const juce::Image& offOver,
                       const juce::Image& onOver)
{
    images[offSlot] = off;
    images[onSlot] = on;
    images[offOverSlot] = offOver;
    images[onOverSlot] = onOver;
    imageMode = fourStateImages;
    sizeToImages({&images[offSlot], &images[onSlot]});
}

void Button::setPressedImages(const String& offPath, const String& onPath, const String& offPressedPath,
                              const String& onPressedPath)
{
    images[offSlot] = load(offPath);
    images[alternateOnSlot] = load(onPath);
    // In this mode the on slot holds the off-pressed picture, since buttonImageFor() answers "on"
    // for an off button held down and uses the alternate slots for a toggled one.
    images[onSlot] = load(offPressedPath);
    images[alternateOnDownSlot] = load(onPressedPath);
    imageMode = pressedImages;
    sizeToImages({&images[offSlot], &images[alternateOnSlot], &images[onSlot], &images[alternateOnDownSlot]});
}

void Button::setDrawables(const DrawableStyle& style, bool withBackground)
{
    const Path normalPath(style.normalPath);
    normalDrawable = getCachedDrawable(normalPath);
    onDrawable =
        style.onPath.isEmpty() ? getCachedDrawable(normalPath) : getCachedDrawable(Path(style.onPath));
    // Fetched separately from the normal drawable: each pointer owns its object, and recolouring
    // one must not change the other.
    overDrawable = getCachedDrawable(normalPath);
    normalDrawable = recoloured(std::move(normalDrawable), style.normalColour);
    onDrawable = recoloured(std::move(onDrawable), style.hasOnColour ? style.onColour : style.normalColour);
    overDrawable =
        recoloured(std::move(overDrawable), style.hasOverColour ? style.overColour : style.normalColour);
    drawablePlacement = style.placement;
    drawableBorder = style.border;
    imageMode = withBackground ? drawablesWithBackground : drawablesOnly;
    setSize(style.width, style.height);
    repaint();
}

// The path is in the button's own coordinates and is not scaled when the button is resized.
void Button::setHitTestPath(const juce::Path& path)
{
    hitPath = path;
    hasHitPath = true;
}

// Called after a picture setter, this replaces the picture by text. The slots keep their images,
// so setImageMode() can switch back.
void Button::setText(const String& newText)
{
    text = newText;
    setButtonText(newText.toJuce());
    imageMode = textImage;
}

// Neither loads nor resizes, so the slots of the new mode must be filled beforehand. A number
// outside ImageMode paints the off picture.
void Button::setImageMode(int mode)
{
    imageMode = mode;
    repaint();
}

// ----- mouse -------------------------------------------------------------------------------------------

void Button::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && !e.mods.isRightButtonDown())
        juce::TextButton::mouseDown(e);
}

void Button::mouseUp(const juce::MouseEvent& e)
{
    // The event of a release still carries the button that was let go, so the same test as in
    // mouseDown() holds here.
    if (e.mods.isLeftButtonDown() && !e.mods.isRightButtonDown())
        juce::TextButton::mouseUp(e);
}

bool Button::hitTest(int x, int y)
{
    if (hasHitPath)
        return hitPath.contains(static_cast<float>(x), static_cast<float>(y), 1.0f);
    return juce::TextButton::hitTest(x, y);
}

// ----- painting ----------------------------------------------------------------------------------------

bool Button::isActive(bool down) const
{
    // A toggling button counts as active by its state alone, so holding it down does not tint it
    // before the click toggles it; any other button is active while held.
    return getClickingTogglesState() ? getToggleState() : down;
}

void Button::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    switch (imageMode)
    {
    case lookAndFeelToggle:
        // The look-and-feel may be inherited from a parent or replaced at run time, so its type is
        // tested at each paint, with JUCE's own drawing as the fallback.
        if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
            lnf->drawButtonAsToggle(g, *this, highlighted, down);
        else
            juce::TextButton::paintButton(g, highlighted, down);
        return;
    case textImage:
    {
        auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel());
        paintButtonText(g, highlighted, down, lnf != nullptr ? lnf->getDefaultFont() : juce::Font(15.0f));
        return;
    }
    case drawablesOnly:
    case drawablesWithBackground:
    {
        const bool onOrDown = getToggleState() || down;
        if (imageMode == drawablesWithBackground)
            getLookAndFeel().drawButtonBackground(
                g, *this,
                findColour(onOrDown ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
                highlighted, down);
        // On and pressed share one drawable and win over hovering, so the over drawable appears
        // only on a button that is off and not held.
        const juce::Drawable* drawable =
            onOrDown ? onDrawable.get() : (highlighted ? overDrawable.get() : normalDrawable.get());
        if (drawable != nullptr)
            drawable->drawWithin(g, drawableBorder.subtractedFrom(getLocalBounds()).toFloat(),
                                 drawablePlacement, isEnabled() ? 1.0f : 0.25f);
        return;
    }
    default:
        paintImage(g, highlighted, down);
        return;
    }
}

void Button::paintImage(juce::Graphics& g, bool highlighted, bool down)
{
    const ButtonPaintState state{getToggleState(), down, highlighted};
    const bool strip = imageMode >= twoFrameStrip && imageMode <= fourFrameStrip;
    const int frameCount = strip ? imageMode - textImage : 1;
    // A strip keeps all its frames in the off slot, so its state picks a frame instead of a slot.
    const juce::Image& image =
        strip ? images[offSlot] : images[static_cast<int>(buttonImageFor(imageMode, state))];

    // drawImage() uses the opacity of the current colour, so an opaque one is set before the
    // picture is drawn.
    g.setColour(juce::Colour(0xff000000u));
    if (image.isValid())
    {
        const int frame = strip ? buttonStripFrame(frameCount, state) : 0;
        // A single picture gets an empty list, because frameOffsets may still hold those of an
        // earlier strip and would shift it.
        const auto source = buttonImageSource(image.getWidth(), image.getHeight(), frameCount, frame,
                                              strip ? frameOffsets : std::vector<int>());
        const auto destination = buttonImageDestination(source, getLocalBounds());
        if (!destination.isEmpty())
            g.drawImage(image, destination.getX(), destination.getY(), destination.getWidth(),
                        destination.getHeight(), source.getX(), source.getY(), source.getWidth(),
                        source.getHeight());
    }

    // Drawn after the picture so that it lies on top, and over the whole button even where the
    // picture is smaller.
    if (imageMode == overlayImage && isActive(down))
    {
        g.setColour(findColour(overlayColourId).withAlpha(0.5f));
        g.fillRect(getLocalBounds());
    }
}

void Button::paintButtonText(juce::Graphics& g, bool highlighted, bool down, juce::Font font)
{
    const bool onOrDown = getToggleState() || down;
    getLookAndFeel().drawButtonBackground(
        g, *this,
        findColour(onOrDown ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
        highlighted, down);

    g.setFont(font);
    g.setColour(findColour(onOrDown ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                    .withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));

    // Laid out as the UI library lays out button text.
    const int yIndent = juce::jmin(4, proportionOfHeight(0.3f));
    const int cornerSize = juce::jmin(getHeight(), getWidth()) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin(fontHeight, 2 + cornerSize / (isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin(fontHeight, 2 + cornerSize / (isConnectedOnRight() ? 4 : 2));
    const int textWidth = getWidth() - leftIndent - rightIndent;
    // On a very narrow button the indents use up the width, and just the background is drawn.
    if (textWidth > 0)
        g.drawFittedText(getButtonText(), leftIndent, yIndent, textWidth, getHeight() - yIndent * 2,
                         juce::Justification::centred, 2);
}

} // namespace zeq
