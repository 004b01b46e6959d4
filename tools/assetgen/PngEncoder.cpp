/*
 * Encodes a JUCE image as PNG bytes in memory through libpng, either as full RGBA or with a
 * palette of at most 256 colours. encodePng first turns the picture into one RGBA word per pixel,
 * and the full path sends those on as bytes. The indexed path counts the distinct colours, keeps
 * them exactly if they fit or reduces them by median cut if not, and maps each pixel to a palette
 * entry. Both paths end in write, which expects tightly packed rows.
 */
#include "tools/assetgen/PngEncoder.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zeq::assets
{

namespace
{

using Rgba = std::array<std::uint8_t, 4>;

// Red is the top byte and alpha the lowest, so 0xff800040 gives {255, 128, 0, 64}. That is the
// byte order of PNG's RGBA rows, unlike JUCE's ARGB colour values.
Rgba unpack(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// The inverse of unpack. The bytes are widened to unsigned before shifting, because a plain int
// would push a high red value into its sign bit.
std::uint32_t pack(const Rgba& c)
{
    return (std::uint32_t(c[0]) << 24) | (std::uint32_t(c[1]) << 16) | (std::uint32_t(c[2]) << 8) | c[3];
}

// The picture's pixels, unpremultiplied, as RGBA words; every fully transparent pixel is one value.
std::vector<std::uint32_t> pixelsOf(const juce::Image& picture)
{
    // The loop below reads the memory as PixelARGB, so other formats must be converted first.
    const juce::Image image = picture.getFormat() == juce::Image::ARGB ? picture
                                                                        : picture.convertedToFormat(juce::Image::ARGB);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const int w = image.getWidth(), h = image.getHeight();
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
    {
        const juce::uint8* line = data.getLinePointer(y);
        for (int x = 0; x < w; ++x)
        {
            // A copy, so that unpremultiplying it leaves the image's own memory alone.
            juce::PixelARGB p = *reinterpret_cast<const juce::PixelARGB*>(line + x * data.pixelStride);
            if (p.getAlpha() == 0)
            {
                // encodePng relies on this: it recognises transparency by the word 0, whatever
                // colour bytes the pixel held.
                out.push_back(0u);
                continue;
            }
            // JUCE stores colour multiplied by alpha, while PNG wants it straight: red 64 at alpha
            // 128 becomes about 127.
            p.unpremultiply();
            out.push_back(pack({p.getRed(), p.getGreen(), p.getBlue(), p.getAlpha()}));
        }
    }
    return out;
}

// One distinct colour and the number of pixels that have it.
struct Weighted
{
    std::uint32_t colour;
    std::uint64_t count;
};

// Median cut: split the box with the widest weighted channel range at its weighted median.
std::vector<Rgba> medianCut(std::vector<Weighted> colours, std::size_t size)
{
    // A half-open range of colours. The boxes always partition the vector without gaps or overlap,
    // so a box can be re-sorted in place without disturbing the others.
    struct Box
    {
        std::size_t begin, end;
    };
    auto channel = [](std::uint32_t c, int k) { return unpack(c)[static_cast<std::size_t>(k)]; };
    // Returns the best score and puts its channel in which. In a box of 9 pixels, an alpha range
    // of 20 scores 20 * 2 * 10 = 400 and beats a red range of 30, which scores 300.
    auto widest = [&](const Box& b, int& which)
    {
        std::uint64_t best = 0;
        which = 0;
        std::uint64_t total = 0;
        for (std::size_t i = b.begin; i < b.end; ++i)
            total += colours[i].count;
        for (int k = 0; k < 4; ++k)
        {
            int lo = 255, hi = 0;
            for (std::size_t i = b.begin; i < b.end; ++i)
                lo = std::min<int>(lo, channel(colours[i].colour, k)), hi = std::max<int>(hi, channel(colours[i].colour, k));
            // Range weighted by how much of the picture the box covers; alpha counts double.
            const std::uint64_t score = std::uint64_t(hi - lo) * (k == 3 ? 2u : 1u) * (total + 1);
            if (score > best)
                best = score, which = k;
        }
        return best;
    };

    std::vector<Box> boxes{{0, colours.size()}};
    while (boxes.size() < size)
    {
        // An index one past the end means that no box can be split; the loop then stops with fewer
        // than size boxes.
        std::size_t pick = boxes.size();
        int which = 0;
        std::uint64_t best = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b)
        {
            // A box with a single colour has nothing left to divide.
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            int k = 0;
            const auto score = widest(boxes[b], k);
            if (score > best)
                best = score, pick = b, which = k;
        }
        if (pick == boxes.size())
            break;
        // Copied because boxes[pick] is overwritten below while box.end is still needed.
        Box box = boxes[pick];
        // A stable sort keeps colours that tie on this channel in their earlier order, so the same
        // input gives the same palette.
        std::stable_sort(colours.begin() + static_cast<long>(box.begin), colours.begin() + static_cast<long>(box.end),
                         [&](const Weighted& a, const Weighted& b)
                         { return channel(a.colour, which) < channel(b.colour, which); });
        std::uint64_t total = 0, half = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            total += colours[i].count;
        std::size_t split = box.begin + 1;
        // Stopping before the last colour leaves at least one on each side. Counts 5, 1, 1, 1
        // split after the first, since 5 * 2 >= 8; counts 1, 1, 1, 9 never reach half early and
        // split before the last.
        for (std::size_t i = box.begin; i < box.end - 1; ++i)
        {
            half += colours[i].count;
            split = i + 1;
            if (half * 2 >= total)
                break;
        }
        boxes[pick] = {box.begin, split};
        boxes.push_back({split, box.end});
    }

    std::vector<Rgba> palette;
    // Each entry is the mean of its box weighted by pixel count, so common colours shift the
    // least. The division needs a box that isn't empty, hence colours must not be empty; encodePng
    // calls this only with at least 256 of them.
    for (const Box& b : boxes)
    {
        double sum[4] = {0, 0, 0, 0};
        double weight = 0;
        for (std::size_t i = b.begin; i < b.end; ++i)
        {
            const auto c = unpack(colours[i].colour);
            const double w = static_cast<double>(colours[i].count);
            for (int k = 0; k < 4; ++k)
                sum[k] += c[static_cast<std::size_t>(k)] * w;
            weight += w;
        }
        Rgba c{};
        // The cast truncates, so adding 0.5 first rounds to nearest: 127.6 becomes 128.
        for (int k = 0; k < 4; ++k)
            c[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::clamp(sum[k] / weight + 0.5, 0.0, 255.0));
        palette.push_back(c);
    }
    return palette;
}

// Compares squared distances with alpha counted double, as the median cut does: 3 steps of red
// cost 9 and 2 steps of alpha cost 8. On a tie the lower index wins.
int nearest(const std::vector<Rgba>& palette, const Rgba& c)
{
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i)
    {
        long d = 0;
        for (std::size_t k = 0; k < 4; ++k)
        {
            const long e = long(palette[i][k]) - long(c[k]);
            d += e * e * (k == 3 ? 2 : 1);
        }
        if (bestDistance < 0 || d < bestDistance)
            bestDistance = d, best = static_cast<int>(i);
    }
    return best;
}

// libpng hands over its output here piece by piece; the io pointer is the stream that write
// registered.
void writeBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<juce::MemoryOutputStream*>(png_get_io_ptr(png))->write(data, length);
}

