#pragma once

#include "engine/tape/TapeLaneRunner.h"
#include "engine/parameters/TempoSync.h"
#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "engine/wendrel/WendrelState.h"
#include "utils/render/ScratchArena.h"
#include "utils/render/TransportInfo.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/Vector.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// What the kernel reads and writes on the processor element besides its render state: what
// every tape kernel does (the tempo followed while synced, the sync switch, the display feed)
// and the flange position.
struct WendrelKernelFields : TapeKernelFields
{
    // Flange position of the first channel in -1..1, for the editor's display.
    std::atomic<float> flangePosition{0.0f};
};

// The LFO wave in about -0.99..0.99: phase p in cycles, offset b, shape c (towards square above
// 0, sharper below), symmetry d and swing e (long and short cycles alternating).
float tapeLfoWaveform(float p, float b, float c, float d, float e) noexcept;

// Manual-mode output gains from the machine's position and fade width; they sum to 1 and
// both are 0.5 away from the ends of the range.
double tapeCrossfadeGainFirst(const FlangerTapeMachine& machine) noexcept;
double tapeCrossfadeGainSecond(const FlangerTapeMachine& machine) noexcept;

namespace wendrel_detail
{

inline constexpr double headLevels[2] = {1.0, 1.0};
inline constexpr float phaseOffsets[1] = {0.0f};
inline constexpr std::size_t groups = 1;

// The LFO's flange position for a phase, the wave scaled by inversePeak into 0..1.
inline double lfoPosition(const FlangerTapeMachine& m, float phase, float inversePeak) noexcept
{
    const float v = tapeLfoWaveform(phase, m.lfoPhaseOffset, m.lfoShape, m.lfoSymmetry, m.lfoSwing);
    return static_cast<double>(v * inversePeak + 1.0f) * 0.5;
}

inline float lfoInversePeak(const FlangerTapeMachine& m) noexcept
{
    return 1.0f / tapeLfoWaveform(0.25f, 0.0f, m.lfoShape, 0.0f, 0.0f);
}

// The tape speed that puts the flanged machine's main head at the delay its position asks for.
inline double flangedSpeed(const FlangerTapeMachine& m) noexcept
{
    const double d0 = m.readHeads[0].getDelay();
    const double sd0 = m.readHeads[0].getTargetDistance();
    const double lo = d0 - m.flangeDepth;
    const double hi = d0 + m.flangeDepth;
    double x = (hi - lo) * m.relativePosition + lo;
    if (!(x <= hi)) // also a position that is not a number
        x = hi;
    if (x < lo)
        x = lo;
    return sd0 / x;
}

// The LFO phase after a block of n samples from startPhase.
inline float lfoPhaseAfter(float startPhase, std::uint32_t n, float increment) noexcept
{
    // Kept within two cycles (the swing pattern's period): an ever-growing single-precision
    // phase would lose its increment after some minutes and stop the LFO.
    float next = startPhase + static_cast<float>(n) * increment;
    if (!(next >= 0.0f && next < 2.0f))
    {
        next = std::fmod(next, 2.0f);
        if (next < 0.0f)
            next += 2.0f;
        if (!(next >= 0.0f && next < 2.0f))
            next = 0.0f;
    }
    return next;
}

inline float lfoIncrement(const FlangerTapeMachine& m) noexcept
{
    return static_cast<float>(static_cast<double>(m.lfoRate) / m.sampleRate);
}

// One machine over a block in place. The reference machine runs at its set speed; the flanged
// one gets, at every control step, the speed that puts its main head at the wanted delay.
template <NoiseReductionType E, NoiseReductionType D, bool Lfo, bool Flanged>
void machineLoop(FlangerTapeMachine& m, float* buffer, std::uint32_t n, float* display) noexcept
{
    constexpr std::uint64_t step = FlangerTapeMachine::controlStep;
    const float increment = lfoIncrement(m);
    const int fbHead = m.selectFeedbackHead();
    const double scale = m.headScale();
    float inversePeak = 1.0f;
    if constexpr (Lfo)
        inversePeak = lfoInversePeak(m);

    const float startPhase = m.lfoPhase;
    float phase = startPhase;
    for (std::uint32_t s = 0; s < n; ++s)
    {
        m.writeInput(static_cast<double>(buffer[s]));
        if constexpr (Lfo)
        {
            m.relativePosition = lfoPosition(m, phase, inversePeak);
            phase += increment;
        }
        if (m.sampleCounter % step == 0)
        {
            double speedArgument = m.speed;
            if constexpr (Flanged)
                speedArgument = flangedSpeed(m);
            m.controlStepIfDue(speedArgument, phaseOffsets, groups);
        }
        display[s] = m.transportDisplayValue();
        const double sum = m.readHeadsSum(headLevels, scale, fbHead, groups);
        const double o = m.template tapeStages<E, D>(sum, groups);
        if constexpr (Lfo)
            buffer[s] = static_cast<float>(o * 0.5);
        else if constexpr (Flanged)
            buffer[s] = static_cast<float>(o * tapeCrossfadeGainSecond(m));
        else
            buffer[s] = static_cast<float>(o * tapeCrossfadeGainFirst(m));
        m.advanceSample();
    }

    m.lfoPhase = lfoPhaseAfter(startPhase, n, increment);
    m.endBlock();
}

// Channels whose machines run side by side at a SIMD level: two with AVX2 (four machines),
// else one.
inline std::size_t laneChannels(SimdLevel level) noexcept
{
    const std::size_t machines = simdLaneCount(level);
    return machines >= 4 ? machines / 2 : 1;
}

inline constexpr std::size_t maxLaneChannels = maxTapeLanes / 2;

// The product's part of the lane loop: the LFO (only its values at control steps and at the
// block's end are ever read, so only those are computed), the flanged machines' speed and the
// output gains. Machine 2c is channel c's reference machine, 2c + 1 its flanged one.
template <bool Lfo> struct LaneHooks
{
    struct Oscillator
    {
        float startPhase = 0.0f;
        float phase = 0.0f;
        float increment = 0.0f;
        float inversePeak = 1.0f;
        std::uint32_t at = 0; // the sample phase belongs to
    };

    LaneHooks(FlangerTapeMachine* const* m, std::size_t count) noexcept : machines(m), machineCount(count)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            Oscillator& o = lfo[i];
            o.startPhase = machines[i]->lfoPhase;
            o.phase = o.startPhase;
            o.increment = lfoIncrement(*machines[i]);
            if constexpr (Lfo)
                o.inversePeak = lfoInversePeak(*machines[i]);
        }
    }

    // The running phase as the per-sample loop holds it at sample s.
    float phaseAt(std::size_t i, std::uint32_t s) noexcept
    {
        Oscillator& o = lfo[i];
        for (; o.at < s; ++o.at)
            o.phase += o.increment;
        return o.phase;
    }

    double speed(std::size_t i, std::uint32_t s) noexcept
    {
        FlangerTapeMachine& m = *machines[i];
        if (i % 2 == 0)
            return m.speed; // its position is read only after the block
        if constexpr (Lfo)
            m.relativePosition = lfoPosition(m, phaseAt(i, s), lfo[i].inversePeak);
        return flangedSpeed(m);
    }

    double outputGain(std::size_t i) const noexcept
    {
        if constexpr (Lfo)
            return 0.5;
        const FlangerTapeMachine& m = *machines[i];
        return i % 2 == 1 ? tapeCrossfadeGainSecond(m) : tapeCrossfadeGainFirst(m);
    }

    // After the block: the position of its last sample and the phase moved on by n samples.
    void finish(std::uint32_t n) noexcept
    {
        for (std::size_t i = 0; i < machineCount; ++i)
        {
            FlangerTapeMachine& m = *machines[i];
            if constexpr (Lfo)
                if (n > 0)
                    m.relativePosition = lfoPosition(m, phaseAt(i, n - 1), lfo[i].inversePeak);
            m.lfoPhase = lfoPhaseAfter(lfo[i].startPhase, n, lfo[i].increment);
        }
    }

    FlangerTapeMachine* const* machines;
    std::size_t machineCount;
    Oscillator lfo[maxTapeLanes];
};

} // namespace wendrel_detail

