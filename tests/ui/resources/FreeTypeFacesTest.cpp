/*
 * Exercises the FreeType typefaces from the arithmetic upward: the rule for which heights a face
 * serves, the scales, whole faces created from a real font, and the conversion of raw outlines
 * into paths. Most face tests follow the same path: font data is registered under a name with a
 * height range, a typeface is created for one height, and its glyphs, widths or flags are checked.
 * Registrations are looked up by name, so each test uses names of its own and does not depend on
 * what another one registered. Where a second opinion is needed, the same font is opened directly
 * through FreeType.
 */
#include "ResourceTestArchive.h"

#include "ui/resources/FreeTypeFaces.h"
#include "ui/resources/FreeTypeOutline.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The lambda runs once, on the first call, and later callers share the same block. FreeType reads
// a memory face from the caller's buffer without copying it, so the static pointer also keeps the
// bytes alive for as long as a face may need them.
std::shared_ptr<const juce::MemoryBlock> lato()
{
    static const auto data = []
    {
        auto block = std::make_shared<juce::MemoryBlock>();
        juce::File(resourcetest::latoLight).loadFileAsData(*block);
        return block;
    }();
    return data;
}

// A one-glyph bitmap font (BDF): FreeType opens it, but it has no outlines to scale.
std::shared_ptr<const juce::MemoryBlock> bitmapFont()
{
    // The counts inside the text have to agree with each other: CHARS 1 with the single STARTCHAR,
    // and BBX 8 8 with the eight rows after BITMAP, one hex byte for eight pixels. Otherwise the
    // font might fail to parse, and the test would no longer cover a font that opens but cannot be
    // scaled.
    const std::string bdf = "STARTFONT 2.1\nFONT -test-bitmap-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                            "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\n"
                            "ENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\n"
                            "BITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n";
    // The block copies the characters, so the local string may go out of scope.
    return std::make_shared<juce::MemoryBlock>(bdf.data(), bdf.size());
}

class FreeTypeFacesTest : public ::testing::Test
{
protected:
    // As a fixture member it is built before the test body and destroyed after it, so the
    // typefaces held by locals are released while JUCE is still initialised.
    juce::ScopedJuceInitialiser_GUI gui;
};

// Opens the shared font straight through FreeType, giving a reference for metrics and kerning that
// does not pass through the code under test.
struct FaceHandle
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FaceHandle()
    {
        // Neither result is checked here. A failed open leaves the face null, and the test that
        // uses the handle asserts on that before reading from it.
        FT_Init_FreeType(&library);
        FT_New_Memory_Face(library, static_cast<const FT_Byte*>(lato()->getData()),
                           static_cast<FT_Long>(lato()->getSize()), 0, &face);
    }
    ~FaceHandle()
    {
        // The face has to go first, because closing the library destroys the faces that belong to
        // it and the handle would then dangle.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
};

} // namespace

TEST(FreeTypeRules, HintedAndUnhintedFacesServeTheirHeights)
{
    // Hinted range 3 ... 5.
    EXPECT_TRUE(zeq::servesHeight(true, 5.0f, 5.0f, 3.0f, 5.0f));
    // A hinted face serves only the exact height it was made for: 4 lies inside the range 3 to 5,
    // but this face was made for 5.
    EXPECT_FALSE(zeq::servesHeight(true, 4.0f, 5.0f, 3.0f, 5.0f));
    EXPECT_TRUE(zeq::servesHeight(false, 12.0f, 0.0f, 3.0f, 5.0f));
    EXPECT_TRUE(zeq::servesHeight(false, 0.5f, 0.0f, 3.0f, 5.0f));
    // An unhinted face takes the heights outside the hinted range. The range includes its ends, so
    // 3.0 is refused while 2.9 is served.
    EXPECT_FALSE(zeq::servesHeight(false, 4.0f, 0.0f, 3.0f, 5.0f));
    EXPECT_FALSE(zeq::servesHeight(false, 3.0f, 0.0f, 3.0f, 5.0f));
    EXPECT_TRUE(zeq::servesHeight(false, 2.9f, 0.0f, 3.0f, 5.0f));
}

