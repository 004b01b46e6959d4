#pragma once

#include "engine/omblix/OmblixState.h"
#include "engine/tape/TapeLaneRunner.h"
#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/Vector.h"

#include <algorithm>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// What the echo's block reads and writes on the processor element besides its render state:
// what every tape kernel does (the tempo, the sync switch, the display feed) and the count of
// sync switches, by which a state sees that its head times need applying again.
struct OmblixKernelFields : TapeKernelFields
{
    std::atomic<int> syncSwitchCount{0};
};

namespace omblix_detail
{

inline constexpr float phaseOffsets[1] = {0.0f};
inline constexpr std::size_t groups = 1;
inline constexpr double unitLevels[OmblixChannel::headsPerGroup] = {1.0, 1.0, 1.0, 1.0};

// The ping-pong output's weights of the tape's result and of the echo: the even channel Q v + P y,
// the odd one Q y + P v, with P the spread gain and Q = sqrt(2 - P^2).
inline void pingPongWeights(const OmblixChannel& m, bool odd, double& tape, double& echo) noexcept
{
    const double P = m.spreadGain;
    const double Q = std::sqrt(std::max(0.0, 2.0 - P * P));
    tape = odd ? Q : P;
    echo = odd ? P : Q;
}

// The echo's part of the lane loop: each channel at its own speed with its own pan row, in
// ping-pong with its side's weights. Machine k is channel first + k.
struct LaneHooks
{
    double speed(std::size_t i, std::uint32_t) const noexcept { return machines[i]->speed; }
    double outputGain(std::size_t) const noexcept { return 1.0; }
    const double* headLevels(std::size_t i) const noexcept { return pingPongMode ? unitLevels : pans[i]; }
    bool pingPong() const noexcept { return pingPongMode; }
    void pingPongWeights(std::size_t i, double& tape, double& echo) const noexcept
    {
        omblix_detail::pingPongWeights(*machines[i], (first + i) % 2 == 1, tape, echo);
    }

    OmblixChannel* machines[maxTapeLanes] = {};
    double pans[maxTapeLanes][OmblixChannel::headsPerGroup] = {};
    std::size_t first = 0;
    bool pingPongMode = false;
};

} // namespace omblix_detail

// Normal mode, one channel over a block in place: the input onto tape, the four heads by level
// and this channel's pan, the feedback head's reading of the output, and the sum through the
// tape's record path (drive, encoder E, record stage, decoder D, playback head). monitor gets
// the transport deviation per sample. Does nothing on an unprepared machine.
template <NoiseReductionType E, NoiseReductionType D>
void omblixHeadLoop(OmblixChannel& m, float* samples, std::uint32_t n, const float* panGains,
                    float* monitor) noexcept
{
    if (m.bufferLength == 0 || m.speedRing[0].empty())
        return;
    const int fbHead = m.selectFeedbackHead();
    const double scale = m.headScale();
    double pans[OmblixChannel::headsPerGroup];
    for (std::size_t j = 0; j < OmblixChannel::headsPerGroup; ++j)
        pans[j] = static_cast<double>(panGains[j]);
    for (std::uint32_t s = 0; s < n; ++s)
    {
        m.writeInput(static_cast<double>(samples[s]));
        m.controlStepIfDue(m.speed, omblix_detail::phaseOffsets, omblix_detail::groups);
        monitor[s] = m.transportDisplayValue();
        const double sum = m.readHeadsSum(pans, scale, fbHead, omblix_detail::groups);
        samples[s] = static_cast<float>(m.template tapeStages<E, D>(sum, omblix_detail::groups));
        m.advanceSample();
    }
    m.endBlock();
}

