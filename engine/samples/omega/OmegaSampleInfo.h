#pragma once

#include <cstdint>
#include <vector>

namespace zeq::iZOmega
{

// The sample an analysis describes. Exactly one of the three frame pointers is set; the frames
// must outlive every record and voice made from the description.
struct SourceDescription
{
    std::uint32_t channelCount = 0;
    std::uint32_t frameCount = 0;
    float sampleRate = 0.0f;
    const std::int16_t* int16Frames = nullptr;    // interleaved, full scale 32768
    const float* floatFrames = nullptr;           // interleaved
    const float* const* channelFrames = nullptr;  // one array per channel
};

struct AnalysisSettings
{
    bool solo = false;
    float windowMillis = 37.1f;
    float transientSensitivity = 1.0f;
    float tempo = 0.0f; // carried along, not used by the analysis

    bool sameAnalysisAs(const AnalysisSettings& other) const
    {
        return solo == other.solo && windowMillis == other.windowMillis
            && transientSensitivity == other.transientSensitivity;
    }
};

// Onset strengths per onset frame; frame k covers k * hop to k * hop + 2 * hop - 1.
struct OnsetCurve
{
    std::vector<float> strengths;
    std::int32_t hop = 0;
    std::vector<float> flux; // before peak picking; empty in a record read from a stored block

    // The strengths from onset index trunc(start / hop + 0.5) on, length / hop + 1 of them or
    // fewer when the curve ends first.
    void extract(OnsetCurve& destination, std::uint32_t start, std::uint32_t length) const;
};

// The analysis of one sample: period, voicing class and level per analysis frame, and onsets.
struct SampleInfo
{
    SourceDescription source;
    AnalysisSettings settings;
    std::uint32_t analysisFrameCount = 0;
    std::uint32_t hop = 0;
    std::uint32_t frameLength = 0;
    std::vector<std::uint32_t> periods;
    std::vector<std::uint32_t> voicingClasses;
    std::vector<float> rms;
    OnsetCurve onsets;
    bool transientMode = false;
    std::vector<float> scratch;
    std::vector<float*> scratchChannels;

    // blockSize frames of scratch per channel of the source.
    void sizeScratch(std::uint32_t blockSize);
    // What a voice can play: two frames or more, every period above 0, a positive onset hop.
    bool isPlayable() const;
};

} // namespace zeq::iZOmega
