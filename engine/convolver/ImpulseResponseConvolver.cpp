/*
 * Turns an impulse response into a convolution engine and runs audio through it. load fetches a
 * sample through the loader, mixes it to mono and passes it to setImpulseResponse, which cleans,
 * resamples and optionally normalises it, then builds one of two engine layouts depending on the
 * latency. The setters for rate, channels and latency only store their values, so they must run
 * before the load they are meant to affect. Without an engine, process and reset do nothing.
 */
#include "engine/convolver/ImpulseResponseConvolver.h"

#include "engine/dsp/fft/ImpulseResponsePreparation.h"
#include "engine/dsp/filters/IIRFilter.h"
#include "engine/samples/SamplePool.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr int headOrder = 8;
constexpr int tailOrder = 13;
constexpr int minimumLatencyOrder = 6;
constexpr int largestLatencyBlockOrder = 11;

// The order of a power of two.
int orderOf(std::uint32_t powerOfTwo)
{
    // Counts up until 1 << order reaches the value: 64 gives 6 and 8192 gives 13.
    int order = 0;
    while ((1u << order) < powerOfTwo)
        ++order;
    return order;
}

// The response as one channel: the mean of the file's channels.
std::vector<float> mixToMono(const ImpulseResponseSample& sample)
{
    // A channel count of 0 is taken as 1, which keeps the divisions below defined.
    const std::size_t channelCount = std::max<std::uint32_t>(sample.channelCount, 1);
    // Never trust the frame count beyond the values actually handed over.
    const std::size_t frames = std::min<std::size_t>(sample.frameCount, sample.frames.size() / channelCount);
    std::vector<float> mono(frames, 0.0f);
    if (channelCount == 1)
    {
        std::copy(sample.frames.begin(), sample.frames.begin() + static_cast<std::ptrdiff_t>(frames), mono.begin());
        return mono;
    }
    const double scale = 1.0 / static_cast<double>(channelCount);
    for (std::size_t f = 0; f < frames; ++f)
    {
        // Summed in double and rounded to float once per frame: channels of 0.5 and -0.1 give 0.2.
        double sum = 0.0;
        for (std::size_t c = 0; c < channelCount; ++c)
            sum += sample.frames[f * channelCount + c];
        mono[f] = static_cast<float>(sum * scale);
    }
    return mono;
}

} // namespace

ImpulseResponseSample loadImpulseResponseFromPool(const Path& path)
{
    ImpulseResponseSample result;
    SampleFrames frames;
    if (!readSampleFrames(path, frames))
    {
        // Set explicitly because the default, NoSample, would make load drop the current engine
        // instead of keeping it.
        result.status = ImpulseResponseSample::Status::NotLoaded;
        return result;
    }
    result.status = ImpulseResponseSample::Status::Loaded;
    result.frames = std::move(frames.interleaved);
    result.frameCount = frames.frames;
    result.channelCount = frames.channels;
    result.sampleRate = frames.sampleRate;
    return result;
}

ImpulseResponseConvolver::ImpulseResponseConvolver()
    : loader(&loadImpulseResponseFromPool)
{
}

ImpulseResponseConvolver::ImpulseResponseConvolver(ImpulseResponseLoader loaderValue)
    : loader(std::move(loaderValue))
{
}

void ImpulseResponseConvolver::setLoader(ImpulseResponseLoader loaderValue)
{
    loader = std::move(loaderValue);
}

void ImpulseResponseConvolver::setFormat(float rate, std::int32_t channelCount)
{
    sampleRate = rate;
    channels = channelCount;
}

void ImpulseResponseConvolver::setLatency(std::uint32_t samples)
{
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 96 & 95 is 64,
    // so 96 is refused. Zero would pass that test and is excluded first.
    const bool power = samples != 0 && (samples & (samples - 1)) == 0;
    latency = power && samples >= (1u << minimumLatencyOrder) && samples <= (1u << tailOrder) ? samples : 0;
}

