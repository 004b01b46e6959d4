/*
 * Builds the responses for a convolution engine from raw channel data. prepareImpulseResponse
 * holds one vector per channel, all of one length, and each stage rewrites them for the next. The
 * order matters: the tail length is measured before the taper, the trim looks at the response
 * after taper, width and shaping, and the gain is taken from what the trim left. The other
 * functions are helpers that keep no state between calls.
 */
#include "engine/dsp/fft/ImpulseResponsePreparation.h"

#include "engine/dsp/core/Windows.h"
#include "engine/dsp/filters/IIRFilter.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr std::uint32_t tailWindow = 2048;

// Turns tiny values into exact zeros, which keeps the decaying recursion in lowPart from running
// on into denormal floats.
float flushed(double v)
{
    return v > -1e-10 && v < 1e-10 ? 0.0f : static_cast<float>(v);
}

double decibels(double value, double factor)
{
    // The factor is 10 for a power and 20 for an amplitude. Silence gives -400 rather than minus
    // infinity, so that the averages in estimateTailLength stay finite.
    return value > 0.0 ? factor * std::log10(value) : -400.0;
}

// The two-pass smoothing that splits a response into its low part; the rest is the high part.
void lowPart(const std::vector<float>& x, std::vector<float>& low)
{
    const std::size_t n = x.size();
    low.assign(n, 0.0f);
    if (n == 0)
        return;
    // Starting from the first sample, with weights that add up to 1, lets a constant input through
    // unchanged. The backward pass then smooths the forward result in place, which cancels the
    // delay of the first pass.
    low[0] = x[0];
    for (std::size_t j = 1; j < n; ++j)
        low[j] = flushed(0.4 * low[j - 1] + 0.6 * x[j]);
    for (std::size_t j = n - 1; j-- > 0;)
        low[j] = flushed(0.4 * low[j + 1] + 0.6 * low[j]);
}

} // namespace

const float* finiteSamples(const float* samples, std::size_t count, std::vector<float>& scratch)
{
    if (samples == nullptr || std::all_of(samples, samples + count, [](float v) { return std::isfinite(v); }))
        return samples;
    scratch.assign(samples, samples + count);
    for (float& v : scratch)
        if (!std::isfinite(v))
            v = 0.0f;
    return scratch.data();
}

double meanChannelEnergy(const std::vector<std::vector<float>>& responses)
{
    if (responses.empty())
        return 0.0;
    double sum = 0.0;
    for (const auto& r : responses)
        for (float v : r)
            sum += double(v) * v;
    return sum / static_cast<double>(responses.size());
}

void shapeEnvelope(std::vector<float>& envelope, float shapeValue)
{
    std::fill(envelope.begin(), envelope.end(), 1.0f);
    const std::size_t n = envelope.size() / 2;
    if (n == 0 || !(shapeValue == shapeValue))
        return;
    const double s = std::clamp(double(shapeValue), -1.0, 1.0);
    if (s > 0.0)
    {
        applyKaiserWindow(envelope.data(), static_cast<int>(2 * n), 6.0 * s, 2);
        // The second half of the window falls from its centre, and the power steepens that fall as
        // the shape grows: 0.5 gives an exponent of 23.5 and 1 gives 91.
        const double power = 90.0 * s * s + 1.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double v = std::pow(double(envelope[n + i]), power);
            envelope[n + i] = v < 1e-10 ? 0.0f : static_cast<float>(v);
        }
    }
    else if (s < 0.0)
    {
        // The gain starts at 1 and rises along the response. A shape of -0.5 gives a = 0.871 and a
        // gain near 7.7 at the end; -1 gives a = 1 and a gain that approaches e^10, about 22026.
        const double a = std::pow(-s, 0.2);
        for (std::size_t i = 0; i < n; ++i)
            envelope[n + i] = static_cast<float>(1.0 / (a * std::exp(-10.0 * double(i) / double(n)) + 1.0 - a));
    }
}

