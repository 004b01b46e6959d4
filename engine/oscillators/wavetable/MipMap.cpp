/*
 * Stretches single-cycle waveforms to a power-of-two length, turns each into a stack of
 * band-limited levels and reads those back by linear interpolation. addFrame resamples a cycle,
 * takes its spectrum once and derives each level from that one spectrum. addGuards has to run
 * exactly once, after the last addFrame: readLinear counts on the wrapped samples around each
 * level, and a second run would wrap the guards themselves. The built-in tables live apart from
 * this, in a static map that is filled once.
 */
#include "engine/oscillators/wavetable/MipMap.h"

#include "engine/dsp/fft/FFTBank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace zeq
{

namespace
{

// Every frame is stretched to at least this many samples before it is band-limited.
constexpr std::uint32_t minBaseLength = 2048;
// Levels are stored 2^4 = 16 times oversampled.
constexpr std::uint32_t oversamplingExponent = 4;
constexpr std::uint32_t guardFloats = mipMapGuardFloats;

std::map<String, std::vector<float>> makeBuiltInTables()
{
    std::map<String, std::vector<float>> tables;
    // Room for 4097 values; the last stays 0 and is never read.
    std::vector<float> sine(4097, 0.0f);
    const float step = 3.14159265358979f * 2.0f * (1.0f / 4096.0f);
    for (int i = 0; i < 4096; ++i)
        sine[static_cast<std::size_t>(i)] = std::sin(static_cast<float>(i) * step);
    sine.resize(4097);
    tables.emplace(String("sine"), std::move(sine));
    return tables;
}

const std::map<String, std::vector<float>>& builtInTables()
{
    // A function-local static is built on the first call, even when that comes from another file's
    // static initialisation. The map is const from then on, so the pointers builtInTable hands out
    // stay valid.
    static const std::map<String, std::vector<float>> tables = makeBuiltInTables();
    return tables;
}

// The tables exist from start-up, before any plug-in call.
[[maybe_unused]] const bool builtInTablesReady = (builtInTables(), true);

} // namespace

// The sine vector has 4097 entries, so its size() is one more than the 4096 samples of the cycle.
const std::vector<float>* builtInTable(const String& name)
{
    const auto& tables = builtInTables();
    const auto found = tables.find(name);
    return found != tables.end() ? &found->second : nullptr;
}

AlignedVector<float> realSpectrum(const float* samples, std::uint32_t size)
{
    // The copy puts the input in aligned storage, so samples itself may have any alignment. The
    // output takes two floats for each of the size / 2 + 1 bins.
    AlignedVector<float> in(samples, samples + size);
    AlignedVector<float> spectrum(size + 2, 0.0f);
    FFTBank::instance().forward(in.data(), spectrum.data(), size);
    return spectrum;
}

MipMap::Level buildBandLimitedLevel(const float* spectrum, std::uint32_t size, std::uint32_t levelIndex,
                                    std::uint32_t exponent)
{
    // For size 2048, level 0 keeps 2048 floats (bins 0 to 1023) and level 3 keeps 256 (bins 0 to
    // 127). With exponent 4 they become 32768 and 4096 points.
    const std::uint32_t kept = size >> levelIndex; // floats: bins 0 .. size / 2^(j + 1) - 1
    const std::uint32_t points = (1u << exponent) * kept;
    // The zeros above the copied bins do the oversampling: the inverse transform gets more points
    // but no new harmonics.
    AlignedVector<float> wide(points + 2, 0.0f);
    std::copy(spectrum, spectrum + kept, wide.begin());
    // Room for the guards, which addGuards then puts in place without a copy of the level.
    MipMap::Level level;
    level.reserve(points + guardFloats);
    level.resize(points);
    FFTBank::instance().inverse(wide.data(), level.data(), points);
    // Equals points / size, the ratio of the two transform lengths: 16 for level 0, 2 for level 3.
    const float gain = static_cast<float>(1u << exponent) / static_cast<float>(1u << levelIndex);
    for (float& v : level)
        v *= gain;
    return level;
}

std::vector<float> resampleCubic(std::span<const float> samples, std::uint32_t newLength)
{
    const auto length = static_cast<std::uint32_t>(samples.size());
    if (newLength == length || length == 0)
        return std::vector<float>(samples.begin(), samples.end());
    std::vector<float> out(newLength);
    const float inverse = 1.0f / static_cast<float>(newLength);
    const auto at = [&](std::int64_t i)
    {
        // Double modulo because % keeps the sign: index -1 gives n - 1, and an index past the end
        // wraps to the start.
        const std::int64_t n = length;
        return samples[static_cast<std::size_t>(((i % n) + n) % n)];
    };
    for (std::uint32_t i = 0; i < newLength; ++i)
    {
        // The product is taken in 64 bits, as i * length can pass 32 bits for long inputs.
        const float x = static_cast<float>(static_cast<std::uint64_t>(i) * length) * inverse;
        const float e = std::floor(x);
        const float t = x - e;
        const auto k = static_cast<std::int64_t>(e);
        const float f = at(k - 1), g = at(k), h = at(k + 1), l = at(k + 2);
        // Cubic in t, in Horner form; t = 0 returns g unchanged. Stretching 0, 1, 0, -1 to 8
        // samples, i = 1 gives x = 0.5 with f = -1, g = 0, h = 1, l = 0, and so 0.625.
        out[i] = (((1.5f * (g - h) + 0.5f * (l - f)) * t + (f - 2.5f * g + 2.0f * h - 0.5f * l)) * t +
                  0.5f * (h - f)) *
                     t +
                 g;
    }
    return out;
}

void resampleToPowerOfTwo(std::vector<float>& samples)
{
    if (samples.empty())
        return;
    const auto length = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t target = std::bit_ceil(length);
    if (target != length)
        samples = resampleCubic(samples, target);
}

std::uint32_t wavetableFramesKept(std::uint64_t asked, std::uint32_t length,
                                  std::uint64_t samplesHeld) noexcept
{
    const std::uint64_t base =
        std::max<std::uint64_t>(minBaseLength, std::bit_ceil(std::max<std::uint32_t>(length, 1)));
    // 100 frames of 2 samples (200 held) ask for 3200, are raised to 131072 and keep 64 frames. At
    // the upper limit, frames of 32768 samples also stop at 64.
    const std::uint64_t budget = std::clamp(samplesHeld * wavetableBaseSamplesPerSample,
                                            minWavetableBaseSamples, maxWavetableBaseSamples);
    return static_cast<std::uint32_t>(std::min({asked, std::uint64_t{maxWavetableFrames}, budget / base}));
}

bool MipMap::addFrame(const float* samples, std::uint32_t length, bool append)
{
    // An empty frame has no cycle to stretch; one longer than the readers allow would need
    // transforms beyond the shared FFT's sizes.
    if (samples == nullptr || length == 0 || length > maxWavetableFrame)
        return false;
    // Cleared only after the checks, so a refused frame leaves the table as it was.
    if (!append)
        frames.clear();
    const std::uint32_t base = std::max(minBaseLength, std::bit_ceil(length));
    std::vector<float> work =
        resampleCubic(std::span<const float>(samples, length), base);
    const AlignedVector<float> spectrum = realSpectrum(work.data(), base);
    Frame frame;
    // Base 2048 gives levels 0 to 10, base 4096 one more. The last level keeps two floats, bin 0
    // alone, so it is constant.
    for (std::uint32_t j = 0; (base >> j) >= 2; ++j)
        frame.push_back(buildBandLimitedLevel(spectrum.data(), base, j, oversamplingExponent));
    frames.push_back(std::move(frame));
    return true;
}

void MipMap::addGuards()
{
    for (Frame& frame : frames)
        for (Level& level : frame)
        {
            // With n = 0 the index n - 1 and the modulo below would be invalid.
            if (level.empty())
                continue;
            const std::size_t n = level.size();
            // Taken before the inserts, which shift the samples. The modulo wraps the guards of
            // levels shorter than three samples.
            const float guards[] = {level[n - 1], level[0], level[1 % n], level[2 % n]};
            level.reserve(n + guardFloats);
            level.insert(level.begin(), guards[0]);
            level.insert(level.end(), guards + 1, guards + 4);
        }
}

const float* MipMap::level(std::uint32_t levelIndex, std::uint32_t frameIndex) const noexcept
{
    if (frameIndex >= frames.size() || levelIndex >= frames[frameIndex].size())
        return nullptr;
    return frames[frameIndex][levelIndex].data();
}

std::uint32_t MipMap::levelSize(std::uint32_t levelIndex, std::uint32_t frameIndex) const noexcept
{
    if (frameIndex >= frames.size() || levelIndex >= frames[frameIndex].size())
        return 0;
    return static_cast<std::uint32_t>(frames[frameIndex][levelIndex].size());
}

double MipMap::baseIncrement() const noexcept
{
    if (frames.empty() || frames.front().empty())
        return 0.0;
    // Base 2048 with guards has 32772 floats; integer division by 16 gives 2048, less 4 is 2044,
    // so the increment is 1 / 2044.
    const std::uint64_t floats = frames.front().front().size();
    // Unsigned as the table format has it: a level 0 below 64 floats gives a meaningless
    // increment, which isPlayable refuses.
    const std::uint64_t length = floats / 16u - 4u;
    return 1.0 / static_cast<double>(length);
}

bool MipMap::isPlayable() const noexcept
{
    // Looks at level 0 of frame 0 only; other frames are not checked.
    return !frames.empty() && !frames.front().empty() && frames.front().front().size() >= 64;
}

void MipMap::readLinear(float* out, const float* phases, std::uint32_t levelIndex, std::uint32_t frameIndex,
                        std::uint32_t n) const noexcept
{
    const std::uint32_t size = levelSize(levelIndex, frameIndex);
    if (size <= guardFloats)
    {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const float* t = frames[frameIndex][levelIndex].data();
    const auto length = static_cast<float>(size - guardFloats);
    const auto last = static_cast<std::int32_t>(size - guardFloats);
    for (std::uint32_t k = 0; k < n; ++k)
    {
        // With 32 positions, phase 0.99 gives z = 31.68 and u = 31: the read blends t(31) with the
        // guard copy of t(0) by 0.68, so the cycle closes without a seam.
        const float z = length * phases[k];
        // Truncation is the floor for the phases of a cycle (0 to 1); a phase outside is held at
        // the table's ends. No libm floor: at the baseline instruction set it is a call.
        std::int32_t u = z > 0.0f ? static_cast<std::int32_t>(std::min(z, static_cast<float>(last))) : 0;
        // Matters only when last is too large to be exact as a float and rounds up. Even u = last
        // stays inside the level, as the guards supply t(0) and t(1).
        u = std::min(u, last);
        const float a = t[u + 1];
        out[k] = a + (t[u + 2] - a) * (z - static_cast<float>(u));
    }
}

} // namespace zeq
