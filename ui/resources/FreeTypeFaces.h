#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace zeq
{

// Font files registered by name and turned into typefaces of the UI library: outlines and
// kerning read with FreeType, glyphs auto-hinted by FreeType for one exact pixel height inside
// [minimumHintedHeight, maximumHintedHeight], scaled outlines for every other height.

// Opens the data as a FreeType face; a scalable one is registered under name (the data is kept
// alive by the registry). An unreadable or bitmap-only face registers nothing. A second
// registration of a name adds another entry; lookups use the first. renderingFlag changes nothing.
void addFreeTypeFace(const juce::String& name, float minimumHintedHeight, float maximumHintedHeight, bool renderingFlag,
                     std::shared_ptr<const juce::MemoryBlock> fontData);

// A typeface of the first entry registered as name for this height, or null for an unknown name.
juce::Typeface::Ptr createFreeTypeTypeface(const juce::String& name, float height);

// How many entries are registered as name.
int freeTypeFaceCount(const juce::String& name);

// The face metrics the typeface scales are worked out from.
struct FaceMetrics
{
    int unitsPerEm = 0;
    int yMin = 0, yMax = 0;          // bounding box of all glyphs, font units
    int ascender = 0, descender = 0; // descender is negative
};

struct FaceScales
{
    float glyph = 0.0f;   // outline units to the typeface's unit height
    float kerning = 0.0f; // kerning units to the typeface's unit height
};

// Scaled outlines in font units.
FaceScales unhintedScales(const FaceMetrics& m);
// Hinted outlines in 26.6 pixel units of a face set to 0.854 of the height.
FaceScales hintedScales(float height);
// The character size a hinted face is set to, in 26.6 units.
long hintedCharSize(float height);
// The font height to point size factor of a face.
float heightToPointsFactor(const FaceMetrics& m);
// Whether a face serves a font of that height: a hinted face only its own height, an unhinted one
// every height below 1 or outside the hinted range.
bool servesHeight(bool hinted, float fontHeight, float faceHeight, float minimumHinted, float maximumHinted);

} // namespace zeq