// Needed although it does nothing: given a null flush function, libpng would use its default,
// which treats the io pointer as a C FILE.
void flushNothing(png_structp) {}

// rows holds height rows without padding, one byte per pixel if indexed and four if not. An empty
// block is returned when encoding fails.
juce::MemoryBlock write(int width, int height, bool indexed, const std::vector<Rgba>& palette,
                        const std::vector<std::uint8_t>& rows)
{
    juce::MemoryOutputStream out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // The null tests come first because png_jmpbuf needs a valid png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, writeBytes, flushNothing);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    std::vector<png_color> plte;
    std::vector<png_byte> alpha;
    if (indexed)
    {
        // PNG palette entries have no alpha, so it goes into a parallel tRNS table, where entry i
        // belongs to palette entry i.
        for (const auto& c : palette)
            plte.push_back({c[0], c[1], c[2]}), alpha.push_back(c[3]);
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
        png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        // Filters predict a byte from its neighbours, which rarely helps with palette indices
        // because nearby numbers need not be similar colours.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    else
    {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    }
    // Writes the header chunks, so the size, palette and transparency must all be set by now.
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * (indexed ? 1u : 4u);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rows.data() + stride * static_cast<std::size_t>(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.getMemoryBlock();
}

} // namespace

juce::MemoryBlock encodePng(const juce::Image& image, bool indexed)
{
    const auto pixels = pixelsOf(image);
    if (!indexed)
    {
        std::vector<std::uint8_t> rows;
        rows.reserve(pixels.size() * 4);
        for (auto p : pixels)
            for (auto b : unpack(p))
                rows.push_back(b);
        return write(image.getWidth(), image.getHeight(), false, {}, rows);
    }

    std::unordered_map<std::uint32_t, std::uint64_t> histogram;
    for (auto p : pixels)
        ++histogram[p];
    std::vector<Weighted> colours;
    for (const auto& [c, n] : histogram)
        colours.push_back({c, n});
    // The hash map's order is arbitrary; sorting makes the output repeatable. It also puts the
    // transparent word 0 first, so in an exact palette it becomes entry 0.
    std::sort(colours.begin(), colours.end(), [](const Weighted& a, const Weighted& b) { return a.colour < b.colour; });

    std::vector<Rgba> palette;
    // Up to 256 colours fit the one byte index, so nothing is lost.
    if (colours.size() <= 256)
        for (const auto& w : colours)
            palette.push_back(unpack(w.colour));
    else
    {
        // Transparency keeps an exact entry of its own; the rest share the other 255.
        std::vector<Weighted> visible;
        // Taken out so that the averaging can't blend transparency into visible colours.
        for (const auto& w : colours)
            if (w.colour != 0)
                visible.push_back(w);
        palette = medianCut(std::move(visible), 255);
        // Added even if no pixel is transparent. With the 255 others the highest index is 255,
        // which still fits a byte.
        palette.insert(palette.begin(), Rgba{0, 0, 0, 0});
    }

    std::unordered_map<std::uint32_t, std::uint8_t> index;
    // The search runs once per distinct colour, not per pixel. In an exact palette it finds the
    // colour itself at distance 0.
    for (const auto& w : colours)
        index[w.colour] = static_cast<std::uint8_t>(w.colour == 0 && palette.front() == Rgba{0, 0, 0, 0}
                                                        ? 0
                                                        : nearest(palette, unpack(w.colour)));
    std::vector<std::uint8_t> rows;
    rows.reserve(pixels.size());
    for (auto p : pixels)
        rows.push_back(index[p]);
    return write(image.getWidth(), image.getHeight(), true, palette, rows);
}

} // namespace zeq::assets
