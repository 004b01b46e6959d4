/*
 * Shows a picture sized to its logical dimensions and swaps in a second one on hover. Both
 * setImage() and setOverImage() have a path form that loads and then calls the image form, so
 * sizing and listener registration each happen in one place.
 */
#include "ui/displays/ImageDisplay.h"

#include "ui/resources/ResourceLoading.h"

namespace zeq
{

ImageDisplay::ImageDisplay()
{
    setName("ImageDisplay");
    setInterceptsMouseClicks(false, false);
}

ImageDisplay::ImageDisplay(const Path& path, bool useCache) : ImageDisplay()
{
    setImage(path, useCache);
}

ImageDisplay::ImageDisplay(const juce::Image& picture) : ImageDisplay()
{
    setImage(picture);
}

ImageDisplay::~ImageDisplay()
{
    if (overImage.isValid())
        juce::Desktop::getInstance().removeGlobalMouseListener(this);
}

juce::Image ImageDisplay::load(const Path& path, bool useCache)
{
    return useCache ? loadCachedImage(path, true) : loadImage(path, true);
}

void ImageDisplay::setImage(const juce::Image& picture)
{
    image = picture;
    updateSize();
    repaint();
}

void ImageDisplay::setImage(const Path& path, bool useCache)
{
    setImage(load(path, useCache));
}

void ImageDisplay::setOverImage(const juce::Image& picture)
{
    // The test looks at the old picture, so it must run before the assignment; otherwise the
    // listener could be left registered or be added twice.
    if (overImage.isValid())
        juce::Desktop::getInstance().removeGlobalMouseListener(this);
    overImage = picture;
    if (overImage.isValid())
    {
        juce::Desktop::getInstance().addGlobalMouseListener(this);
        repaint();
    }
}

void ImageDisplay::setOverImage(const Path& path, bool useCache)
{
    setOverImage(load(path, useCache));
}

void ImageDisplay::updateSize()
{
    // An invalid picture leaves the size as it was. A 200 x 100 picture with scale factor 2 gives
    // 100 x 50.
    if (image.isValid())
    {
        const int s = imageScaleFactor(image);
        setSize(image.getWidth() / s, image.getHeight() / s);
    }
    setInterceptsMouseClicks(false, false);
}

void ImageDisplay::paint(juce::Graphics& g)
{
    const juce::Image& picture = (mouseOver && overImage.isValid()) ? overImage : image;
    if (!picture.isValid())
        return;
    g.setOpacity(opacity);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImageWithin(picture, 0, 0, getWidth(), getHeight(), placement, false);
}

void ImageDisplay::mouseMove(const juce::MouseEvent& e)
{
    if (juce::Component::getNumCurrentlyModalComponents() == 0)
    {
        // Global events can come from other components, so the test uses screen coordinates.
        const bool inside = getScreenBounds().contains(e.getScreenPosition());
        if (inside != mouseOver)
        {
            mouseOver = inside;
            repaint();
        }
    }
    else if (mouseOver)
    {
        // While a modal component is up, the hover picture is dropped wherever the pointer is.
        mouseOver = false;
        repaint();
    }
}

} // namespace zeq
