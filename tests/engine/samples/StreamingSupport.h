#pragma once

// What the streaming tests share: streamed samples over fixture files, the frames a memory
// sample of the same file holds, an independent player of those frames that follows the loop
// rules of voice streams, and a time limit for tests that must never hang.
#include "SampleFiles.h"
#include "engine/samples/PlaybackOptions.h"
#include "engine/samples/StreamedSample.h"
#include "engine/samples/StreamingEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace streamingtest
{

// A streamed sample of the file with blocks of the given length (0: its own).
inline std::shared_ptr<zeq::StreamedSample> streamedSampleOf(const std::string& file,
                                                             uint64_t blockLength = 0)
{
    auto reader = samplefiles::readerOfFile(file);
    if (reader == nullptr)
        return nullptr;
    const zeq::SampleInfo info = samplefiles::infoOf(*reader);
    auto sample = std::make_shared<zeq::StreamedSample>(info, zeq::Path(file.c_str()), info.interleaved);
    if (blockLength != 0)
        sample->setBlockLength(blockLength);
    return sample;
}

// Every frame of the file as a memory sample holds it, interleaved floats.
struct MemoryFrames
{
    uint32_t channels = 0;
    uint32_t frames = 0;
    std::vector<float> values;
};

inline MemoryFrames memoryFramesOf(const std::string& file)
{
    MemoryFrames out;
    auto reader = samplefiles::readerOfFile(file);
    if (reader == nullptr)
        return out;
    std::unique_ptr<zeq::MemorySample> sample(reader->loadToMemory());
    if (sample == nullptr)
        return out;
    out.channels = sample->info.channels;
    out.frames = sample->info.frames;
    out.values.resize((size_t)out.frames * out.channels);
    sample->getFrames(0, out.values.data(), out.frames);
    return out;
}

// Plays memory frames one output frame at a time: the position moves by the speed after every
// frame and wraps at the loop points as a voice's loop does (forward loops jump back by the loop
// length, alternating loops reflect at L - speed / 2 and at S - speed / 2). Near a loop point the
// interpolation reads across it: past L a forward loop reads from S on and an alternating loop
// reads L - 1, L - 2, ...; before S a forward loop reads L - 1, L - 2, ... and an alternating loop
// S + 1, S + 2, ...
class ReferencePlayer
{
public:
    ReferencePlayer(const MemoryFrames& m, const zeq::PlaybackOptions& o, int interpolationMode)
        : memory(m), options(o), mode(interpolationMode)
    {
    }

    // Renders up to n frames; fewer where play ends.
    uint32_t render(std::vector<std::vector<float>>& out, uint32_t n, double& position, double& speed)
    {
        const bool loopOn = options.loopIsPlayed();
        const double s = options.loop.start;
        const double l = options.loop.end;
        const bool alternating = options.loop.mode == zeq::SampleLoop::alternating;
        uint32_t k = 0;
        for (; k < n; ++k)
        {
            if (!loopOn)
            {
                if (speed == 0.0 || (speed > 0.0 && position >= options.end) ||
                    (speed < 0.0 && position < options.start))
                    break;
            }
            const bool whole = position == std::floor(position) && speed == std::floor(speed);
            endZone = loopOn && !whole && (looped || speed >= 0.0) && position >= l - 3.0 &&
                      (speed >= 0.0 || position < l);
            startZone = loopOn && !whole && !endZone && (looped || speed < 0.0) && position < s + 2.0 &&
                        (speed < 0.0 || position >= s);
            for (uint32_t c = 0; c < memory.channels; ++c)
                out[c].push_back(interpolate(position, c));
            position += speed;
            if (!loopOn)
                continue;
            if (speed >= 0.0 && position >= l)
            {
                looped = true;
                if (alternating)
                {
                    position = l - (position - l) - speed;
                    speed = -speed;
                }
                else
                    while (position >= l)
                        position -= l - s;
            }
            else if (speed < 0.0 && position < s)
            {
                looped = true;
                if (alternating)
                {
                    position = s - position + s - speed;
                    speed = -speed;
                }
                else
                    while (position < s)
                        position += l - s;
            }
        }
        return k;
    }

private:
    float frame(int64_t i, uint32_t c) const
    {
        const int64_t s = options.loop.start;
        const int64_t l = options.loop.end;
        const bool alternating = options.loop.mode == zeq::SampleLoop::alternating;
        if (endZone && i >= l)
            i = alternating ? 2 * l - 1 - i : i - (l - s);
        else if (startZone && i < s)
            i = alternating ? 2 * s - i : i + (l - s);
        if (i < 0 || i >= (int64_t)memory.frames)
            return 0.0f;
        return memory.values[(size_t)i * memory.channels + c];
    }

    float interpolate(double p, uint32_t c) const
    {
        const int64_t i = (int64_t)std::floor(p);
        const double t = p - (double)i;
        switch (mode)
        {
        case 0:
            return frame((int64_t)std::floor(p + 0.5), c);
        case 1:
            return (float)(frame(i, c) + (frame(i + 1, c) - frame(i, c)) * t);
        default:
        {
            const double a = frame(i - 1, c), b = frame(i, c), cc = frame(i + 1, c), d = frame(i + 2, c);
            return (float)((((a - 2.5 * b + 2.0 * cc - 0.5 * d) + (1.5 * (b - cc) + 0.5 * (d - a)) * t) * t +
                            0.5 * (cc - a)) *
                               t +
                           b);
        }
        }
    }

    const MemoryFrames& memory;
    zeq::PlaybackOptions options;
    int mode;
    bool looped = false;
    bool endZone = false;
    bool startZone = false;
};

// Runs body on a thread of its own and ends the test program when it takes longer than the limit:
// a hang is a failure, never a stuck suite. The limit is far above any run on a loaded machine.
template <typename Body> void withinTimeLimit(double seconds, Body&& body)
{
    auto run = std::async(std::launch::async, std::forward<Body>(body));
    if (run.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::timeout)
    {
        std::fprintf(stderr, "the test did not finish within %.0f seconds\n", seconds);
        std::fflush(stderr);
        std::abort();
    }
    run.get();
}

// One use of the process's streaming engine for a test's life.
class EngineUse
{
public:
    EngineUse() : engine(zeq::StreamingEngine::create()) {}
    ~EngineUse() { zeq::StreamingEngine::release(); }
    EngineUse(const EngineUse&) = delete;
    EngineUse& operator=(const EngineUse&) = delete;
    zeq::StreamingEngine* engine;
};

} // namespace streamingtest
