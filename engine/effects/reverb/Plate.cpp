/*
 * Simulates a vibrating plate as a bank of modes and exposes it as a reverb element with 69
 * parameters. Setters store a value and raise a dirty flag; processBlock turns the flags into new
 * curves, damping or a whole new mode list. The shared state owns that list and has a worker
 * thread recompute it when the geometry changes, while each render clone copies the list into its
 * arena and keeps its own bank. A generation number tells a clone whether the list changed while
 * it was copying. Audio runs through pre-delay, drive, bank, low cut, width and mix, in that
 * order.
 */
#include "engine/effects/reverb/Plate.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/reverb/PlateModeThread.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/modal/ModalBank.h"
#include "engine/oscillators/modal/ModalBankMultiCore.h"
#include "engine/oscillators/modal/ModalWorkerPool.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/errors/Error.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"
#include "utils/xml/XmlHelpers.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = Plate::State;

// Element-local order of the parameters.
enum Local : int
{
    // The first 45 entries must stay in step with fixedNames, and the two runs of twelve bands
    // follow them. toParameterId hands out ids in this order, so moving an entry changes which
    // parameter an index refers to.
    Area, AspectRatio, Tension, ReverbGain, StereoWidth, Mix, Material, LeftMicrophoneX, LeftMicrophoneY, RightMicrophoneX,
    RightMicrophoneY, LeftInputX, LeftInputY, RightInputX, RightInputY, EnablePorousDamp, PorousDamp, Decay, PorousFreq,
    EnableViscousDamp, ViscousDamp, ThermalDampMult, ThermalFreqMult, EnableRadiationDamp, RadiationDamp, RadiationMult,
    RadiationFreqMult, EnableBandDamp, BandDamp, PreDelay, Anisotropy, Modulation, Drive, EnableLowcut, LowCutGain,
    LowCutFreq, Fmin, Fmax, ModesCutoff, ModeTruncationThreshold, Quality, EnableEQ, GeometryLock,
    EnableDecayCompensation, EnableSpatialAA, BandDecay0, BandGain0 = BandDecay0 + 12, LocalCount = BandGain0 + 12
};

// 45 named parameters plus 12 band decays and 12 band gains.
static_assert(LocalCount == 69);

// ReverbGain is registered under the name "Gain", so a lookup by name has to use that spelling.
constexpr const char* fixedNames[BandDecay0] = {
    "Area", "AspectRatio", "Tension", "Gain", "StereoWidth", "Mix", "Material", "LeftMicrophoneX", "LeftMicrophoneY",
    "RightMicrophoneX", "RightMicrophoneY", "LeftInputX", "LeftInputY", "RightInputX", "RightInputY",
    "EnablePorousDamp", "PorousDamp", "Decay", "PorousFreq", "EnableViscousDamp", "ViscousDamp", "ThermalDampMult",
    "ThermalFreqMult", "EnableRadiationDamp", "RadiationDamp", "RadiationMult", "RadiationFreqMult", "EnableBandDamp",
    "BandDamp", "PreDelay", "Anisotropy", "Modulation", "Drive", "EnableLowcut", "LowCutGain", "LowCutFreq", "Fmin",
    "Fmax", "ModesCutoff", "ModeTruncationThreshold", "Quality", "EnableEQ", "GeometryLock",
    "EnableDecayCompensation", "EnableSpatialAA"};

// Registry ids by Local index, filled by registerPlateTable. Code that reads them calls
// registerParameterTables first.
std::array<unsigned, LocalCount> ids{};

// Band names are built from the offset into their run: 47 is BandDecay2 and 60 is BandGain3.
String nameOf(int local)
{
    if (local < BandDecay0)
        return String(fixedNames[local]);
    if (local < BandGain0)
        return String("BandDecay%1").argInt(local - BandDecay0);
    return String("BandGain%1").argInt(local - BandGain0);
}

// ----- value texts -------------------------------------------------------------------------------------

String percentText(float p)
{
    // Exactly 0 and 1 print without decimals, values from 10 up with one and the rest with two: "0
    // %", "5.25 %", "30.0 %".
    const int decimals = (p == 0.0f || p == 1.0f) ? 0 : (p >= 10.0f ? 1 : 2);
    return String("%1 %").argFloat(p, decimals, 'f');
}

// Precision falls as the time grows: 0.25 gives "250 ms", 2.5 gives "2.50 s", 45 gives "45.0 s"
// and 250 gives "250 s". From 10000 up, the top of the decay ranges, the text is "+oo".
String timeText(float x)
{
    if (x < 1.0f)
        return String("%1 ms").argFloat(x * 1000.0f, 0, 'f');
    if (x < 10.0f)
        return String("%1 s").argFloat(x, 2, 'f');
    if (x < 100.0f)
        return String("%1 s").argFloat(x, 1, 'f');
    const int n = roundHalfUp(x);
    if (n >= 10000)
        return String("+oo");
    return String("%1 s").argInt(n);
}

// On failure value keeps what it held, and text that parses to NaN counts as a failure, so a
// parser cannot pass NaN on to a parameter.
bool readNumber(const String& text, float& value)
{
    bool ok = false;
    const float v = text.trimmed().toFloat(&ok);
    if (!ok || std::isnan(v))
        return false;
    value = v;
    return true;
}

bool parseTime(const String& text, float& value)
{
    float v = 0.0f;
    // Milliseconds are looked for first, because "ms" also contains the "s" tested next. "250 ms"
    // becomes 0.25.
    if (text.indexOf("ms"))
    {
        if (!readNumber(text.replace(String("ms"), String("")), v))
            return false;
        value = v * 0.001f;
        return true;
    }
    if (text.indexOf("s"))
        return readNumber(text.replace(String("s"), String("")), value);
    if (text.indexOf("oo"))
    {
        // The counterpart of "+oo" in timeText: the top of the decay range stands for endless.
        value = 10000.0f;
        return true;
    }
    return readNumber(text, value);
}

// Factors below 1 are shown as divisions: 0.5 reads "/ 2.00" and 2 reads "x 2.00". Zero and below
// is handled first, which keeps 1 / x away from a division by zero.
String multiplierText(float x)
{
    if (x <= 0.0f)
        return String("None");
    if (x >= 1.0f)
        return String("x %1").argFloat(x, 2, 'f');
    return String("/ %1").argFloat(1.0f / x, 2, 'f');
}

// Reads back the three forms multiplierText writes, and a bare number as well: "None" is 0, "/ 4"
// is 0.25 and "x 2" is 2.
bool parseMultiplier(const String& text, float& value)
{
    if (text.indexOf("None"))
    {
        value = 0.0f;
        return true;
    }
    float v = 0.0f;
    if (text.indexOf("/ "))
    {
        if (!readNumber(text.replace(String("/ "), String("")), v))
            return false;
        value = 1.0f / v;
        return true;
    }
    if (text.indexOf("x "))
        return readNumber(text.replace(String("x "), String("")), value);
    return readNumber(text, value);
}

// Switches to kilohertz at 1000: 440 reads "440 Hz" and 1500 reads "1.50 kHz".
String frequencyText(float x)
{
    if (x >= 1000.0f)
        return String("%1 kHz").argFloat(x / 1000.0f, 2, 'f');
    return String("%1 Hz").argFloat(x, 0, 'f');
}

// The inner bands are octaves around 1 kHz at k = 6: k = 1 gives 31.25, cut to "31", and k = 10
// gives "16k". The two end bands do not fit the formula and have fixed labels.
String bandLabel(int k)
{
    if (k == 0)
        return String("0");
    if (k == 11)
        return String("20k");
    const int n = static_cast<int>(std::exp2(static_cast<float>(k - 6)) * 1000.0f);
    if (n < 1000)
        return String("%1").argInt(n);
    return String("%1k").argInt(n / 1000);
}

// ----- descriptions ------------------------------------------------------------------------------------

enum class Text
{
    // Selects the formatter, and for Time and Multiplier also the parser. Percent multiplies by
    // 100 first, so 0.3 reads "30.0 %"; PercentOfValue takes the value as a percentage already, so
    // 0.2 reads "0.20 %".
    Plain, Percent, PercentOfValue, Time, Multiplier, Frequency, Decimals0, Decimals2
};

