/*
 * Loads pictures, SVG drawings and typefaces through streams of the mounted volumes and keeps most
 * results in process-wide caches. Relative paths go through resourcePath for reading, while cache
 * keys use the path as given. The cached image route looks in JUCE's image cache, then tries the
 * variants for the display scale, then the plain file. Drawables are cached as originals and
 * handed out as copies; typefaces are cached by path and height and built by the FreeType registry
 * or by JUCE. Null or invalid results are not cached, so the next call tries again.
 */
#include "ui/resources/ResourceLoading.h"

#include "ui/resources/DisplayScale.h"
#include "ui/resources/FreeTypeFaces.h"
#include "utils/xml/JuceStreams.h"
#include "utils/xml/Streams.h"

#include <map>

namespace zeq
{

const juce::Identifier scaleFactorProperty("__ScaleFactor");

namespace
{

// Holding the message manager lock counts as being on the message thread, so loadImage recomputes
// the scale there too.
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread()
           || juce::MessageManager::existsAndIsLockedByCurrentThread();
}

// Drawables by path hash, kept until shutdown.
class DrawableCache : public juce::DeletedAtShutdown
{
public:
    static DrawableCache& instance()
    {
        if (current == nullptr)
            current = new DrawableCache();
        return *current;
    }
    ~DrawableCache() override
    {
        drawables.clear();
        // Cleared so that a later instance() builds a new cache instead of returning the deleted
        // one.
        current = nullptr;
    }

    std::map<juce::int64, std::shared_ptr<juce::Drawable>> drawables;

private:
    DrawableCache() = default;
    static inline DrawableCache* current = nullptr;
};

// Typefaces by (font path, height), ordered by path then height, kept until shutdown.
class TTFonts : public juce::DeletedAtShutdown
{
public:
    static TTFonts& instance()
    {
        if (current == nullptr)
            current = new TTFonts();
        return *current;
    }
    // Lets findTypeface look without creating the cache.
    static TTFonts* existing() { return current; }
    ~TTFonts() override
    {
        typefaces.clear();
        current = nullptr;
    }

    std::map<std::pair<juce::String, float>, juce::Typeface::Ptr> typefaces;

private:
    TTFonts() = default;
    static inline TTFonts* current = nullptr;
};

std::unique_ptr<InputStream> openStream(const Path& path)
{
    return std::unique_ptr<InputStream>(resourcePath(path).createInputStream());
}

} // namespace

Path resourcePath(const Path& path)
{
    if (path.isAbsolute())
        return path;
    return Path("$Resource").child(path);
}

// The path is not resolved first, so "a.png" and "$Resource/a.png" name one file but get separate
// cache entries.
juce::int64 imageCacheKey(const Path& path)
{
    return path.toJuce().hashCode64();
}

std::vector<Path> highResolutionCandidates(const Path& path, int displayScale)
{
    std::vector<Path> out;
    const Path folder = path.parent();
    const String stem = path.fileNameWithoutExtension();
    const String extension = path.extension();
    for (int n = displayScale; n >= 2; --n)
    {
        const std::string name = std::string(stem.view()) + "@" + std::to_string(n) + "x" + std::string(extension.view());
        out.push_back(folder.view().empty() ? Path(name.c_str()) : folder.child(Path(name.c_str())));
    }
    return out;
}

int imageScaleFactor(const juce::Image& image)
{
    if (!image.isValid())
        return 1;
    const auto* properties = const_cast<juce::Image&>(image).getProperties();
    const auto* value = properties != nullptr ? properties->getVarPointer(scaleFactorProperty) : nullptr;
    const int scale = value != nullptr ? static_cast<int>(*value) : 1;
    // Zero or negative values fall back to 1, since widgets divide by the result.
    return scale > 0 ? scale : 1;
}

juce::Image loadImageFile(const Path& path)
{
    const Path file = resourcePath(path);
    const PathInfo facts = file.info();
    if (!facts.exists || facts.isFolder)
        return {};
    InputStream* stream = file.createInputStream();
    if (stream == nullptr)
        return {};
    JuceInputStream adapter(stream, true);
    return juce::ImageFileFormat::loadFrom(adapter);
}

