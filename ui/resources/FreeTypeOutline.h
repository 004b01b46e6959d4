#pragma once

#include <juce_graphics/juce_graphics.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace zeq
{

// A FreeType glyph outline as a path in the outline's own units, contour by contour as FreeType's
// decomposer walks it; false for a contour that starts on a cubic control point or holds a cubic
// control point without its partner.
bool freeTypeOutlineToPath(const FT_Outline& outline, juce::Path& path);

} // namespace zeq
