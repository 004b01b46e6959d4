#pragma once

#include "engine/tape/TapeLaneKernels.h"
#include "engine/tape/TapeLaneState.h"
#include "engine/tape/TapeMachine.h"

#include <cstddef>
#include <cstdint>

namespace zeq
{

// Runs several tape machines over one block side by side, as the lanes of the active SIMD
// level (packs of four with AVX2, two at the baseline), each machine exactly as its own loop
// would: per sample the tape write with dropouts, the heads' reading with feedback, drive, the
// encoder E, the record stage, the decoder D, the playback head and the compensation. Control
// steps (transport modulation, head location), dropouts, hiss and ramps stay the machines'
// own scalar code.
//
// Hooks tell the product's part of the loop:
//   double speed(std::size_t machine, std::uint32_t sample): the tape speed handed to the
//       transport modulation at a control step that falls on that sample of the block;
//   double outputGain(std::size_t machine): the block's gain on the machine's output;
//   optionally const float* phaseOffsets(std::size_t machine): that machine's own phase offsets
//       (one per group) in place of the shared ones;
//   optionally const double* headLevels(std::size_t machine): that machine's own head levels
//       (one per head of a group) in place of the shared ones;
//   optionally double readLead(std::size_t machine) and double farthestRead(std::size_t machine):
//       samples by which every head reads nearer the write position, and the largest distance
//       it reads at (a short tape's far end);
//   optionally bool pingPong() and void pingPongWeights(std::size_t machine, double& tape,
//       double& echo): ping-pong for every machine of the call: the feedback comes from the
//       ping-pong history (which records the feedback head's reading of the output history, the
//       echo) and the output is tape x the machine's result + echo x the echo, unscaled.
//
// Heads that no machine hears (gain or level 0) and that feed nothing back (no feedback head, or
// a feedback gain of 0) are not read: they add nothing.
//
// inputs and outputs hold one buffer per machine (an output may be its input); displays one
// per machine or null, each filled with the machine's transport deviation per sample.
// Returns false, touching nothing, when the lanes cannot run this block: at the scalar level,
// or when the machines are unprepared, out of step with one another within a control step, or
// differ in the record stage's, noise gate's or playback head's switches. The caller then runs
// its scalar loop.
template <TapeLayout L, NoiseReductionType E, NoiseReductionType D, typename Hooks>
bool runTapeLanes(TapeMachine<L>* const* machines, std::size_t count, const float* const* inputs,
                  float* const* outputs, float* const* displays, std::uint32_t n, const double* headLevels,
                  const float* phaseOffsets, std::size_t groups, Hooks& hooks) noexcept;

namespace tape_lane_detail
{

// The phase offsets of machine i: the hooks' own when they give them, else the shared ones.
template <typename Hooks>
const float* phaseOffsetsOf(Hooks& hooks, std::size_t i, const float* shared) noexcept
{
    if constexpr (requires { hooks.phaseOffsets(i); })
        return hooks.phaseOffsets(i);
    else
        return shared;
}

template <typename Hooks>
const double* headLevelsOf(Hooks& hooks, std::size_t i, const double* shared) noexcept
{
    if constexpr (requires { hooks.headLevels(i); })
        return hooks.headLevels(i);
    else
        return shared;
}

template <typename Hooks> double readLeadOf(Hooks& hooks, std::size_t i) noexcept
{
    if constexpr (requires { hooks.readLead(i); })
        return hooks.readLead(i);
    else
        return 0.0;
}

// Beyond any tape; the largest distance the vector floor takes.
inline constexpr double unboundedRead = 4503599627370496.0;

template <typename Hooks> double farthestReadOf(Hooks& hooks, std::size_t i) noexcept
{
    if constexpr (requires { hooks.farthestRead(i); })
        return hooks.farthestRead(i);
    else
        return unboundedRead;
}

template <typename Hooks> bool pingPongOf(Hooks& hooks) noexcept
{
    if constexpr (requires { hooks.pingPong(); })
        return hooks.pingPong();
    else
        return false;
}

template <typename Hooks> void pingPongWeightsOf(Hooks& hooks, std::size_t i, double& tape, double& echo) noexcept
{
    if constexpr (requires { hooks.pingPongWeights(i, tape, echo); })
        hooks.pingPongWeights(i, tape, echo);
    else
    {
        tape = 1.0;
        echo = 0.0;
    }
}

template <TapeLayout L>
bool lanesCanRun(TapeMachine<L>* const* machines, std::size_t count, bool pingPong) noexcept
{
    const TapeMachine<L>& first = *machines[0];
    for (std::size_t i = 0; i < count; ++i)
    {
        const TapeMachine<L>& m = *machines[i];
        if (m.bufferLength == 0 || m.tape.size() != m.bufferLength || m.outputHistory.size() != m.bufferLength)
            return false;
        if (pingPong && m.pingPongHistory.size() != m.bufferLength)
            return false;
        for (const TapeBuffer& ring : m.speedRing)
            if (ring.empty())
                return false;
        if (m.sampleCounter % TapeMachine<L>::controlStep != first.sampleCounter % TapeMachine<L>::controlStep)
            return false;
        if (m.recordStage.isEnabled() != first.recordStage.isEnabled() ||
            m.recordStage.getNoiseGate() != first.recordStage.getNoiseGate() ||
            m.playbackHead.isEnabled() != first.playbackHead.isEnabled())
            return false;
    }
    return true;
}

// What a lane takes from the hooks besides the machine.
struct LaneSettings
{
    const double* headLevels = nullptr;
    double outputGain = 1.0;
    double readLead = 0.0;
    double farthestRead = unboundedRead;
    bool pingPong = false;
    double tapeWeight = 1.0;
    double echoWeight = 0.0;
};

template <typename Hooks>
LaneSettings laneSettingsOf(Hooks& hooks, std::size_t i, const double* sharedLevels, bool pingPong) noexcept
{
    LaneSettings s;
    s.headLevels = headLevelsOf(hooks, i, sharedLevels);
    s.outputGain = hooks.outputGain(i);
    s.readLead = readLeadOf(hooks, i);
    s.farthestRead = farthestReadOf(hooks, i);
    s.pingPong = pingPong;
    if (pingPong)
        pingPongWeightsOf(hooks, i, s.tapeWeight, s.echoWeight);
    return s;
}

// Lane l of the pack from machine m: stages, block constants and the heads' fixed values. In
// ping-pong a head's weight is its gain x the head scale, as the ping-pong loop weighs it.
template <TapeLayout L, NoiseReductionType E, NoiseReductionType D>
void loadLane(TapeLanePack& p, std::size_t l, TapeMachine<L>& m, const LaneSettings& settings,
              std::size_t groups) noexcept
{
    const double* headLevels = settings.headLevels;
    const double outputGain = settings.outputGain;
    TapeLaneAccess::load(p.record, l, m.recordStage);
    TapeLaneAccess::load(p.head, l, m.playbackHead);
    if constexpr (E == NoiseReductionType::BasicPreEmphasis)
        TapeLaneAccess::load(p.preEmphasis, l, m.preEmphasis);
    else if constexpr (E == NoiseReductionType::TypeA)
        TapeLaneAccess::load(p.typeAEncoder, l, m.typeAEncoder, 0.0);
    else if constexpr (E == NoiseReductionType::TypeB)
        TapeLaneAccess::load(p.typeBEncoder, l, m.typeBEncoder);
    if constexpr (D == NoiseReductionType::BasicPreEmphasis)
        TapeLaneAccess::load(p.deEmphasis, l, m.deEmphasis);
    else if constexpr (D == NoiseReductionType::TypeA)
        TapeLaneAccess::load(p.typeADecoder, l, m.typeADecoder, m.typeADecoderSolution);
    else if constexpr (D == NoiseReductionType::TypeB)
        TapeLaneAccess::load(p.typeBDecoder, l, m.typeBDecoder);

    const double root = std::sqrt(static_cast<double>(groups));
    p.groupRoot = root;
    p.inputGain.v[l] = m.inputGain;
    p.noiseGain.v[l] = m.noiseGain;
    p.feedbackGain.v[l] = (m.feedback / root) * static_cast<double>(m.feedbackCompensation);
    p.outputGain.v[l] = outputGain;
    p.tape[l] = m.tape.data();
    p.history[l] = m.outputHistory.data();
    p.length[l] = m.bufferLength;
    p.write[l] = m.sampleCounter % m.bufferLength;
    p.headLead.v[l] = settings.readLead;
    p.headFarthest.v[l] = settings.farthestRead;
    p.pingPong = settings.pingPong;
    p.pingPongHistory[l] = settings.pingPong ? m.pingPongHistory.data() : nullptr;
    p.tapeWeight.v[l] = settings.tapeWeight;
    p.echoWeight.v[l] = settings.echoWeight;

    constexpr std::size_t perGroup = TapeMachine<L>::headsPerGroup;
    const int fbHead = m.selectFeedbackHead();
    const double scale = m.headScale();
    const bool feedbackHeard = settings.pingPong || p.feedbackGain.v[l] != 0.0;
    std::size_t h = 0;
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t j = perGroup; j-- > 0; ++h)
        {
            if (settings.pingPong)
            {
                p.headGain[h].v[l] = m.headGains[j] * scale;
                p.headLevel[h].v[l] = 1.0;
            }
            else
            {
                p.headGain[h].v[l] = m.headGains[j];
                p.headLevel[h].v[l] = headLevels[j] * scale;
            }
            if (p.headGain[h].v[l] != 0.0 && p.headLevel[h].v[l] != 0.0)
                p.headHeard[h] = true;
            const bool feeds = static_cast<int>(j) == fbHead;
            p.headFeedback[h].v[l] = feeds ? 1.0 : 0.0;
            if (feeds && feedbackHeard)
                p.headFeedsBack[h] = true;
        }
    p.headCount = h;
}

template <TapeLayout L, NoiseReductionType E, NoiseReductionType D>
void storeLane(const TapeLanePack& p, std::size_t l, TapeMachine<L>& m, std::uint32_t n) noexcept
{
    TapeLaneAccess::store(p.record, l, m.recordStage);
    TapeLaneAccess::store(p.head, l, m.playbackHead, n);
    if constexpr (E == NoiseReductionType::BasicPreEmphasis)
        TapeLaneAccess::store(p.preEmphasis, l, m.preEmphasis);
    else if constexpr (E == NoiseReductionType::TypeA)
    {
        double unused = 0.0;
        TapeLaneAccess::store(p.typeAEncoder, l, m.typeAEncoder, unused);
    }
    else if constexpr (E == NoiseReductionType::TypeB)
        TapeLaneAccess::store(p.typeBEncoder, l, m.typeBEncoder);
    if constexpr (D == NoiseReductionType::BasicPreEmphasis)
        TapeLaneAccess::store(p.deEmphasis, l, m.deEmphasis);
    else if constexpr (D == NoiseReductionType::TypeA)
        TapeLaneAccess::store(p.typeADecoder, l, m.typeADecoder, m.typeADecoderSolution);
    else if constexpr (D == NoiseReductionType::TypeB)
        TapeLaneAccess::store(p.typeBDecoder, l, m.typeBDecoder);
}

// One pack of `used` machines (the kernel's width or fewer) over the block.
template <TapeLayout L, NoiseReductionType E, NoiseReductionType D, typename Hooks>
void runPack(const TapeLaneKernels& kernels, TapeMachine<L>* const* machines, std::size_t first,
             std::size_t used, const float* const* inputs, float* const* outputs, float* const* displays,
             std::uint32_t n, const double* headLevels, const float* phaseOffsets, std::size_t groups,
             Hooks& hooks) noexcept
{
    using Machine = TapeMachine<L>;
    constexpr std::uint64_t stepLength = Machine::controlStep;
    const std::size_t width = kernels.width;

    TapeLanePack pack;
    const bool pingPong = pingPongOf(hooks);
    for (std::size_t l = 0; l < width; ++l)
    {
        // Spare lanes compute copies of the first machine; nothing of them is stored.
        const std::size_t source = l < used ? l : 0;
        loadLane<L, E, D>(pack, l, *machines[first + source],
                          laneSettingsOf(hooks, first + source, headLevels, pingPong), groups);
    }
    pack.used = used;
    pack.head.used = used;
    const bool recording = pack.record.enabled;
    const TapeLaneKernels::Chunk chunk = kernels.machine[static_cast<int>(E)][static_cast<int>(D)];

    alignas(32) double input[tapeLaneSubBlock * maxTapeLanes];
    alignas(32) double dropout[tapeLaneSubBlock * maxTapeLanes];
    alignas(32) double hiss[tapeLaneSubBlock * maxTapeLanes];
    alignas(32) double compensation[tapeLaneSubBlock * maxTapeLanes];
    alignas(32) double drive[tapeLaneSubBlock * maxTapeLanes];
    alignas(32) double output[tapeLaneSubBlock * maxTapeLanes];
    // The spare lanes' tape input is computed but never stored: it stays at 0 (never a stale
    // value that could be slow to compute with), and only what their solves read copies lane 0.
    for (std::uint32_t s = 0; s < tapeLaneSubBlock; ++s)
        for (std::size_t l = used; l < width; ++l)
        {
            input[s * maxTapeLanes + l] = 0.0;
            dropout[s * maxTapeLanes + l] = 0.0;
        }
    pack.input = input;
    pack.dropoutGain = dropout;
    pack.hiss = hiss;
    pack.compensation = compensation;
    pack.drive = drive;
    pack.output = output;

    for (std::uint32_t start = 0; start < n; start += tapeLaneSubBlock)
    {
        const std::uint32_t length = n - start < tapeLaneSubBlock ? n - start : tapeLaneSubBlock;

        // What the machines' own scalar code gives per sample: input, dropout gain, hiss and
        // the drive and compensation ramps (advanced here, as the loop advances them). The hiss of all lanes
        // at once where their pink rows are in step.
        bool hissDrawn = !recording;
        bool hissOfAllLanes = false;
        if (recording)
        {
            TapeRecordStage* stages[maxTapeLanes] = {};
            for (std::size_t l = 0; l < used; ++l)
                stages[l] = &machines[first + l]->recordStage;
            hissDrawn = TapeLaneAccess::drawHiss(stages, used, length, hiss);
            hissOfAllLanes = hissDrawn;
        }
        for (std::size_t l = 0; l < width; ++l)
        {
            const std::size_t source = l < used ? l : 0;
            Machine& m = *machines[first + source];
            const float* in = inputs[first + source] + start;
            if (l >= used)
            {
                // The hiss of all lanes at once fills them already.
                if (!hissOfAllLanes)
                    for (std::uint32_t s = 0; s < length; ++s)
                        hiss[s * maxTapeLanes + l] = hiss[s * maxTapeLanes];
                for (std::uint32_t s = 0; s < length; ++s)
                {
                    const std::size_t row = s * maxTapeLanes;
                    compensation[row + l] = compensation[row];
                    drive[row + l] = drive[row];
                }
                continue;
            }
            // Each source on its own (they share no state), so that the plain ones run as
            // plain loops.
            for (std::uint32_t s = 0; s < length; ++s)
                input[s * maxTapeLanes + l] = static_cast<double>(in[s]);
            m.dropoutGains(m.sampleCounter, length, dropout + l, maxTapeLanes);
            if (!hissDrawn)
                for (std::uint32_t s = 0; s < length; ++s)
                    hiss[s * maxTapeLanes + l] = static_cast<double>(m.recordStage.drawHiss());
            else if (!recording)
                for (std::uint32_t s = 0; s < length; ++s)
                    hiss[s * maxTapeLanes + l] = 0.0;
            // A ramp at its end holds its value (advancing it changes nothing).
            if (m.driveCompensation.isRamping() || m.driveLevel.isRamping())
                for (std::uint32_t s = 0; s < length; ++s)
                {
                    compensation[s * maxTapeLanes + l] = static_cast<double>(m.driveCompensation.current());
                    m.driveCompensation.advance(1);
                    drive[s * maxTapeLanes + l] = static_cast<double>(m.driveLevel.current());
                    m.driveLevel.advance(1);
                }
            else
            {
                const double held = static_cast<double>(m.driveCompensation.current());
                const double level = static_cast<double>(m.driveLevel.current());
                for (std::uint32_t s = 0; s < length; ++s)
                {
                    compensation[s * maxTapeLanes + l] = held;
                    drive[s * maxTapeLanes + l] = level;
                }
            }
        }

        for (std::uint32_t at = 0; at < length;)
        {
            const std::uint64_t phase = machines[first]->sampleCounter % stepLength;
            const std::uint32_t left = length - at;
            const auto toStep = static_cast<std::uint32_t>(stepLength - phase);
            const std::uint32_t count = left < toStep ? left : toStep;
            for (std::size_t l = 0; l < used; ++l)
            {
                Machine& m = *machines[first + l];
                if (phase == 0)
                    m.controlStepIfDue(hooks.speed(first + l, start + at),
                                       phaseOffsetsOf(hooks, first + l, phaseOffsets), groups);
                std::size_t h = 0;
                for (std::size_t g = 0; g < groups; ++g)
                    for (std::size_t j = Machine::headsPerGroup; j-- > 0; ++h)
                    {
                        const TapeReadHead& head = m.readHeads[g * Machine::headsPerGroup + j];
                        pack.headDelta[h].v[l] = head.getEndDistance() - head.getStartDistance();
                        pack.headStart[h].v[l] = (head.getStartDistance() + 1.0) * static_cast<double>(stepLength);
                    }
                if (float* display = displays != nullptr ? displays[first + l] : nullptr)
                {
                    const float previous = m.previousTransportDeviation;
                    const float change = m.transportDeviation - previous;
                    for (std::uint32_t s = 0; s < count; ++s)
                        display[start + at + s] =
                            previous + change * 0.03125f * static_cast<float>(phase + s);
                }
            }
            for (std::size_t l = used; l < width; ++l)
                for (std::size_t h = 0; h < pack.headCount; ++h)
                {
                    pack.headDelta[h].v[l] = pack.headDelta[h].v[0];
                    pack.headStart[h].v[l] = pack.headStart[h].v[0];
                }
            pack.stepPhase = static_cast<std::uint32_t>(phase);
            chunk(pack, at, count);
            for (std::size_t l = 0; l < used; ++l)
                machines[first + l]->sampleCounter += count;
            at += count;
        }

        for (std::size_t l = 0; l < used; ++l)
        {
            float* out = outputs[first + l] + start;
            for (std::uint32_t s = 0; s < length; ++s)
                out[s] = static_cast<float>(output[s * maxTapeLanes + l]);
        }
    }

    for (std::size_t l = 0; l < used; ++l)
    {
        Machine& m = *machines[first + l];
        storeLane<L, E, D>(pack, l, m, n);
        m.endBlock();
    }
}

} // namespace tape_lane_detail

