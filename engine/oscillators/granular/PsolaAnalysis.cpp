/*
 * Finds the pitch periods of a sample and keeps them as parallel lists of times, frequencies,
 * confidences, voiced flags and energies, one entry per mark. analyse walks through the sample one
 * period at a time, asking a detector based on autocorrelation for the period around each
 * position. The lists can be written as lines of tab-separated text and read back, with isUsable
 * deciding whether what was read can serve as marks. estimatePitch uses the same detector in fixed
 * steps and reports a single frequency.
 */
#include "engine/oscillators/granular/PsolaAnalysis.h"

#include "engine/dsp/fft/FFTBank.h"
#include "utils/files/Path.h"
#include "utils/text/String.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zeq
{

namespace
{

// Longest period the analysis takes on: beyond it the frame buffers would be unreasonably large.
constexpr double longestPeriod = 1 << 20;

// The frame analysis shared by the mark search and the pitch estimate.
class PeriodDetector
{
public:
    // The frame length is a power of two that holds at least two of the longest periods, and the
    // transform is twice as long. At 48 kHz and 40 Hz, minPeriod is 12, maxPeriod 1200, len 4096
    // and n 8192. The spectrum needs n + 2 floats for its n / 2 + 1 complex bins.
    PeriodDetector(double rate, double minFrequency)
    {
        minPeriod = std::floor(rate * 0.00025 + 0.5);
        maxPeriod = std::floor(rate / minFrequency + 0.5);
        len = 1;
        while (len < 2.0 * maxPeriod)
            len *= 2;
        n = 2 * len;
        fft.setOrder(static_cast<std::int32_t>(n));
        frame.assign(n, 0.0f);
        spectrum.assign(n + 2, 0.0f);
        correlation.assign(n, 0.0f);
        r.assign(len, 0.0);
        c.assign(len, 1.0f);
    }

    // Fills the frame around position F and finds its period P and aperiodicity a.
    void analyseAt(const float* samples, int channels, std::int64_t frames, double F, double& P, double& a,
                   double& frameEnergy)
    {
        // Positions before the start or past the end of the sample stay 0, so the frame must be
        // wiped of its previous content. At F = 0 with len 4096, h is -2048 and the first sample
        // lands at index 2048, the middle of the frame.
        std::fill(frame.begin(), frame.end(), 0.0f);
        const std::int64_t half = static_cast<std::int64_t>(len / 2);
        const std::int64_t h = static_cast<std::int64_t>(F) - half;
        const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(channels)));
        const std::int64_t from = std::max<std::int64_t>(0, h);
        const std::int64_t to = std::min<std::int64_t>(frames, h + static_cast<std::int64_t>(len));
        for (std::int64_t k = from; k < to; ++k)
        {
            float sum = 0.0f;
            const float* f = samples + k * channels;
            for (int ch = 0; ch < channels; ++ch)
                sum += f[ch];
            frame[static_cast<std::size_t>(k - h)] = scale * sum;
        }
        autocorrelate();
        const float r0 = static_cast<float>(r[0]);
        c[0] = 1.0f;
        float running = 0.0f;
        // d is small at lags where the frame repeats itself, but also at very short lags of a
        // smooth signal. Dividing by the mean of d over the lags so far lifts the short lags to
        // about 1, so that they do not win. In silence the running sum stays 0 and c stays 1,
        // which findMinimum reports as no period.
        for (std::size_t tau = 1; tau < len; ++tau)
        {
            const float d = 2.0f * (r0 - static_cast<float>(r[tau]));
            running += d;
            c[tau] = running > 0.0f ? static_cast<float>(tau) * d / running : 1.0f;
        }
        findMinimum(P, a);
        frameEnergy = r[0] / static_cast<double>(len);
    }

    double minPeriod = 0.0;
    double maxPeriod = 0.0;
    std::size_t len = 1;
    std::size_t n = 2;

private:
    // The power spectrum transformed back is the circular autocorrelation. Only the first half of
    // the frame holds samples, so lags below len do not wrap around.
    void autocorrelate()
    {
        fft.forward(frame.data(), spectrum.data());
        for (std::size_t k = 0; k < n / 2 + 1; ++k)
        {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            spectrum[2 * k] = re * re + im * im;
            spectrum[2 * k + 1] = 0.0f;
        }
        fft.inverse(spectrum.data(), correlation.data());
        for (std::size_t j = 0; j < len; ++j)
            r[j] = static_cast<double>(correlation[j]) / static_cast<double>(n - j);
    }

    // Takes the deepest dip below 1, the shorter lag on a tie, and refines it with a parabola
    // through its neighbours. Values of 0.3, 0.1 and 0.2 around lag t give a delta of about 0.167,
    // so P is t + 0.167 and a about 0.096. Without a dip, or without a right-hand neighbour, P
    // becomes len, which lies above maxPeriod and so counts as unvoiced.
    void findMinimum(double& P, double& a) const
    {
        float lowest = 1.0f;
        std::size_t t = 0;
        for (std::size_t tau = 1; tau < len; ++tau)
            if (c[tau] < lowest)
            {
                lowest = c[tau];
                t = tau;
            }
        if (t == 0 || t + 1 >= len)
        {
            P = static_cast<double>(len);
            a = 1.0;
            return;
        }
        const double before = c[t - 1], here = c[t], after = c[t + 1];
        const double denominator = 2.0 * here - after - before;
        const double delta = denominator != 0.0 ? 0.5 * (after - before) / denominator : 0.0;
        P = static_cast<double>(t) + delta;
        a = here - 0.25 * (before - after) * delta;
    }

    FFTState_Float fft;
    std::vector<float> frame;
    std::vector<float> spectrum;
    std::vector<float> correlation;
    std::vector<double> r;
    std::vector<float> c;
};

