/*
 * Times the loading of a minute of stereo 24-bit audio from WAV and from FLAC, once through the
 * engine's reader and once through libsndfile alone. The first benchmark to ask for a path creates
 * both files in a temporary folder, and they stay until the program ends. Each pass opens the file
 * again and decodes all of it. Throughput is counted in decoded PCM bytes, not in file size, so a
 * compressed file gains nothing in the figure by being smaller.
 */
#include "engine/samples/SampleReader.h"
#include "utils/xml/Streams.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int rate = 44100;
constexpr int seconds = 60;
// 44100 * 60 = 2,646,000 frames; at two channels of three bytes that makes 15,876,000 bytes per
// pass.
constexpr sf_count_t frames = (sf_count_t)rate * seconds;
// The audio of one file as 24-bit PCM: what every variant delivers, so their rates compare.
constexpr int64_t audioBytes = frames * 2 * 3;

// Sixty seconds of stereo 24-bit audio (tones and noise, so FLAC has work to do), written once.
struct Files
{
    Files()
    {
        // The process id keeps two runs at the same time from writing to, or removing, each
        // other's files.
        folder = std::filesystem::temp_directory_path() / ("zeq-load-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        wav = (folder / "long.wav").string();
        flac = (folder / "long.flac").string();
        std::vector<float> audio((size_t)frames * 2);
        // A fixed seed gives both files, and later runs, the same noise.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        for (sf_count_t i = 0; i < frames; ++i)
        {
            const double t = (double)i / rate;
            // Tone and noise together peak at 0.55, so the conversion to 24 bits does not clip.
            audio[(size_t)i * 2] = 0.5f * (float)std::sin(2 * M_PI * 220.0 * t) + noise(rng);
            audio[(size_t)i * 2 + 1] = 0.4f * (float)std::sin(2 * M_PI * 331.0 * t) + noise(rng);
        }
        write(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, audio);
        write(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, audio);
    }
    ~Files()
    {
        // The overload with an error code is used because an exception must not leave a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static void write(const std::string& path, int format, const std::vector<float>& audio)
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        // Counts frames, not single values: the vector must hold frames * 2 floats.
        sf_writef_float(out, audio.data(), frames);
        sf_close(out);
    }

    std::filesystem::path folder;
    std::string wav;
    std::string flac;
};

// Built on the first call, which happens while the argument of a load function is evaluated, so
// writing the files stays outside the timed loop.
const Files& files()
{
    static Files f;
    return f;
}

// The engine's way: the reader chosen by content, loaded whole into a memory sample.
void loadThroughEngine(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
    {
        auto* stream = new zeq::DefaultInputStream(new juce::FileInputStream(juce::File(path)), true);
        std::unique_ptr<zeq::SampleReader> reader(
            zeq::SampleReader::create(zeq::String("long"), stream, 0, true));
        // The sample and the reader are released at the end of each pass, so freeing them is part
        // of the measured time.
        std::unique_ptr<zeq::MemorySample> sample(reader->loadToMemory());
        benchmark::DoNotOptimize(sample.get());
    }
    state.SetBytesProcessed(state.iterations() * audioBytes);
}

// libsndfile alone: the whole file read as interleaved floats.
void loadThroughLibSndFile(benchmark::State& state, const std::string& path)
{
    // Allocated once before the loop, so the passes below hold only open, decode and close.
    std::vector<float> audio((size_t)frames * 2);
    for (auto _ : state)
    {
        // Zeroed for each open, as libsndfile expects the format field to be 0 when it reads a
        // file that is not raw.
        SF_INFO info{};
        SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
        benchmark::DoNotOptimize(sf_readf_float(in, audio.data(), frames));
        sf_close(in);
    }
    state.SetBytesProcessed(state.iterations() * audioBytes);
}

void BM_LoadWav24Engine(benchmark::State& state)
{
    loadThroughEngine(state, files().wav);
}
void BM_LoadWav24LibSndFile(benchmark::State& state)
{
    loadThroughLibSndFile(state, files().wav);
}
void BM_LoadFlac24Engine(benchmark::State& state)
{
    loadThroughEngine(state, files().flac);
}
void BM_LoadFlac24LibSndFile(benchmark::State& state)
{
    loadThroughLibSndFile(state, files().flac);
}

BENCHMARK(BM_LoadWav24Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWav24LibSndFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFlac24Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFlac24LibSndFile)->Unit(benchmark::kMillisecond);

} // namespace
