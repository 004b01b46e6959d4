/*
 * Parses a partials file into frames of numbered points. The first line picks the parser: the
 * keyword form rejects the whole sound at a malformed line, the tab-separated form passes over
 * lines it cannot use. Both go through the stream line by line, splitting each into words that
 * readDouble and readInteger accept or refuse. Null means refusal; an empty stream gives a sound
 * without frames.
 */
#include "engine/oscillators/additive/AdditiveSound.h"

#include "utils/files/Path.h"
#include "utils/text/String.h"
#include "utils/xml/Streams.h"

#include <cmath>

namespace zeq
{

namespace
{

bool readDouble(const String& word, double& value)
{
    bool ok = false;
    // Written even when the result is false, so a caller that carries on after a failure has to
    // reset it, as readTabForm does with its header time.
    value = word.toDoubleC(&ok);
    return ok && std::isfinite(value);
}

// A decimal integer with an optional sign; magnitudes past 2^62 are held there, so that a huge
// count or index reads as huge rather than as a fault.
bool readInteger(const String& word, std::int64_t& value)
{
    const char* c = word.c_str();
    if (c == nullptr)
        return false;
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+')
        ++c;
    if (*c == 0)
        return false;
    constexpr std::int64_t limit = std::int64_t{1} << 62;
    std::int64_t magnitude = 0;
    for (; *c != 0; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        // Holding from limit / 10 on keeps the multiplication from overflowing: the largest value
        // still multiplied, 461168601842738789, yields at most 4611686018427387899, just under
        // 2^62. The characters after that are still checked.
        magnitude = magnitude >= limit / 10 ? limit : magnitude * 10 + (*c - '0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

bool keywordLine(InputStream& in, const char* expected)
{
    return !in.isExhausted() && in.readLine() == String(expected);
}

// "<keyword> <number>": the number as an integer.
bool countLine(InputStream& in, const char* keyword, std::int64_t& value, bool needNumber)
{
    if (in.isExhausted())
        return false;
    std::vector<String> words;
    in.readLine().split(' ', words);
    if (words.size() != 2 || !(words[0] == String(keyword)))
        return false;
    if (!needNumber)
        return true;
    return readInteger(words[1], value);
}

bool keepable(const AdditiveSound::Point& p)
{
    return p.index >= 0 && p.index < AdditiveSound::kMaxTracks && std::isfinite(p.frequency) &&
           std::isfinite(p.amplitude);
}

std::unique_ptr<AdditiveSound> readKeywordForm(InputStream& in)
{
    std::int64_t ignored = 0, frameCount = 0;
    // Each call consumes a line, so the order of the tests is the order of the header lines. The
    // partials count must be present, but its value is not parsed.
    if (!keywordLine(in, "point-type index frequency amplitude") ||
        !countLine(in, "partials-count", ignored, false) || !countLine(in, "frame-count", frameCount, true) ||
        frameCount < 1 || frameCount > AdditiveSound::kMaxFrames || !keywordLine(in, "frame-data"))
        return nullptr;
    auto sound = std::make_unique<AdditiveSound>();
    sound->frames.resize(static_cast<std::size_t>(frameCount));
    std::size_t next = 0;
    std::vector<String> words;
    while (!in.isExhausted())
    {
        in.readLine().split(' ', words);
        double time = 0.0;
        std::int64_t n = 0;
        // A line must hold exactly its n triples: n = 2 needs 8 words. With n at most 2^62, n * 3
        // + 2 fits 64 unsigned bits, and the match limits the reserve below to words really read.
        if (next >= sound->frames.size() || words.size() < 2 || !readDouble(words[0], time) ||
            !readInteger(words[1], n) || n < 0 || static_cast<std::uint64_t>(n) * 3 + 2 != words.size())
            return nullptr;
        AdditiveSound::Frame& frame = sound->frames[next++];
        frame.time = time;
        frame.points.reserve(static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
        {
            std::int64_t index = 0;
            AdditiveSound::Point p;
            if (!readInteger(words[2 + 3 * k], index) || !readDouble(words[3 + 3 * k], p.frequency) ||
                !readDouble(words[4 + 3 * k], p.amplitude))
                return nullptr;
            // Skipped only after all three words have parsed, so a bad number fails the read even
            // beside an unusable index.
            if (index < 0 || index >= AdditiveSound::kMaxTracks)
                continue;
            p.index = static_cast<std::int32_t>(index);
            p.extra = p.frequency;
            frame.points.push_back(p);
        }
    }
    return sound;
}

std::unique_ptr<AdditiveSound> readTabForm(InputStream& in)
{
    auto sound = std::make_unique<AdditiveSound>();
    std::vector<String> columns;
    while (!in.isExhausted())
    {
        const String header = in.readLine();
        if (header.isEmpty())
            continue;
        header.split('\t', columns);
        double time = 0.0;
        std::int64_t n = 0;
        if (columns.size() < 2 || !readInteger(columns[1], n))
            continue;
        if (!readDouble(columns[0], time) || time <= 0.0)
            time = 0.0;
        if (static_cast<std::int64_t>(sound->frames.size()) >= AdditiveSound::kMaxFrames)
            return nullptr;
        AdditiveSound::Frame& frame = sound->frames.emplace_back();
        frame.time = time;
        // The points follow, one a line; the stream's end ends the frame early.
        std::int32_t place = 0;
        // k counts lines read, not points kept, so a skipped line still uses up one of the n. A
        // negative n leaves the frame empty.
        for (std::int64_t k = 0; k < n && !in.isExhausted(); ++k)
        {
            in.readLine().split('\t', columns);
            AdditiveSound::Point p;
            if (columns.size() < 3 || !readDouble(columns[0], p.frequency) || !readDouble(columns[1], p.amplitude) ||
                !readDouble(columns[2], p.extra))
                continue;
            // Only lines that parse take a number: if the second of three is malformed, the third
            // gets index 1.
            p.index = place++;
            if (keepable(p))
                frame.points.push_back(p);
        }
    }
    return sound;
}

} // namespace

std::unique_ptr<AdditiveSound> AdditiveSound::read(InputStream& in)
{
    if (in.isExhausted())
        return std::make_unique<AdditiveSound>();
    if (in.readLine() == String("par-text-frame-format"))
        return readKeywordForm(in);
    // The test above consumed the first line, which is the first header in this form and has to be
    // read again.
    if (!in.setPosition(0))
        return nullptr;
    return readTabForm(in);
}

std::unique_ptr<AdditiveSound> AdditiveSound::readFile(const Path& path)
{
    std::unique_ptr<InputStream> in(path.createInputStream());
    if (in == nullptr)
        return nullptr;
    return read(*in);
}

} // namespace zeq
