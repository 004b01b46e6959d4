#pragma once

#include <cstddef>
#include <cstdint>

namespace zeq
{

// The grain scheduler and mixer of the multi-grain player: up to a handful of streams, each
// moving a read position through a source at its own speed and firing windowed, resampled
// grains at that position into one output ring, which every block copies out.
//
// A plain record: all memory comes through the owner's allocation function (an arena on the
// audio thread, the C heap without one), taken by init and setLimits; render allocates nothing.
// Stream operations take an index: 0 .. allocated - 1 addresses that stream, -1 the active ones,
// anything else nothing.
struct MultiGrainEngine
{
    // (old block or null, bytes, purpose, context) -> block or null; 0 bytes frees.
    using AllocateFunction = void* (*)(void* old, std::size_t bytes, int purpose, void* context);
    static constexpr int maxChannels = 16;

    enum Purpose : int
    {
        PurposeGrainBuffer = 0,
        PurposeRing = 1,
        PurposeStreams = 2
    };

    struct Source
    {
        const float* data = nullptr; // interleaved
        const int* frameCounter = nullptr; // &frames unless another counter is given
        int frames = 0;
        int channels = 1;
        int wrapOrigin = 0;
        double sampleRate = 44100.0;
    };

    struct GrainRequest
    {
        int sourceIndex = 0;
        double pendingPosition = 0.0;
        double positionVariation = 0.0; // frames
        double duration = 0.0, durationFactor = 1.0; // + factor x period
        double durationVariation = 0.0, durationVariationFactor = 0.0; // + factor x duration
        double attack = 0.0, attackFactor = 0.5; // + factor x duration
        double release = 0.0, releaseFactor = 0.5;
        double pitchRatio = 1.0;
        double pitchVariation = 0.0; // cents
        double gain = 1.0;
        double timeOffset = 0.0; // output frames
    };

    struct Stream
    {
        int index = 0;
        int reverse = 0;
        int centered = 1;
        const float* attackTable = nullptr;
        const float* releaseTable = nullptr;
        int tableBits = 0;
        int running = 0;
        int restartPending = 0;
        int positionPending = 0;
        int speedChanged = 0;
        double speed = 0.0;
        double regionStart = 0.0, regionEnd = 0.0;
        int loopMode = 0; // 0 stop at the edge, 1 wrap, 2 bounce
        double period = 0.0, periodFactor = 1.0;
        double jitter = 0.0, jitterFactor = 0.0;
        double minInterval = 2.0, maxInterval = 960000.0;
        int longestGrain = 0, longestPeriod = 0;
        double largestRatio = 0.0, largestCents = 0.0;
        GrainRequest grain;
        double nextOnset = 0.0;
        double currentPosition = 0.0;
        double increment = 0.0;
        double directionSign = 1.0;
        std::int64_t grainCount = 0;
        double busyUntil = 0.0;
    };

    // ----- set-up ------------------------------------------------------------------------------
    void init(AllocateFunction allocator, void* context, int channelCount, int streamCount);
    void allocateStreams(int count);
    void setLimits(int longestGrainFrames, int longestPeriodFrames, double largestPitchRatio, double rate,
                   int block);
    // Gives back every block (the C heap's, or the owner's function with 0 bytes).
    void release();
    // Whether init and setLimits with these values made the memory this engine holds.
    bool fits(int channelCount, int streamCount, int longestGrainFrames, int longestPeriodFrames,
              double largestPitchRatio, double rate, int block) const noexcept;
    // The engine as init and setLimits leave it, keeping its memory: the ring is cleared as it is
    // reached, as a new one is.
    void restart() noexcept;
    void initStream(Stream& stream, int streamIndex) const;

    // A count followed by that many source records (the owner keeps them).
    void setSources(int* count, Source* records);
    void setSource(int sourceIndex, const float* data, const int* frameCounter, int frames, int sourceChannels,
                   int wrapOrigin, double rate);
    void setActiveStreams(int n);
    void startStream(int stream, bool start);

