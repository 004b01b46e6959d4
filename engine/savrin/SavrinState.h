#pragma once

#include "engine/convolver/ImpulseResponseConvolver.h"
#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/savrin/SavrinChannel.h"
#include "engine/savrin/SavrinParameters.h"
#include "engine/tapeprocessor/TapeMachineSettings.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Turns the input level into the texture's gain: a one-pole follower of |x| whose envelope goes
// through tanh(100 x), so that silence silences the texture and a moderate level lets it through.
struct TextureGate
{
    void prepare(double rate) noexcept;
    void reset() noexcept { envelope = 0.0; }
    void process(const float* detector, std::uint32_t n, float* gains) noexcept;

    double timeConstant = static_cast<double>(0.001f);
    double sampleRate = 0.0;
    double coefficient = 0.0;
    double envelope = 0.0;
};

// The speaker's response twice, once for each latency mode, each run late by that mode's speaker
// latency at the rate (SavrinChannel::speakerLatencyFor): the latency the heads lead by picks the
// one that runs. Loading and formatting go to both.
struct SavrinSpeaker
{
    void setFormat(float rate, std::int32_t channels);
    void load(const Path& path, bool normalise);
    void setImpulseResponse(const float* samples, std::uint32_t frameCount, float rate, bool normalise);
    void reset();
    std::int32_t getChannels() const { return normal.getChannels(); }
    // Both hold the same response, or none.
    const std::shared_ptr<ConvolutionEngine>& getEngine() const { return normal.getEngine(); }
    // The response run at a latency: the low-latency one where both have it.
    ImpulseResponseConvolver& forLatency(std::uint32_t latency)
    {
        return latency == low.getLatency() ? low : normal;
    }

    ImpulseResponseConvolver normal;
    ImpulseResponseConvolver low;
};

// Bits of the rows whose changed signals a setter asks for.
constexpr std::uint64_t savrinNotifyBit(SavrinParam parameter) noexcept
{
    return std::uint64_t{1} << static_cast<unsigned>(parameter);
}

// The settings "Amount" scales, in the order a change of it applies them again: X(the row's
// name, the field keeping the value as set, the step handing the scaled value to the channels).
#define ZEQ_SAVRIN_SCALED_SETTINGS(X)                                                                        \
    X(MagneticHardness, hardness, applyHardness)                                                             \
    X(Hysteresis, hysteresis, applyHysteresis)                                                               \
    X(DegradeDepth, degradeDepth, applyDegradeDepth)                                                         \
    X(NoiseGain, noiseGainDb, applyNoiseGain)                                                                \
    X(Spacing, spacing, applySpacing)                                                                        \
    X(Thickness, thickness, applyThickness)                                                                  \
    X(Azimuth, azimuth, applyAzimuth)                                                                        \
    X(TrackWidthRatio, trackWidthRatio, applyTrackWidthRatio)                                                \
    X(WowMod, wowDepth, applyWowMod)                                                                         \
    X(FlutterMod, flutterDepth, applyFlutterMod)                                                             \
    X(NoiseMod, randomDepth, applyNoiseMod)                                                                  \
    X(Drive, driveDb, applyDrive)

// The colour's own values beside its lines and records: a copy starts them afresh (as this
// struct is built), and so does a restart.
struct SavrinStateValues
{
    // The speaker last ran its low-latency response: a change starts the other afresh.
    bool speakerRanLow = false;
    bool textureAhead = false;
    // The speaker latency the stream runs ahead by.
    std::uint32_t textureAheadBy = 0;
    // The stream's own position while it runs ahead, in texture frames.
    double textureLeadPosition = 0.0;
    float speakerMix = 1.0f;
    float textureGain = dbToGain(-12.0f);
    float speakerGain = 1.0f;
    // In texture frames; guarded by the element's texture lock, like the filter.
    double texturePosition = 0.0;
    TextureGate textureGate;
    bool postTape = false;
    // "Cutoff" as set; the block hands it to the filter under the texture lock (filterCutoff: the
    // value the filter holds), so the setter never touches what a loader may be preparing.
    float cutoff = 0.0f;
    float filterCutoff = 0.0f;
    bool applyGate = true;
    bool applyTexture = true;
    bool applySpeaker = true;
    float amount = 1.0f;

    // The values last set of the settings "Amount" scales.
    float hardness = 1.0f;
    float hysteresis = 0.0f;
    float degradeDepth = 0.0f;
    float noiseGainDb = -80.0f;
    float spacing = 0.0f;
    float thickness = 0.0f;
    float azimuth = 0.0f;
    float trackWidthRatio = 0.8f;
    float wowDepth = 0.0f;
    float flutterDepth = 0.0f;
    float randomDepth = 0.0f;
    float driveDb = 0.0f;
};

// The colour processor's render data: one tape channel per audio channel beside the values every
// tape processor keeps (TapeProcessorData, its base delay being the latency), the texture's gate,
// tone filter and read position, and the speaker convolver. The settings every tape processor
// shares come from TapeMachineSettings; those that "Amount" scales are the colour's own, kept as
// set so that a change of "Amount" can derive them again (their getters give what was set). The
// setters write every channel, so all channels hold the same settings; the getters read the first
// record, which always exists.
class SavrinStateData : public TapeMachineSettings<SavrinStateData, SavrinChannel>, public SavrinStateValues
{
public:
    static constexpr TapeSettingRows settingRows{savrinNotifyBit(SavrinParam::NoiseReductionEncoder),
                                                 savrinNotifyBit(SavrinParam::NoiseReductionDecoder),
                                                 savrinNotifyBit(SavrinParam::WowMod)};

