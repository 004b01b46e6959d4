/*
 * Checks the binary form of a loop's markers, timing and render settings, and the calculations
 * made on them. sampleData(), sampleTiming() and sampleSettings() fill the three structures that
 * write() packs into one blob and readZozuDozData() unpacks. The blob tests patch or shorten such
 * a blob at fixed byte offsets, so a change of layout has to be followed in those offsets and in
 * olderVersion(). The other tests leave the blob aside and ask which markers count, what tempo the
 * region has and which slice surrounds a position.
 */
#include "engine/samples/ZozuDozData.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zeq;
using VarizoZedavor::LoopRenderSettings;
using VarizoZedavor::LoopTiming;

namespace
{
// Each marker sets a different one of the three flags and has its own kind and strength, so fields
// swapped between writing and reading show up in the round trip.
ZozuDozData sampleData()
{
    ZozuDozData d;
    d.sensitivity = 0.7f;
    d.useDetectedMarkers = false;
    d.regionStart = 100;
    d.regionEnd = 88300;
    d.markers = {{ZozuDozData::fileMarker, 500, 510, true, false, false, 0.75f},
                 {ZozuDozData::detectedMarker, 900, 900, false, true, false, 0.3f},
                 {ZozuDozData::otherMarker, 0, 1200, false, false, true, 1.0f}};
    return d;
}

// The four counts are all different for the same reason: two of them exchanged would not compare
// equal.
LoopTiming sampleTiming()
{
    LoopTiming t;
    t.bars = 1;
    t.beats = 2;
    t.beatsPerBar = 3;
    t.beatUnit = 4;
    t.tempo = 97.5f;
    t.flag = true;
    return t;
}

LoopRenderSettings sampleSettings()
{
    LoopRenderSettings s;
    s.attack = 0.01f;
    s.hold = 0.02f;
    s.decay = 0.3f;
    s.sustain = 0.4f;
    s.envelopeEnabled = true;
    s.sliceExtension = 1.5f;
    s.extensionTime = 0.25f;
    s.autoSliceExtension = false;
    s.transpose = -3.0f;
    s.fine = 12.0f;
    s.gain = -6.0f;
    return s;
}

// Copies in the machine's byte order, which matches the blob on a little-endian machine. The
// caller must leave room for 4 bytes at the offset; nothing is checked here.
void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// The same description as a version 0 or 1 blob: sustain and the envelope switch left out.
std::vector<uint8_t> olderVersion(const std::vector<uint8_t>& v2, uint32_t version, size_t markers)
{
    // The cut takes 5 bytes, a float and a one-byte switch. With 3 markers of 19 bytes it starts
    // at 63 + 57 = 120. The marker count must be the blob's own, or other fields are cut out
    // instead.
    std::vector<uint8_t> old(v2);
    const size_t sustainAt = 63 + 19 * markers;
    old.erase(old.begin() + (std::ptrdiff_t)sustainAt, old.begin() + (std::ptrdiff_t)sustainAt + 5);
    setU32(old, 4, version);
    // Set after the cut, since it depends on the new length: 142 bytes give 134. Offsets 4 and 8
    // lie before the cut and have not moved.
    setU32(old, 8, (uint32_t)old.size() - 8);
    return old;
}
} // namespace

