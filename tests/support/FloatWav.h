#pragma once

// Sound files for the tests and benchmarks that load them (float WAV above all), written with
// libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <functional>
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

// channels x frames samples interleaved, value(channel, frame) each.
template <typename Value> std::vector<float> framesOf(int channels, int frames, Value&& value)
{
    std::vector<float> out(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                value(c, i);
    return out;
}

// Writes interleaved frames of channels to path in format (libsndfile's container and sample
// format; float WAV unless given); before runs on the open file first (loop points, comments).
// False when the file is not written whole.
inline bool writeSoundFile(const std::string& path, int channels, const std::vector<float>& interleaved,
                           int sampleRate, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           const std::function<void(SNDFILE*)>& before = nullptr)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    if (before)
        before(out);
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const bool ok = sf_writef_float(out, interleaved.data(), frames) == frames;
    sf_close(out);
    return ok;
}

// Writes interleaved frames of channels as a float WAV file named name in folder; its path, or
// empty when it cannot be written.
inline std::string writeFloatWav(const std::string& folder, const std::string& name, int channels,
                                 const std::vector<float>& interleaved, int sampleRate)
{
    const std::string path = folder + "/" + name;
    return writeSoundFile(path, channels, interleaved, sampleRate) ? path : std::string();
}

} // namespace zeqtest
