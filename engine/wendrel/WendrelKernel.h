#pragma once

#include "engine/parameters/TempoSync.h"
#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "engine/wendrel/WendrelState.h"
#include "utils/render/ScratchArena.h"
#include "utils/render/TransportInfo.h"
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

// One machine over a block in place. The reference machine runs at its set speed; the flanged
// one gets, at every control step, the speed that puts its main head at the wanted delay.
template <NoiseReductionType E, NoiseReductionType D, bool Lfo, bool Flanged>
void machineLoop(FlangerTapeMachine& m, float* buffer, std::uint32_t n, float* display) noexcept
{
    constexpr std::uint64_t step = FlangerTapeMachine::controlStep;
    const float increment = static_cast<float>(static_cast<double>(m.lfoRate) / m.sampleRate);
    const int fbHead = m.selectFeedbackHead();
    const double scale = m.headScale();
    float inversePeak = 1.0f;
    if constexpr (Lfo)
        inversePeak = 1.0f / tapeLfoWaveform(0.25f, 0.0f, m.lfoShape, 0.0f, 0.0f);

    const float startPhase = m.lfoPhase;
    float phase = startPhase;
    for (std::uint32_t s = 0; s < n; ++s)
    {
        m.writeInput(static_cast<double>(buffer[s]));
        if constexpr (Lfo)
        {
            const float v = tapeLfoWaveform(phase, m.lfoPhaseOffset, m.lfoShape, m.lfoSymmetry, m.lfoSwing);
            m.relativePosition = static_cast<double>(v * inversePeak + 1.0f) * 0.5;
            phase += increment;
        }
        if (m.sampleCounter % step == 0)
        {
            double speedArgument = m.speed;
            if constexpr (Flanged)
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
                speedArgument = sd0 / x;
            }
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
    m.lfoPhase = next;
    m.endBlock();
}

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
    float* dry = static_cast<float*>(arena.allocate(bytes));
    float* copy = static_cast<float*>(arena.allocate(bytes));

    const double dryDelay = static_cast<double>(state.baseDelay * sampleRate);
    const std::size_t count = bufferCount < state.channels.size() ? bufferCount : state.channels.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        float* b = buffers[i];
        state.delayDry(i, b, dry, n, dryDelay);
        processWendrelChannel<E, D, Lfo>(state.channels[i], b, n, display, copy);
        state.mixWetAndDry(b, dry, n);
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