TEST(ZozuDozBlob, WrittenLayoutAndRoundTrip)
{
    const ZozuDozData d = sampleData();
    std::vector<uint8_t> blob;
    d.write(sampleTiming(), sampleSettings(), blob);
    // 90 bytes of fixed fields and 3 markers of 19 bytes each: three 4-byte integers, three flags
    // and a 4-byte strength.
    ASSERT_EQ(blob.size(), 147u);
    uint32_t magic, version, size, count;
    std::memcpy(&magic, blob.data(), 4);
    std::memcpy(&version, blob.data() + 4, 4);
    std::memcpy(&size, blob.data() + 8, 4);
    std::memcpy(&count, blob.data() + 19, 4);
    EXPECT_EQ(magic, 0x016C4359u);
    EXPECT_EQ(blob[0], 0x59);
    EXPECT_EQ(blob[3], 0x01);
    EXPECT_EQ(version, 2u);
    // The size counts what follows the first 8 bytes, its own 4 included: 147 - 8.
    EXPECT_EQ(size, 139u);
    EXPECT_EQ(count, 3u);

    ZozuDozData r;
    LoopTiming t;
    LoopRenderSettings s;
    ASSERT_TRUE(readZozuDozData(blob, r, t, s));
    EXPECT_EQ(r.sensitivity, 0.7f);
    // sampleData() leaves this switch and the one for other markers alone, so the defaults are
    // what went through the blob.
    EXPECT_TRUE(r.useFileMarkers);
    EXPECT_FALSE(r.useDetectedMarkers);
    EXPECT_TRUE(r.useOtherMarkers);
    EXPECT_EQ(r.regionStart, 100u);
    EXPECT_EQ(r.regionEnd, 88300u);
    ASSERT_EQ(r.markers.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(r.markers[i].kind, d.markers[i].kind);
        EXPECT_EQ(r.markers[i].detectedPosition, d.markers[i].detectedPosition);
        EXPECT_EQ(r.markers[i].position, d.markers[i].position);
        EXPECT_EQ(r.markers[i].forced, d.markers[i].forced);
        EXPECT_EQ(r.markers[i].excluded, d.markers[i].excluded);
        EXPECT_EQ(r.markers[i].removed, d.markers[i].removed);
        EXPECT_EQ(r.markers[i].strength, d.markers[i].strength);
    }
    const LoopTiming et = sampleTiming();
    EXPECT_EQ(t.bars, et.bars);
    EXPECT_EQ(t.beats, et.beats);
    EXPECT_EQ(t.beatsPerBar, et.beatsPerBar);
    EXPECT_EQ(t.beatUnit, et.beatUnit);
    EXPECT_EQ(t.tempo, et.tempo);
    EXPECT_EQ(t.flag, et.flag);
    const LoopRenderSettings es = sampleSettings();
    EXPECT_EQ(s.attack, es.attack);
    EXPECT_EQ(s.hold, es.hold);
    EXPECT_EQ(s.decay, es.decay);
    EXPECT_EQ(s.sustain, es.sustain);
    EXPECT_EQ(s.envelopeEnabled, es.envelopeEnabled);
    EXPECT_EQ(s.sliceExtension, es.sliceExtension);
    EXPECT_EQ(s.extensionTime, es.extensionTime);
    EXPECT_EQ(s.autoSliceExtension, es.autoSliceExtension);
    EXPECT_EQ(s.transpose, es.transpose);
    EXPECT_EQ(s.fine, es.fine);
    EXPECT_EQ(s.gain, es.gain);

    // Writing what was read must give the same bytes, which also covers the order and width of the
    // fields.
    std::vector<uint8_t> again;
    r.write(t, s, again);
    EXPECT_EQ(again, blob);
}

TEST(ZozuDozBlob, OlderVersionsHaveNoSustain)
{
    std::vector<uint8_t> blob;
    sampleData().write(sampleTiming(), sampleSettings(), blob);
    for (uint32_t version : {0u, 1u})
    {
        const std::vector<uint8_t> old = olderVersion(blob, version, 3);
        ASSERT_EQ(old.size(), 85u + 19 * 3);
        ZozuDozData r;
        LoopTiming t;
        LoopRenderSettings s;
        // Set to values the older blob does not hold, so the checks below prove that the reader
        // resets both and does not just leave them alone.
        s.sustain = 0.9f;
        s.envelopeEnabled = true;
        ASSERT_TRUE(readZozuDozData(old, r, t, s)) << version;
        EXPECT_EQ(s.sustain, 0.0f);
        EXPECT_FALSE(s.envelopeEnabled);
        // Decay comes before the cut and the slice extension after it; both being right shows that
        // the reader skips exactly the absent fields.
        EXPECT_EQ(s.decay, 0.3f);
        EXPECT_EQ(s.sliceExtension, 1.5f);
        EXPECT_EQ(s.gain, -6.0f);
        EXPECT_TRUE(t.flag);
        EXPECT_EQ(r.markers.size(), 3u);
    }
}