// Ping-pong mode, one channel: as the normal loop without pans, but the feedback comes from the
// ping-pong history (the feedback head's earlier reading of the output, so twice its delay) and
// the output weighs the tape's result y against the feedback head's reading v of the output by
// the spread: the even channel Q v + P y, the odd one Q y + P v, with P the spread gain and
// Q = sqrt(2 - P^2). input and output may be different buffers.
template <NoiseReductionType E, NoiseReductionType D, bool Odd>
void omblixPingPongLoop(OmblixChannel& m, const float* input, float* output, std::uint32_t n,
                        float* monitor) noexcept
{
    if (m.bufferLength == 0 || m.speedRing[0].empty() || m.pingPongHistory.size() != m.bufferLength)
        return;
    const int fbHead = m.selectFeedbackHead();
    const double scale = m.headScale();
    const double feedbackGain = m.feedback * static_cast<double>(m.feedbackCompensation);
    const double P = m.spreadGain;
    const double Q = std::sqrt(std::max(0.0, 2.0 - P * P));
    for (std::uint32_t s = 0; s < n; ++s)
    {
        m.writeInput(static_cast<double>(input[s]));
        m.controlStepIfDue(m.speed, omblix_detail::phaseOffsets, omblix_detail::groups);
        monitor[s] = m.transportDisplayValue();
        double sum = 0.0;
        double v = 0.0;
        for (std::size_t j = OmblixChannel::headsPerGroup; j-- > 0;)
        {
            // A head of weight 0 that is not the feedback head adds nothing: it is not read.
            const double weight = m.headGains[j] * scale;
            const bool feeds = static_cast<int>(j) == fbHead;
            if (weight == 0.0 && !feeds)
                continue;
            const OmblixChannel::HeadTap tap = m.headTap(j);
            if (weight != 0.0)
                sum = sum + tap.read(m.tape) * weight;
            if (feeds)
            {
                sum = sum + tap.read(m.pingPongHistory) * feedbackGain;
                v = tap.read(m.outputHistory);
            }
        }
        const std::uint64_t w = m.sampleCounter % m.bufferLength;
        const double y = m.template tapeStages<E, D>(sum, omblix_detail::groups);
        m.pingPongHistory[w] = v;
        output[s] = static_cast<float>(Odd ? Q * y + P * v : Q * v + P * y);
        m.advanceSample();
    }
    m.endBlock();
}

// Up to maxTapeLanes channels, first .. first + count - 1, as the lanes of the active SIMD level,
// in normal mode (each channel with the pan row of its index) or ping-pong (with the weights of
// its side); inputs and outputs hold one buffer per channel (ping-pong: the mean of the inputs
// for all). False, touching nothing, when the lanes cannot run this block (then each channel goes
// through its loop). monitor ends up with the last channel's trace.
template <NoiseReductionType E, NoiseReductionType D>
bool processOmblixChannelLanes(OmblixStateData& state, std::size_t first, std::size_t count,
                               const float* const* inputs, float* const* outputs, std::uint32_t n, float* monitor,
                               bool pingPong) noexcept
{
    if (count == 0 || count > maxTapeLanes || first + count > state.channels.size())
        return false;
    omblix_detail::LaneHooks hooks;
    hooks.first = first;
    hooks.pingPongMode = pingPong;
    float* displays[maxTapeLanes] = {};
    for (std::size_t k = 0; k < count; ++k)
    {
        hooks.machines[k] = &state.channels[first + k];
        const auto& row = state.panGains[(first + k) % 2];
        for (std::size_t j = 0; j < OmblixChannel::headsPerGroup; ++j)
            hooks.pans[k][j] = static_cast<double>(row[j]);
    }
    displays[count - 1] = monitor;
    return runTapeLanes<echoTapeLayout, E, D>(hooks.machines, count, inputs, outputs, displays, n,
                                              omblix_detail::unitLevels, omblix_detail::phaseOffsets,
                                              omblix_detail::groups, hooks);
}

namespace omblix_detail
{

// Channels a pack of lanes takes at the active level; one at the scalar level.
inline std::size_t laneGroup(SimdLevel level) noexcept
{
    const std::size_t lanes = level != SimdLevel::Scalar ? simdLaneCount(level) : 1;
    return lanes == 0 || lanes > maxTapeLanes ? 1 : lanes;
}

} // namespace omblix_detail

