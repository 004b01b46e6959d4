#include "engine/effects/reverb/SmearNetwork.h"

#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

void copyLines(std::vector<DelayLine>& to, const std::vector<DelayLine>& from)
{
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        to[i].copyFrom(from[i], static_cast<ScratchArena*>(nullptr));
}

} // namespace

SmearNetwork::SmearNetwork(const SmearNetwork& other)
    : distribution(other.distribution), delay(other.delay), damping(other.damping), spread(other.spread),
      blockLength(other.blockLength), sampleRate(other.sampleRate), stages(other.stages), order(other.order),
      modulationDepth(other.modulationDepth), rebuildPending(other.rebuildPending), feedback(other.feedback),
      feedForwardDepth(other.feedForwardDepth), filters(other.filters), taps(other.taps), lfos(other.lfos)
{
    copyLines(lines, other.lines);
    copyLines(feedbackLines, other.feedbackLines);
}

SmearNetwork& SmearNetwork::operator=(const SmearNetwork& other)
{
    if (this == &other)
        return *this;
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
    copyLines(lines, other.lines);
    copyLines(feedbackLines, other.feedbackLines);
    return *this;
}

float SmearNetwork::uniform(std::mt19937& generator)
{
    for (;;)
    {
        const float v = static_cast<float>(generator()) * (1.0f / 4294967296.0f);
        if (v < 1.0f)
            return v;
    }
}

void SmearNetwork::prepare(float rate)
{
    sampleRate = rate;
    blockLength = static_cast<std::int32_t>(kSubBlock);
    rebuild();
    resizeFeedbackLines();
}

void SmearNetwork::reset()
{
    for (DelayLine& l : lines)
        l.clear();
    for (DelayLine& l : feedbackLines)
        l.clear();
}

void SmearNetwork::resizeFeedbackLines()
{
    feedbackLines.resize(static_cast<std::size_t>(lineCount()));
    for (DelayLine& l : feedbackLines)
    {
        l.resize(kSubBlock, 2 * kSubBlock, static_cast<ScratchArena*>(nullptr));
        l.clear();
    }
}

void SmearNetwork::rebuild()
{
    const int E = lineCount();
    const int N = std::max(stages, 1);
    const float fs = sampleRate;
    const float c = delay * fs;
    const float cl = std::max(c - c * spread, 0.0f);
    const float ch = c * spread + c;
    // Fresh generators at every rebuild: a parameter set always gives the same network.
    std::mt19937 positions(0u);
    std::mt19937 phases(1u);
    const auto units = static_cast<std::size_t>(E * N);
    taps.resize(units, 0);
    lines.resize(units);
    filters.resize(units);
    lfos.resize(units);
    for (int k = 0; k < N; ++k)
    {
        const double r = distribution == 0 ? 1.0 / N : std::pow(2.0, k) / (std::pow(2.0, N) - 1.0);
        const double lo = r * cl;
        const double hi = r * ch;
        const double w = (hi - lo) / E;
        for (int j = 0; j < E; ++j)
        {
            const auto u = static_cast<std::size_t>(k * E + j);
            const double P = lo + j * w + static_cast<double>(uniform(positions)) * w;
            taps[u] = static_cast<std::int32_t>(P);
            if (!(P >= 1.0))
                continue;
            lines[u].resize(kSubBlock, 2u * static_cast<std::uint32_t>(P), static_cast<ScratchArena*>(nullptr));
            lines[u].setInterpolation(DelayLine::Linear);
            lines[u].clear();
            filters[u].setCoefficient(static_cast<float>(
                onePoleCoefficientForAttenuation(P / fs * damping * -80.0, 10000.0 / static_cast<double>(fs))));
            filters[u].setState(0.0f);
            LFOHelper& lfo = lfos[u].lfo;
            lfo.setSampleRate(fs);
            lfo.phase = 0;
            lfo.table = waveTables[0];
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
            double L = 0.0013262911357617695 / h * cents;
            double R = 0.62831855756519062;
            if (L > 0.5)
            {
                L = 0.5;
                R = std::min(0.0016666666666666668 / h * cents, 251.32741928100586);
            }
            UnitLfo& unit = lfos[u];
            LFOHelper& lfo = unit.lfo;
            lfo.frequency = static_cast<float>(R * 0.15915493866300567);
            lfo.increment = static_cast<std::uint32_t>(lfo.frequency * 256.0f / lfo.sampleRate * 16777216.0f);
            const float first = lfo.valueAt(lfo.phase) * unit.amplitude;
            const float last = lfo.valueAt(lfo.phase + (length + 1) * lfo.increment) * unit.amplitude;
            startDelay = (first * L + 1.0) * d;
            endDelay = (last * L + 1.0) * d;
            // Two increments more than the block: the step the network has always taken.
            lfo.phase += (length + 2) * lfo.increment;
        }
        DelayLine& line = lines[u];
        line.write(buffers[j], length);
        line.read(buffers[j], startDelay, endDelay, length);
        line.advance(length);
        filters[u].processLowPass(buffers[j], length);
    }
}

void SmearNetwork::process(ScratchArena& arena, float* const* x, std::uint32_t frames)
{
    const int E = lineCount();
    if (feedbackLines.size() != static_cast<std::size_t>(E))
        resizeFeedbackLines();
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
    const float ga = feedback * feedForwardDepth;
    for (std::uint32_t done = 0; done < frames;)
    {
        const std::uint32_t len = std::min(kSubBlock, frames - done);
        for (int j = 0; j < E; ++j)
        {
            feedbackLines[static_cast<std::size_t>(j)].read(q[j], kSubBlock, kSubBlock, len);
            float* out = x[j] + done;
            for (std::uint32_t i = 0; i < len; ++i)
            {
                p[j][i] = out[i] - g * q[j][i];
                out[i] = q[j][i] + ga * p[j][i];
            }
        }
        if (rebuildPending)
        {
            rebuild();
            rebuildPending = false;
        }
        hadamardTransform(p, len, static_cast<std::uint32_t>(order), true);
        for (int k = 0; k < stages; ++k)
        {
            processStage(k, p, len);
            hadamardTransform(p, len, static_cast<std::uint32_t>(order), true);
        }
        for (int j = 0; j < E; ++j)
        {
            feedbackLines[static_cast<std::size_t>(j)].write(p[j], len);
            feedbackLines[static_cast<std::size_t>(j)].advance(len);
        }
        done += len;
    }
    arena.restoreMark(mark);
}

} // namespace zeq
