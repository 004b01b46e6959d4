#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/tape/NoiseReduction.h"
#include "engine/tape/TapePlaybackHead.h"
#include "engine/tape/TapeReadHead.h"
#include "engine/tape/TapeRecordStage.h"
#include "engine/tape/XorAddRandom.h"
#include "utils/render/StateVector.h"
#include "utils/simd/SimdMath.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zeq
{

// How a product builds its tape machine: read heads per group, groups (one speed ring each),
// whether the third tape buffer (ping-pong history) exists, and whether wow keeps running while
// the transport modulation is switched off.
struct TapeLayout
{
    std::size_t headsPerGroup = 2;
    std::size_t groups = 1;
    bool pingPongHistory = false;
    bool wowWithoutTransport = false;
};

// Flanger: two machines per channel with two heads each.
inline constexpr TapeLayout flangerTapeLayout{2, 1, false, false};
// Echo: one machine per channel with four heads.
inline constexpr TapeLayout echoTapeLayout{4, 1, true, false};
// Chorus: eight voices of two heads, each voice with its own speed ring; wow is the chorus.
inline constexpr TapeLayout chorusTapeLayout{2, 8, true, true};

// A machine's tape, histories and speed rings: in a render clone's arena (a voice's), else on the
// heap.
using TapeBuffer = StateVector<double>;

// One simulated tape path: a loop of tape recorded at one point and read back by heads further
// along, with the record stage, optional noise reduction around it, the playback losses and the
// transport's wow, flutter, drift and dropouts. Time runs in samples and 32-sample control steps.
template <TapeLayout Layout = flangerTapeLayout> class TapeMachine
{
public:
    static constexpr std::size_t headsPerGroup = Layout.headsPerGroup;
    static constexpr std::size_t groupCount = Layout.groups;
    static constexpr std::size_t headCount = Layout.headsPerGroup * Layout.groups;
    static constexpr std::uint64_t controlStep = 32;

    static_assert(Layout.headsPerGroup > 0 && Layout.groups > 0);

    TapeMachine()
    {
        headGains.fill(0.0);
        headGains[0] = 1.0;
        const float g = dbToGain(tapeHeadResponseDb(20.0f, 1.0f, 1e-5f, 5e-6f, 1e-4f, 1.82f));
        feedbackCompensation = 1.0f / g;
    }

    // --- preparation and reset -------------------------------------------------------------------

    // 8 s of tape.
    void prepare(double rate, std::uint32_t /*blockSize*/ = 0) { prepareWithTape(rate, defaultTapeLength(rate)); }
    static std::uint64_t defaultTapeLength(double rate) noexcept
    {
        return static_cast<std::uint64_t>(8.0 * static_cast<double>(static_cast<float>(rate)));
    }

    // The same with a tape of `length` samples (0: none, so the machine plays nothing), laid where
    // placeBuffers put the buffers.
    void prepareWithTape(double rate, std::uint64_t length) { prepareStages(rate, length, true); }

    // As a copy of `from` (a machine holding no tape) prepared with prepareWithTape(rate, length)
    // and reset, without clearing whole buffers: only what was written since the last preparation
    // or restart is zeroed. False, nothing changed, when the buffers are not of that length.
    bool restartFrom(const TapeMachine& from, double rate, std::uint64_t length) noexcept
    {
        if (!from.tape.empty() || !from.outputHistory.empty() || !from.pingPongHistory.empty() || length == 0 ||
            bufferLength != length || tape.size() != length || outputHistory.size() != length ||
            (Layout.pingPongHistory && pingPongHistory.size() != length))
            return false;
        for (std::size_t g = 0; g < groupCount; ++g)
            if (!from.speedRing[g].empty() || speedRing[g].size() != length / controlStep)
                return false;
        clearWritten(sampleCounter, stepLead);
        // The buffers (and their places) stay; every other member is the prototype's.
        TapeBuffer keptTape(std::move(tape));
        TapeBuffer keptHistory(std::move(outputHistory));
        TapeBuffer keptPingPong(std::move(pingPongHistory));
        std::array<TapeBuffer, groupCount> keptRings;
        for (std::size_t g = 0; g < groupCount; ++g)
            keptRings[g] = std::move(speedRing[g]);
        *this = from;
        tape = std::move(keptTape);
        outputHistory = std::move(keptHistory);
        pingPongHistory = std::move(keptPingPong);
        for (std::size_t g = 0; g < groupCount; ++g)
            speedRing[g] = std::move(keptRings[g]);
        prepareStages(rate, length, false);
        resetStages();
        return true;
    }

    // prepareWithTape, the buffers resized and cleared or (resize false) kept as they are.
    void prepareStages(double rate, std::uint64_t length, bool resize)
    {
        const double fs = static_cast<double>(static_cast<float>(rate));
        recordStage.prepare(fs);
        for (TapeReadHead& head : readHeads)
            head.setControlRate(static_cast<double>(static_cast<float>(fs) * 0.03125f));
        playbackHead.setSampleRate(fs);
        preEmphasis.setSampleRate(fs);
        deEmphasis.setSampleRate(fs);
        typeBEncoder.setSampleRate(fs);
        typeBDecoder.setSampleRate(fs);
        typeAEncoder.setSampleRate(fs);
        typeADecoder.setSampleRate(fs);
        sampleRate = fs;
        bufferLength = length;
        if (resize)
            resizeBuffers();
        else
            sampleCounter = 0;
        restartDropouts();
        seedGenerators();
        driveCompensation.reset(static_cast<float>(driveCompensationTarget));
        driveLevel.reset(static_cast<float>(drive));
        finishPlaybackSpeed();
    }

    // The buffers taken from the arena from now on (a render clone's); without one they stay where
    // they are. Buffers held elsewhere are given up.
    void placeBuffers(ScratchArena* arena)
    {
        if (arena == nullptr)
            return;
        const auto place = [arena](TapeBuffer& buffer)
        {
            if (buffer.get_allocator().getArena() != arena)
                buffer = TapeBuffer(ArenaAllocator<double>(arena));
        };
        place(tape);
        place(outputHistory);
        place(pingPongHistory);
        for (TapeBuffer& ring : speedRing)
            place(ring);
    }

    // Sizes the tape buffers to bufferLength and each speed ring to bufferLength / 32; all zero.
    void resizeBuffers()
    {
        tape.assign(bufferLength, 0.0);
        outputHistory.assign(bufferLength, 0.0);
        if constexpr (Layout.pingPongHistory)
            pingPongHistory.assign(bufferLength, 0.0);
        for (TapeBuffer& ring : speedRing)
            ring.assign(bufferLength / controlStep, 0.0);
        sampleCounter = 0;
    }

    // Clears buffers, filter states and head positions; transport phases, drift, dropout timing
    // and the compensations carry on.
    void reset()
    {
        resetStages();
        resizeBuffers();
    }

    // Zeroes what the machine wrote in `counter` samples from a start (sample 0, control steps
    // from `lead` on): the buffers read as cleared ones then, at the cost of what was written.
    void clearWritten(std::uint64_t counter, std::uint64_t lead) noexcept
    {
        const std::uint64_t n = std::min<std::uint64_t>(counter + 1, bufferLength);
        for (TapeBuffer* buffer : {&tape, &outputHistory, &pingPongHistory})
            if (buffer->size() >= n)
                std::fill_n(buffer->data(), n, 0.0);
        for (TapeBuffer& ring : speedRing)
        {
            const std::uint64_t size = ring.size();
            if (size == 0)
                continue;
            // A step at every controlStep samples from sample 0, at ring places from lead on.
            const std::uint64_t steps = std::min<std::uint64_t>(counter / controlStep + 2, size);
            const std::uint64_t from = lead % size;
            const std::uint64_t first = std::min<std::uint64_t>(steps, size - from);
            std::fill_n(ring.data() + from, first, 0.0);
            std::fill_n(ring.data(), steps - first, 0.0);
        }
        sampleCounter = 0;
    }

    // reset without the buffers: the filter states and head positions.
    void resetStages()
    {
        recordStage.clearRunningState();
        playbackHead.reset();
        preEmphasis.clear();
        deEmphasis.clear();
        typeBEncoder.reset();
        typeBDecoder.reset();
        typeAEncoder.reset();
        typeADecoder.reset();
        for (TapeReadHead& head : readHeads)
            head.reset();
    }

    // The fixed seeds of the drift and dropout generators; the drift restarts from rest, its
    // first segment drawn at the next control step, so that every seeding sounds alike.
    void seedGenerators() noexcept
    {
        driftStateA = 0x10d67b56;
        driftStateB = 0x21acb647;
        driftTarget = 0x10d63af1 / 4294967296.0;
        driftStart = 0.0;
        driftSlope3 = 0.0;
        driftSlope2 = 0.0;
        driftPhase = 1.0;
        driftValue = 0.0;
        dropoutStateA = 16807;
        dropoutStateB = 0x10d63af1;
    }

    // Restarts the dropout schedule at the current sample with one segment.
    void restartDropouts() noexcept
    {
        dropoutEventLength = dropoutPeriod();
        dropoutEventStart = static_cast<std::int64_t>(sampleCounter);
    }

    // --- settings ---------------------------------------------------------------------------------

    void setNoiseReductionEncoder(int type) noexcept
    {
        encoderType = static_cast<NoiseReductionType>(type);
        switch (type)
        {
        case 1:
            preEmphasis.clear();
            break;
        case 2:
            typeAEncoder.reset();
            break;
        case 3:
            typeBEncoder.reset();
            break;
        default:
            break;
        }
    }

    void setNoiseReductionDecoder(int type) noexcept
    {
        decoderType = static_cast<NoiseReductionType>(type);
        switch (type)
        {
        case 1:
            deEmphasis.clear();
            break;
        case 2:
            typeADecoder.reset();
            break;
        case 3:
            typeBDecoder.reset();
            break;
        default:
            break;
        }
    }

    // The compensation for the drive and the magnetisation settings; the drive and its
    // compensation move together, over 0.1 s once the machine has sounded, so a change of either
    // is heard as the new saturation and never as the drive without its compensation.
    void updateDriveCompensation() noexcept
    {
        const double m = recordStage.getHardness();
        const double R = recordStage.getResistance();
        const double e = 1.0 - (1.0 - 0.2 * m) * (R - 100.0) * 5.005005005005005e-6;
        driveCompensationTarget = std::pow(100.0 * std::tanh(0.01 * drive), e);
        if (sampleRate > 0.0 && hasSounded())
        {
            const auto frames = static_cast<std::int32_t>(0.1 * sampleRate);
            driveCompensation.setTarget(static_cast<float>(driveCompensationTarget), frames);
            driveLevel.setTarget(static_cast<float>(drive), frames);
        }
        else
        {
            driveCompensation.reset(static_cast<float>(driveCompensationTarget));
            driveLevel.reset(static_cast<float>(drive));
        }
    }

    // The playback head's speed. Its losses are steep filters whose coefficients jump with the
    // speed, which their histories do not follow: once the machine has sounded the head glides
    // to the new speed over 0.5 s, as the read heads glide to their new places on the tape, in
    // steps at the ends of blocks, its feedback compensation with it.
    void setPlaybackSpeed(double v) noexcept
    {
        headSpeedLength = 0;
        if (sampleRate > 0.0 && hasSounded() && playbackHead.isEnabled() && v != playbackHead.getSpeed())
        {
            headSpeedFrom = playbackHead.getSpeed();
            headSpeedTo = v;
            headSpeedStart = sampleCounter;
            headSpeedLength = std::max<std::uint64_t>(static_cast<std::uint64_t>(0.5 * sampleRate), 1);
        }
        else
            playbackHead.setSpeed(v);
    }
    double getPlaybackSpeed() const noexcept { return headSpeedLength != 0 ? headSpeedTo : playbackHead.getSpeed(); }

    // Since the preparation or the last reset, a block has been played.
    bool hasSounded() const noexcept { return !readHeads[0].jumpsOnChange(); }

    void updateFeedbackCompensation() noexcept
    {
        const float db = tapeHeadResponseDb(
            20.0f, static_cast<float>(playbackHead.getSpeed()), static_cast<float>(playbackHead.getSpacing()),
            static_cast<float>(playbackHead.getThickness()), static_cast<float>(playbackHead.getAzimuth()),
            static_cast<float>(playbackHead.getWidthRatio()));
        const float g = dbToGain(db);
        feedbackCompensation = static_cast<float>(1.0 / (static_cast<double>(g) + 1e-16));
    }

    // --- transport ----------------------------------------------------------------------------------

    // Once per control step: the drift segment, then one speed-ring entry per phase offset (group).
    void computeSpeedModulation(std::uint64_t step, const float* phaseOffsets, double tapeSpeed,
                                std::size_t count) noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        const double T = static_cast<double>(controlStep) / sampleRate;

        if (driftPhase >= 1.0)
        {
            driftPhase = std::fmod(driftPhase, 1.0);
            driftStart = driftValue;
            driftTarget = static_cast<double>(xorAddDrawUnit(driftStateA, driftStateB));
            driftSlope3 = 3.0 * (driftTarget - driftStart);
            driftSlope2 = 2.0 * (driftStart - driftTarget);
        }
        const double phi = driftPhase;
        driftValue = ((driftSlope2 * phi + driftSlope3) * phi) * phi + driftStart;

        if (count > groupCount)
            count = groupCount;
        double g = 1.0;
        std::uint64_t size = 0;
        std::uint64_t place = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const double o = static_cast<double>(phaseOffsets[i]);
            const double wow = 1.0 + wowDepth * std::sin(twoPi * (o + wowPhase));
            // Without flutter depth its term is a zero, which leaves the sum as it is.
            if (transportEnabled)
                g = (flutterDepth != 0.0 ? wow + flutterDepth * std::sin(twoPi * (o + flutterPhase)) : wow) +
                    driftDepth * driftValue;
            else if constexpr (Layout.wowWithoutTransport)
                g = wow;
            else
                g = 1.0;
            TapeBuffer& ring = speedRing[i];
            if (ring.empty())
                continue;
            // The rings are as long as one another: one division for all.
            if (ring.size() != size)
            {
                size = ring.size();
                place = step % size;
            }
            ring[place] = g * tapeSpeed;
        }
        previousTransportDeviation = transportDeviation;
        transportDeviation = static_cast<float>(g - 1.0);

        wowPhase += T * wowRate;
        driftPhase += T * driftRate;
        flutterPhase += T * flutterRate;
    }

    // Dropout gain 0..1 for sample counter n; advances the dropout schedule and generator.
    [[gnu::always_inline]] double nextDropoutGain(std::uint64_t counter) noexcept
    {
        const auto n = static_cast<std::int64_t>(counter);
        const std::int64_t P = dropoutPeriod();
        if (n == dropoutEventStart + dropoutEventLength)
        {
            const int k1 = dropoutSegments();
            const int k2 = dropoutSegments();
            dropoutEventStart += dropoutEventLength + static_cast<std::int64_t>(k1 < 2 ? 2 : k1) * P;
            dropoutEventLength = static_cast<std::int64_t>(k2 < 2 ? 2 : k2) * P;
        }
        double depth = 0.0;
        if (n >= dropoutEventStart && n < dropoutEventStart + dropoutEventLength)
        {
            if (isSegmentStart(n, P))
            {
                dropoutSegmentStart = n;
                dropoutSegmentEvent = dropoutEventStart;
                dropoutSegmentPeriod = P;
                dropoutStart = dropoutTarget;
                if (n == dropoutEventStart + dropoutEventLength - P)
                    dropoutTarget = 0.0;
                else
                    dropoutTarget = static_cast<double>(xorAddDrawUnit(dropoutStateA, dropoutStateB)) + 0.5;
                const double rate3 = dropoutRate * dropoutRate * dropoutRate;
                dropoutCurve[0] = dropoutStart;
                dropoutCurve[1] = (dropoutTarget - dropoutStart) * rate3;
                dropoutCurve[2] = 3.0 * static_cast<double>(P) / sampleRate;
                dropoutCurve[3] = static_cast<double>(n);
            }
            // No depth: 1 - 0 x depth is 1 whatever the curve (and a gain that is not a number
            // comes out as 1 too).
            if (dropoutDepth == 0.0)
                return 1.0;
            const double tau = (static_cast<double>(n) - dropoutCurve[3]) / sampleRate;
            depth = dropoutCurve[0] + dropoutCurve[1] * tau * tau * (dropoutCurve[2] - 2.0 * tau);
        }
        double gain = 1.0 - dropoutDepth * depth;
        if (gain < 0.0)
            gain = 0.0;
        return gain < 1.0 ? gain : 1.0;
    }

    // The dropout gains of count samples from counter on, as nextDropoutGain gives them one by
    // one, into out at the stride. Between the schedule's points (an event's start and end, a
    // segment's start) nothing advances: such runs go without the per-sample schedule.
    void dropoutGains(std::uint64_t counter, std::uint32_t count, double* out, std::size_t stride) noexcept
    {
        for (std::uint32_t s = 0; s < count;)
        {
            const auto n = static_cast<std::int64_t>(counter + s);
            const std::uint32_t left = count - s;
            if (n < dropoutEventStart)
            {
                // Before the next event: no depth, a gain of 1.
                const std::int64_t gap = dropoutEventStart - n;
                const std::uint32_t run = gap < static_cast<std::int64_t>(left) ? static_cast<std::uint32_t>(gap) : left;
                for (std::uint32_t k = 0; k < run; ++k)
                    out[(s + k) * stride] = 1.0;
                s += run;
                continue;
            }
            out[s * stride] = nextDropoutGain(counter + s);
            ++s;
            // The rest of the segment just started or running, inside the event.
            const std::int64_t P = dropoutPeriod();
            const std::int64_t end = dropoutEventStart + dropoutEventLength;
            if (!(n >= dropoutEventStart && n < end) || dropoutSegmentPeriod != P ||
                dropoutSegmentEvent != dropoutEventStart || n < dropoutSegmentStart ||
                n - dropoutSegmentStart >= P)
                continue;
            const std::int64_t stop = dropoutSegmentStart + P < end ? dropoutSegmentStart + P : end;
            const std::int64_t room = stop - (n + 1);
            const std::uint32_t run =
                room < static_cast<std::int64_t>(count - s) ? static_cast<std::uint32_t>(room > 0 ? room : 0) : count - s;
            if (dropoutDepth == 0.0)
                for (std::uint32_t k = 0; k < run; ++k)
                    out[(s + k) * stride] = 1.0;
            else
                for (std::uint32_t k = 0; k < run; ++k)
                {
                    const double tau = (static_cast<double>(n + 1 + k) - dropoutCurve[3]) / sampleRate;
                    const double depth =
                        dropoutCurve[0] + dropoutCurve[1] * tau * tau * (dropoutCurve[2] - 2.0 * tau);
                    double gain = 1.0 - dropoutDepth * depth;
                    if (gain < 0.0)
                        gain = 0.0;
                    out[(s + k) * stride] = gain < 1.0 ? gain : 1.0;
                }
            s += run;
        }
    }

    // --- per-sample stages ------------------------------------------------------------------------

    template <NoiseReductionType E> double encodeStep(double x) noexcept
    {
        if constexpr (E == NoiseReductionType::BasicPreEmphasis)
        {
            const double y = preEmphasis.evaluate(x);
            preEmphasis.commit();
            return y;
        }
        else if constexpr (E == NoiseReductionType::TypeA)
        {
            const double y = typeAEncoder.encode(x);
            typeAEncoder.commit();
            return y;
        }
        else if constexpr (E == NoiseReductionType::TypeB)
            return typeBEncoder.encode(x);
        else
            return x;
    }

    template <NoiseReductionType D> double decodeStep(double x) noexcept
    {
        if constexpr (D == NoiseReductionType::BasicPreEmphasis)
        {
            const double y = deEmphasis.evaluate(x);
            deEmphasis.commit();
            return y;
        }
        else if constexpr (D == NoiseReductionType::TypeA)
            return typeADecoder.decode(x, typeADecoderSolution);
        else if constexpr (D == NoiseReductionType::TypeB)
            return typeBDecoder.decode(x);
        else
            return x;
    }

    // Index within a group of the head whose position feeds back, or -1 for none. The value
    // headsPerGroup picks the head with the longest delay among those with a gain above 0.
    int selectFeedbackHead() const noexcept
    {
        if (feedbackHead < headsPerGroup)
            return static_cast<int>(feedbackHead);
        if (feedbackHead > headsPerGroup)
            return -1;
        int selected = -1;
        float longest = 0.0f;
        for (std::size_t j = headsPerGroup; j-- > 0;)
        {
            if (headGains[j] > 0.0 && readHeads[j].getDelay() >= static_cast<double>(longest))
            {
                longest = static_cast<float>(readHeads[j].getDelay());
                selected = static_cast<int>(j);
            }
        }
        return selected;
    }

    double headScale() const noexcept
    {
        double sum = 0.0;
        for (std::size_t j = headsPerGroup; j-- > 0;)
            sum += headGains[j];
        return 1.0 / (sum > 1.0 ? sum : 1.0);
    }

    // The first stages of a sample: the input onto tape, attenuated by dropouts while recording applies.
    void writeInput(double x) noexcept
    {
        const std::uint64_t w = sampleCounter % bufferLength;
        tape[w] = x * inputGain;
        const double g = nextDropoutGain(sampleCounter);
        if (recordStage.isEnabled())
            tape[w] = g * tape[w];
    }

    // At the first sample of a control step: the transport modulation, then every head located.
    void controlStepIfDue(double tapeSpeed, const float* phaseOffsets, std::size_t groups) noexcept
    {
        if (sampleCounter % controlStep != 0)
            return;
        const std::uint64_t k = sampleCounter / controlStep + stepLead;
        computeSpeedModulation(k, phaseOffsets, tapeSpeed, groups);
        if (groups > groupCount)
            groups = groupCount;
        // The rings are as long as one another: the step's place on them is worked out once.
        std::uint64_t size = 0;
        std::uint64_t place = 0;
        for (std::size_t g = 0; g < groups; ++g)
        {
            const TapeBuffer& ring = speedRing[g];
            if (ring.empty())
                continue;
            if (ring.size() != size)
            {
                size = ring.size();
                place = k % size;
            }
            for (std::size_t j = headsPerGroup; j-- > 0;)
                readHeads[g * headsPerGroup + j].locateAt(place, ring.data(), size);
        }
    }

    float transportDisplayValue() const noexcept
    {
        const float phase = static_cast<float>(sampleCounter % controlStep);
        return previousTransportDeviation +
               (transportDeviation - previousTransportDeviation) * 0.03125f * phase;
    }

    // Where read head `head` reads at the current sample: the two buffer indices around its
    // ramped position and the weight of the older one.
    struct HeadTap
    {
        std::uint64_t newer;
        std::uint64_t older;
        double fraction;

        double read(const TapeBuffer& buffer) const noexcept
        {
            return (1.0 - fraction) * buffer[newer] + fraction * buffer[older];
        }
    };

    HeadTap headTap(std::size_t head) const noexcept
    {
        const std::uint64_t L = bufferLength;
        const std::uint64_t w = sampleCounter % L;
        // Never ahead of the write position (a head speeding up sharply can overshoot it within a
        // step); the unsigned offset below needs a distance of at least 0.
        const double D = std::max(0.0, readHeads[head].rampPosition(sampleCounter, controlStep));
        const double G = std::floor(D);
        std::uint64_t back = static_cast<std::uint64_t>(G);
        if (back >= L)
            back %= L;
        const std::uint64_t i1 = w >= back ? w - back : w + L - back;
        return {i1, i1 == 0 ? L - 1 : i1 - 1, D - G};
    }

    // The heads of the first `groups` groups read at their ramped positions, weighted, plus the
    // feedback head's reading of the output history. A head of gain or level 0 adds nothing and
    // a feedback gain of 0 feeds nothing back, so neither is read.
    double readHeadsSum(const double* headLevels, double scale, int fbHead, std::size_t groups) const noexcept
    {
        const double root = std::sqrt(static_cast<double>(groups));
        const double feedbackGain = (feedback / root) * static_cast<double>(feedbackCompensation);
        double sum = 0.0;
        if (groups > groupCount)
            groups = groupCount;
        const bool feedsBack = feedbackGain != 0.0;
        for (std::size_t g = 0; g < groups; ++g)
        {
            for (std::size_t j = headsPerGroup; j-- > 0;)
            {
                const double level = headLevels[j] * scale;
                const bool heard = headGains[j] != 0.0 && level != 0.0;
                const bool feeds = feedsBack && static_cast<int>(j) == fbHead;
                if (!heard && !feeds)
                    continue;
                const HeadTap tap = headTap(g * headsPerGroup + j);
                if (heard)
                    sum = sum + (tap.read(tape) * headGains[j]) * level;
                if (feeds)
                    sum = sum + feedbackGain * tap.read(outputHistory);
            }
        }
        return sum;
    }

    // Drive, hiss level, encoder, record stage, decoder, playback head and level compensation;
    // the result is stored in the output history.
    template <NoiseReductionType E, NoiseReductionType D>
    double tapeStages(double sum, std::size_t groups) noexcept
    {
        const double root = std::sqrt(static_cast<double>(groups));
        const double r = 100.0 * simd::tanh(((sum / root) * static_cast<double>(driveLevel.current())) * 0.01);
        const double compensation = static_cast<double>(driveCompensation.current());
        recordStage.setNoiseGain(compensation * noiseGain);
        const double e = encodeStep<E>(r);
        const double m = recordStage.process(e);
        const double d = decodeStep<D>(m);
        const double p = playbackHead.process(d);
        const double o = p / compensation;
        outputHistory[sampleCounter % bufferLength] = o;
        return o;
    }

    void advanceSample() noexcept
    {
        driveCompensation.advance(1);
        driveLevel.advance(1);
        ++sampleCounter;
    }

    void endBlock() noexcept
    {
        for (TapeReadHead& head : readHeads)
            head.setJumpOnChange(false);
        stepPlaybackSpeed();
    }

    // The machine run on its own over a block, in place, at its set speed: every stage of a
    // sample in order, the machine's output written back unscaled. display (may be null) gets
    // the transport deviation per sample.
    template <NoiseReductionType E, NoiseReductionType D>
    void processBlock(float* buffer, std::uint32_t frames, const double* headLevels, float* display,
                      const float* phaseOffsets, std::size_t groups) noexcept
    {
        if (bufferLength == 0 || speedRing[0].empty())
            return;
        if (groups > groupCount)
            groups = groupCount;
        const int fbHead = selectFeedbackHead();
        const double scale = headScale();
        for (std::uint32_t s = 0; s < frames; ++s)
        {
            writeInput(static_cast<double>(buffer[s]));
            controlStepIfDue(speed, phaseOffsets, groups);
            if (display != nullptr)
                display[s] = transportDisplayValue();
            const double sum = readHeadsSum(headLevels, scale, fbHead, groups);
            buffer[s] = static_cast<float>(tapeStages<E, D>(sum, groups));
            advanceSample();
        }
        endBlock();
    }

    // The same with the settings chosen at run time (tests and tools; kernels pick an instance).
    void processBlock(float* buffer, std::uint32_t frames, const double* headLevels, float* display,
                      const float* phaseOffsets, std::size_t groups) noexcept
    {
        dispatch(encoderType, decoderType,
                 [&]<NoiseReductionType E, NoiseReductionType D>()
                 { processBlock<E, D>(buffer, frames, headLevels, display, phaseOffsets, groups); });
    }

    // Calls f.template operator()<E, D>() for the given settings; nothing for codes outside 0..3.
    template <typename F> static bool dispatch(NoiseReductionType e, NoiseReductionType d, F&& f)
    {
        switch (static_cast<int>(e))
        {
        case 0:
            return dispatchDecoder<NoiseReductionType::None>(d, f);
        case 1:
            return dispatchDecoder<NoiseReductionType::BasicPreEmphasis>(d, f);
        case 2:
            return dispatchDecoder<NoiseReductionType::TypeA>(d, f);
        case 3:
            return dispatchDecoder<NoiseReductionType::TypeB>(d, f);
        default:
            return false;
        }
    }

    // --- members (in the machine's order) -----------------------------------------------------

    TapeRecordStage recordStage;
    TapePlaybackHead playbackHead;
    std::array<TapeReadHead, headCount> readHeads{};
    std::array<double, headsPerGroup> headGains{};
    TapeBuffer tape;
    TapeBuffer outputHistory;
    TapeBuffer pingPongHistory;
    std::uint64_t sampleCounter = 0;
    // Control steps the transport runs ahead of the sample counter.
    std::uint64_t stepLead = 0;
    double feedback = static_cast<double>(0.2f);
    std::uint64_t feedbackHead = headsPerGroup;
    double inputGain = 1.0;
    PreEmphasisFilter preEmphasis{10000.0, 2.0};
    DeEmphasisFilter deEmphasis{10000.0, 2.0};
    NoiseReductionTypeB typeBEncoder;
    NoiseReductionTypeB typeBDecoder;
    NoiseReductionTypeA typeAEncoder;
    NoiseReductionTypeA typeADecoder;
    double typeADecoderSolution = 0.0;
    NoiseReductionType encoderType = NoiseReductionType::None;
    NoiseReductionType decoderType = NoiseReductionType::None;
    bool pingPong = false;
    double spreadGain = static_cast<double>(1.4142135f);
    std::uint64_t bufferLength = 0;
    std::array<TapeBuffer, groupCount> speedRing;
    double speed = 1.0;
    double flangeDepth = static_cast<double>(0.005f);
    double relativePosition = 0.0;
    double fadeWidth = static_cast<double>(0.01f);
    double wowDepth = 0.0;
    double wowRate = static_cast<double>(0.1f);
    double flutterDepth = 0.0;
    double flutterRate = 5.0;
    double driftDepth = 0.0;
    double driftRate = 10.0;
    std::int32_t driftStateA = 0;
    std::int32_t driftStateB = 0;
    double driftStart = 0.0;
    double driftTarget = 0.0;
    double driftSlope3 = 0.0;
    double driftSlope2 = 0.0;
    double sampleRate = 0.0;
    bool transportEnabled = true;
    double drive = 1.0;
    double wowPhase = 0.0;
    double flutterPhase = 0.0;
    double driftPhase = 1.0;
    double driftValue = 0.0;
    std::int32_t dropoutStateA = 0;
    std::int32_t dropoutStateB = 0;
    double dropoutStart = 0.0;
    double dropoutTarget = 0.0;
    double dropoutCurve[4] = {}; // start, slope factor, 3 x segment duration, segment start
    double dropoutDepth = 0.0;
    double dropoutRate = 10.0;
    std::int64_t dropoutEventStart = 0;
    std::int64_t dropoutEventLength = 0;
    // The dropout segment last started: its sample, its event's start and its period (0: none).
    std::int64_t dropoutSegmentStart = 0;
    std::int64_t dropoutSegmentEvent = 0;
    std::int64_t dropoutSegmentPeriod = 0;
    float lfoRate = 0.1f;
    float lfoPhase = 0.0f;
    float lfoPhaseOffset = 0.0f;
    float lfoShape = 0.0f;
    float lfoSymmetry = 0.0f;
    float lfoSwing = 0.0f;
    float previousTransportDeviation = 0.0f;
    float transportDeviation = 0.0f;
    LinearRamp driveCompensation{0.0f};
    double driveCompensationTarget = 1.0;
    // The drive the record stage is given: `drive`, ramped with its compensation.
    LinearRamp driveLevel{1.0f};
    // The playback head's glide to a new speed: from, to, the sample it started at and its length
    // (0: none).
    double headSpeedFrom = 1.0;
    double headSpeedTo = 1.0;
    std::uint64_t headSpeedStart = 0;
    std::uint64_t headSpeedLength = 0;
    bool feedbackCompensationEnabled = true;
    float feedbackCompensation = 1.0f;
    double noiseGain = 0.0001;

