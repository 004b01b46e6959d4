#pragma once

#include "engine/dsp/DelayLine.h"
#include "engine/tape/TapeMachine.h"
#include "engine/wendrel/WendrelParameters.h"

#include <array>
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

    // Both machines for the rate, with 2 s of tape each, cleared.
    void prepare(double sampleRate);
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

// Parameter-changed signals a setter asks its element to emit, in this order.
enum WendrelNotify : unsigned
{
    NotifyNone = 0,
    NotifyRelativeDelay = 1u << 0,
    NotifyMaxRelativeDelay = 1u << 1,
    NotifyEncoder = 1u << 2,
    NotifyDecoder = 1u << 3,
    NotifyWowMod = 1u << 4,
    NotifyLfoFreq = 1u << 5,
};

// The flanger's render data: one record per channel and the values that act on the mix. The
// setters write both machines of every channel, so all channels hold the same settings; the
// getters read the first record, which always exists.
class WendrelStateData
{
public:
    static constexpr float normalBaseDelay = 0.06f;
    static constexpr float lowLatencyBaseDelay = 0.01f;
    static constexpr float lowLatencyMaxDepth = 0.009f;

    WendrelStateData();
    // Copies everything a render needs, dry delay lines included, so a copy sounds the same.
    WendrelStateData(const WendrelStateData& other);
    WendrelStateData& operator=(const WendrelStateData&) = delete;
    virtual ~WendrelStateData() = default;

    // One record per channel (at least one; added ones copy the settings of the first),
    // machines and dry delays rebuilt and cleared.
    void prepareChannels(double sampleRate, int blockSize, std::size_t channelCount);
    // Machines and dry delays cleared, fixed generator seeds, dropout timing restarted.
    void resetChannels();
    // Whether a kernel can run: machines sized and one dry delay per channel.
    bool isReady() const noexcept;

    // ----- setters and getters, in the order of the parameter table -------------------------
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
    void setMagneticHardness(float v);
    float getMagneticHardness() const;
    void setHysteresis(float v);
    float getHysteresis() const;
    void setNoiseGain(float v);
    float getNoiseGain() const;
    void setSpacing(float v);
    float getSpacing() const;
    void setThickness(float v);
    float getThickness() const;
    void setAzimuth(float v);
    float getAzimuth() const;
    void setTrackWidthRatio(float v);
    float getTrackWidthRatio() const;
    void setSpeed(float v);
    float getSpeed() const;
    void setWowMod(float v);
    float getWowMod() const;
    unsigned setWowRate(float v);
    float getWowRate() const;
    void setFlutterMod(float v);
    float getFlutterMod() const;
    void setFlutterRate(float v);
    float getFlutterRate() const;
    void setNoiseMod(float v);
    float getNoiseMod() const;
    void setNoiseRate(float v);
    float getNoiseRate() const;
    void setFeedback(float v);
    float getFeedback() const;
    void setInputGain(float v);
    float getInputGain() const;
    void setOutputGain(float v);
    float getOutputGain() const;
    void setApplyPlayheadFilter(bool v);
    bool getApplyPlayheadFilter() const;
    unsigned setNoiseReductionEncoder(int v);
    int getNoiseReductionEncoder() const;
    void setNoiseReductionDecoder(int v);
    int getNoiseReductionDecoder() const;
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
    void setApplyRecordHead(bool v);
    bool getApplyRecordHead() const;
    void setApplyTransport(bool v);
    bool getApplyTransport() const;
    void setDrive(float v);
    float getDrive() const;
    void setNoiseSync(bool v);
    bool getNoiseSync() const;
    void setMix(float v);
    float getMix() const;
    unsigned setNrLink(bool v);
    bool getNrLink() const;
    void setDegradeDepth(float v);
    float getDegradeDepth() const;
    void setDegradeRate(float v);
    float getDegradeRate() const;
    void setApplyNoiseGate(bool v);
    bool getApplyNoiseGate() const;
    unsigned setApplyCompander(bool v);
    bool getApplyCompander() const;
    void setApplyFeedbackCompensation(bool v);
    bool getApplyFeedbackCompensation() const;
    // currentMaxRelativeDelay: the element's current "MaxRelativeDelay" value.
    unsigned setApplyLowLatency(bool v, float currentMaxRelativeDelay);
    bool getApplyLowLatency() const;
    void setOutputPad(float v);
    float getOutputPad() const;

    // The value last set for a parameter and what its getter gave right after. The getters of
    // converted quantities (decibels, the head and tape quantities) come back a few ulps off the
    // value set; while the getter still gives the same, the value set is what reads back, so a
    // state saved, restored and saved again is the same. valid: the two differ by rounding only.
    struct SetValue
    {
        float value = 0.0f;
        float readBack = 0.0f;
        bool valid = false;
    };
    std::array<SetValue, wendrelParameterCount> setValues{};

    // ----- fields ------------------------------------------------------------------------------
    std::vector<WendrelChannel> channels;
    std::vector<DelayLine> dryDelays;
    float mix = 1.0f;
    float outputGain = 1.0f;
    float lfoRateValue = 0.1f;
    bool noiseSync = false;
    bool nrLink = true;
    bool applyCompander = false;
    int storedEncoderType = 0;
    int storedDecoderType = 0;
    float baseDelay = normalBaseDelay;
    bool lowLatency = false;
    float outputPad;

private:
    template <typename F> void forEachMachine(F&& f)
    {
        for (WendrelChannel& channel : channels)
        {
            f(channel.reference);
            f(channel.flanged);
        }
    }
    const FlangerTapeMachine& firstReference() const { return channels.front().reference; }
    const FlangerTapeMachine& firstFlanged() const { return channels.front().flanged; }
    void seedInStep();
};

} // namespace zeq
