#pragma once

#include "engine/processing/BasicProcessingElement.h"

#include <atomic>

namespace zeq
{

// The elements that carry the settings of an analysis display: spectrum, phase, level,
// oscilloscope and tuner. Each passes its audio through untouched; a display reads the audio
// through the element's level monitors and interprets the settings.
class AnalysisDisplayElement : public BasicProcessingElement
{
public:
    ~AnalysisDisplayElement() override;

    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

protected:
    AnalysisDisplayElement(const char* typeKey, const char* displayType, const String& name);
};

class SpectrumAnalyzer : public AnalysisDisplayElement
{
public:
    explicit SpectrumAnalyzer(const String& name = String());
    ~SpectrumAnalyzer() override;

    // Registry ids, in the order generic parameters 0 to 6 map to them.
    enum Setting
    {
        RefreshRate,
        MaxDecibels,
        RangeDecibels,
        LogFFTSize,
        GraphType,
        XScaleType,
        WindowType,
        settingCount
    };
    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);

    unsigned toParameterId(unsigned index) const override;

private:
    std::atomic<int> logFftSize{11};
    std::atomic<int> graphType{0};
    std::atomic<int> xScaleType{1};
    std::atomic<int> windowType{1};
    std::atomic<float> refreshRate{100.0f};
    std::atomic<float> maxDecibels{0.0f};
    std::atomic<float> rangeDecibels{90.0f};
};

class PhaseMeter : public AnalysisDisplayElement
{
public:
    explicit PhaseMeter(const String& name = String());
    ~PhaseMeter() override;

    enum Setting
    {
        RefreshRate,
        Decay,
        AmpMode,
        settingCount
    };
    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);

    unsigned toParameterId(unsigned index) const override;

private:
    std::atomic<float> refreshRate{20.0f};
    std::atomic<float> decay{100.0f};
    std::atomic<int> ampMode{0};
};

// No settings of its own.
class LevelMeter : public AnalysisDisplayElement
{
public:
    explicit LevelMeter(const String& name = String());
    ~LevelMeter() override;
};

class Oscilloscope : public AnalysisDisplayElement
{
public:
    explicit Oscilloscope(const String& name = String());
    ~Oscilloscope() override;

    enum Setting
    {
        Gain,
        Zoom,
        TriggerMode,
        TriggerThreshold,
        TriggerFreq,
        settingCount
    };
    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);

    unsigned toParameterId(unsigned index) const override;

private:
    std::atomic<float> gain{0.0f};
    std::atomic<float> zoom{0.0f};
    std::atomic<int> triggerMode{3};
    std::atomic<float> triggerThreshold{0.0f};
    std::atomic<float> triggerFreq{440.0f};
};

class Tuner : public AnalysisDisplayElement
{
public:
    explicit Tuner(const String& name = String());
    ~Tuner() override;

    enum Setting
    {
        RefreshRate,
        FreqMin,
        FreqMax,
        settingCount
    };
    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);

    unsigned toParameterId(unsigned index) const override;

private:
    std::atomic<float> refreshRate{100.0f};
    std::atomic<int> freqMin{24};
    std::atomic<int> freqMax{127};
};

} // namespace zeq