template <NoiseReductionType E, NoiseReductionType D, bool Lfo>
void processReference(FlangerTapeMachine& machine, float* buffer, std::uint32_t n, float* display) noexcept
{
    wendrel_detail::machineLoop<E, D, Lfo, false>(machine, buffer, n, display);
}

template <NoiseReductionType E, NoiseReductionType D, bool Lfo>
void processFlanged(FlangerTapeMachine& machine, float* buffer, std::uint32_t n, float* display) noexcept
{
    wendrel_detail::machineLoop<E, D, Lfo, true>(machine, buffer, n, display);
}

// Both machines of one channel on buffer in place; copy holds n floats for the flanged
// machine's input; display ends up with the flanged machine's transport deviation.
template <NoiseReductionType E, NoiseReductionType D, bool Lfo>
void processWendrelChannel(WendrelChannel& channel, float* buffer, std::uint32_t n, float* display,
                           float* copy) noexcept
{
    vecCopy(n, buffer, copy);
    processReference<E, D, Lfo>(channel.reference, buffer, n, display);
    processFlanged<E, D, Lfo>(channel.flanged, copy, n, display);
    if (channel.phaseInvert != 0)
        vecScale(n, copy, -1.0f);
    vecAdd(n, copy, buffer);
}

// Up to two channels (wendrel_detail::maxLaneChannels) with all their machines as the lanes of
// the active SIMD level; false, touching nothing, when the lanes cannot run this block (then
// each channel goes through processWendrelChannel). display, when not null, ends up with the last
// channel's flanged machine's deviation; copies holds one buffer of n floats per channel.
template <NoiseReductionType E, NoiseReductionType D, bool Lfo>
bool processWendrelChannelLanes(WendrelChannel* channels, std::size_t count, float* const* buffers,
                                std::uint32_t n, float* display, float* const* copies) noexcept
{
    if (count == 0 || count > wendrel_detail::maxLaneChannels)
        return false;
    FlangerTapeMachine* machines[maxTapeLanes];
    const float* inputs[maxTapeLanes];
    float* outputs[maxTapeLanes];
    float* displays[maxTapeLanes] = {};
    for (std::size_t c = 0; c < count; ++c)
    {
        machines[2 * c] = &channels[c].reference;
        machines[2 * c + 1] = &channels[c].flanged;
        inputs[2 * c] = buffers[c];
        inputs[2 * c + 1] = buffers[c];
        outputs[2 * c] = buffers[c];
        outputs[2 * c + 1] = copies[c];
    }
    displays[2 * count - 1] = display;
    wendrel_detail::LaneHooks<Lfo> hooks(machines, 2 * count);
    if (!runTapeLanes<flangerTapeLayout, E, D>(machines, 2 * count, inputs, outputs, displays, n,
                                                wendrel_detail::headLevels, wendrel_detail::phaseOffsets,
                                                wendrel_detail::groups, hooks))
        return false;
    hooks.finish(n);
    for (std::size_t c = 0; c < count; ++c)
    {
        if (channels[c].phaseInvert != 0)
            vecScale(n, copies[c], -1.0f);
        vecAdd(n, copies[c], buffers[c]);
    }
    return true;
}