std::uint32_t estimateTailLength(const std::vector<std::vector<float>>& responses)
{
    std::size_t longest = 0;
    for (const auto& r : responses)
        longest = std::max(longest, r.size());
    const std::size_t windows = (longest + tailWindow - 1) / tailWindow;
    if (windows == 0)
        return tailWindow;

    std::vector<double> level(windows);
    std::vector<double> peak(windows);
    for (std::size_t k = 0; k < windows; ++k)
    {
        const std::size_t start = k * tailWindow;
        double sum = 0.0;
        double largest = 0.0;
        std::size_t counted = 0;
        for (const auto& r : responses)
        {
            if (r.size() <= start)
                continue;
            const std::size_t end = std::min(r.size(), start + tailWindow);
            for (std::size_t j = start; j < end; ++j)
            {
                const double v = r[j];
                sum += v * v;
                largest = std::max(largest, std::fabs(v));
            }
            // Counts only samples that exist, so a shorter response or a partly filled last window
            // does not pull the mean level down.
            counted += end - start;
        }
        level[k] = decibels(counted > 0 ? sum / double(counted) : 0.0, 10.0);
        peak[k] = decibels(largest, 20.0);
    }
    const double loudest = *std::max_element(level.begin(), level.end());
    for (double& l : level)
        l -= loudest;

    // If window 4 of 10 is the last to peak at -70 dB or more, c becomes 6. If no window is that
    // loud, c stays 1.
    std::size_t c = 1;
    for (std::size_t k = windows; k-- > 0;)
    {
        if (peak[k] >= -70.0)
        {
            // One quiet window stays after the last audible one.
            c = std::min(k + 2, windows);
            break;
        }
    }
    while (c < windows)
    {
        // Each pass moves c past the windows that are louder than the mean of what remains, and
        // the loop ends when the first remaining one is not. Levels of -60, -80 and -100 take c
        // forward one window at a time, until only the -100 window is left out.
        double mean = 0.0;
        for (std::size_t k = c; k < windows; ++k)
            mean += level[k];
        mean /= double(windows - c);
        std::size_t index = c;
        while (index < windows && level[index] > mean)
            ++index;
        if (index == c)
            break;
        c = index;
    }
    return static_cast<std::uint32_t>(c * tailWindow);
}

