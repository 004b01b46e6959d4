/*
 * Diffuses a set of signals through stages of delay lines, with a Hadamard transform before the
 * first stage and after each one, inside a feedback loop. process works in place in short
 * sub-blocks: it reads the feedback lines, forms the output and the loop input, sends that through
 * processStage stage by stage and stores the result for the next pass. rebuild lays out taps,
 * filters and oscillators from the settings and cuts the stage lines from one pool. prepare takes
 * that pool and the lists' full capacity beforehand, so that a later rebuild can run between
 * sub-blocks without growing them.
 */
#include "engine/effects/reverb/SmearNetwork.h"

#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zeq
{

namespace
{

void copyLines(StateVector<DelayLine>& to, const StateVector<DelayLine>& from)
{
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        to[i].copyFrom(from[i], static_cast<ScratchArena*>(nullptr));
}

// Pieces of the pool for the lines of one layout, 16-byte aligned as the lines want them; null
// once it is used up.
struct PoolPieces
{
    // Borrowed from the network, which must keep the pool alive as long as lines use pieces of it.
    float* base;
    std::size_t size;
    std::size_t used = 0;

    void* allocate(std::size_t bytes)
    {
        // Rounded up to whole floats: 10 bytes take 3.
        const std::size_t floats = (bytes + sizeof(float) - 1) / sizeof(float);
        const auto address = reinterpret_cast<std::uintptr_t>(base + used);
        // Floats to skip up to the next 16-byte boundary. An address that ends 8 bytes past one
        // gives (16 - 8) / 4 = 2; an aligned one gives 0.
        const std::size_t pad = ((16 - address % 16) % 16) / sizeof(float);
        // A refused request leaves used unchanged, so a smaller one may still fit afterwards.
        if (base == nullptr || used + pad + floats > size)
            return nullptr;
        float* piece = base + used + pad;
        used += pad + floats;
        return piece;
    }
};

// The line of a tap P holds 2 P samples and at most 108 more (its chunk, mirror and alignment).
// Over a stage of E lines the taps add up to less than (E + Spread) times the stage's share of the
// delay in samples, and the shares of the stages add up to one.
constexpr std::size_t kLineRoom = 2 * SmearNetwork::kSubBlock + 48;

} // namespace

SmearNetwork::SmearNetwork(const SmearNetwork& other)
    : distribution(other.distribution), delay(other.delay), damping(other.damping), spread(other.spread),
      blockLength(other.blockLength), sampleRate(other.sampleRate), stages(other.stages), order(other.order),
      modulationDepth(other.modulationDepth), rebuildPending(other.rebuildPending), feedback(other.feedback),
      feedForwardDepth(other.feedForwardDepth), filters(other.filters), taps(other.taps), lfos(other.lfos),
      feedbackInUse(other.feedbackInUse)
{
    // The copied lines hold their samples themselves; the next layout takes a pool of its own.
    takePool(other.poolFloats);
    // Copying a list need not bring its spare capacity along, and rebuild limits its layout to the
    // capacity of taps, so the full room is reserved again.
    reserveLists();
    copyLines(lines, other.lines);
    copyLines(feedbackLines, other.feedbackLines);
}

// Takes the settings only. The lists start empty in the arena and there is no pool, so restart
// refuses until prepare has run.
SmearNetwork::SmearNetwork(const SmearNetwork& other, ScratchArena* arena)
    : distribution(other.distribution), delay(other.delay), damping(other.damping), spread(other.spread),
      blockLength(other.blockLength), sampleRate(other.sampleRate), stages(other.stages), order(other.order),
      modulationDepth(other.modulationDepth), rebuildPending(other.rebuildPending), feedback(other.feedback),
      feedForwardDepth(other.feedForwardDepth), cloneArena(arena), lines(ArenaAllocator<DelayLine>(arena)),
      filters(ArenaAllocator<OnePoleFilter>(arena)), taps(ArenaAllocator<std::int32_t>(arena)),
      lfos(ArenaAllocator<UnitLfo>(arena)), feedbackLines(ArenaAllocator<DelayLine>(arena))
{
}

std::size_t SmearNetwork::poolSize(float rate, float delayValue)
{
    // A delay that is not finite counts as 0, which leaves the built-in longest delay to set the
    // size. Longer delays enlarge the pool, up to 60 s.
    const double given = std::isfinite(delayValue) ? double(delayValue) : 0.0;
    const double longest = std::min(std::max(static_cast<double>(kLongestDelay), given), 60.0);
    // The bound on the taps with spread at its highest, 1: lines plus one, times the delay in
    // samples. The 2 is there because a line holds twice its tap.
    const double delaySamples = 2.0 * longest * std::max(double(rate), 0.0) * ((1 << kHighestOrder) + 1);
    const std::size_t units = std::size_t(kMostStages) << kHighestOrder;
    return static_cast<std::size_t>(std::ceil(delaySamples)) + units * kLineRoom;
}

void SmearNetwork::takeRoom()
{
    const std::size_t room = poolSize(sampleRate, delay);
    if (poolFloats != room)
    {
        // Made once per rate; the lines laid out in the old pool go with it.
        lines.clear();
        takePool(room);
    }
    reserveLists();
    const std::size_t widest = std::size_t(1) << kHighestOrder;
    // These lines get their storage outside the pool, so a rebuild leaves them alone. The loop
    // only adds what is missing, and preparing again makes no further lines.
    feedbackLines.reserve(widest);
    while (feedbackLines.size() < widest)
    {
        feedbackLines.emplace_back();
        feedbackLines.back().resize(kSubBlock, 2 * kSubBlock, cloneArena);
    }
}

SmearNetwork& SmearNetwork::operator=(const SmearNetwork& other)
{
    if (this == &other)
        return *this;
    // The arena is not taken over: the target goes on allocating where it did before.
    distribution = other.distribution;
    delay = other.delay;
    damping = other.damping;
    spread = other.spread;
    blockLength = other.blockLength;
    sampleRate = other.sampleRate;
    stages = other.stages;
    order = other.order;
    modulationDepth = other.modulationDepth;
    rebuildPending = other.rebuildPending;
    feedback = other.feedback;
    feedForwardDepth = other.feedForwardDepth;
    filters = other.filters;
    taps = other.taps;
    lfos = other.lfos;
    feedbackInUse = other.feedbackInUse;
    if (poolFloats != other.poolFloats)
        takePool(other.poolFloats);
    reserveLists();
    copyLines(lines, other.lines);
    copyLines(feedbackLines, other.feedbackLines);
    return *this;
}

float SmearNetwork::uniform(std::mt19937& generator)
{
    for (;;)
    {
        // Large draws round up to 2^32 as a float: 4294967295 would give exactly 1. Those are
        // drawn again, which keeps the result below 1 and a position inside its slot.
        const float v = static_cast<float>(generator()) * (1.0f / 4294967296.0f);
        if (v < 1.0f)
            return v;
    }
}

void SmearNetwork::takePool(std::size_t floats)
{
    // The old pool goes before the new one is made, so the two are not held together. poolFloats
    // stays 0 until there is memory, which lets restart notice a failed allocation.
    ownPool.reset();
    pool = nullptr;
    poolFloats = 0;
    if (cloneArena != nullptr)
        pool = static_cast<float*>(cloneArena->allocate(floats * sizeof(float)));
    else if (floats != 0)
    {
        // The samples are left uninitialised; rebuild restarts each line it places here so that
        // they are not heard.
        ownPool = std::make_unique_for_overwrite<float[]>(floats);
        pool = ownPool.get();
    }
    if (pool != nullptr)
        poolFloats = floats;
}

void SmearNetwork::reserveLists()
{
    const std::size_t units = std::size_t(kMostStages) << kHighestOrder;
    lines.reserve(units);
    filters.reserve(units);
    taps.reserve(units);
    lfos.reserve(units);
}

// The order matters: the room is worked out from the rate, rebuild needs that room, and the
// feedback lines are matched to the line count last.
void SmearNetwork::prepare(float rate)
{
    sampleRate = rate;
    blockLength = static_cast<std::int32_t>(kSubBlock);
    takeRoom();
    rebuild();
    resizeFeedbackLines();
}

bool SmearNetwork::restart(float rate)
{
    const std::size_t widest = std::size_t(1) << kHighestOrder;
    const std::size_t units = std::size_t(kMostStages) << kHighestOrder;
    // Refuses whatever would need new memory: another rate, a delay that calls for a different
    // pool size, or lists without their full room. Nothing has been changed at this point, so the
    // caller can still prepare instead.
    if (sampleRate != rate || pool == nullptr || poolFloats != poolSize(rate, delay) ||
        feedbackLines.size() != widest || taps.capacity() < units || lines.capacity() < units ||
        filters.capacity() < units || lfos.capacity() < units)
        return false;
    blockLength = static_cast<std::int32_t>(kSubBlock);
    // The lists as a fresh network's, empty in the room they keep.
    lines.clear();
    filters.clear();
    taps.clear();
    lfos.clear();
    rebuild();
    resizeFeedbackLines();
    return true;
}

// Silence by the written marks: the lines' whole lengths are not cleared on the audio thread.
void SmearNetwork::reset()
{
    // Layout, settings and oscillator phases stay; only the sound held in the lines goes.
    for (DelayLine& l : lines)
        l.restart();
    for (DelayLine& l : feedbackLines)
        l.restart();
}

void SmearNetwork::resizeFeedbackLines()
{
    // Every line a layout can use was made when the network was prepared.
    feedbackInUse = std::min(static_cast<std::size_t>(lineCount()), feedbackLines.size());
    for (DelayLine& l : feedbackLines)
        l.restart();
}

void SmearNetwork::rebuild()
{
    const int E = lineCount();
    const int N = std::max(stages, 1);
    const float fs = sampleRate;
    // Taps are spread around the delay in samples. At 48 kHz, 0.1 s and a spread of 0.5, c is 4800
    // and the window runs from 2400 to 7200; a spread of 1 opens it from 0 to 9600.
    const float c = delay * fs;
    const float cl = std::max(c - c * spread, 0.0f);
    const float ch = c * spread + c;
    // Fresh generators at every rebuild: a parameter set always gives the same network.
    std::mt19937 positions(0u);
    std::mt19937 phases(1u);
    // Held to the reserved capacity so that the resizes below do not reallocate.
    const auto units = std::min(static_cast<std::size_t>(E * N), taps.capacity());
    taps.resize(units, 0);
    lines.resize(units);
    filters.resize(units);
    lfos.resize(units);
    // Handing out starts at the front of the pool again, so new lines take over the memory of the
    // old layout and its sound is lost.
    PoolPieces pieces{pool, poolFloats};
    for (int k = 0; k < N; ++k)
    {
        // The stage's share of the delay; the shares add up to 1. Four stages get a quarter each,
        // or 1/15, 2/15, 4/15 and 8/15 when each is to be twice the one before.
        const double r = distribution == 0 ? 1.0 / N : std::pow(2.0, k) / (std::pow(2.0, N) - 1.0);
        const double lo = r * cl;
        const double hi = r * ch;
        const double w = (hi - lo) / E;
        for (int j = 0; j < E; ++j)
        {
            const auto u = static_cast<std::size_t>(k * E + j);
            const double P = lo + j * w + static_cast<double>(uniform(positions)) * w;
            if (u >= units)
                continue;
            taps[u] = static_cast<std::int32_t>(P);
            lines[u] = DelayLine();
            // A tap below one sample is stored as 0 and gets no line or filter; processStage
            // passes that signal on unchanged.
            if (!(P >= 1.0))
                continue;
            // Twice the tap leaves room for modulation, whose swing factor processStage holds to
            // at most 0.5.
            lines[u].resize(kSubBlock, 2u * static_cast<std::uint32_t>(P), &pieces);
            lines[u].setInterpolation(DelayLine::Linear);
            // The pool's samples are not zeroed: the line reads silence until written.
            lines[u].restart();
            // Attenuation at 10 kHz grows with the time spent in the line, so long and short taps
            // lose treble at the same pace. A tap of 4800 at 48 kHz with damping 0.5 gives 0.1 *
            // 0.5 * -80 = -4.
            filters[u].setCoefficient(static_cast<float>(
                onePoleCoefficientForAttenuation(P / fs * damping * -80.0, 10000.0 / static_cast<double>(fs))));
            filters[u].setState(0.0f);
            LFOHelper& lfo = lfos[u].lfo;
            lfo.setSampleRate(fs);
            lfo.phase = 0;
            lfo.table = waveTables[0];
            // Different starting phases keep the lines from swinging together. As uniform stays
            // below 1, the product fits in 32 bits.
            lfo.phase = static_cast<std::uint32_t>(static_cast<double>(uniform(phases)) * 4294967296.0);
        }
    }
}

void SmearNetwork::processStage(int stage, float* const* buffers, std::uint32_t length)
{
    const int E = lineCount();
    for (int j = 0; j < E; ++j)
    {
        const auto u = static_cast<std::size_t>(stage * E + j);
        if (u >= taps.size())
            return;
        const std::int32_t d = taps[u];
        if (d < 1)
            continue;
        double startDelay = d;
        double endDelay = d;
        const float m = modulationDepth;
        if (m > 0.0f)
        {
            const double h = d / static_cast<double>(sampleRate);
            const double cents = static_cast<double>(m) * 0.6931471824645996;
            // The swing is relative to the tap, so a shorter line needs a larger one for the same
            // pitch change. At a depth of 4, a line of 0.1 s gets L = 0.037 and keeps the slow
            // rate of 0.1 Hz.
            double L = 0.0013262911357617695 / h * cents;
            double R = 0.62831855756519062;
            if (L > 0.5)
            {
                // The swing stops at half the tap and the rate rises instead. At a depth of 4, a
                // line of 0.005 s would need L = 0.74; it gets 0.5 and about 0.147 Hz. The two
                // cases meet at L = 0.5, so the rate does not jump there.
                L = 0.5;
                R = std::min(0.0016666666666666668 / h * cents, 251.32741928100586);
            }
            UnitLfo& unit = lfos[u];
            LFOHelper& lfo = unit.lfo;
            lfo.frequency = static_cast<float>(R * 0.15915493866300567);
            // The phase is a 32-bit fraction of a cycle and wraps by overflow; 256 * 16777216 is
            // 2^32. At 0.1 Hz and 48 kHz the step is about 8947.
            lfo.increment = static_cast<std::uint32_t>(lfo.frequency * 256.0f / lfo.sampleRate * 16777216.0f);
            const float first = lfo.valueAt(lfo.phase) * unit.amplitude;
            const float last = lfo.valueAt(lfo.phase + (length + 1) * lfo.increment) * unit.amplitude;
            startDelay = (first * L + 1.0) * d;
            endDelay = (last * L + 1.0) * d;
            // Two increments more than the block: the step the network has always taken.
            lfo.phase += (length + 2) * lfo.increment;
        }
        DelayLine& line = lines[u];
        // Input and output share the buffer, so it must be stored before the read overwrites it.
        // Writing first also lets a tap shorter than the block reach samples of this same block.
        line.write(buffers[j], length);
        line.read(buffers[j], startDelay, endDelay, length);
        line.advance(length);
        filters[u].processLowPass(buffers[j], length);
    }
}

void SmearNetwork::process(ScratchArena& arena, float* const* x, std::uint32_t frames)
{
    const int E = lineCount();
    // A changed line count restarts the feedback lines, so the loop begins silent with the new
    // layout. If too few lines were made, as before prepare, x is returned untouched.
    if (feedbackInUse != static_cast<std::size_t>(E))
        resizeFeedbackLines();
    if (feedbackInUse < static_cast<std::size_t>(E))
        return;
    const ScratchArena::Mark mark = arena.getMark();
    auto** p = static_cast<float**>(arena.allocate(sizeof(float*) * static_cast<std::size_t>(E)));
    auto** q = static_cast<float**>(arena.allocate(sizeof(float*) * static_cast<std::size_t>(E)));
    bool ok = p != nullptr && q != nullptr;
    for (int j = 0; ok && j < E; ++j)
    {
        p[j] = static_cast<float*>(arena.allocate(kSubBlock * sizeof(float)));
        q[j] = static_cast<float*>(arena.allocate(kSubBlock * sizeof(float)));
        ok = p[j] != nullptr && q[j] != nullptr;
    }
    if (!ok)
    {
        arena.restoreMark(mark);
        return;
    }
    const float g = feedback;
    // With a feedforward depth of 1 both gains are equal, which is the allpass form; at 0 the
    // output is the delayed signal alone.
    const float ga = feedback * feedForwardDepth;
    for (std::uint32_t done = 0; done < frames;)
    {
        const std::uint32_t len = std::min(kSubBlock, frames - done);
        for (int j = 0; j < E; ++j)
        {
            // The loop delay is exactly one full sub-block, and len never exceeds that, so all
            // samples needed here were written in earlier passes.
            feedbackLines[static_cast<std::size_t>(j)].read(q[j], kSubBlock, kSubBlock, len);
            float* out = x[j] + done;
            for (std::uint32_t i = 0; i < len; ++i)
            {
                // out still holds the input here, so p must be taken before the next line replaces
                // it. With g and ga at 0.5, an input of 1 and an empty loop, p is 1 and the output
                // 0.5.
                p[j][i] = out[i] - g * q[j][i];
                out[i] = q[j][i] + ga * p[j][i];
            }
        }
        // Done between the feedback read and the stages: the stage lines start silent, while the
        // feedback lines keep their sound and carry it into the new layout.
        if (rebuildPending)
        {
            rebuild();
            rebuildPending = false;
        }
        // Spreads each input over all lines before the first stage, so even a single filled line
        // feeds every delay.
        hadamardTransform(p, len, static_cast<std::uint32_t>(order), true);
        for (int k = 0; k < stages; ++k)
        {
            processStage(k, p, len);
            hadamardTransform(p, len, static_cast<std::uint32_t>(order), true);
        }
        for (int j = 0; j < E; ++j)
        {
            // Stored only after the last stage, so what the next pass reads has been through the
            // whole network.
            feedbackLines[static_cast<std::size_t>(j)].write(p[j], len);
            feedbackLines[static_cast<std::size_t>(j)].advance(len);
        }
        done += len;
    }
    arena.restoreMark(mark);
}

} // namespace zeq