TEST(FreeTypeRules, Scales)
{
    // The fields are units per em, lowest and highest y of the glyph box, ascender and descender.
    // Both the box from -500 to 1500 and the span from -400 to 1600 measure 2000 units, the same
    // as the em, so the ratio in k is 1 and only the constant factor remains.
    const zeq::FaceMetrics m{2000, -500, 1500, 1600, -400};
    const auto s = zeq::unhintedScales(m);
    const float k = 1.0059625f * 2000.0f / 2000.0f;
    EXPECT_FLOAT_EQ(s.glyph, k / 2000.0f);
    EXPECT_FLOAT_EQ(s.kerning, k / 2000.0f);
    // With these metrics the factor is the reciprocal of the one above: 1 / 1.0059625 =
    // 0.99407285.
    EXPECT_FLOAT_EQ(zeq::heightToPointsFactor(m), 0.99407285f);

    const auto h = zeq::hintedScales(5.0f);
    // Hinted outlines are in 1/64 pixel, so bringing a 5-pixel face to unit height divides by 5 x
    // 64 = 320.
    EXPECT_FLOAT_EQ(h.glyph, 1.0f / 320.0f);
    EXPECT_EQ(h.glyph, h.kerning);
    // The character size is also in 1/64 pixel: 0.854 x 5 x 64 = 273.28, which becomes 273.
    EXPECT_EQ(zeq::hintedCharSize(5.0f), 273);
}

TEST_F(FreeTypeFacesTest, ShippedFontGivesHintedAndUnhintedFaces)
{
    // One registration yields both kinds of face. The height asked for decides: 5 is within 3 to 5
    // and gives the hinted face, 12 is outside and gives the unhinted one.
    zeq::addFreeTypeFace("lato-choice", 3.0f, 5.0f, true, lato());
    auto hinted = zeq::createFreeTypeTypeface("lato-choice", 5.0f);
    auto plain = zeq::createFreeTypeTypeface("lato-choice", 12.0f);
    ASSERT_NE(hinted, nullptr);
    ASSERT_NE(plain, nullptr);

    EXPECT_TRUE(hinted->isHinted());
    EXPECT_TRUE(hinted->isSuitableForFont(juce::Font(5.0f)));
    EXPECT_FALSE(hinted->isSuitableForFont(juce::Font(5.5f)));

    EXPECT_FALSE(plain->isHinted());
    EXPECT_TRUE(plain->isSuitableForFont(juce::Font(12.0f)));
    EXPECT_TRUE(plain->isSuitableForFont(juce::Font(0.5f)));
    // The unhinted face turns down 4 because that height belongs to the hinted range, although an
    // unhinted outline could be scaled to it.
    EXPECT_FALSE(plain->isSuitableForFont(juce::Font(4.0f)));

    // The name comes from the font data, not from the name it was registered under.
    EXPECT_EQ(plain->getName(), "Lato");
    EXPECT_EQ(zeq::createFreeTypeTypeface("no such face", 12.0f), nullptr);
}

TEST_F(FreeTypeFacesTest, GlyphOutlinesFromTheShippedFont)
{
    zeq::addFreeTypeFace("lato-outlines", 3.0f, 5.0f, true, lato());
    // A height of 15 lies outside the hinted range, so the proportions checked below are those of
    // the unhinted outlines.
    auto face = zeq::createFreeTypeTypeface("lato-outlines", 15.0f);
    ASSERT_NE(face, nullptr);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face->getGlyphPositions("HOg", glyphs, offsets);
    ASSERT_EQ(glyphs.size(), 3);
    juce::Path h, o, g;
    ASSERT_TRUE(face->getOutlineForGlyph(glyphs[0], h));
    ASSERT_TRUE(face->getOutlineForGlyph(glyphs[1], o));
    ASSERT_TRUE(face->getOutlineForGlyph(glyphs[2], g));
    // The unit height is the face's whole glyph box: capitals stand about 0.54 of it above the
    // baseline (y 0, downwards positive); the descender of g goes below it.
    EXPECT_NEAR(h.getBounds().getHeight(), 0.54f, 0.03f);
    EXPECT_LT(h.getBounds().getY(), -0.5f);
    EXPECT_NEAR(h.getBounds().getBottom(), 0.0f, 0.01f);
    EXPECT_GT(g.getBounds().getBottom(), 0.1f);
    // A point just under the top edge lies in the stroke and the centre lies in the hole. Both
    // hold only if the inner contour is kept and cuts out of the outer one instead of being
    // filled.
    EXPECT_TRUE(o.contains(o.getBounds().getCentreX(), o.getBounds().getY() + 0.02f));
    EXPECT_FALSE(o.contains(o.getBounds().getCentre()));
    EXPECT_GT(face->getStringWidth("H"), 0.4f);
    // Ascent and descent together make up exactly one unit of height.
    EXPECT_NEAR(face->getAscent(), 1.0f - face->getDescent(), 1e-6f);
}