void prepareImpulseResponse(std::uint32_t channelCount, std::int32_t sourceRate, std::int32_t sourceLength,
                            const float* const* sources, std::vector<std::vector<float>>& output,
                            std::uint32_t targetRate, const std::vector<std::uint32_t>& pairs, float lengthFactor,
                            float lowShape, float highShape, float preDelayMs, float width, bool trim,
                            bool normalise, bool forceTaper, bool matrix)
{
    output.assign(channelCount, {});
    if (channelCount == 0)
        return;
    const std::size_t frames = sourceLength > 0 && sources != nullptr ? std::size_t(sourceLength) : 0;

    // A corrupt file's NaN or infinity would ring through every later stage.
    std::vector<std::vector<float>> cleaned(channelCount);
    std::vector<const float*> finite(channelCount, nullptr);
    // Each entry of finite points into the source or into cleaned, which therefore has to live as
    // long as finite is read.
    for (std::uint32_t c = 0; c < channelCount && frames > 0; ++c)
        finite[c] = finiteSamples(sources[c], frames, cleaned[c]);

    // Rate: the sources as they are, or converted copies.
    std::vector<std::vector<float>> converted;
    std::vector<const float*> channel(channelCount, nullptr);
    std::vector<std::size_t> available(channelCount, 0);
    std::size_t l = frames;
    if (frames > 0 && sourceRate != static_cast<std::int64_t>(targetRate))
    {
        converted.resize(channelCount);
        for (std::uint32_t c = 0; c < channelCount; ++c)
        {
            if (finite[c] != nullptr)
                resampleBuffer(sourceRate, static_cast<int>(targetRate), static_cast<int>(frames), finite[c],
                               converted[c]);
            channel[c] = converted[c].data();
            available[c] = converted[c].size();
        }
        // The converted length of the first channel that has samples (all agree).
        l = 0;
        for (std::uint32_t c = 0; c < channelCount && l == 0; ++c)
            l = available[c];
    }
    else
    {
        for (std::uint32_t c = 0; c < channelCount; ++c)
        {
            channel[c] = finite[c];
            available[c] = channel[c] != nullptr ? frames : 0;
        }
    }

    // Length: a kept fraction of at most the whole, and never fewer than 2 samples.
    double factor = lengthFactor == lengthFactor ? std::clamp(double(lengthFactor), 0.0, 1.0) : 1.0;
    const std::size_t n = std::max<std::size_t>(2, static_cast<std::size_t>(std::llround(double(l) * factor)));

    std::vector<double> taper(n, 1.0);
    // A changed length, padding included, gets the taper even when it is not forced. The curve
    // starts at 1 and falls towards 0: for n = 3 the weights are 1, 0.854 and 0.5.
    if (n != l || forceTaper)
    {
        const double pi = 3.141592653589793;
        for (std::size_t j = 0; j < n; ++j)
        {
            const double w = (std::cos(pi * double(j) / double(n + 1)) + 1.0) * 0.5;
            taper[j] = w < 1e-10 ? 0.0 : w;
        }
    }

    for (std::uint32_t c = 0; c < channelCount; ++c)
    {
        output[c].assign(n, 0.0f);
        const std::size_t count = std::min(n, available[c]);
        if (count > 0)
            std::copy(channel[c], channel[c] + count, output[c].begin());
    }
    const std::uint32_t estimate = trim ? estimateTailLength(output) : 0;

    for (auto& out : output)
        for (std::size_t j = 0; j < n; ++j)
            out[j] = flushed(double(out[j]) * taper[j]);

    if (!matrix)
    {
        // A NaN width counts as 0, which gives a = 0 and b = 1. The factor g keeps a * a + b * b
        // at 1: a width of 2 gives a = -0.447 and b = 0.894.
        const double w = width == width ? double(width) : 0.0;
        const double g = 1.0 / std::sqrt((2.0 + w) * (2.0 + w) + w * w);
        const double a = -w * g;
        const double b = (2.0 + w) * g;
        for (std::size_t p = 0; p + 1 < pairs.size(); p += 2)
        {
            const std::uint32_t first = pairs[p];
            const std::uint32_t second = pairs[p + 1];
            if (first >= channelCount || second >= channelCount)
                continue;
            auto& x = output[first];
            auto& y = output[second];
            for (std::size_t j = 0; j < n; ++j)
            {
                x[j] = static_cast<float>(b * x[j] + a * y[j]);
                y[j] = static_cast<float>(a * x[j] + b * y[j]);
            }
        }
    }

    // A shape of 0 on both parts leaves the response exactly as it is.
    if (lowShape != 0.0f || highShape != 0.0f)
    {
        std::vector<float> lowEnvelope(2 * n);
        std::vector<float> highEnvelope(2 * n);
        shapeEnvelope(lowEnvelope, lowShape);
        shapeEnvelope(highEnvelope, highShape);
        std::vector<float> low;
        for (auto& x : output)
        {
            lowPart(x, low);
            for (std::size_t j = 0; j < n; ++j)
            {
                // The high part is the remainder, so two gains of 1 add up to the sample again.
                const double high = double(x[j]) - low[j];
                x[j] = flushed(double(lowEnvelope[n + j]) * low[j] + double(highEnvelope[n + j]) * high);
            }
        }
    }

    if (trim)
    {
        const std::size_t limit = std::min<std::size_t>(estimate, n);
        // The last sample of channel 0 at or above 1e-7, searched back from the estimate, sets the
        // length for all channels, so they stay equally long. If none is found, 1 sample is kept.
        std::size_t length = 1;
        const auto& first = output[0];
        for (std::size_t j = limit; j-- > 0;)
        {
            if (std::fabs(first[j]) >= 1e-7f)
            {
                length = j + 1;
                break;
            }
        }
        for (auto& out : output)
            out.resize(length);
    }

    if (normalise)
    {
        const double energy = meanChannelEnergy(output);
        // An energy of 4 gives a gain of 0.5 and a mean energy of 1 afterwards. The floor limits
        // the gain to 100000 and avoids a division by zero on silence.
        const double gain = 1.0 / std::sqrt(std::max(energy, 1e-10));
        for (auto& out : output)
            for (float& v : out)
                v = static_cast<float>(v * gain);
    }

    // At 48000 Hz a delay of 10 ms becomes 480 zeros. A negative or NaN delay fails the test below
    // and adds none.
    const double delay = double(targetRate) * double(preDelayMs) * 0.001;
    const std::size_t prefix = delay > 0.0 ? static_cast<std::size_t>(std::llround(delay)) : 0;
    if (prefix > 0)
        for (auto& out : output)
            out.insert(out.begin(), prefix, 0.0f);
}

} // namespace zeq
