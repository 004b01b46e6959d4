/*
 * Turns a set of impulse responses into a plan of head and segments, builds the filters for it and
 * runs them over two rings per channel. Both factories check their arguments and make a plan; the
 * private constructor allocates everything from it. In process the shared ring loop calls
 * runSegments before each span of at most headLength frames. Segments read past frames from the
 * input ring and add their results to the output ring, where the loop picks them up and clears
 * them. One position serves both rings of every channel.
 */
#include "engine/dsp/fft/ConvolutionEngine.h"
#include "engine/dsp/fft/ConvolutionRings.h"

#include "utils/vector/Vector.h"

#include <algorithm>

namespace zeq
{

namespace
{

// Orders beyond this would not fit the transforms of a segment (2N points).
constexpr int largestOrder = IppFft::maxOrder - 1;

// Callers test the orders before using them as shift counts, so a negative or oversized order
// never reaches a shift.
bool validOrder(int order)
{
    return order >= 0 && order <= largestOrder;
}

} // namespace

std::unique_ptr<ConvolutionEngine> ConvolutionEngine::create(std::uint32_t channels, std::uint32_t irLength,
                                                             const float* const* impulseResponses, int headOrder,
                                                             int tailOrder, bool /*workerHint*/, bool matrix)
{
    if (channels == 0 || irLength == 0 || impulseResponses == nullptr || !validOrder(headOrder) ||
        !validOrder(tailOrder) || tailOrder < headOrder)
        return nullptr;
    const std::uint32_t e = 1u << headOrder;
    const std::uint32_t f = 1u << tailOrder;
    // Example: 1000 samples with headOrder 6 and tailOrder 8 give a head of 64 taps, a segment of
    // block 64 over samples 64 .. 255 and one of block 256 over 256 .. 999.
    std::vector<SegmentPlan> plan;
    const std::uint32_t taps = std::min(irLength, e);
    plan.push_back({SegmentPlan::head, 0, taps, taps, false});
    // There is no middle segment when the two orders are equal (the tail then follows the head
    // directly) or when the response ends within the head.
    if (irLength > e && std::min(irLength, f) > e)
        plan.push_back({SegmentPlan::segment, e, std::min(irLength, f) - e, e, false});
    if (irLength > f)
        plan.push_back({SegmentPlan::segment, f, irLength - f, f, false});

    // The smallest block paces the ring loop and the largest sizes the rings. A response shorter
    // than the head leaves only the head entry: 50 samples at headOrder 6 give 50 for both.
    std::uint32_t smallest = plan.front().blockSize;
    std::uint32_t largest = plan.front().blockSize;
    for (const SegmentPlan& p : plan)
    {
        smallest = std::min(smallest, p.blockSize);
        largest = std::max(largest, p.blockSize);
    }
    return std::unique_ptr<ConvolutionEngine>(new ConvolutionEngine(
        channels, irLength, impulseResponses, std::move(plan), 0, smallest, largest, matrix));
}

std::unique_ptr<ConvolutionEngine> ConvolutionEngine::createNew(std::uint32_t channels, std::uint32_t irLength,
                                                                const float* const* impulseResponses,
                                                                int headOrder, int workerOrder, int syncOrder,
                                                                std::uint32_t zeroPrefix, bool useWorker,
                                                                bool matrix)
{
    // Block sizes must grow from the head to the worker for the plan to keep its timing.
    if (channels == 0 || irLength == 0 || impulseResponses == nullptr || !validOrder(headOrder) ||
        !validOrder(workerOrder) || !validOrder(syncOrder) || headOrder > syncOrder || syncOrder > workerOrder)
        return nullptr;
    const std::uint32_t h = 1u << headOrder;
    const std::uint32_t t = 1u << workerOrder;
    const std::uint32_t m = 1u << syncOrder;
    const std::uint32_t prefix = std::min(zeroPrefix, irLength);
    std::vector<SegmentPlan> plan = planSegments(irLength, prefix, h, m, t, useWorker);
    // Unlike in create, headLength and ringLength are H and T themselves, even when the response
    // is too short for the plan to hold blocks of these sizes.
    return std::unique_ptr<ConvolutionEngine>(
        new ConvolutionEngine(channels, irLength, impulseResponses, std::move(plan), prefix, h, t, matrix));
}

// Walks pos along the response. While the blocks double, pos equals size at every step, which
// gives each segment the offset its timing needs. Example: L 5000, B 0, H 64, M 256, T 1024 with a
// worker give a head over 0 .. 63, block 64 at 64, block 128 at 128, block 256 over 256 .. 2047
// and the worker's block 1024 over 2048 .. 4999.
std::vector<ConvolutionEngine::SegmentPlan> ConvolutionEngine::planSegments(std::uint32_t l, std::uint32_t b,
                                                                            std::uint32_t h, std::uint32_t m,
                                                                            std::uint32_t t, bool useWorker)
{
    std::vector<SegmentPlan> plan;
    const std::uint64_t twoT = 2ull * t;
    // A response shorter than 2T stays on the audio thread even with useWorker set. The comparison
    // is made in 64 bits so that doubling T cannot wrap, and the cast is reached only when 2T is
    // at most L, so it fits.
    const std::uint32_t syncEnd = useWorker && l >= twoT ? static_cast<std::uint32_t>(twoT) : l;
    if (b < h)
    {
        const std::uint32_t taps = std::min(l, h);
        plan.push_back({SegmentPlan::head, 0, taps, taps, false});
    }
    std::uint32_t pos;
    // With at least M leading zeros, neither the head nor the small blocks would have anything to
    // do, so one segment of block M starts at M, the earliest offset its timing allows.
    if (b >= m)
    {
        if (syncEnd > m)
            plan.push_back({SegmentPlan::segment, m, syncEnd - m, m, false});
        pos = syncEnd;
    }
    else
    {
        pos = h;
        std::uint32_t size = h;
        while (pos < syncEnd)
        {
            const std::uint32_t rem = syncEnd - pos;
            // Below M a segment is a single partition and gives way to the next size; at M it
            // takes all that remains, which ends the loop.
            const std::uint32_t covered = size >= m ? rem : std::min(size, rem);
            // A segment that ends before the zero prefix does would only see zeros.
            if (std::uint64_t(pos) + size >= b)
                plan.push_back({SegmentPlan::segment, pos, covered, size, false});
            // pos and size advance past a skipped segment too, so later offsets still match their
            // block sizes. With H 64, M 256 and B 200 the block of 64 is dropped (64 + 64 < 200)
            // and the one of 128 stays.
            pos += covered;
            size = std::min(2 * size, m);
        }
    }
    // The worker segment starts at 2T whatever the prefix: its result is played 2T late.
    if (pos < l)
        plan.push_back({SegmentPlan::segment, pos, l - pos, t, true});
    return plan;
}

ConvolutionEngine::ConvolutionEngine(std::uint32_t channelCount, std::uint32_t length,
                                     const float* const* impulseResponses, std::vector<SegmentPlan> planValue,
                                     std::uint32_t prefix, std::uint32_t head, std::uint32_t ring, bool matrixValue)
    : channels(channelCount), irLength(length), zeroPrefix(prefix), headLength(head), ringLength(ring),
      matrix(matrixValue), plan(std::move(planValue))
{
    for (const SegmentPlan& entry : plan)
    {
        if (entry.length == 0)
            continue;
        if (entry.kind == SegmentPlan::head)
        {
            // Without a head entry in the plan, headTaps and headFilters both stay empty; hasHead,
            // process and reset rely on that.
            headTaps.resize(channels);
            for (std::uint32_t i = 0; i < channels; ++i)
            {
                headFilters.push_back(std::make_shared<FIRFilter>(impulseResponses[i], entry.length));
                headTaps[i].assign(impulseResponses[i], impulseResponses[i] + entry.length);
            }
        }
        else
        {
            auto segment = std::make_unique<ConvolutionSegment>(channels, entry.offset, entry.length,
                                                                impulseResponses, entry.blockSize, matrix);
            segments.push_back(std::make_shared<UniformPartConvWrapper>(std::move(segment), entry.onWorker));
        }
    }
    // One ringLength is enough: every segment's block size divides it, and a result reaches at
    // most one block ahead of position.
    inputRing.assign(channels, AlignedVector<float>(ringLength, 0.0f));
    outputRing.assign(channels, AlignedVector<float>(ringLength, 0.0f));
}

ConvolutionEngine::~ConvolutionEngine()
{
    // Stopped explicitly because the wrappers are held by shared pointers: dropping this vector
    // need not destroy them.
    for (auto& s : segments)
        s->stopWorker();
}

// Runs each segment whose block has just filled, before the frames at position are output. The
// loop ends its spans at multiples of headLength, so no block boundary is passed unseen. As n
// divides both position and ringLength here, neither the input block nor the output block wraps
// around the ring.
void ConvolutionEngine::runSegments()
{
    for (auto& wrapper : segments)
    {
        const std::uint32_t n = wrapper->getBlockSize();
        if (position % n != 0)
            continue;
        // Start of the last n input frames. With a ring of 1024 and n 256, position 256 gives 0
        // and position 0 gives 768. Adding ringLength first keeps the unsigned value from going
        // below zero.
        const std::uint32_t start = (ringLength - n + position) % ringLength;
        if (wrapper->isOnWorker())
        {
            // One buffer carries both directions, so the order matters: wait, add the finished
            // result, overwrite it with new input, and only then hand over. The result added here
            // belongs to the block handed over n frames ago, which is why a worker segment starts
            // at offset 2n.
            wrapper->waitForResult();
            for (std::uint32_t i = 0; i < channels; ++i)
            {
                float* block = wrapper->getBlockBuffer(i);
                vecAdd(n, block, outputRing[i].data() + position);
                vecCopy(n, inputRing[i].data() + start, block);
            }
            wrapper->handOver();
        }
        else
        {
            for (std::uint32_t i = 0; i < channels; ++i)
                vecCopy(n, inputRing[i].data() + start, wrapper->getBlockBuffer(i));
            wrapper->processNow();
            for (std::uint32_t i = 0; i < channels; ++i)
                vecAdd(n, wrapper->getBlockBuffer(i), outputRing[i].data() + position);
        }
    }
}

void ConvolutionEngine::process(float* const* outputs, const float* const* inputs, std::uint32_t frameCount)
{
    // With a zero prefix of H or more there is no head to run, and the loop clears the output span
    // before adding the ring.
    const bool runHead = zeroPrefix < headLength && !headFilters.empty();
    processThroughRings(outputs, inputs, frameCount, channels, headLength, ringLength, position, inputRing, outputRing,
                        runHead, [this](std::uint32_t i) -> FIRFilter& { return *headFilters[i]; },
                        [this] { runSegments(); });
}

void ConvolutionEngine::reset()
{
    for (auto& s : segments)
        s->reset();
    for (std::uint32_t i = 0; i < channels && i < headFilters.size(); ++i)
        headFilters[i]->reset();
    // The input ring holds frames that later blocks would still read, the output ring results not
    // yet played; leaving either would let old sound through. With both silent, any position is a
    // valid place to go on from.
    for (std::uint32_t i = 0; i < channels; ++i)
    {
        vecClear(ringLength, inputRing[i].data());
        vecClear(ringLength, outputRing[i].data());
    }
}

} // namespace zeq
