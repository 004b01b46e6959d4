#pragma once

#include "engine/parameters/ParameterTypes.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zeq
{

// The elements that carry the settings of an analysis display: spectrum, phase, level,
// oscilloscope and tuner. Each passes its audio through untouched; a display reads the audio
// through the element's level monitors and interprets the settings. The settings live on the
// element, are saved as attributes and are never modulated.
class AnalysisDisplayElement : public BasicProcessingElement
{
public:
    static constexpr std::size_t maxSettings = 8;

    // How a setting's value reads as text beyond its unit.
    enum class SettingText : std::uint8_t
    {
        Unit,       // the unit's own text
        List,       // texts[value]; empty outside the list
        PowerOfTwo, // 2 to the power of the value, for the values of the range
    };

    struct SettingRow
    {
        const char* name;
        ParameterKind kind; // FloatKind or IntKind
        float defaultValue;
        float minimum;
        float maximum;
        ParameterUnit unit;
        std::int32_t displayOption; // 7: shown on a logarithmic scale (the mapper too)
        const char* displayName;    // null: the name
        SettingText text;
        std::array<const char*, 4> texts;
    };

    // One class's settings: rows in registration (and field) order, the rows that the generic
    // parameters "Param0", "Param1" ... stand for, and the registry ids once registered.
    struct SettingsTable
    {
        const SettingRow* rows;
        std::size_t count;
        const std::uint8_t* genericOrder;
        unsigned* ids;
        std::once_flag* once;
    };

    ~AnalysisDisplayElement() override;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

protected:
    // displayType null: the type key stays the display type.
    AnalysisDisplayElement(const char* typeKey, const char* displayType, const String& name,
                           const SettingsTable& table);

    // Registers the table's descriptions once per process.
    static void registerTable(const SettingsTable& table);

private:
    const SettingsTable& settings;
    std::array<std::atomic<float>, maxSettings> floatValues{};
    std::array<std::atomic<int>, maxSettings> intValues{};
};

class SpectrumAnalyzer : public AnalysisDisplayElement
{
public:
    enum Setting
    {
        LogFFTSize,
        GraphType,
        XScaleType,
        WindowType,
        RefreshRate,
        MaxDecibels,
        RangeDecibels
    };

    explicit SpectrumAnalyzer(const String& name = String());
    ~SpectrumAnalyzer() override;

    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);
};

class PhaseMeter : public AnalysisDisplayElement
{
public:
    enum Setting
    {
        RefreshRate,
        Decay,
        AmpMode
    };

    explicit PhaseMeter(const String& name = String());
    ~PhaseMeter() override;

    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);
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
    enum Setting
    {
        Gain,
        Zoom,
        TriggerMode,
        TriggerThreshold,
        TriggerFreq
    };

    explicit Oscilloscope(const String& name = String());
    ~Oscilloscope() override;

    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);
};

class Tuner : public AnalysisDisplayElement
{
public:
    enum Setting
    {
        RefreshRate,
        FreqMin,
        FreqMax
    };

    explicit Tuner(const String& name = String());
    ~Tuner() override;

    static void registerParameterDescriptions();
    static unsigned parameterId(Setting setting);
};

} // namespace zeq
