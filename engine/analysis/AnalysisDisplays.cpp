#include "engine/analysis/AnalysisDisplays.h"

#include "engine/analysis/ElementSettings.h"
#include "engine/parameters/ParameterMapper.h"

#include <boost/make_shared.hpp>

#include <array>
#include <mutex>
#include <vector>

namespace zeq
{

namespace
{

// The element's own tables first, so saved elements list "Bypass" before the settings.
void registerBaseTables()
{
    (void)Element::bypassId();
    (void)ProcessingElement::syncToHostId();
}

std::array<unsigned, SpectrumAnalyzer::settingCount> spectrumIds{};
std::array<unsigned, PhaseMeter::settingCount> phaseIds{};
std::array<unsigned, Oscilloscope::settingCount> scopeIds{};
std::array<unsigned, Tuner::settingCount> tunerIds{};

String fftSizeText(const ParameterOwner*, int value)
{
    if (value < 10 || value > 15)
        return String("");
    return String("%1").argInt(1 << value);
}

[[maybe_unused]] const bool displaysRegistered = (SpectrumAnalyzer::registerParameterDescriptions(),
                                                  PhaseMeter::registerParameterDescriptions(),
                                                  Oscilloscope::registerParameterDescriptions(),
                                                  Tuner::registerParameterDescriptions(), true);

} // namespace

// ----- common base ------------------------------------------------------------------------------------

AnalysisDisplayElement::AnalysisDisplayElement(const char* typeKey, const char* displayType, const String& name)
    : BasicProcessingElement(String(typeKey), name)
{
    if (displayType != nullptr)
        setDisplayType(String(displayType));
}

AnalysisDisplayElement::~AnalysisDisplayElement() = default;

std::int32_t AnalysisDisplayElement::getTailLength()
{
    return 0;
}

void AnalysisDisplayElement::process(RenderContext&, ProcessingElementState&, unsigned, float**, bool&) {}

// ----- spectrum analyzer ------------------------------------------------------------------------------

void SpectrumAnalyzer::registerParameterDescriptions()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       registerBaseTables();
                       auto& ids = spectrumIds;
                       ids[LogFFTSize] = registerIntSetting("LogFFTSize", 11, {10, 15}, "FFT size", &fftSizeText);
                       ids[GraphType] =
                           registerIntSetting("GraphType", 0, {0, 2}, NoUnit, "Draw Type", {"Line", "Bin", "Bands"});
                       ids[XScaleType] = registerIntSetting("XScaleType", 1, {0, 3}, NoUnit, "X scale",
                                                            {"Linear", "Log", "Semitones", "3rd Octave"});
                       ids[WindowType] = registerIntSetting("WindowType", 1, {0, 2}, NoUnit, "Window type",
                                                            {"Hanning", "Blackman-Harris", "Blackman"});
                       ids[RefreshRate] =
                           registerFloatSetting("RefreshRate", 100.0f, {40.0f, 200.0f}, Milliseconds, 0, "Refresh");
                       ids[MaxDecibels] =
                           registerFloatSetting("MaxDecibels", 0.0f, {-200.0f, 40.0f}, Decibels, 0, "Max dB");
                       ids[RangeDecibels] =
                           registerFloatSetting("RangeDecibels", 90.0f, {10.0f, 200.0f}, Decibels, 0, "dB range");
                   });
}

unsigned SpectrumAnalyzer::parameterId(Setting setting)
{
    return setting < settingCount ? spectrumIds[setting] : 0;
}

SpectrumAnalyzer::SpectrumAnalyzer(const String& name)
    : AnalysisDisplayElement("SpectrumAnalyzer", "Spectrum Analyzer", name)
{
    registerParameterDescriptions();
    const auto& ids = spectrumIds;
    std::vector<ParameterInfo<float>*> floats{bindSetting(*this, ids[RefreshRate], refreshRate),
                                              bindSetting(*this, ids[MaxDecibels], maxDecibels),
                                              bindSetting(*this, ids[RangeDecibels], rangeDecibels)};
    std::vector<ParameterInfo<int>*> ints{
        bindSetting(*this, ids[LogFFTSize], logFftSize), bindSetting(*this, ids[GraphType], graphType),
        bindSetting(*this, ids[XScaleType], xScaleType), bindSetting(*this, ids[WindowType], windowType)};
    registerParameters(String("SpectrumAnalyzer"), &floats, nullptr, &ints, nullptr);
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    emitDestroyed();
}

unsigned SpectrumAnalyzer::toParameterId(unsigned index) const
{
    return genericToOwnId(index, spectrumIds.data(), spectrumIds.size());
}

// ----- phase meter ------------------------------------------------------------------------------------

void PhaseMeter::registerParameterDescriptions()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       registerBaseTables();
                       auto& ids = phaseIds;
                       ids[RefreshRate] =
                           registerFloatSetting("RefreshRate", 20.0f, {20.0f, 100.0f}, Milliseconds, 0, "Refresh");
                       ids[Decay] = registerFloatSetting("Decay", 100.0f, {0.0f, 1000.0f}, Milliseconds, 0, "Decay");
                       ids[AmpMode] = registerIntSetting("AmpMode", 0, {0, 1}, NoUnit, "Amp Mode", {"Linear", "dB"});
                   });
}