TEST_F(FreeTypeFacesTest, KerningMatchesAWalkOverEveryPair)
{
    zeq::addFreeTypeFace("lato-kerning", 3.0f, 5.0f, true, lato());
    auto face = zeq::createFreeTypeTypeface("lato-kerning", 15.0f);
    ASSERT_NE(face, nullptr);

    FaceHandle ft;
    ASSERT_NE(ft.face, nullptr);
    // The fields are filled in the order used by the scale test, so the expected kerning is scaled
    // by the same rule the typeface should follow.
    const zeq::FaceMetrics m{ft.face->units_per_EM, static_cast<int>(ft.face->bbox.yMin),
                             static_cast<int>(ft.face->bbox.yMax), ft.face->ascender, ft.face->descender};
    const float scale = zeq::unhintedScales(m).kerning;

    // Printable ASCII and Latin-1 against each other, as the whole-map walk would read them.
    std::vector<juce::juce_wchar> chars;
    // 95 ASCII characters and 64 from Latin-1 make 159, so the loops below compare 159 x 159 =
    // 25281 pairs.
    for (juce::juce_wchar c = 32; c < 127; ++c)
        chars.push_back(c);
    for (juce::juce_wchar c = 0xc0; c < 0x100; ++c)
        chars.push_back(c);
    int kerned = 0;
    for (auto c1 : chars)
        for (auto c2 : chars)
        {
            FT_Vector k{};
            // Unscaled kerning is in font units, so no size has to be set on this face. The vector
            // starts at zero and counts as no kerning if the call leaves it untouched.
            FT_Get_Kerning(ft.face, FT_Get_Char_Index(ft.face, c1), FT_Get_Char_Index(ft.face, c2), FT_KERNING_UNSCALED, &k);
            const juce::String pair = juce::String::charToString(c1) + juce::String::charToString(c2);
            // Taking both single widths away from the width of the pair leaves just the kerning
            // between the two characters.
            const float measured = face->getStringWidth(pair) - face->getStringWidth(juce::String::charToString(c1))
                                   - face->getStringWidth(juce::String::charToString(c2));
            ASSERT_NEAR(measured, static_cast<float>(k.x) * scale, 1e-5f) << pair;
            kerned += k.x != 0 ? 1 : 0;
        }
    // Guards against an empty comparison: if neither side reported any kerning, the loop above
    // would still pass.
    EXPECT_GT(kerned, 100); // the shipped face kerns ("AV", "To", ...)
    EXPECT_LT(face->getStringWidth("AV"), face->getStringWidth("A") + face->getStringWidth("V"));
}

TEST_F(FreeTypeFacesTest, HintedGlyphsSnapToWholePixelsOfTheirHeight)
{
    zeq::addFreeTypeFace("lato-hinted", 3.0f, 5.0f, true, lato());
    // 4 falls inside the registered range, so this face is hinted for exactly that height.
    auto face = zeq::createFreeTypeTypeface("lato-hinted", 4.0f);
    ASSERT_NE(face, nullptr);
    juce::Path a;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face->getGlyphPositions("A", glyphs, offsets);
    ASSERT_TRUE(face->getOutlineForGlyph(glyphs[0], a));
    // Hinted outlines come in 26.6 pixel units of a face set to 0.854 x 4 pixels per em, back at
    // unit height: the capital (0.72 em, 2.46 pixels unhinted) is snapped to a whole number of
    // pixels of the 4-pixel font.
    const float pixels = a.getBounds().getHeight() * 4.0f;
    EXPECT_NEAR(pixels, std::round(pixels), 1e-3f);
    // Zero is a whole number as well, so these bounds rule out a collapsed glyph. Hinting may move
    // 2.46 pixels down to 2 or up to 3, that is a unit height of 0.5 or 0.75.
    EXPECT_GE(std::round(pixels), 2.0f);
    EXPECT_LE(std::round(pixels), 3.0f);
}

