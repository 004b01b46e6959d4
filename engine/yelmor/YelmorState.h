#pragma once

#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMachineSettings.h"
#include "engine/yelmor/YelmorParameters.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// One channel of the chorus: a tape machine whose eight head groups are the voices (head 0 of a
// group heard at the base delay, head 1 tapping the feedback at the delay), each voice with its
// own travel ring, and the number of voices in use.
struct YelmorChannel : ChorusTapeMachine
{
    static constexpr std::size_t maxVoices = ChorusTapeMachine::groupCount;
    static constexpr std::size_t minVoices = 2;

    YelmorChannel();

    // The machine for the rate with 0.12 s of tape (twice the longest base delay; none without
    // withTape) laid in the arena when there is one, cleared.
    void prepareChorus(double sampleRate, ScratchArena* arena, bool withTape);

    // Voice i's latency head and delay head.
    TapeReadHead& latencyHead(std::size_t voice) noexcept { return readHeads[voice * headsPerGroup]; }
    TapeReadHead& delayHead(std::size_t voice) noexcept { return readHeads[voice * headsPerGroup + 1]; }
    const TapeReadHead& delayHead(std::size_t voice) const noexcept
    {
        return readHeads[voice * headsPerGroup + 1];
    }

    std::uint64_t voices = maxVoices;
};

// Samples of tape a chorus channel keeps at a rate.
std::uint64_t yelmorTapeLength(double sampleRate) noexcept;

// The voice phase offsets of one channel: offset i of `voices` is fmod(2^(i / voices) + spread
// offset - 1, 1), in single precision.
void yelmorPhaseOffsets(std::size_t voices, float spreadOffset, float* offsets) noexcept;

// The row bit of a parameter, for the changed signals a setter asks for.
constexpr TapeRowMask yelmorRowBit(YelmorParam p) noexcept
{
    return TapeRowMask{1} << static_cast<unsigned>(p);
}

class YelmorStateData;
using YelmorMachineSettings = TapeMachineSettings<YelmorStateData, ChorusTapeMachine>;

// The chorus's render data: one record per channel beside the values every tape processor keeps
// (TapeProcessorData) and the settings they share (TapeMachineSettings), and the stereo spread.
// The setters write every channel, so all channels hold the same settings; the getters read the
// first record, which always exists.
class YelmorStateData : public YelmorMachineSettings
{
public:
    static constexpr TapeSettingRows settingRows{yelmorRowBit(YelmorParam::NoiseReductionEncoder),
                                                 yelmorRowBit(YelmorParam::NoiseReductionDecoder),
                                                 yelmorRowBit(YelmorParam::WowMod)};

    YelmorStateData();
    // Copies everything a render needs, the tapes and the dry delay lines included, so a copy
    // sounds the same.
    // With an arena (a render clone's) the records are laid there.
    YelmorStateData(const YelmorStateData& other, ScratchArena* arena = nullptr);
    YelmorStateData& operator=(const YelmorStateData&) = delete;
    ~YelmorStateData() override = default;

    // One record per channel (at least one; added ones copy the first, voices and settings
    // included), machines and dry delays rebuilt and cleared.
    void prepareChannels(double sampleRate, int blockSize, std::size_t channelCount);
    // Tapes, filters and dry delays cleared, fixed generator seeds, dropout timing restarted.
    // As a copy of `from` (a state without tape) prepared by prepareChannels, in a state that
    // holds its tapes: only what they were written since is cleared, the dry lines restart by
    // their marks. False when the records or lines are not laid out for that rate, block and
    // channel count.
    bool restartChannelsFrom(const YelmorStateData& from, double sampleRate, int blockSize,
                             std::size_t channelCount) noexcept;
    void resetChannels();
    // Whether a kernel can run: machines sized and one dry delay per channel.
    bool isReady() const noexcept;

    // ----- the chorus's own setters and getters (the others are the bases') -------------------
    // A new voice count resets the channels (their tapes start from silence).
    void setVoices(int v);
    int getVoices() const;
    // The delay heads' time (seconds): where the feedback taps the output.
    void setDelay(float v);
    float getDelay() const;
    void setSpread(float v);
    float getSpread() const;
    // The base delay, 0.01 s instead of 0.06 s: the latency heads and the dry path follow.
    void setLowLatencyMode(bool v);
    bool getLowLatencyMode() const;

    // What the shared settings write and read.
    template <typename F> void forEachMachine(F&& f)
    {
        for (YelmorChannel& channel : channels)
            f(static_cast<ChorusTapeMachine&>(channel));
    }
    const ChorusTapeMachine& firstMachine() const { return channels.front(); }

    // ----- fields ------------------------------------------------------------------------------
    StateVector<YelmorChannel> channels;
    float spread = 1.0f;
};

} // namespace zeq
