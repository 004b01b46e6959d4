/*
 * Turns a key into the frames of a wavetable, from a file, a folder of level files or the name of
 * a built-in table. MipMap::load picks the source; the .wt loaders read a bounded part of the file
 * and hand the bytes to a parser, while sample files and images have their own cutters. Except for
 * the level folder, the paths end alike: values go through a frame buffer or table into addFrame,
 * and addGuards closes the table. A false result means the source was refused. The installed image
 * reader is shared state, held in an atomic pointer.
 */
#include "engine/oscillators/wavetable/WavetableFiles.h"

#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WavetableImageReader.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SampleInfo.h"
#include "engine/samples/SampleReader.h"
#include "utils/files/Path.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace zeq
{

namespace
{

constexpr std::uint64_t harmonicFileBytes = 33u * 64u * 4u; // 8448
constexpr std::uint32_t harmonicFrames = 33;
constexpr std::uint32_t harmonicCount = 64;
constexpr std::uint32_t harmonicFrameLength = 2048;
constexpr std::uint64_t vawtHeaderBytes = 12;
constexpr std::uint64_t int16DataOffset = 352;
constexpr std::uint32_t imageWidth = 2048;
constexpr std::uint32_t imageMaxRows = 128;

std::atomic<WavetableImageReader*> installedImageReader{nullptr};

// Built from shifts, so the bytes read as little-endian on any host and p needs no alignment: 00
// 08 00 00 gives 2048.
std::uint32_t readU32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t readU16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Runs from the highest byte down and gathers in an unsigned value, so a set top bit is never
// shifted in a signed one.
std::int64_t readI64(const std::uint8_t* p) noexcept
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// Takes the bit pattern as it is, so infinities and NaN in a file reach the caller.
float readF32(const std::uint8_t* p) noexcept
{
    return std::bit_cast<float>(readU32(p));
}

// Up to limit bytes from the start of the file, and the file's length; false without a stream.
bool readHead(const String& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes, std::uint64_t& length)
{
    std::unique_ptr<InputStream> in(Path(path).createInputStream());
    if (in == nullptr)
        return false;
    const std::int64_t size = in->getLength();
    // A negative length counts as an empty file: the call still succeeds, with no bytes, and
    // refusing it is left to the callers' size checks.
    length = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    bytes.resize(static_cast<std::size_t>(std::min(length, limit)));
    std::size_t got = 0;
    while (got < bytes.size())
    {
        // read takes its count as an int, so a large file is fetched in pieces of at most 1 MiB.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
        const int n = in->read(bytes.data() + got, chunk);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // After a short read only the bytes that arrived stay, while length keeps the file's full
    // size; the two can differ.
    bytes.resize(got);
    return true;
}

// The file's name ends in "_" and 2 to 5 decimal digits.
std::optional<std::uint32_t> frameSizeFromName(const String& stem)
{
    const char* text = stem.c_str();
    const std::size_t n = text != nullptr ? std::strlen(text) : 0;
    std::size_t digits = 0;
    // Counting stops at six, enough to recognise a run that is too long: "Pad_123456" is refused
    // below, "Pad_2048" counts four.
    while (digits < n && digits < 6 && text[n - 1 - digits] >= '0' && text[n - 1 - digits] <= '9')
        ++digits;
    // The test of digits + 1 against n comes before the index, so a name of digits alone, such as
    // "2048", is refused without reading ahead of its first character.
    if (digits < 2 || digits > 5 || digits + 1 > n || text[n - 1 - digits] != '_')
        return std::nullopt;
    std::uint32_t value = 0;
    // At most five digits get here, so the value cannot overflow and the result needs no check.
    std::from_chars(text + n - digits, text + n, value);
    return value;
}

// One sample file opened by content and loaded whole; null when no reader takes it.
std::unique_ptr<MemorySample> loadWholeSample(const String& path, SampleInfo& info)
{
    std::unique_ptr<SampleReader> reader(Path(path).openSampleReader());
    if (reader == nullptr)
        return nullptr;
    reader->getInfo(info);
    std::unique_ptr<MemorySample> sample;
    // Other exceptions than SampleException pass to the caller; loadLevelFolder catches the
    // standard ones for each file.
    try
    {
        sample.reset(reader->loadToMemory());
    }
    catch (const SampleException&)
    {
        // A header the reader took that holds no audio: no wavetable, as for a file no reader takes.
        return nullptr;
    }
    // Callers size their buffers from info, so it has to describe the sample in memory rather than
    // what the header announced.
    if (sample != nullptr)
        info = sample->info;
    return sample;
}

} // namespace

WavetableImageReader* WavetableImageReader::current() noexcept
{
    // Acquire pairs with the release half of the exchange in install, so a thread that gets the
    // pointer also sees the reader fully built.
    return installedImageReader.load(std::memory_order_acquire);
}

WavetableImageReader* WavetableImageReader::install(WavetableImageReader* reader) noexcept
{
    // Nothing here deletes a reader. The caller owns the one handed back and must keep it alive
    // while a loadImage that fetched it earlier may still be using it.
    return installedImageReader.exchange(reader, std::memory_order_acq_rel);
}

// The tags are tested before the length because the harmonic layout has no tag: a 16-bit file with
// 2 frames of 2024 values is also 352 + 2 * 2024 * 2 = 8448 bytes long and must not be taken for
// harmonics. A head shorter than a tag skips that test.
WavetableFileKind wavetableFileKind(std::span<const std::uint8_t> head, std::uint64_t fileLength)
{
    if (head.size() >= 4 && std::memcmp(head.data(), "vawt", 4) == 0)
        return WavetableFileKind::Vawt;
    if (head.size() >= 8 && readI64(head.data()) == 2)
        return WavetableFileKind::Int16;
    if (fileLength == harmonicFileBytes)
        return WavetableFileKind::Harmonic;
    return WavetableFileKind::Other;
}

WavetableFileKind wavetableFileKind(const String& path)
{
    std::vector<std::uint8_t> head;
    std::uint64_t length = 0;
    // Eight bytes cover the longer tag; length is still that of the whole file, which the harmonic
    // test needs.
    if (!readHead(path, 8, head, length))
        return WavetableFileKind::Other;
    return wavetableFileKind(head, length);
}

// The comment wins over the file name, but only if everything from its fourth character to the
// first space is a number that fits 32 bits; "<!>20x8 " falls through to the name. The result can
// be 0 or 1, which loadSampleFile treats as no frame size.
std::optional<std::uint32_t> wavetableFrameSize(const String& comment, const String& path)
{
    if (comment.indexOf(wavetableCommentMarker).has_value())
    {
        const char* text = comment.c_str();
        const std::size_t n = std::strlen(text);
        if (n > 3)
        {
            const char* begin = text + 3;
            const char* end = std::find(begin, text + n, ' ');
            std::uint32_t value = 0;
            const auto parsed = std::from_chars(begin, end, value);
            if (parsed.ec == std::errc() && parsed.ptr == end)
                return value;
        }
    }
    return frameSizeFromName(Path(path).fileNameWithoutExtension());
}

// ----- the ".wt" layouts -------------------------------------------------------------------------------

bool MipMap::parseHarmonicWt(std::span<const std::uint8_t> bytes)
{
    // Longer input passes, and only its first 33 * 64 amplitudes are read.
    if (bytes.size() < harmonicFileBytes)
        return false;
    // Zero-filled by the vector, which the summing below relies on.
    std::vector<float> samples(static_cast<std::size_t>(harmonicFrames) * harmonicFrameLength);
    // One row of 2048 samples per harmonic, harmonic k in row k - 1, computed once for all frames.
    std::vector<float> sines(static_cast<std::size_t>(harmonicCount) * harmonicFrameLength);
    for (std::uint32_t j = 0; j < harmonicFrameLength; ++j)
    {
        const auto phi = static_cast<float>(static_cast<double>(j) * 2.0 * 3.14159265358979323846 / 2048.0);
        for (std::uint32_t k = 1; k <= harmonicCount; ++k)
            sines[(k - 1) * harmonicFrameLength + j] = std::sin(static_cast<float>(k) * phi);
    }
    // Each sample sums its harmonics in their order; the harmonics are taken one at a time over the
    // whole frame, so that the sines are read in a row and each amplitude once.
    for (std::uint32_t i = 0; i < harmonicFrames; ++i)
    {
        float* frame = samples.data() + static_cast<std::size_t>(i) * harmonicFrameLength;
        for (std::uint32_t k = 0; k < harmonicCount; ++k)
        {
            // The amplitudes lie frame after frame: i = 2, k = 3 is float 2 * 64 + 3 = 131, at
            // byte 524, and scales the fourth harmonic.
            const float a = readF32(bytes.data() + (static_cast<std::size_t>(i) * harmonicCount + k) * 4);
            const float* sine = sines.data() + static_cast<std::size_t>(k) * harmonicFrameLength;
            for (std::uint32_t j = 0; j < harmonicFrameLength; ++j)
                frame[j] += a * sine[j];
        }
    }
    // One peak over all frames gives one scale, so the frames keep their loudness relative to each
    // other. A NaN sum leaves peak as it was; a sum of positive infinity makes it infinite, and
    // the test below then skips the scaling.
    float peak = 0.0f;
    float largest = 0.0f;
    for (const float sum : samples)
    {
        peak = std::max(peak, sum);
        if (std::isfinite(sum))
            largest = std::max(largest, std::fabs(sum));
    }
    // Without a positive peak the largest magnitude sets the scale; all-zero frames stay.
    const float scale = peak > 0.0f ? peak : largest;
    if (scale > 0.0f && std::isfinite(scale))
        for (float& s : samples)
            s *= 1.0f / scale;
    for (std::uint32_t i = 0; i < harmonicFrames; ++i)
        addFrame(samples.data() + static_cast<std::size_t>(i) * harmonicFrameLength, harmonicFrameLength, i != 0);
    addGuards();
    return true;
}

// The frame size is at byte 4, the count at byte 8 and the floats start at byte 12. The length has
// to match exactly: 64 frames of 2048 need 12 + 64 * 2048 * 4 = 524300 bytes, and one byte more or
// less is refused.
bool MipMap::parseVawtWt(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < vawtHeaderBytes || std::memcmp(bytes.data(), "vawt", 4) != 0)
        return false;
    const std::uint64_t frameSize = readU32(bytes.data() + 4);
    const std::uint64_t count = readU16(bytes.data() + 8);
    // 64-bit: a frame size near 2^32 must not wrap the length check.
    const std::uint64_t expected = vawtHeaderBytes + frameSize * count * 4u;
    if (expected != bytes.size())
        return false;
    // A bare 12-byte header with a zero size or count passes the length test, so zeros are refused
    // here. The upper limit also bounds the buffer allocated next.
    if (frameSize == 0 || frameSize > maxWavetableFrame || count == 0)
        return false;
    std::vector<float> frame(static_cast<std::size_t>(frameSize));
    // The length check covers count frames, so the loop stays inside the bytes as long as kept is
    // not above count.
    const std::uint32_t kept =
        wavetableFramesKept(count, static_cast<std::uint32_t>(frameSize), frameSize * count);
    for (std::uint64_t i = 0; i < kept; ++i)
    {
        const std::uint8_t* p = bytes.data() + vawtHeaderBytes + i * frameSize * 4u;
        for (std::uint64_t k = 0; k < frameSize; ++k)
            frame[static_cast<std::size_t>(k)] = readF32(p + k * 4u);
        addFrame(frame.data(), static_cast<std::uint32_t>(frameSize), i != 0);
    }
    addGuards();
    return true;
}

// Frame size, length factor and count are signed, which caps them at 32767, 127 and 127; zero and
// negative ones are refused before they turn unsigned. The factor only raises the minimum length:
// 64 frames of 2048 need 262496 bytes at factor 1 and 524640 at factor 2, and the same frames are
// read.
bool MipMap::parseInt16Wt(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < int16DataOffset || readI64(bytes.data()) != 2)
        return false;
    const auto frameSize = static_cast<std::int16_t>(readU16(bytes.data() + 12));
    const auto lengthFactor = static_cast<std::int8_t>(bytes[16]);
    const auto count = static_cast<std::int8_t>(bytes[20]);
    if (frameSize <= 0 || lengthFactor <= 0 || count <= 0)
        return false;
    const std::uint64_t minimum = static_cast<std::uint64_t>(frameSize) * static_cast<std::uint64_t>(lengthFactor) *
                                      static_cast<std::uint64_t>(count) * 2u +
                                  int16DataOffset;
    const std::uint64_t data = static_cast<std::uint64_t>(frameSize) * static_cast<std::uint64_t>(count) * 2u;
    if (bytes.size() < minimum || bytes.size() < int16DataOffset + data)
        return false;
    std::vector<float> frame(static_cast<std::size_t>(frameSize));
    const std::uint32_t kept =
        wavetableFramesKept(static_cast<std::uint64_t>(count), static_cast<std::uint32_t>(frameSize),
                            static_cast<std::uint64_t>(frameSize) * static_cast<std::uint64_t>(count));
    for (std::uint32_t i = 0; i < kept; ++i)
    {
        const std::uint8_t* p = bytes.data() + int16DataOffset + static_cast<std::size_t>(i) * frameSize * 2u;
        // Dividing by 32768 maps -32768 to -1 and 32767 to just under 1.
        for (int k = 0; k < frameSize; ++k)
            frame[static_cast<std::size_t>(k)] =
                static_cast<float>(static_cast<std::int16_t>(readU16(p + k * 2))) / 32768.0f;
        addFrame(frame.data(), static_cast<std::uint32_t>(frameSize), i != 0);
    }
    addGuards();
    return true;
}

