// The wavetable readers over arbitrary bytes: the first byte picks the ".wt" layout read from
// memory (vawt, 16-bit, harmonic), the cutting of sample data into frames, or a read by path: a
// ".wt" file (whose kind read from the file is the kind of its bytes), a sample file named with
// a frame size, a folder of two level files, or the frame size of a comment and a name. A read
// either refuses and keeps no frame, or gives at most 256 frames that all have the same levels,
// each a power of two of floats plus the four guards, whose base increment is a positive number.
// Every input reaches its reader, whatever frames its header asks for: the readers' own limits
// keep the tables small (the suite's memory cap fails the run otherwise).
#include "engine/import/WavFixture.h"
#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WavetableFiles.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "utils/files/VFSHolder.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace
{
using zeq::fuzz::fail;

void write(const std::filesystem::path& file, std::span<const std::uint8_t> data)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The reads by path; false when the selector names a read from memory.
bool readByPath(std::uint8_t selector, std::span<const std::uint8_t> rest, zeq::MipMap& m, bool& ok)
{
    const std::filesystem::path& folder = zeq::fuzz::scratchFolder("WavetableFiles");
    switch (selector % 8)
    {
    case 4:
    {
        const std::filesystem::path file = folder / "table.wt";
        write(file, rest);
        const zeq::String path(file.string().c_str());
        if (zeq::wavetableFileKind(path) != zeq::wavetableFileKind(rest, rest.size()))
            fail("the kind read from the file is not the kind of its bytes");
        ok = m.load(path);
        return true;
    }
    case 5:
    {
        // The name carries 2 to 5 digits of the first two bytes.
        if (rest.size() < 2)
            return false;
        const unsigned digits = 2 + rest[0] % 4;
        std::string number = std::to_string(rest[1] * 397u + rest[0]);
        number.resize(digits, '0');
        std::filesystem::remove_all(folder / "named");
        std::filesystem::create_directories(folder / "named");
        const std::filesystem::path file = folder / "named" / ("Pad_" + number + ".wav");
        write(file, rest.subspan(2));
        ok = m.load(zeq::String(file.string().c_str()));
        return true;
    }
    case 6:
    {
        // A level folder: the bytes cut in two level files at the point the first byte gives.
        if (rest.empty())
            return false;
        const std::filesystem::path levels = folder / "Levels";
        std::filesystem::create_directories(levels);
        const std::size_t cut = std::min<std::size_t>(rest.size() - 1, 1 + rest[0] * rest.size() / 256);
        write(levels / "Levels_0.wav", rest.subspan(1, cut));
        write(levels / "Levels_1.wav", rest.subspan(1 + cut));
        ok = m.load(zeq::String((levels.string() + "/").c_str()));
        return true;
    }
    case 7:
    {
        // A comment and a file name, split at the first zero byte.
        const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());
        const std::size_t split = std::min(text.find('\0'), text.size());
        const std::string comment = text.substr(0, split);
        const std::string name = split < text.size() ? text.substr(split + 1) : std::string();
        const auto size = zeq::wavetableFrameSize(zeq::String(comment), zeq::String(name));
        if (size && comment.find(zeq::wavetableCommentMarker) == std::string::npos && name.find('_') == std::string::npos)
            fail("a frame size from neither the comment marker nor a name with digits");
        ok = false;
        return true;
    }
    default:
        return false;
    }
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
    VFSHolder::instance()->mountDrives();
    zeq::fuzz::scratchFolder("WavetableFiles");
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
    // The same files by path; a sample of 256 frames named with 128 ("Pad_128"); two levels; a
    // comment with the marker.
    const std::string wav = zeq::test::wavBytes(256);
    const std::string named = std::string("\x02") + static_cast<char>(128 - 0) + "\0" + wav;
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"vawt.bin", vawt},
                           {"int16.bin", int16},
                           {"harmonic.bin", harmonic},
                           {"cut.bin", cut},
                           {"vawt-file.bin", std::string(1, 4) + vawt.substr(1)},
                           {"harmonic-file.bin", std::string(1, 4) + harmonic.substr(1)},
                           {"named.bin", std::string(1, 5) + named.substr(1)},
                           {"levels.bin", std::string(1, 6) + std::string(1, 128) + wav + zeq::test::wavBytes(64)},
                           {"comment.bin", std::string(1, 7) + "<!>2048 " + zeq::wavetableCommentMarker +
                                               std::string(1, '\0') + "Pad_512.wav"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    zeq::MipMap m;
    bool ok = false;
    const bool byPath = readByPath(data[0], rest, m, ok);
    if (!byPath)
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
        const std::uint32_t frames =
            channels == 0 ? 0 : static_cast<std::uint32_t>(samples.size() / channels);
        ok = m.cutSampleFrames(samples.empty() ? nullptr : samples.data(), frames, channels, frameSize);
        break;
    }
    }
    if (!ok)
    {
        // A refused load by path keeps nothing usable; one from memory keeps nothing at all.
        if (byPath ? m.isPlayable() : m.frameCount() != 0)
            fail("a refused file left frames");
        return 0;
    }
    if (m.frameCount() == 0)
        fail("an accepted file has no frame");
    // Whatever a header claims, a table holds no more frames than the readers keep.
    if (m.frameCount() > zeq::maxWavetableFrames)
        fail("more frames than a table holds");
    const std::uint32_t levels = m.levelCount();
    for (std::uint32_t f = 0; f < m.frameCount(); ++f)
    {
        if (m.frames[f].size() != levels)
            fail("frames with different level counts");
        for (std::uint32_t j = 0; j < levels; ++j)
        {
            const std::uint32_t stored = m.levelSize(j, f);
            // A level file may hold a single frame; every other level is at least two.
            if (stored < 4 + (byPath ? 1 : 2) || !std::has_single_bit(stored - 4))
                fail("a level that is not a power of two plus its guards");
        }
    }
    // A level folder of short files loads, and the oscillator then finds it not playable.
    const double b = m.baseIncrement();
    if (!(b > 0.0) || (!byPath && !m.isPlayable()))
        fail("an accepted table that cannot be played");
    return 0;
}