// Written as !(x > 0) so that NaN is turned down too. The limit on the period also bounds the
// detector's frame to 2097152 samples and its transform to twice that.
bool analysable(const float* samples, int channels, std::int64_t frames, double rate, double minFrequency)
{
    // A rate at or below 0 would give periods of 0 frames: the search would never move on.
    if (samples == nullptr || channels <= 0 || frames <= 0 || !(rate > 0.0) || !(minFrequency > 0.0))
        return false;
    const double maxPeriod = std::floor(rate / minFrequency + 0.5);
    return std::isfinite(maxPeriod) && maxPeriod >= 1.0 && maxPeriod <= longestPeriod;
}

} // namespace

void PsolaAnalysis::clear()
{
    f0.clear();
    energy.clear();
    confidence.clear();
    times.clear();
    voiced.clear();
}

// Returns false only when the listener stops the walk, and the marks found so far are then kept.
// Input that cannot be analysed gives true with empty lists, so callers must look at the lists and
// not at the result alone.
bool PsolaAnalysis::analyse(const float* samples, int channels, std::int64_t frames, double rate,
                            double minFrequency, double threshold, ProgressListener* listener)
{
    clear();
    if (!analysable(samples, channels, frames, rate, minFrequency))
        return true;
    PeriodDetector detector(rate, minFrequency);
    double F = 0.0;
    double lastVoicedPeriod = 0.0;
    const double total = static_cast<double>(frames);
    while (F < total)
    {
        times.push_back(F / rate);
        double P = 0.0, a = 1.0, e = 0.0;
        detector.analyseAt(samples, channels, frames, F, P, a, e);
        energy.push_back(e);
        const double p = 1.0 - a;
        if (P >= detector.minPeriod && P <= detector.maxPeriod && p > threshold)
        {
            f0.push_back(rate / P);
            confidence.push_back(p);
            voiced.push_back(true);
            lastVoicedPeriod = P;
        }
        else
        {
            // Unvoiced stretches keep the spacing of the last voiced period, so the marks do not
            // jump apart at a consonant or a pause. Before the first voiced frame the detector's
            // own P is used, held within minPeriod and maxPeriod below.
            if (lastVoicedPeriod > 0.0)
                P = lastVoicedPeriod;
            f0.push_back(rate / static_cast<double>(detector.len));
            confidence.push_back(p);
            voiced.push_back(false);
        }
        // At least one frame, so that the walk always ends.
        F += std::max(1.0, std::min(detector.maxPeriod, std::max(detector.minPeriod, P)));
        if (listener != nullptr && !listener->analysisProgress(std::min(1.0, F / total)))
            return false;
    }
    return true;
}

// Frames overlap by half, and the highest frequency among the voiced ones wins: frames at 110 and
// 112 Hz give 112. Without a voiced frame, found is not set here.
void PsolaAnalysis::estimatePitch(PitchEstimate& result, const float* samples, int channels, std::int64_t frames,
                                  double rate, double minFrequency, double threshold)
{
    result = PitchEstimate();
    if (!analysable(samples, channels, frames, rate, minFrequency))
        return;
    PeriodDetector detector(rate, minFrequency);
    const double hop = static_cast<double>(detector.len / 2);
    for (double F = 0.0; F < static_cast<double>(frames); F += std::max(1.0, hop))
    {
        double P = 0.0, a = 1.0, e = 0.0;
        detector.analyseAt(samples, channels, frames, F, P, a, e);
        energy.push_back(e);
        if (P >= detector.minPeriod && P <= detector.maxPeriod && 1.0 - a > threshold)
        {
            result.f0 = std::max(result.f0, rate / P);
            result.found = true;
        }
    }
}

