#pragma once

#include "engine/samples/ZozuDozData.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zeq
{

class MemorySample;

namespace VarizoZedavor
{

// What a Loop takes from its sample: the transient positions and meter the file carries, its
// stored slicing description, and read access to its frames.
class LoopSource
{
public:
    LoopSource() = default;
    explicit LoopSource(const MemorySample& sample);

    // The frame of one channel as a float (16-bit words times 2^-15); 0 outside the sample.
    float sampleAt(std::uint32_t channel, std::uint32_t frame) const noexcept;
    bool isValid() const noexcept { return sampleRate > 0.0f && numChannels != 0 && numFrames != 0; }

    std::vector<std::uint32_t> fileMarkers;
    // Filled together from the file's meter when it has bars or beats and beats per bar.
    std::optional<std::uint32_t> beatsPerBar;
    std::optional<std::uint32_t> beatUnit;
    std::optional<std::int32_t> totalBeats;
    std::vector<std::uint8_t> zozuDozBlob;
    const MemorySample* sample = nullptr; // not owned
    float sampleRate = 0.0f;
    std::uint32_t numChannels = 0;
    std::uint32_t numFrames = 0;

private:
    const short* shortFrames = nullptr; // frame 0, interleaved
    const float* floatFrames = nullptr;
};

// One slice of a loop; positions in frames.
struct Slice
{
    std::uint32_t start = 0;     // first source frame
    std::uint32_t length = 0;    // up to the next cut or the region end, never past the source
    std::uint32_t activeEnd = 0; // where its sounding part ends (source frame)
    std::uint32_t outputPosition = 0; // where it starts in the stretched loop
    std::uint32_t attackFrames = 0;   // envelope segments, output frames
    std::uint32_t holdFrames = 0;
    std::uint32_t decayFrames = 0;
    float sustain = 0.0f;
    bool envelopeEnabled = false;
    double ratio = 0.0;          // source frames read per output frame
    std::uint32_t loopStart = 0; // from start: where lengthening by looping may begin
    std::uint32_t crossfade = 0;
    std::uint32_t gateIn = 0; // output frames of the gate
    std::uint32_t gateBody = 0;
    std::uint32_t gateOut = 0;
};

// The gate of one slice, in output frames.
struct SliceGate
{
    std::uint32_t in = 0;
    std::uint32_t body = 0;
    std::uint32_t out = 0;
};

// 2^(semitones / 12) x source rate / output rate.
double slicePlaybackRatio(float semitones, float sourceRate, float outputRate);
// Where the sounding part of [start, start + length) ends: the last frame before the final 20 ms
// louder than twice that tail's peak; start for a slice of 20 ms or less or when none is.
std::uint32_t findActiveEnd(std::uint32_t start, std::uint32_t length, const LoopSource& source);
// Fade-in, open time and fade-out of a slice of length source frames at the stretch, read at
// semitones, lengthened by extension when its slot is longer than it.
SliceGate computeSliceGate(float semitones, std::uint32_t length, float sourceRate, float outputRate,
                           float stretchRatio, float extension);

// One loop sample cut into slices, with what replays them at another tempo: the slicing
// description, the loop's musical length and playback tempo (timing.tempo, written by the owner,
// then tempoChanged), and the settings every slice renders with. Shared by the slice player, its
// voices and the sample; no lock: built at load time, and the tempo and setting changes only
// rewrite the existing slice records (no allocation).
class Loop
{
public:
    Loop(const MemorySample& sample, bool useSimpleTempoHeuristic);
    // A private copy (the exports render one while voices play the original).
    Loop(const Loop& other) = default;
    Loop& operator=(const Loop& other) = default;
    virtual ~Loop() = default;

    void setSource(const LoopSource& newSource, bool useSimpleTempoHeuristic);
    const LoopSource& getSource() const noexcept { return source; }
    // outputRate when above 0, else the source rate, else 44100.
    float getOutputSampleRate() const noexcept;
    void setOutputSampleRate(float rate);
    void setDetectionWindow(float milliseconds);
    void setLoopData(const ZozuDozData& newData, const LoopTiming& newTiming, const LoopRenderSettings& newSettings);
    void setTiming(const LoopTiming& newTiming);
    void setRenderSettings(const LoopRenderSettings& newSettings);
    // After the owner wrote timing.tempo / one settings field.
    void tempoChanged();
    void renderSettingsChanged();
    void reanalyse(bool force);
    void reanalyseAndRebuild();
    void rebuild();

    // The loop's own tempo at the source rate.
    double loopTempo() const noexcept;

    ZozuDozData data;
    LoopTiming timing;
    LoopRenderSettings settings;
    std::vector<Slice> slices;
    float stretchRatio = 1.0f;
    std::uint32_t outputLength = 0;
    bool analysed = false;
    float outputRate = 0.0f;
    float detectionWindow = 75.0f;

private:
    void setup(bool useSimpleTempoHeuristic);
    void detectTransients();
    void buildSlices();
    void addSlice(std::uint32_t start, std::uint32_t length);
    void updateStretch();
    void updateOutputLength();
    void placeSlices();
    void updateSliceRendering();
    void updateSliceGates();
    void fullRecompute();
    std::uint32_t wholeSourceRate() const noexcept;
    float renderRate() const noexcept;

    LoopSource source;
};

} // namespace VarizoZedavor

} // namespace zeq
