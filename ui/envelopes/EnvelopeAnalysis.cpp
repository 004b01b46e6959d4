#include "ui/envelopes/EnvelopeAnalysis.h"

#include <cmath>
#include <deque>
#include <utility>

namespace zeq
{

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
#include "engine/processing/ProcessingElement.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleReader.h"
#include "utils/files/Path.h"
#include "utils/platform/CriticalSection.h"

#include <algorithm>
#include <memory>

namespace zeq
{

namespace
{

constexpr double ln3 = 1.0986122886681098;

float followerCoefficient(double values)
{
    return values <= 0.0 ? 0.0f : static_cast<float>(std::exp(-ln3 / values));
}

// The block of frames starting at first, zero padded to size frames.
void readBlock(const float* interleaved, std::uint32_t channels, std::uint64_t frames, std::uint64_t first,
               std::uint32_t size, std::vector<float>& block)
{
    block.assign(static_cast<std::size_t>(channels) * size, 0.0f);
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
        const double centroid = energy > 0.0 ? weighted / energy : 1e-5;
        const double brightness =
            std::clamp((std::log(sampleRate * centroid / n) - 2.995732273553991) * 0.14476482730108395, 0.0, 1.0);
        points.push_back(EnvelopeSample{static_cast<float>(static_cast<double>(first) / sampleRate),
                                        static_cast<float>(brightness)});
    }
    out.points = reducePoints(points, 0.01f, 128);
    return out;
}

void applyExtractedEnvelope(const ExtractedEnvelope& extracted, MultiPointEnvelope& envelope)
{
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
        const float delta = static_cast<float>((p.time - previous) * extracted.timeUnit);
        // Silence normalises by 0: its points stay at level 0 rather than becoming NaN.
        const float level = extracted.normalisation > 0.0f ? p.value / extracted.normalisation : 0.0f;
        if (delta > 0.0f || i == 0)
            if (envelope.addPoint(delta, std::isfinite(level) ? level : 0.0f, 0.0f))
                ++added;
        previous = p.time;
    }
    if (extracted.loop && added > 0)
    {
        envelope.setLoopStart(0);
        envelope.setLoopEnd(added - 1);
    }
    else
        envelope.disableLoop();
    envelope.setReleaseStep(added > 0 ? added - 1 : 0, false);
}

bool extractAudioEnvelope(const Path& path, const String& method, const std::vector<MultiPointEnvelope*>& targets)
{
    const bool rms = method == String("RMS");
    const bool peak = method == String("Peak");
    const bool brightness = method == String("Brightness");
    if (!rms && !peak && !brightness)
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
    ExtractedEnvelope extracted = brightness ? analyseBrightness(frames.data(), info.channels, info.frames, info.sampleRate)
                                             : analyseLevels(frames.data(), info.channels, info.frames, info.sampleRate, rms);
    if (extracted.points.empty())
        return false;
    if (info.tempo > 0.0f)
    {
        extracted.sync = true;
        extracted.timeUnit *= static_cast<double>(info.tempo) / 60.0;
        extracted.loop = info.hasMeter() && info.bars > 0 && info.beats == 0;
    }
    for (MultiPointEnvelope* envelope : targets)
        applyExtractedEnvelope(extracted, *envelope);
    return true;
}

} // namespace zeq
