// Image wavetables through the UI library's decoder: PNG and JPEG pictures of several sizes
// become frames, bottom row first, rescaled to 2048 samples and at most 128 rows.
#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WavetableImageReader.h"
#include "support/TempFolder.h"
#include "ui/wavetables/WavetableImages.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

namespace
{

using namespace zeq;

class WavetableImagesTest : public ::testing::Test
{
protected:
    void SetUp() override { VFSHolder::instance()->mountDrives(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Each row r filled with a grey of brightness rowLevel(r); the bottom row the brightest.
    std::string write(const char* name, int width, int height, bool jpeg = false, bool uniform = false)
    {
        juce::Image image(juce::Image::ARGB, width, height, true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto level = static_cast<juce::uint8>(uniform ? 120 : (x < width / 2 ? 40 + (200 * y) / height : 0));
                image.setPixelAt(x, y, juce::Colour(level, level, level, static_cast<juce::uint8>(255)));
            }
        const juce::File file = folder.getChildFile(name);
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpg;
        jpg.setQuality(1.0f);
        juce::ImageFileFormat& format = jpeg ? static_cast<juce::ImageFileFormat&>(jpg) : png;
        EXPECT_TRUE(format.writeImageToStream(image, out));
        return file.getFullPathName().toStdString();
    }

    juce::File folder = test::makeUniqueTempFolder("zeq-wavetable-images");
};

TEST_F(WavetableImagesTest, TheModuleInstallsItsReader)
{
    EXPECT_EQ(WavetableImageReader::current(), &WavetableImages::shared());
}

struct ImageCase
{
    int width, height;
    std::uint32_t frames;
};

TEST_F(WavetableImagesTest, RowsBecomeFramesBottomFirst)
{
    for (const ImageCase c : {ImageCase{1024, 64, 64}, ImageCase{2048, 100, 100}, ImageCase{512, 300, 128}})
    {
        const std::string path = write(("t" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png").c_str(),
                                       c.width, c.height);
        MipMap m;
        ASSERT_TRUE(m.load(String(path.c_str()))) << c.width << "x" << c.height;
        EXPECT_EQ(m.frameCount(), c.frames);
        EXPECT_EQ(m.levelSize(0, 0), 32768u + 4);
        // Frame 0 (the bottom row) holds the brightest deviation: 1 in its bright half.
        float phase = 0.25f, bottom = 0.0f, top = 0.0f;
        m.readLinear(&bottom, &phase, 0, 0, 1);
        m.readLinear(&top, &phase, 0, c.frames - 1, 1);
        EXPECT_NEAR(bottom, 1.0f, 0.1f);
        EXPECT_LT(top, bottom);
    }
}

TEST_F(WavetableImagesTest, AUniformPictureGivesSilenceAndJpegLoadsToo)
{
    MipMap uniform;
    ASSERT_TRUE(uniform.load(String(write("flat.png", 2048, 4, false, true).c_str())));
    for (std::uint32_t i = 0; i < uniform.levelSize(0, 2); ++i)
        ASSERT_NEAR(uniform.level(0, 2)[i], 0.0f, 1e-6f);
    MipMap photo;
    ASSERT_TRUE(photo.load(String(write("photo.jpg", 2048, 8, true).c_str())));
    EXPECT_EQ(photo.frameCount(), 8u);
    // Not a picture at all.
    const juce::File junk = folder.getChildFile("junk.png");
    junk.replaceWithText("no image here");
    EXPECT_FALSE(MipMap().load(String(junk.getFullPathName().toStdString().c_str())));
}

} // namespace
