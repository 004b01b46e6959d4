/*
 * Measures a sample frame by frame: pitch period, voicing class and level from an autocorrelation,
 * and an onset curve from the growth of the spectrum. runAnalysis derives the sizes from the rate
 * and settings, sizes the record's arrays, unpacks the source to float channels and then runs the
 * two passes, which index those arrays without resizing the per-frame ones. Both passes hear the
 * sum of the first two channels.
 */
#include "engine/samples/omega/OmegaAnalysis.h"

#include "engine/dsp/core/Windows.h"
#include "engine/dsp/fft/FFTBank.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zeq::iZOmega
{
namespace
{

// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t roundHalfAway(double x)
{
    return x >= 0.0 ? static_cast<std::int64_t>(x + 0.5) : static_cast<std::int64_t>(x - 0.5);
}

// The source as float channels for the length of the analysis.
std::vector<std::vector<float>> sourceChannels(const SourceDescription& source)
{
    const std::uint32_t channels = source.channelCount;
    const std::uint32_t frames = source.frameCount;
    std::vector<std::vector<float>> result(channels, std::vector<float>(frames, 0.0f));
    std::vector<float*> pointers(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
        pointers[c] = result[c].data();
    const std::size_t values = static_cast<std::size_t>(channels) * frames;
    // The first layout present wins: interleaved 16-bit, then interleaved float. Otherwise
    // channelFrames has to hold a pointer for every channel.
    if (source.int16Frames != nullptr)
    {
        std::vector<float> interleaved(values);
        int16ToFloatScaled(static_cast<std::uint32_t>(values), source.int16Frames, interleaved.data(), 15);
        deinterleave(channels, frames, interleaved.data(), pointers.data());
    }
    else if (source.floatFrames != nullptr)
        deinterleave(channels, frames, source.floatFrames, pointers.data());
    else
        for (std::uint32_t c = 0; c < channels; ++c)
            std::copy(source.channelFrames[c], source.channelFrames[c] + frames, result[c].begin());
    return result;
}

// Channel 0 plus channel 1 at frame t, 0 outside the sample.
float monoAt(const std::vector<std::vector<float>>& channels, std::int64_t t)
{
    // Windows may start before the sample or run past its end; the frames outside read as silence.
    if (t < 0 || channels.empty() || t >= static_cast<std::int64_t>(channels[0].size()))
        return 0.0f;
    float v = channels[0][static_cast<std::size_t>(t)];
    if (channels.size() > 1)
        v += channels[1][static_cast<std::size_t>(t)];
    return v;
}

// For each frame, finds the lag at which the window best matches itself. A smoothed
// autocorrelation picks the rough period, the frame's own one refines it, and a last pass limits
// how fast the period may change.
void analysePeriods(SampleInfo& record, const AnalysisGeometry& g, const std::vector<std::vector<float>>& in,
                    double rate, std::uint32_t classes)
{
    const std::uint32_t F = g.frameCount;
    const std::int64_t N = record.source.frameCount;
    const std::uint32_t W = g.window;
    const std::uint32_t G = g.fftSize;
    const int pMin = static_cast<int>(g.minPeriod);
    const int pMax = static_cast<int>(g.maxPeriod);

    FFTState_Float fft;
    fft.setOrder(static_cast<std::int32_t>(G));
    std::vector<float> x(G, 0.0f), spectrum(G + 2, 0.0f), a(G, 0.0f), s(G, 0.0f);
    // Based on frames per second, rate / hop, because s is updated once per frame.
    const double h = smoothingCoefficient(0.01, rate / g.hop);

    for (std::uint32_t i = 0; i < F; ++i)
    {
        // Centres the window on the frame's hop position, so the first window starts at a negative
        // time.
        const std::int64_t t = static_cast<std::int64_t>(i) * g.hop - W / 2;
        if (t >= N)
            break;
        double energy = 0.0;
        for (std::uint32_t j = 0; j < W; ++j)
        {
            x[j] = monoAt(in, t + j);
            energy += static_cast<double>(x[j]) * x[j];
        }
        // The padding keeps the circular autocorrelation from wrapping into the lags searched: the
        // transform is at least 1.5 windows long, which leaves room for twice maxPeriod.
        std::fill(x.begin() + W, x.end(), 0.0f);
        const float E = static_cast<float>(energy);
        record.rms[i] = std::sqrt(E / static_cast<float>(W));

        fft.forward(x.data(), spectrum.data());
        for (std::uint32_t b = 0; b < G / 2 + 1; ++b)
        {
            const float re = spectrum[2 * b], im = spectrum[2 * b + 1];
            // The inverse transform of the power spectrum is the autocorrelation, so phase is
            // dropped and the imaginary part is zero.
            spectrum[2 * b] = re * re + im * im;
            spectrum[2 * b + 1] = 0.0f;
        }
        fft.inverse(spectrum.data(), a.data());
        for (std::uint32_t k = 0; k <= G / 2; ++k)
            s[k] = static_cast<float>(s[k] + h * (a[k] - s[k]));

        int B = indexOfMaximum(s.data(), pMin, pMax);
        // Guards against picking half the true period. With B = 100 and a previous period of 190,
        // above 150, the peak near 200 is taken if 1.5 times its height exceeds that at 100.
        if (i > 0 && 2 * B < pMax)
        {
            const int b2 = indexOfMaximum(s.data(), 2 * B - 1, 2 * B + 1);
            if (1.5f * s[b2] > s[B] && record.periods[i - 1] > static_cast<std::uint32_t>((3 * B) / 2))
                B = b2;
        }
        // The final search covers 20 percent either side of B, 80 to 120 for B = 100, kept within
        // the allowed periods, and uses the unsmoothed curve.
        const int lo = std::max(pMin, static_cast<int>(roundHalfAway(0.8 * B)));
        const int hi = std::min(static_cast<int>(roundHalfAway(1.2 * B)), pMax);
        const int D = indexOfMaximum(a.data(), lo, hi);
        record.periods[i] = static_cast<std::uint32_t>(D);

        const double v = std::trunc(static_cast<double>(a[D]));
        // Near silence has no usable ratio, so a fixed 0.1 stands for it.
        const double ratio = E > 1e-12f ? v / E : 0.1;
        // With 8 classes a ratio of 0.5 gives 4.2 and class 4; a ratio of 1 gives 8.4, rounds to 8
        // and is limited to class 7. Negative ratios are sent to 0 before the unsigned cast.
        const double y = (classes + 0.4) * ratio;
        const std::uint32_t cls = y > 0.0 ? static_cast<std::uint32_t>(y + 0.5) : 0u;
        record.voicingClasses[i] = std::min(cls, classes - 1);
    }

    if (F > 1)
    {
        // The largest change allowed per hop, in samples: 62.5 for a hop of 200 at 48000 Hz. After
        // a period of 200, a jump to 400 is cut to 262. Each frame is compared with its already
        // limited predecessor, so a big jump spreads over several frames.
        const float d = static_cast<float>(g.hop) * 15000.0f / static_cast<float>(rate);
        for (std::uint32_t i = 1; i < F; ++i)
        {
            const float previous = static_cast<float>(record.periods[i - 1]);
            const float p = static_cast<float>(record.periods[i]);
            if (p < previous - d)
                record.periods[i] = static_cast<std::uint32_t>(std::max(1.0f, std::trunc(previous - d)));
            else if (p > previous + d)
                record.periods[i] = static_cast<std::uint32_t>(std::trunc(previous + d));
        }
    }
}

void analyseOnsets(SampleInfo& record, const AnalysisGeometry& g, const std::vector<std::vector<float>>& in,
                   double rate)
{
    OnsetCurve& curve = record.onsets;
    const std::uint32_t K = g.onsetFftSize;
    const std::uint32_t H = K / 2;
    curve.hop = static_cast<std::int32_t>(H);
    const std::uint32_t M = record.source.frameCount / H;
    // Too short to analyse: the curve gets four entries, silent but for the closing mark.
    if (M < 4)
    {
        curve.strengths.assign(4, 0.0f);
        curve.flux.assign(4, 0.0f);
        curve.strengths[3] = 100.0f;
        return;
    }

    std::vector<float> w(K);
    makeHannWindow(w.data(), static_cast<int>(K), 1);
    FFTState_Float fft;
    fft.setOrder(static_cast<std::int32_t>(K));
    const std::uint32_t bins = K / 2 + 1;
    std::vector<float> y(K), spectrum(K + 2), previous(bins, 0.0f), current(bins, 0.0f);
    curve.flux.assign(M, 0.0f);
    const float scale = 10.0f / static_cast<float>(bins);
    // The first entry has no predecessor and the last is not computed, so both keep a flux of 0.
    for (std::uint32_t k = 0; k + 1 < M; ++k)
    {
        const std::int64_t first = static_cast<std::int64_t>(k) * H;
        for (std::uint32_t j = 0; j < K; ++j)
            y[j] = monoAt(in, first + j) * w[j];
        fft.forward(y.data(), spectrum.data());
        for (std::uint32_t b = 0; b < bins; ++b)
        {
            const float re = spectrum[2 * b], im = spectrum[2 * b + 1];
            // The square root of the magnitude, so loud bins weigh less: 16 counts as 4.
            current[b] = std::sqrt(std::sqrt(re * re + im * im));
        }
        if (k >= 1)
        {
            float sum = 0.0f;
            // Only bins that grew add to the flux; a decaying sound adds nothing.
            for (std::uint32_t b = 0; b < bins; ++b)
                sum += std::max(0.0f, current[b] - previous[b]);
            curve.flux[k] = scale * sum;
        }
        std::swap(previous, current);
    }

    // 90 ms in hops: 33.75 rounds to 34 for a hop of 128 at 48000 Hz.
    const std::int64_t reach = static_cast<std::int64_t>(rate * 0.09 / H + 0.5);
    std::vector<float> work = curve.flux;
    const std::int64_t count = M;
    // Keeps local peaks, working in place from left to right, so an entry already zeroed no longer
    // suppresses later ones: with a reach of 1, the run 5, 4, 3, 0 becomes 5, 0, 3, 0. Equal
    // neighbours both stay.
    for (std::int64_t j = 1; j + 1 < count; ++j)
    {
        const std::int64_t lo = std::max<std::int64_t>(0, j - reach);
        const std::int64_t hi = std::min<std::int64_t>(j + reach, count - 1);
        for (std::int64_t q = lo; q <= hi; ++q)
            if (work[static_cast<std::size_t>(q)] > work[static_cast<std::size_t>(j)])
            {
                work[static_cast<std::size_t>(j)] = 0.0f;
                break;
            }
    }
    // Higher sensitivity lowers the bar: 1 gives 0.55, 2 gives 0.275.
    const float threshold = 0.55f / record.settings.transientSensitivity;
    curve.strengths.assign(M, 0.0f);
    for (std::uint32_t j = 0; j < M; ++j)
        curve.strengths[j] = work[j] > threshold ? work[j] : 0.0f;
    // The last entry is marked whatever its flux, so the curve always ends with an onset.
    curve.strengths[M - 1] = 100.0f;
}

} // namespace

AnalysisGeometry analysisGeometry(double rate, std::uint32_t frames, const AnalysisSettings& settings)
{
    AnalysisGeometry g;
    if (!(rate > 0.0) || !std::isfinite(rate))
        return g;
    g.frameMillis = settings.solo && settings.windowMillis == 37.1f
                        ? 25u
                        : static_cast<std::uint32_t>(1.5 * static_cast<double>(settings.windowMillis));
    g.frameLength = static_cast<std::uint32_t>(roundHalfAway(rate * 0.001 * g.frameMillis));
    g.hop = g.frameLength / 6;
    // A hop of 0 would be divided by below.
    if (g.hop < 1)
        return g;
    // Signed, because a sample shorter than one frame gives a negative count; the result is then
    // raised to 2.
    const std::int64_t count = (static_cast<std::int64_t>(frames) - g.frameLength) / g.hop;
    g.frameCount = static_cast<std::uint32_t>(std::max<std::int64_t>(2, count));
    g.minPeriod = settings.solo ? g.frameLength / 20 : g.frameLength / 4;
    g.maxPeriod = g.frameLength / 2;
    g.window = 4 * g.maxPeriod;
    g.fftSize = 128;
    while (g.fftSize < 1.5 * g.window)
        g.fftSize *= 2;
    g.onsetFftSize = 16;
    // The smallest power of two, from 16 up, that spans 4 ms: 256 at 48000 Hz.
    while (g.onsetFftSize < 0.004 * rate)
        g.onsetFftSize *= 2;
    g.valid = true;
    return g;
}

bool runAnalysis(SampleInfo& record, double rate, std::uint32_t classes)
{
    const AnalysisGeometry g = analysisGeometry(rate, record.source.frameCount, record.settings);
    // Refused before the record is changed. With 0 classes, the limit classes - 1 would wrap.
    if (!g.valid || classes == 0)
        return false;
    record.transientMode = !record.settings.solo;
    record.frameLength = g.frameLength;
    record.hop = g.hop;
    record.analysisFrameCount = g.frameCount;
    record.periods.assign(g.frameCount, 0);
    record.voicingClasses.assign(g.frameCount, 0);
    record.rms.assign(g.frameCount, 0.0f);

    const auto channels = sourceChannels(record.source);
    analysePeriods(record, g, channels, rate, classes);
    // Frames past the end of the sample, when the loop stopped early, keep the last period.
    for (std::uint32_t i = 1; i < g.frameCount; ++i)
        if (record.periods[i] == 0)
            record.periods[i] = record.periods[i - 1];
    // After the forward fill, zeros can remain only as a run from the first entry, so testing that
    // entry is enough. They become minPeriod, or 1 if that is 0.
    if (record.periods[0] == 0)
        std::replace(record.periods.begin(), record.periods.end(), 0u, std::max(1u, g.minPeriod));
    analyseOnsets(record, g, channels, rate);
    return true;
}

} // namespace zeq::iZOmega
