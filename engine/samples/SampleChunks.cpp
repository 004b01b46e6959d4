/*
 * Decodes metadata chunks of sample files into the fields of a SampleInfo. The readers walk the
 * chunk with a cursor of fixed byte order or index it after a size check, and keep the values in
 * locals until enough of them has arrived. Loops go through setLoop, which checks them against
 * info.frames, so the frame count has to be known before a chunk is read. Crossfades go through
 * setCrossFade, which measures the loop already stored, so the loop has to come first. The private
 * sampler data comes last in readSampler because it refines the loop found before it.
 */
#include "engine/samples/SampleChunks.h"

#include "engine/samples/ByteCursor.h"
#include "engine/samples/RexLibrary.h"
#include "engine/samples/RexReader.h"
#include "engine/samples/SampleException.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace zeq::sampleChunks
{

namespace
{
// Compares exactly four bytes, blanks and letter case included; the code carries no terminator, so
// string functions would run past it.
bool codeIs(const char (&code)[4], const char* text)
{
    return std::memcmp(code, text, 4) == 0;
}

// Out-of-range bytes are pulled to the nearest limit instead of being dropped: 200 becomes 127.
uint8_t midiValue(int value)
{
    return (uint8_t)std::clamp(value, 0, 127);
}

// The engine's private sampler data block, in either byte order (its layout: version, play
// start, play end, play direction, play release, a reserved word from version 2 on, crossfade
// flag, crossfade length, crossfade curve X and Y).
struct PrivateBlock
{
    // Decides the length of the block: nine words (36 bytes) for version 1, ten (40 bytes) from
    // version 2 on.
    uint32_t version = 0;
    uint32_t start = 0, end = 0, direction = 0, release = 0, reserved = 0;
    uint32_t crossFadeFlag = 0, crossFadeLength = 0;
    float x = 0.0f, y = 0.0f;

    // Fills the members while it goes, so after a false return the block is half read and must not
    // be applied.
    bool read(ByteCursor& in)
    {
        if (!in.read(version))
            return false;
        if (!(in.read(start) && in.read(end) && in.read(direction) && in.read(release)))
            return false;
        if (version >= 2 && !in.read(reserved))
            return false;
        uint32_t xBits = 0, yBits = 0;
        if (!(in.read(crossFadeFlag) && in.read(crossFadeLength) && in.read(xBits) && in.read(yBits)))
            return false;
        // The curve points travel as 32-bit words so that the cursor puts their bytes in order
        // before the bits are taken as a float.
        x = std::bit_cast<float>(xBits);
        y = std::bit_cast<float>(yBits);
        return true;
    }

    // Overwrites the playback fields of the info. The end is cut to the sample: 5000 in a sample
    // of 3000 frames becomes 3000.
    void applyTo(SampleInfo& info) const
    {
        info.playback.start = start;
        info.playback.end = std::min(end, info.frames);
        info.playback.playDirection = direction;
        info.playback.playRelease = release;
        // A crossfade belongs to a loop, so without one these fields are passed over; a loop has
        // to be set before this call to receive it.
        if (info.playback.hasLoop)
        {
            info.playback.loop.crossFade = crossFadeFlag != 0;
            if (crossFadeFlag != 0)
                setCrossFade(info.playback.loop, crossFadeLength, x, y);
        }
    }
};

// Six words, 24 bytes: the same stride by which readSampler counts and skips loops.
struct LoopRecord
{
    uint32_t cueId = 0, type = 0, start = 0, end = 0, fraction = 0, playCount = 0;
};

// The private data of the sibling sampler product: crossfade and play start, and the loop mode
// coded into the loop type.
void readSiblingData(ByteCursor& in, uint32_t dataSize, uint32_t loopCount, const LoopRecord* first,
                     SampleInfo& info)
{
    // The layout is one skipped word, the fade length and two float patterns (16 bytes), then the
    // play start when there are at least 20 bytes.
    uint32_t fadeLength = 0, xBits = 0, yBits = 0;
    bool haveFade = false;
    if (dataSize >= 16)
        haveFade = in.skip(4) && in.read(fadeLength) && in.read(xBits) && in.read(yBits);
    if (dataSize >= 20 && haveFade)
        in.read(info.playback.start);
    if (loopCount == 0 || first == nullptr)
        return;
    // Widened to 64 bits so that types below 32 turn negative and land in the default case, a
    // forward loop. Type 34 gives 2, an alternating loop.
    const int64_t t = (int64_t)first->type - 32;
    uint32_t mode = SampleLoop::forward;
    bool fade = false;
    switch (t)
    {
    case 0:
    case 7:
        mode = SampleLoop::notPlayed;
        break;
    case 2:
        mode = SampleLoop::alternating;
        break;
    // Returns before the loop is touched, so one that readSampler has already set from the same
    // record stays.
    case 3:
        info.playback.playDirection = 1;
        return;
    case 4:
    case 8:
        info.playback.playRelease = 0;
        break;
    case 5:
        fade = true;
        break;
    case 6:
        mode = SampleLoop::alternating;
        fade = true;
        break;
    case 9:
    case 10:
        mode = SampleLoop::alternating;
        info.playback.playRelease = 0;
        break;
    default:
        break;
    }
    // setLoop leaves the info alone when it refuses a range, so the earlier loop is dropped first;
    // otherwise it would survive with its old mode. The end is passed on as stored, whereas
    // readSampler adds one to it.
    info.playback.hasLoop = false;
    setLoop(info, mode, first->start, first->end);
    // Needs the mode to ask for a fade, its words to have been read and the loop to have been
    // accepted, since the fade length is limited by the loop bounds.
    if (fade && haveFade && info.playback.hasLoop)
    {
        info.playback.loop.crossFade = true;
        setCrossFade(info.playback.loop, fadeLength, std::bit_cast<float>(xBits),
                     std::bit_cast<float>(yBits));
    }
}
} // namespace

void setLoop(SampleInfo& info, uint32_t mode, uint64_t start, uint64_t end)
{
    // Clamping comes before the test: with 1000 frames, 900 to 2000 is kept as 900 to 1000, while
    // a loop starting at 1000 is refused and leaves the info unchanged. What passes fits 32 bits,
    // so the casts below lose nothing.
    end = std::min<uint64_t>(end, info.frames);
    if (start >= end)
        return;
    info.playback.hasLoop = true;
    SampleLoop& loop = info.playback.loop;
    loop.mode = mode;
    loop.start = (uint32_t)start;
    loop.end = (uint32_t)end;
}

void setCrossFade(SampleLoop& loop, uint32_t length, float x, float y)
{
    loop.setCrossFadeX(x, false);
    loop.setCrossFadeY(y, false);
    // An inverted loop counts as length zero instead of wrapping around to a huge unsigned one.
    const uint32_t span = loop.end >= loop.start ? loop.end - loop.start : 0;
    // The fade may be no longer than the loop, nor than the frames before the loop start. For a
    // loop from 100 to 1000, a length of 500 becomes 100.
    loop.setCrossFadeLength(std::min({length, span, loop.start}), true);
}

// The header is 36 bytes: two codes, 20 skipped bytes, the loop count and the size of the private
// data. The loops follow, then that data. instrumentFound holds back only the plain loop; the
// private data is read either way.
void readSampler(const uint8_t* data, size_t size, bool instrumentFound, SampleInfo& info)
{
    ByteCursor in(data, size, littleEndianOrder);
    char manufacturer[4], product[4];
    uint32_t loopCount = 0, dataSize = 0;
    if (!in.readBytes(manufacturer, 4) || !in.readBytes(product, 4) || !in.skip(20) || !in.read(loopCount) ||
        !in.read(dataSize))
        return;
    // Only the loops the chunk really holds are looked at; a count beyond them reads nothing more.
    const bool loopsFit = (uint64_t)loopCount * 24 <= in.remaining();
    LoopRecord first;
    bool haveFirst = false;
    if (loopCount > 0)
    {
        haveFirst = in.read(first.cueId) && in.read(first.type) && in.read(first.start) &&
                    in.read(first.end) && in.read(first.fraction) && in.read(first.playCount);
        // Moves to the private data behind the remaining loops: with three loops, 48 bytes after
        // the first. If the count does not fit, the place of that data is unknown and the test
        // below gives up on it.
        if (loopsFit && loopCount > 1)
            in.skip((size_t)(loopCount - 1) * 24);
    }
    // The stored end is the last frame played, so one is added to get an exclusive end: 999
    // becomes 1000. Positions with the top bit set count as negative and are refused.
    if (!instrumentFound && haveFirst && (int32_t)first.start >= 0 && (int32_t)first.end >= 0)
        setLoop(info, first.type == 1 ? SampleLoop::alternating : SampleLoop::forward, first.start,
                (uint64_t)first.end + 1);

    if (dataSize == 0 || !loopsFit || in.remaining() == 0)
        return;
    // The two codes are accepted as written or with their letters reversed, but both must run the
    // same way.
    const bool sibling = (codeIs(manufacturer, "ZEQ ") && codeIs(product, "Tolx")) ||
                         (codeIs(manufacturer, " QEZ") && codeIs(product, "xloT"));
    if (sibling)
    {
        readSiblingData(in, dataSize, loopCount, haveFirst ? &first : nullptr, info);
        return;
    }
    if (codeIs(manufacturer, "ZOT ") && codeIs(product, "ZEQ ") && dataSize > 4)
    {
        // This cursor only looks at the version, to check the stated size. A second one starts
        // again at the same place because PrivateBlock::read expects the version word itself.
        ByteCursor block(in.current(), std::min<size_t>(dataSize, in.remaining()), littleEndianOrder);
        uint32_t version = 0;
        if (!block.read(version) || version < 1 || dataSize < (version >= 2 ? 40u : 36u))
            return;
        ByteCursor whole(in.current(), std::min<size_t>(dataSize, in.remaining()), littleEndianOrder);
        PrivateBlock p;
        if (p.read(whole))
            p.applyTo(info);
    }
}

void readWavInstrument(const uint8_t* data, size_t size, SampleInfo& info)
{
    if (size < 7)
        return;
    info.rootKey = midiValue(data[0]);
    // Signed, so 0xCE means -50. The byte after it is not used.
    info.fineTune = (int8_t)data[1];
    info.lowKey = midiValue(data[3]);
    info.highKey = midiValue(data[4]);
    info.lowVelocity = midiValue(data[5]);
    info.highVelocity = midiValue(data[6]);
}

void readApplication(const uint8_t* data, size_t size, SampleInfo& info, ApplicationContext& context)
{
    ByteCursor in(data, size, bigEndianOrder);
    char signature[4];
    if (!in.readBytes(signature, 4))
        return;
    if (codeIs(signature, "ZEQ "))
    {
        // The crossfade in this block takes effect only if the info already has a loop.
        PrivateBlock p;
        if (p.read(in))
            p.applyTo(info);
        return;
    }
    if (codeIs(signature, "REX ") || codeIs(signature, "ReCy"))
    {
        if (context.rexHandled || context.stream == nullptr || !rex::isAvailable())
            return;
        // Set before the attempt, so a file whose REX data fails is not tried again for a further
        // block of the same context.
        context.rexHandled = true;
        InputStream& stream = *context.stream;
        // The reader works on the caller's own stream, from its beginning rather than from the
        // chunk. Position and byte order are put back afterwards so that the caller can go on with
        // its chunks.
        const int64_t position = stream.getPosition();
        const int32_t order = stream.byteOrder;
        try
        {
            stream.setPosition(0);
            RexReader reader(info.path, &stream, 0, false);
            // A separate info receives the result, so that only the meter and the slices are taken
            // over.
            SampleInfo loop(sampleFormatRex, 0, 0, 24, 0.0f);
            reader.getInfo(loop);
            info.setMeter(loop.bars, loop.beats, loop.beatsPerBar, loop.beatUnit);
            info.slicePositions = loop.slicePositions;
        }
        catch (const SampleException&)
        {
            // A REX block the library cannot read leaves the file as it is.
        }
        catch (const std::bad_alloc&)
        {
        }
        stream.setPosition(position);
        stream.byteOrder = order;
        return;
    }
    if (codeIs(signature, "Tolx"))
    {
        char tag[4];
        // All five words must be present for the block to count, though only the first is used.
        uint32_t values[5];
        if (in.readBytes(tag, 4) && codeIs(tag, "xFad") && in.read(values[0]) && in.read(values[1]) &&
            in.read(values[2]) && in.read(values[3]) && in.read(values[4]))
            info.playback.start = values[0];
    }
}

void readAppleBeats(const uint8_t* data, size_t size, SampleInfo& info)
{
    // Six skipped bytes and six 16-bit words make 18, so the reads below need no checks of their
    // own.
    if (size < 18)
        return;
    ByteCursor in(data, size, bigEndianOrder);
    uint16_t beats = 0, rootNote = 0, scaleType = 0, numerator = 0, denominator = 0, loopType = 0;
    in.skip(6);
    in.read(beats);
    in.read(rootNote);
    in.read(scaleType);
    in.read(numerator);
    in.read(denominator);
    in.read(loopType);
    // Splits the beats into whole bars and a rest: 18 beats at 4 to the bar are 4 bars and 2
    // beats. A zero numerator would divide by zero.
    if (beats != 0 && numerator != 0)
        info.setMeter(beats / numerator, beats % numerator, numerator, denominator);
}

std::vector<uint32_t> readTransients(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> positions;
    if (size <= 76)
        return positions;
    ByteCursor in(data, size, bigEndianOrder);
    uint32_t count = 0;
    in.skip(72);
    // The limit on the count bounds the reservation below. The entries take 24 bytes each, so 10
    // of them need a chunk of at least 316 bytes; the size check above keeps the subtraction from
    // wrapping.
    if (!in.read(count) || count < 1 || count > 50000 || size - 76 < (size_t)count * 24)
        return positions;
    positions.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t position = 0;
        // The position is the second word of its entry; the other 20 bytes are skipped.
        if (!in.skip(4) || !in.read(position) || !in.skip(16))
            return {};
        positions.push_back(position);
    }
    return positions;
}

void readAcid(const uint8_t* data, size_t size, SampleInfo& info)
{
    // The fields span 24 bytes, and a shorter chunk changes nothing at all.
    ByteCursor in(data, size, littleEndianOrder);
    uint32_t flags = 0, beats = 0;
    uint16_t rootNote = 0, first = 0, second = 0;
    float tempo = 0.0f;
    if (!(in.read(flags) && in.read(rootNote) && in.skip(6) && in.read(beats) && in.read(first) &&
          in.read(second) && in.read(tempo)))
        return;
    if (beats != 0 && first != 0)
        info.setMeter(beats / first, beats % first, first, second);
    // NaN, infinite, zero and negative tempos all end up as 0.
    info.tempo = std::isfinite(tempo) && tempo > 0.0f ? tempo : 0.0f;
    if ((flags & 2) != 0)
        info.rootKey = midiValue(rootNote);
    // With the lowest bit clear, the whole sample becomes a forward loop in place of any earlier
    // one. With it set, an existing loop is left as it is.
    if ((flags & 1) == 0)
    {
        info.playback.hasLoop = false;
        setLoop(info, SampleLoop::forward, 0, info.frames);
    }
}

} // namespace zeq::sampleChunks
