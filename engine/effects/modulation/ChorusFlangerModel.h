#pragma once

#include "engine/containers/ElementLite.h"
#include "engine/dsp/delays/ChorusFlanger.h"
#include "engine/dsp/resampling/Resampler.h"

#include <cstdint>
#include <span>

namespace zeq
{

// The analog chorus and flanger's signal path as a light model driven by parameter index: 21
// floats and 2 switches translated into the chorus-flanger kernel's settings. Every change goes
// to the kernel's target copy, which the kernel glides toward. The kernel has one voice; the
// second voice's values are kept but not heard.
class ChorusFlangerModel : public ElementDispatcher<ChorusFlangerModel>
{
public:
    enum FloatIndex : unsigned
    {
        DryGain,
        WetGain1,
        WetGain2,
        DelayTime1,
        DelayTime2,
        DelayModDepth1,
        DelayModDepth2,
        DelayModRate1,
        DelayModRate2,
        FeedbackGain,
        GainModDepth1,
        GainModDepth2,
        GainModRate1,
        GainModRate2,
        Distortion1,
        Distortion2,
        LowPassCutoff,
        HighPassCutoff,
        TransienceSpeed,
        TransEnhancerDry,
        TransEnhancerWet,
        FloatCount
    };
    enum BoolIndex : unsigned
    {
        PitchShift,
        PreMono,
        BoolCount
    };

    // Sized for the block size (the option word): nothing is allocated while processing.
    ChorusFlangerModel(float sampleRate, std::uint32_t channelCount, std::int32_t blockSize);
    ~ChorusFlangerModel() override;

    static std::span<const Row<float>> floatRows();
    static std::span<const Row<int>> intRows();
    static std::span<const Row<bool>> boolRows();

    // Only a change of value calls back; an index past the table or a value that is not a
    // number changes nothing.
    void setFloatParameter(unsigned index, float value) override;
    void setIntParameter(unsigned index, int value) override;
    void setBoolParameter(unsigned index, bool value) override;

    // The kernel again with the same sizes: history, followers and LFO positions start over,
    // parameter values stay.
    void prepare() override;
    void process(std::uint32_t frames, float* const* channels) override;

    float getModulationExcursion() const noexcept { return modulationExcursion; }
    const ChorusFlangerDsp::ChorusFlanger& getKernel() const noexcept { return kernel; }
    // How many times a change reached the kernel (a call back ran).
    std::uint32_t getCallbackCount() const noexcept { return callbacks; }

private:
    void applyAll();
    void onDryGain();
    void onWetGain1();
    void onDelay1();      // delay and depth fraction of voice 1
    void onDelay2();      // delay of voice 1 only
    void onDelayRate1();
    void onFeedback();
    void onGainModDepth1();
    void onGainModRate1();
    void onDistortion1();
    void onLowPass();
    void onHighPass();
    void onTransienceSpeed();
    void onDryEnhancer();
    void onWetEnhancer();
    void onPitchShift();
    void onPreMono();
    // The excursion and the voice delay, and with withDepth the depth fraction.
    void recomputeDelay(bool withDepth);
    ChorusFlangerDsp::VoiceParameters& target() { return kernel.voiceTargets[0]; }
    void count() { ++callbacks; }

    ChorusFlangerResampler resampler{1024};
    ChorusFlangerDsp::ChorusFlanger kernel;

public:
    // The values, by the rows' order of filling; read and written through the tables.
    float dryGain = 1.0f;
    float wetGain1 = 0.5f, wetGain2 = 0.5f;
    float delayTime1 = 10.0f, delayTime2 = 10.0f;
    float delayModDepth1 = 1.0f, delayModDepth2 = 1.0f;
    float delayModRate1 = 2.0f, delayModRate2 = 2.0f;
    float feedbackGain = 0.5f;
    float gainModDepth1 = 0.3f, gainModDepth2 = 0.3f;
    float gainModRate1 = 3.0f, gainModRate2 = 3.0f;
    float distortion1 = 1.0f, distortion2 = 1.0f;
    float lowPassCutoff = 10000.0f;
    float highPassCutoff = 10000.0f;
    float transienceSpeed = 5.0f;
    float dryEnhancer = 0.5f;
    float wetEnhancer = 0.5f;
    bool pitchShift = true;
    bool preMono = true;

private:
    float modulationExcursion = 0.0f; // seconds
    std::uint32_t callbacks = 0;
};

} // namespace zeq