// One block: tempo follow and phase re-sync, the dry path delayed by the base delay, both
// machines per channel, mix and output gains, the flange position and the display feed.
// buffers holds one buffer per channel record; with bufferCount below the record count only
// those channels are processed. Does nothing when the state is not prepared.
template <NoiseReductionType E, NoiseReductionType D, bool Lfo>
void processWendrelKernel(WendrelKernelFields& element, float sampleRate, const TransportInfo& transport,
                          ScratchArena& arena, WendrelStateData& state, std::uint32_t n,
                          float* const* buffers, std::size_t bufferCount) noexcept
{
    if (!state.isReady())
        return;
    const bool synced = element.syncToHost.load(std::memory_order_relaxed);

    if (synced && transport.tempo != element.tempo.load(std::memory_order_relaxed))
    {
        element.tempo.store(transport.tempo, std::memory_order_relaxed);
        float rate = (transport.tempo * oneSixtieth) / state.lfoRateValue;
        if (!std::isfinite(rate) || rate < 0.0f) // a rate value of 0 read from a file, say
            rate = 0.0f;
        for (WendrelChannel& channel : state.channels)
        {
            channel.reference.lfoRate = rate;
            channel.flanged.lfoRate = rate;
        }
    }

    if (transport.positionChanged != 0)
    {
        const float beatsPerCycle =
            synced ? state.lfoRateValue
                   : (element.tempo.load(std::memory_order_relaxed) / state.lfoRateValue) * oneSixtieth;
        if (beatsPerCycle > 0.0f && std::isfinite(beatsPerCycle))
        {
            float phase = static_cast<float>(std::fmod(transport.playPosition / beatsPerCycle, 1.0));
            if (phase < 0.0f) // before the song start
                phase += 1.0f;
            if (!(phase >= 0.0f && phase < 1.0f))
                phase = 0.0f;
            for (WendrelChannel& channel : state.channels)
            {
                channel.reference.lfoPhase = phase;
                channel.flanged.lfoPhase = phase;
            }
        }
    }

    ScopedArenaMark mark(arena);
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    float* display = static_cast<float*>(arena.allocate(bytes));
    // Channels are processed a group at a time: one at the scalar level, as many as the lanes
    // hold otherwise.
    const SimdLevel level = activeSimdLevel();
    const bool lanes = level != SimdLevel::Scalar;
    const std::size_t group = wendrel_detail::laneChannels(level);
    float* dry[wendrel_detail::maxLaneChannels] = {};
    float* copies[wendrel_detail::maxLaneChannels] = {};
    for (std::size_t k = 0; k < group; ++k)
    {
        dry[k] = static_cast<float*>(arena.allocate(bytes));
        copies[k] = static_cast<float*>(arena.allocate(bytes));
    }

    const double dryDelay = static_cast<double>(state.baseDelay * sampleRate);
    const std::size_t count = bufferCount < state.channels.size() ? bufferCount : state.channels.size();
    for (std::size_t first = 0; first < count; first += group)
    {
        const std::size_t used = count - first < group ? count - first : group;
        // The dry path is written before it is read, so the delay may be shorter than the block.
        for (std::size_t k = 0; k < used; ++k)
            state.delayDry(first + k, buffers[first + k], dry[k], n, dryDelay);
        if (!lanes || !processWendrelChannelLanes<E, D, Lfo>(&state.channels[first], used, buffers + first,
                                                                    n, display, copies))
            for (std::size_t k = 0; k < used; ++k)
                processWendrelChannel<E, D, Lfo>(state.channels[first + k], buffers[first + k], n, display,
                                                 copies[k]);
        for (std::size_t k = 0; k < used; ++k)
            state.mixWetAndDry(buffers[first + k], dry[k], n);
    }

    element.flangePosition.store(
        static_cast<float>(2.0 * state.channels.front().flanged.relativePosition - 1.0),
        std::memory_order_relaxed);

    if (count != 0)
        element.monitor.push(display, n);
}

// Runs the instance chosen by the first channel's flange mode and its reference machine's
// encoder and decoder; false (buffers untouched) for a type outside 0..3.
bool runWendrelKernel(WendrelKernelFields& element, float sampleRate, const TransportInfo& transport,
                      ScratchArena& arena, WendrelStateData& state, std::uint32_t n, float* const* buffers,
                      std::size_t bufferCount) noexcept;

} // namespace zeq
