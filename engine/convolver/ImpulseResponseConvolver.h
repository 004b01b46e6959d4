#pragma once

// Applies one mono impulse response to every channel: brings the response to the processor's
// rate, optionally gives it unit energy, and builds a convolution engine, all on the calling
// thread, held through shared ownership and replaced whole on every load. The engine has zero
// latency (a 256-tap head, 256-sample segments up to sample 8192 and 8192-sample segments
// beyond), or, for an owner that can hide a delay, the latency it asks for: no head, partitions
// from that many samples doubling up to 2048, a fraction of the cost for a response of thousands
// of samples.
//
// No lock of its own: loading (reading, resampling, transforms) happens on the thread that loads,
// and an owner that loads while audio runs keeps process and reset out by its own lock.

#include "engine/dsp/fft/ConvolutionEngine.h"
#include "utils/files/Path.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zeq
{

// What the sample pool hands back for a response's path: the sample read whole into memory, a
// sample that could not be read, or no sample at all.
struct ImpulseResponseSample
{
    enum class Status
    {
        Loaded,
        NotLoaded,
        NoSample
    };

    Status status = Status::NoSample;
    std::vector<float> frames; // frameCount x channelCount values, interleaved by frame
    std::uint32_t frameCount = 0;
    std::uint32_t channelCount = 1;
    double sampleRate = 0.0;
};

// Reads the sample at a path (through the sample pool in the engine; tests hand in their own).
using ImpulseResponseLoader = std::function<ImpulseResponseSample(const Path& path)>;

// The engine's loader: the file read whole through the sample pool. The pool always hands back a
// reference, so a file that does not load reads as a sample that could not be read.
ImpulseResponseSample loadImpulseResponseFromPool(const Path& path);

class ImpulseResponseConvolver
{
public:
    // Loads through the sample pool.
    ImpulseResponseConvolver();
    explicit ImpulseResponseConvolver(ImpulseResponseLoader loader);

    void setLoader(ImpulseResponseLoader loader);

    // Takes effect at the next load.
    void setFormat(float sampleRate, std::int32_t channels);
    // 0 for zero latency, or a power of two from 64 to 8192: the output that many samples late.
    // Other values choose zero latency. Takes effect at the next load.
    void setLatency(std::uint32_t samples);
    // The latency asked for, and that of the engine in use (0 without one).
    std::uint32_t getLatency() const { return latency; }
    std::uint32_t getEngineLatency() const { return engine ? engineLatency : 0; }

    // A loaded sample becomes the response (several channels are mixed to one); a sample that
    // cannot be read keeps the current engine; no sample at all drops it. With an empty loader
    // nothing can be read and the current engine stays.
    void load(const Path& path, bool normalise);

    // Builds a new engine from a mono response at its own rate; an empty result drops the engine.
    void setImpulseResponse(const float* samples, std::uint32_t frameCount, float sampleRate, bool normalise);

    void reset();
    // Without an engine the outputs are left as they are; outputs may be the inputs.
    void process(float* const* outputs, const float* const* inputs, std::uint32_t frameCount);

    float getSampleRate() const { return sampleRate; }
    std::int32_t getChannels() const { return channels; }
    const std::shared_ptr<ConvolutionEngine>& getEngine() const { return engine; }

private:
    ImpulseResponseLoader loader;
    float sampleRate = 0.0f;
    std::int32_t channels = 2;
    std::uint32_t latency = 0;
    std::uint32_t engineLatency = 0;
    std::shared_ptr<ConvolutionEngine> engine;
};

} // namespace zeq