template <TapeLayout L, NoiseReductionType E, NoiseReductionType D, typename Hooks>
bool runTapeLanes(TapeMachine<L>* const* machines, std::size_t count, const float* const* inputs,
                  float* const* outputs, float* const* displays, std::uint32_t n, const double* headLevels,
                  const float* phaseOffsets, std::size_t groups, Hooks& hooks) noexcept
{
    static_assert(TapeMachine<L>::headCount <= maxTapeLaneHeads);
    const TapeLaneKernels* kernels = tapeLaneKernelsFor(activeSimdLevel());
    if (kernels == nullptr || count == 0 ||
        !tape_lane_detail::lanesCanRun(machines, count, tape_lane_detail::pingPongOf(hooks)))
        return false;
    if (groups > TapeMachine<L>::groupCount)
        groups = TapeMachine<L>::groupCount;
    // Every pack runs at the level's width, a part-filled one too: with AVX2 two lanes cost no
    // more than at the baseline, whose floor and loads are dearer.
    for (std::size_t first = 0; first < count; first += kernels->width)
    {
        const std::size_t used = count - first < kernels->width ? count - first : kernels->width;
        tape_lane_detail::runPack<L, E, D>(*kernels, machines, first, used, inputs, outputs, displays, n,
                                           headLevels, phaseOffsets, groups, hooks);
    }
    return true;
}

// The machine's own block (TapeMachine::processBlock) for several machines at once, each at its
// set speed with its output unscaled; false as runTapeLanes.
template <TapeLayout L, NoiseReductionType E, NoiseReductionType D>
bool processTapeBlockLanes(TapeMachine<L>* const* machines, std::size_t count, float* const* buffers,
                           float* const* displays, std::uint32_t n, const double* headLevels,
                           const float* phaseOffsets, std::size_t groups) noexcept
{
    struct OwnSpeed
    {
        TapeMachine<L>* const* machines;
        double speed(std::size_t i, std::uint32_t) const noexcept { return machines[i]->speed; }
        double outputGain(std::size_t) const noexcept { return 1.0; }
    } hooks{machines};
    return runTapeLanes<L, E, D>(machines, count, buffers, buffers, displays, n, headLevels, phaseOffsets,
                                 groups, hooks);
}

} // namespace zeq
