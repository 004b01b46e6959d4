#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

namespace VarizoZedavor
{

// The musical length of a loop and the tempo it is played at.
struct LoopTiming
{
    uint32_t totalBeats() const noexcept { return beatsPerBar * bars + beats; }

    uint32_t bars = 0;
    uint32_t beats = 0; // beyond the whole bars
    uint32_t beatsPerBar = 0;
    uint32_t beatUnit = 0;
    float tempo = 0.0f;
    bool flag = false; // kept with the timing, not interpreted
};

// How the slices of a loop are rendered.
struct LoopRenderSettings
{
    float attack = 0.0f; // seconds
    float hold = 0.0f;
    float decay = 0.5f;
    float sustain = 0.0f;
    bool envelopeEnabled = false;
    float sliceExtension = 1.0f;
    float extensionTime = 0.5f; // fraction of the slice
    bool autoSliceExtension = true;
    float transpose = 0.0f; // semitones
    float fine = 0.0f;      // cents
    float gain = 0.0f;      // dB
};

} // namespace VarizoZedavor

// The slicing description of a loop: sensitivity, marker-kind switches, markers and region. Its
// byte form (the "ZozuDoz blob") travels in the 'LLab' chunk of sample files and, as base64, in
// the slice player's state.
struct ZozuDozData
{
    enum : int32_t
    {
        fileMarker = 0,     // a transient position carried by the sample file
        detectedMarker = 1, // an onset found by detection
        otherMarker = 2
    };

    struct Marker
    {
        int32_t kind = otherMarker;
        uint32_t detectedPosition = 0;
        uint32_t position = 0; // every computation uses this one
        bool forced = false;
        bool excluded = false;
        bool removed = false;
        float strength = 1.0f;
    };

    struct Slice
    {
        uint32_t start = 0;
        uint32_t length = 0;
    };

    // Replaces bytes with a version 2 blob of this description; bytes stay as they were when
    // memory runs out.
    void write(const VarizoZedavor::LoopTiming& timing, const VarizoZedavor::LoopRenderSettings& settings,
               std::vector<uint8_t>& bytes) const;

    // Whether marker index is a slice point (false for an index out of range).
    bool isMarkerActive(size_t index, bool includeExcluded) const noexcept;

    // The slice that holds position: from the last active marker (or region bound) at or before
    // it to the first one after it, never past limit.
    Slice findSliceAround(uint32_t position, uint32_t limit) const noexcept;

    float sensitivity = 0.5f;
    bool useFileMarkers = true;
    bool useDetectedMarkers = true;
    bool useOtherMarkers = true;
    std::vector<Marker> markers;
    uint32_t regionStart = 0;
    uint32_t regionEnd = 0; // exclusive
};

// Reads a blob into the three records. False for a blob that is rejected: wrong magic, a version
// above 2, 8 bytes or fewer, a size field beyond the bytes given, more than 1,000,000 markers, or
// fields that do not fit the bytes given. Fields read before the failing check are already stored.
bool readZozuDozData(const std::vector<uint8_t>& bytes, ZozuDozData& data, VarizoZedavor::LoopTiming& timing,
                     VarizoZedavor::LoopRenderSettings& settings);
bool readZozuDozData(const uint8_t* bytes, size_t length, ZozuDozData& data,
                     VarizoZedavor::LoopTiming& timing, VarizoZedavor::LoopRenderSettings& settings);

namespace VarizoZedavor
{
// Beats per minute of the region at the rate: 60 / (frames / rate) x total beats; 0 when the
// region, the beat count or the rate is 0.
double computeTempo(uint32_t rate, const ZozuDozData& data, const LoopTiming& timing) noexcept;
} // namespace VarizoZedavor

} // namespace zeq
