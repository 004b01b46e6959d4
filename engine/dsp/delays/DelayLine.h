#pragma once

#include "utils/vector/LinearReadKernels.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zeq
{

// Single-channel circular delay with a mirrored tail: the first mirrorLength samples are repeated
// after the ring, so that one chunk's read (with its interpolation neighbours) never wraps.
class DelayLine
{
public:
    enum Interpolation : std::int32_t
    {
        Truncate = 0,
        Linear = 1,
        Lagrange = 2,
        CatmullRom = 3,
        BSpline = 4
    };

    DelayLine() = default;

    // Without an arena the line owns its samples; existing samples keep their values.
    void resize(std::uint32_t maxChunk, std::uint32_t maxDelay) { resizeInto(maxChunk, maxDelay, nullptr); }

    // With a render scratch arena (anything with allocate(bytes) returning 16-byte aligned memory),
    // the samples come from the arena and are zero-filled.
    template <class Arena> void resize(std::uint32_t maxChunk, std::uint32_t maxDelay, Arena* arena)
    {
        if (arena == nullptr)
        {
            resize(maxChunk, maxDelay);
            return;
        }
        computeLayout(maxChunk, maxDelay);
        data = static_cast<float*>(arena->allocate(static_cast<std::size_t>(bufferSize) * sizeof(float)));
        if (data == nullptr)
        {
            // A full arena leaves the line empty: it reads silence and stores nothing.
            bufferSize = ringLength = mirrorLength = delayCapacity = writePosition = 0;
            return;
        }
        std::memset(data, 0, static_cast<std::size_t>(bufferSize) * sizeof(float));
    }

    // Takes other's layout, samples and write position, the samples held in the arena (owned
    // when null). A plain copy would share other's samples.
    template <class Arena> void copyFrom(const DelayLine& other, Arena* arena)
    {
        if (arena == nullptr)
        {
            storage.assign(other.data, other.data + other.bufferSize);
            data = storage.data();
        }
        else
        {
            data = other.bufferSize == 0 ? nullptr
                                         : static_cast<float*>(arena->allocate(
                                               static_cast<std::size_t>(other.bufferSize) * sizeof(float)));
            if (data != nullptr)
                std::memcpy(data, other.data, static_cast<std::size_t>(other.bufferSize) * sizeof(float));
        }
        bufferSize = other.bufferSize;
        writePosition = other.writePosition;
        written = other.written;
        ringLength = other.ringLength;
        mirrorLength = other.mirrorLength;
        delayCapacity = other.delayCapacity;
        interpolation = other.interpolation;
    }

    void clear();
    // Starts the line over at write position 0, reading silence, without clearing it: only what
    // is written since is read (the written mark), until the ring is whole again.
    void restart() noexcept
    {
        writePosition = 0;
        written = 0;
    }
    // Every sample of the ring was written (or cleared) since the last restart.
    bool isWhole() const noexcept { return written >= ringLength; }

    // Copies n samples at the write position (not moving it). Longer chunks than maxChunk are
    // written piecewise around the ring.
    void write(const float* input, std::uint32_t n);

    // Moves the write position by n; returns the number of wraps.
    std::uint32_t advance(std::uint32_t n);

    // Output i is the input d0 + (d1 - d0) i / n frames before position i of the chunk just written.
    // Delays are clamped to 0..delayCapacity; longer chunks than maxChunk are read piecewise.
    void read(float* output, double d0, double d1, std::uint32_t n) const;
    // read(), a linear line's runs through the active SIMD level's form: the same bits.
    void readVectorised(float* output, double d0, double d1, std::uint32_t n) const;
    // read(), a linear line's runs through the given form (one of the level forms, which give the
    // same bits).
    void readWith(LinearReadRun form, float* output, double d0, double d1, std::uint32_t n) const;

    void setInterpolation(std::int32_t kind) { interpolation = kind; }
    std::int32_t getInterpolation() const { return interpolation; }

    const float* getData() const { return data; }
    std::uint32_t getBufferSize() const { return bufferSize; }
    std::uint32_t getWritePosition() const { return writePosition; }
    std::uint32_t getRingLength() const { return ringLength; }
    std::uint32_t getMirrorLength() const { return mirrorLength; }
    std::uint32_t getDelayCapacity() const { return delayCapacity; }
    // The largest chunk the layout was made for.
    std::uint32_t getMaxChunk() const { return mirrorLength >= 3 ? mirrorLength - 3 : 0; }

private:
    void computeLayout(std::uint32_t chunk, std::uint32_t delay);
    void resizeInto(std::uint32_t chunk, std::uint32_t delay, void*);
    void writeAt(std::uint32_t position, const float* input, std::uint32_t n);
    // A null form reads every kind one sample at a time.
    void readAny(float* output, double d0, double d1, std::uint32_t n, LinearReadRun form) const;
    void readChunk(float* output, double d0, double d1, std::uint32_t n, std::uint64_t position,
                   LinearReadRun form) const;
    void readWrapped(float* output, double e, double f, std::uint32_t n) const;
    // readChunk of a line that is not whole: the samples past the mark read 0.
    void readChunkMarked(float* output, double d0, double d1, std::uint32_t n, std::uint64_t position) const;
    // Moves the mark over a write of n at position, zeroing what an advance skipped.
    void markWrite(std::uint32_t position, std::uint32_t n);
    float sampleAt(std::int64_t index) const;
    float markedSampleAt(std::int64_t index) const;

    std::vector<float> storage;
    float* data = nullptr;
    std::uint32_t bufferSize = 0;
    std::uint32_t writePosition = 0;
    std::uint32_t ringLength = 0;
    std::uint32_t mirrorLength = 0;
    std::uint32_t delayCapacity = 0;
    std::int32_t interpolation = Linear;
    // Ring samples from index 0 written since the last restart; whole at ringLength or more.
    std::uint32_t written = UINT32_MAX;
};

static_assert(sizeof(DelayLine) == 64);

// Operations over one line per channel, delaying every channel alike.
void resizeDelayLines(std::vector<DelayLine>& lines, std::size_t channels, std::uint32_t maxChunk,
                      std::uint32_t maxDelay);
void clearDelayLines(std::span<DelayLine> lines);
void writeDelayLines(std::span<DelayLine> lines, const float* const* buffers, std::uint32_t offset,
                     std::uint32_t n);
void readDelayLines(std::span<const DelayLine> lines, float* const* buffers, std::uint32_t offset,
                    double d0, double d1, std::uint32_t n);
void advanceDelayLines(std::span<DelayLine> lines, std::uint32_t n);

} // namespace zeq
