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