// One block of normal mode: per channel record the dry copy, the head loop with the channel's
// pan row (records beyond the second alternate between the rows), then wet and dry mixed;
// the last record's transport deviation goes to the display.
template <NoiseReductionType E, NoiseReductionType D>
void omblixNormalBlock(OmblixKernelFields& element, ScratchArena& arena, OmblixStateData& state,
                       std::uint32_t n, float* const* buffers, std::size_t count) noexcept
{
    ScopedArenaMark mark(arena);
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    const SimdLevel level = activeSimdLevel();
    const std::size_t group = omblix_detail::laneGroup(level);
    float* dry[maxTapeLanes] = {};
    for (std::size_t k = 0; k < group; ++k)
        if ((dry[k] = static_cast<float*>(arena.allocate(bytes))) == nullptr)
            return;
    float* monitor = static_cast<float*>(arena.allocate(bytes));
    if (monitor == nullptr)
        return;
    for (std::size_t first = 0; first < count; first += group)
    {
        const std::size_t used = count - first < group ? count - first : group;
        for (std::size_t k = 0; k < used; ++k)
            vecCopy(n, buffers[first + k], dry[k]);
        if (level == SimdLevel::Scalar ||
            !processOmblixChannelLanes<E, D>(state, first, used, buffers + first, buffers + first, n, monitor, false))
            for (std::size_t k = 0; k < used; ++k)
                omblixHeadLoop<E, D>(state.channels[first + k], buffers[first + k], n,
                                     state.panGains[(first + k) % 2].data(), monitor);
        for (std::size_t k = 0; k < used; ++k)
            state.mixWetAndDry(buffers[first + k], dry[k], n);
    }
    element.monitor.push(monitor, n);
}

// One block of ping-pong mode: every record hears the mean of the input channels (the one
// channel of a mono bus undivided); even records take the even loop, odd ones the odd loop.
template <NoiseReductionType E, NoiseReductionType D>
void omblixPingPongBlock(OmblixKernelFields& element, ScratchArena& arena, OmblixStateData& state,
                         std::uint32_t n, float* const* buffers, std::size_t count) noexcept
{
    ScopedArenaMark mark(arena);
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    const SimdLevel level = activeSimdLevel();
    const std::size_t group = omblix_detail::laneGroup(level);
    float* dry[maxTapeLanes] = {};
    for (std::size_t k = 0; k < group; ++k)
        if ((dry[k] = static_cast<float*>(arena.allocate(bytes))) == nullptr)
            return;
    float* mono = static_cast<float*>(arena.allocate(bytes));
    float* monitor = static_cast<float*>(arena.allocate(bytes));
    if (mono == nullptr || monitor == nullptr)
        return;
    vecCopy(n, buffers[0], mono);
    if (count > 1)
    {
        vecAdd(n, buffers[1], mono);
        vecScale(n, mono, 0.5f);
    }
    const float* monoInputs[maxTapeLanes];
    for (const float*& input : monoInputs)
        input = mono;
    for (std::size_t first = 0; first < count; first += group)
    {
        const std::size_t used = count - first < group ? count - first : group;
        for (std::size_t k = 0; k < used; ++k)
            vecCopy(n, buffers[first + k], dry[k]);
        if (level == SimdLevel::Scalar ||
            !processOmblixChannelLanes<E, D>(state, first, used, monoInputs, buffers + first, n, monitor, true))
            for (std::size_t k = 0; k < used; ++k)
            {
                const std::size_t i = first + k;
                if (i % 2 == 1)
                    omblixPingPongLoop<E, D, true>(state.channels[i], mono, buffers[i], n, monitor);
                else
                    omblixPingPongLoop<E, D, false>(state.channels[i], mono, buffers[i], n, monitor);
            }
        for (std::size_t k = 0; k < used; ++k)
            state.mixWetAndDry(buffers[first + k], dry[k], n);
    }
    element.monitor.push(monitor, n);
}

// One block or slice: the head times applied again when the tempo moved under the sync lock or
// the lock was switched, then the routine of the first record's encoder, decoder and mode.
// buffers holds one buffer per channel; only min(bufferCount, records) are processed. False,
// buffers untouched, when the state is not prepared or a type is outside 0..3.
bool runOmblixBlock(OmblixKernelFields& element, float tempo, ScratchArena& arena, OmblixStateData& state,
                    std::uint32_t n, float* const* buffers, std::size_t bufferCount) noexcept;

} // namespace zeq
