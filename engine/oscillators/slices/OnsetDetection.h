#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zeq
{

// Finds the attacks of a loop sample: a coarse and a fine spectral flux and a fine energy
// envelope, four peak-picking passes with growing minimum distances, each kept onset moved to the
// sample where the signal rises fastest. Pure function of its inputs; runs at load time.

// The analysis sizes at one sample rate: window N is the smallest power of two from 16 up that
// reaches 4 ms.
struct OnsetSizes
{
    std::uint32_t window = 16;       // coarse flux window N
    std::uint32_t coarseHop = 4;     // N / 4
    std::uint32_t fineHop = 1;       // N / 16
    std::uint32_t fineWindow = 4;    // N / 4, fine flux
    std::uint32_t energyWindow = 2;  // N / 8
};
OnsetSizes onsetSizes(std::uint32_t sampleRate);

// Frames of a series: frame f covers [f H - W/2, f H + W/2) of channel 0 plus channel 1 (when
// there is one), Hann-windowed (unit mean). Fewer than four frames give four zeros.
std::vector<float> spectralFlux(const float* const* channels, std::uint32_t channelCount, std::uint32_t length,
                                std::uint32_t window, std::uint32_t hop);
std::vector<float> energyEnvelope(const float* const* channels, std::uint32_t channelCount,
                                  std::uint32_t length, std::uint32_t window, std::uint32_t hop);

// The working record of one run.
struct OnsetAnalysis
{
    struct Peak
    {
        float value = 0.0f;
        std::int32_t offset = 0;
    };

    // One pass with the minimum distance in seconds: fills peaks, one slot per fine frame.
    void pickPeaks(const float* const* channels, std::uint32_t channelCount, std::uint32_t length,
                   std::uint32_t sampleRate, double minimumDistance);

    std::vector<Peak> peaks;
    std::vector<float> coarse; // A
    std::vector<float> fine;   // B
    std::vector<float> energy; // C
    std::uint32_t fineHop = 1;
    std::uint32_t coarseHop = 4;
};

// (frame, strength) per onset in ascending slot order, strengths in (0, 1] with the strongest 1.
// Silence, or fewer frames than four coarse hops, give none.
std::vector<std::pair<std::uint32_t, float>> detectOnsets(std::uint32_t sampleRate, std::uint32_t channelCount,
                                                          std::uint32_t length, const float* const* channels,
                                                          float windowMs);

} // namespace zeq
