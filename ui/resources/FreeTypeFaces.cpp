/*
 * Turns registered font data into JUCE typefaces whose outlines and kerning come from FreeType.
 * addFreeTypeFace checks the data and adds an entry to a shared registry; createFreeTypeTypeface
 * takes the first entry of a name and builds a hinted or an unhinted face, depending on the
 * height. initialise then opens the font, lets prepareFace choose load flags, kerning mode and
 * scales, and reads the kerning at once, while glyphs are converted one by one as JUCE asks for
 * them. Typefaces and registry share one FreeType library through a reference count.
 */
#include "ui/resources/FreeTypeFaces.h"

#include "ui/resources/FreeTypeOutline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zeq
{

FaceScales unhintedScales(const FaceMetrics& m)
{
    const float box = static_cast<float>(m.yMax - m.yMin);
    const float k = 1.0059625f * static_cast<float>(m.unitsPerEm) / box;
    return {k / static_cast<float>(m.unitsPerEm), k / static_cast<float>(m.ascender - m.descender)};
}

// s cancels out and leaves 1 / (64 * height). At height 4 the scale is 1/256, so one pixel, 64
// units in 26.6, becomes 0.25 of the unit height. Kerning comes in the same units, hence the same
// scale.
FaceScales hintedScales(float height)
{
    const float s = 0.854f * height;
    const float scale = (s / height) * (0.015625f / s);
    return {scale, scale};
}

// Height 4 gives 0.854 * 4 * 64 = 218.6, rounded to 219, or about 3.42 pixels.
long hintedCharSize(float height)
{
    return std::lround(0.854f * height * 64.0f);
}

float heightToPointsFactor(const FaceMetrics& m)
{
    return 0.99407285f * static_cast<float>(m.yMax - m.yMin) / static_cast<float>(m.unitsPerEm);
}

// Both bounds belong to the hinted side: with a range of 3 to 5, an unhinted face refuses 3, 4 and
// 5 but takes 2.9 and 12. A hinted face compares floats exactly, so one made for 4.0 does not
// serve 4.1.
bool servesHeight(bool hinted, float fontHeight, float faceHeight, float minimumHinted, float maximumHinted)
{
    if (hinted)
        return fontHeight == faceHeight;
    return fontHeight < 1.0f || fontHeight > maximumHinted || fontHeight < minimumHinted;
}

namespace
{

juce::Point<float> toPoint(const FT_Vector& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y)};
}

// Integer division drops the half unit towards zero: 3 and 4 give 3.
FT_Vector middle(const FT_Vector& a, const FT_Vector& b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

} // namespace

// Draws each contour from vStart through its points up to limit and back. Conic points are single
// control points, cubic ones come in pairs. On false, path may already hold earlier contours or
// part of the current one, so the caller must drop it.
bool freeTypeOutlineToPath(const FT_Outline& outline, juce::Path& path)
{
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c)
    {
        // contours holds the index of each contour's last point, so the next contour starts at
        // last + 1. An index below first would mean an empty contour.
        const int last = outline.contours[c];
        if (last < first)
            return false;
        auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };

        FT_Vector vStart = outline.points[first];
        const FT_Vector vLast = outline.points[last];
        int limit = last;
        int point = first;
        if (tag(first) == FT_CURVE_TAG_CUBIC)
            return false;
        if (tag(first) == FT_CURVE_TAG_CONIC)
        {
            if (tag(last) == FT_CURVE_TAG_ON)
            {
                // The last point is on the curve and becomes the start; limit steps back so that
                // it is not drawn a second time.
                vStart = vLast;
                --limit;
            }
            else
            {
                // Neither end is on the curve, so the contour starts at the implied point halfway
                // between them.
                vStart = middle(vStart, vLast);
            }
            // Stepping back lets the loop read the first point again, as a control point. Four
            // conic points 0 to 3 thus give four quadratics, the last from control 3 back to
            // vStart.
            --point;
        }

        path.startNewSubPath(toPoint(vStart));
        bool closed = false;
        while (point < limit && !closed)
        {
            ++point;
            const char t = tag(point);
            if (t == FT_CURVE_TAG_ON)
            {
                path.lineTo(toPoint(outline.points[point]));
                continue;
            }
            if (t == FT_CURVE_TAG_CONIC)
            {
                FT_Vector control = outline.points[point];
                for (;;)
                {
                    if (point < limit)
                    {
                        ++point;
                        const FT_Vector vec = outline.points[point];
                        const char t2 = tag(point);
                        if (t2 == FT_CURVE_TAG_ON)
                        {
                            path.quadraticTo(toPoint(control), toPoint(vec));
                            break;
                        }
                        if (t2 != FT_CURVE_TAG_CONIC)
                            return false;
                        // Two conic points in a row imply an on-curve point halfway between them;
                        // the second then becomes the control of the next quadratic.
                        const FT_Vector mid = middle(control, vec);
                        path.quadraticTo(toPoint(control), toPoint(mid));
                        control = vec;
                        continue;
                    }
                    path.quadraticTo(toPoint(control), toPoint(vStart));
                    closed = true;
                    break;
                }
                continue;
            }
            // A cubic segment takes two control points.
            if (point + 1 > limit || tag(point + 1) != FT_CURVE_TAG_CUBIC)
                return false;
            const FT_Vector c1 = outline.points[point];
            const FT_Vector c2 = outline.points[point + 1];
            point += 2;
            // With last at 2 and cubic points 1 and 2, point is now 3, past limit, and the curve
            // ends at vStart instead of a stored point.
            if (point <= limit)
            {
                path.cubicTo(toPoint(c1), toPoint(c2), toPoint(outline.points[point]));
                continue;
            }
            path.cubicTo(toPoint(c1), toPoint(c2), toPoint(vStart));
            closed = true;
        }
        path.closeSubPath();
        first = last + 1;
    }
    return true;
}