bool MipMap::loadHarmonicWt(const String& path)
{
    std::vector<std::uint8_t> bytes;
    std::uint64_t length = 0;
    if (!readHead(path, harmonicFileBytes, bytes, length))
        return false;
    // A short read leaves fewer than 8448 bytes, which the parser refuses.
    return parseHarmonicWt(bytes);
}

bool MipMap::loadVawtWt(const String& path)
{
    std::vector<std::uint8_t> head;
    std::uint64_t length = 0;
    if (!readHead(path, vawtHeaderBytes, head, length) || head.size() < vawtHeaderBytes)
        return false;
    const std::uint64_t frameSize = readU32(head.data() + 4);
    const std::uint64_t count = readU16(head.data() + 8);
    // Checked before reading, so a header cannot make us read more than its frames.
    if (vawtHeaderBytes + frameSize * count * 4u != length || frameSize > maxWavetableFrame)
        return false;
    std::vector<std::uint8_t> bytes;
    if (!readHead(path, length, bytes, length))
        return false;
    // The parser repeats the checks on the bytes that arrived, so a file cut short between the two
    // reads is refused.
    return parseVawtWt(bytes);
}

bool MipMap::loadInt16Wt(const String& path)
{
    std::vector<std::uint8_t> head;
    std::uint64_t length = 0;
    if (!readHead(path, int16DataOffset, head, length) || head.size() < int16DataOffset)
        return false;
    const auto frameSize = static_cast<std::int16_t>(readU16(head.data() + 12));
    const auto count = static_cast<std::int8_t>(head[20]);
    if (frameSize <= 0 || count <= 0)
        return false;
    // The frames and the length the factor asks for; longer files load the same frames.
    const auto lengthFactor = static_cast<std::int8_t>(head[16]);
    // The lower bound of 1 keeps a zero or negative factor from wrapping when it turns unsigned;
    // parseInt16Wt then refuses such a file.
    const std::uint64_t need =
        int16DataOffset + static_cast<std::uint64_t>(frameSize) * static_cast<std::uint64_t>(count) * 2u *
                              static_cast<std::uint64_t>(std::max<int>(lengthFactor, 1));
    if (length < need)
        return false;
    std::vector<std::uint8_t> bytes;
    if (!readHead(path, need, bytes, length))
        return false;
    return parseInt16Wt(bytes);
}