    // ----- stream settings ----------------------------------------------------------------------
    void setReverse(int stream, bool on);
    void setCentered(int stream, bool on);
    void setLoopMode(int stream, int mode);
    void setWindowTables(int stream, const float* attackTable, const float* releaseTable, int bits);
    void setPeriod(int stream, double period, double factor);
    void setJitter(int stream, double jitter, double factor);
    void setSourceIndex(int stream, int sourceIndex);
    void setDuration(int stream, double duration, double factor);
    void setDurationVariation(int stream, double value, double factor);
    void setAttack(int stream, double value, double factor);
    void setRelease(int stream, double value, double factor);
    void setGain(int stream, double gain);
    void setSpeed(int stream, double speed);
    void setRegion(int stream, double start, double end);
    void setPosition(int stream, double position);
    double getPosition(int stream) const;
    void setPositionVariation(int stream, double frames);
    void setPitchCents(int stream, double cents);
    void setPitchVariation(int stream, double cents);
    void setTimeOffset(int stream, double frames);

    // Writes frames samples into every one of the engine's channels; returns the new read
    // position of the ring.
    int render(float* const* outputs, int frames);

    // ----- the steps of render, open to tests ----------------------------------------------------
    void activateStreams();
    // Keeps pos inside the stream's region after a step, by its loop mode.
    static void applyBoundary(Stream& stream, double& pos);
    void writeOutput(float* const* outputs, int frames);
    // Starts one grain of the stream at pos; returns the duration it got.
    double startGrain(Stream& stream, double pos, double period);
    void readGrain(const Source& source, double start, double length, bool reverse);
    void applyWindowTables(double attackLength, double releaseLength, const float* attackTable,
                           const float* releaseTable, int bits);
    void applyLinearWindow(double attackLength, double releaseLength);
    // Adds the grain buffer into the ring at onset output frames from the block start;
    // returns the grain's end relative to the block start (0 when nothing was mixed).
    double mixGrain(double gain, double onset, double ratio);
    static void resampleAdd(const float* x, int stride, float* out, int frames, double J, double ratio,
                            double gain, int outStride = 1);
    const Source* sourceFor(int index) const;

    // Process-wide: a draw in (-1, 1) of the shared Park-Miller generator.
    static double randomSigned() noexcept;
    // The generator's state (seeded once per process from the clock, kept inside 1 .. 2^31 - 2).
    static std::uint32_t randomSeed() noexcept;
    // 1025 rows of four Lagrange weights for the taps -1, 0, +1, +2.
    static const float (*interpolationTable() noexcept)[4];
    static void buildInterpolationTable() noexcept;
    // A seed kept out of the generator's fixed points (0 and the modulus).
    static std::uint32_t seedInRange(std::uint64_t seed) noexcept;

    // Frame f of the working area of the grain buffer (channel-interleaved, grainChannels wide).
    float* grainFrame(int f) const noexcept { return grain + static_cast<std::ptrdiff_t>(f) * grainChannels; }

    // ----- record ---------------------------------------------------------------------------------
    float* grainBlock = nullptr; // (longestGrain + 6) x channels floats
    float* grain = nullptr;      // the working area, 3 frames into the block
    int grainFrames = 0;
    int grainChannels = 0;
    double grainFraction = 0.0;
    double grainLength = 0.0;
    double eventTime = 0.0;
    float* ring = nullptr; // planar, ringFrames per channel
    int ringFrames = 0;
    int readPosition = 0;
    int clearedUpTo = 0;
    int longestGrain = 0;
    int longestPeriod = 0;
    double largestRatio = 0.0;
    double largestCents = 0.0;
    int blockSize = 0;
    int channels = 0;
    double sampleRate = 1.0;
    int* sourceCount = nullptr;
    Source* sources = nullptr;
    Stream* streams = nullptr;
    int allocated = 0;
    int active = 0;
    int requested = 0;
    double totalFrames = 0.0;
    double lastEnd = 0.0;
    AllocateFunction allocate = nullptr;
    void* allocateContext = nullptr;

private:
    Stream* streamAt(int stream) noexcept;
    template <typename F> void forStreams(int stream, F&& f);
    void* take(void* old, std::size_t bytes, int purpose);
};

} // namespace zeq
