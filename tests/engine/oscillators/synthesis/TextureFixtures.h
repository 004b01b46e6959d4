#pragma once

// Small generated WAV files for the texture and harmonic resonators oscillators: every frame
// tells its own index (the sample player fixtures' rule), optionally with a loop.

#include "engine/oscillators/sample/SamplePlayerFixtures.h"
#include "support/FloatWav.h"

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
    const auto data = zeqtest::framesOf(channels, frames, [](int c, int i)
                                        { return frameValue(static_cast<std::uint32_t>(i), c == 0 ? 0 : 1); });
    return zeqtest::writeSoundFile(path, channels, data, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                   [&](SNDFILE* out)
                                   {
                                       if (loopStart >= 0)
                                           writeFileLoop(out, SF_LOOP_FORWARD, static_cast<unsigned>(loopStart),
                                                         static_cast<unsigned>(loopEnd));
                                   });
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
