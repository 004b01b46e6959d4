#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMachineSettings.h"
#include "engine/wendrel/WendrelParameters.h"

#include <cstdint>
#include <vector>

namespace zeq
{

enum class FlangeMode : std::int32_t
{
    Manual = 0,
    LFO = 1,
};

// One channel of the flanger: a reference machine at the base delay and a flanged machine
// whose delay moves around it.
struct WendrelChannel
{
    WendrelChannel();

    // Both machines for the rate, with 2 s of tape each (none without withTape) laid in the arena
    // when there is one, cleared.
    void prepare(double sampleRate, ScratchArena* arena, bool withTape);
    void reset();

    FlangerTapeMachine& getReference() noexcept { return reference; }
    FlangerTapeMachine& getFlanged() noexcept { return flanged; }
    bool getPhaseInvert() const noexcept { return phaseInvert != 0; }
    void setPhaseInvert(bool on) noexcept { phaseInvert = on ? 1 : 0; }
    int getFlangeMode() const noexcept { return flangeMode; }
    void setFlangeMode(int mode) noexcept { flangeMode = mode; }

    FlangerTapeMachine reference;
    FlangerTapeMachine flanged;
    int phaseInvert = 0;
    int flangeMode = static_cast<int>(FlangeMode::LFO);
};

// The parameters whose changed signals a setter asks its element to emit, as bits of their
// rows.
constexpr unsigned wendrelNotifyBit(WendrelParam parameter) noexcept
{
    return 1u << static_cast<unsigned>(parameter);
}

enum WendrelNotify : unsigned
{
    NotifyNone = 0,
    NotifyRelativeDelay = wendrelNotifyBit(WendrelParam::RelativeDelay),
    NotifyMaxRelativeDelay = wendrelNotifyBit(WendrelParam::MaxRelativeDelay),
    NotifyEncoder = wendrelNotifyBit(WendrelParam::NoiseReductionEncoder),
    NotifyDecoder = wendrelNotifyBit(WendrelParam::NoiseReductionDecoder),
    NotifyWowMod = wendrelNotifyBit(WendrelParam::WowMod),
    NotifyLfoFreq = wendrelNotifyBit(WendrelParam::LFOFreq),
};

// The primary machine of a channel: its settings choose the kernel instance.
inline const FlangerTapeMachine& tapePrimaryMachine(const WendrelChannel& channel) noexcept
{
    return channel.reference;
}

class WendrelStateData;
using WendrelMachineSettings = TapeMachineSettings<WendrelStateData, FlangerTapeMachine>;

// The flanger's render data: one record per channel beside the values every tape processor keeps
// (TapeProcessorData) and the settings they share (TapeMachineSettings). The setters write both
// machines of every channel, so all channels hold the same settings; the getters read the first
// record, which always exists.
class WendrelStateData : public WendrelMachineSettings
{
public:
    static constexpr TapeSettingRows settingRows{NotifyEncoder, NotifyDecoder, NotifyWowMod};
    static constexpr float normalBaseDelay = tapeNormalBaseDelay;
    static constexpr float lowLatencyBaseDelay = tapeLowLatencyBaseDelay;
    static constexpr float lowLatencyMaxDepth = 0.009f;

    WendrelStateData();
    // Copies everything a render needs, dry delay lines included, so a copy sounds the same; with
    // an arena (a render clone's) the records are laid there.
    WendrelStateData(const WendrelStateData& other, ScratchArena* arena = nullptr);
    WendrelStateData& operator=(const WendrelStateData&) = delete;
    ~WendrelStateData() override = default;

    // One record per channel (at least one; added ones copy the settings of the first),
    // machines and dry delays rebuilt and cleared.
    void prepareChannels(double sampleRate, int blockSize, std::size_t channelCount);
    // Machines and dry delays cleared, fixed generator seeds, dropout timing restarted.
    // As a copy of `from` (a state without tape) prepared by prepareChannels, in a state that
    // holds its tapes: only what they were written since is cleared, the dry lines restart by
    // their marks. False when the records or lines are not laid out for that rate, block and
    // channel count.
    bool restartChannelsFrom(const WendrelStateData& from, double sampleRate, int blockSize,
                             std::size_t channelCount) noexcept;
    void resetChannels();
    // Whether a kernel can run: machines sized and one dry delay per channel.
    bool isReady() const noexcept;

    // ----- the flanger's own setters and getters, in the order of the parameter table (the mix
    // values' and the shared tape settings' are the bases') -------------------------------------
    void setFade(float v);
    float getFade() const;
    void setMaxRelativeDelay(float v);
    float getMaxRelativeDelay() const;
    void setRelativeDelay(float v);
    float getRelativeDelay() const;
    void setDelay(float v);
    float getDelay() const;
    void setPhaseInvert(bool v);
    bool getPhaseInvert() const;
    unsigned setFlangeMode(int v);
    int getFlangeMode() const;
    // tempo: the element's last seen host tempo; synced: its "SyncToHost" value.
    void setLfoFreq(float v, bool synced, float tempo);
    float getLfoFreq() const;
    void setLfoPhase(float v);
    float getLfoPhase() const;
    void setLfoShape(float v);
    float getLfoShape() const;
    void setLfoSymmetry(float v);
    float getLfoSymmetry() const;
    void setLfoSwing(float v);
    float getLfoSwing() const;
    // currentMaxRelativeDelay: the element's current "MaxRelativeDelay" value.
    unsigned setApplyLowLatency(bool v, float currentMaxRelativeDelay);
    bool getApplyLowLatency() const;

    // ----- fields ------------------------------------------------------------------------------
    StateVector<WendrelChannel> channels;
    float lfoRateValue = 0.1f;

    // What the shared settings write and read.
    template <typename F> void forEachMachine(F&& f)
    {
        for (WendrelChannel& channel : channels)
        {
            f(channel.reference);
            f(channel.flanged);
        }
    }
    const FlangerTapeMachine& firstMachine() const { return channels.front().reference; }

private:
    const FlangerTapeMachine& firstReference() const { return channels.front().reference; }
    const FlangerTapeMachine& firstFlanged() const { return channels.front().flanged; }
};

} // namespace zeq
