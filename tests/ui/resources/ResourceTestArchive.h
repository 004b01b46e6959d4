/*
 * Builds a small zip archive in memory and mounts it as the resource volume, so loading tests run
 * against known files. Mounting and unmounting both throw away the global holders first, which
 * keeps one test's volumes out of the next. The archive is built once per program and has to
 * outlive every mount, because only its address and size are registered.
 */
#pragma once

#include "utils/files/EmbeddedResource.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace resourcetest
{

// Read from the host, so the tests that use it need this font installed.
inline const char* const latoLight = "/usr/share/fonts/truetype/lato/Lato-Light.ttf";

inline juce::MemoryBlock pngOf(int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// Copies the characters without a terminating zero, so the size is exactly that of the text.
inline juce::MemoryBlock textOf(const std::string& s)
{
    return juce::MemoryBlock(s.data(), s.size());
}

// A small archive: a picture with its "@2x" variant, one without, a folder, two vector drawings
// (one not XML), a font and a font that is not one.
inline const juce::MemoryBlock& testArchive()
{
    static const juce::MemoryBlock archive = []
    {
        juce::MemoryBlock font;
        juce::File(latoLight).loadFileAsData(font);
        const std::pair<const char*, juce::MemoryBlock> entries[] = {
            {"resource/assets/b_ab-a-off.png", pngOf(4, 2, juce::Colours::red)},
            {"resource/assets/b_ab-a-off@2x.png", pngOf(8, 4, juce::Colours::blue)},
            {"resource/assets/plain.png", pngOf(3, 3, juce::Colours::green)},
            {"resource/assets/sub/inner.png", pngOf(2, 2, juce::Colours::white)},
            {"resource/assets/icon.svg",
             textOf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                    "<rect x=\"1\" y=\"1\" width=\"8\" height=\"8\" fill=\"#000000\"/></svg>")},
            {"resource/assets/broken.svg", textOf("this is <not xml")},
            {"resource/fonts/Lato-Light.ttf", font},
            {"resource/fonts/Broken.ttf", textOf("not a font at all")},
        };
        juce::ZipFile::Builder builder;
        // Each entry is stored uncompressed (level 0). The builder takes ownership of the streams,
        // and every stream keeps its own copy of the data.
        for (const auto& [name, data] : entries)
            builder.addEntry(new juce::MemoryInputStream(data, true), 0, name, juce::Time());
        juce::MemoryOutputStream zip;
        builder.writeToStream(zip, nullptr);
        return zip.getMemoryBlock();
    }();
    return archive;
}

// Mounts the test archive as "Resource" and the host file system as "/".
inline void mountTestArchive()
{
    // Earlier holders are dropped so that their mounts do not linger. The archive is registered
    // before mounting because the mount call is not given the data itself.
    delete VFSHolder::instance();
    delete NativeResourceManagerHolder::instance();
    zeq::registerEmbeddedResource(testArchive().getData(), testArchive().getSize());
    VFSHolder::instance()->mountResourceArchive(zeq::String("com.test.resources"), true, zeq::Path("/x"));
    VFSHolder::instance()->mountDrives();
}

inline void unmountAll()
{
    delete VFSHolder::instance();
    delete NativeResourceManagerHolder::instance();
    // Clears the registered address, so nothing later can mount the archive by accident.
    zeq::registerEmbeddedResource(nullptr, 0);
}

} // namespace resourcetest