double PsolaAnalysis::voicedRatio() const
{
    if (voiced.empty())
        return 0.0;
    return static_cast<double>(std::count(voiced.begin(), voiced.end(), true)) / static_cast<double>(voiced.size());
}

// ----- the marker file --------------------------------------------------------------------------

String PsolaAnalysis::markerPathFor(const String& samplePath)
{
    return samplePath + String(".psola");
}

bool PsolaAnalysis::readMarkerFile(const Path& path)
{
    if (!path.info().isFile)
        return false;
    std::unique_ptr<InputStream> in(path.createInputStream());
    if (in == nullptr)
        return false;
    readMarkers(*in);
    return true;
}

// Lines with fewer than four fields are skipped, while a field that is not a number condemns the
// whole file. The energy is read only from lines of exactly five fields and may be absent.
bool PsolaAnalysis::readMarkers(InputStream& in)
{
    clear();
    bool damaged = false;
    std::vector<String> fields;
    while (!in.isExhausted())
    {
        const String line = in.readLine();
        fields.clear();
        line.split('\t', fields);
        if (fields.size() < 4)
            continue;
        bool ok[4] = {false, false, false, false};
        const double t = fields[0].toDoubleC(&ok[0]);
        const double f = fields[1].toDoubleC(&ok[1]);
        const double p = fields[2].toDoubleC(&ok[2]);
        const int v = fields[3].toInt(&ok[3], 10);
        if (!(ok[0] && ok[1] && ok[2] && ok[3]))
            damaged = true;
        times.push_back(t);
        f0.push_back(f);
        confidence.push_back(p);
        voiced.push_back(v != 0);
        if (fields.size() == 5)
        {
            bool good = false;
            energy.push_back(fields[4].toDoubleC(&good));
            damaged = damaged || !good;
        }
    }
    // A damaged file must never stand in for an analysis: it is as good as none.
    if (damaged || !isUsable())
    {
        clear();
        return false;
    }
    return true;
}

// The player needs ascending times for its spans, and three marks are the fewest that hold two
// periods. Equal times are refused as well. Energies may be fewer than the marks, but not more.
bool PsolaAnalysis::isUsable() const
{
    if (times.size() < 3 || f0.size() != times.size() || confidence.size() != times.size()
        || voiced.size() != times.size() || energy.size() > times.size())
        return false;
    for (std::size_t i = 0; i < times.size(); ++i)
    {
        if (!std::isfinite(times[i]) || !std::isfinite(f0[i]) || !std::isfinite(confidence[i]))
            return false;
        if (times[i] < 0.0 || (i > 0 && !(times[i] > times[i - 1])))
            return false;
    }
    for (double e : energy)
        if (!std::isfinite(e))
            return false;
    return true;
}

bool PsolaAnalysis::writeMarkerFile(const Path& path) const
{
    std::unique_ptr<OutputStream> out(path.createOutputStream(false));
    if (out == nullptr)
        return false;
    return writeMarkers(*out);
}

// One line per mark, in the field order that readMarkers expects: time, frequency, confidence, 1
// or 0 for voiced, energy. Six decimals resolve a microsecond, well below the 20.8 microseconds of
// a frame at 48 kHz. Writing stops at the first failure, and empty lists write nothing and return
// true.
bool PsolaAnalysis::writeMarkers(OutputStream& out) const
{
    bool ok = true;
    for (std::size_t i = 0; i < times.size() && ok; ++i)
    {
        String line = String::numberDoubleC(times[i], 6, 'f');
        line += String("\t") + String::numberDoubleC(i < f0.size() ? f0[i] : 0.0, 6, 'f');
        line += String("\t") + String::numberDoubleC(i < confidence.size() ? confidence[i] : 0.0, 6, 'f');
        line += String(i < voiced.size() && voiced[i] ? "\t1\t" : "\t0\t");
        line += String::numberDoubleC(i < energy.size() ? energy[i] : 0.0, 6, 'f');
        line += String("\n");
        const std::string bytes = line.toStdString();
        ok = out.write(bytes.data(), bytes.size());
    }
    return ok;
}

void PsolaAnalysis::copyMarks(std::vector<double>& out) const
{
    out.assign(times.begin(), times.end());
}

// The engine reads voicing through a float pointer, with one value per mark, so the flags are
// spread out as 1 and 0.
void PsolaAnalysis::copyVoicing(std::vector<float>& out) const
{
    out.resize(voiced.size());
    for (std::size_t i = 0; i < voiced.size(); ++i)
        out[i] = voiced[i] ? 1.0f : 0.0f;
}

} // namespace zeq