unsigned PhaseMeter::parameterId(Setting setting)
{
    return setting < settingCount ? phaseIds[setting] : 0;
}

PhaseMeter::PhaseMeter(const String& name) : AnalysisDisplayElement("PhaseMeter", "Phase Meter", name)
{
    registerParameterDescriptions();
    const auto& ids = phaseIds;
    std::vector<ParameterInfo<float>*> floats{bindSetting(*this, ids[RefreshRate], refreshRate),
                                              bindSetting(*this, ids[Decay], decay)};
    std::vector<ParameterInfo<int>*> ints{bindSetting(*this, ids[AmpMode], ampMode)};
    registerParameters(String("PhaseMeter"), &floats, nullptr, &ints, nullptr);
}

PhaseMeter::~PhaseMeter()
{
    emitDestroyed();
}

unsigned PhaseMeter::toParameterId(unsigned index) const
{
    return genericToOwnId(index, phaseIds.data(), phaseIds.size());
}

// ----- level meter ------------------------------------------------------------------------------------

LevelMeter::LevelMeter(const String& name) : AnalysisDisplayElement("LevelMeter", "Level Meter", name)
{
    registerBaseTables();
}

LevelMeter::~LevelMeter()
{
    emitDestroyed();
}

// ----- oscilloscope -----------------------------------------------------------------------------------

void Oscilloscope::registerParameterDescriptions()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       registerBaseTables();
                       auto& ids = scopeIds;
                       ids[Gain] = registerFloatSetting("Gain", 0.0f, {-40.0f, 40.0f}, Decibels, 0, nullptr);
                       ids[Zoom] = registerFloatSetting("Zoom", 0.0f, {0.0f, 10.0f}, NoUnit, 0, nullptr);
                       ids[TriggerMode] = registerIntSetting("TriggerMode", 3, {0, 3}, NoUnit, nullptr,
                                                             {"Clock", "Rising", "Falling", "None"});
                       ids[TriggerThreshold] = registerFloatSetting("TriggerThreshold", 0.0f, {-1.0f, 1.0f},
                                                                    NoUnit, 0, "Trigger Threshold");
                       const ParameterRange<float> audible{20.0f, 20000.0f};
                       ids[TriggerFreq] = registerFloatSetting("TriggerFreq", 440.0f, audible, Hertz, 7,
                                                               "Trigger Freq",
                                                               boost::make_shared<LogMapper>(audible, 0.0));
                   });
}

unsigned Oscilloscope::parameterId(Setting setting)
{
    return setting < settingCount ? scopeIds[setting] : 0;
}

// The display type stays the type name.
Oscilloscope::Oscilloscope(const String& name) : AnalysisDisplayElement("Oscilloscope", nullptr, name)
{
    registerParameterDescriptions();
    const auto& ids = scopeIds;
    std::vector<ParameterInfo<float>*> floats{bindSetting(*this, ids[Gain], gain),
                                              bindSetting(*this, ids[Zoom], zoom),
                                              bindSetting(*this, ids[TriggerThreshold], triggerThreshold),
                                              bindSetting(*this, ids[TriggerFreq], triggerFreq)};
    std::vector<ParameterInfo<int>*> ints{bindSetting(*this, ids[TriggerMode], triggerMode)};
    registerParameters(String("Oscilloscope"), &floats, nullptr, &ints, nullptr);
}

Oscilloscope::~Oscilloscope()
{
    emitDestroyed();
}

unsigned Oscilloscope::toParameterId(unsigned index) const
{
    return genericToOwnId(index, scopeIds.data(), scopeIds.size());
}

// ----- tuner ------------------------------------------------------------------------------------------

void Tuner::registerParameterDescriptions()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       registerBaseTables();
                       auto& ids = tunerIds;
                       ids[RefreshRate] =
                           registerFloatSetting("RefreshRate", 100.0f, {40.0f, 200.0f}, Milliseconds, 0, "Refresh");
                       ids[FreqMin] = registerIntSetting("FreqMin", 24, {0, 127}, MidiKey, "Freq Min");
                       ids[FreqMax] = registerIntSetting("FreqMax", 127, {0, 127}, MidiKey, "Freq Max");
                   });
}

unsigned Tuner::parameterId(Setting setting)
{
    return setting < settingCount ? tunerIds[setting] : 0;
}

Tuner::Tuner(const String& name) : AnalysisDisplayElement("Tuner", nullptr, name)
{
    registerParameterDescriptions();
    const auto& ids = tunerIds;
    std::vector<ParameterInfo<float>*> floats{bindSetting(*this, ids[RefreshRate], refreshRate)};
    std::vector<ParameterInfo<int>*> ints{bindSetting(*this, ids[FreqMin], freqMin),
                                          bindSetting(*this, ids[FreqMax], freqMax)};
    registerParameters(String("Tuner"), &floats, nullptr, &ints, nullptr);
}

Tuner::~Tuner()
{
    emitDestroyed();
}

unsigned Tuner::toParameterId(unsigned index) const
{
    return genericToOwnId(index, tunerIds.data(), tunerIds.size());
}

} // namespace zeq
