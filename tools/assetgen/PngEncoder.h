#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zeq::assets
{

// PNG bytes of an image at full compression. With indexed set, the colours are reduced to a
// palette of at most 256 (exact when the picture has no more), which keeps film strips small.
juce::MemoryBlock encodePng(const juce::Image& image, bool indexed);

} // namespace zeq::assets