// ----- sample files ------------------------------------------------------------------------------------

bool MipMap::cutSampleFrames(const float* interleaved, std::uint32_t frameCount, std::uint32_t channels,
                             std::uint32_t frameSize)
{
    if (interleaved == nullptr || frameCount == 0 || channels == 0)
        return false;
    std::vector<float> frame;
    // With a frame size that divides the length, channel 0 is cut into consecutive frames: 8192
    // sample frames at 2048 give 4. Otherwise each channel is one cycle: 2048 stereo sample frames
    // give 2. The test for 2 or more stands first so that a size of 0 never reaches the division.
    if (frameSize >= 2 && frameCount % frameSize == 0)
    {
        // A cut frame is as long as a single-cycle frame may be.
        if (frameSize > maxWavetableFrame)
            return false;
        frame.resize(frameSize);
        const std::uint32_t kept = wavetableFramesKept(frameCount / frameSize, frameSize,
                                                       static_cast<std::uint64_t>(frameCount) * channels);
        for (std::uint32_t b = 0; b < kept; ++b)
        {
            for (std::uint32_t k = 0; k < frameSize; ++k)
                frame[k] = interleaved[(static_cast<std::size_t>(b) * frameSize + k) * channels];
            addFrame(frame.data(), frameSize, b != 0);
        }
    }
    else
    {
        // A length the frame size does not divide, such as 5000 at 2048, also comes here and is
        // taken as a single cycle if it is within the limit.
        if (frameCount > maxWavetableFrame)
            return false;
        frame.resize(frameCount);
        const std::uint32_t kept =
            wavetableFramesKept(channels, frameCount, static_cast<std::uint64_t>(frameCount) * channels);
        for (std::uint32_t c = 0; c < kept; ++c)
        {
            for (std::uint32_t k = 0; k < frameCount; ++k)
                frame[k] = interleaved[static_cast<std::size_t>(k) * channels + c];
            addFrame(frame.data(), frameCount, c != 0);
        }
    }
    addGuards();
    return true;
}

