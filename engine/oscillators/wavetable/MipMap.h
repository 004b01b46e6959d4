#pragma once

#include "utils/text/String.h"
#include "utils/vector/AlignedVector.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace zeq
{

class FFTState_Float;

// A wavetable turned into band-limited copies: per frame (one single-cycle waveform) one level
// per octave, level j holding the harmonics below N / 2^(j + 1) of a frame of base length N =
// max(2048, next power of two), stored 16 times oversampled so that linear interpolation reads it
// cleanly at any pitch. Built once by the factory, never changed once lent.
//
// After addGuards a level of L samples t(0) .. t(L - 1) holds t(L - 1), t(0) .. t(L - 1), t(0),
// t(1), t(2): position p of the table is stored index p + 1.
struct MipMap
{
    using Level = AlignedVector<float>;
    using Frame = std::vector<Level>;

    String key;
    std::vector<Frame> frames;

    // Builds every level of one frame and adds it last; with append false the frames held so far
    // go first. A frame of no samples is refused (false) and changes nothing.
    bool addFrame(const float* samples, std::uint32_t length, bool append);
    void addGuards();

    std::uint32_t frameCount() const noexcept { return static_cast<std::uint32_t>(frames.size()); }
    // Levels of frame 0; 0 without frames.
    std::uint32_t levelCount() const noexcept
    {
        return frames.empty() ? 0u : static_cast<std::uint32_t>(frames.front().size());
    }
    // The level's floats, guards included; null outside the table.
    const float* level(std::uint32_t levelIndex, std::uint32_t frameIndex) const noexcept;
    std::uint32_t levelSize(std::uint32_t levelIndex, std::uint32_t frameIndex) const noexcept;
    // The phase increment that level 0 plays without aliasing: 1 / (floats of level 0 of frame 0
    // with guards / 16 - 4). 0 without a frame.
    double baseIncrement() const noexcept;
    // Linear read of one level of one frame at phases in [0, 1); silence outside the table.
    void readLinear(float* out, const float* phases, std::uint32_t levelIndex, std::uint32_t frameIndex,
                    std::uint32_t n) const noexcept;

    // A table the engine can play: at least one frame, and a level 0 large enough for
    // baseIncrement to mean something (64 floats with guards).
    bool isPlayable() const noexcept;

    // Fills this empty mip-map from a key: a built-in table, a level folder, an image, a ".wt"
    // file or a sample file. False, with nothing usable kept, when the key makes no table.
    bool load(const String& key);

    bool loadBuiltIn(const String& name);
    bool loadHarmonicWt(const String& path);
    bool loadVawtWt(const String& path);
    bool loadInt16Wt(const String& path);
    bool loadImage(const String& path);
    bool loadLevelFolder(const String& path);
    bool loadSampleFile(const String& path);

    // The same readers over bytes already in memory (the file readers and the fuzz runs share them).
    bool parseHarmonicWt(std::span<const std::uint8_t> bytes);
    bool parseVawtWt(std::span<const std::uint8_t> bytes);
    bool parseInt16Wt(std::span<const std::uint8_t> bytes);
    // Frames from interleaved sample data: cut into frames of frameSize when it is at least 2 and
    // divides the length (channel 0 only), else one frame per channel of at most 32768 samples.
    bool cutSampleFrames(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                         std::uint32_t frameSize);
    // Frames from image pixels (rows top first, width x rows values of brightness x alpha):
    // bottom row first, centred on the mean and scaled by the largest positive deviation.
    bool addImageRows(const std::vector<float>& values, std::uint32_t width, std::uint32_t rows);
};

// One level from a spectrum of a transform of size points (size + 2 floats): the bins below
// size / 2^(j + 1) kept, the rest zeroed, inverse-transformed at 2^e x size / 2^j points and
// scaled so that every kept harmonic keeps its amplitude.
MipMap::Level buildBandLimitedLevel(const float* spectrum, std::uint32_t size, std::uint32_t levelIndex,
                                    std::uint32_t exponent);
// The packed spectrum (size + 2 floats) of size real samples; size a power of two from 2 to 2^20.
AlignedVector<float> realSpectrum(const float* samples, std::uint32_t size);
// Periodic Catmull-Rom resampling of the samples to a new length.
std::vector<float> resampleCubic(std::span<const float> samples, std::uint32_t newLength);
// To the smallest power of two not below the length; unchanged when it already is one.
void resampleToPowerOfTwo(std::vector<float>& samples);

// The built-in tables by name ("sine": 4096 samples of one sine cycle); null for another name.
const std::vector<float>* builtInTable(const String& name);

// floor(x) for x >= 0; for -1 <= x < 0 it is 0 (floor(x) + 1 below 0).
inline int floorIndex(double x) noexcept
{
    const double f = std::floor(x);
    return static_cast<int>(x < 0.0 ? f + 1.0 : f);
}

// Floats a guarded level holds beyond its positions: one before, three after.
inline constexpr std::uint32_t mipMapGuardFloats = 4;

// The longest frame a sample file or a header may give. A frame's base length is at most as long,
// so a frame has at most log2(32768) = 15 levels (11 for frames up to 2048 samples).
inline constexpr std::uint32_t maxWavetableFrame = 32768;

// The most frames a table holds, as the usual wavetable synthesisers take; a file that has more
// gives its first ones.
inline constexpr std::uint32_t maxWavetableFrames = 256;

// The levels of a frame of base length N take 32 x N floats and a few, whatever the frame held: a
// frame of two samples costs as much as one of 2048. So the base lengths of a table's frames add
// up to at most 16 times the samples the file holds (a frame of 128 samples or more always fits),
// at least 64 frames of 2048 (16 MiB of levels) and at most 2^21 (256 MiB); frames beyond that are
// not read, as those beyond maxWavetableFrames.
inline constexpr std::uint64_t wavetableBaseSamplesPerSample = 16;
inline constexpr std::uint64_t minWavetableBaseSamples = std::uint64_t{64} * 2048;
inline constexpr std::uint64_t maxWavetableBaseSamples = std::uint64_t{1} << 21;

// How many of `asked` frames of `length` samples a table keeps, when the file holds `samplesHeld`
// samples in all.
std::uint32_t wavetableFramesKept(std::uint64_t asked, std::uint32_t length,
                                  std::uint64_t samplesHeld) noexcept;

} // namespace zeq
