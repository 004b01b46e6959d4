#pragma once

// Float WAV files for the tests and benchmarks that load sample files (impulse responses above
// all), written with libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace zeqtest
{

// The channels' frames interleaved, as long as the shortest channel.
inline std::vector<float> interleave(const std::vector<std::vector<float>>& channels)
{
    if (channels.empty())
        return {};
    std::size_t frames = channels.front().size();
    for (const std::vector<float>& c : channels)
        frames = std::min(frames, c.size());
    std::vector<float> out(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            out[i * channels.size() + c] = channels[c][i];
    return out;
}

// Writes interleaved frames of channels as a float WAV file named name in folder; its path, or
// empty when it cannot be written.
inline std::string writeFloatWav(const std::string& folder, const std::string& name, int channels,
                                 const std::vector<float>& interleaved, int sampleRate)
{
    const std::string path = folder + "/" + name;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        return {};
    sf_writef_float(out, interleaved.data(),
                    static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels)));
    sf_close(out);
    return path;
}

} // namespace zeqtest
