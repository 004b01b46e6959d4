#pragma once

#include "engine/omblix/OmblixParameters.h"
#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMachineSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

// One channel of the echo: one tape machine whose four read heads are the echo heads.
using OmblixChannel = EchoTapeMachine;

// Head times lie within 0.01..4 s (the tape holds 8 s); anything else, not a number included,
// is brought into that range.
float omblixLimitHeadTime(float seconds) noexcept;

constexpr TapeRowMask omblixRowBit(OmblixParam parameter) noexcept
{
    return TapeRowMask{1} << static_cast<unsigned>(parameter);
}

// The echo's render data: one tape machine per channel beside the values every tape processor
// keeps (TapeProcessorData) and the values the heads share: their pans, their free and synced
// times and the tempo-sync settings. The machine setters write every channel alike; the getters
// read the first record, which always exists.
class OmblixStateData : public TapeMachineSettings<OmblixStateData, OmblixChannel>
{
public:
    static constexpr double wowDepthScale = 0.1;
    static constexpr TapeSettingRows settingRows{omblixRowBit(OmblixParam::NoiseReductionEncoder),
                                                 omblixRowBit(OmblixParam::NoiseReductionDecoder), 0};

    OmblixStateData();
    // Copies everything a render needs, the tapes with their contents included; with an arena (a
    // render clone's) the records are laid there.
    OmblixStateData(const OmblixStateData& other, ScratchArena* arena = nullptr);
    OmblixStateData& operator=(const OmblixStateData&) = delete;
    ~OmblixStateData() override = default;

    // One record per channel (at least one; added ones copy the settings of the first), every
    // machine prepared for the rate with 8 s of tape (none in a state that holds no tape) laid in
    // the arena when there is one, cleared.
    void prepareChannels(double sampleRate, std::size_t channelCount);
    // As a copy of `from` (a state without tape) prepared by prepareChannels, in a state that
    // holds its tapes: only what they were written since is cleared. False when the records or
    // their tapes are not laid out for that rate and channel count.
    bool restartChannelsFrom(const OmblixStateData& from, double sampleRate, int blockSize,
                             std::size_t channelCount) noexcept;
    // Tapes, filters and head positions cleared, fixed generator seeds, dropout timing restarted.
    void resetChannels();
    // Whether the head loops can run: every machine sized.
    bool isReady() const noexcept;

    // The head time of head k in the form in force (synced: multiples of the sync note at the
    // tempo; free: scaled by the multiplier), limited, set on head k of every channel.
    void applyHeadTime(std::size_t k, bool synced, float tempo);
    void applyHeadTimes(bool synced, float tempo);
    // The time head k plays in that form.
    float headTimeFor(std::size_t k, bool synced, float tempo) const noexcept;

    // ----- setters and getters of the echo's own values (the tape settings are the base's) -------
    template <std::size_t K> float getHeadTime() const { return headTimes[K]; }
    template <std::size_t K> float getHeadSyncMultiple() const { return headSyncMultiples[K]; }
    template <std::size_t K> void setHeadLevel(float v) { setLevel(K, v); }
    template <std::size_t K> float getHeadLevel() const { return getLevel(K); }
    template <std::size_t K> void setHeadPan(float v) { setPan(K, v); }
    template <std::size_t K> float getHeadPan() const { return getPan(K); }
    void setLevel(std::size_t k, float v);
    float getLevel(std::size_t k) const;
    void setPan(std::size_t k, float v);
    float getPan(std::size_t k) const;
    float getMultiplier() const { return multiplier; }
    int getSyncNote() const { return syncNote; }
    void setFeedbackHead(int v);
    int getFeedbackHead() const;
    void setPingPongMode(bool v);
    bool getPingPongMode() const;
    void setSpread(float v);
    float getSpread() const;

    // ----- what TapeMachineSettings works on --------------------------------------------------------
    template <typename F> void forEachMachine(F&& f)
    {
        for (OmblixChannel& channel : channels)
            f(channel);
    }
    const OmblixChannel& firstMachine() const { return channels.front(); }

    // ----- fields ------------------------------------------------------------------------------------
    StateVector<OmblixChannel> channels;
    // Gain of each head in output channel 0 (sqrt(1 - pan)) and 1 (sqrt(1 + pan)).
    std::array<std::array<float, 4>, 2> panGains{};
    std::array<float, 4> headTimes{0.25f, 0.5f, 0.75f, 1.0f};
    std::array<float, 4> headSyncMultiples{2.0f, 4.0f, 6.0f, 8.0f};
    float multiplier = 1.0f;
    int syncNote = 22;
    // The element's sync-switch count whose head times this state last applied.
    int syncGeneration = 0;
};

} // namespace zeq
