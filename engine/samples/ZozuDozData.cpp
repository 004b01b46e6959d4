/*
 * Converts a loop's slicing description to and from its byte blob, and works out from it which
 * markers count, which slice surrounds a position and what tempo the region has. The writer
 * produces version 2, while the reader also takes lower versions, which lack two envelope fields.
 * Reader and writer walk the fields in the same order, so a change to one needs the same change in
 * the other and in the size constants.
 */
#include "engine/samples/ZozuDozData.h"

#include "engine/samples/ByteCursor.h"

#include <bit>
#include <new>

namespace zeq
{

namespace
{
constexpr int32_t blobMagic = 0x016C4359;
constexpr uint32_t maxMarkers = 1000000;
// Three 4-byte numbers, three flags of one byte and a 4-byte strength.
constexpr size_t markerBytes = 19;
// Bytes of a blob without its markers.
constexpr size_t fixedBytesV2 = 90;
// Five bytes less than version 2: no sustain (4) and no envelope switch (1).
constexpr size_t fixedBytesV1 = 85;
// Bytes from the start up to and including the marker count.
constexpr size_t headBytes = 23;

class BlobWriter
{
public:
    explicit BlobWriter(std::vector<uint8_t>& b) : bytes(b) {}

    // Appends the value's bytes in the machine's own order; the reader expects little-endian.
    template <typename T> void put(T value)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    void putBool(bool value) { bytes.push_back(value ? 1 : 0); }

private:
    std::vector<uint8_t>& bytes;
};
} // namespace

bool readZozuDozData(const std::vector<uint8_t>& bytes, ZozuDozData& data, VarizoZedavor::LoopTiming& timing,
                     VarizoZedavor::LoopRenderSettings& settings)
{
    return readZozuDozData(bytes.data(), bytes.size(), data, timing, settings);
}

bool readZozuDozData(const uint8_t* bytes, size_t length, ZozuDozData& data,
                     VarizoZedavor::LoopTiming& timing, VarizoZedavor::LoopRenderSettings& settings)
{
    if (bytes == nullptr)
        return false;
    ByteCursor in(bytes, length, littleEndianOrder);
    int32_t magic = 0;
    uint32_t version = 0;
    int32_t size = 0;
    if (!in.read(magic) || magic != blobMagic)
        return false;
    if (!in.read(version) || version > 2)
        return false;
    // The size field counts the bytes after the first 8. A negative size turns into a huge
    // unsigned number here and is refused, and testing length first keeps length - 8 from
    // wrapping.
    if (length <= 8 || !in.read(size) || (uint64_t)(int64_t)size > (uint64_t)(length - 8))
        return false;

    if (!in.read(data.sensitivity) || !in.readBool(data.useFileMarkers) ||
        !in.readBool(data.useDetectedMarkers) || !in.readBool(data.useOtherMarkers))
        return false;
    uint32_t count = 0;
    if (!in.read(count) || count > maxMarkers)
        return false;
    // Every field must lie inside the bytes given; checked before the marker list grows.
    const size_t fixedBytes = version >= 2 ? fixedBytesV2 : fixedBytesV1;
    // The head has been read by now, so length - headBytes cannot wrap. A version 2 blob with 2
    // markers needs 90 + 2 * 19 = 128 bytes.
    if ((uint64_t)count * markerBytes > length - headBytes ||
        length < fixedBytes + (size_t)count * markerBytes)
        return false;

    // Replaces the markers already held. The length check above covers the fields from here on, so
    // their reads are not tested one by one.
    data.markers.assign(count, ZozuDozData::Marker{});
    for (ZozuDozData::Marker& m : data.markers)
    {
        in.read(m.kind);
        in.read(m.detectedPosition);
        in.read(m.position);
        in.readBool(m.forced);
        in.readBool(m.excluded);
        in.readBool(m.removed);
        in.read(m.strength);
    }
    in.read(data.regionStart);
    in.read(data.regionEnd);
    in.read(timing.bars);
    in.read(timing.beats);
    in.read(timing.beatsPerBar);
    in.read(timing.beatUnit);
    in.read(timing.tempo);
    in.read(settings.attack);
    in.read(settings.hold);
    in.read(settings.decay);
    if (version >= 2)
    {
        in.read(settings.sustain);
        in.readBool(settings.envelopeEnabled);
    }
    else
    {
        // Set explicitly, so values from an earlier use of the record do not survive.
        settings.sustain = 0.0f;
        settings.envelopeEnabled = false;
    }
    in.read(settings.sliceExtension);
    in.read(settings.extensionTime);
    in.readBool(settings.autoSliceExtension);
    in.read(settings.transpose);
    in.read(settings.fine);
    in.read(settings.gain);
    return in.readBool(timing.flag);
}

void ZozuDozData::write(const VarizoZedavor::LoopTiming& timing,
                        const VarizoZedavor::LoopRenderSettings& settings, std::vector<uint8_t>& bytes) const
{
    try
    {
        std::vector<uint8_t> blob;
        // The exact final size, so the buffer does not grow while it is filled.
        blob.reserve(fixedBytesV2 + markers.size() * markerBytes);
        BlobWriter out(blob);
        out.put(blobMagic);
        out.put(int32_t{2});
        out.put(int32_t{0}); // the size, filled in below
        out.put(sensitivity);
        out.putBool(useFileMarkers);
        out.putBool(useDetectedMarkers);
        out.putBool(useOtherMarkers);
        out.put((uint32_t)markers.size());
        for (const Marker& m : markers)
        {
            out.put(m.kind);
            out.put(m.detectedPosition);
            out.put(m.position);
            out.putBool(m.forced);
            out.putBool(m.excluded);
            out.putBool(m.removed);
            out.put(m.strength);
        }
        out.put(regionStart);
        out.put(regionEnd);
        out.put(timing.bars);
        out.put(timing.beats);
        out.put(timing.beatsPerBar);
        out.put(timing.beatUnit);
        out.put(timing.tempo);
        out.put(settings.attack);
        out.put(settings.hold);
        out.put(settings.decay);
        out.put(settings.sustain);
        out.putBool(settings.envelopeEnabled);
        out.put(settings.sliceExtension);
        out.put(settings.extensionTime);
        out.putBool(settings.autoSliceExtension);
        out.put(settings.transpose);
        out.put(settings.fine);
        out.put(settings.gain);
        out.putBool(timing.flag);
        // Everything after magic and version, the size field included: 90 - 8 = 82 without
        // markers.
        const int32_t size = (int32_t)(blob.size() - 8);
        std::memcpy(blob.data() + 8, &size, sizeof size);
        // The caller's vector is touched only here, once the blob is complete, so running out of
        // memory earlier leaves it unchanged.
        bytes = std::move(blob);
    }
    catch (const std::bad_alloc&)
    {
    }
}

// The tests are ordered by rank: a switched-off kind or a removed marker is out even when forced,
// while forced overrides both exclusion and the strength test.
bool ZozuDozData::isMarkerActive(size_t index, bool includeExcluded) const noexcept
{
    if (index >= markers.size())
        return false;
    const Marker& m = markers[index];
    switch (m.kind)
    {
    case fileMarker:
        if (!useFileMarkers)
            return false;
        break;
    case detectedMarker:
        if (!useDetectedMarkers)
            return false;
        break;
    case otherMarker:
        if (!useOtherMarkers)
            return false;
        break;
    default:
        return false;
    }
    if (m.removed)
        return false;
    if (m.forced)
        return true;
    if (m.excluded && !includeExcluded)
        return false;
    // Squared, so the threshold falls quickly as sensitivity rises: 0 gives 1, 0.5 gives 0.25 and
    // 1 gives 0. Only detected markers are measured against it, and a strength equal to it passes.
    const float threshold = (1.0f - sensitivity) * (1.0f - sensitivity);
    if (m.kind == detectedMarker && m.strength < threshold)
        return false;
    return true;
}

// Starts with the widest span the region bounds allow and narrows it marker by marker. With region
// 100 to 1000, active markers at 300 and 600, position 400 and limit 5000, the span shrinks from
// 100..1000 to 300..600, so the result is start 300, length 300.
ZozuDozData::Slice ZozuDozData::findSliceAround(uint32_t a, uint32_t b) const noexcept
{
    const uint32_t c = regionStart;
    const uint32_t e = regionEnd;
    uint32_t g = a < c ? 0 : c;
    // A position before the region gets a slice that ends at the region's start.
    if (a < c && c < b)
        b = c;
    uint32_t f = (a < e && e < b) ? e : b;
    // At or past the region's end, the slice starts at that end.
    if (g < e && e <= a)
        g = e;
    // Looks at every marker and keeps the nearest on each side, so the list need not be sorted.
    for (size_t i = 0; i < markers.size(); ++i)
    {
        if (!isMarkerActive(i, false))
            continue;
        const uint32_t l = markers[i].position;
        if (g < l && l <= a)
            g = l;
        if (a < l && l < f)
            f = l;
    }
    // A limit before the slice start gives length 0 instead of wrapping.
    return {g, f >= g ? f - g : 0};
}

namespace VarizoZedavor
{
double computeTempo(uint32_t rate, const ZozuDozData& data, const LoopTiming& timing) noexcept
{
    const uint32_t frames = data.regionEnd >= data.regionStart ? data.regionEnd - data.regionStart : 0;
    const uint32_t beats = timing.totalBeats();
    if (beats == 0 || frames == 0 || rate == 0)
        return 0.0;
    // 88200 frames at 44100 Hz last 2 seconds; with 4 beats that is 60 / 2 * 4 = 120. A region
    // that ends before it starts counts as empty and gives 0 above.
    return 60.0 / ((double)frames / (double)rate) * (double)beats;
}
} // namespace VarizoZedavor

} // namespace zeq