void ImpulseResponseConvolver::load(const Path& path, bool normalise)
{
    if (!loader)
        return;
    const ImpulseResponseSample sample = loader(path);
    switch (sample.status)
    {
    case ImpulseResponseSample::Status::Loaded:
    {
        const std::vector<float> mono = mixToMono(sample);
        setImpulseResponse(mono.data(), static_cast<std::uint32_t>(mono.size()),
                           static_cast<float>(sample.sampleRate), normalise);
        break;
    }
    case ImpulseResponseSample::Status::NotLoaded:
        break;
    case ImpulseResponseSample::Status::NoSample:
        engine.reset();
        break;
    }
}

void ImpulseResponseConvolver::setImpulseResponse(const float* samples, std::uint32_t frameCount, float rate,
                                                  bool normalise)
{
    // Both rates as whole numbers. The response sounds the same at every rate: converted with
    // its gains kept, and given unit energy at its own rate.
    const auto whole = [](float r) { return r == r && r >= 1.0f && r < 2.0e9f ? static_cast<int>(r) : 0; };
    // whole drops the fraction, so 44100.5 becomes 44100. NaN, rates below 1 and rates too large
    // for an int become 0.
    const int from = whole(rate);
    const int to = whole(sampleRate);
    // A corrupt file's NaN or infinity would make every later output NaN.
    std::vector<float> cleaned;
    samples = finiteSamples(samples, frameCount, cleaned);
    std::vector<float> response;
    if (samples != nullptr)
        resampleResponse(from, to, static_cast<int>(frameCount), samples, response);

    if (normalise && samples != nullptr)
    {
        // Measured on the source samples, so the gain does not depend on the processor's rate.
        // Samples 3 and 4 have energy 25 and get a gain of 1 / 5.
        double energy = 0.0;
        for (std::uint32_t i = 0; i < frameCount; ++i)
            energy += double(samples[i]) * samples[i];
        // A silent response stays as it is, since its energy of 0 would mean dividing by zero.
        if (energy > 0.0)
        {
            const float gain = static_cast<float>(1.0 / std::sqrt(energy));
            for (float& v : response)
                v *= gain;
        }
    }

    // Null samples end up here too, because the resampling above was skipped for them.
    if (response.empty() || channels <= 0)
    {
        engine.reset();
        return;
    }
    if (latency == 0)
    {
        // One pointer per channel, all to the same mono data.
        const std::vector<const float*> pointers(static_cast<std::size_t>(channels), response.data());
        engine = ConvolutionEngine::create(static_cast<std::uint32_t>(channels),
                                           static_cast<std::uint32_t>(response.size()), pointers.data(), headOrder,
                                           tailOrder, false, false);
        // Kept apart from latency, which setLatency may change while this engine is still in use.
        engineLatency = 0;
        return;
    }
    // The response behind `latency` known zeros: no head, segments from the latency's block
    // size at that offset, doubling up to 2048 samples.
    response.insert(response.begin(), latency, 0.0f);
    // Taken after the insert, which may have moved the vector's data.
    const std::vector<const float*> pointers(static_cast<std::size_t>(channels), response.data());
    const int order = orderOf(latency);
    // A latency of 64 starts at order 6 and grows to 11. At 8192 the first order, 13, is already
    // above 11, so it is the largest as well.
    const int largest = std::max(order, largestLatencyBlockOrder);
    engine = ConvolutionEngine::createNew(static_cast<std::uint32_t>(channels),
                                          static_cast<std::uint32_t>(response.size()), pointers.data(), order, largest,
                                          largest, latency, false, false);
    engineLatency = latency;
}

void ImpulseResponseConvolver::reset()
{
    if (engine)
        engine->reset();
}

void ImpulseResponseConvolver::process(float* const* outputs, const float* const* inputs, std::uint32_t frameCount)
{
    if (engine)
        engine->process(outputs, inputs, frameCount);
}

} // namespace zeq
