/*
 * Turns a picture file into wavetable samples, one row of floats for each picture row, and
 * registers its single reader with the engine while the program's statics are initialised. read()
 * first takes the stated size from the header through statedSize(), using a stream that is closed
 * again before decoding starts. It then decodes the picture, rescales it where the table size asks
 * for that and writes the values row by row. The three outputs are written only after the last
 * check, so a false result leaves them as they were.
 */
#include "ui/wavetables/WavetableImages.h"

#include "ui/resources/ResourceLoading.h"
#include "utils/files/Path.h"
#include "utils/xml/Streams.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace zeq
{

namespace
{

constexpr int tableWidth = 2048;
// An upper limit only: 200 rows shrink to 128, while 40 rows stay 40.
constexpr int maxRows = 128;

// The first byte is the most significant, so 08 00 gives 2048. The result holds at most 4 bytes.
std::uint32_t bigEndian(const std::uint8_t* p, int bytes) noexcept
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The size a PNG, GIF or JPEG file states for its picture, read from its header (a JPEG's frame
// header, past the segments before it); false for any other content or a header cut short.
bool statedSize(InputStream& in, std::uint32_t& width, std::uint32_t& height)
{
    std::uint8_t head[24] = {};
    // 24 bytes reach exactly to the end of a PNG's height: 8 of signature, 4 of chunk length, 4 of
    // chunk type, then width and height.
    const int got = in.read(head, sizeof head);
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (got >= 24 && std::equal(png, png + 8, head) && std::equal(head + 12, head + 16, "IHDR"))
    {
        width = bigEndian(head + 16, 4);
        height = bigEndian(head + 20, 4);
        return true;
    }
    if (got >= 10 && std::equal(head, head + 4, "GIF8"))
    {
        // GIF stores its sizes low byte first, so the bytes 00 08 mean 2048.
        width = static_cast<std::uint32_t>(head[6] | head[7] << 8);
        height = static_cast<std::uint32_t>(head[8] | head[9] << 8);
        return true;
    }
    // The read above has already run past the JPEG start marker, so the walk goes back to the byte
    // after it.
    if (got < 4 || head[0] != 0xFF || head[1] != 0xD8 || !in.setPosition(2))
        return false;
    for (;;)
    {
        std::uint8_t marker[2];
        if (in.read(marker, 2) != 2 || marker[0] != 0xFF)
            return false;
        // Extra FF bytes may pad a marker; the last byte read is its code.
        while (marker[1] == 0xFF)
            if (in.read(marker + 1, 1) != 1)
                return false;
        const std::uint8_t m = marker[1];
        // These markers stand alone, with no length after them, so the next marker follows at
        // once.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7))
            continue;
        if (m == 0xD9 || m == 0xDA)
            return false; // the image data before any frame header
        std::uint8_t segment[7];
        if (in.read(segment, 2) != 2)
            return false;
        const std::uint32_t length = bigEndian(segment, 2);
        // The length counts its own two bytes. A smaller one would make the subtraction below
        // wrap.
        if (length < 2)
            return false;
        // C4, C8 and CC lie inside the range of the frame headers but do not carry a picture size.
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame)
        {
            // Two length bytes, one of sample precision, two of height and two of width make 7.
            if (length < 7 || in.read(segment + 2, 5) != 5)
                return false;
            height = bigEndian(segment + 3, 2);
            width = bigEndian(segment + 5, 2);
            return true;
        }
        // The two length bytes are already read: a length of 16 skips 14 more.
        if (!in.setPosition(in.getPosition() + length - 2))
            return false;
    }
}

// The comma expression runs install() for its effect and gives the variable a value. shared()
// builds the reader on first use, so the order in which statics are initialised does not matter.
[[maybe_unused]] const bool installed = (WavetableImageReader::install(&WavetableImages::shared()), true);

} // namespace

WavetableImages& WavetableImages::shared()
{
    static WavetableImages reader;
    return reader;
}

bool WavetableImages::read(const String& path, std::vector<float>& values, std::uint32_t& width,
                           std::uint32_t& rows)
{
    // The decoder holds the whole picture, 4 bytes a pixel, whatever the file's bytes: a small
    // file may state a picture of gigabytes. Pictures beyond the limit are refused unread.
    {
        std::unique_ptr<InputStream> in(Path(path).createInputStream());
        std::uint32_t statedWidth = 0;
        std::uint32_t statedHeight = 0;
        // Both limits count: 16384 x 512 is exactly 8388608 pixels and passes, while 4096 x 4096
        // has allowed sides but too many pixels.
        if (in == nullptr || !statedSize(*in, statedWidth, statedHeight) || statedWidth == 0 ||
            statedHeight == 0 || statedWidth > maxImageSide || statedHeight > maxImageSide ||
            std::uint64_t{statedWidth} * statedHeight > maxImagePixels)
            return false;
    }
    juce::Image image = loadImage(Path(path), false);
    if (!image.isValid())
        return false;
    if (image.getWidth() != tableWidth || image.getHeight() > maxRows)
        image = image.rescaled(tableWidth, std::min(image.getHeight(), maxRows),
                               juce::Graphics::mediumResamplingQuality);
    width = static_cast<std::uint32_t>(image.getWidth());
    rows = static_cast<std::uint32_t>(image.getHeight());
    values.assign(static_cast<std::size_t>(width) * rows, 0.0f);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const juce::Colour c = pixels.getPixelColour(x, y);
            const float brightness =
                static_cast<float>(std::max({c.getRed(), c.getGreen(), c.getBlue()})) / 255.0f;
            // Brightness runs from 0 to 1 but alpha stays at 0 to 255, so the values run from 0 to
            // 255. Opaque grey 128 and white at alpha 128 both give about 128.
            values[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] =
                brightness * static_cast<float>(c.getAlpha());
        }
    return true;
}

} // namespace zeq
