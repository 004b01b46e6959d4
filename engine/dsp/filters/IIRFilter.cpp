#include "engine/dsp/filters/IIRFilter.h"

#include "engine/dsp/core/Windows.h"
#include "utils/render/ArenaShared.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zeq
{

IIRFilter::IIRFilter(std::uint32_t filterOrder, const double* initialTaps, std::uint32_t sectionCount,
                     ScratchArena* arena)
    : order(filterOrder), sections(sectionCount), taps(ArenaAllocator<double>(arena)),
      workIn(ArenaAllocator<double>(arena)), workOut(ArenaAllocator<double>(arena))
{
    // A section count of 0 is read as one section, so that the tap vector is never empty.
    const std::uint32_t stored = std::max<std::uint32_t>(sections, 1);
    taps.assign(static_cast<std::size_t>(stored) * (order + 1) * 2, 0.0);
    if (order == 0 || !(sections < 2 || order == 2))
        return;
    if (initialTaps != nullptr && tapsValid(initialTaps))
        std::copy(initialTaps, initialTaps + taps.size(), taps.begin());
    else
        writeIdentity();
    if (arena != nullptr)
    {
        // A full arena leaves the filter without state (it then passes its input through).
        if (std::pmr::memory_resource* memory = ArenaResource::in(*arena))
            state = IppIir::createIn(*memory, taps.data(), sections < 2 ? order : sections, sections >= 2);
    }
    else
        state = sections < 2 ? IppIir::create(taps.data(), order) : IppIir::createBiquads(taps.data(), sections);
}

void IIRFilter::writeIdentity()
{
    std::fill(taps.begin(), taps.end(), 0.0);
    const std::size_t stride = (order + 1) * 2;
    for (std::size_t i = 0; i + stride <= taps.size(); i += stride)
    {
        taps[i] = 1.0;
        taps[i + order + 1] = 1.0;
    }
}

bool IIRFilter::tapsValid(const double* values) const
{
    const std::size_t stride = (order + 1) * 2;
    for (std::size_t i = 0; i + stride <= taps.size(); i += stride)
        if (values[i + order + 1] == 0.0)
            return false;
    return true;
}

bool IIRFilter::setTaps(const double* newTaps, bool keepDelayLine)
{
    if (!state)
        return false;
    if (newTaps != nullptr && !tapsValid(newTaps))
        return false;
    if (newTaps != nullptr)
        std::copy(newTaps, newTaps + taps.size(), taps.begin());
    else
        writeIdentity();
    state->setTaps(taps.data());
    if (!keepDelayLine)
        state->setDelayLine(nullptr);
    return true;
}

void IIRFilter::resize(std::uint32_t n)
{
    workIn.resize(n, 0.0);
    workOut.resize(n, 0.0);
}

void IIRFilter::resetDelayLine()
{
    if (state)
        state->setDelayLine(nullptr);
}

float* IIRFilter::process(std::uint32_t n, float* in, float* out)
{
    if (!state)
        return in;
    const std::uint32_t chunk = static_cast<std::uint32_t>(std::min(workIn.size(), workOut.size()));
    if (chunk == 0)
    {
        // Not sized: fall back to one value at a time rather than overrun.
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(state->processSample(in[i]));
        return out;
    }
    for (std::uint32_t done = 0; done < n;)
    {
        const std::uint32_t m = std::min(chunk, n - done);
        vecFloatToDouble(m, in + done, workIn.data());
        state->process(m, workIn.data(), workOut.data());
        vecDoubleToFloat(m, workOut.data(), out + done);
        done += m;
    }
    return out;
}

void IIRFilter::processInPlace(std::uint32_t n, float* buffer)
{
    if (state)
        process(n, buffer, buffer);
}

float IIRFilter::processSample(float x)
{
    if (!state)
        return x;
    return static_cast<float>(state->processSample(static_cast<double>(x)));
}

namespace
{

// The conversion through a windowed sinc of tapCount taps (zero crossings `widest` taps apart),
// scaled so that the zero-stuffed signal keeps its level, with the first `removed` output samples
// dropped.
void convertThroughSinc(std::uint32_t up, std::uint32_t down, std::uint32_t tapCount, std::uint64_t removed,
                        int frames, const float* input, std::vector<float>& output)
{
    const std::uint32_t widest = std::max(up, down);
    std::vector<float> taps(tapCount, 0.0f);
    const double pi = 3.141592653589793;
    for (std::uint32_t i = 0; i + 1 < tapCount; ++i)
    {
        const double x = (i - (tapCount - 2) * 0.5) * pi / widest;
        taps[i] = x == 0.0 ? 1.0f : static_cast<float>(std::sin(x) / x);
    }
    applyKaiserWindowToVector(taps, 12.0, 2);
    double sum = 0.0;
    for (float t : taps)
        sum += t;
    const float gain = static_cast<float>(up / sum);
    for (float& t : taps)
        t *= gain;

    const std::uint32_t pad = tapCount / (2 * up);
    const std::uint32_t total = static_cast<std::uint32_t>(frames) + pad;
    std::vector<float> work(total, 0.0f);
    std::copy(input, input + frames, work.begin());

    std::vector<float> history((tapCount + up - 1) / up, 0.0f);
    std::unique_ptr<IppFirMultiRate> fir =
        IppFirMultiRate::create(up, down, taps.data(), tapCount, history, 0, 0);
    if (!fir)
        return;

    const std::uint64_t length = static_cast<std::uint64_t>(up) * total / down;
    output.assign(length, 0.0f);
    const std::uint32_t iterations = total / down;
    fir->process(work.data(), output.data(), iterations);
    const std::uint32_t rest = total % down;
    if (rest != 0)
    {
        std::vector<float> block(down, 0.0f);
        std::copy(work.begin() + static_cast<std::ptrdiff_t>(iterations) * down, work.end(), block.begin());
        std::vector<float> produced(up, 0.0f);
        fir->process(block.data(), produced.data(), 1);
        const std::uint64_t at = static_cast<std::uint64_t>(iterations) * up;
        for (std::uint32_t i = 0; i < up && at + i < length; ++i)
            output[at + i] = produced[i];
    }
    const std::uint64_t delay = std::min<std::uint64_t>(removed, output.size());
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(delay));
}

// The factors of a conversion from fromRate to toRate (toRate / fromRate = up / down); false for
// a rate no sound is recorded at (only damaged headers claim them: below the lowest the result
// would grow without bound, above the highest the filter would).
bool conversionFactors(int fromRate, int toRate, std::uint32_t& up, std::uint32_t& down)
{
    constexpr int lowestRate = 1000;
    constexpr int highestRate = 1000000;
    if (fromRate < lowestRate || fromRate > highestRate || toRate < lowestRate || toRate > highestRate)
        return false;
    int g = std::gcd(fromRate, toRate);
    up = static_cast<std::uint32_t>(toRate / g);
    down = static_cast<std::uint32_t>(fromRate / g);
    // A ratio without small terms (44101 Hz to 48 kHz) would take a filter of millions of taps:
    // such rates convert as the nearest whole hundreds of hertz, which a response cannot tell apart.
    constexpr std::uint32_t largestFactor = 4096;
    if (std::max(up, down) > largestFactor)
    {
        const int from = (fromRate + 50) / 100 * 100;
        const int to = (toRate + 50) / 100 * 100;
        g = std::gcd(from, to);
        up = static_cast<std::uint32_t>(to / g);
        down = static_cast<std::uint32_t>(from / g);
    }
    return true;
}

} // namespace