struct FloatRow
{
    // Default, lowest and highest value, in the parameter's own unit.
    float def, lo, hi;
    ParameterUnit unit;
    int mapping; // 0 linear, 1 log, 2 conformal
    double shape; // log offset or conformal middle
    int display;
    // Clears the description's smoothed flag. The rows that set it include the parameters whose
    // change leads to a new mode list or new damping.
    bool unsmoothed;
    const char* displayName;
    const char* help;
    Text text;
};

// One row per float parameter. The bands have no case of their own and are told apart after the
// switch, where any remaining index gets the band gain row, so a new float parameter needs its own
// case here.
FloatRow floatRow(int local)
{
    switch (local)
    {
    case Area: return {2, 0.6f, 6, NoUnit, 1, 0, 7, true, nullptr, "Changes the plate's area (proportional to modal density)", Text::Decimals2};
    case AspectRatio: return {2, 0.05f, 20, NoUnit, 1, 0, 7, true, "Aspect Ratio", "Changes the plate's aspect ratio", Text::Plain};
    case Tension: return {1, 0, 2000, NoUnit, 1, 100, 7, true, nullptr, "Changes the Plate's tension in Newton", Text::Decimals0};
    case ReverbGain: return {0, -20, 20, Decibels, 0, 0, 0, false, "Reverb Gain", "Changes the reverbs output gain", Text::Plain};
    case StereoWidth: return {1, 0, 1, NormalizedPercent, 0, 0, 0, false, "Stereo Width", "Changes the reverb's perceived stereo width", Text::Percent};
    case Mix: return {0.3f, 0, 1, NormalizedPercent, 0, 0, 0, false, nullptr, "Changes the ratio between dry and wet signals", Text::Percent};
    case LeftMicrophoneX: return {0.1f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Left Mic. X", nullptr, Text::Plain};
    case LeftMicrophoneY: return {0.55f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Left Mic. Y", nullptr, Text::Plain};
    case RightMicrophoneX: return {0.84f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Right Mic. X", nullptr, Text::Plain};
    case RightMicrophoneY: return {0.55f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Right Mic. Y", nullptr, Text::Plain};
    case LeftInputX: return {0.41f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Left In. X", nullptr, Text::Plain};
    case LeftInputY: return {0.585f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Left In. Y", nullptr, Text::Plain};
    case RightInputX: return {0.59f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Right In. X", nullptr, Text::Plain};
    case RightInputY: return {0.585f, 0, 1, NormalizedPercent, 0, 0, 0, true, "Right In. Y", nullptr, Text::Plain};
    case PorousDamp: return {1, 0, 1, NormalizedPercent, 0, 0, 0, true, "Damper Depth", nullptr, Text::Percent};
    case Decay: return {2, 0.2f, 10000, Seconds, 2, 4, 7, true, nullptr, "Changes the decay time using the plate's damper", Text::Time};
    case PorousFreq: return {1000, 100, 10000, Hertz, 1, 0, 7, true, "Damper Freq", "Changes the Damper frequency", Text::Frequency};
    case ViscousDamp: return {1, 0, 1, NormalizedPercent, 0, 0, 0, true, "Friction Damp", nullptr, Text::Percent};
    case ThermalDampMult: return {1, 0, 10, NoUnit, 2, 1, 7, true, "Friction Damp Mult", "Changes the viscoelastic damp relatively", Text::Multiplier};
    case ThermalFreqMult: return {1, 0.01f, 100, NoUnit, 1, 0, 7, true, "Friction Freq Mult", "Changes the viscoelastic damp frequency relatively", Text::Multiplier};
    case RadiationDamp: return {1, 0, 1, NormalizedPercent, 0, 0, 0, true, "Air damp", nullptr, Text::Percent};
    case RadiationMult: return {1, 0, 10, NoUnit, 2, 1, 7, true, "Air Damp Mult", "Changes the Radiation damping depth relatively", Text::Multiplier};
    case RadiationFreqMult: return {1, 0.01f, 100, NoUnit, 1, 0, 7, true, "Air Freq Mult", "Changes the Radiation damping frequency relatively", Text::Multiplier};
    case BandDamp: return {1, 0, 1, NormalizedPercent, 0, 0, 0, true, nullptr, nullptr, Text::Percent};
    case PreDelay: return {0, 0, 1000, Milliseconds, 1, 1, 7, true, "Pre Delay", "Changes the reverb's predelay time", Text::Plain};
    case Anisotropy: return {0.2f, 0, 1, Percent, 0, 0, 0, true, nullptr, "Slightly perturbes the plate's modes frequencies", Text::PercentOfValue};
    case Modulation: return {0, 0, 1, NormalizedPercent, 0, 0, 0, true, nullptr, "Adds modulation to the modes frequencies", Text::Percent};
    case Drive: return {0, 0, 1, NormalizedPercent, 0, 0, 0, false, nullptr, "Changes the plate input gain drive", Text::Percent};
    case LowCutGain: return {0, -40, 0, Decibels, 0, 0, 0, false, "Lowcut Gain", "Reduces the reverb's low frequency content", Text::Plain};
    case LowCutFreq: return {50, 10, 200, Hertz, 1, 0, 7, false, "Lowcut Freq", "Changes the Plate's Low cut frequency", Text::Frequency};
    case Fmin: return {0, 0, 200, Hertz, 1, 10, 7, true, "Fmin", nullptr, Text::Frequency};
    case Fmax: return {20000, 5000, 20000, Hertz, 1, 0, 7, true, "Fmax", nullptr, Text::Frequency};
    case ModesCutoff: return {20000, 4000, 20000, Hertz, 1, 0, 7, true, "Modes Cutoff", nullptr, Text::Frequency};
    case ModeTruncationThreshold: return {-60, -100, 0, Decibels, 0, 0, 0, true, "Mode Threshold", nullptr, Text::Plain};
    default: break;
    }
    // The default of 10000 s is the top of the range, so an untouched band adds next to no
    // damping.
    if (local >= BandDecay0 && local < BandGain0)
        return {10000, 0.1f, 10000, Seconds, 2, 4, 7, true, nullptr, nullptr, Text::Time};
    return {0, -40, 20, Decibels, 0, 0, 0, true, nullptr, nullptr, Text::Plain};
}

ParameterDescription<float> describeFloat(int local)
{
    const FloatRow row = floatRow(local);
    const ParameterRange<float> range{row.lo, row.hi};
    // Stays null for linear parameters, which are described without a mapper.
    boost::shared_ptr<ParameterMapper> mapper;
    if (row.mapping == 1)
        mapper = boost::make_shared<LogMapper>(range, row.shape);
    else if (row.mapping == 2)
        mapper = boost::make_shared<ConformalMapper>(range, static_cast<float>(row.shape));
    ParameterDescription<float> d(nameOf(local), row.def, range, row.unit, row.display, mapper);
    if (row.unsmoothed)
        d.smoothed = false;
    if (row.displayName != nullptr)
        d.displayName = String(row.displayName);
    // Band rows carry no display name, so it is made from the band label: BandDecay6 is shown as
    // "Decay 1k".
    if (local >= BandDecay0 && local < BandGain0)
        d.displayName = String("Decay %1").arg(bandLabel(local - BandDecay0));
    else if (local >= BandGain0)
        d.displayName = String("Gain %1").arg(bandLabel(local - BandGain0));
    if (row.help != nullptr)
        d.descriptionText = String(row.help);
    switch (row.text)
    {
    case Text::Plain: break;
    case Text::Percent: d.formatter = [](const ParameterOwner*, float v) { return percentText(v * 100.0f); }; break;
    case Text::PercentOfValue: d.formatter = [](const ParameterOwner*, float v) { return percentText(v); }; break;
    case Text::Time:
        d.formatter = [](const ParameterOwner*, float v) { return timeText(v); };
        d.parser = [](const ParameterOwner*, const String& t, float& v) { return parseTime(t, v); };
        break;
    case Text::Multiplier:
        d.formatter = [](const ParameterOwner*, float v) { return multiplierText(v); };
        d.parser = [](const ParameterOwner*, const String& t, float& v) { return parseMultiplier(t, v); };
        break;
    case Text::Frequency: d.formatter = [](const ParameterOwner*, float v) { return frequencyText(v); }; break;
    case Text::Decimals0: d.formatter = [](const ParameterOwner*, float v) { return String("%1").argFloat(v, 0, 'f'); }; break;
    case Text::Decimals2: d.formatter = [](const ParameterOwner*, float v) { return String("%1").argFloat(v, 2, 'f'); }; break;
    }
    return d;
}

ParameterDescription<bool> describeBool(int local, bool def, const char* display, const char* help)
{
    ParameterDescription<bool> d(nameOf(local), def);
    if (display != nullptr)
        d.displayName = String(display);
    if (help != nullptr)
        d.descriptionText = String(help);
    d.formatter = [](const ParameterOwner*, bool v) { return String(v ? "on" : "off"); };
    return d;
}

void registerPlateTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // Each id is stored under its Local index, so the registration order below can differ from the
    // enum's order.
    auto addFloat = [&](int local) { ids[static_cast<std::size_t>(local)] = r.registerFloat(describeFloat(local)); };
    auto addBool = [&](int local, bool def, const char* display, const char* help)
    { ids[static_cast<std::size_t>(local)] = r.registerBool(describeBool(local, def, display, help)); };
    for (int k = 0; k < 12; ++k)
        addFloat(BandDecay0 + k);
    for (int k = 0; k < 12; ++k)
        addFloat(BandGain0 + k);
    for (int local : {PreDelay, Decay, ThermalDampMult, ThermalFreqMult, Fmin, Fmax, ModesCutoff, ModeTruncationThreshold})
        addFloat(local);
    {
        // An index into the quality table, whose names serve as the value text. Material below
        // works the same way with the materials' symbols.
        ParameterDescription<int> q(nameOf(Quality), 1, ParameterRange<int>{0, 5});
        q.displayName = String("Quality");
        q.descriptionText = String("Changes the maximum number of modes used for simulation (and CPU cost)");
        q.formatter = [](const ParameterOwner*, int v) { return PlateQuality::at(v).name; };
        ids[Quality] = r.registerInt(q);
        ParameterDescription<int> m(nameOf(Material), 0, ParameterRange<int>{0, 4});
        m.descriptionText = String("Changes the plate's material (it also affects its damping properties)");
        m.formatter = [](const ParameterOwner*, int v) { return PlateMaterial::at(v).symbol; };
        ids[Material] = r.registerInt(m);
    }
    for (int local : {Area, AspectRatio, Tension, ReverbGain, StereoWidth, Mix, LeftMicrophoneX, LeftMicrophoneY,
                      RightMicrophoneX, RightMicrophoneY, LeftInputX, LeftInputY, RightInputX, RightInputY, ViscousDamp,
                      PorousDamp, RadiationDamp, RadiationFreqMult, RadiationMult, PorousFreq, BandDamp, Anisotropy,
                      Modulation})
        addFloat(local);
    addBool(EnablePorousDamp, true, "Enable Damper", "Enable the plate's Damper");
    addBool(EnableViscousDamp, true, "Enable Friction Damp", "Enable the plate's viscoelastic damp");
    addBool(EnableRadiationDamp, true, "Enable Air Damp", "Enable the plate's air radiation damp");
    addBool(EnableBandDamp, true, "Enable Band Decay", "Enable the plate's octave band damp");
    addBool(EnableEQ, true, "Enable EQ", "Enable the plate's octave band EQ");
    addBool(EnableLowcut, true, "Enable Lowcut", "Enable the plate's low cut");
    for (int local : {Drive, LowCutGain, LowCutFreq})
        addFloat(local);
    addBool(GeometryLock, false, nullptr, nullptr);
    addBool(EnableDecayCompensation, true, "Decay Compensation", nullptr);
    addBool(EnableSpatialAA, false, "Spatial Antialiasing", nullptr);
}

// ----- bindings ----------------------------------------------------------------------------------------

enum class Drives
{
    // What has to be redone after a write, from nothing (Stored: the value is read while
    // rendering) up to a new mode list (Geometry).
    Stored, Geometry, Damping, Eq, Coefficients, LowCut
};

// Most kinds only raise a flag that the next rendered block acts on. LowCut is the exception: it
// computes the filter coefficients at once, in the setter's call.
void mark(State& s, Drives d)
{
    switch (d)
    {
    case Drives::Stored: break;
    case Drives::Geometry: s.geometryDirty = true; break;
    case Drives::Damping: s.dampingDirty = true; break;
    case Drives::Eq: s.eqDirty = true; break;
    case Drives::Coefficients: s.coefficientsDirty = true; break;
    case Drives::LowCut: s.updateLowCut(); break;
    }
}

// Builds the getter and setter for one State field at compile time; the lambdas capture nothing,
// so field and kind have to be template arguments.
template <typename T, Relaxed<T> State::*Field, Drives D> ParameterInfo<T>* bind(Plate& e, int local)
{
    return new ParameterInfo<T>(
        e, ids[static_cast<std::size_t>(local)],
        ParameterGetter<T>(&e, [](void*, const ElementState& s) -> T { return (static_cast<const State&>(s).*Field).load(); }),
        ParameterSetter<T>(&e,
                           [](void*, ElementState& s, ParameterArg<T> v)
                           {
                               State& state = static_cast<State&>(s);
                               (state.*Field).store(v);
                               // Must follow the store: for LowCut, mark reads the new value
                               // straight away to compute coefficients.
                               mark(state, D);
                           }));
}

// As bind, for one element of the band arrays. K is a template argument because the lambdas have
// no captures to carry an index. A gain write leads to a new equaliser curve, a decay write to new
// damping.
template <bool IsGain, int K> ParameterInfo<float>* bindBand(Plate& e)
{
    return new ParameterInfo<float>(
        e, ids[static_cast<std::size_t>((IsGain ? BandGain0 : BandDecay0) + K)],
        ParameterGetter<float>(&e,
                               [](void*, const ElementState& s) -> float
                               {
                                   const State& state = static_cast<const State&>(s);
                                   return IsGain ? state.BandGain[K].load() : state.BandDecay[K].load();
                               }),
        ParameterSetter<float>(&e,
                               [](void*, ElementState& s, float v)
                               {
                                   State& state = static_cast<State&>(s);
                                   if (IsGain)
                                   {
                                       state.BandGain[K].store(v);
                                       state.eqDirty = true;
                                   }
                                   else
                                   {
                                       state.BandDecay[K].store(v);
                                       state.dampingDirty = true;
                                   }
                               }));
}

// Expands to twelve push_back calls in band order when given an index sequence of twelve.
template <bool IsGain, std::size_t... K>
void bindBands(Plate& e, std::vector<ParameterInfo<float>*>& out, std::index_sequence<K...>)
{
    (out.push_back(bindBand<IsGain, static_cast<int>(K)>(e)), ...);
}

const void* noWorkgroup()
{
    // The engine hands out no audio workgroup on this platform.
    return nullptr;
}

// Modes a bank keeps room for: the most any quality keeps.
constexpr std::uint32_t maxBankModes = 20000;

} // namespace

ZEQ_PARAMETER_TABLE(Plate, &registerPlateTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) : ProcessingElementState(owner)
{
    // Neutral bands: the longest decay and 0 dB, the same values as the registered defaults.
    for (auto& v : BandDecay)
        v = 10000.0f;
    for (auto& v : BandGain)
        v = 0.0f;
}

// Without an arena the copy shares the bank, the mode list and the worker with its source.
State::State(const State& other) : State(other, nullptr) {}

// A clone (arena given) takes the values only: its lines, bank and list are made when it is
// prepared and renders.
State::State(const State& other, ScratchArena* storage)
    : ProcessingElementState(other),
      preDelays(storage == nullptr ? other.preDelays
                                   : StateVector<std::shared_ptr<DelayLine>>(
                                         ArenaAllocator<std::shared_ptr<DelayLine>>(storage))),
      lowCuts(storage == nullptr ? other.lowCuts
                                 : StateVector<SmoothedBiquad>(ArenaAllocator<SmoothedBiquad>(storage))),
      preEmphasis(storage == nullptr ? other.preEmphasis
                                     : StateVector<OnePoleSection>(ArenaAllocator<OnePoleSection>(storage))),
      deEmphasis(storage == nullptr ? other.deEmphasis
                                    : StateVector<OnePoleSection>(ArenaAllocator<OnePoleSection>(storage))),
      bank(storage == nullptr ? other.bank : nullptr), modes(storage == nullptr ? other.modes : nullptr),
      recomputeDone(storage == nullptr && other.recomputeDone.load(std::memory_order_acquire)),
      recomputePending(storage == nullptr && other.recomputePending.load(std::memory_order_relaxed)),
      worker(storage == nullptr ? other.worker : nullptr), Area(other.Area),
      AspectRatio(other.AspectRatio), Tension(other.Tension), Gain(other.Gain), StereoWidth(other.StereoWidth),
      Mix(other.Mix), Fmin(other.Fmin), Fmax(other.Fmax), LeftMicrophoneX(other.LeftMicrophoneX),
      LeftMicrophoneY(other.LeftMicrophoneY), RightMicrophoneX(other.RightMicrophoneX),
      RightMicrophoneY(other.RightMicrophoneY), LeftInputX(other.LeftInputX), LeftInputY(other.LeftInputY),
      RightInputX(other.RightInputX), RightInputY(other.RightInputY), ViscousDamp(other.ViscousDamp),
      ThermalFreqMult(other.ThermalFreqMult), ThermalDampMult(other.ThermalDampMult), PorousDamp(other.PorousDamp),
      Decay(other.Decay), PorousFreq(other.PorousFreq), RadiationDamp(other.RadiationDamp),
      RadiationMult(other.RadiationMult), RadiationFreqMult(other.RadiationFreqMult), BandDamp(other.BandDamp),
      BandDecay(other.BandDecay), BandGain(other.BandGain), bandDecaySpline(other.bandDecaySpline, storage),
      bandGainSpline(other.bandGainSpline, storage), PreDelay(other.PreDelay), Anisotropy(other.Anisotropy),
      Modulation(other.Modulation), ModesCutoff(other.ModesCutoff),
      ModeTruncationThreshold(other.ModeTruncationThreshold), Quality(other.Quality), Drive(other.Drive),
      LowCutGain(other.LowCutGain), LowCutFreq(other.LowCutFreq), Material(other.Material),
      EnablePorousDamp(other.EnablePorousDamp), EnableViscousDamp(other.EnableViscousDamp),
      EnableRadiationDamp(other.EnableRadiationDamp), EnableBandDamp(other.EnableBandDamp), EnableEQ(other.EnableEQ),
      EnableLowcut(other.EnableLowcut), EnableDecayCompensation(other.EnableDecayCompensation),
      EnableSpatialAA(other.EnableSpatialAA), geometryDirty(other.geometryDirty), dampingDirty(other.dampingDirty),
      coefficientsDirty(other.coefficientsDirty), eqDirty(other.eqDirty), holdOff(other.holdOff),
      GeometryLock(other.GeometryLock), modulationCounter(other.modulationCounter),
      modulationDraws(other.modulationDraws), inputs(other.inputs),
      outputs(other.outputs), arena(storage), voiceModes(ArenaAllocator<PlateMode>(storage))
{
}

State::~State()
{
    // The worker first: its thread may still be computing from this state.
    worker.reset();
    incoming.reset();
    retired.reset();
    modes.reset();
    bank.reset();
    voiceBank.reset();
}

// A non-null arena marks a render clone, which has its own list and bank. Otherwise the shared
// list counts, and there is none before the first prepare.
std::size_t State::getModeCount() const noexcept
{
    if (arena != nullptr)
        return voiceModes.size();
    return modes ? modes->size() : 0;
}

// Null until prepare has made a bank, so callers test the result.
IModalBank* State::renderBank() const noexcept
{
    if (arena != nullptr)
        return voiceBank.get();
    return bank.get();
}

std::span<PlateMode> State::modeList() noexcept
{
    if (arena != nullptr)
        return {voiceModes.data(), voiceModes.size()};
    if (modes)
        return {modes->data(), modes->size()};
    return {};
}

// Also true for a state without an element. Such a state holds values only, and prepare returns
// early for it.
bool State::isOwnerPrototype() const
{
    return element == nullptr || element->getPrototypeState() == this;
}

// The plate is modelled with at most two channels: mono gives 1, a six-channel bus gives 2, and an
// unprepared state gives 0.
unsigned State::modelChannels() const
{
    return std::min(isPrepared() ? getBusChannelCount(0) : 0u, 2u);
}

void State::startWorker()
{
    // Starting a thread can throw system_error. The failure is reported on the element and worker
    // stays null, a case the rest of the code has to allow for.
    try
    {
        worker = std::make_shared<ModeThread>(*this);
    }
    catch (const std::system_error& failure)
    {
        worker.reset();
        if (element != nullptr)
            element->reportErrorMessage("prepare", String("The plate's mode worker could not start: %1").arg(String(failure.what())));
    }
}

// Builds in the arena what one voice needs: delay lines, filters, room for modes and a bank. It
// ends by doing the first block's mode work ahead of time, so the audio thread normally finds it
// done.
void State::prepareClone(std::uint32_t block)
{
    const float fs = getSampleRate();
    const unsigned channels = modelChannels();
    inputs = channels;
    outputs = channels;
    // One second covers the longest pre-delay of 1000 ms; a block longer than that raises the
    // size.
    const std::uint32_t maxDelay = std::max(block, static_cast<std::uint32_t>(fs));
    preDelays.clear();
    preDelays.reserve(inputs);
    for (unsigned k = 0; k < inputs; ++k)
    {
        auto line = makeSharedIn<DelayLine>(arena);
        line->resize(block, maxDelay, arena);
        preDelays.push_back(std::move(line));
    }
    lowCuts.assign(outputs, SmoothedBiquad());
    // Has to come after the assign, since updateLowCut returns without effect while there are no
    // filters.
    updateLowCut();
    preEmphasis.assign(inputs, OnePoleSection());
    deEmphasis.assign(inputs, OnePoleSection());
    // The two shelves at 2 kHz have reciprocal gains, 7.943 and 0.1259 (+18 and -18 dB), so the
    // second takes back the boost the first puts in front of the drive curve.
    const OnePoleCoeffs pre = OnePoleSection::makeShelf(2000.0 / fs, 1.0, 7.943281911173255);
    const OnePoleCoeffs de = OnePoleSection::makeShelf(2000.0 / fs, 1.0, 0.12589254809065387);
    for (unsigned k = 0; k < inputs; ++k)
    {
        preEmphasis[k].setCoefficients(pre);
        deEmphasis[k].setCoefficients(de);
    }
    // Room for the largest list any quality keeps, taken when the first block runs.
    voiceModes.clear();
    voiceModes.reserve(maxBankModes);
    voiceBank = std::allocate_shared<ModalBank>(ArenaAllocator<ModalBank>(arena), inputs, outputs, maxBankModes,
                                                *arena);
    modesTaken = false;
    modulationDraws.seed(plateSequenceSeed());
    // Remembered so that restartFrom can tell whether these buffers still fit the current rate and
    // block size.
    cloneRate = fs;
    cloneBlock = block;
    // The first block's work on the modes, here, off the audio thread.
    settleModes(true);
}

bool State::restartable() const
{
    // An exact type match: a derived state would hold data that restartFrom does not restore.
    return typeid(*this) == typeid(State);
}

// Brings a used clone back to the condition of a fresh one without building its buffers again. If
// the modes it settled earlier still apply it keeps them and only silences the bank; otherwise it
// empties the list and leaves the work to the first block.
bool State::restartFrom(const ElementState& prototype)
{
    const float fs = getSampleRate();
    const auto block = static_cast<std::uint32_t>(std::max(getBlockSize(), 1));
    const unsigned channels = modelChannels();
    // Everything prepareClone made must exist and have the right size. The capacity test
    // guarantees that copying a list later cannot make voiceModes grow.
    if (arena == nullptr || !voiceBank || cloneRate != fs || cloneBlock != block || !(fs > 0.0f) ||
        inputs != channels || outputs != channels || preDelays.size() != channels ||
        lowCuts.size() != channels || preEmphasis.size() != channels || deEmphasis.size() != channels ||
        voiceModes.capacity() < maxBankModes)
        return false;
    for (const auto& line : preDelays)
        if (!line)
            return false;
    const auto& from = static_cast<const State&>(prototype);
    // The modes settled ahead (or by the last note's first block, if nothing moved them since) are
    // what the first block would make again when the shared list and the values it reads are the
    // same, and its equaliser and damping curves are made anew from the values (both marked).
    const auto* shared = element != nullptr ? dynamic_cast<const State*>(element->getSharedState()) : nullptr;
    const bool settled = settledGeneration != 0 && modesTaken && shared != nullptr &&
                         shared->listGeneration.load(std::memory_order_acquire) == settledGeneration &&
                         from.eqDirty && from.dampingDirty && settleKeyOf(from) == settledKey;
    // When settled, the curves stay as they are: the matching key shows they were made from the
    // same band values. Otherwise they are taken from the prototype, and a failed assignment
    // refuses the restart.
    if (!settled && (!bandDecaySpline.assignFrom(from.bandDecaySpline) || !bandGainSpline.assignFrom(from.bandGainSpline)))
        return false;
    restartValuesFrom(from);
    // The values, as the clone's copy takes them.
    Area = from.Area;
    AspectRatio = from.AspectRatio;
    Tension = from.Tension;
    Gain = from.Gain;
    StereoWidth = from.StereoWidth;
    Mix = from.Mix;
    Fmin = from.Fmin;
    Fmax = from.Fmax;
    LeftMicrophoneX = from.LeftMicrophoneX;
    LeftMicrophoneY = from.LeftMicrophoneY;
    RightMicrophoneX = from.RightMicrophoneX;
    RightMicrophoneY = from.RightMicrophoneY;
    LeftInputX = from.LeftInputX;
    LeftInputY = from.LeftInputY;
    RightInputX = from.RightInputX;
    RightInputY = from.RightInputY;
    ViscousDamp = from.ViscousDamp;
    ThermalFreqMult = from.ThermalFreqMult;
    ThermalDampMult = from.ThermalDampMult;
    PorousDamp = from.PorousDamp;
    Decay = from.Decay;
    PorousFreq = from.PorousFreq;
    RadiationDamp = from.RadiationDamp;
    RadiationMult = from.RadiationMult;
    RadiationFreqMult = from.RadiationFreqMult;
    BandDamp = from.BandDamp;
    BandDecay = from.BandDecay;
    BandGain = from.BandGain;
    PreDelay = from.PreDelay;
    Anisotropy = from.Anisotropy;
    Modulation = from.Modulation;
    ModesCutoff = from.ModesCutoff;
    ModeTruncationThreshold = from.ModeTruncationThreshold;
    Quality = from.Quality;
    Drive = from.Drive;
    LowCutGain = from.LowCutGain;
    LowCutFreq = from.LowCutFreq;
    Material = from.Material;
    EnablePorousDamp = from.EnablePorousDamp;
    EnableViscousDamp = from.EnableViscousDamp;
    EnableRadiationDamp = from.EnableRadiationDamp;
    EnableBandDamp = from.EnableBandDamp;
    EnableEQ = from.EnableEQ;
    EnableLowcut = from.EnableLowcut;
    EnableDecayCompensation = from.EnableDecayCompensation;
    EnableSpatialAA = from.EnableSpatialAA;
    geometryDirty = from.geometryDirty;
    dampingDirty = from.dampingDirty;
    coefficientsDirty = from.coefficientsDirty;
    eqDirty = from.eqDirty;
    holdOff = from.holdOff;
    GeometryLock = from.GeometryLock;
    modulationCounter = from.modulationCounter;
    requests = 0;
    takeOvers = 0;
    // prepareClone's steps on what it made.
    for (auto& line : preDelays)
        line->restart();
    // Fresh filters replace the used ones, so nothing of the last note's sound or coefficients is
    // left. updateLowCut then reads the gain and frequency copied above.
    for (SmoothedBiquad& f : lowCuts)
        f = SmoothedBiquad();
    updateLowCut();
    const OnePoleCoeffs pre = OnePoleSection::makeShelf(2000.0 / fs, 1.0, 7.943281911173255);
    const OnePoleCoeffs de = OnePoleSection::makeShelf(2000.0 / fs, 1.0, 0.12589254809065387);
    for (unsigned k = 0; k < inputs; ++k)
    {
        preEmphasis[k] = OnePoleSection();
        deEmphasis[k] = OnePoleSection();
        preEmphasis[k].setCoefficients(pre);
        deEmphasis[k].setCoefficients(de);
    }
    if (settled)
    {
        // The first block's work is done: its curves, modes and coefficients are in place, its
        // resonators come to rest as its count would set them.
        eqDirty = false;
        // The flags were just copied from the prototype, where both are set. Left standing, they
        // would make processBlock repeat the work and forget that the modes are settled.
        dampingDirty = false;
        coefficientsDirty = false;
        voiceBank->reset();
    }
    else
    {
        voiceModes.clear();
        // A bank of no modes, as a new one: the first block's count sets its states to rest and
        // its poles and gains for every mode it counts (the lanes past the count add nothing).
        voiceBank->setNumModes(0);
        // Makes processBlock call settleModes at the next block, and the zero below keeps a later
        // restart from trusting the emptied list.
        modesTaken = false;
        settledGeneration = 0;
    }
    modulationDraws.seed(plateSequenceSeed());
    return true;
}

std::uint64_t State::copySharedModes()
{
    // The shared state's list, computed off the audio thread: a copy of it is the clone's own,
    // which its damping and modulation write. The list's number before and after the copy tells
    // a copy made off the audio thread whether the list changed under it (then 0).
    const auto* shared = element != nullptr ? dynamic_cast<const State*>(element->getSharedState()) : nullptr;
    // Cleared before anything else, so a clone without a shared state ends up with an empty list
    // and not an old one.
    voiceModes.clear();
    if (shared == nullptr)
        return 0;
    const std::uint64_t before = shared->listGeneration.load(std::memory_order_acquire);
    if (const PlateModeList* list = shared->modes.get())
    {
        // Cut to the reserved room, so the assignment never allocates.
        const std::size_t n = std::min(list->size(), voiceModes.capacity());
        voiceModes.assign(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Keeps the second read of the number from moving ahead of the copy. If it is 7 before and
    // after, the copy is whole and 7 is returned; 7 and then 0 or 8 means a writer came in
    // between, and a write already under way reads as 0.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after = shared->listGeneration.load(std::memory_order_relaxed);
    return before == after ? before : 0;
}

std::array<std::uint32_t, State::settleKeySize> State::settleKeyOf(const State& s) noexcept
{
    // What the first block's work on the modes reads besides the list, rate and channels.
    std::array<std::uint32_t, settleKeySize> key{};
    std::size_t k = 0;
    // Compares bit patterns and not numbers, so a NaN equals itself and the slightest change of a
    // value counts as a difference.
    auto put = [&](float v) { key[k++] = std::bit_cast<std::uint32_t>(v); };
    for (const Relaxed<float>* v :
         {&s.Area, &s.AspectRatio, &s.ViscousDamp, &s.ThermalFreqMult, &s.ThermalDampMult, &s.PorousDamp, &s.Decay,
          &s.PorousFreq, &s.RadiationDamp, &s.RadiationMult, &s.RadiationFreqMult, &s.BandDamp})
        put(v->load());
    for (const auto& v : s.BandDecay)
        put(v.load());
    for (const auto& v : s.BandGain)
        put(v.load());
    key[k++] = static_cast<std::uint32_t>(s.Material.load());
    // The dirty flags belong to the key because they decide which steps settleModes runs. With
    // twelve bands each for decay and gain the entries come to 12 + 24 + 1 + 9 = 46, so a value
    // added here needs settleKeySize to have room for it.
    for (bool b : {s.EnableEQ.load(), s.EnableDecayCompensation.load(), s.EnableViscousDamp.load(),
                   s.EnablePorousDamp.load(), s.EnableRadiationDamp.load(), s.EnableBandDamp.load(), s.eqDirty,
                   s.dampingDirty, s.coefficientsDirty})
        key[k++] = b ? 1u : 0u;
    return key;
}

void State::settleModes(bool madeAhead)
{
    // A render clone's first block's work on the modes: the shared list taken, the equaliser and
    // the damping applied. Made ahead (off the audio thread) it is kept only when the list did
    // not change while it was copied; else the first block does it.
    const std::array<std::uint32_t, settleKeySize> key = settleKeyOf(*this);
    // The key is taken above, before the work, because settleEq and settleDamping clear flags that
    // are part of it. The number stays 0 until everything is in place.
    settledGeneration = 0;
    const std::uint64_t generation = copySharedModes();
    // A list that changed during the copy may be half old and half new. It is dropped, and
    // modesTaken stays false so that the first block takes a new copy.
    if (madeAhead && generation == 0)
    {
        voiceModes.clear();
        return;
    }
    modesTaken = true;
    applyModes();
    // The order matters: settleEq raises coefficientsDirty, and settleDamping is what acts on it.
    settleEq();
    settleDamping();
    settledKey = key;
    settledGeneration = generation;
}

// Rebuilds the gain curve from the twelve bands when one has changed. The modes get the new gains
// only once settleDamping sees coefficientsDirty.
bool State::settleEq()
{
    if (!eqDirty)
        return false;
    eqDirty = false;
    for (std::size_t k = 0; k < 12; ++k)
        bandGainSpline.setValue(k, BandGain[k]);
    bandGainSpline.updateTangents();
    coefficientsDirty = true;
    return true;
}

// A damping change recomputes the damping and then applies the modes; a change of coefficients
// alone only applies them. Both raised together cost a single applyModes, since the first branch
// clears both flags.
void State::settleDamping()
{
    if (dampingDirty)
    {
        dampingDirty = false;
        for (std::size_t k = 0; k < 12; ++k)
        {
            const float v = BandDecay[k];
            // Squeezes seconds into the range 0 to 1 for the curve: 0.1 s becomes about 0.09, 1 s
            // becomes 0.5 and 10000 s becomes 0.9999, so the huge top value does not dominate its
            // neighbours.
            bandDecaySpline.setValue(k, v / (v + 1.0f));
        }
        bandDecaySpline.updateTangents();
        updateDamping();
        coefficientsDirty = false;
        applyModes();
    }
    else if (coefficientsDirty)
    {
        coefficientsDirty = false;
        applyModes();
    }
}

// Zero means a write is under way. The release fence keeps the list's changes from becoming
// visible ahead of that zero to a clone that is copying.
void State::beginListWrite() noexcept
{
    listGeneration.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void State::endListWrite() noexcept
{
    // One counter for the whole process, starting at 1: a finished list never has the number 0,
    // and two plates never share a number.
    static std::atomic<std::uint64_t> numbers{1};
    listGeneration.store(numbers.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype gets rate and block size from the base call above and nothing else.
    if (isOwnerPrototype() || !(sampleRate > 0.0f))
        return;
    // A clone takes a separate path: it has no worker, no shared bank threads and no list
    // computation of its own.
    if (arena != nullptr)
    {
        prepareClone(static_cast<std::uint32_t>(std::max(blockSize, 1)));
        return;
    }
    // A computation still running reads this state's rate and channels: let it finish first,
    // and drop what it made (the list computed below replaces it).
    if (worker)
        worker->waitIdle();
    recomputePending.store(false, std::memory_order_relaxed);
    recomputeDone.store(false, std::memory_order_relaxed);
    incoming.reset();

    const float fs = getSampleRate();
    const auto block = static_cast<std::uint32_t>(std::max(blockSize, 1));
    const unsigned channels = modelChannels();
    inputs = channels;
    outputs = channels;

    preDelays.clear();
    lowCuts.clear();
    preEmphasis.clear();
    deEmphasis.clear();
    const std::uint32_t maxDelay = std::max(block, static_cast<std::uint32_t>(fs));
    preEmphasis.resize(inputs);
    deEmphasis.resize(inputs);
    lowCuts.resize(outputs);
    // Called after the resize, because it sets coefficients on the filters that exist at that
    // moment.
    updateLowCut();
    const OnePoleCoeffs pre = OnePoleSection::makeShelf(2000.0 / fs, 1.0, 7.943281911173255);
    const OnePoleCoeffs de = OnePoleSection::makeShelf(2000.0 / fs, 1.0, 0.12589254809065387);
    for (unsigned k = 0; k < inputs; ++k)
    {
        auto line = std::make_shared<DelayLine>();
        line->resize(block, maxDelay);
        preDelays.push_back(std::move(line));
        preEmphasis[k].setCoefficients(pre);
        deEmphasis[k].setCoefficients(de);
    }

    // One set of bank workers for the process, started by the first prepare that asks (never on
    // the audio thread) and kept while any bank holds it: the new bank is made before the old one
    // goes, so preparing again starts no threads. A voice's clone has a bank of its own and none.
    std::shared_ptr<ModalWorkerPool> pool;
    try
    {
        pool = ModalWorkerPool::shared();
    }
    catch (const std::system_error& failure)
    {
        // Without its threads the bank still renders, on the audio thread alone.
        if (element != nullptr)
            element->reportErrorMessage("prepare", String("The plate's bank threads could not start: %1").arg(String(failure.what())));
    }
    auto fresh = std::make_shared<ModalBankMultiCore>(inputs, outputs, maxBankModes, std::move(pool), 128, block, fs,
                                                      &noWorkgroup);
    bank = std::move(fresh);

    modulationDraws.seed(plateSequenceSeed());
    // Marks the list as changing while it is replaced. The bank already exists here, so applyModes
    // works on the new one.
    beginListWrite();
    retired = std::move(modes);
    modes = computeModes();
    applyModes();
    endListWrite();
    // The list just computed holds the current geometry: a request now would only restart the
    // tail at its take-over.
    geometryDirty = false;
    // Preparing again keeps the running worker, and starts one only if none exists or an earlier
    // start failed.
    if (!worker)
        startWorker();
}

// Silences the sound still held in bank, filters and delay lines. Modes, coefficients and
// parameter values stay, so rendering can go on without another prepare.
void State::reset()
{
    if (IModalBank* b = renderBank())
        b->reset();
    for (SmoothedBiquad& f : lowCuts)
        f.reset();
    for (OnePoleSection& f : preEmphasis)
        f.reset();
    for (OnePoleSection& f : deEmphasis)
        f.reset();
    for (auto& line : preDelays)
        line->clear();
}

// Passing the arena selects the copy that takes values only; prepare has to follow before the
// clone can render.
ElementState* State::clone(ScratchArena& storage) const
{
    return new (storage) State(*this, &storage);
}

void State::updateLowCut()
{
    // Setters may run before prepare, when there is no rate to divide by and no filter to set.
    // prepare calls this again, so the stored values still take effect.
    if (!isPrepared() || lowCuts.empty())
        return;
    const BiquadCoeffs c = BiquadCoeffs::makeLowShelf(LowCutFreq.load() / getSampleRate(), LowCutGain.load(), 0.0,
                                                      0.7071067690849304);
    for (SmoothedBiquad& f : lowCuts)
        f.setCoefficients(c);
}

// Blends a tanh curve with the straight signal between the two emphasis filters. The steepness is
// 4^drive, from 1 to 4, and dividing by tanh of it maps an input of 1 to 1 at any drive. With
// drive 0.5 an input of 0.5 becomes 0.395 + 0.25 = 0.645.
void State::applyDrive(float* const* buffers, unsigned n)
{
    const float drive = Drive;
    const double b = std::pow(4.0, static_cast<double>(drive));
    const double c = std::tanh(b);
    for (unsigned k = 0; k < inputs; ++k)
    {
        float* x = buffers[k];
        preEmphasis[k].process(x, n);
        // With drive 0 only the curve is skipped. The filters keep running, so their states are
        // current when the drive is turned up.
        if (drive != 0.0f)
            for (unsigned i = 0; i < n; ++i)
                x[i] = static_cast<float>(std::tanh(b * x[i]) * (drive / c) + (1.0 - drive) * x[i]);
        deEmphasis[k].process(x, n);
    }
}

// Uses worker without a test; processBlock comes here only when there is one.
void State::requestRecompute()
{
    ++requests;
    worker->post();
}

void State::takeOver(std::shared_ptr<PlateModeList> list)
{
    // The replaced list goes back to the worker, which frees it on its next wake.
    beginListWrite();
    retired = std::move(modes);
    modes = std::move(list);
    ++takeOvers;
    // The ringing states belong to the old modes, so they are silenced before the new ones are
    // applied. A new geometry therefore cuts the tail.
    if (bank)
        bank->reset();
    applyModes();
    endListWrite();
    dampingDirty = false;
    coefficientsDirty = false;
}

// Renders one block in place. Pending parameter changes are settled first, then buffers are taken
// and the sound runs through the model in sub-blocks. Those early steps decide whether the modes
// may be touched at all in this block.
void State::processBlock(RenderContext& context, unsigned N, float** ch, unsigned busChannels)
{
    const float fs = getSampleRate();
    const bool offline = context.transport.offline != 0;
    // Only the state the worker serves asks for and takes over lists; a render clone (which
    // shares the list, the bank and the worker) leaves geometry changes to it.
    const bool owner = element == nullptr || element->getSharedState() == this;
    if (arena != nullptr)
    {
        if (!modesTaken)
            settleModes(false);
        else if (eqDirty || dampingDirty || coefficientsDirty)
            settledGeneration = 0; // the bank leaves what it settled to
    }

    // 1. The equaliser curve.
    settleEq();
    bool pending = recomputePending.load(std::memory_order_relaxed);
    bool requested = false;
    if (owner)
    {
        // 2. A finished recomputation is taken over (offline, waited for).
        if (pending && offline && worker)
            worker->waitIdle();
        // The flag is read with acquire before incoming is touched, so the list is taken only
        // after the flag says it is finished.
        if (pending && recomputeDone.load(std::memory_order_acquire))
        {
            recomputePending.store(false, std::memory_order_relaxed);
            takeOver(std::move(incoming));
            pending = false;
        }
        // 3. A geometry change after the hold-off is handed to the worker.
        if (!pending)
        {
            // Spaces out recomputations while a control is being moved. At 48000 Hz the wait is
            // 2400 frames; blocks of 512 bring it to -160 after five, so the sixth may ask again.
            // Offline there is no wait.
            if (holdOff > 0 && !offline)
                holdOff -= static_cast<std::int32_t>(N);
            else if (geometryDirty && !GeometryLock)
            {
                geometryDirty = false;
                holdOff = static_cast<std::int32_t>(fs * 0.05f);
                if (offline || !worker)
                {
                    // Offline the block computes the new list itself, so it never plays a stale
                    // plate; without a worker (it could not start) the same keeps geometry live.
                    if (offline)
                        takeOver(computeModes());
                    else
                        geometryDirty = true;
                }
                else
                {
                    requestRecompute();
                    requested = true;
                }
            }
        }
    }
    // 4. Damping and coefficient changes, never while a computation may use the spline.
    if (!pending && !requested)
        settleDamping();

    // 5. Gains.
    const auto g = static_cast<float>(std::pow(10.0, static_cast<double>(Gain.load()) * 0.05));
    // Equal-power mix: the squares of the two factors add up to 1 before the reverb gain. A mix of
    // 0.3 gives about 0.837 dry and 0.548 wet.
    const float dry = std::sqrt(1.0f - Mix.load());
    const float wet = std::sqrt(Mix.load()) * g;
    // Pre-delay in frames: 20 ms at 48000 Hz is 960.
    const double d = fs * (PreDelay.load() * 0.001);

    // This local hides the member of the same name. The block's buffers come from the render
    // context's arena and go back at the mark, whereas the member is the clone's own storage.
    ScratchArena& arena = context.getRenderArena();
    const ScratchArena::Mark start = arena.getMark();
    const unsigned nIn = std::min<unsigned>(inputs, busChannels);
    const unsigned nOut = std::min<unsigned>(outputs, busChannels);
    // Buffers for every position of the model; a bus narrower than the model the state was
    // prepared for feeds silence into the missing position and hears only its own channels.
    float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    for (unsigned k = 0; k < inputs; ++k)
        in[k] = static_cast<float*>(arena.allocate(std::max(N, 1u) * sizeof(float)));
    for (unsigned k = 0; k < outputs; ++k)
        out[k] = static_cast<float*>(arena.allocate(std::max(N, 1u) * sizeof(float)));
    const Plate* plate = static_cast<const Plate*>(element);

    // 7. The input feed.
    if (plate != nullptr && plate->monitorLink(0).get() != nullptr && nIn > 0)
    {
        float* sum = static_cast<float*>(arena.allocate(std::max(N, 1u) * sizeof(float)));
        if (sum != nullptr && N > 0)
        {
            // The input monitor gets the mean of the channels. It has to be taken here, before the
            // loop below overwrites them with the mix.
            vecCopy(N, ch[0], sum);
            for (unsigned k = 1; k < nIn; ++k)
                vecAdd(N, ch[k], sum);
            if (nIn > 1)
                vecScale(N, sum, 1.0f / static_cast<float>(nIn));
            plate->monitorLink(0).push(sum, N);
        }
    }
    IModalBank* const modal = renderBank();
    // nIn > 0 and nOut > 0 are tested first, so that inputs - 1 and outputs - 1 cannot wrap below
    // zero. If anything is not ready the channels pass unchanged.
    const bool ready = modal != nullptr && nIn > 0 && nOut > 0 && in[inputs - 1] != nullptr &&
                       out[outputs - 1] != nullptr && preDelays.size() >= inputs && lowCuts.size() >= outputs &&
                       preEmphasis.size() >= inputs && deEmphasis.size() >= inputs;
    if (N == 0 || !ready)
    {
        arena.restoreMark(start);
        return;
    }

    unsigned o = 0;
    while (o < N)
    {
        // Without modulation the whole block runs in one go. With it, pieces are at most 1024
        // frames: 2560 frames from a counter of 0 run as 1024, 1024 and 512, with the modes moved
        // before the second and the third, and the counter left at 512.
        unsigned n = N - o;
        if (Modulation.load() > 0.0f)
        {
            if (modulationCounter >= 1024)
            {
                // Gets the number of frames since the last move, which can exceed 1024: a leftover
                // of 512 followed by a full piece makes 1536.
                modulateModes(modulationCounter);
                modulationCounter = 0;
            }
            n = std::min(n, 1024u);
            modulationCounter += n;
        }
        for (unsigned k = 0; k < inputs; ++k)
        {
            DelayLine& line = *preDelays[k];
            if (k < nIn)
                line.write(ch[k] + o, n);
            else
            {
                vecFill(n, in[k], 0.0f);
                line.write(in[k], n);
            }
            // Reading after writing lets a pre-delay of 0 return the frames just written. The
            // write position moves on only after that.
            line.read(in[k], d, d, n);
            line.advance(n);
        }
        applyDrive(in, n);
        modal->process(out, in, n);
        if (EnableLowcut)
            for (unsigned k = 0; k < outputs; ++k)
                lowCuts[k].process(out[k], n);
        // The dry signal is scaled only now, after the delay lines have taken the input at full
        // level. Channels from the third on are left as they are.
        for (unsigned j = 0; j < busChannels; ++j)
            if (j < 2)
                vecScale(n, ch[j] + o, dry);
        if (outputs == 2)
        {
            // Width by mid and side. At 1 the factor v is 1 and left and right come back
            // unchanged; at 0 the side vanishes and both outputs are (L + R) * 0.707, the factor
            // making up level for the lost side.
            const float W = StereoWidth;
            const float v = std::sqrt(2.0f / (W + 1.0f));
            for (unsigned i = 0; i < n; ++i)
            {
                const float L = out[0][i];
                const float R = out[1][i];
                const float M = (L + R) * v;
                const float S = (L - R) * W * v;
                out[0][i] = (S + M) * 0.5f;
                out[1][i] = (M - S) * 0.5f;
            }
        }
        // The second monitor shows the left wet signal after low cut and width, before mix and
        // gain.
        if (plate != nullptr)
            plate->monitorLink(1).push(out[0], n);
        for (unsigned k = 0; k < nOut; ++k)
            vecAddScaled(ch[k] + o, out[k], wet, n);
        o += n;
    }
    arena.restoreMark(start);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Plate::parameterId(const char* name)
{
    registerParameterTables();
    // Compares against nameOf and not fixedNames, so the band names, which exist only as built
    // strings, are found too. An unknown name gives 0.
    for (int i = 0; i < LocalCount; ++i)
        if (nameOf(i) == String(name))
            return ids[static_cast<std::size_t>(i)];
    return 0;
}

Plate::Plate(const String& name) : BasicProcessingElement(String("Plate"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    using D = Drives;
    // Each entry ties a State field to its parameter and to the work a change causes. A wrong kind
    // here would let a value change without being heard until something else triggers the same
    // work.
    std::vector<ParameterInfo<float>*> floats{
        bind<float, &State::Area, D::Geometry>(*this, Area),
        bind<float, &State::AspectRatio, D::Geometry>(*this, AspectRatio),
        bind<float, &State::Tension, D::Geometry>(*this, Tension),
        bind<float, &State::Gain, D::Stored>(*this, ReverbGain),
        bind<float, &State::StereoWidth, D::Stored>(*this, StereoWidth),
        bind<float, &State::Mix, D::Stored>(*this, Mix),
        bind<float, &State::LeftMicrophoneX, D::Geometry>(*this, LeftMicrophoneX),
        bind<float, &State::LeftMicrophoneY, D::Geometry>(*this, LeftMicrophoneY),
        bind<float, &State::RightMicrophoneX, D::Geometry>(*this, RightMicrophoneX),
        bind<float, &State::RightMicrophoneY, D::Geometry>(*this, RightMicrophoneY),
        bind<float, &State::LeftInputX, D::Geometry>(*this, LeftInputX),
        bind<float, &State::LeftInputY, D::Geometry>(*this, LeftInputY),
        bind<float, &State::RightInputX, D::Geometry>(*this, RightInputX),
        bind<float, &State::RightInputY, D::Geometry>(*this, RightInputY),
        bind<float, &State::PorousDamp, D::Damping>(*this, PorousDamp),
        bind<float, &State::Decay, D::Damping>(*this, Decay),
        bind<float, &State::PorousFreq, D::Damping>(*this, PorousFreq),
        bind<float, &State::ViscousDamp, D::Damping>(*this, ViscousDamp),
        bind<float, &State::ThermalDampMult, D::Damping>(*this, ThermalDampMult),
        bind<float, &State::ThermalFreqMult, D::Damping>(*this, ThermalFreqMult),
        bind<float, &State::RadiationDamp, D::Damping>(*this, RadiationDamp),
        bind<float, &State::RadiationMult, D::Damping>(*this, RadiationMult),
        bind<float, &State::RadiationFreqMult, D::Damping>(*this, RadiationFreqMult),
        bind<float, &State::BandDamp, D::Damping>(*this, BandDamp),
        bind<float, &State::PreDelay, D::Stored>(*this, PreDelay),
        bind<float, &State::Anisotropy, D::Geometry>(*this, Anisotropy),
        bind<float, &State::Modulation, D::Stored>(*this, Modulation),
        bind<float, &State::Drive, D::Stored>(*this, Drive),
        bind<float, &State::LowCutGain, D::LowCut>(*this, LowCutGain),
        bind<float, &State::LowCutFreq, D::LowCut>(*this, LowCutFreq),
        bind<float, &State::Fmin, D::Geometry>(*this, Fmin),
        bind<float, &State::Fmax, D::Geometry>(*this, Fmax),
        bind<float, &State::ModesCutoff, D::Geometry>(*this, ModesCutoff),
        bind<float, &State::ModeTruncationThreshold, D::Geometry>(*this, ModeTruncationThreshold),
    };
    // False binds the twelve band decays and true the twelve band gains.
    bindBands<false>(*this, floats, std::make_index_sequence<12>{});
    bindBands<true>(*this, floats, std::make_index_sequence<12>{});
    std::vector<ParameterInfo<int>*> ints{
        bind<std::int32_t, &State::Material, D::Geometry>(*this, Material),
        bind<std::int32_t, &State::Quality, D::Geometry>(*this, Quality),
    };
    std::vector<ParameterInfo<bool>*> bools{
        bind<bool, &State::EnablePorousDamp, D::Damping>(*this, EnablePorousDamp),
        bind<bool, &State::EnableViscousDamp, D::Damping>(*this, EnableViscousDamp),
        bind<bool, &State::EnableRadiationDamp, D::Damping>(*this, EnableRadiationDamp),
        bind<bool, &State::EnableBandDamp, D::Damping>(*this, EnableBandDamp),
        bind<bool, &State::EnableLowcut, D::Stored>(*this, EnableLowcut),
        bind<bool, &State::EnableEQ, D::Eq>(*this, EnableEQ),
        bind<bool, &State::GeometryLock, D::Stored>(*this, GeometryLock),
        bind<bool, &State::EnableDecayCompensation, D::Coefficients>(*this, EnableDecayCompensation),
        bind<bool, &State::EnableSpatialAA, D::Geometry>(*this, EnableSpatialAA),
    };
    registerParameters(String("Plate"), &floats, &bools, &ints, nullptr);
}

Plate::~Plate()
{
    // Sent from this destructor's body, while the monitors and other members of this class still
    // exist.
    emitDestroyed();
}

unsigned Plate::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, static_cast<std::size_t>(LocalCount),
                           [](std::size_t k) { return ids[k]; });
}

void Plate::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    // Set after the base call so that this element's own number is the one kept. readAttributes
    // converts anything written with a lower one.
    version = 2;
}

bool Plate::readAttributes(tinyxml2::XMLElement& node, int version)
{
    if (!BasicProcessingElement::readAttributes(node, version))
        return false;
    // Settings older than 1 store the sides of the plate. Width 2 and height 1 become area 2 and
    // ratio 2, the current defaults, and the results are held inside the parameters' ranges.
    if (version < 1)
    {
        const float w = getFloatAttribute(&node, "Width", 2.0f);
        const float h = getFloatAttribute(&node, "Height", 1.0f);
        setFloatParameter(ids[Area], std::clamp(w * h, 0.6f, 6.0f));
        setFloatParameter(ids[AspectRatio], std::clamp(w / h, 0.05f, 20.0f));
    }
    if (version < 2)
    {
        // Settings older than 2 store a number of modes, 6000 when the attribute is absent, which
        // is turned into a quality step. Settings older than 1 go through both conversions.
        double count = 6000.0;
        if (const tinyxml2::XMLAttribute* a = node.FindAttribute("NumModes"))
        {
            if (a->QueryDoubleValue(&count) != tinyxml2::XML_SUCCESS)
                count = -1.0; // not a number: Medium
        }
        setIntParameter(ids[Quality], qualityForModeCount(count));
    }
    return true;
}

void Plate::prepare()
{
    // The base prepares the states; the feeds then take one second at the new rate.
    BasicProcessingElement::prepare();
    const float rate = getSampleRate();
    // The bounds come before the cast because converting a float that does not fit the integer
    // type is undefined; a NaN rate fails the comparison too and leaves the feeds as they are.
    const std::uint32_t capacity = rate >= 1.0f && rate < 1e9f ? static_cast<std::uint32_t>(rate) : 0;
    if (capacity > 0)
        for (SignalMonitoringLink& link : monitors)
            link.resizeLive(capacity);
}

// Index 0 is the input feed and any other index the wet feed, both filled by processBlock. Before
// prepare the capacity asked for is 0, and prepare then resizes the feeds.
boost::shared_ptr<SignalMonitoringFIFO> Plate::getMonitor(int index)
{
    const float rate = getSampleRate();
    return monitors[index != 0 ? 1 : 0].getOrCreate(
        isPrepared() && rate >= 1.0f && rate < 1e9f ? static_cast<std::uint32_t>(rate) : 0);
}

// Applies modulation once, at the start of the block, and then renders all frames in a single
// process call.
void Plate::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state)
{
    if (inputBus == nullptr)
        return;
    bool silent = inputBus->isSilent();
    // The plate always processes: it never changes to the silent processing.
    silentMode = false;
    float** channels = inputBus->getChannels();
    state.renderOffset = 0;
    if (!state.isModulationConstant())
    {
        state.setFlag(ElementState::ModulationConstant, true);
        applyModulation(context, state, 0);
    }
    process(context, state, frames, channels, silent);
}

void Plate::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                    bool& inputSilent)
{
    static_cast<State&>(state).processBlock(context, frames, channels, getChannelCount());
    // The plate and the pre-delay go on sounding after the input stops, so the result is reported
    // as not silent even for a silent input.
    inputSilent = false;
}

} // namespace zeq