bool MipMap::loadSampleFile(const String& path)
{
    SampleInfo info(0, 0, 0, 0, 0.0f);
    std::unique_ptr<MemorySample> sample = loadWholeSample(path, info);
    if (sample == nullptr || info.frames == 0 || info.channels == 0)
        return false;
    const std::optional<std::uint32_t> size = wavetableFrameSize(info.comment, path);
    const std::uint32_t frameSize = size.value_or(0);
    // Has to stay the same test as in cutSampleFrames: it lets an overlong file that will not be
    // cut be refused before a buffer of its full size is allocated.
    const bool cut = frameSize >= 2 && info.frames % frameSize == 0;
    if (!cut && info.frames > maxWavetableFrame)
        return false;
    std::vector<float> data(static_cast<std::size_t>(info.frames) * info.channels);
    sample->getFrames(0, data.data(), info.frames);
    return cutSampleFrames(data.data(), info.frames, info.channels, frameSize);
}

// ----- images ------------------------------------------------------------------------------------------

bool MipMap::addImageRows(const std::vector<float>& values, std::uint32_t width, std::uint32_t rows)
{
    // Columns and rows beyond the limits are cropped, not rescaled; the indexing below still steps
    // by the full width.
    const std::uint32_t n = std::min(width, maxWavetableFrame);
    const std::uint32_t r = std::min(rows, imageMaxRows);
    // An image without rows or columns makes no table.
    if (n == 0 || r == 0 || values.size() < static_cast<std::size_t>(width) * rows)
        return false;
    double sum = 0.0;
    for (std::uint32_t y = 0; y < r; ++y)
        for (std::uint32_t x = 0; x < n; ++x)
            sum += values[static_cast<std::size_t>(y) * width + x];
    // The mean of the used pixels becomes zero and the brightest one becomes 1: values 0, 0, 0 and
    // 200 have mean 50 and peak 150, and turn into -1/3 three times and 1.
    const auto mean = static_cast<float>(sum / (static_cast<double>(r) * n));
    // Starts above zero so that a flat image, where no value exceeds the mean, still has a
    // divisor; its samples come out as 0.
    float peak = 1e-20f;
    for (std::uint32_t y = 0; y < r; ++y)
        for (std::uint32_t x = 0; x < n; ++x)
            peak = std::max(peak, values[static_cast<std::size_t>(y) * width + x] - mean);
    std::vector<float> frame(n);
    const float scale = 1.0f / peak;
    // Rows arrive top first, so the lowest used row becomes the first frame added. The test reads
    // y before decrementing it, so the unsigned counter still visits row 0 and then stops.
    for (std::uint32_t y = r; y-- > 0;)
    {
        for (std::uint32_t x = 0; x < n; ++x)
            frame[x] = (values[static_cast<std::size_t>(y) * width + x] - mean) * scale;
        addFrame(frame.data(), n, true);
    }
    addGuards();
    return true;
}

