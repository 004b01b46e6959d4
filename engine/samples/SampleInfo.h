#pragma once

#include "engine/samples/PlaybackOptions.h"
#include "utils/text/String.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Kinds of sample file, stored in every SampleInfo (the writers take WAV or AIFF).
enum SampleFormatCode : uint32_t
{
    sampleFormatWav = 0, // also WAVE_FORMAT_EXTENSIBLE
    sampleFormatAiff = 1,
    sampleFormatSoundDesigner2 = 2,
    sampleFormatCaf = 3,
    sampleFormatBankSample = 4, // a sample inside a legacy bank
    sampleFormatRex = 5,
    sampleFormatFlac = 7,
    sampleFormatMultiFile = 8, // one sample split over several files
    sampleFormatOther = 9      // other libsndfile formats, Windows Media
};

// The description of a sample file: format, size, playback range and loop, key and velocity
// mapping, and the analysis data stored with it.
struct SampleInfo
{
    SampleInfo(uint32_t formatCode, uint32_t channels, uint32_t frames, uint32_t wordSize, float sampleRate);

    // Stores the meter; tempo follows from it when bars or beats is not 0, else becomes 0.
    void setMeter(uint32_t bars, uint32_t beats, uint32_t beatsPerBar, uint32_t beatUnit);
    void getMeter(uint32_t& bars, uint32_t& beats, uint32_t& beatsPerBar, uint32_t& beatUnit) const;
    bool hasMeter() const noexcept;
    // Keeps the blob; when it reads as ZozuDoz data, tempo and meter come from it.
    void setZozuDozData(const std::vector<uint8_t>& bytes);
    bool isFlac() const noexcept { return formatCode == sampleFormatFlac; }
    // The rate truncated to whole frames per second; 0 for a rate that is not a positive number.
    uint32_t wholeSampleRate() const noexcept;

    String path;
    uint32_t formatCode;
    std::vector<uint32_t> partFormatCodes; // multi-file samples: one per channel
    String comment;
    uint32_t channels;
    uint32_t frames;
    // Bits per sample in the file: 16 is held as 16-bit integers, every other size as floats.
    uint32_t wordSize;
    float sampleRate;
    PlaybackOptions playback;
    bool zozuDozFirst = false; // the file stores its ZozuDoz chunk before its Omega chunk
    float tempo = 0.0f;        // beats per minute; 0 = none
    float gain = 1.0f;
    int32_t fineTune = 0; // cents
    uint8_t rootKey = 60;
    uint8_t lowKey = 0;
    uint8_t highKey = 127;
    uint8_t lowVelocity = 0;
    uint8_t highVelocity = 127;
    std::vector<uint8_t> zozuDozData;
    uint32_t bars = 0;
    uint32_t beats = 0; // beyond the whole bars
    uint32_t beatsPerBar = 0;
    uint32_t beatUnit = 0;
    std::vector<uint32_t> slicePositions;
    std::vector<uint8_t> omegaData;
    bool stereoPairs = false;
    // Frames come interleaved from the reader; FLAC delivers one buffer per channel.
    bool interleaved = true;
};

} // namespace zeq