namespace
{

// One FreeType library for all faces; it lives while the registry or any typeface holds it.
class FreeTypeLibrary : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FreeTypeLibrary>;

    static Ptr get()
    {
        static std::mutex creation;
        std::lock_guard<std::mutex> l(creation);
        if (current == nullptr)
            current = new FreeTypeLibrary();
        return current;
    }

    ~FreeTypeLibrary() override
    {
        if (library != nullptr)
            FT_Done_FreeType(library);
        if (current == this)
            current = nullptr;
    }

    FT_Library handle() const { return library; }

private:
    FreeTypeLibrary()
    {
        // A failed start leaves a null handle, which addFreeTypeFace and initialise test before
        // use.
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }

    FT_Library library = nullptr;
    // A plain pointer that does not count as a reference, or the library could not end with its
    // last user.
    static inline FreeTypeLibrary* current = nullptr;
};

struct FaceEntry
{
    juce::String name;
    float minimumHinted;
    float maximumHinted;
    std::shared_ptr<const juce::MemoryBlock> data;
};

class FreeTypeFacesImplementation : public juce::DeletedAtShutdown
{
public:
    static FreeTypeFacesImplementation& instance()
    {
        // The acquire load pairs with the release store below, so a thread that sees the pointer
        // also sees the finished object. The second load, under the lock, stops two threads from
        // both creating one.
        if (auto* p = current.load(std::memory_order_acquire))
            return *p;
        static std::mutex creation;
        std::lock_guard<std::mutex> l(creation);
        auto* p = current.load(std::memory_order_acquire);
        if (p == nullptr)
        {
            p = new FreeTypeFacesImplementation();
            current.store(p, std::memory_order_release);
        }
        return *p;
    }

    ~FreeTypeFacesImplementation() override
    {
        entries.clear();
        library = nullptr;
        current.store(nullptr, std::memory_order_release);
    }

    FreeTypeLibrary::Ptr library = FreeTypeLibrary::get();
    std::vector<FaceEntry> entries;

    // The returned pointer can go stale when entries grows, so it must be used before another face
    // is added.
    const FaceEntry* find(const juce::String& name) const
    {
        for (const auto& e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    }

private:
    FreeTypeFacesImplementation() = default;
    static inline std::atomic<FreeTypeFacesImplementation*> current{nullptr};
};

std::uint16_t be16(const FT_Byte* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The glyph pairs a TrueType 'kern' table lists in its horizontal format-0 subtables; false when
// the face has no such table or one this reader does not know.
bool kernTablePairs(FT_Face face, std::set<std::pair<FT_UInt, FT_UInt>>& pairs)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4)
        return false;
    std::vector<FT_Byte> table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0)
        return false;
    if (be16(table.data()) != 0)
        return false; // the Apple layout: walk every pair instead
    const int subtables = be16(table.data() + 2);
    // The table header takes 4 bytes and each subtable header 6: version, size and coverage, whose
    // high byte is the format.
    std::size_t at = 4;
    for (int s = 0; s < subtables; ++s)
    {
        if (at + 6 > length)
            return false;
        const std::size_t size = be16(table.data() + at + 2);
        const std::uint16_t coverage = be16(table.data() + at + 4);
        const int format = coverage >> 8;
        if (format != 0)
            return false;
        // Bit 0 of coverage marks horizontal kerning and bit 2 cross-stream kerning, which moves
        // glyphs across the line and is skipped.
        if ((coverage & 1) != 0 && (coverage & 4) == 0)
        {
            if (at + 14 > length)
                return false;
            const int count = be16(table.data() + at + 6);
            // Pairs follow 14 bytes of headers, 6 bytes each: left glyph, right glyph, value.
            // Three pairs in a subtable at 4 take bytes 18 to 35. The value is not read here
            // because addPair asks FreeType for it in the chosen units.
            std::size_t p = at + 14;
            if (p + static_cast<std::size_t>(count) * 6 > length)
                return false;
            for (int i = 0; i < count; ++i, p += 6)
                pairs.insert({be16(table.data() + p), be16(table.data() + p + 2)});
        }
        // A size below the header's own would not carry at past that header; zero would read the
        // same subtable again.
        if (size < 6)
            return false;
        at += size;
    }
    return true;
}