bool MipMap::loadImage(const String& path)
{
    WavetableImageReader* reader = WavetableImageReader::current();
    if (reader == nullptr)
        return false;
    std::vector<float> values;
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    if (!reader->read(path, values, width, rows))
        return false;
    return addImageRows(values, width, rows);
}

// ----- level folders -----------------------------------------------------------------------------------

bool MipMap::loadLevelFolder(const String& folder)
{
    // The levels of a single frame are filled directly here, without addFrame, so earlier frames
    // are dropped first. load adds the guards afterwards.
    frames.clear();
    frames.emplace_back();
    const Path base(folder);
    // The files carry the folder's name: folder "Pad" holds "Pad_0.wav", "Pad_1.wav" and so on,
    // and number 0 must exist.
    const String stem = Path(Path(folder).withoutTrailingSeparator()).fileName().removeExtension();
    const auto levelPath = [&](int index)
    { return Path(String("%1/%2_%3.wav").arg(String(base)).arg(String(stem)).arg(index)); };
    if (!levelPath(0).info().exists)
        return false;
    // By size class, largest first; a later file of the same class replaces an earlier one.
    std::map<int, std::vector<float>, std::greater<int>> byClass;
    // The numbers have to run without a gap: the first missing file ends the search, while one
    // that exists but does not load is skipped.
    for (int index = 0;; ++index)
    {
        const Path file = levelPath(index);
        if (!file.info().exists)
            break;
        SampleInfo info(0, 0, 0, 0, 0.0f);
        std::unique_ptr<MemorySample> sample;
        try
        {
            sample = loadWholeSample(file, info);
        }
        catch (const std::exception&)
        {
            sample.reset();
        }
        if (sample == nullptr || info.frames == 0 || info.channels == 0)
            continue;
        const std::uint32_t m = std::min(info.frames, maxWavetableFrame);
        std::vector<float> interleaved(static_cast<std::size_t>(m) * info.channels);
        sample->getFrames(0, interleaved.data(), m);
        // Level files are mono; of any other only channel 0 counts.
        std::vector<float> samples(m);
        for (std::uint32_t k = 0; k < m; ++k)
            samples[k] = interleaved[static_cast<std::size_t>(k) * info.channels];
        // The exponent of the power of two at or above the length: 1024 gives 10, 1500 and 2048
        // both give 11. m is at least 1 here, so m - 1 cannot wrap.
        const int sizeClass = static_cast<int>(std::bit_width(m - 1u));
        byClass[sizeClass] = std::move(samples);
    }
    if (byClass.empty())
        return false;
    // The map sorts downwards, so its first key is the largest class. Classes 11 and 9 make three
    // levels, with index 1 left empty for the loop below.
    const int largest = byClass.begin()->first;
    const int smallest = byClass.rbegin()->first;
    Frame& frame = frames.front();
    frame.resize(static_cast<std::size_t>(largest - smallest) + 1);
    for (auto& [sizeClass, samples] : byClass)
    {
        resampleToPowerOfTwo(samples);
        frame[static_cast<std::size_t>(largest - sizeClass)] = Level(samples.begin(), samples.end());
    }
    const std::size_t length0 = frame[0].size();
    // Completes the chain, each level half as long as the one before, down to 2 samples. A missing
    // or wrongly sized level is derived from its predecessor, so the loop must run from long to
    // short: with levels of 2048 and 512 it builds 1024, keeps 512 and goes on with 256.
    if (length0 >= 4)
    {
        for (std::size_t w = 1; (length0 >> w) >= 2; ++w)
        {
            const std::size_t expected = length0 >> w;
            if (w < frame.size() && frame[w].size() == expected)
                continue;
            if (frame.size() <= w)
                frame.resize(w + 1);
            const Level& previous = frame[w - 1];
            const auto b = static_cast<std::uint32_t>(previous.size());
            // Ends the chain when the predecessor is empty, not a power of two or not longer than
            // the level wanted.
            if (b < 2 || !std::has_single_bit(b) || b <= expected)
                break;
            const AlignedVector<float> spectrum = realSpectrum(previous.data(), b);
            // The number of halvings from the predecessor: 1024 / 512 = 2 gives bit_width(2) - 1 =
            // 1.
            const auto index = static_cast<std::uint32_t>(std::bit_width(b / expected) - 1);
            frame[w] = buildBandLimitedLevel(spectrum.data(), b, index, 4);
        }
    }
    return true;
}

