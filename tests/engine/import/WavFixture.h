/*
 * Builds little-endian RIFF data in strings: putLe appends numbers, riffChunk wraps a body with id
 * and length, and wavBytes joins such chunks into a complete file.
 */
#pragma once

// Small WAV files written by the import tests: 16-bit mono, a ramp, with an optional loop in a
// "smpl" chunk.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zeq::test
{

inline void putLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline std::string riffChunk(const char* id, const std::string& body)
{
    // Takes exactly four characters, so shorter names need their space, as in "fmt ".
    std::string out(id, 4);
    putLe(out, static_cast<uint32_t>(body.size()), 4);
    out += body;
    // RIFF chunks start at even offsets. The pad byte is not counted in the length written above.
    if (body.size() % 2 != 0)
        out.push_back('\0');
    return out;
}

inline std::string wavBytes(uint32_t frames, std::optional<std::pair<uint32_t, uint32_t>> loop = std::nullopt)
{
    std::string format;
    putLe(format, 1, 2);
    putLe(format, 1, 2);
    putLe(format, 44100, 4);
    putLe(format, 88200, 4);
    putLe(format, 2, 2);
    putLe(format, 16, 2);
    std::string data;
    for (uint32_t i = 0; i < frames; ++i)
        putLe(data, static_cast<uint32_t>(static_cast<int16_t>((i % 200) * 100 - 10000)) & 0xffff, 2);
    std::string body = "WAVE" + riffChunk("fmt ", format) + riffChunk("data", data);
    if (loop)
    {
        std::string sampler;
        for (int i = 0; i < 7; ++i)
            putLe(sampler, i == 3 ? 60 : 0, 4);
        // The loop count is word 7; one record of six words has to follow it. Without a loop the
        // whole chunk, root key 60 included, is left out.
        putLe(sampler, 1, 4); // loops
        putLe(sampler, 0, 4);
        putLe(sampler, 0, 4); // cue id
        putLe(sampler, 0, 4); // forward
        putLe(sampler, loop->first, 4);
        putLe(sampler, loop->second, 4);
        putLe(sampler, 0, 4);
        putLe(sampler, 0, 4);
        body += riffChunk("smpl", sampler);
    }
    return riffChunk("RIFF", body);
}

} // namespace zeq::test