    SavrinStateData();
    // Copies the channel records whole; every other field starts afresh and there are no dry
    // lines, so a copy is prepared and given its parameters before it renders. With an arena (a
    // render clone's) the records are laid there, and so is what the copy prepares.
    SavrinStateData(const SavrinStateData& other, ScratchArena* arena = nullptr);
    SavrinStateData& operator=(const SavrinStateData&) = delete;
    ~SavrinStateData() override = default;

    // One record per channel (at least one; added ones copy the settings of the first), machines,
    // dry lines and gate prepared and cleared.
    void prepareChannels(double sampleRate, int blockSize, std::size_t channelCount);
    // As a copy of from (the prototype, holding no tape) prepared with prepareChannels, without
    // clearing whole lines: the tapes zeroed where written, the lines restarted by their marks.
    // False when this one is not laid out for that rate, block and channel count.
    bool restartChannelsFrom(const SavrinStateData& from, double sampleRate, int blockSize,
                             std::size_t channelCount) noexcept;
    // Machines, dry lines and gate cleared, fixed generator seeds; texture position, filter and
    // the impulse response itself are kept.
    void resetChannels();
    // Whether a block can run: machines sized and one dry line per channel.
    bool isReady() const noexcept;

    // The tape's output of channel j delayed in place by the speaker's latency, as the speaker's
    // convolution delays it: the part of the signal the speaker leaves out, or all of it.
    void alignWithSpeaker(std::size_t channel, float* samples, std::uint32_t n);

    // Input delayed into output by the speaker's latency (samples) through a line of it.
    static void delayBySpeakerLatency(DelayLine& line, const float* input, float* output, std::uint32_t n,
                                      std::uint32_t latency);

    // The speaker's latency in force: the lead the channels' heads read with.
    std::uint32_t speakerLatency() const noexcept { return channels.front().speakerLead; }
    // The lead to the mode's speaker latency at the channels' rate: a shorter one at once, a
    // longer one once the heads have glided to their distance.
    void followSpeakerLatency() noexcept;

    // The texture's stream starts afresh: no longer ahead, its alignment emptied.
    void restartTexture();

    // The latency in samples at a rate, as the dry path delays by it.
    double latencySamples(float sampleRate) const noexcept
    {
        return static_cast<double>(baseDelay * sampleRate);
    }

    // The machines the shared settings write and read.
    template <typename F> void forEachMachine(F&& f)
    {
        for (SavrinChannel& channel : channels)
            f(channel);
    }
    const SavrinChannel& firstMachine() const { return channels.front(); }

    // ----- the colour's own setters and getters, in the order of the parameter table -------------
    // Those "Amount" scales keep the value as set (their getters give it back) and hand it on,
    // scaled, through their apply step.
#define ZEQ_SAVRIN_SCALED_ACCESSORS(Name, field, apply)                                                      \
    void set##Name(float v)                                                                                  \
    {                                                                                                        \
        field = v;                                                                                           \
        apply();                                                                                             \
    }                                                                                                        \
    float get##Name() const { return field; }
    ZEQ_SAVRIN_SCALED_SETTINGS(ZEQ_SAVRIN_SCALED_ACCESSORS)
#undef ZEQ_SAVRIN_SCALED_ACCESSORS
    void setSpeakerMix(float v) { speakerMix = v; }
    float getSpeakerMix() const { return speakerMix; }
    void setSampleGain(float v) { textureGain = dbToGain(v); }
    float getSampleGain() const { return gainToDb(textureGain); }
    void setSampleMode(int v) { postTape = v != 0; }
    int getSampleMode() const { return postTape ? 1 : 0; }
    void setCutoff(float v) { cutoff = v; }
    float getCutoff() const { return cutoff; }
    void setApplyGate(bool v) { switchTextureStage(applyGate, v); }
    bool getApplyGate() const { return applyGate; }
    void setApplyTexture(bool v) { switchTextureStage(applyTexture, v); }
    bool getApplyTexture() const { return applyTexture; }
    void setApplySpeaker(bool v) { applySpeaker = v; }
    bool getApplySpeaker() const { return applySpeaker; }
    void setSpeakerGain(float v) { speakerGain = dbToGain(v); }
    float getSpeakerGain() const { return gainToDb(speakerGain); }
    void setApplyLowLatency(bool v);
    bool getApplyLowLatency() const { return lowLatency; }
    // Every setting it scales is applied again.
    void setAmount(float v);
    float getAmount() const { return amount; }

    // ----- fields ----------------------------------------------------------------------------------
    StateVector<SavrinChannel> channels;
    SavrinSpeaker speakerConvolver;
    // One per channel: the tape's output delayed by the speaker's latency.
    StateVector<DelayLine> speakerAlignment;
    // After the tape the texture's stream runs the speaker's latency ahead, so that the speaker
    // hears it when it would have; these lines (one per texture channel, at least two) give it
    // back in time for the rest. Guarded by the texture lock.
    StateVector<DelayLine> textureAlignment;
    ZeqFilterHelper2 textureFilter;

private:
    template <typename F> void forEachChannel(F&& f) { forEachMachine(f); }

    // The scaled settings from the values kept and the current amount.
#define ZEQ_SAVRIN_SCALED_APPLY(Name, field, apply) void apply();
    ZEQ_SAVRIN_SCALED_SETTINGS(ZEQ_SAVRIN_SCALED_APPLY)
#undef ZEQ_SAVRIN_SCALED_APPLY
    // A depth kept as set, scaled by scale and the amount, into every channel's field.
    template <auto Field> void applyDepth(double scale, float value)
    {
        const double depth = scale * widen(value * amount);
        forEachChannel([depth](SavrinChannel& c) { c.*Field = depth; });
    }
    // A texture stage switched: a texture before the tape changes what the tape's filters hold.
    void switchTextureStage(bool& stage, bool v);
};

} // namespace zeq