// initialise is separate from the constructor because it calls the virtual prepareFace, which
// would not reach the derived class during construction.
class FreeTypeFace : public juce::CustomTypeface
{
public:
    FreeTypeFace(const FaceEntry& entry, FreeTypeLibrary::Ptr lib)
        : library(std::move(lib)), data(entry.data), minimumHinted(entry.minimumHinted),
          maximumHinted(entry.maximumHinted)
    {
    }

    ~FreeTypeFace() override
    {
        if (face != nullptr)
            FT_Done_Face(face);
    }

    // Opens the face, sets its scales and characteristics and reads its kerning.
    void initialise()
    {
        clear();
        if (face != nullptr)
            FT_Done_Face(face), face = nullptr;
        if (library == nullptr || library->handle() == nullptr || data == nullptr)
            return;
        if (FT_New_Memory_Face(library->handle(), static_cast<const FT_Byte*>(data->getData()),
                               static_cast<FT_Long>(data->getSize()), 0, &face) != 0)
        {
            face = nullptr;
            return;
        }
        // A font without a Unicode map falls back on its first map; with none at all the face is
        // closed and stays null, so no glyph loads.
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
            if (face->num_charmaps < 1 || FT_Set_Charmap(face, face->charmaps[0]) != 0)
            {
                FT_Done_Face(face);
                face = nullptr;
                return;
            }

        // prepareFace needs metrics, and readKerning needs the mode and scales that prepareFace
        // sets, so this order must hold.
        metrics = {face->units_per_EM, static_cast<int>(face->bbox.yMin), static_cast<int>(face->bbox.yMax),
                   face->ascender, face->descender};
        prepareFace();
        setCharacteristics(juce::String(face->family_name != nullptr ? face->family_name : ""),
                           static_cast<float>(metrics.yMax) / static_cast<float>(metrics.yMax - metrics.yMin),
                           (face->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                           (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0, 0);
        if (FT_HAS_KERNING(face))
            readKerning();
    }

    bool isSuitableForFont(const juce::Font& font) const override
    {
        return servesHeight(false, font.getHeight(), 0.0f, minimumHinted, maximumHinted);
    }

    float getHeightToPointsFactor() const override { return face != nullptr ? heightToPointsFactor(metrics) : 1.0f; }

protected:
    virtual void prepareFace()
    {
        loadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP;
        kerningMode = FT_KERNING_UNSCALED;
        scales = unhintedScales(metrics);
    }

    bool loadGlyphIfPossible(juce::juce_wchar character) override
    {
        if (face == nullptr)
            return false;
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
        if (index == 0 || FT_Load_Glyph(face, index, static_cast<FT_Int32>(loadFlags)) != 0)
            return false;
        juce::Path outline;
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || !freeTypeOutlineToPath(face->glyph->outline, outline))
            return false;
        // FreeType's y axis points up and JUCE's down, hence the negative y scale.
        outline.applyTransform(juce::AffineTransform::scale(scales.glyph, -scales.glyph));
        addGlyph(character, outline, static_cast<float>(face->glyph->metrics.horiAdvance) * scales.glyph);
        return true;
    }

    FT_Face face = nullptr;
    FaceMetrics metrics;
    FaceScales scales;
    unsigned loadFlags = 0;
    FT_UInt kerningMode = FT_KERNING_UNSCALED;

private:
    void addPair(FT_ULong c1, FT_UInt g1, FT_ULong c2, FT_UInt g2)
    {
        FT_Vector k{};
        if (FT_Get_Kerning(face, g1, g2, kerningMode, &k) == 0 && k.x != 0)
            addKerningPair(static_cast<juce::juce_wchar>(c1), static_cast<juce::juce_wchar>(c2),
                           static_cast<float>(k.x) * scales.kerning);
    }

    // Every non-zero kerning of two mapped characters. The pairs come from the kerning table
    // itself, so only listed glyph pairs are asked for; a face whose table this cannot read is
    // walked pair by pair over its whole character map.
    void readKerning()
    {
        std::vector<std::pair<FT_ULong, FT_UInt>> mapped;
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
            mapped.push_back({c, glyph});

        std::set<std::pair<FT_UInt, FT_UInt>> glyphPairs;
        if (!kernTablePairs(face, glyphPairs))
        {
            for (const auto& [c1, g1] : mapped)
                for (const auto& [c2, g2] : mapped)
                {
                    FT_Vector k{};
                    if (FT_Get_Kerning(face, g1, g2, kerningMode, &k) != 0)
                        break;
                    if (k.x != 0)
                        addKerningPair(static_cast<juce::juce_wchar>(c1), static_cast<juce::juce_wchar>(c2),
                                       static_cast<float>(k.x) * scales.kerning);
                }
            return;
        }

        std::map<FT_UInt, std::vector<std::size_t>> charsOfGlyph; // positions in the map order
        for (std::size_t i = 0; i < mapped.size(); ++i)
            charsOfGlyph[mapped[i].second].push_back(i);
        std::vector<std::pair<std::size_t, std::size_t>> order;
        // Several characters can share a glyph, so a listed pair spreads to each combination: two
        // left characters and three right ones give six entries. Glyphs that no character maps to
        // are skipped.
        for (const auto& [left, right] : glyphPairs)
        {
            const auto l = charsOfGlyph.find(left);
            const auto r = charsOfGlyph.find(right);
            if (l == charsOfGlyph.end() || r == charsOfGlyph.end())
                continue;
            for (std::size_t a : l->second)
                for (std::size_t b : r->second)
                    order.push_back({a, b});
        }
        // In the order of the character map, as a walk over it would add them.
        std::sort(order.begin(), order.end());
        for (const auto& [a, b] : order)
            addPair(mapped[a].first, mapped[a].second, mapped[b].first, mapped[b].second);
    }

    // FreeType reads the font data in place without copying it, so data must outlive face. The
    // destructor body closes face before these members are released.
    FreeTypeLibrary::Ptr library;
    std::shared_ptr<const juce::MemoryBlock> data;
    float minimumHinted, maximumHinted;
};

class FreeTypeHintedFace : public FreeTypeFace
{
public:
    FreeTypeHintedFace(const FaceEntry& entry, FreeTypeLibrary::Ptr lib, float h)
        : FreeTypeFace(entry, std::move(lib)), height(h)
    {
    }

