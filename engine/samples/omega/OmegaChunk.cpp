/*
 * Turns an analysed record into a flat little-endian block of bytes and back. byteSize() gives the
 * length that write() clears and fills, and read() builds a new record only after the block's
 * sizes and contents have passed its checks. The fixed offsets in read() and readHeader() mirror
 * the order of the puts in write(), so both sides must change together. Sample frames are not
 * stored, which is why read() takes the source again.
 */
#include "engine/samples/omega/OmegaChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace zeq::OmegaChunk
{
namespace
{

// Fourteen 4-byte fields, from the magic at offset 0 to the number of onset strengths at 52. The
// analysis frame count comes after the strengths and is not part of this.
constexpr std::uint64_t headerBytes = 56;
// A 4-byte level, a 2-byte period and a 1-byte voicing class, packed without gaps, so the floats
// are often unaligned and must be read byte by byte.
constexpr std::uint64_t frameRecordBytes = 7;

std::uint64_t padded(std::uint64_t bytes) { return (bytes + 31) / 32 * 32; }

std::uint32_t getU32(const std::uint8_t* p)
{
    // The cast comes before the shift because a byte promoted to int would reach the sign bit at
    // << 24.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
         | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float getFloat(const std::uint8_t* p)
{
    const std::uint32_t bits = getU32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Takes the pointer by reference and moves it on, so the order of calls alone decides the layout.
void putU32(std::uint8_t*& p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
    p += 4;
}

void putFloat(std::uint8_t*& p, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU32(p, bits);
}

bool headerMatches(std::uint32_t size, const std::uint8_t* bytes, std::uint32_t minimum)
{
    return bytes != nullptr && size >= minimum && getU32(bytes) == magic && getU32(bytes + 4) == currentVersion;
}

} // namespace

std::uint32_t byteSize(const iZOmega::SampleInfo& record)
{
    // With 10 strengths and 20 frames this is 56 + 40 + 4 + 140 = 240 bytes, padded to 256. The
    // sum is 64-bit so that a size beyond 32 bits is seen and answered with 0, on which write()
    // does nothing.
    const std::uint64_t bytes = headerBytes + 4 * static_cast<std::uint64_t>(record.onsets.strengths.size()) + 4
                              + frameRecordBytes * record.analysisFrameCount;
    const std::uint64_t size = padded(bytes);
    return size > 0xFFFFFFFFull ? 0u : static_cast<std::uint32_t>(size);
}

void write(float sampleRate, const iZOmega::SampleInfo& record, std::uint8_t* destination)
{
    const std::uint32_t size = byteSize(record);
    if (size == 0 || destination == nullptr)
        return;
    // Clearing first gives the padding its zeros, as the puts below stop at the last frame record.
    std::memset(destination, 0, size);
    std::uint8_t* p = destination;
    putU32(p, magic);
    putU32(p, currentVersion);
    putU32(p, record.settings.solo ? 1u : 0u);
    putFloat(p, record.settings.windowMillis);
    putFloat(p, record.settings.transientSensitivity);
    putFloat(p, record.settings.tempo);
    putU32(p, record.source.channelCount);
    // Stored at offset 28; read() does not compare it with anything.
    putFloat(p, sampleRate);
    putU32(p, record.source.frameCount);
    putU32(p, record.hop);
    putU32(p, record.frameLength);
    putU32(p, static_cast<std::uint32_t>(record.onsets.hop));
    putU32(p, record.transientMode ? 1u : 0u);
    putU32(p, static_cast<std::uint32_t>(record.onsets.strengths.size()));
    for (float s : record.onsets.strengths)
        putFloat(p, s);
    putU32(p, record.analysisFrameCount);
    for (std::uint32_t i = 0; i < record.analysisFrameCount; ++i)
    {
        // Arrays shorter than the frame count are filled up with zeros. A period written as 0 this
        // way makes read() refuse the block.
        putFloat(p, i < record.rms.size() ? record.rms[i] : 0.0f);
        const std::uint32_t period = i < record.periods.size() ? record.periods[i] : 0u;
        *p++ = static_cast<std::uint8_t>(period);
        *p++ = static_cast<std::uint8_t>(period >> 8);
        *p++ = static_cast<std::uint8_t>(i < record.voicingClasses.size() ? record.voicingClasses[i] : 0u);
    }
}

bool read(std::uint32_t renderBlockSize, iZOmega::SampleInfo** out, std::uint32_t size, const std::uint8_t* bytes,
          const iZOmega::SourceDescription& source)
{
    if (out == nullptr)
        return false;
    *out = nullptr;
    if (bytes == nullptr || size < headerBytes)
        return false;
    // The 56-byte check above makes this field readable. The counts are widened to 64 bits so that
    // a huge stored value cannot wrap the offsets computed from it.
    const std::uint64_t n = getU32(bytes + 52);
    const std::uint64_t framesAt = headerBytes + 4 * n;
    if (size < framesAt + 4)
        return false;
    const std::uint64_t F = getU32(bytes + framesAt);
    const std::uint64_t used = framesAt + 4 + frameRecordBytes * F;
    // Ties both counts to the real size before anything is allocated: 240 used bytes need a block
    // of exactly 256, so 240 or 288 is refused.
    if (size < used || size != padded(used))
        return false;
    if (getU32(bytes) != magic || getU32(bytes + 4) != currentVersion)
        return false;
    // The block is outside data: refuse what no voice could play or what belongs to another sample.
    const std::int32_t onsetHop = static_cast<std::int32_t>(getU32(bytes + 44));
    // The onset hop is compared as signed, so a stored value above 0x7FFFFFFF counts as negative
    // and is refused.
    if (F < 2 || onsetHop <= 0 || getU32(bytes + 24) != source.channelCount || getU32(bytes + 32) != source.frameCount
        || getU32(bytes + 36) == 0)
        return false;
    const std::uint8_t* frames = bytes + framesAt + 4;
    // Checks the whole frame table before a record exists, so a refusal here has nothing to free.
    for (std::uint64_t i = 0; i < F; ++i)
    {
        const std::uint8_t* r = frames + i * frameRecordBytes;
        if ((static_cast<std::uint32_t>(r[4]) | static_cast<std::uint32_t>(r[5]) << 8) == 0
            || !std::isfinite(getFloat(r)))
            return false;
    }

    auto record = std::make_unique<iZOmega::SampleInfo>();
    record->source = source;
    record->settings.solo = getU32(bytes + 8) != 0;
    const float window = getFloat(bytes + 12);
    const float sensitivity = getFloat(bytes + 16);
    // NaN is the one value unequal to itself, and clamp would pass it through, so it is replaced
    // first. A window of 5 becomes 10, and 250 becomes 100.
    record->settings.windowMillis = std::clamp(window == window ? window : 37.1f, 10.0f, 100.0f);
    record->settings.transientSensitivity = std::clamp(sensitivity == sensitivity ? sensitivity : 1.0f, 0.1f, 10.0f);
    record->settings.tempo = getFloat(bytes + 20);
    record->sizeScratch(renderBlockSize);
    record->analysisFrameCount = static_cast<std::uint32_t>(F);
    record->hop = getU32(bytes + 36);
    record->frameLength = getU32(bytes + 40);
    record->transientMode = getU32(bytes + 48) != 0;
    record->periods.resize(F);
    record->voicingClasses.resize(F);
    record->rms.resize(F);
    for (std::uint64_t i = 0; i < F; ++i)
    {
        const std::uint8_t* r = frames + i * frameRecordBytes;
        record->rms[i] = getFloat(r);
        record->periods[i] = static_cast<std::uint32_t>(r[4]) | static_cast<std::uint32_t>(r[5]) << 8;
        record->voicingClasses[i] = r[6];
    }
    record->onsets.hop = onsetHop;
    record->onsets.strengths.resize(n);
    for (std::uint64_t i = 0; i < n; ++i)
        record->onsets.strengths[i] = getFloat(bytes + headerBytes + 4 * i);
    *out = record.release();
    // The caller now owns the record.
    return true;
}

bool readHeader(std::uint32_t size, const std::uint8_t* bytes, iZOmega::AnalysisSettings& out)
{
    // 24 bytes reach to the end of the tempo at offset 20. The rest of the block is not checked,
    // and the values come out as stored, without the clamping done in read().
    if (!headerMatches(size, bytes, 24))
        return false;
    out.solo = getU32(bytes + 8) != 0;
    out.windowMillis = getFloat(bytes + 12);
    out.transientSensitivity = getFloat(bytes + 16);
    out.tempo = getFloat(bytes + 20);
    return true;
}

std::uint32_t version(std::uint32_t size, const std::uint8_t* bytes)
{
    // Any version is reported, not just the current one, so a caller can tell a block of another
    // version from foreign data.
    if (bytes == nullptr || size < 8 || getU32(bytes) != magic)
        return 0;
    return getU32(bytes + 4);
}

} // namespace zeq::OmegaChunk
