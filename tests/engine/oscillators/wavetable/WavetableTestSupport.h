#pragma once

// What the wavetable tests share: fixture files written into a private folder, and spectra.

#include "engine/dsp/fft/FFTBank.h"
#include "engine/oscillators/wavetable/MipMap.h"
#include "support/FloatWav.h"
#include "support/TempFolder.h"
#include "utils/vector/AlignedVector.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace wavetabletest
{

inline bool writeWav(const std::string& path, const std::vector<float>& interleaved, int channels,
                     const char* comment = nullptr)
{
    return zeqtest::writeSoundFile(path, channels, interleaved, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                   [&](SNDFILE* out)
                                   {
                                       if (comment != nullptr)
                                           sf_set_string(out, SF_STR_COMMENT, comment);
                                   });
}

// A rising ramp from -1 to 1 over each cycle: harmonic k has amplitude 2 / (pi k).
inline std::vector<float> saw(std::size_t length, std::size_t cycles = 1)
{
    std::vector<float> v(length * cycles);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 2.0f * static_cast<float>(i % length) / static_cast<float>(length) - 1.0f;
    return v;
}

inline void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putF32(std::vector<std::uint8_t>& b, std::size_t at, float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    putU32(b, at, u);
}

// The amplitude of bins 0 .. size / 2 of a level (guards left out), whose length is a power of two.
inline std::vector<double> levelSpectrum(const zeq::MipMap& m, std::uint32_t level, std::uint32_t frame)
{
    const std::uint32_t stored = m.levelSize(level, frame) - 4;
    zeq::AlignedVector<float> in(m.level(level, frame) + 1, m.level(level, frame) + 1 + stored);
    zeq::AlignedVector<float> out(stored + 2);
    zeq::FFTBank::instance().forward(in.data(), out.data(), stored);
    std::vector<double> amplitude(stored / 2 + 1);
    for (std::uint32_t k = 0; k <= stored / 2; ++k)
        amplitude[k] = std::hypot(out[2 * k], out[2 * k + 1]) * 2.0 / stored;
    return amplitude;
}

class Folder
{
public:
    Folder() : folder(zeq::test::makeUniqueTempFolder("zeq-wavetable")) {}
    ~Folder() { folder.deleteRecursively(); }
    std::string path(const std::string& name) const { return folder.getFullPathName().toStdString() + "/" + name; }
    std::string wav(const std::string& name, const std::vector<float>& data, int channels = 1,
                    const char* comment = nullptr)
    {
        const std::string p = path(name);
        if (const auto slash = name.rfind('/'); slash != std::string::npos)
            folder.getChildFile(name.substr(0, slash).c_str()).createDirectory();
        EXPECT_TRUE(writeWav(p, data, channels, comment));
        return p;
    }
    std::string bytes(const std::string& name, const std::vector<std::uint8_t>& data)
    {
        const std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return p;
    }
    std::string mkdir(const std::string& name)
    {
        folder.getChildFile(name.c_str()).createDirectory();
        return path(name);
    }

private:
    juce::File folder;
};

} // namespace wavetabletest
