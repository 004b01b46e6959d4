#pragma once
// What the convolution benchmarks share: decaying noise for responses and inputs, the process's
// CPU time (worker threads included), and a stereo response written to a folder of its own.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace zeqbench
{

inline std::vector<float> decayingNoise(std::uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    const double k = 6.9 / n;
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(d(rng) * std::exp(-k * i));
    return v;
}

inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A stereo float WAV file of the two channels in a folder of its own, both removed at the end;
// path is empty when it could not be written.
struct StereoResponseFile
{
    StereoResponseFile(const std::string& tag, const std::vector<float>& left, const std::vector<float>& right,
                       int rate)
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp ? tmp : "/tmp") + "/zeq-" + tag + "-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
        {
            folder.clear();
            return;
        }
        path = folder + "/response.wav";
        const std::size_t frames = std::min(left.size(), right.size());
        std::vector<float> interleaved(2 * frames);
        for (std::size_t i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        if (out == nullptr)
        {
            path.clear();
            return;
        }
        sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(frames));
        sf_close(out);
    }
    ~StereoResponseFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
        if (!folder.empty())
            ::rmdir(folder.c_str());
    }
    StereoResponseFile(const StereoResponseFile&) = delete;
    StereoResponseFile& operator=(const StereoResponseFile&) = delete;

    std::string folder;
    std::string path;
};

} // namespace zeqbench
