#pragma once

#include <cstddef>
#include <vector>

namespace zeq
{

// One point of an analysed curve: a time (or index) and its value.
struct EnvelopeSample
{
    float time = 0.0f;
    float value = 0.0f;
};

// Thins a curve breadth-first: the first and last points stay, then each range is split at its
// farthest point from the chord while that lies beyond the tolerance and the budget (0: none)
// allows one more point. The result keeps the input order.
std::vector<EnvelopeSample> reducePoints(const std::vector<EnvelopeSample>& points, float tolerance,
                                         std::size_t budget);
// The same for a plain list of values, each at its index.
std::vector<EnvelopeSample> reducePoints(const std::vector<float>& values, float tolerance, std::size_t budget);

} // namespace zeq

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

class MultiPointEnvelope;
class Path;

// What an analysis hands to the envelope: the reduced points, the factor from their x to
// envelope time, the level that maps to 1, and whether the times are beats and the points loop.
struct ExtractedEnvelope
{
    bool sync = false;
    bool bipolar = false;
    std::vector<EnvelopeSample> points;
    double timeUnit = 1.0;
    float normalisation = 1.0f;
    bool loop = false;
};

// The smoothed level of interleaved audio per block of 256 frames ("RMS" or "Peak").
ExtractedEnvelope analyseLevels(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                double sampleRate, bool rms);
// The spectral centroid per block of 1024 frames, 0 at 20 Hz and below, 1 at 20 kHz and above.
ExtractedEnvelope analyseBrightness(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                    double sampleRate);
// The period in frames of the first window samples (a cumulative-mean-normalised difference),
// with its normalised difference in best (below 0.1: a clear period).
double estimatePitchPeriod(const float* samples, int window, double& best);
// The pitch (fractional MIDI note) of 40 ms blocks, held across unvoiced gaps.
std::vector<EnvelopeSample> pitchTrack(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                       double sampleRate);
struct PitchStatistics
{
    int reference = 0; // the median note
    int range = 1;     // semitones: 1, 2, 12, 24 or 48
};
PitchStatistics computePitchStatistics(const std::vector<EnvelopeSample>& track);
// The pitch track as a bipolar modulation around its median, and the text that reports it.
ExtractedEnvelope analysePitchMod(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                  double sampleRate, String& report);

// Writes the points into one envelope under its lock; points that do not advance in time are
// dropped, and a normalisation of 0 (silence) gives level 0.
void applyExtractedEnvelope(const ExtractedEnvelope& extracted, MultiPointEnvelope& envelope);
// Analyses a sound file with "RMS", "Peak", "Brightness" or "PitchMod" (which also shows its report
// in an information box) and writes the result into each
// envelope; a file with a tempo gives beats, and whole bars a loop. False when nothing was written.
bool extractAudioEnvelope(const Path& path, const String& method, const std::vector<MultiPointEnvelope*>& targets);

} // namespace zeq
