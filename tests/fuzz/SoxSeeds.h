#pragma once

// The seed files made with sox (seeds/sox, see make-seeds.sh), and the loops and markers the
// sample fuzz targets add to them: a "smpl" loop to a WAV file, "MARK" and "INST" to an AIFF one.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace zeq::fuzz
{

inline std::string soxSeed(const char* name)
{
#ifdef ZEQ_FUZZ_SOX_SEEDS
    std::ifstream in(std::string(ZEQ_FUZZ_SOX_SEEDS) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#else
    (void)name;
    return {};
#endif
}

inline std::string bytesOf(uint32_t v, int count, bool big)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s.push_back((char)(big ? v >> (8 * (count - 1 - i)) : v >> (8 * i)));
    return s;
}

// The file with one more chunk at its end and its container size grown to match.
inline std::string withChunk(std::string file, const std::string& id, const std::string& data, bool big)
{
    if (file.size() < 12)
        return file;
    file += id + bytesOf((uint32_t)data.size(), 4, big) + data;
    if (data.size() % 2 != 0)
        file.push_back('\0');
    file.replace(4, 4, bytesOf((uint32_t)file.size() - 8, 4, big));
    return file;
}

inline std::string withWavLoop(const std::string& file, uint32_t start, uint32_t last)
{
    std::string smpl(28, '\0');
    smpl += bytesOf(1, 4, false) + bytesOf(0, 4, false);
    for (uint32_t v : {0u, 0u, start, last, 0u, 0u})
        smpl += bytesOf(v, 4, false);
    return withChunk(file, "smpl", smpl, false);
}

inline std::string withAiffLoop(const std::string& file, uint32_t start, uint32_t end, uint16_t playMode)
{
    std::string mark = bytesOf(2, 2, true);
    mark += bytesOf(1, 2, true) + bytesOf(start, 4, true) +
            std::string("\x05"
                        "begin",
                        6);
    mark += bytesOf(2, 2, true) + bytesOf(end, 4, true) +
            std::string("\x03"
                        "end",
                        4);
    std::string inst = std::string("\x3C\x00\x00\x7F\x01\x7F", 6) + bytesOf(0, 2, true);
    inst += bytesOf(playMode, 2, true) + bytesOf(1, 2, true) + bytesOf(2, 2, true) + std::string(6, '\0');
    return withChunk(withChunk(file, "MARK", mark, true), "INST", inst, true);
}

} // namespace zeq::fuzz
