#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zeq
{

// Pictures, vector drawings and fonts out of the mounted volumes (the resource archive above all),
// as objects of the UI library, with the process-wide caches that keep them. Message thread,
// except loadImageFile and loadImage without the high-resolution rule, which touch no cache.

// A path that does not start with a drive ("X:"), '/' or '$' names a file of the resource
// volume: "resource/assets/a.png" is "$Resource/resource/assets/a.png".
Path resourcePath(const Path& path);

// The cache key of a path: the hash of its text exactly as given.
juce::int64 imageCacheKey(const Path& path);

// The "@nx" variants the high-resolution rule tries, from the display scale n down to 2; none
// below a display scale of 2. "a/b.png" gives "a/b@2x.png" for 2.
std::vector<Path> highResolutionCandidates(const Path& path, int displayScale);

// The image property a high-resolution picture carries, and the divisor widgets size by: its
// value, or 1 when absent.
extern const juce::Identifier scaleFactorProperty; // "__ScaleFactor"
int imageScaleFactor(const juce::Image& image);

// One image file, no variants and no cache; an invalid image for a missing file, a folder, a
// volume without streams or data no image format reads.
juce::Image loadImageFile(const Path& path);
// With allowHighResolution, the first existing "@nx" variant for the display scale (marked with
// its scale), else the plain file. On the message thread the display scale is recomputed first.
juce::Image loadImage(const Path& path, bool allowHighResolution);
// loadImage through the UI library's image cache, keyed by imageCacheKey (the flag is not part
// of the key); invalid images are not cached.
juce::Image loadCachedImage(const Path& path, bool allowHighResolution);

// A drawable parsed from an SVG file; null when there is no stream or the text is not XML.
std::unique_ptr<juce::Drawable> loadDrawable(const Path& path);
// A fresh copy of the cached drawable (loaded on a miss); null, and nothing cached, on failure.
std::unique_ptr<juce::Drawable> getCachedDrawable(const Path& path);

// The cached typeface of a TrueType file for (path, useFreeType ? height : 0), created on a miss.
// With useFreeType the file's bytes are registered once per path with the FreeType faces (hinted
// from 3 to 5 pixels); without, the system typeface made from a copy of them. Null on failure,
// which is not cached.
juce::Typeface::Ptr getTypeface(const juce::String& fontPath, float height, bool useFreeType);
// The same lookup without loading: null when not cached.
juce::Typeface::Ptr findTypeface(const juce::String& fontPath, float height, bool useFreeType);
// A typeface in the UI library's own serialised form; not cached.
juce::Typeface::Ptr loadCustomTypeface(const Path& path);

} // namespace zeq