    bool isSuitableForFont(const juce::Font& font) const override
    {
        return servesHeight(true, font.getHeight(), height, 0.0f, 0.0f);
    }

    bool isHinted() const override { return true; }

protected:
    void prepareFace() override
    {
        // Zero width and resolutions mean the same width as height and 72 dpi, where a point
        // equals a pixel.
        FT_Set_Char_Size(face, 0, hintedCharSize(height), 0, 0);
        loadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT;
        kerningMode = FT_KERNING_DEFAULT;
        scales = hintedScales(height);
    }

private:
    float height;
};

} // namespace

void addFreeTypeFace(const juce::String& name, float minimumHintedHeight, float maximumHintedHeight, bool,
                     std::shared_ptr<const juce::MemoryBlock> fontData)
{
    auto& registry = FreeTypeFacesImplementation::instance();
    if (fontData == nullptr || registry.library == nullptr || registry.library->handle() == nullptr)
        return;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(registry.library->handle(), static_cast<const FT_Byte*>(fontData->getData()),
                           static_cast<FT_Long>(fontData->getSize()), 0, &face) != 0)
        return;
    // The flags belong to the face, so they are read before it is closed.
    const bool scalable = FT_IS_SCALABLE(face);
    FT_Done_Face(face);
    if (scalable)
        registry.entries.push_back(FaceEntry{name, minimumHintedHeight, maximumHintedHeight, std::move(fontData)});
}

juce::Typeface::Ptr createFreeTypeTypeface(const juce::String& name, float height)
{
    auto& registry = FreeTypeFacesImplementation::instance();
    const FaceEntry* entry = registry.find(name);
    if (entry == nullptr)
        return nullptr;
    // With a range of 3 to 5, height 4 gets a face hinted for exactly 4, and 12 a scaled one. In
    // both branches result holds a reference before initialise runs, so an exception there would
    // still free the face.
    if (height < entry->minimumHinted || height > entry->maximumHinted)
    {
        auto* face = new FreeTypeFace(*entry, registry.library);
        juce::Typeface::Ptr result(face);
        face->initialise();
        return result;
    }
    auto* face = new FreeTypeHintedFace(*entry, registry.library, height);
    juce::Typeface::Ptr result(face);
    face->initialise();
    return result;
}

int freeTypeFaceCount(const juce::String& name)
{
    const auto& entries = FreeTypeFacesImplementation::instance().entries;
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const FaceEntry& e) { return e.name == name; }));
}

} // namespace zeq
