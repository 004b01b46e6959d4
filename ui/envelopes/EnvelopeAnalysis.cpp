/*
 * Turns audio into envelopes of at most 128 points. extractAudioEnvelope picks the analysis from
 * the method name, loads the file, runs the analysis and hands the result to the targets. An
 * analysis measures the audio block by block, then reducePoints thins the values to the points
 * that shape the curve, and applyExtractedEnvelope turns their times into step lengths. Point
 * times are block indexes from analyseLevels but seconds from the other two analyses; timeUnit
 * scales them when they are applied.
 */
#include "ui/envelopes/EnvelopeAnalysis.h"

#include <cmath>
#include <deque>
#include <utility>

namespace zeq
{

// Splits the curve at the point farthest from the chord between two kept points, and repeats this
// on both halves while the distance exceeds tolerance. Ranges are taken first in, first out, so a
// limited budget goes to the coarse shape of the whole curve before its details. Both ends always
// stay: a budget of 1 or 2 still returns two points, and 0 means no limit.
std::vector<EnvelopeSample> reducePoints(const std::vector<EnvelopeSample>& points, float tolerance,
                                         std::size_t budget)
{
    const std::size_t n = points.size();
    if (n == 0)
        return {};
    if (n == 1)
        return points;
    std::vector<bool> keep(n, false);
    keep.front() = keep.back() = true;
    std::size_t kept = 2;
    std::deque<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty())
    {
        const auto [a, b] = ranges.front();
        ranges.pop_front();
        if (b <= a + 1)
            continue;
        const double xa = points[a].time, ya = points[a].value;
        const double xb = points[b].time, yb = points[b].value;
        const double chord = std::sqrt((yb - ya) * (yb - ya) + (xb - xa) * (xb - xa));
        double farthest = -1.0;
        std::size_t m = a + 1;
        for (std::size_t j = a + 1; j < b; ++j)
        {
            const double xj = points[j].time, yj = points[j].value;
            // Distance is measured in raw units of time and value: for (0, 0), (1, 1) and (2, 0),
            // cross is 2 and chord is 2, so d is 1. Changing the time unit therefore changes which
            // points survive a given tolerance.
            const double cross = std::abs((ya - yj) * (xb - xa) - (xa - xj) * (yb - ya));
            // A chord of length 0 (both ends in one place): the distance to that place.
            const double d = chord > 0.0 ? cross / chord : std::sqrt((yj - ya) * (yj - ya) + (xj - xa) * (xj - xa));
            if (d > farthest)
            {
                farthest = d;
                m = j;
            }
        }
        const bool budgetAllows = budget == 0 || (budget > 1 && kept < budget);
        // m lies strictly between a and b, so both new ranges are shorter, the loop ends and no
        // point is counted twice.
        if (farthest > static_cast<double>(tolerance) && budgetAllows)
        {
            keep[m] = true;
            ++kept;
            ranges.emplace_back(a, m);
            ranges.emplace_back(m, b);
        }
    }
    std::vector<EnvelopeSample> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i])
            out.push_back(points[i]);
    return out;
}

std::vector<EnvelopeSample> reducePoints(const std::vector<float>& values, float tolerance, std::size_t budget)
{
    std::vector<EnvelopeSample> points;
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        points.push_back(EnvelopeSample{static_cast<float>(i), values[i]});
    return reducePoints(points, tolerance, budget);
}

} // namespace zeq

#include "engine/dsp/dynamics/EnvelopeFollower.h"
#include "engine/dsp/fft/FFTBank.h"
#include "engine/envelopes/MultiPointEnvelope.h"
#include "engine/events/MidiNames.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/omega/OmegaChunk.h"
#include "utils/files/Path.h"
#include "ui/widgets/AlertRunner.h"
#include "utils/platform/CriticalSection.h"

#include <algorithm>
#include <memory>

