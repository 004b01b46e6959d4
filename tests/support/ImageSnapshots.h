#pragma once

// Pictures of components for tests: drawn off screen, compared, and written as PNGs into the
// build tree to be looked at.

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <system_error>

namespace zeqtest
{

// The component painted (with its children) on a clear image of its size.
inline juce::Image renderComponent(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

// Whether two images of one size differ in any pixel.
inline bool imagesDiffer(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return true;
    return false;
}

// Whether a window's picture is mostly the plain grey fill (at least half of every seventh pixel
// of every seventh row), not its background with the controls over it.
inline bool mostlyTheGreyFill(const juce::Image& image)
{
    const juce::Colour grey(0xffd3d3d3);
    int greyPixels = 0;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            greyPixels += image.getPixelAt(x, y) == grey ? 1 : 0;
    return greyPixels >= image.getWidth() * image.getHeight() / 49 / 2;
}

// Writes the image as the PNG file name in folder (made when missing), replacing an older one.
inline bool writeSnapshot(const juce::Image& image, const juce::File& folder, const juce::String& name)
{
    // Tests running side by side make the same folder: one that another made first is no failure.
    std::error_code ignored;
    std::filesystem::create_directories(folder.getFullPathName().toStdString(), ignored);
    if (!folder.isDirectory())
        return false;
    const auto file = folder.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

} // namespace zeqtest
