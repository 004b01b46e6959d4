#pragma once

// Zero-latency convolution of several channels with long impulse responses. Each response is
// split into a short head, filtered sample by sample in direct form, and a chain of uniformly
// partitioned segments whose block size grows along the response; the longest tail segment may
// run on a worker thread of its own. Timing rule of every plan: a segment of block size N on the
// audio thread covers the response from offset N, one on a worker from offset 2N, and the head
// covers the start up to the first segment, so the output is the exact convolution with no
// added latency.
//
// Built once per response (all memory, transforms and threads at construction) and replaced
// whole when it changes; the response samples are copied and need not outlive construction.
// process and reset run on the audio thread (or under the owner's lock) and allocate nothing;
// the audio thread waits only for a worker that is more than one of its blocks behind.

#include "engine/dsp/fft/UniformPartConvWrapper.h"
#include "engine/dsp/filters/FIRFilter.h"
#include "utils/vector/AlignedVector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class ConvolutionEngine
{
public:
    struct SegmentPlan
    {
        enum Kind : std::int32_t
        {
            head = 0,
            segment = 1
        };

        std::int32_t kind = segment;
        std::uint32_t offset = 0;    // first response sample covered
        std::uint32_t length = 0;    // response samples covered
        std::uint32_t blockSize = 0; // head: taps; segment: block and partition size
        bool onWorker = false;

        bool operator==(const SegmentPlan&) const = default;
    };

    // Head of min(irLength, 2^headOrder) taps, a segment of block 2^headOrder up to sample
    // 2^tailOrder, and one of block 2^tailOrder for the rest; everything on the audio thread
    // (workerHint is accepted and not used). impulseResponses: channels pointers, or channels x
    // channels in matrix mode. Null for an empty response.
    static std::unique_ptr<ConvolutionEngine> create(std::uint32_t channels, std::uint32_t irLength,
                                                     const float* const* impulseResponses, int headOrder,
                                                     int tailOrder, bool workerHint, bool matrix);

    // Planned by planSegments with H = 2^headOrder, T = 2^workerOrder, M = 2^syncOrder; the first
    // zeroPrefix samples of every response are known to be zero (at most irLength). headOrder
    // and syncOrder must not be above workerOrder; null when they are, or for an empty response.
    static std::unique_ptr<ConvolutionEngine> createNew(std::uint32_t channels, std::uint32_t irLength,
                                                        const float* const* impulseResponses, int headOrder,
                                                        int workerOrder, int syncOrder, std::uint32_t zeroPrefix,
                                                        bool useWorker, bool matrix);

    // The plan of createNew: irLength L, zeroPrefix B, head H, largest audio-thread block M,
    // worker block T. A zeroPrefix beyond 2T still starts the worker segment at 2T.
    static std::vector<SegmentPlan> planSegments(std::uint32_t irLength, std::uint32_t zeroPrefix,
                                                 std::uint32_t headSize, std::uint32_t syncSize,
                                                 std::uint32_t workerSize, bool useWorker);

    // Stops the worker threads (waiting for each without time-out), then frees everything.
    ~ConvolutionEngine();

    ConvolutionEngine(const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator=(const ConvolutionEngine&) = delete;

    // One pointer per channel each; outputs may be the inputs. Any frame count; 0 does nothing.
    void process(float* const* outputs, const float* const* inputs, std::uint32_t frameCount);
    // Silence from the next call: waits for a pending worker job, resets segments, head filters
    // and both rings; the ring position keeps its value.
    void reset();

    std::uint32_t getChannels() const { return channels; }
    std::uint32_t getIrLength() const { return irLength; }
    std::uint32_t getZeroPrefix() const { return zeroPrefix; }
    std::uint32_t getHeadLength() const { return headLength; }
    std::uint32_t getRingLength() const { return ringLength; }
    std::uint32_t getPosition() const { return position; }
    bool isMatrix() const { return matrix; }
    bool hasHead() const { return !headFilters.empty(); }
    const std::vector<SegmentPlan>& getPlan() const { return plan; }
    const std::vector<std::shared_ptr<UniformPartConvWrapper>>& getSegments() const { return segments; }
    // The head's taps of channel i (empty without a head); read by the voices' copies.
    const std::vector<float>& getHeadTaps(std::uint32_t channel) const { return headTaps[channel]; }

private:
    ConvolutionEngine(std::uint32_t channels, std::uint32_t irLength, const float* const* impulseResponses,
                      std::vector<SegmentPlan> plan, std::uint32_t zeroPrefix, std::uint32_t headLength,
                      std::uint32_t ringLength, bool matrix);

    void runSegments();

    std::uint32_t channels;
    std::uint32_t irLength;
    std::uint32_t zeroPrefix;
    std::uint32_t headLength;
    std::uint32_t ringLength;
    std::uint32_t position = 0;
    bool matrix;
    std::vector<SegmentPlan> plan;
    std::vector<std::shared_ptr<UniformPartConvWrapper>> segments;
    std::vector<std::shared_ptr<FIRFilter>> headFilters;
    std::vector<std::vector<float>> headTaps; // per channel
    std::vector<AlignedVector<float>> inputRing;
    std::vector<AlignedVector<float>> outputRing;
};

} // namespace zeq
