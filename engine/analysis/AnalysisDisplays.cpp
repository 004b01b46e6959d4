/*
 * Describes the settings of five pass-through display elements as constant tables and turns each
 * table into registered parameters. Registering a table fills the id array beside its rows, and
 * the shared base constructor then binds one atomic field of the element to each id. Rows, ids,
 * fields and the Setting enumerators share one index, so a row can't be moved, added or removed
 * without changing its enumerator too. Ids mean nothing until their table is registered, so both
 * the constructors and the parameterId lookups register first.
 */
#include "engine/analysis/AnalysisDisplays.h"
#include "engine/elements/ParameterTables.h"

#include "engine/analysis/ElementSettings.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/processing/PlainProcessingState.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <vector>

namespace zeq
{

namespace
{

using Row = AnalysisDisplayElement::SettingRow;
using Text = AnalysisDisplayElement::SettingText;
using Table = AnalysisDisplayElement::SettingsTable;

// LogFFTSize holds an exponent: the default 11 reads as 2048, and the range 10 to 15 as 1024 to
// 32768. List texts are picked by value, so the maximum of each list row is the index of its last
// text; a new text needs a higher maximum.
constexpr Row spectrumRows[] = {
    {"LogFFTSize", IntKind, 11, 10, 15, NoUnit, 0, "FFT size", Text::PowerOfTwo, {}},
    {"GraphType", IntKind, 0, 0, 2, NoUnit, 0, "Draw Type", Text::List, {"Line", "Bin", "Bands"}},
    {"XScaleType", IntKind, 1, 0, 3, NoUnit, 0, "X scale", Text::List, {"Linear", "Log", "Semitones", "3rd Octave"}},
    {"WindowType", IntKind, 1, 0, 2, NoUnit, 0, "Window type", Text::List, {"Hanning", "Blackman-Harris", "Blackman"}},
    {"RefreshRate", FloatKind, 100, 40, 200, Milliseconds, 0, "Refresh", Text::Unit, {}},
    {"MaxDecibels", FloatKind, 0, -200, 40, Decibels, 0, "Max dB", Text::Unit, {}},
    {"RangeDecibels", FloatKind, 90, 10, 200, Decibels, 0, "dB range", Text::Unit, {}},
};
// Entry k is the row that generic parameter k stands for: Param0 gives RefreshRate, which is row
// 4, and Param3 gives LogFFTSize, which is row 0. Every row needs an entry, because the lookup
// reads this array up to the table's count.
constexpr std::uint8_t spectrumGeneric[] = {SpectrumAnalyzer::RefreshRate, SpectrumAnalyzer::MaxDecibels,
                                            SpectrumAnalyzer::RangeDecibels, SpectrumAnalyzer::LogFFTSize,
                                            SpectrumAnalyzer::GraphType,     SpectrumAnalyzer::XScaleType,
                                            SpectrumAnalyzer::WindowType};

constexpr Row phaseRows[] = {
    {"RefreshRate", FloatKind, 20, 20, 100, Milliseconds, 0, "Refresh", Text::Unit, {}},
    {"Decay", FloatKind, 100, 0, 1000, Milliseconds, 0, "Decay", Text::Unit, {}},
    {"AmpMode", IntKind, 0, 0, 1, NoUnit, 0, "Amp Mode", Text::List, {"Linear", "dB"}},
};

// TriggerMode starts at 3, which reads as None. TriggerFreq is the one row here with display
// option 7, so registerRow gives it a LogMapper over 20 to 20000.
constexpr Row scopeRows[] = {
    {"Gain", FloatKind, 0, -40, 40, Decibels, 0, nullptr, Text::Unit, {}},
    {"Zoom", FloatKind, 0, 0, 10, NoUnit, 0, nullptr, Text::Unit, {}},
    {"TriggerMode", IntKind, 3, 0, 3, NoUnit, 0, nullptr, Text::List, {"Clock", "Rising", "Falling", "None"}},
    {"TriggerThreshold", FloatKind, 0, -1, 1, NoUnit, 0, "Trigger Threshold", Text::Unit, {}},
    {"TriggerFreq", FloatKind, 440, 20, 20000, Hertz, 7, "Trigger Freq", Text::Unit, {}},
};

constexpr Row tunerRows[] = {
    {"RefreshRate", FloatKind, 100, 40, 200, Milliseconds, 0, "Refresh", Text::Unit, {}},
    {"FreqMin", IntKind, 24, 0, 127, MidiKey, 0, "Freq Min", Text::Unit, {}},
    {"FreqMax", IntKind, 127, 0, 127, MidiKey, 0, "Freq Max", Text::Unit, {}},
};

// The other classes' generic parameters follow their rows.
constexpr std::uint8_t inRowOrder[] = {0, 1, 2, 3, 4, 5, 6, 7};

// Constant-initialised, so the tables are whole before any start-up code asks for them.
template <std::size_t N> struct TableOf
{
    // An element keeps its values in arrays of maxSettings entries indexed by row, so a longer
    // table would write past their end.
    static_assert(N <= AnalysisDisplayElement::maxSettings);
    // The table points at the ids and the flag of this same object, which therefore has to stay
    // where it is; the once_flag member already rules out copies and moves.
    constexpr TableOf(const Row (&rows)[N], const std::uint8_t* order) : table{rows, N, order, ids.data(), &once}
    {
    }
    std::array<unsigned, N> ids{};
    std::once_flag once;
    Table table;
};

constinit TableOf<std::size(spectrumRows)> spectrum(spectrumRows, spectrumGeneric);
constinit TableOf<std::size(phaseRows)> phase(phaseRows, inRowOrder);
constinit TableOf<std::size(scopeRows)> scope(scopeRows, inRowOrder);
constinit TableOf<std::size(tunerRows)> tuner(tunerRows, inRowOrder);
// An empty table can leave its rows and ids null, since the loops over it run zero times and
// genericToOwnId returns before it reads an id. The flag is still needed, because registerTable
// hands it to call_once whatever the count.
constinit std::once_flag levelOnce;
constinit const Table level{nullptr, 0, nullptr, nullptr, &levelOnce};

// Builds the function that turns an int value into text. A Unit row gets an empty formatter, which
// registerIntSetting treats as none given.
ParameterDescription<int>::Formatter textOf(const Row& row)
{
    if (row.text == Text::PowerOfTwo)
    {
        // The bounds are copied into the lambda, so it doesn't depend on the row. Checking them
        // also keeps the shift within the width of an int: 12 gives 4096, while 16 lies above the
        // maximum of 15 and gives an empty text.
        const auto low = static_cast<int>(row.minimum), high = static_cast<int>(row.maximum);
        return [low, high](const ParameterOwner*, int value)
        {
            return value < low || value > high ? String("") : String("%1").argInt(1 << value);
        };
    }
    if (row.text == Text::List)
    {
        // Copies of the formatter share this one list through the pointer, which also keeps it
        // alive as long as a copy exists.
        auto list = std::make_shared<std::vector<String>>();
        // Rows with fewer than four texts end in null entries, which are skipped. WindowType
        // yields three strings, so a value of 3 gives an empty text.
        for (const char* text : row.texts)
            if (text != nullptr)
                list->push_back(String(text));
        return [list](const ParameterOwner*, int value)
        {
            if (value < 0 || static_cast<std::size_t>(value) >= list->size())
                return String("");
            return (*list)[static_cast<std::size_t>(value)];
        };
    }
    return {};
}

// Rows store their numbers as float for both kinds, and the casts back to int are exact for the
// small whole numbers used here. The display option of an int row isn't passed on, so setting it
// there has no effect.
unsigned registerRow(const Row& row)
{
    if (row.kind == IntKind)
        return registerIntSetting(row.name, static_cast<int>(row.defaultValue),
                                  {static_cast<int>(row.minimum), static_cast<int>(row.maximum)}, row.unit,
                                  row.displayName, textOf(row));
    const ParameterRange<float> range{row.minimum, row.maximum};
    boost::shared_ptr<ParameterMapper> mapper;
    if (row.displayOption == 7)
        mapper = boost::make_shared<LogMapper>(range, 0.0);
    return registerFloatSetting(row.name, row.defaultValue, range, row.unit, row.displayOption, row.displayName,
                                mapper);
}


} // namespace

// ----- common base ------------------------------------------------------------------------------------

void AnalysisDisplayElement::registerTable(const SettingsTable& table)
{
    // A thread that arrives during registration waits until it is done, so whoever returns from
    // here can read the ids without a lock. Start-up registration and every constructor come
    // through here, and later calls change nothing.
    std::call_once(*table.once,
                   [&]
                   {
                       for (std::size_t i = 0; i < table.count; ++i)
                           table.ids[i] = registerRow(table.rows[i]);
                   });
}

// The table has to be registered before the loop below, which binds by id. The element keeps a
// reference to the table, not a copy, so the table must outlive it; the tables above have static
// storage.
AnalysisDisplayElement::AnalysisDisplayElement(const char* typeKey, const char* displayType, const String& name,
                                               const SettingsTable& table)
    : BasicProcessingElement(String(typeKey), name), settings(table)
{
    setStates(new PlainProcessingState(this), new PlainProcessingState(this));
    registerTable(table);
    if (displayType != nullptr)
        setDisplayType(String(displayType));
    if (table.count == 0)
        return;
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    // Row i uses slot i of the array for its kind, and the same slot of the other array stays
    // unused. PhaseMeter keeps rows 0 and 1 in floatValues and row 2 in intValues[2].
    for (std::size_t i = 0; i < table.count; ++i)
    {
        const SettingRow& row = table.rows[i];
        if (row.kind == IntKind)
        {
            intValues[i].store(static_cast<int>(row.defaultValue));
            ints.push_back(bindSetting(*this, table.ids[i], intValues[i]));
        }
        else
        {
            floatValues[i].store(row.defaultValue);
            floats.push_back(bindSetting(*this, table.ids[i], floatValues[i]));
        }
    }
    registerParameters(String(typeKey), &floats, nullptr, &ints, nullptr);
}

AnalysisDisplayElement::~AnalysisDisplayElement() = default;

// On a Tuner, generic parameter 1 becomes the id of FreqMin, while generic parameter 3 lies past
// its three rows and comes back unchanged.
unsigned AnalysisDisplayElement::toParameterId(unsigned index) const
{
    return genericToOwnId(index, settings.ids, settings.count, settings.genericOrder);
}

std::int32_t AnalysisDisplayElement::getTailLength()
{
    return 0;
}

// Leaving the channels and the silence flag alone is what passes the audio through.
void AnalysisDisplayElement::process(RenderContext&, ProcessingElementState&, unsigned, float**, bool&) {}

// ----- the five displays --------------------------------------------------------------------------------

SpectrumAnalyzer::SpectrumAnalyzer(const String& name)
    : AnalysisDisplayElement("SpectrumAnalyzer", "Spectrum Analyzer", name, spectrum.table)
{
}

// Each display emits this in its own destructor body, while the object still has its full type. In
// the base destructor the derived part would already be gone.
SpectrumAnalyzer::~SpectrumAnalyzer()
{
    emitDestroyed();
}

void SpectrumAnalyzer::registerParameterDescriptions()
{
    registerTable(spectrum.table);
}

// The ids stay zero until registration has run, so that call must come before the lookup. The
// enumerator indexes the array without a range check.
unsigned SpectrumAnalyzer::parameterId(Setting setting)
{
    registerParameterTables();
    return spectrum.ids[setting];
}

PhaseMeter::PhaseMeter(const String& name) : AnalysisDisplayElement("PhaseMeter", "Phase Meter", name, phase.table)
{
}

PhaseMeter::~PhaseMeter()
{
    emitDestroyed();
}

void PhaseMeter::registerParameterDescriptions()
{
    registerTable(phase.table);
}

unsigned PhaseMeter::parameterId(Setting setting)
{
    registerParameterTables();
    return phase.ids[setting];
}

LevelMeter::LevelMeter(const String& name) : AnalysisDisplayElement("LevelMeter", "Level Meter", name, level) {}

LevelMeter::~LevelMeter()
{
    emitDestroyed();
}

Oscilloscope::Oscilloscope(const String& name) : AnalysisDisplayElement("Oscilloscope", nullptr, name, scope.table)
{
}

Oscilloscope::~Oscilloscope()
{
    emitDestroyed();
}

void Oscilloscope::registerParameterDescriptions()
{
    registerTable(scope.table);
}

unsigned Oscilloscope::parameterId(Setting setting)
{
    registerParameterTables();
    return scope.ids[setting];
}

Tuner::Tuner(const String& name) : AnalysisDisplayElement("Tuner", nullptr, name, tuner.table) {}

Tuner::~Tuner()
{
    emitDestroyed();
}

void Tuner::registerParameterDescriptions()
{
    registerTable(tuner.table);
}

unsigned Tuner::parameterId(Setting setting)
{
    registerParameterTables();
    return tuner.ids[setting];
}

// Registered in the order of the element classes' tables (after the element's own), whatever the
// link order.
ZEQ_PARAMETER_TABLE(SpectrumAnalyzer, &SpectrumAnalyzer::registerParameterDescriptions);
ZEQ_PARAMETER_TABLE(PhaseMeter, &PhaseMeter::registerParameterDescriptions);
// LevelMeter has no entry in this list, because it has no descriptions to register.
ZEQ_PARAMETER_TABLE(Oscilloscope, &Oscilloscope::registerParameterDescriptions);
ZEQ_PARAMETER_TABLE(Tuner, &Tuner::registerParameterDescriptions);

} // namespace zeq
