#pragma once

// Writes a snapshot picture into the build tree, replacing an older one.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeqtest
{

inline bool writeSnapshot(const juce::Image& image, const juce::File& folder, const char* name)
{
    folder.createDirectory();
    const auto file = folder.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

} // namespace zeqtest
