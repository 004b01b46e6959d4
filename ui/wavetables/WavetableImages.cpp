#include "ui/wavetables/WavetableImages.h"

#include "ui/resources/ResourceLoading.h"
#include "utils/files/Path.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace zeq
{

namespace
{

constexpr int tableWidth = 2048;
constexpr int maxRows = 128;

[[maybe_unused]] const bool installed = (WavetableImageReader::install(&WavetableImages::shared()), true);

} // namespace

WavetableImages& WavetableImages::shared()
{
    static WavetableImages reader;
    return reader;
}

bool WavetableImages::read(const String& path, std::vector<float>& values, std::uint32_t& width,
                           std::uint32_t& rows)
{
    juce::Image image = loadImage(Path(path), false);
    if (!image.isValid())
        return false;
    if (image.getWidth() != tableWidth || image.getHeight() > maxRows)
        image = image.rescaled(tableWidth, std::min(image.getHeight(), maxRows),
                               juce::Graphics::mediumResamplingQuality);
    width = static_cast<std::uint32_t>(image.getWidth());
    rows = static_cast<std::uint32_t>(image.getHeight());
    values.assign(static_cast<std::size_t>(width) * rows, 0.0f);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const juce::Colour c = pixels.getPixelColour(x, y);
            const float brightness =
                static_cast<float>(std::max({c.getRed(), c.getGreen(), c.getBlue()})) / 255.0f;
            values[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] =
                brightness * static_cast<float>(c.getAlpha());
        }
    return true;
}

} // namespace zeq
