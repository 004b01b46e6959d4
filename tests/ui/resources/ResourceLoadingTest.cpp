/*
 * Checks how resource paths become images, drawables and typefaces. The first tests cover pure
 * rules: path completion, names of high-resolution variants, rounding of the display scale and the
 * cache key. The others load from a small mounted archive, with the display scale supplied by a
 * function the test controls. Much of what they verify concerns state kept between calls, namely
 * which loads share a cached object, which get their own, and which failures must leave nothing
 * behind. For that reason the order of calls within a test matters.
 */
#include "ResourceTestArchive.h"

#include "ui/resources/DisplayScale.h"
#include "ui/resources/FreeTypeFaces.h"
#include "ui/resources/ResourceLoading.h"

#include <gtest/gtest.h>

#include <memory>

using zeq::Path;

namespace
{

std::string text(const Path& p)
{
    return p.toStdString();
}

// The initialiser member exists before SetUp and outlives TearDown, so mounting, loading and
// unmounting all happen while JUCE is running.
class ResourceLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resourcetest::mountTestArchive();
        // A fixed source keeps the results independent of the monitor the tests run on. Tests that
        // need another scale replace it.
        zeq::DisplayScale::setSource([] { return 1.0; });
    }
    void TearDown() override
    {
        zeq::DisplayScale::setSource({});
        // The scale is remembered between calls, so it is computed anew once the test's source is
        // gone. Otherwise a forced value, such as the 2.0 left by the off-thread test, would reach
        // the next test.
        zeq::DisplayScale::recompute();
        resourcetest::unmountAll();
    }
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace

TEST(ResourcePathRule, RelativePathsNameTheResourceVolume)
{
    // Only relative paths get the volume in front. A path that begins with a volume name, a slash
    // or a drive letter comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"resource/assets/k_grey_26x26x129.png", "$Resource/resource/assets/k_grey_26x26x129.png"},
        {"$Resource/resource/assets/k.png", "$Resource/resource/assets/k.png"},
        {"/home/user/k.png", "/home/user/k.png"},
        {"C:/Presets/k.png", "C:/Presets/k.png"},
        {"k.png", "$Resource/k.png"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(text(zeq::resourcePath(Path(in))), out) << in;
}

TEST(ResourcePathRule, HighResolutionCandidatesCountDownToTwo)
{
    const auto two = zeq::highResolutionCandidates(Path("resource/assets/b_ab-a-off.png"), 2);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(text(two[0]), "resource/assets/b_ab-a-off@2x.png");

    // Candidates run from the largest factor down to 2, so the sharpest variant is tried first.
    // Factor 1 has no entry because it stands for the plain file, which is why the list for scale
    // 1 is empty.
    const auto three = zeq::highResolutionCandidates(Path("$Resource/a/b.png"), 3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(text(three[0]), "$Resource/a/b@3x.png");
    EXPECT_EQ(text(three[1]), "$Resource/a/b@2x.png");

    EXPECT_TRUE(zeq::highResolutionCandidates(Path("a/b.png"), 1).empty());
    // Without an extension the suffix goes at the end of the name.
    EXPECT_EQ(text(zeq::highResolutionCandidates(Path("noext"), 2).at(0)), "noext@2x");
}

TEST(ResourcePathRule, DisplayScaleRoundsUp)
{
    // Variants exist for whole factors only, so a scale between two of them takes the larger: 1.25
    // becomes 2 and 2.5 becomes 3. A scale below 1 still gives 1.
    const std::pair<double, double> cases[] = {{0.5, 1.0}, {1.0, 1.0}, {1.25, 2.0}, {1.5, 2.0}, {2.0, 2.0}, {2.5, 3.0}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(zeq::DisplayScale::roundUp(in), out) << in;
}

TEST(ResourcePathRule, CacheKeyIsThePathTextItself)
{
    EXPECT_EQ(zeq::imageCacheKey(Path("resource/a.png")), juce::String("resource/a.png").hashCode64());
    // The key is taken from the text before the volume is added, so two spellings of the same file
    // are two cache entries.
    EXPECT_NE(zeq::imageCacheKey(Path("resource/a.png")), zeq::imageCacheKey(Path("$Resource/resource/a.png")));
}

TEST_F(ResourceLoadingTest, RelativeAndResourceFormsLoadTheSameFile)
{
    const auto a = zeq::loadImageFile(Path("resource/assets/plain.png"));
    const auto b = zeq::loadImageFile(Path("$Resource/resource/assets/plain.png"));
    ASSERT_TRUE(a.isValid());
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(a.getWidth(), 3);
    EXPECT_EQ(a.getPixelAt(1, 1), b.getPixelAt(1, 1));
}

TEST_F(ResourceLoadingTest, HighResolutionVariantUnderAForcedScaleOfOnePointFive)
{
    // 1.5 rounds up to 2, which selects the blue 8 x 4 variant over the red 4 x 2 picture. No
    // recompute is called here, so the load itself has to consult the new source.
    zeq::DisplayScale::setSource([] { return 1.5; });
    const auto hi = zeq::loadImage(Path("resource/assets/b_ab-a-off.png"), true);
    ASSERT_TRUE(hi.isValid());
    EXPECT_EQ(hi.getWidth(), 8);
    EXPECT_EQ(hi.getHeight(), 4);
    // The factor travels with the image as a property, so a caller can tell that 8 x 4 pixels
    // stand for a 4 x 2 picture. An image without the property reads as factor 1.
    EXPECT_EQ(zeq::imageScaleFactor(hi), 2);
    EXPECT_EQ(hi.getPixelAt(0, 0), juce::Colours::blue);

    // Not asked for: the plain picture whatever the scale.
    const auto plain = zeq::loadImage(Path("resource/assets/b_ab-a-off.png"), false);
    EXPECT_EQ(plain.getWidth(), 4);
    EXPECT_EQ(zeq::imageScaleFactor(plain), 1);

    // No variant: the plain file without the property.
    const auto only = zeq::loadImage(Path("resource/assets/plain.png"), true);
    EXPECT_EQ(only.getWidth(), 3);
    EXPECT_FALSE(only.getProperties()->contains(zeq::scaleFactorProperty));
}

TEST_F(ResourceLoadingTest, PlainPictureAtScaleOne)
{
    // The variant is in the archive and is asked for, but scale 1 produces no candidates, so the
    // plain picture is loaded.
    const auto image = zeq::loadImage(Path("resource/assets/b_ab-a-off.png"), true);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 4);
    EXPECT_EQ(image.getPixelAt(0, 0), juce::Colours::red);
    EXPECT_FALSE(image.getProperties()->contains(zeq::scaleFactorProperty));
    EXPECT_EQ(zeq::DisplayScale::current(), 1.0);
}

TEST_F(ResourceLoadingTest, LoadsOffTheMessageThreadUseTheLastScale)
{
    // The three calls make the remembered scale and the source disagree: 1.5 is computed and kept
    // as 2, then the source changes to 1 without a recompute. A worker thread that consulted the
    // source would load the 4-pixel picture instead of the 8-pixel one.
    zeq::DisplayScale::setSource([] { return 1.5; });
    zeq::DisplayScale::recompute();
    zeq::DisplayScale::setSource([] { return 1.0; });
    juce::Image image;
    // The thread writes to a local by reference, so it is joined before the image is read.
    std::thread([&] { image = zeq::loadImage(Path("resource/assets/b_ab-a-off.png"), true); }).join();
    EXPECT_EQ(image.getWidth(), 8);
    EXPECT_EQ(zeq::DisplayScale::current(), 2.0);
}

TEST_F(ResourceLoadingTest, CacheKeyIgnoresTheHighResolutionFlag)
{
    const auto first = zeq::loadCachedImage(Path("resource/assets/b_ab-a-off.png"), false);
    zeq::DisplayScale::setSource([] { return 2.0; });
    // The flag is not part of the key, so whichever request comes first decides the picture. Even
    // at scale 2 this call gets the plain image cached above, down to the same pixel data.
    const auto second = zeq::loadCachedImage(Path("resource/assets/b_ab-a-off.png"), true);
    EXPECT_EQ(second.getWidth(), 4);
    EXPECT_EQ(first.getPixelData(), second.getPixelData());

    // The other spelling of the path is another key, so it loads the variant.
    const auto other = zeq::loadCachedImage(Path("$Resource/resource/assets/b_ab-a-off.png"), true);
    EXPECT_EQ(other.getWidth(), 8);
}

TEST_F(ResourceLoadingTest, NullImagesAreNeverCached)
{
    const Path missing("resource/assets/missing.png");
    EXPECT_FALSE(zeq::loadCachedImage(missing, true).isValid());
    // Looks in the cache directly, since a null result from the loader would not show whether a
    // null image had been stored under the key.
    EXPECT_FALSE(juce::ImageCache::getFromHashCode(zeq::imageCacheKey(missing)).isValid());

    EXPECT_FALSE(zeq::loadImageFile(Path("resource/assets/sub")).isValid());   // a folder
    EXPECT_FALSE(zeq::loadImageFile(Path("resource/assets/icon.svg")).isValid()); // no image format
    EXPECT_FALSE(zeq::loadImageFile(Path("$Nowhere/a.png")).isValid());           // no volume

    // The counterpart of the missing file: a successful load can be found under its key, so the
    // empty lookup above means something.
    EXPECT_TRUE(zeq::loadCachedImage(Path("resource/assets/plain.png"), true).isValid());
    EXPECT_TRUE(juce::ImageCache::getFromHashCode(zeq::imageCacheKey(Path("resource/assets/plain.png"))).isValid());
}

TEST_F(ResourceLoadingTest, DrawablesAreCopiesOfOneCachedTree)
{
    auto a = zeq::getCachedDrawable(Path("resource/assets/icon.svg"));
    auto b = zeq::getCachedDrawable(Path("resource/assets/icon.svg"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each caller owns its copy and may change it, as the recolouring below does, without
    // affecting what the next caller gets.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->getDrawableBounds(), b->getDrawableBounds());
    a->replaceColour(juce::Colours::black, juce::Colours::red);
    auto c = zeq::getCachedDrawable(Path("resource/assets/icon.svg"));
    // replaceColour returns true only if it found the colour, so this fails if the red from the
    // first copy had reached the cached tree.
    EXPECT_TRUE(c->replaceColour(juce::Colours::black, juce::Colours::green)); // the cached tree kept its black

    EXPECT_EQ(zeq::getCachedDrawable(Path("resource/assets/broken.svg")), nullptr);
    // Asked a second time because a failure handled by the cache must still come out as null.
    EXPECT_EQ(zeq::getCachedDrawable(Path("resource/assets/broken.svg")), nullptr);
    EXPECT_EQ(zeq::loadDrawable(Path("resource/assets/missing.svg")), nullptr);
}

TEST_F(ResourceLoadingTest, TypefacesPerHeightWithFreeTypeOnePerPathWithout)
{
    const juce::String font("resource/fonts/Lato-Light.ttf");
    auto at15 = zeq::getTypeface(font, 15.0f, true);
    auto at12 = zeq::getTypeface(font, 12.0f, true);
    ASSERT_NE(at15, nullptr);
    ASSERT_NE(at12, nullptr);
    // With FreeType the height is part of the key, since the face itself depends on the height.
    EXPECT_NE(at15.get(), at12.get());
    EXPECT_EQ(zeq::findTypeface(font, 15.0f, true).get(), at15.get());
    EXPECT_EQ(zeq::findTypeface(font, 12.0f, true).get(), at12.get());
    EXPECT_EQ(zeq::getTypeface(font, 15.0f, true).get(), at15.get());

    auto system15 = zeq::getTypeface(font, 15.0f, false);
    auto system12 = zeq::getTypeface(font, 12.0f, false);
    ASSERT_NE(system15, nullptr);
    EXPECT_EQ(system15.get(), system12.get());
    // Without FreeType the height plays no part in the lookup, so even the never requested 99
    // finds the one typeface of this path.
    EXPECT_EQ(zeq::findTypeface(font, 99.0f, false).get(), system15.get());
    // Finding only looks at what was loaded before. No FreeType face was requested at 99, so there
    // is nothing to return.
    EXPECT_EQ(zeq::findTypeface(font, 99.0f, true), nullptr);
}

TEST_F(ResourceLoadingTest, ATypefaceMissRegistersItsDataOnce)
{
    const juce::String font("resource/fonts/Lato-Light.ttf");
    // Four different heights miss the typeface cache and 15 is repeated at the end. The font data
    // must be registered by the first miss alone, or the count below would grow with every new
    // height.
    for (float h : {15.0f, 12.0f, 19.0f, 4.0f, 15.0f})
        EXPECT_NE(zeq::getTypeface(font, h, true), nullptr) << h;
    EXPECT_EQ(zeq::freeTypeFaceCount(font), 1);

    // Data FreeType cannot open registers nothing and yields no typeface, each time.
    EXPECT_EQ(zeq::getTypeface("resource/fonts/Broken.ttf", 15.0f, true), nullptr);
    EXPECT_EQ(zeq::getTypeface("resource/fonts/Broken.ttf", 12.0f, true), nullptr);
    EXPECT_EQ(zeq::freeTypeFaceCount("resource/fonts/Broken.ttf"), 0);
}

TEST_F(ResourceLoadingTest, AMissingFontIsTriedAgainNextTime)
{
    // createTempFile only picks an unused name, so the folder has to be created separately.
    const auto folder = juce::File::createTempFile("fonts");
    folder.createDirectory();
    const auto file = folder.getChildFile("Late.ttf");
    const juce::String path = file.getFullPathName();

    // The path is absolute and goes through the mounted host drives, not the archive. The failed
    // attempt must leave nothing that would hide the file once it is copied into place.
    EXPECT_EQ(zeq::getTypeface(path, 15.0f, true), nullptr);
    EXPECT_EQ(zeq::findTypeface(path, 15.0f, true), nullptr);
    ASSERT_TRUE(juce::File(resourcetest::latoLight).copyFileTo(file));
    EXPECT_NE(zeq::getTypeface(path, 15.0f, true), nullptr);
    folder.deleteRecursively();
}

TEST_F(ResourceLoadingTest, CustomTypefaceNeedsAStream)
{
    EXPECT_EQ(zeq::loadCustomTypeface(Path("resource/fonts/missing.typeface")), nullptr);
}