namespace zeq
{

namespace
{

constexpr double ln3 = 1.0986122886681098;

// The factor that, applied once per value, shrinks a quantity to a third after the given number of
// values. At 48 kHz analyseLevels passes 18.75 for the release and gets about 0.943. Zero or less
// gives 0 and avoids the division.
float followerCoefficient(double values)
{
    return values <= 0.0 ? 0.0f : static_cast<float>(std::exp(-ln3 / values));
}

// The block of frames starting at first, zero padded to size frames.
void readBlock(const float* interleaved, std::uint32_t channels, std::uint64_t frames, std::uint64_t first,
               std::uint32_t size, std::vector<float>& block)
{
    block.assign(static_cast<std::size_t>(channels) * size, 0.0f);
    // first must be below frames, or the unsigned subtraction wraps; the callers' loop conditions
    // ensure it.
    const std::uint64_t n = std::min<std::uint64_t>(size, frames - first);
    std::copy(interleaved + first * channels, interleaved + (first + n) * channels, block.begin());
}

} // namespace

ExtractedEnvelope analyseLevels(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                double sampleRate, bool rms)
{
    ExtractedEnvelope out;
    if (channels == 0 || frames == 0 || !(sampleRate > 0.0))
        return out;
    constexpr std::uint32_t blockSize = 256;
    const double rate = sampleRate / blockSize;
    std::vector<float> values;
    std::vector<float> block;
    for (std::uint64_t first = 0; first < frames; first += blockSize)
    {
        readBlock(interleaved, channels, frames, first, blockSize, block);
        float v = 0.0f;
        if (rms)
        {
            // Squares are averaged over all channels and the follower then smooths this power; the
            // root is taken only afterwards.
            double sum = 0.0;
            for (float x : block)
                sum += static_cast<double>(x) * x;
            v = static_cast<float>(sum / (static_cast<double>(channels) * blockSize));
        }
        else
            for (float x : block)
                v = std::max(v, std::abs(x));
        values.push_back(v);
    }
    EnvelopeFollower follower;
    follower.releaseCoefficient = followerCoefficient(100.0 * 0.001 * rate);
    follower.attackCoefficient = followerCoefficient(1.0 * 0.001 * rate);
    follower.state = 0.0f;
    follower.processInPlace(values.data(), static_cast<std::uint32_t>(values.size()));
    if (rms)
        for (float& v : values)
            v = std::sqrt(std::max(v, 0.0f));
    // At least one frame means at least one value, so the iterator can be read. The points keep
    // their raw levels; applyExtractedEnvelope divides them by this maximum.
    out.normalisation = *std::max_element(values.begin(), values.end());
    out.timeUnit = 1.0 / rate;
    out.points = reducePoints(values, 0.01f, 128);
    return out;
}

ExtractedEnvelope analyseBrightness(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                    double sampleRate)
{
    ExtractedEnvelope out;
    if (channels == 0 || frames == 0 || !(sampleRate > 0.0))
        return out;
    constexpr std::uint32_t n = 1024;
    std::vector<float> block;
    std::vector<float> channel(n);
    std::vector<float> spectrum(n + 2);
    std::vector<EnvelopeSample> points;
    for (std::uint64_t first = 0; first < frames; first += n)
    {
        readBlock(interleaved, channels, frames, first, n, block);
        double weighted = 0.0;
        double energy = 0.0;
        for (std::uint32_t ch = 0; ch < channels; ++ch)
        {
            for (std::uint32_t i = 0; i < n; ++i)
                channel[i] = block[static_cast<std::size_t>(i) * channels + ch];
            FFTBank::instance().forward(channel.data(), spectrum.data(), n);
            for (std::uint32_t k = 0; k <= n / 2; ++k)
            {
                const double re = spectrum[2 * k];
                const double im = spectrum[2 * k + 1];
                const double power = re * re + im * im;
                weighted += k * power;
                energy += power;
            }
        }
        // A silent block would divide 0 by 0, and clamp lets a NaN through; the tiny value ends up
        // at brightness 0 instead.
        const double centroid = energy > 0.0 ? weighted / energy : 1e-5;
        // The centroid is a bin number, converted to Hz and mapped by logarithm: 20 Hz gives 0,
        // about 632 Hz gives 0.5 and 20 kHz gives 1.
        const double brightness =
            std::clamp((std::log(sampleRate * centroid / n) - 2.995732273553991) * 0.14476482730108395, 0.0, 1.0);
        points.push_back(EnvelopeSample{static_cast<float>(static_cast<double>(first) / sampleRate),
                                        static_cast<float>(brightness)});
    }
    out.points = reducePoints(points, 0.01f, 128);
    return out;
}

// Finds the lag at which the w samples of x best repeat, as in the YIN pitch method, and returns
// it in samples. best receives the normalised difference at that lag: near 0 for a periodic
// signal, 1 when no lag stands out. The cost grows with the square of w, about 1.8 million
// differences for w = 1920.
double estimatePitchPeriod(const float* x, int w, double& best)
{
    std::vector<double> n(static_cast<std::size_t>(std::max(w, 1)), 1.0);
    double sum = 0.0;
    for (int tau = 1; tau < w; ++tau)
    {
        double d = 0.0;
        for (int j = tau; j < w; ++j)
        {
            const double diff = static_cast<double>(x[j]) - x[j - tau];
            d += diff * diff;
        }
        sum += d;
        // Dividing by the running mean of the differences so far keeps short lags, whose
        // differences are naturally small, from looking like a period. Silence leaves sum at 0 and
        // the entries at 1, so best stays 1 and pitchTrack drops the block.
        n[static_cast<std::size_t>(tau)] = sum > 0.0 ? tau * d / sum : 1.0;
    }
    best = 1.0;
    double period = w;
    bool belowThreshold = false;
    for (int tau = 1; tau < w; ++tau)
    {
        const double v = n[static_cast<std::size_t>(tau)];
        // The first rise after a dip below 0.1 marks a minimum one lag earlier. Stopping there
        // prefers the shortest period over its multiples, which match about as well: lag 100
        // rather than 200. Without such a rise the smallest entry wins.
        if (belowThreshold && v > n[static_cast<std::size_t>(tau - 1)])
        {
            period = tau - 1;
            best = n[static_cast<std::size_t>(tau - 1)];
            break;
        }
        if (v < best)
        {
            best = v;
            period = tau;
        }
        if (v < 0.1)
            belowThreshold = true;
    }
    const int t = static_cast<int>(period);
    if (t > 0 && t < w - 1)
    {
        const double a = n[static_cast<std::size_t>(t - 1)], b = n[static_cast<std::size_t>(t)],
                     c = n[static_cast<std::size_t>(t + 1)];
        const double curvature = 2.0 * (2.0 * b - c - a);
        // Fits a parabola through the minimum and its neighbours to place it between samples. With
        // a = 0.2, b = 0.05 and c = 0.1, curvature is -0.4, delta is 0.25 and best about 0.044.
        // Three equal values give curvature 0 and are left alone.
        if (a >= b && b <= c && curvature != 0.0)
        {
            const double delta = (c - a) / curvature;
            period += delta;
            best = b - 0.25 * (a - c) * delta;
        }
    }
    return period;
}

std::vector<EnvelopeSample> pitchTrack(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                       double sampleRate)
{
    std::vector<EnvelopeSample> track;
    if (channels == 0 || frames == 0 || !(sampleRate > 0.0))
        return track;
    // A block lasts 40 ms, 1920 frames at 48 kHz, which spans two periods at 50 Hz, the lower
    // limit for an accepted pitch.
    const int w = static_cast<int>(std::floor(sampleRate * 0.04 + 0.5));
    if (w < 3)
        return track;
    std::vector<float> block;
    std::vector<float> mono(static_cast<std::size_t>(w));
    bool previousUnvoiced = false;
    for (std::uint64_t first = 0; first < frames; first += static_cast<std::uint64_t>(w))
    {
        readBlock(interleaved, channels, frames, first, static_cast<std::uint32_t>(w), block);
        for (int i = 0; i < w; ++i)
        {
            float v = 0.0f;
            for (std::uint32_t ch = 0; ch < channels; ++ch)
                v += block[static_cast<std::size_t>(i) * channels + ch];
            mono[static_cast<std::size_t>(i)] = v;
        }
        double best = 1.0;
        const double period = estimatePitchPeriod(mono.data(), w, best);
        if (!(best < 0.1))
            continue;
        const double f = sampleRate / period;
        const float time = static_cast<float>(static_cast<double>(first) / sampleRate);
        if (!(f > 50.0 && f < 4000.0))
        {
            previousUnvoiced = true;
            continue;
        }
        const float pitch = static_cast<float>(69.0 + 12.0 * std::log2(f / 440.0));
        // The first pitch found is extended back to time 0, so the track starts there even after a
        // silent opening.
        if (track.empty() && time > 0.0f)
            track.push_back({0.0f, pitch});
        else if (previousUnvoiced && !track.empty())
            track.push_back({time, track.back().value});
        track.push_back({time, pitch});
        previousUnvoiced = false;
    }
    return track;
}

// Reads the notes at 1, 50 and 99 percent of the track from a histogram, so rare outliers do not
// count. In 200 points with one at 30, one at 90 and the rest at 60, all three are 60 and the
// range is 1. An empty track gives reference 0 and range 1.
PitchStatistics computePitchStatistics(const std::vector<EnvelopeSample>& track)
{
    int histogram[128] = {};
    for (const EnvelopeSample& p : track)
        histogram[std::clamp(static_cast<int>(std::floor(p.value + 0.5f)), 0, 127)]++;
    const double total = static_cast<double>(track.size());
    int low = -1, median = -1, high = -1;
    double running = 0.0;
    for (int note = 0; note < 128; ++note)
    {
        running += histogram[note];
        if (low < 0 && running >= 0.01 * total)
            low = note;
        if (median < 0 && running >= 0.5 * total)
            median = note;
        if (high < 0 && running >= 0.99 * total)
            high = note;
    }
    if (low < 0)
        low = 0;
    if (high < 0)
        high = 127;
    if (median < 0)
        median = (low + high) / 2;
    const int spread = std::max(high - median, median - low);
    PitchStatistics s;
    s.reference = median;
    // Picks the smallest of five ranges that covers the spread: 5 semitones give 12. Spreads above
    // 48 also get 48, and analysePitchMod clamps what lies outside.
    s.range = spread <= 1 ? 1 : spread <= 2 ? 2 : spread <= 12 ? 12 : spread <= 24 ? 24 : 48;
    return s;
}

ExtractedEnvelope analysePitchMod(const float* interleaved, std::uint32_t channels, std::uint64_t frames,
                                  double sampleRate, String& report)
{
    ExtractedEnvelope out;
    const std::vector<EnvelopeSample> track = pitchTrack(interleaved, channels, frames, sampleRate);
    const PitchStatistics stats = computePitchStatistics(track);
    juce::String text = "Reference Pitch is " + midiNoteName(stats.reference, true).toJuce() + " (" +
                        juce::String(static_cast<double>(stats.reference)) + ")\n" + "Pitch Range is +/-" +
                        juce::String(stats.range) + " semitones";
    if (track.size() > 10000)
        text << "\n (Envelope probably contains too many points to be accurately reduced to 128 steps)";
    report = String::fromJuce(text);
    // Reduced while still in semitones, so the tolerance does not depend on the range. The loop
    // then scales: with reference 60 and range 12, pitch 66 becomes 0.5.
    out.points = reducePoints(track, 0.001f, 128);
    for (EnvelopeSample& p : out.points)
        p.value = std::clamp((p.value - static_cast<float>(stats.reference)) / static_cast<float>(stats.range), -1.0f, 1.0f);
    out.bipolar = true;
    return out;
}

void applyExtractedEnvelope(const ExtractedEnvelope& extracted, MultiPointEnvelope& envelope)
{
    // Held until the release step is set, so code that takes the same lock never meets a
    // half-built envelope.
    ScopedCriticalSection lock(envelope.getLock());
    envelope.clearPoints();
    envelope.setBoolParameter(envelope.toParameterId(ProcessingElement::syncToHostId()), extracted.sync);
    envelope.setBoolParameter(envelope.toParameterId(MultiPointEnvelope::bipolarId()), extracted.bipolar);
    envelope.setBipolar(extracted.bipolar);
    float previous = 0.0f;
    std::uint32_t added = 0;
    const std::size_t count = std::min<std::size_t>(extracted.points.size(), 128);
    for (std::size_t i = 0; i < count; ++i)
    {
        const EnvelopeSample& p = extracted.points[i];
        // Steps are passed on as lengths, not times: block indexes 3 and 15 at 187.5 blocks per
        // second are 0.064 s apart.
        const float delta = static_cast<float>((p.time - previous) * extracted.timeUnit);
        // Silence normalises by 0: its points stay at level 0 rather than becoming NaN.
        const float level = extracted.normalisation > 0.0f ? p.value / extracted.normalisation : 0.0f;
        if (delta > 0.0f || i == 0)
            if (envelope.addPoint(delta, std::isfinite(level) ? level : 0.0f, 0.0f))
                ++added;
        previous = p.time;
    }
    // added is unsigned, so added - 1 needs at least one accepted point; it is then the index of
    // the last one.
    if (extracted.loop && added > 0)
    {
        envelope.setLoopStart(0);
        envelope.setLoopEnd(added - 1);
    }
    else
        envelope.disableLoop();
    envelope.setReleaseStep(added > 0 ? added - 1 : 0, false);
}

// Every failure returns before the final loop, so false means that the targets were left as they
// were.
bool extractAudioEnvelope(const Path& path, const String& method, const std::vector<MultiPointEnvelope*>& targets)
{
    const bool rms = method == String("RMS");
    const bool peak = method == String("Peak");
    const bool brightness = method == String("Brightness");
    const bool pitch = method == String("PitchMod");
    if (!rms && !peak && !brightness && !pitch)
        return false;
    std::unique_ptr<SampleReader> reader(path.openSampleReader());
    if (reader == nullptr)
        return false;
    SampleInfo info(0, 0, 0, 0, 0.0f);
    reader->getInfo(info);
    std::unique_ptr<MemorySample> sample;
    try
    {
        sample.reset(reader->loadToMemory());
    }
    catch (...)
    {
        return false;
    }
    if (sample == nullptr || info.channels == 0 || info.frames == 0)
        return false;
    std::vector<float> frames(static_cast<std::size_t>(info.channels) * info.frames);
    sample->getFrames(0, frames.data(), info.frames);
    ExtractedEnvelope extracted;
    if (pitch)
    {
        String report;
        extracted = analysePitchMod(frames.data(), info.channels, info.frames, info.sampleRate, report);
        showAlert(AlertRequest{juce::MessageBoxIconType::InfoIcon, "PitchMod", report.toJuce()});
    }
    else if (brightness)
        extracted = analyseBrightness(frames.data(), info.channels, info.frames, info.sampleRate);
    else
        extracted = analyseLevels(frames.data(), info.channels, info.frames, info.sampleRate, rms);
    if (extracted.points.empty())
        return false;
    float tempo = info.tempo;
    // A file without a tempo of its own may still carry the one its time-stretch analysis stored.
    iZOmega::AnalysisSettings stored;
    if (tempo == 0.0f && !info.omegaData.empty() &&
        OmegaChunk::readHeader(static_cast<std::uint32_t>(info.omegaData.size()), info.omegaData.data(), stored))
        tempo = stored.tempo;
    if (tempo > 0.0f && std::isfinite(tempo))
    {
        extracted.sync = true;
        // Point times go from seconds to beats: at 120 beats per minute the factor is 2, so half a
        // second becomes 1 beat. Without a usable tempo they stay in seconds.
        extracted.timeUnit *= static_cast<double>(tempo) / 60.0;
        // Loops only material that fills whole bars, with no beats left over.
        extracted.loop = info.hasMeter() && info.bars > 0 && info.beats == 0;
    }
    for (MultiPointEnvelope* envelope : targets)
        applyExtractedEnvelope(extracted, *envelope);
    return true;
}

} // namespace zeq
