// Image wavetables through the UI library's decoder: PNG and JPEG pictures of several sizes
// become frames, bottom row first, rescaled to 2048 samples and at most 128 rows.
#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WavetableImageReader.h"
#include "support/TempFolder.h"
#include "ui/wavetables/WavetableImages.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

class WavetableImagesTest : public ::testing::Test
{
protected:
    // MipMap loads through the virtual file system, so the host drives must be mounted before it
    // can open the files written to the temporary folder.
    void SetUp() override { VFSHolder::instance()->mountDrives(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Each row r filled with a grey of brightness rowLevel(r); the bottom row the brightest.
    std::string write(const char* name, int width, int height, bool jpeg = false, bool uniform = false)
    {
        juce::Image image(juce::Image::ARGB, width, height, true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Only the left half is graded; the right half stays black. With 64 rows the left
                // half runs from 40 in the top row to 40 + 200 x 63 / 64 = 236 in the bottom one.
                // A uniform picture has level 120 everywhere.
                const auto level = static_cast<juce::uint8>(uniform ? 120 : (x < width / 2 ? 40 + (200 * y) / height : 0));
                image.setPixelAt(x, y, juce::Colour(level, level, level, static_cast<juce::uint8>(255)));
            }
        const juce::File file = folder.getChildFile(name);
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpg;
        // The highest quality keeps compression losses small.
        jpg.setQuality(1.0f);
        // The two formats are unrelated types to the conditional operator, so one is cast to their
        // common base and the reference can bind to either.
        juce::ImageFileFormat& format = jpeg ? static_cast<juce::ImageFileFormat&>(jpg) : png;
        EXPECT_TRUE(format.writeImageToStream(image, out));
        return file.getFullPathName().toStdString();
    }

    juce::File folder = test::makeUniqueTempFolder("zeq-wavetable-images");
};

TEST_F(WavetableImagesTest, TheModuleInstallsItsReader)
{
    // No test installs a reader, so the shared one must already be in place when the program
    // starts its tests.
    EXPECT_EQ(WavetableImageReader::current(), &WavetableImages::shared());
}

// A picture size and the number of frames it should give.
struct ImageCase
{
    int width, height;
    std::uint32_t frames;
};

TEST_F(WavetableImagesTest, RowsBecomeFramesBottomFirst)
{
    // The cases cover both directions: widths of 1024 and 512 are stretched and 2048 fits as it
    // is, while 64 and 100 rows are kept and 300 are reduced to 128.
    for (const ImageCase c : {ImageCase{1024, 64, 64}, ImageCase{2048, 100, 100}, ImageCase{512, 300, 128}})
    {
        const std::string path = write(("t" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png").c_str(),
                                       c.width, c.height);
        MipMap m;
        ASSERT_TRUE(m.load(String(path.c_str()))) << c.width << "x" << c.height;
        EXPECT_EQ(m.frameCount(), c.frames);
        // The same size is expected in each case, which shows that the table does not depend on
        // the picture's width.
        EXPECT_EQ(m.levelSize(0, 0), 32768u + 4);
        // Frame 0 (the bottom row) holds the brightest deviation: 1 in its bright half.
        float phase = 0.25f, bottom = 0.0f, top = 0.0f;
        m.readLinear(&bottom, &phase, 0, 0, 1);
        m.readLinear(&top, &phase, 0, c.frames - 1, 1);
        EXPECT_NEAR(bottom, 1.0f, 0.1f);
        // The top row's left half is the darkest, so its last frame deviates less. Reading the
        // rows in the wrong order would swap the two values.
        EXPECT_LT(top, bottom);
    }
}

TEST_F(WavetableImagesTest, AUniformPictureGivesSilenceAndJpegLoadsToo)
{
    MipMap uniform;
    // The last argument selects the uniform picture. With every pixel alike there is no deviation
    // from the mean, so all samples have to be zero instead of a constant offset.
    ASSERT_TRUE(uniform.load(String(write("flat.png", 2048, 4, false, true).c_str())));
    for (std::uint32_t i = 0; i < uniform.levelSize(0, 2); ++i)
        ASSERT_NEAR(uniform.level(0, 2)[i], 0.0f, 1e-6f);
    MipMap photo;
    ASSERT_TRUE(photo.load(String(write("photo.jpg", 2048, 8, true).c_str())));
    // 8 rows are below the maximum of 128, so they are neither merged nor repeated.
    EXPECT_EQ(photo.frameCount(), 8u);
    // Not a picture at all.
    const juce::File junk = folder.getChildFile("junk.png");
    junk.replaceWithText("no image here");
    EXPECT_FALSE(MipMap().load(String(junk.getFullPathName().toStdString().c_str())));
}

// A greyscale PNG of width x height black pixels, written chunk by chunk: a few kilobytes that
// decode into width x height x 4 bytes.
std::uint32_t crc32(const std::vector<std::uint8_t>& bytes, std::size_t from)
{
    // The standard CRC-32 that PNG demands: it starts with all bits set, handles each byte from
    // its lowest bit and inverts the result.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i)
    {
        c ^= bytes[i];
        // 0 - (c & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Appends one chunk in PNG's order: length, four-letter type, data and checksum.
void putChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    const auto put32 = [&](std::uint32_t v)
    {
        // PNG stores numbers with the highest byte first, so 4096 is written as 00 00 10 00.
        for (int i = 3; i >= 0; --i)
            png.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // Remembered after the length has been written, because the checksum covers the type and the
    // data but not the length.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(crc32(png, start));
}

std::vector<std::uint8_t> blackPng(std::uint32_t width, std::uint32_t height)
{
    // The fixed signature that every PNG begins with; the chunks follow it.
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i)
            header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey, no interlace
    putChunk(png, "IHDR", header);
    juce::MemoryOutputStream compressed;
    {
        // The inner scope ends the compressor before its output is read. Its destructor writes the
        // end of the stream, without which the image data would be cut short.
        juce::GZIPCompressorOutputStream zlib(compressed, 9);
        // Every row is the same run of zeros: filter type 0, then one zero byte per pixel. This is
        // why even a huge picture compresses to very little.
        const std::vector<char> row(width + 1, 0); // filter byte, then the pixels
        for (std::uint32_t y = 0; y < height; ++y)
            zlib.write(row.data(), row.size());
    }
    const auto* data = static_cast<const std::uint8_t*>(compressed.getData());
    putChunk(png, "IDAT", std::vector<std::uint8_t>(data, data + compressed.getDataSize()));
    putChunk(png, "IEND", {});
    return png;
}

TEST_F(WavetableImagesTest, APictureLargerThanTheLimitIsRefusedUndecoded)
{
    const auto save = [&](const char* name, const std::vector<std::uint8_t>& bytes)
    {
        const juce::File file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        return file.getFullPathName().toStdString();
    };
    // 16 megapixels in a few kilobytes: 64 MiB once decoded.
    const std::vector<std::uint8_t> large = blackPng(4096, 4096);
    // Makes sure the file itself is small, so that the refusal below must come from the picture's
    // dimensions and not from the file size.
    EXPECT_LT(large.size(), 100000u);
    const std::string big = save("big.png", large);
    std::vector<float> values;
    // The outputs are shared by all reads below and are examined only after a read that succeeded.
    std::uint32_t width = 0, rows = 0;
    EXPECT_FALSE(WavetableImages::shared().read(String(big.c_str()), values, width, rows));
    // The same refusal has to come through when the picture is loaded as a wavetable.
    EXPECT_FALSE(MipMap().load(String(big.c_str())));
    // Wider than a side may be, though few pixels.
    EXPECT_FALSE(WavetableImages::shared().read(String(save("wide.png", blackPng(16385, 2)).c_str()), values,
                                                width, rows));
    // At the limit it is read, and rescaled to a table.
    ASSERT_TRUE(WavetableImages::shared().read(String(save("limit.png", blackPng(4096, 2048)).c_str()),
                                               values, width, rows));
    // Both sides shrink: 4096 columns to 2048 samples and 2048 rows to 128. The picture has
    // 8388608 pixels, half of the one refused above.
    EXPECT_EQ(width, 2048u);
    EXPECT_EQ(rows, 128u);
    ASSERT_TRUE(WavetableImages::shared().read(String(save("small.png", blackPng(300, 7)).c_str()), values,
                                               width, rows));
    // Small pictures keep their row count; only the width is brought to the table's size.
    EXPECT_EQ(rows, 7u);
}

} // namespace
