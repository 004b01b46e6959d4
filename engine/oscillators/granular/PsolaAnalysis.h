#pragma once

#include <cstdint>
#include <vector>

namespace zeq
{

class InputStream;
class OutputStream;
class Path;
class String;

// The pitch marks of a sample: the analysis steps through the sample one detected period at a
// time, estimating the period at each step with a cumulative-mean-normalised difference over an
// FFT autocorrelation. One entry per mark in five parallel lists. The marks travel beside the
// sample as a text file (the sample's name with ".psola" appended), one line per mark:
// time, f0, confidence, voiced ("1" or "0") and energy, separated by tabs. Its numbers are
// written and read with '.' whatever the process locale; a file whose content fails the checks
// of isUsable is treated as no file at all.
class PsolaAnalysis
{
public:
    class ProgressListener
    {
    public:
        virtual ~ProgressListener() = default;
        // fraction of the sample analysed so far; false stops the analysis.
        virtual bool analysisProgress(double fraction) = 0;
    };

    struct PitchEstimate
    {
        double f0 = 0.0;
        bool found = false;
    };

    void clear();

    // samples interleaved. True when the analysis ran to its end (also when there was nothing
    // to analyse: no frames, or a sample rate or lowest frequency at or below 0), false when the
    // listener stopped it.
    bool analyse(const float* samples, int channels, std::int64_t frames, double sampleRate, double minFrequency,
                 double threshold, ProgressListener* listener);
    // The highest f0 among the voiced frames of a fixed-hop analysis.
    void estimatePitch(PitchEstimate& result, const float* samples, int channels, std::int64_t frames,
                       double sampleRate, double minFrequency, double threshold);
    double voicedRatio() const;

    // True when the file could be opened, even when nothing usable was in it.
    bool readMarkerFile(const Path& path);
    bool readMarkers(InputStream& in);
    // True when the file could be created.
    bool writeMarkerFile(const Path& path) const;
    bool writeMarkers(OutputStream& out) const;
    // At least three marks, every value finite, times rising.
    bool isUsable() const;

    void copyMarks(std::vector<double>& out) const;
    void copyVoicing(std::vector<float>& out) const;

    static String markerPathFor(const String& samplePath);

    std::vector<double> f0;
    std::vector<double> energy;
    std::vector<double> confidence;
    std::vector<double> times;
    std::vector<bool> voiced;
};

} // namespace zeq