void resampleBuffer(int fromRate, int toRate, int frames, const float* input, std::vector<float>& output)
{
    output.clear();
    if (fromRate <= 0 || toRate <= 0 || frames < 0 || (frames > 0 && input == nullptr))
        return;
    std::uint32_t up = 0;
    std::uint32_t down = 0;
    if (!conversionFactors(fromRate, toRate, up, down))
        return;
    const std::uint32_t tapCount = std::max<std::uint32_t>(1600, std::max(up, down));
    convertThroughSinc(up, down, tapCount, tapCount / (2 * down), frames, input, output);
}

void resampleResponse(int fromRate, int toRate, int frames, const float* input, std::vector<float>& output)
{
    output.clear();
    if (fromRate <= 0 || toRate <= 0 || frames < 0 || (frames > 0 && input == nullptr))
        return;
    if (fromRate == toRate)
    {
        output.assign(input, input + frames);
        return;
    }
    std::uint32_t up = 0;
    std::uint32_t down = 0;
    if (!conversionFactors(fromRate, toRate, up, down))
        return;
    if (up == down)
    {
        output.assign(input, input + frames);
        return;
    }
    // 64 zero crossings on either side of the centre whatever the ratio, so that the band both
    // rates hold passes flat; the centre a whole number of output samples in, so that taking it
    // out leaves the response starting where it starts.
    constexpr std::uint64_t crossings = 64;
    const std::uint64_t centre = (crossings * std::max(up, down) + down - 1) / down;
    const auto tapCount = static_cast<std::uint32_t>(2 * centre * down + 2);
    convertThroughSinc(up, down, tapCount, centre, frames, input, output);
    const float gain = static_cast<float>(static_cast<double>(fromRate) / static_cast<double>(toRate));
    for (float& v : output)
        v *= gain;
}

int interpolatedLength(int n, float step)
{
    return static_cast<int>(static_cast<float>(n - 1) / step);
}

int resampleInt16Linear(int n, const std::int16_t* samples, float* out, double step)
{
    if (!(step > 0.0) || n < 2)
        return 0;
    const double scale = 1.0 / 32768.0;
    int k = 0;
    double p = 0.0;
    for (long long index = 0; index < n - 1; index = static_cast<long long>(std::floor(p)))
    {
        const double a = samples[index] * scale;
        const double b = samples[index + 1] * scale;
        out[k++] = static_cast<float>(a + (b - a) * (p - static_cast<double>(index)));
        p += step;
    }
    return k;
}

int resampleInt16StereoLinear(int n, const std::int16_t* samples, float* outLeft, float* outRight,
                              double step)
{
    const int frames = n / 2;
    if (!(step > 0.0) || frames < 2)
        return 0;
    const double scale = 1.0 / 32768.0;
    int k = 0;
    double p = 0.0;
    for (long long index = 0; index < frames - 1; index = static_cast<long long>(std::floor(p)))
    {
        const double t = p - static_cast<double>(index);
        const double l0 = samples[2 * index] * scale, l1 = samples[2 * index + 2] * scale;
        const double r0 = samples[2 * index + 1] * scale, r1 = samples[2 * index + 3] * scale;
        outLeft[k] = static_cast<float>(l0 + (l1 - l0) * t);
        outRight[k] = static_cast<float>(r0 + (r1 - r0) * t);
        ++k;
        p += step;
    }
    return k;
}

} // namespace zeq