TEST(ZozuDozBlob, RejectsWhatDoesNotRead)
{
    std::vector<uint8_t> blob;
    sampleData().write(sampleTiming(), sampleSettings(), blob);
    ZozuDozData r;
    LoopTiming t;
    LoopRenderSettings s;

    // The blob is copied, but r, t and s are shared by all calls, so they keep what earlier reads
    // stored.
    auto rejected = [&](std::vector<uint8_t> b)
    {
        return !readZozuDozData(b, r, t, s);
    };
    std::vector<uint8_t> b = blob;
    b[0] ^= 1;
    EXPECT_TRUE(rejected(b)) << "magic";
    b = blob;
    setU32(b, 4, 3);
    EXPECT_TRUE(rejected(b)) << "version 3";
    EXPECT_TRUE(rejected(std::vector<uint8_t>(blob.begin(), blob.begin() + 8))) << "8 bytes";
    EXPECT_TRUE(rejected({})) << "empty";
    b = blob;
    // The exact size is the length minus 8, so this claims one byte too many.
    setU32(b, 8, (uint32_t)blob.size() - 7);
    EXPECT_TRUE(rejected(b)) << "size beyond the blob";
    b = blob;
    // As a signed number this is -16, which a plain signed upper bound check would let through.
    setU32(b, 8, 0xFFFFFFF0u);
    EXPECT_TRUE(rejected(b)) << "negative size";
    b = blob;
    // The fields take 139 bytes from here, yet 10 passes: the size is held against the blob's
    // length, not against the fields.
    setU32(b, 8, 10);
    EXPECT_FALSE(rejected(b)) << "a smaller size is accepted";
    b = blob;
    b.push_back(0);
    EXPECT_FALSE(rejected(b)) << "bytes after the fields";
    // Truncated anywhere: every field must fit.
    for (size_t length = 9; length < blob.size(); ++length)
    {
        std::vector<uint8_t> cut(blob.begin(), blob.begin() + (std::ptrdiff_t)length);
        // A size of 4 fits every cut from 12 bytes on, since 12 - 8 = 4. The size check then
        // passes and the refusal has to come from a field that is cut off. Shorter cuts end inside
        // the size itself.
        if (length >= 12)
            setU32(cut, 8, std::min<uint32_t>((uint32_t)length - 8, 4));
        EXPECT_TRUE(rejected(cut)) << "cut at " << length;
    }
    // A marker count the bytes cannot hold is refused before the list grows.
    b = blob;
    // Below the limit of a million, so the limit does not catch it: 900000 markers need 17100000
    // bytes and 124 follow the count.
    setU32(b, 19, 900000);
    // The accepted blobs above left their markers in r.
    r.markers.clear();
    EXPECT_TRUE(rejected(b));
    EXPECT_TRUE(r.markers.empty());
}

TEST(ZozuDozBlob, MarkerCountLimit)
{
    ZozuDozData d;
    d.markers.resize(1000000);
    std::vector<uint8_t> blob;
    d.write({}, {}, blob);
    ZozuDozData r;
    LoopTiming t;
    LoopRenderSettings s;
    EXPECT_TRUE(readZozuDozData(blob, r, t, s));
    EXPECT_EQ(r.markers.size(), 1000000u);

    // One more than the limit: write() still stores it, and the reader is what refuses.
    d.markers.resize(1000001);
    d.write({}, {}, blob);
    // Moved off the defaults that d wrote, so the checks after the failed read show which values
    // came from the blob.
    r.sensitivity = 0.0f;
    r.useOtherMarkers = false;
    EXPECT_FALSE(readZozuDozData(blob, r, t, s));
    // What came before the count is already stored.
    EXPECT_EQ(r.sensitivity, 0.5f);
    EXPECT_TRUE(r.useOtherMarkers);
}

TEST(ZozuDozBlob, BoolBytes)
{
    std::vector<uint8_t> blob;
    ZozuDozData d;
    d.write({}, {}, blob);
    ZozuDozData r;
    LoopTiming t;
    LoopRenderSettings s;
    // Bytes 16 to 18 are the three kind switches. Read as signed they are -128, 127 and -1, and
    // only the positive one counts as on, although none is zero.
    blob[16] = 0x80;
    blob[17] = 0x7F;
    blob[18] = 0xFF;
    ASSERT_TRUE(readZozuDozData(blob, r, t, s));
    EXPECT_FALSE(r.useFileMarkers);
    EXPECT_TRUE(r.useDetectedMarkers);
    EXPECT_FALSE(r.useOtherMarkers);
}