juce::Image loadImage(const Path& path, bool allowHighResolution)
{
    if (!allowHighResolution)
        return loadImageFile(path);
    const double scale = onMessageThread() ? DisplayScale::recompute() : DisplayScale::current();
    if (scale < 2.0)
        return loadImageFile(path);
    // The scale is already whole, as both the initial 1.0 and the rounding in recompute ensure, so
    // the cast loses nothing.
    const int n = static_cast<int>(scale);
    const auto candidates = highResolutionCandidates(path, n);
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        juce::Image image = loadImageFile(candidates[i]);
        if (image.isValid())
        {
            // Candidates run from n downwards, so with n = 3 a hit at i = 1 is the "@2x" file and
            // is marked 2.
            if (auto* properties = image.getProperties())
                properties->set(scaleFactorProperty, n - static_cast<int>(i));
            return image;
        }
    }
    return loadImageFile(path);
}

juce::Image loadCachedImage(const Path& path, bool allowHighResolution)
{
    const auto key = imageCacheKey(path);
    // A hit returns before the flag or the display scale is looked at, so while an image stays
    // cached its first load decides which variant later calls get.
    juce::Image image = juce::ImageCache::getFromHashCode(key);
    if (image.isValid())
        return image;
    image = loadImage(path, allowHighResolution);
    if (image.isValid())
        juce::ImageCache::addImageToCache(image, key);
    return image;
}

std::unique_ptr<juce::Drawable> loadDrawable(const Path& path)
{
    auto stream = openStream(path);
    if (stream == nullptr)
        return nullptr;
    const String text = stream->readAll();
    juce::XmlDocument document(text.toJuce());
    const auto root = document.getDocumentElement();
    if (root == nullptr)
        return nullptr;
    return juce::Drawable::createFromSVG(*root);
}

std::unique_ptr<juce::Drawable> getCachedDrawable(const Path& path)
{
    auto& cache = DrawableCache::instance().drawables;
    const auto key = imageCacheKey(path);
    auto found = cache.find(key);
    if (found == cache.end())
    {
        auto loaded = loadDrawable(path);
        if (loaded == nullptr)
            return nullptr;
        found = cache.emplace(key, std::shared_ptr<juce::Drawable>(std::move(loaded))).first;
    }
    // A JUCE drawable is a component with at most one parent, so each caller needs its own copy.
    return found->second->createCopy();
}

juce::Typeface::Ptr findTypeface(const juce::String& fontPath, float height, bool useFreeType)
{
    auto* fonts = TTFonts::existing();
    if (fonts == nullptr)
        return nullptr;
    // System typefaces share the key height 0, so requests for 12 and 20 find one entry. FreeType
    // ones are kept per height, scaled ones included.
    const auto found = fonts->typefaces.find({fontPath, useFreeType ? height : 0.0f});
    return found != fonts->typefaces.end() ? found->second : nullptr;
}

juce::Typeface::Ptr getTypeface(const juce::String& fontPath, float height, bool useFreeType)
{
    if (auto cached = findTypeface(fontPath, height, useFreeType))
        return cached;

    juce::Typeface::Ptr typeface;
    if (useFreeType && freeTypeFaceCount(fontPath) > 0)
    {
        // The file's bytes are registered already (another height): registering them again on
        // every miss would only pile up copies the registry never uses.
        typeface = createFreeTypeTypeface(fontPath, height);
    }
    else
    {
        auto stream = openStream(Path(String(fontPath.toStdString())));
        if (stream == nullptr)
            return nullptr;
        auto data = std::make_shared<juce::MemoryBlock>();
        // release gives up the stream so that the adapter is its one owner.
        JuceInputStream adapter(stream.release(), true);
        adapter.readIntoMemoryBlock(*data);
        if (useFreeType)
        {
            addFreeTypeFace(fontPath, 3.0f, 5.0f, true, data);
            // The registry takes no unreadable data, in which case the name is unknown here and
            // the result is null.
            typeface = createFreeTypeTypeface(fontPath, height);
        }
        else
        {
            typeface = juce::Typeface::createSystemTypefaceFor(data->getData(), data->getSize());
        }
    }
    if (typeface != nullptr)
        TTFonts::instance().typefaces[{fontPath, useFreeType ? height : 0.0f}] = typeface;
    return typeface;
}

juce::Typeface::Ptr loadCustomTypeface(const Path& path)
{
    InputStream* stream = resourcePath(path).createInputStream();
    if (stream == nullptr)
        return nullptr;
    JuceInputStream adapter(stream, true);
    // The constructor reads the whole typeface, so the adapter need not outlive this call.
    return new juce::CustomTypeface(adapter);
}

} // namespace zeq
