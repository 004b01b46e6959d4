// The wavetable readers over arbitrary bytes: the first byte picks the ".wt" layout read (vawt,
// 16-bit, harmonic) or the cutting of sample data into frames. A read either refuses and keeps
// no frame, or gives frames that all have the same levels, each a power of two of floats plus
// the four guards, whose base increment is a positive number.
#include "engine/oscillators/wavetable/MipMap.h"
#include "support/FuzzSeeds.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "wavetable files: %s\n", what);
    std::abort();
}

std::string bytes(std::initializer_list<std::uint8_t> head, std::size_t total)
{
    std::string s(total, '\0');
    std::size_t i = 0;
    for (std::uint8_t b : head)
        s[i++] = static_cast<char>(b);
    return s;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Selector byte, then the file: a vawt of 2 frames of 64, a 16-bit file of 1 frame of 128, a
    // harmonic file of 33 silent frames, and 4 floats cut in frames of 2.
    std::string vawt = bytes({0, 'v', 'a', 'w', 't', 64, 0, 0, 0, 2, 0, 0, 0}, 1 + 12 + 64 * 2 * 4);
    std::string int16 = bytes({1, 2}, 1 + 352 + 128 * 2);
    int16[1 + 12] = static_cast<char>(128);
    int16[1 + 16] = 1;
    int16[1 + 20] = 1;
    std::string harmonic = bytes({2}, 1 + 8448);
    harmonic[1 + 3] = 0x3f; // 0.5 for harmonic 1 of frame 0
    std::string cut = bytes({3, 1, 2, 0}, 4 + 16);
    zeq::fuzz::writeSeeds(*argc, *argv, {{"vawt.bin", vawt}, {"int16.bin", int16}, {"harmonic.bin", harmonic}, {"cut.bin", cut}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    zeq::MipMap m;
    bool ok = false;
    switch (data[0] % 4)
    {
    case 0:
        ok = m.parseVawtWt(rest);
        break;
    case 1:
        ok = m.parseInt16Wt(rest);
        break;
    case 2:
        ok = m.parseHarmonicWt(rest);
        break;
    default:
    {
        if (rest.size() < 3)
            return 0;
        const std::uint32_t channels = rest[0] % 4;
        const std::uint32_t frameSize = rest[1] | (static_cast<std::uint32_t>(rest[2]) << 8);
        std::vector<float> samples((rest.size() - 3) / 4);
        if (!samples.empty())
            std::memcpy(samples.data(), rest.data() + 3, samples.size() * 4);
        const std::uint32_t frames = channels == 0 ? 0 : static_cast<std::uint32_t>(samples.size() / channels);
        ok = m.cutSampleFrames(samples.empty() ? nullptr : samples.data(), frames, channels, frameSize);
        break;
    }
    }
    if (!ok)
    {
        if (m.frameCount() != 0)
            fail("a refused file left frames");
        return 0;
    }
    if (m.frameCount() == 0)
        fail("an accepted file has no frame");
    const std::uint32_t levels = m.levelCount();
    for (std::uint32_t f = 0; f < m.frameCount(); ++f)
    {
        if (m.frames[f].size() != levels)
            fail("frames with different level counts");
        for (std::uint32_t j = 0; j < levels; ++j)
        {
            const std::uint32_t stored = m.levelSize(j, f);
            if (stored < 4 + 2 || !std::has_single_bit(stored - 4))
                fail("a level that is not a power of two plus its guards");
        }
    }
    const double b = m.baseIncrement();
    if (!(b > 0.0) || !m.isPlayable())
        fail("an accepted table that cannot be played");
    return 0;
}