TEST(ZozuDozBlob, MarkerActivity)
{
    ZozuDozData d;
    // At this sensitivity a detected marker needs a strength of 0.25, and reaching it exactly is
    // enough.
    d.sensitivity = 0.5f;
    using M = ZozuDozData::Marker;
    d.markers = {
        M{ZozuDozData::detectedMarker, 0, 10, false, false, false, 0.25f}, // at the threshold
        M{ZozuDozData::detectedMarker, 0, 20, false, false, false, 0.24f}, // below
        M{ZozuDozData::detectedMarker, 0, 30, true, false, false, 0.0f},   // forced
        M{ZozuDozData::detectedMarker, 0, 40, true, false, true, 1.0f},    // removed beats forced
        M{ZozuDozData::fileMarker, 0, 50, false, true, false, 0.0f},       // excluded
        M{ZozuDozData::fileMarker, 0, 60, false, false, false, 0.0f},      // file markers ignore strength
        M{5, 0, 70, true, false, false, 1.0f},                             // unknown kind
        M{ZozuDozData::detectedMarker, 0, 80, false, true, false, 0.1f},   // excluded and weak
    };
    const bool expected[] = {true, false, true, false, false, true, false, false};
    // Asking for excluded markers changes only index 4. Index 7 stays off because its strength of
    // 0.1 is still too low, and index 3 because it was removed.
    const bool withExcluded[] = {true, false, true, false, true, true, false, false};
    for (size_t i = 0; i < d.markers.size(); ++i)
    {
        EXPECT_EQ(d.isMarkerActive(i, false), expected[i]) << i;
        EXPECT_EQ(d.isMarkerActive(i, true), withExcluded[i]) << i;
    }
    // An index past the eight markers gives false.
    EXPECT_FALSE(d.isMarkerActive(99, true));

    d.useDetectedMarkers = false;
    EXPECT_FALSE(d.isMarkerActive(2, false)); // forced, but its kind is switched off
    d.useDetectedMarkers = true;
    d.sensitivity = 1.0f;
    // Full sensitivity lets in the marker of strength 0.24 that was just too weak before; at zero
    // sensitivity 0.25 fails and 1.0 still passes.
    EXPECT_TRUE(d.isMarkerActive(1, false));
    d.sensitivity = 0.0f;
    EXPECT_FALSE(d.isMarkerActive(0, false));
    d.markers[0].strength = 1.0f;
    EXPECT_TRUE(d.isMarkerActive(0, false));
}

TEST(ZozuDozBlob, ComputeTempo)
{
    ZozuDozData d;
    d.regionStart = 1000;
    d.regionEnd = 1000 + 88200;
    LoopTiming t;
    t.bars = 1;
    t.beatsPerBar = 4;
    // 88200 frames at 44100 are 2 seconds, and 4 beats in 2 seconds make 120 a minute. Two extra
    // beats make it 6 beats, so 180.
    EXPECT_DOUBLE_EQ(VarizoZedavor::computeTempo(44100, d, t), 120.0);
    t.beats = 2;
    EXPECT_DOUBLE_EQ(VarizoZedavor::computeTempo(44100, d, t), 180.0);
    EXPECT_EQ(VarizoZedavor::computeTempo(0, d, t), 0.0);
    // Default timing has no beats to count, and the result is 0.
    EXPECT_EQ(VarizoZedavor::computeTempo(44100, d, LoopTiming{}), 0.0);
    d.regionEnd = d.regionStart;
    EXPECT_EQ(VarizoZedavor::computeTempo(44100, d, t), 0.0);
    // The positions are unsigned, so 10 - 1000 would wrap to a huge length; the expected result is
    // 0, as for an empty region.
    d.regionEnd = 10; // before the start
    EXPECT_EQ(VarizoZedavor::computeTempo(44100, d, t), 0.0);
}

TEST(ZozuDozBlob, FindSliceAround)
{
    ZozuDozData d;
    d.regionStart = 100;
    d.regionEnd = 1000;
    using M = ZozuDozData::Marker;
    d.markers = {M{ZozuDozData::fileMarker, 0, 300, true, false, false, 1.0f},
                 M{ZozuDozData::fileMarker, 0, 600, true, false, false, 1.0f},
                 M{ZozuDozData::fileMarker, 0, 450, false, false, true, 1.0f}}; // removed
    // The limit is an end position and not a length: a slice from 600 with limit 800 is 200 long.
    // If the removed marker at 450 counted, the first case would be 150 long and not 300.
    struct Case
    {
        uint32_t position, limit, start, length;
    };
    const Case cases[] = {
        {400, 5000, 300, 300},    // between two markers (the removed one ignored)
        {300, 5000, 300, 300},    // on a marker
        {200, 5000, 100, 200},    // after the region start
        {50, 5000, 0, 100},       // before the region: up to its start
        {700, 5000, 600, 400},    // the last marker to the region end
        {700, 800, 600, 200},     // the limit cuts the slice
        {1200, 5000, 1000, 4000}, // past the region end
    };
    for (const Case& c : cases)
    {
        const ZozuDozData::Slice s = d.findSliceAround(c.position, c.limit);
        EXPECT_EQ(s.start, c.start) << c.position;
        EXPECT_EQ(s.length, c.length) << c.position;
    }
}