private:
    // The playback head's speed where its glide has got to, geometrically between the two speeds.
    void stepPlaybackSpeed() noexcept
    {
        if (headSpeedLength == 0)
            return;
        const std::uint64_t elapsed = sampleCounter - headSpeedStart;
        if (elapsed >= headSpeedLength)
            finishPlaybackSpeed();
        else
            playbackHead.setSpeed(headSpeedFrom * std::pow(headSpeedTo / headSpeedFrom, static_cast<double>(elapsed) /
                                                                                        static_cast<double>(headSpeedLength)));
        if (feedbackCompensationEnabled && playbackHead.isEnabled())
            updateFeedbackCompensation();
    }

    void finishPlaybackSpeed() noexcept
    {
        if (headSpeedLength == 0)
            return;
        headSpeedLength = 0;
        playbackHead.setSpeed(headSpeedTo);
    }

    // Samples per dropout segment; at least one, so a rate at or above the sample rate (or not a
    // number) cannot stall the schedule or divide by zero.
    std::int64_t dropoutPeriod() noexcept
    {
        // Asked every sample: the division only when a rate changed.
        if (sampleRate == periodSampleRate && dropoutRate == periodDropoutRate)
            return periodSamples;
        const double q = sampleRate / dropoutRate;
        periodSampleRate = sampleRate;
        periodDropoutRate = dropoutRate;
        if (!(q >= 1.0))
            periodSamples = 1;
        else if (q > 9.0e15)
            periodSamples = static_cast<std::int64_t>(9.0e15);
        else
            periodSamples = static_cast<std::int64_t>(q);
        return periodSamples;
    }

    // The rates dropoutPeriod last divided and its result.
    double periodSampleRate = std::numeric_limits<double>::quiet_NaN();
    double periodDropoutRate = std::numeric_limits<double>::quiet_NaN();
    std::int64_t periodSamples = 1;

    // Whether sample n of the current dropout event starts a segment ((n - start) % P == 0).
    // Within the segment last started in this event at this period, only its end starts the
    // next: no division.
    bool isSegmentStart(std::int64_t n, std::int64_t P) const noexcept
    {
        const std::int64_t since = n - dropoutSegmentStart;
        if (dropoutSegmentPeriod == P && dropoutSegmentEvent == dropoutEventStart && since > 0 && since <= P)
            return since == P;
        return (n - dropoutEventStart) % P == 0;
    }

    int dropoutSegments() noexcept
    {
        const float u = xorAddDrawUnit(dropoutStateA, dropoutStateB);
        return static_cast<int>(u * 10.0f + 5.0f);
    }

    template <NoiseReductionType E, typename F> static bool dispatchDecoder(NoiseReductionType d, F& f)
    {
        switch (static_cast<int>(d))
        {
        case 0:
            f.template operator()<E, NoiseReductionType::None>();
            return true;
        case 1:
            f.template operator()<E, NoiseReductionType::BasicPreEmphasis>();
            return true;
        case 2:
            f.template operator()<E, NoiseReductionType::TypeA>();
            return true;
        case 3:
            f.template operator()<E, NoiseReductionType::TypeB>();
            return true;
        default:
            return false;
        }
    }
};

// The machines the products use.
using FlangerTapeMachine = TapeMachine<flangerTapeLayout>;
using EchoTapeMachine = TapeMachine<echoTapeLayout>;
using ChorusTapeMachine = TapeMachine<chorusTapeLayout>;

extern template class TapeMachine<flangerTapeLayout>;
extern template class TapeMachine<echoTapeLayout>;
extern template class TapeMachine<chorusTapeLayout>;

} // namespace zeq