// ----- key resolution ----------------------------------------------------------------------------------

bool MipMap::loadBuiltIn(const String& name)
{
    const std::vector<float>* table = builtInTable(name);
    if (table == nullptr)
        return false;
    // The length is passed as a constant, so builtInTable has to hand out tables of at least 4096
    // values.
    addFrame(table->data(), 4096, false);
    addGuards();
    return true;
}

// The key is stored before anything can fail, so it names the requested source even after a false
// result. The disk goes first: a key is looked up as a built-in name only when no file or folder
// exists under it.
bool MipMap::load(const String& newKey)
{
    key = newKey;
    const Path path(newKey);
    const PathInfo info = path.isEmpty() ? PathInfo{} : path.info();
    if (!info.exists)
        return loadBuiltIn(newKey);
    if (info.isFolder)
    {
        if (!loadLevelFolder(newKey))
            return false;
        addGuards();
        return true;
    }
    const String extension = path.extension();
    if (extension == ".png" || extension == ".jpg")
        return loadImage(newKey);
    if (extension.toLowerCase() == ".wt")
    {
        // The content picks the layout, and an unknown one is refused rather than tried as a
        // sample file.
        switch (wavetableFileKind(newKey))
        {
        case WavetableFileKind::Vawt:
            return loadVawtWt(newKey);
        case WavetableFileKind::Int16:
            return loadInt16Wt(newKey);
        case WavetableFileKind::Harmonic:
            return loadHarmonicWt(newKey);
        case WavetableFileKind::Other:
            return false;
        }
        return false;
    }
    return loadSampleFile(newKey);
}

} // namespace zeq
