/*
 * Supplies test audio as real files: tone() computes a mono sine starting at phase zero, and
 * Folder writes it below a unique temporary directory that its destructor deletes. Paths are
 * therefore valid only while the Folder lives.
 */
#pragma once

// What the granular player tests share: small WAV files and a voice state with its own arena.

#include "support/FloatWav.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace granulartest
{

inline bool writeWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rate)
{
    return zeqtest::writeSoundFile(path, channels, interleaved, rate);
}

inline std::vector<float> tone(double frequency, int frames, int rate, float level = 0.5f)
{
    std::vector<float> v(frames);
    for (int i = 0; i < frames; ++i)
        v[i] = level * static_cast<float>(std::sin(2.0 * M_PI * frequency * i / rate));
    return v;
}

class Folder
{
public:
    Folder() : folder(zeq::test::makeUniqueTempFolder("zeq-granular")) {}
    ~Folder() { folder.deleteRecursively(); }
    std::string path(const std::string& name) const { return folder.getFullPathName().toStdString() + "/" + name; }
    std::string wav(const std::string& name, const std::vector<float>& data, int channels, int rate)
    {
        const std::string p = path(name);
        // A failed write marks the test as failed but does not stop it, so the path is returned
        // either way.
        EXPECT_TRUE(writeWav(p, data, channels, rate));
        return p;
    }
    juce::File file(const std::string& name) const { return folder.getChildFile(name.c_str()); }

private:
    juce::File folder;
};

} // namespace granulartest