TEST_F(FreeTypeFacesTest, BitmapAndBrokenFontsRegisterNothing)
{
    zeq::addFreeTypeFace("bitmap", 3.0f, 5.0f, true, bitmapFont());
    // The count is checked apart from the creation, since a null typeface alone would not show
    // whether an unusable entry had been stored.
    EXPECT_EQ(zeq::freeTypeFaceCount("bitmap"), 0);
    EXPECT_EQ(zeq::createFreeTypeTypeface("bitmap", 12.0f), nullptr);

    zeq::addFreeTypeFace("junk", 3.0f, 5.0f, true, std::make_shared<juce::MemoryBlock>(resourcetest::textOf("junk")));
    EXPECT_EQ(zeq::freeTypeFaceCount("junk"), 0);
    EXPECT_EQ(zeq::createFreeTypeTypeface("junk", 4.0f), nullptr);
}

TEST_F(FreeTypeFacesTest, TheFirstRegistrationOfANameIsUsed)
{
    zeq::addFreeTypeFace("twice", 3.0f, 5.0f, true, lato());
    zeq::addFreeTypeFace("twice", 10.0f, 20.0f, true, lato());
    // Both registrations are kept and counted; only the lookup settles on the first.
    EXPECT_EQ(zeq::freeTypeFaceCount("twice"), 2);
    auto face = zeq::createFreeTypeTypeface("twice", 12.0f);
    ASSERT_NE(face, nullptr);
    // 12 is outside the first entry's range of 3 to 5, so that entry answers with its unhinted
    // face.
    EXPECT_FALSE(face->isHinted()); // the second entry would have hinted 12
}

TEST(FreeTypeOutline, ContoursAsFreeTypeDecomposesThem)
{
    // A square of on-curve points and a contour of conic points only.
    FT_Vector points[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {50, 0}, {100, 50}, {50, 100}};
    char tags[] = {FT_CURVE_TAG_ON,    FT_CURVE_TAG_ON,    FT_CURVE_TAG_ON,    FT_CURVE_TAG_ON,
                   FT_CURVE_TAG_CONIC, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_CONIC};
    // Each entry is the index of a contour's last point: points 0 to 3 form the square, points 4
    // to 7 the conic contour.
    short contours[] = {3, 7};
    FT_Outline outline{};
    outline.n_contours = 2;
    outline.n_points = 8;
    outline.points = points;
    outline.tags = tags;
    outline.contours = contours;
    juce::Path path;
    ASSERT_TRUE(zeq::freeTypeOutlineToPath(outline, path));
    // Between two neighbouring conic points FreeType implies an on-curve point halfway, for
    // example (25, 25) between (0, 50) and (50, 0), so a contour without any on-curve point is
    // still valid. The bounds also show that y is not turned over here, which would have put the
    // box between -100 and 0.
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>(0.0f, 0.0f, 100.0f, 100.0f));

    // A contour starting on a cubic control point is refused.
    char cubicFirst[] = {FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    short one[] = {3};
    FT_Outline bad{};
    bad.n_contours = 1;
    bad.n_points = 4;
    // The first four points are borrowed from the square; the tags alone make this outline
    // invalid.
    bad.points = points;
    bad.tags = cubicFirst;
    bad.contours = one;
    juce::Path refused;
    EXPECT_FALSE(zeq::freeTypeOutlineToPath(bad, refused));

    // A lone cubic control point is refused too.
    char lone[] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    // A cubic segment needs two control points in a row, and here point 1 is followed directly by
    // an on-curve point. The outline only points to its arrays, so swapping the tags is enough for
    // the second case.
    bad.tags = lone;
    juce::Path refusedToo;
    EXPECT_FALSE(zeq::freeTypeOutlineToPath(bad, refusedToo));
}
