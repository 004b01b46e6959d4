#pragma once

// Small generated WAV files for the texture and harmonic resonators oscillators: every frame
// tells its own index (the sample player fixtures' rule), optionally with a loop.

#include "engine/oscillators/sample/SamplePlayerFixtures.h"

#include <sndfile.h>

#include <string>
#include <vector>

namespace texturetest
{

using sampleplayertest::frameStep;
using sampleplayertest::frameValue;
using sampleplayertest::indexOf;

// A float WAV of frames frames whose frame f holds frameValue(f, channel) (channels beyond the
// second repeat the second's sign), with a forward loop from loopStart to loopEnd when given.
inline bool writeTexture(const std::string& path, int channels, int frames, int rate = 48000, int loopStart = -1,
                         int loopEnd = -1)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    if (loopStart >= 0)
        writeFileLoop(out, SF_LOOP_FORWARD, static_cast<unsigned>(loopStart), static_cast<unsigned>(loopEnd));
    std::vector<float> data(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<std::size_t>(i * channels + c)] = frameValue(static_cast<std::uint32_t>(i), c == 0 ? 0 : 1);
    const bool ok = sf_writef_float(out, data.data(), frames) == frames;
    sf_close(out);
    return ok;
}

class TextureFolder
{
public:
    TextureFolder() : folder(zeq::test::makeUniqueTempFolder("zeq-texture")) { zeq::registerOscillatorTypes(); }
    ~TextureFolder() { folder.deleteRecursively(); }

    std::string file(const std::string& name, int channels, int frames, int rate = 48000, int loopStart = -1,
                     int loopEnd = -1)
    {
        const std::string path = folder.getFullPathName().toStdString() + "/" + name + ".wav";
        EXPECT_TRUE(writeTexture(path, channels, frames, rate, loopStart, loopEnd));
        return path;
    }
    std::string path(const std::string& name) const { return folder.getFullPathName().toStdString() + "/" + name; }

private:
    juce::File folder;
};

} // namespace texturetest
