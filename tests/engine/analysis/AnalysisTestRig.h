#pragma once

#include "engine/processing/Engine.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zeq::test
{

using Planar = std::vector<std::vector<float>>;

// An engine rendering planar blocks through a bus of caller-owned channels, as the plug-in
// layer drives it.
struct PlanarRig
{
    explicit PlanarRig(std::uint32_t channels = 2, std::uint32_t block = 512, float rate = 48000.0f)
        : samples(channels, std::vector<float>(block)), pointers(channels), bus(channels, block, nullptr),
          blockSize(block)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(pointers.data());
        context.setSampleRate(rate);
        engine.prepareTree(rate, static_cast<int>(block));
        engine.setBus(0, &bus);
    }

    // Renders input (whole blocks and a last partial one) and returns what left the engine.
    Planar run(const Planar& input)
    {
        Planar output = input;
        const std::size_t total = input.empty() ? 0 : input[0].size();
        for (std::size_t offset = 0; offset < total; offset += blockSize)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blockSize, total - offset));
            for (std::size_t c = 0; c < samples.size(); ++c)
                std::copy_n(input[c].data() + offset, n, samples[c].data());
            render(n, false);
            for (std::size_t c = 0; c < samples.size(); ++c)
                std::copy_n(samples[c].data(), n, output[c].data() + offset);
        }
        return output;
    }

    // One block flagged silent: nothing wrote the bus.
    void silentBlock(std::uint32_t n) { render(n, true); }

    void render(std::uint32_t n, bool silent)
    {
        bus.setNumFrames(n);
        bus.setChannelPointers(pointers.data());
        bus.setSilent(silent);
        if (directElement != nullptr)
            directElement->render(context, n);
        else
            engine.render(context, n);
        context.endBlock(n);
    }

    Planar samples;
    std::vector<float*> pointers;
    Bus bus; // outlives the engine, which lets go of it when destroyed
    std::uint32_t blockSize;
    RenderContext context;
    Engine engine{String("Engine")};
    // When set, blocks go to this element directly, past the engine's own input handling.
    ProcessingElement* directElement = nullptr;
};

inline Planar sine(std::size_t channels, std::size_t frames, double frequency, double rate, float amplitude,
                   double phaseStep = 0.0)
{
    Planar audio(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            audio[c][i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * double(i) / rate +
                                                                  phaseStep * double(c)));
    return audio;
}

// A folder of its own under the temporary folder, removed with everything in it.
struct TemporaryFolder
{
    TemporaryFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/zeq-recordings-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// What libsndfile reads back from a file.
struct WavFile
{
    bool opened = false;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> frames; // interleaved
    std::size_t frameCount() const { return channels != 0 ? frames.size() / std::size_t(channels) : 0; }
    float at(std::size_t frame, int channel) const { return frames[frame * std::size_t(channels) + channel]; }
};

inline WavFile readWav(const std::string& path)
{
    WavFile wav;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return wav;
    wav.opened = true;
    wav.format = info.format;
    wav.channels = info.channels;
    wav.sampleRate = info.samplerate;
    wav.frames.resize(static_cast<std::size_t>(info.frames) * std::size_t(info.channels));
    const sf_count_t got = sf_readf_float(file, wav.frames.data(), info.frames);
    wav.frames.resize(static_cast<std::size_t>(got) * std::size_t(info.channels));
    sf_close(file);
    return wav;
}

// Waits, for a bounded while, until the other thread has done its part.
template <typename Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 30000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace zeq::test
