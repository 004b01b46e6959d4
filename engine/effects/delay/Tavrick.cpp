/*
 * Builds and runs a stereo feedback delay whose loop rotates or mirrors the channel pair, with
 * optional tape saturation, crushing, filtering, dispersion and diffusion, and a child ducker on
 * the echoes. The parameter table fills ids, the constructor binds those ids to State fields, and
 * process turns the fields into matrices, gains and coefficients before it renders the block in
 * short runs. A run reads both lines, mixes echoes with input, treats the sum and writes it back,
 * then ducks the echoes and mixes them into the output. Loop filters and diffusion are retuned
 * behind dirty flags. A voice state has to be prepared, or restarted from a prototype, before it
 * can render, and the ducker needs the two buses built once bus 0 is set.
 */
#include "engine/effects/delay/Tavrick.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/delay/DualDelay.h"
#include "engine/effects/delay/MatrixDelayBindings.h"
#include "engine/effects/delay/MatrixDelayTexts.h"
#include "engine/effects/delay/TavrickDiffusion.h"
#include "engine/effects/dynamics/Ducker.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <limits>

namespace zeq
{

namespace
{

using State = Tavrick::State;

// The side rotations are stored as -1 to 1 and multiplied by this, so full scale is 45 degrees and
// 0.5 is 22.5 degrees; Rotation is stored in degrees and uses degreesToRadians instead.
constexpr float quarterPi = 0.785398163397448f;
constexpr float degreesToRadians = 0.0174532925199433f;
constexpr double twoPi = 6.283185307179586;
// The samples the dispersion chain is taken to add to an echo.
constexpr float dispersionLatency = 64.0f;

// These values index both names and ids, so a new entry needs its name at the same position in
// names, and IdCount has to stay last because it sizes both arrays.
enum Id : int
{
    TapeSaturation, TapeDrive, TapeWarmth, Reflection, DelayTime, LowCut, HighCut, PeakFreq, PeakGain, PeakQ,
    PeakCompensation, Feedback, Mix, Rotation, InputWidth, OutputWidth, DelayRatio, FeedbackRatio, InputRotation,
    OutputRotation, Modulation, ModDepth, ModRate, ModChannelOffset, Interpolation, DispersionSpread,
    DispersionFreq, Dispersion, DiffusionSpread, DiffusionAmount, Diffusion, CrusherFreq, CrusherBits, Crusher,
    Filtering, DuckerThreshold, DuckerAttack, DuckerHold, DuckerDecay, DuckerAttenuation, DuckerBypass,
    IdCount
};

// The registered names, in the order of Id. A missing entry would still compile and leave a null
// pointer at the end, with the later names shifted against their ids.
constexpr const char* names[IdCount] = {
    "TapeSaturation", "TapeDrive", "TapeWarmth", "Reflection", "DelayTime", "LowCut", "HighCut", "PeakFreq",
    "PeakGain", "PeakQ", "PeakCompensation", "Feedback", "Mix", "Rotation", "InputWidth", "OutputWidth",
    "DelayRatio", "FeedbackRatio", "InputRotation", "OutputRotation", "Modulation", "ModDepth", "ModRate",
    "ModChannelOffset", "Interpolation", "DispersionSpread", "DispersionFreq", "Dispersion", "DiffusionSpread",
    "DiffusionAmount", "Diffusion", "CrusherFreq", "CrusherBits", "Crusher", "Filtering", "DuckerThreshold",
    "DuckerAttack", "DuckerHold", "DuckerDecay", "DuckerAttenuation", "DuckerBypass"};

// Registry ids by Id, all zero until registerTavrickTable has run. The constructor and parameterId
// therefore call registerParameterTables before they read it.
std::array<unsigned, IdCount> ids{};

// The order in which toParameterId numbers the parameters for generic access: index 0 is
// DelayTime, index 2 is Feedback. It differs from the order of Id, and the six Ducker entries are
// left out. Moving an entry changes what an existing generic index reaches.
constexpr Id localOrder[] = {DelayTime, DelayRatio, Feedback, FeedbackRatio, LowCut, HighCut, Rotation, InputWidth,
                             InputRotation, OutputWidth, OutputRotation, Modulation, ModDepth, ModRate,
                             ModChannelOffset, Interpolation, Mix, Filtering, PeakFreq, PeakGain, PeakQ,
                             PeakCompensation, TapeSaturation, TapeDrive, TapeWarmth, Reflection, Dispersion,
                             DispersionFreq, DispersionSpread, Diffusion, DiffusionAmount, DiffusionSpread, Crusher,
                             CrusherFreq, CrusherBits};

// The ducker's own parameters the Ducker ones reach, in the order of the five floats.
constexpr const char* duckerNames[5] = {"Threshold", "Attack", "Hold", "Decay", "Attenuation"};

// Takes the description by value and returns it, so the helpers below can wrap a temporary. A null
// display or help leaves the text the description already had.
ParameterDescription<float> described(ParameterDescription<float> d, const char* display, const char* help)
{
    if (display != nullptr)
        d.displayName = String(display);
    if (help != nullptr)
        d.descriptionText = String(help);
    return d;
}

// The same lo and hi go to the description and to its LogMapper, so the allowed range and the
// control's curve cannot drift apart. A range starting at 0, as DispersionFreq's does, is given a
// nonzero offset, since zero has no logarithm.
ParameterDescription<float> logFloat(Id id, const char* display, float def, float lo, float hi, ParameterUnit unit,
                                     int option, double offset, const char* help)
{
    return described(ParameterDescription<float>(String(names[id]), def, {lo, hi}, unit, option,
                                                 boost::make_shared<LogMapper>(ParameterRange<float>{lo, hi}, offset)),
                     display, help);
}

ParameterDescription<float> linearFloat(Id id, const char* display, float def, float lo, float hi,
                                        ParameterUnit unit, const char* help)
{
    return described(ParameterDescription<float>(String(names[id]), def, {lo, hi}, unit, 0), display, help);
}

// The value stays a fraction, so 0.3 is what the state holds and the formatter alone turns it into
// a percentage. No parser is set here, unlike in ratio and sideRotation.
ParameterDescription<float> percent(Id id, const char* display, float def, float lo, float hi, const char* help)
{
    ParameterDescription<float> d = linearFloat(id, display, def, lo, hi, NormalizedPercent, help);
    d.formatter = [](const ParameterOwner*, float v) { return percentText(v); };
    return d;
}

// The range stops at 0.9 on both sides, so the value handed to splitByRatio stays short of a full
// 1 in either direction; 0 is the default for both users, DelayRatio and FeedbackRatio.
ParameterDescription<float> ratio(Id id, const char* display, const char* help)
{
    ParameterDescription<float> d = linearFloat(id, display, 0.0f, -0.9f, 0.9f, NoUnit, help);
    d.formatter = [](const ParameterOwner*, float v) { return ratioText(v); };
    d.parser = [](const ParameterOwner*, const String& t, float& v) { return parseRatio(t, v); };
    return d;
}

// Stores a fraction of 45 degrees, not an angle: process multiplies it by quarterPi. Text goes
// both ways through the rotationSide functions, so formatter and parser have to be changed
// together.
ParameterDescription<float> sideRotation(Id id, const char* display, const char* help)
{
    ParameterDescription<float> d = linearFloat(id, display, 0.0f, -1.0f, 1.0f, NormalizedPercent, help);
    d.formatter = [](const ParameterOwner*, float v) { return rotationSideText(v); };
    d.parser = [](const ParameterOwner*, const String& t, float& v) { return parseRotationSide(t, v); };
    return d;
}

// Unlike the float helpers, this one registers the description itself and returns the id, so its
// result goes straight into ids.
unsigned boolean(Id id, const char* display, const char* help, bool def)
{
    ParameterDescription<bool> d(String(names[id]), def);
    if (display != nullptr)
        d.displayName = String(display);
    if (help != nullptr)
        d.descriptionText = String(help);
    return ParameterRegistry::instance().registerBool(d);
}

// The ducker's ranges, made when first asked for.
const ParameterRange<float>& duckerRange(int k)
{
    static const ParameterRange<float> threshold{-100.0f, 0.0f};
    static const ParameterRange<float> attack{1.0f, 100.0f};
    static const ParameterRange<float> hold{1.0f, 1000.0f};
    static const ParameterRange<float> decay{10.0f, 1000.0f};
    static const ParameterRange<float> attenuation{0.0f, 50.0f};
    // The order is that of duckerNames, so index k means the same parameter in both. k is not
    // checked and has to be 0 to 4.
    const ParameterRange<float>* all[5] = {&threshold, &attack, &hold, &decay, &attenuation};
    return *all[k];
}

// Registers the descriptions and stores each returned id under its Id. All Id entries below
// IdCount are filled here; one left out would keep the id 0 and be bound to the wrong parameter or
// to none.
void registerTavrickTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[TapeSaturation] = boolean(TapeSaturation, "Tape Sat On/Off", "Tape Saturation On/Off", false);
    ids[TapeDrive] = r.registerFloat(percent(TapeDrive, "Tape Drive", 0.0f, 0.0f, 1.0f,
                                             "Controls the amount of overdrive applied to the input of the delay"));
    ids[TapeWarmth] = r.registerFloat(percent(TapeWarmth, "Tape Warmth", 0.5f, 0.0f, 1.0f,
                                              "Controls the amount of pre-emphasis applied before saturation"));
    ids[Reflection] = boolean(Reflection, nullptr,
                              "Toggles between rotation and reflection modes, applied to the stereo feedback", false);
    // The constructor passes the same two bounds to sync.govern, so a change to the delay range
    // has to be made in both places.
    const ParameterRange<float> time{0.001f, MatrixDelayChannel::longestDelay};
    ParameterDescription<float> delay(String(names[DelayTime]), 0.125f, time, SyncSeconds, 7,
                                      boost::make_shared<SyncLogMapper>(time, 0.01));
    delay.smoothed = false; // the glide is the only smoothing
    ids[DelayTime] = r.registerFloat(described(
        delay, "Delay Time", "Controls the main delay time between echoes. Right-click to toggle parameter lock"));
    ids[LowCut] = r.registerFloat(logFloat(
        LowCut, "Low Cut", 20.0f, 20.0f, 4000.0f, Hertz, 7, 0.0,
        "Controls the cutoff frequency of a lowcut / highpass filter applied to the feedback path"));
    ids[HighCut] = r.registerFloat(logFloat(
        HighCut, "High Cut", 20000.0f, 1000.0f, 20000.0f, Hertz, 7, 0.0,
        "Controls the cutoff frequency of a highcut / lowpass filter applied to the feedback path"));
    ids[PeakFreq] = r.registerFloat(logFloat(
        PeakFreq, "Peak Freq", 1000.0f, 20.0f, 20000.0f, Hertz, 7, 0.0,
        "Controls the center frequency of a peaking EQ filter applied to the delay feedback path"));
    ids[PeakGain] = r.registerFloat(linearFloat(
        PeakGain, "Peak Gain", 0.0f, -20.0f, 20.0f, Decibels,
        "Controls the gain in decibels of a peaking EQ filter applied to the delay feedback path"));
    ids[PeakQ] = r.registerFloat(logFloat(PeakQ, "Peak Q", 1.0f, 0.1f, 10.0f, NoUnit, 7, 0.0,
                                          "Controls the Q / width of a peaking EQ filter applied to the delay feedback path"));
    ids[PeakCompensation] = r.registerFloat(percent(
        PeakCompensation, "Peak Compensation", 1.0f, 0.0f, 1.0f,
        "Controls the amount of gain reduction that is applied to the Peaking EQ to avoid feedback instability"));
    ids[Feedback] = r.registerFloat(percent(
        Feedback, nullptr, 0.3f, 0.0f, 1.0f,
        "Controls the amount of delay that is fed back to the input. Right-click to toggle parameter lock"));
    ids[Mix] = r.registerFloat(percent(
        Mix, nullptr, 0.5f, 0.0f, 1.0f,
        "Controls the ratio between dry and wet signal paths. Right-click to toggle parameter lock"));
    ParameterDescription<float> rotation = linearFloat(
        Rotation, nullptr, 0.0f, -180.0f, 180.0f, NoUnit,
        "Rotation or reflection angle applied to the stereo field in the feedback path");
    rotation.formatter = [](const ParameterOwner*, float v) { return degreesText(v); };
    rotation.parser = [](const ParameterOwner*, const String& t, float& v) { return parseDegrees(t, v); };
    ids[Rotation] = r.registerFloat(rotation);
    ids[InputWidth] = r.registerFloat(percent(
        InputWidth, "Input Width", 1.0f, 0.0f, 1.0f,
        "Controls the input stereo width before entering the delay, 0% corresponds to mono conversion"));
    ids[OutputWidth] = r.registerFloat(percent(OutputWidth, "Output Width", 1.0f, 0.0f, 1.0f,
                                               "Controls the width of the stereo image after the delay"));
    ids[DelayRatio] = r.registerFloat(ratio(
        DelayRatio, "Delay L/R",
        "Controls the ratio between left and rigth delay times. Use 0.66 for dotted, 0.5 for half and 0.33 for triplet"));
    ids[FeedbackRatio] = r.registerFloat(
        ratio(FeedbackRatio, "Feedback L/R", "Controls the ratio between left and rigth feedback amounts"));
    ids[InputRotation] = r.registerFloat(sideRotation(
        InputRotation, "Input Rotation",
        "Rotates the stereo input field. +45\xC2\xB0 corresponds to LR->MS conversion, while -45\xC2\xB0 does the opposite"));
    ids[OutputRotation] = r.registerFloat(sideRotation(
        OutputRotation, "Output Rotation",
        "Rotates the stereo output field. -45\xC2\xB0 correspond to MS->LR conversion, while +45\xC2\xB0 does the opposite"));
    ids[Modulation] = boolean(Modulation, "Modulation On/Off", nullptr, true);
    ids[ModDepth] = r.registerFloat(linearFloat(ModDepth, "Mod Depth", 0.0f, 0.0f, MatrixDelayChannel::deepestCents,
                                                Cents, "Controls the amount of modulation that is applied to the delay time"));
    ids[ModRate] = r.registerFloat(logFloat(ModRate, "Mod Rate", 1.0f, MatrixDelayChannel::slowestRate, 10.0f, Hertz, 7,
                                            0.0, "Controls the rate of modulation that is applied to the delay time"));
    ids[ModChannelOffset] = r.registerFloat(percent(
        ModChannelOffset, "Mod Channel Offset", 1.0f, 0.0f, 1.0f,
        "Controls the difference between the modulation that is applied to the left and right delays"));
    ids[Interpolation] = r.registerInt(makeNamedListDescription(names[Interpolation], 1, {"Drop", "Linear", "Cubic"}));
    ids[DispersionSpread] = r.registerFloat(logFloat(DispersionSpread, "Dispersion Spread", 20.0f, 1.0f, 100.0f,
                                                     Milliseconds, 6, 1.0, "Controls the length of the dispersive pulse"));
    ids[DispersionFreq] = r.registerFloat(logFloat(DispersionFreq, "Dispersion Frequency", 200.0f, 0.0f, 20000.0f,
                                                   Hertz, 6, 20.0,
                                                   "Controls the center frequency where the dispersion delay is maximal"));
    ids[Dispersion] = boolean(Dispersion, "Dispersion On/Off", nullptr, false);
    ids[DiffusionSpread] = r.registerFloat(logFloat(DiffusionSpread, "Diffusion Spread", 20.0f, 1.0f, 100.0f,
                                                    Milliseconds, 6, 1.0, "Controls the length of the diffusion pattern"));
    ids[DiffusionAmount] = r.registerFloat(percent(DiffusionAmount, "Diffusion Amount", 0.2f, 0.0f, 1.0f,
                                                   "Controls the levels of diffusive delays with respect to the main delay"));
    ids[Diffusion] = boolean(Diffusion, "Diffusion On/Off", nullptr, false);
    // The value is an index into TavrickCrusher::rates, not a frequency. The default is the last
    // index, and the upper bound follows the size of the table.
    ParameterDescription<int> rate(String(names[CrusherFreq]), static_cast<int>(TavrickCrusher::rates.size()) - 1,
                                   ParameterRange<int>{0, static_cast<int>(TavrickCrusher::rates.size()) - 1});
    rate.displayName = String("Crusher Freq");
    rate.descriptionText = String("Controls the sampling frequency of the virtual digital converter");
    // The division is between integers, so the text shows whole kilohertz: a rate of 22050 would
    // read 22 kHz.
    rate.formatter = [](const ParameterOwner*, int v)
    { return String("%1 kHz").argInt(TavrickCrusher::rateAt(v) / 1000); };
    ids[CrusherFreq] = r.registerInt(rate);
    ParameterDescription<int> bits(String(names[CrusherBits]), 16, ParameterRange<int>{4, 16});
    bits.displayName = String("Crusher Bits");
    bits.descriptionText = String("Controls the number of bits of the virtual digital converter");
    ids[CrusherBits] = r.registerInt(bits);
    ids[Crusher] = boolean(Crusher, "Crusher On/Off", nullptr, false);
    ids[Filtering] = boolean(Filtering, "Filtering On/Off", nullptr, true);
    ids[DuckerThreshold] = r.registerFloat(linearFloat(DuckerThreshold, "Ducker Threshold", -10.0f, duckerRange(0).minimum,
                                                       duckerRange(0).maximum, Decibels, "Audio input threshold"));
    ids[DuckerAttack] = r.registerFloat(logFloat(DuckerAttack, "Ducker Attack", 1.0f, duckerRange(1).minimum,
                                                 duckerRange(1).maximum, Milliseconds, 7, 0.0, "Attack time of the gate"));
    ids[DuckerHold] = r.registerFloat(logFloat(DuckerHold, "Ducker Hold", 1.0f, duckerRange(2).minimum,
                                               duckerRange(2).maximum, Milliseconds, 7, 0.0, "Hold time of the gate"));
    ids[DuckerDecay] = r.registerFloat(logFloat(DuckerDecay, "Ducker Decay", 200.0f, duckerRange(3).minimum,
                                                duckerRange(3).maximum, Milliseconds, 7, 0.0, "Decay time of the gate"));
    ids[DuckerAttenuation] = r.registerFloat(linearFloat(DuckerAttenuation, "Ducker Attenuation", 20.0f,
                                                         duckerRange(4).minimum, duckerRange(4).maximum, Decibels,
                                                         "Ducker reduction amount"));
    ids[DuckerBypass] = boolean(DuckerBypass, "Ducker Bypass", "Ducker (On/Off)", true);
}

// Binds a field with no side effect on write. It suits values process reads afresh in each call,
// such as the mix, widths, rotations and tape settings, which need no flag to take effect.
template <typename T, T State::*Field> ParameterInfo<T>* plain(Tavrick& e, Id id)
{
    return bindStateField<State, T, Field>(e, ids[id]);
}

// A write also raises filtersDirty, so process recomputes the loop filters once at its next call,
// however many of these values changed. PeakCompensation is bound with plain because the cut made
// from it is worked out in each call anyway.
template <float State::*Field> ParameterInfo<float>* filter(Tavrick& e, Id id)
{
    return bindStateFieldDirty<State, float, Field, &State::filtersDirty>(e, ids[id]);
}

// A write also raises diffusionDirty, which makes process call retuneDiffusion before it renders.
// The coefficients of the diffusion lines depend on both values bound this way, so one flag serves
// the two.
template <float State::*Field> ParameterInfo<float>* diffusionValue(Tavrick& e, Id id)
{
    return bindStateFieldDirty<State, float, Field, &State::diffusionDirty>(e, ids[id]);
}

void setCrusherFreq(void*, ElementState& state, int value)
{
    // An index past the table reads its nearest end.
    static_cast<State&>(state).crusherFreq = std::clamp(value, 0, static_cast<int>(TavrickCrusher::rates.size()) - 1);
}

int getCrusherFreq(void*, const ElementState& state)
{
    return static_cast<const State&>(state).crusherFreq;
}

// The Ducker values live in the child's two states; the Tavrick's states hold none of them.
// Only the Tavrick's own two states write them: a voice's modulation pass would write the
// child's prototype from the audio thread with the values of its own glide, which the voices
// started next would copy and which a voice's memory measured off the audio thread reads. The
// child's voices keep the values they were started with, as they do for a change.
bool writesDucker(void* element, const ElementState& state)
{
    // Compares addresses, so a voice's state is refused even when its values equal those of the
    // prototype or shared state.
    const auto* t = static_cast<const Tavrick*>(element);
    return &state == t->getPrototypeState() || &state == t->getSharedState();
}

// Forwards a write to the child parameter named by duckerNames[K]. The child is looked up by name
// at each call, so a name it does not know turns the write into a no-op.
template <int K> void setDuckerFloat(void* element, ElementState& state, float value)
{
    if (!writesDucker(element, state))
        return;
    Ducker& d = static_cast<Tavrick*>(element)->getDucker();
    ParameterInfo<float>* info = d.getFloatParameterInfo(d.getParameterIdByName(duckerNames[K]));
    if (info == nullptr)
        return;
    // Both child states are written, so the getter, which reads the child's prototype, agrees with
    // what the shared state uses. Either may be null and is then skipped.
    for (ElementState* s : {d.getPrototypeState(), d.getSharedState()})
        if (s != nullptr)
            info->writeFloatToState(d, *s, value);
}

// Ignores the state it is handed and reads the child's prototype, so a Tavrick voice reports the
// same value as the prototype. Without the parameter or the prototype it gives 0, which for
// attack, hold and decay lies below their range.
template <int K> float getDuckerFloat(void* element, const ElementState&)
{
    const Ducker& d = static_cast<Tavrick*>(element)->getDucker();
    const ParameterInfo<float>* info = d.getFloatParameterInfo(d.getParameterIdByName(duckerNames[K]));
    return info != nullptr && d.getPrototypeState() != nullptr ? info->readFloatFromState(d, *d.getPrototypeState())
                                                               : 0.0f;
}

void setDuckerBypass(void* element, ElementState& state, bool value)
{
    if (!writesDucker(element, state))
        return;
    Ducker& d = static_cast<Tavrick*>(element)->getDucker();
    ParameterInfo<bool>* info = d.getBoolParameterInfo(d.getParameterIdByName("Bypass"));
    if (info == nullptr)
        return;
    for (ElementState* s : {d.getPrototypeState(), d.getSharedState()})
        if (s != nullptr)
            info->writeBoolToState(d, *s, value);
}

// The fallback is true, the default registered for DuckerBypass and the value the constructor sets
// on the child, so an unreadable ducker reports itself as bypassed.
bool getDuckerBypass(void* element, const ElementState&)
{
    const Ducker& d = static_cast<Tavrick*>(element)->getDucker();
    const ParameterInfo<bool>* info = d.getBoolParameterInfo(d.getParameterIdByName("Bypass"));
    return info != nullptr && d.getPrototypeState() != nullptr ? info->readBoolFromState(d, *d.getPrototypeState())
                                                               : true;
}

// The element is passed as the context pointer of both callbacks, which cast it back to Tavrick;
// passing another type here would break those casts without a compile error.
template <int K> ParameterInfo<float>* duckerFloat(Tavrick& e, Id id)
{
    return new ParameterInfo<float>(e, ids[id], ParameterGetter<float>(&e, &getDuckerFloat<K>),
                                    ParameterSetter<float>(&e, &setDuckerFloat<K>));
}

// Returns uninitialised floats, or null when the arena cannot serve the request, so callers test
// the pointer and write before reading. The memory lasts until the caller's ScopedArenaMark ends.
float* scratch(ScratchArena& arena, std::uint32_t n)
{
    return static_cast<float*>(arena.allocate(std::size_t(n) * sizeof(float)));
}

// Computes one row of a 2x2 matrix product: out = c0 * a + c1 * b, or adds that to out when add is
// true. out must not be a or b, because it is cleared before they are read. A zero coefficient
// skips its input, so a row of (1, 0) costs a single scaled add.
void matrixRow(float* out, float c0, const float* a, float c1, const float* b, std::uint32_t n, bool add)
{
    if (!add)
        vecClear(n, out);
    if (c0 != 0.0f)
        vecAddScaled(out, a, c0, n);
    if (c1 != 0.0f)
        vecAddScaled(out, b, c1, n);
}

// Works on groups of four and finishes the rest one at a time: with n = 10 the first loop covers 0
// to 7 and the second takes 8 and 9. An n of 0 touches nothing.
void tanhInPlace(float* buffer, std::uint32_t n)
{
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        buffer[i] = std::tanh(buffer[i]);
        buffer[i + 1] = std::tanh(buffer[i + 1]);
        buffer[i + 2] = std::tanh(buffer[i + 2]);
        buffer[i + 3] = std::tanh(buffer[i + 3]);
    }
    for (; i < n; ++i)
        buffer[i] = std::tanh(buffer[i]);
}

// Gives the shelf corner as a fraction of the sample rate: about 0.052 at 48000 Hz. At 4000 Hz the
// quotient would be 0.625, so 0.49 is used.
double shelfCorner(float sampleRate)
{
    // Held below Nyquist, where the shelf design has no meaning.
    return std::min(2500.0 / double(sampleRate), 0.49);
}

} // namespace

ZEQ_PARAMETER_TABLE(Tavrick, &registerTavrickTable);

// Sizes the lines, crusher rings and diffusion histories for this rate and block size, taking
// their memory from the state's arena. It must run again when either changes, and restartFrom
// relies on the pair recorded at the end.
void Tavrick::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Raised ahead of the early return because the filter coefficients depend on the sample rate,
    // whichever kind of state this is.
    filtersDirty = true;
    // The prototype gets no lines: it holds values to copy from and is not rendered. The negated
    // comparison also turns away a NaN rate, which a plain test for <= 0 would let through.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    for (std::size_t c = 0; c < 2; ++c)
    {
        // Only the second channel gets a starting phase offset for its modulation, matching
        // process, where channel 0 is given offset 0.
        channels[c].prepare(sampleRate, blockSize, interpolation,
                            c == 0 ? 0u
                                   : MatrixDelayChannel::phaseOffsetOf(modChannelOffset),
                            arena);
        crushers[c].prepare(sampleRate, arena);
        diffusionLines[c].resizeHistory(tavrickdiffusion::historySize(sampleRate), arena);
    }
    retuneDiffusion(sampleRate);
    reset();
    // Recorded after everything is built, so a state whose preparation returned early keeps its
    // former pair and cannot be mistaken for one fitted to the new rate.
    preparedRate = sampleRate;
    preparedBlock = blockSize;
}

// restartFrom copies just the fields declared in this State. A derived state may hold more, so an
// exact type match is asked for rather than a cast that would accept it.
bool Tavrick::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// Reuses a prepared voice state for a new voice without taking new memory: it checks that the
// buffers fit, copies the prototype's values, then clears the running signal state. False means
// the state could not be reused. A field added to State has to be added to the copies here as
// well, or a restarted voice keeps the value of its previous note.
bool Tavrick::State::restartFrom(const ElementState& prototype)
{
    // Without both lines the state was never prepared, so there is nothing to reuse.
    if (element == nullptr || !channels[0].line || !channels[1].line)
        return false;
    const float rate = element->getSampleRate();
    // Line lengths and histories were sized for the prepared rate and block, so any difference,
    // however small, refuses the restart.
    if (!(rate > 0.0f) || rate != preparedRate || element->getBlockSize() != preparedBlock)
        return false;
    const auto& from = static_cast<const State&>(prototype);
    // The histories must have the length this rate calls for, and the prototype's crusher ring
    // must fit in the capacity already held, so that copying it later does not have to allocate.
    for (std::size_t c = 0; c < 2; ++c)
        if (diffusionLines[c].historySize() != tavrickdiffusion::historySize(rate) ||
            from.crushers[c].ring.size() > crushers[c].ring.capacity())
            return false;
    for (std::size_t c = 0; c < 2; ++c)
        if (!diffusionLines[c].restartFrom(from.diffusionLines[c]))
            return false;
    restartValuesFrom(from);
    feedback = from.feedback;
    highCut = from.highCut;
    lowCut = from.lowCut;
    delayTime = from.delayTime;
    mix = from.mix;
    rotation = from.rotation;
    outputWidth = from.outputWidth;
    outputRotation = from.outputRotation;
    delayRatio = from.delayRatio;
    feedbackRatio = from.feedbackRatio;
    inputWidth = from.inputWidth;
    inputRotation = from.inputRotation;
    modulation = from.modulation;
    modDepth = from.modDepth;
    modRate = from.modRate;
    modChannelOffset = from.modChannelOffset;
    peakFreq = from.peakFreq;
    peakGain = from.peakGain;
    peakQ = from.peakQ;
    peakCompensation = from.peakCompensation;
    tapeSaturation = from.tapeSaturation;
    tapeWarmth = from.tapeWarmth;
    tapeDrive = from.tapeDrive;
    reflection = from.reflection;
    interpolation = from.interpolation;
    dispersion = from.dispersion;
    dispersionSpread = from.dispersionSpread;
    dispersionFreq = from.dispersionFreq;
    diffusion = from.diffusion;
    diffusionAmount = from.diffusionAmount;
    diffusionSpread = from.diffusionSpread;
    crusher = from.crusher;
    crusherFreq = from.crusherFreq;
    crusherBits = from.crusherBits;
    filtering = from.filtering;
    diffusionDirty = from.diffusionDirty;
    compensateLatency = from.compensateLatency;
    // As prepare leaves it, the lines and the diffusion histories restarted by their marks.
    filtersDirty = true;
    for (std::size_t c = 0; c < 2; ++c)
    {
        // Uses interpolation and modChannelOffset, which were copied just above; moved before
        // those copies, this would set up the channel with the previous voice's settings.
        channels[c].restartFrom(from.channels[c], rate, interpolation,
                                c == 0 ? 0u : MatrixDelayChannel::phaseOffsetOf(modChannelOffset));
        crushers[c].restartFrom(from.crushers[c]);
        preEmphasis[c] = from.preEmphasis[c];
        deEmphasis[c] = from.deEmphasis[c];
        dispersionChains[c] = from.dispersionChains[c];
    }
    // Has to follow the copies of diffusionSpread and diffusionAmount, as it reads both from this
    // state.
    retuneDiffusion(rate);
    // The filters, chains and crushers were copied whole, running state included, so they are
    // cleared after the copy. Doing it in the other order would bring the prototype's state back
    // in.
    for (std::size_t c = 0; c < 2; ++c)
    {
        channels[c].lowPass.state = 0.0f;
        channels[c].highPass.state = 0.0f;
        channels[c].peak.reset();
        preEmphasis[c].reset();
        deEmphasis[c].reset();
        dispersionChains[c].reset();
        crushers[c].reset();
        diffusionLines[c].restart();
    }
    return true;
}

// Passes the channel number along with the shared spread and amount, so each side can be tuned
// differently. It is called from prepare, from restartFrom and from process when diffusionDirty is
// set.
void Tavrick::State::retuneDiffusion(float sampleRate)
{
    for (int c = 0; c < 2; ++c)
        tavrickdiffusion::retune(diffusionLines[static_cast<std::size_t>(c)], c, diffusionSpread, diffusionAmount,
                                 sampleRate);
}

// Clears the signal memory of both channels and leaves parameter values and dirty flags as they
// are.
void Tavrick::State::reset()
{
    for (std::size_t c = 0; c < 2; ++c)
    {
        channels[c].reset();
        preEmphasis[c].reset();
        deEmphasis[c].reset();
        dispersionChains[c].reset();
        crushers[c].reset();
        diffusionLines[c].reset();
    }
}

// Builds the copy inside the given arena, which has to outlive it, and returns null if no room was
// found. Until prepare has run on it, the copy has no lines of its own to render with.
ElementState* Tavrick::State::clone(ScratchArena& storage) const
{
    State* copy = new (storage) State(*this);
    if (copy == nullptr)
        return nullptr;
    // Its lines, crusher rings and diffusion histories are made in its arena when it is prepared.
    copy->arena = &storage;
    return copy;
}

// Finds the registry id for a parameter name by a linear search and an exact match. An unknown
// name gives 0.
unsigned Tavrick::parameterId(const char* name)
{
    registerParameterTables();
    for (int k = 0; k < IdCount; ++k)
        if (String(names[k]) == name)
            return ids[static_cast<std::size_t>(k)];
    return 0;
}

// Estimates how much louder tanh saturation makes the signal at a given drive, so process can
// divide the wet gain by it. Drive 0 gives x = 0.548 and a result near 0.945; drive 1 gives x =
// 17.3 and about 3.07, although the input gain has grown 31.6 times. A result that is not finite
// and positive becomes 1, so the division stays harmless.
float Tavrick::tapeCompensation(float drive) noexcept
{
    static const double kappa = std::sqrt(0.3);
    const double x = std::pow(10.0, 1.5 * double(drive)) * kappa;
    const double t = std::sqrt(10.0 * (1.0 - std::tanh(x) / x));
    return std::isfinite(t) && t > 0.0 ? static_cast<float>(t) : 1.0f;
}

// A rotation keeps the energy of the stereo pair, and exchanging its rows keeps it too, so the
// angle moves echoes between the sides without raising the loop gain. With reflection at angle 0,
// each side's echo crosses to the other on every pass.
Matrix2 Tavrick::feedbackMatrix(float angle, bool reflection)
{
    const Matrix2 r = Matrix2::rotation(angle);
    return reflection ? Matrix2::swapRows(r, false) : r;
}

// Order matters here: the table is registered first because the bindings read ids, the states
// exist before the parameters are bound to them, and the ducker is made before registerParameters
// because the Ducker callbacks use getDucker without testing it.
Tavrick::Tavrick(const String& name) : BasicProcessingElement(String("Tavrick"), name)
{
    registerParameterTables();
    setDisplayType(String("Tavrick"));
    setStates(new State(this), new State(this));
    using namespace matrixdelay;
    // Kept in a variable because the same info object is both governed by sync and put in the list
    // below, where it has to appear once.
    ParameterInfo<float>* time = bindTail<State, float, &State::delayTime>(*this, ids[DelayTime]);
    sync.govern(time, 0.001f, MatrixDelayChannel::longestDelay);
    // Delay time, feedback and peak gain use the tail variants of the binders; getTailLength reads
    // all three. Peak gain also raises filtersDirty, since it shapes the loop filter as well.
    std::vector<ParameterInfo<float>*> floats{
        plain<float, &State::tapeDrive>(*this, TapeDrive),
        plain<float, &State::tapeWarmth>(*this, TapeWarmth),
        time,
        filter<&State::lowCut>(*this, LowCut),
        filter<&State::highCut>(*this, HighCut),
        filter<&State::peakFreq>(*this, PeakFreq),
        bindDirtyTail<State, float, &State::peakGain, &State::filtersDirty>(*this, ids[PeakGain]),
        filter<&State::peakQ>(*this, PeakQ),
        plain<float, &State::peakCompensation>(*this, PeakCompensation),
        bindTail<State, float, &State::feedback>(*this, ids[Feedback]),
        plain<float, &State::mix>(*this, Mix),
        plain<float, &State::rotation>(*this, Rotation),
        plain<float, &State::inputWidth>(*this, InputWidth),
        plain<float, &State::outputWidth>(*this, OutputWidth),
        plain<float, &State::delayRatio>(*this, DelayRatio),
        plain<float, &State::feedbackRatio>(*this, FeedbackRatio),
        plain<float, &State::inputRotation>(*this, InputRotation),
        plain<float, &State::outputRotation>(*this, OutputRotation),
        plain<float, &State::modDepth>(*this, ModDepth),
        plain<float, &State::modRate>(*this, ModRate),
        plain<float, &State::modChannelOffset>(*this, ModChannelOffset),
        plain<float, &State::dispersionSpread>(*this, DispersionSpread),
        plain<float, &State::dispersionFreq>(*this, DispersionFreq),
        diffusionValue<&State::diffusionSpread>(*this, DiffusionSpread),
        diffusionValue<&State::diffusionAmount>(*this, DiffusionAmount),
        duckerFloat<0>(*this, DuckerThreshold),
        duckerFloat<1>(*this, DuckerAttack),
        duckerFloat<2>(*this, DuckerHold),
        duckerFloat<3>(*this, DuckerDecay),
        duckerFloat<4>(*this, DuckerAttenuation)};
    std::vector<ParameterInfo<bool>*> bools{
        sync.bind(*this),
        plain<bool, &State::tapeSaturation>(*this, TapeSaturation),
        plain<bool, &State::reflection>(*this, Reflection),
        plain<bool, &State::dispersion>(*this, Dispersion),
        plain<bool, &State::diffusion>(*this, Diffusion),
        plain<bool, &State::crusher>(*this, Crusher),
        plain<bool, &State::filtering>(*this, Filtering),
        plain<bool, &State::modulation>(*this, Modulation),
        new ParameterInfo<bool>(*this, ids[DuckerBypass], ParameterGetter<bool>(this, &getDuckerBypass),
                                ParameterSetter<bool>(this, &setDuckerBypass))};
    // The crusher rate gets its own callbacks instead of plain so that an index outside the table
    // is clamped before it is stored.
    std::vector<ParameterInfo<int>*> ints{
        matrixdelay::bindInterpolation<State>(*this, ids[Interpolation]),
        plain<std::int32_t, &State::crusherBits>(*this, CrusherBits),
        new ParameterInfo<int>(*this, ids[CrusherFreq], ParameterGetter<int>(this, &getCrusherFreq),
                               ParameterSetter<int>(this, &setCrusherFreq))};

    // The Ducker parameters write through to this child, so its own state is where their values
    // live. It starts bypassed, in line with the default registered for DuckerBypass.
    ducker = boost::shared_ptr<Ducker>(new Ducker(String("")));
    addChild(ducker);
    ducker->setName(String("Ducker"));
    ducker->setBoolParameter(ducker->getParameterIdByName("Bypass"), true);
    ducker->setIntParameter(ducker->getParameterIdByName("GainScale"), 1);
    registerParameters(String("Tavrick"), &floats, &bools, &ints, nullptr);
}

Tavrick::~Tavrick()
{
    // Done first, while the ducker and the buses both still exist, so the ducker is not left
    // holding pointers to buses destroyed with this element.
    detachDuckerBuses();
    emitDestroyed();
}

// The ducker holds raw pointers while duckerBuses owns the objects, so the pointers are cleared
// before the user counts drop and the buses are freed. Calling it with no buses, or twice, is
// harmless.
void Tavrick::detachDuckerBuses()
{
    if (ducker)
    {
        ducker->setBus(0, nullptr);
        ducker->setBus(1, nullptr);
    }
    for (std::unique_ptr<Bus>& b : duckerBuses)
        if (b)
            b->removeUser();
    duckerBuses.clear();
}

// Starts by dropping the old pair, so a rebuild never leaves the ducker on freed buses. If the
// element is not prepared, has no bus 0 or has no ducker, it ends with none, and renderDucker then
// does nothing.
void Tavrick::buildDuckerBuses()
{
    detachDuckerBuses();
    Bus* input = getBus(0);
    if (!isPrepared() || input == nullptr || !ducker)
        return;
    // The ducker sees the two delay outputs and the two dry channels, whatever the bus width.
    for (unsigned index = 0; index < 2; ++index)
    {
        // Created without channel pointers; renderDucker supplies them for each run. Index 0
        // carries the echoes and index 1 the key signal.
        auto bus = std::make_unique<Bus>(2u, input->getNumFrames(), nullptr);
        bus->addUser();
        ducker->setBus(index, bus.get());
        duckerBuses.push_back(std::move(bus));
    }
}

// Only bus 0 matters to the ducker, since its frame count sizes the two inner buses. Setting it to
// null removes them.
void Tavrick::setBus(unsigned index, Bus* bus)
{
    BasicProcessingElement::setBus(index, bus);
    if (index == 0)
        buildDuckerBuses();
}

// The base class goes first, because buildDuckerBuses tests isPrepared.
void Tavrick::prepare()
{
    BasicProcessingElement::prepare();
    if (!ducker)
        return;
    ducker->prepareTree(getSampleRate(), getBlockSize());
    // A bus set before the first preparation gets the ducker's buses now.
    if (duckerBuses.empty())
        buildDuckerBuses();
}

void Tavrick::reset()
{
    BasicProcessingElement::reset();
    if (ducker)
        ducker->reset();
}

// The ducker is rendered by hand from renderDucker and keeps voices of its own, so start, release
// and end are each passed on to it, after the base class has handled them. Skipping one would let
// the two sets of voices fall out of step.
void Tavrick::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    if (ducker)
        ducker->startVoice(context, event);
}

void Tavrick::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    if (ducker)
        ducker->releaseVoice(context, event);
}

void Tavrick::endVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::endVoice(context, event);
    if (ducker)
        ducker->endVoice(context, event);
}

// Translates a generic index through localOrder; how far the indices reach is set by the length of
// that array, so the Ducker parameters are not available this way.
unsigned Tavrick::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, std::size(localOrder),
                           [](std::size_t k) { return ids[static_cast<std::size_t>(localOrder[k])]; });
}

// Estimates in frames how long echoes last after the input stops, from the shared state's values.
// It returns -1 when no finite length can be given: no shared state, feedback of 1 or more, boost
// in the loop, or a count too large for 32 bits.
std::int32_t Tavrick::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return -1;
    const double t = delaySeconds(s->delayTime, std::numeric_limits<float>::infinity());
    const double fs = getSampleRate();
    const double fb = s->feedback;
    // With full feedback, or a peak gain above 0 that might make up for the loss, the echoes need
    // not die away. Writing the test as a negation sends a NaN feedback here too.
    if (!(fb < 1.0) || s->peakGain > 0.0f)
        return -1;
    // The number of passes until the level has fallen by 4.5 decades, which is 90 dB. With
    // feedback 0.1 each pass loses one decade, so k is 4.5; feedback 0 skips the logarithm and
    // leaves k at 0.
    const double k = fb > 0.0 ? -4.5 / std::log10(fb) : 0.0;
    // One delay is added for the first echo. With k = 4.5, a delay of 0.5 s and 48000 Hz this is
    // 5.5 * 24000 = 132000 frames.
    double frames = (k + 1.0) * t * fs;
    if (s->diffusion)
    {
        const double amount = s->diffusionAmount;
        const double k2 = amount > 0.0 ? -22.5 / std::log10(amount) : 0.0;
        frames += (k2 + 1.0) * double(s->diffusionSpread) * 0.001 * fs;
    }
    // The negated comparison catches NaN and infinity as well as large values, none of which may
    // reach the integer cast.
    if (!(frames < 2147483648.0))
        return -1;
    return static_cast<std::int32_t>(std::max(frames, 0.0));
}

// Gives the delay wanted for each side in samples. With compensation, the time the diffusion and
// dispersion add in the loop is taken off the line, so the echo spacing stays near the set delay
// time. At 48000 Hz a side of 6000 samples with 20 ms of diffusion becomes 5040, and with
// dispersion as well 4976.
std::array<float, 2> Tavrick::delayTargets(const State& s, float fs, bool compensate) const noexcept
{
    const float d = delaySeconds(s.delayTime, MatrixDelayChannel::longestDelay) * fs;
    const auto [dL, dR] = DualDelay::splitByRatio(d, s.delayRatio);
    std::array<float, 2> targets{dL, dR};
    if (compensate && s.compensateLatency)
    {
        // Keeps a short delay with a long diffusion from going below zero: 2400 samples less a 100
        // ms spread at 48000 Hz would be -2400, so the floor is used instead.
        const auto floor = static_cast<float>(MatrixDelayChannel::halfShortestDelay(fs));
        for (float& t : targets)
        {
            if (s.diffusion)
                t = std::max(t - s.diffusionSpread * 0.001f * fs, floor);
            if (s.dispersion)
                t = std::max(t - dispersionLatency, floor);
        }
    }
    return targets;
}

// Points the ducker's buses at the caller's buffers and renders it, so its result lands in main in
// place. Both arrays need two channels of at least frames samples. If the buses were not built,
// main is left as it is.
void Tavrick::renderDucker(RenderContext& context, float* const* main, float* const* key, unsigned frames)
{
    if (duckerBuses.size() < 2)
        return;
    // The pointer tables are members because the buses keep the address of the table, which has to
    // stay valid after this method returns. The render methods clear it when they are done.
    duckerPointers[0] = {main[0], main[1]};
    duckerPointers[1] = {key[0], key[1]};
    for (std::size_t b = 0; b < 2; ++b)
    {
        duckerBuses[b]->setNumFrames(frames);
        duckerBuses[b]->setChannelPointers(duckerPointers[b].data());
    }
    ducker->render(context, frames);
}

// Stands in for process when the lines are not to be read or written: it moves the modulation, the
// delay glide and the ducker forward by the same number of frames, so they do not resume from a
// stale position. The dirty flags are left for the next process call.
void Tavrick::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    sync.noteTempo(context.transport.tempo);
    const float fs = getSampleRate();
    const std::array<float, 2> targets = delayTargets(s, fs, false);
    for (std::size_t c = 0; c < 2; ++c)
    {
        MatrixDelayChannel& ch = s.channels[c];
        ch.setModulation(s.modRate, c == 0 ? 0.0f : s.modChannelOffset);
        ch.lfo.skip(frames);
        // While a glide is under way its ramp is stepped by the frames skipped, so it covers the
        // silent stretch too.
        if (ch.glideTo(targets[c], fs, MatrixDelayChannel::minimumDelay(fs)))
            ch.delayRamp.advance(static_cast<std::int32_t>(frames));
    }
    if (duckerBuses.size() < 2 || frames == 0)
        return;
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    float* silence[2] = {scratch(arena, frames), scratch(arena, frames)};
    if (silence[0] == nullptr || silence[1] == nullptr)
        return;
    vecClear(frames, silence[0]);
    vecClear(frames, silence[1]);
    // The same two silent buffers serve as echoes and as key: the ducker's result is discarded,
    // and the call is made just to let its levels run on.
    renderDucker(context, silence, silence, frames);
    // The buffers go back to the arena when mark ends, so the buses must not keep pointing at
    // them.
    for (std::unique_ptr<Bus>& b : duckerBuses)
        b->setChannelPointers(nullptr);
}

// Renders in place over channels. Settings are turned into gains, matrices and coefficients once
// per call; the loop then works in runs of at most N frames. Any early return leaves the audio in
// channels as it came in.
void Tavrick::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                      bool&)
{
    if (channels == nullptr || getBusChannelCount(0) < 2)
        return;
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    if (!s.channels[0].line || !s.channels[1].line || !(fs > 0.0f))
        return;
    if (s.diffusionDirty)
    {
        s.diffusionDirty = false;
        s.retuneDiffusion(fs);
    }
    // Given to sync ahead of delayTargets, so a delay time tied to the tempo is worked out from
    // the current one.
    sync.noteTempo(context.transport.tempo);
    const auto [fbL, fbR] = DualDelay::splitByRatio(s.feedback, s.feedbackRatio);
    const float fb[2] = {fbL, fbR};
    const float mix = std::clamp(s.mix, 0.0f, 1.0f);
    // Square roots make the squares of wet and dry sum to 1: a mix of 0.5 gives 0.707 for each,
    // which keeps the power roughly even across the range. The clamp before this keeps both roots
    // real.
    const float wet = std::sqrt(mix);
    const float dry = std::sqrt(1.0f - mix);
    // Drive 0 gives a gain of 1 and drive 1 about 31.6, or 30 dB. Warmth is a gain of 1 to 10,
    // about 3.16 at the default of 0.5.
    const float drive = std::pow(10.0f, 1.5f * s.tapeDrive);
    const float warmth = std::pow(10.0f, s.tapeWarmth);
    if (s.tapeSaturation)
    {
        // The two shelves use reciprocal gains: one is applied before the saturation on the way
        // into the line, the other after reading it back. The signal is coloured only where it
        // meets tanh, and the tone is largely restored afterwards.
        const OnePoleCoeffs pre = OnePoleSection::makeShelf(shelfCorner(fs), 1.0, warmth);
        const OnePoleCoeffs de = OnePoleSection::makeShelf(shelfCorner(fs), 1.0, 1.0 / double(warmth));
        for (std::size_t c = 0; c < 2; ++c)
        {
            s.preEmphasis[c].setCoefficients(pre);
            s.deEmphasis[c].setCoefficients(de);
        }
    }
    const std::array<float, 2> targets = delayTargets(s, fs, true);
    for (std::size_t c = 0; c < 2; ++c)
    {
        s.channels[c].setModulation(s.modRate, c == 0 ? 0.0f : s.modChannelOffset);
        s.channels[c].glideTo(targets[c], fs, MatrixDelayChannel::minimumDelay(fs));
    }
    // A changed sample rate needs no test here, as prepare and restartFrom raise the flag
    // themselves.
    if (s.filtersDirty)
    {
        for (MatrixDelayChannel& ch : s.channels)
            ch.setLoopFilters(s.highCut, s.lowCut, s.peakGain, s.peakFreq, s.peakQ, fs);
        s.filtersDirty = false;
    }
    // Offsets a boost in the loop by up to its full amount: 6 dB at full compensation gives about
    // 0.5, and compensation 0 gives 1. Cuts are left alone, and the result never exceeds 1, so
    // this cannot add gain.
    const float peakCut =
        s.peakGain > 0.0f ? std::min(std::pow(10.0f, -0.05f * s.peakGain * s.peakCompensation), 1.0f) : 1.0f;
    std::pair<double, double> spread{0.0, 0.0};
    if (s.dispersion)
    {
        spread = TavrickDispersion::coefficients(double(s.dispersionFreq) / fs, s.dispersionSpread, fs);
        for (TavrickDispersion& d : s.dispersionChains)
            d.setCoefficients(spread.first, spread.second);
    }
    const Matrix2 in = DualDelay::inputMatrix(s.inputWidth, s.inputRotation * quarterPi);
    const Matrix2 loop = feedbackMatrix(s.rotation * degreesToRadians, s.reflection);
    const Matrix2 out = DualDelay::outputMatrix(s.outputWidth, s.outputRotation * quarterPi);
    // Drive is folded into the input matrix and not into loopRows, so echoes already in the loop
    // are not driven up again at each pass. Its counterpart, the division by tapeCompensation,
    // goes into the output rows.
    const float inGain = s.tapeSaturation ? drive : 1.0f;
    const float wetGain = s.tapeSaturation ? wet / tapeCompensation(s.tapeDrive) : wet;
    const float inRows[2][2] = {{in.m00 * inGain, in.m01 * inGain}, {in.m10 * inGain, in.m11 * inGain}};
    const float loopRows[2][2] = {{loop.m00, loop.m01}, {loop.m10, loop.m11}};
    const float outRows[2][2] = {{out.m00 * wetGain, out.m01 * wetGain}, {out.m10 * wetGain, out.m11 * wetGain}};
    const float depth = s.modulation ? s.modDepth : 0.0f;
    const std::int32_t converterRate = TavrickCrusher::rateAt(s.crusherFreq);

    const std::uint32_t N = MatrixDelayChannel::subBlockLength(fs);
    const float Dmin = MatrixDelayChannel::minimumDelay(fs);
    // No run is longer than this, so buffers of this size serve all of them, whether the block is
    // shorter or longer than N.
    const std::uint32_t room = std::min<std::uint32_t>(N, frames);
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    float* y[2] = {scratch(arena, room), scratch(arena, room)};
    float* u[2] = {scratch(arena, room), scratch(arena, room)};
    float* key[2] = {scratch(arena, room), scratch(arena, room)};
    float* mixing = scratch(arena, room);
    if (y[0] == nullptr || y[1] == nullptr || u[0] == nullptr || u[1] == nullptr || key[0] == nullptr ||
        key[1] == nullptr || mixing == nullptr)
        return;
    for (std::uint32_t o = 0; o < frames;)
    {
        const std::uint32_t n = std::min(N, frames - o);
        float* x[2] = {channels[0] + o, channels[1] + o};
        // Both lines are read before either is written, because each side's new input mixes the
        // echoes of both. Reading a run ahead of writing it also means its echoes come from
        // earlier runs, so short runs let feedback return within one block.
        for (std::size_t c = 0; c < 2; ++c)
        {
            s.channels[c].read(y[c], n, fs, Dmin, depth);
            if (s.tapeSaturation)
                s.deEmphasis[c].process(y[c], n);
        }
        for (std::size_t c = 0; c < 2; ++c)
        {
            // The first call overwrites the scratch buffer and the second adds to it; swapped
            // flags would mix in stale data or lose the echoes.
            matrixRow(u[c], loopRows[c][0], y[0], loopRows[c][1], y[1], n, false);
            matrixRow(u[c], inRows[c][0], x[0], inRows[c][1], x[1], n, true);
            if (s.crusher)
                s.crushers[c].process(u[c], n, fs, converterRate, s.crusherBits);
            // From here the order is part of the sound: filtering comes after the crusher and so
            // also acts on what it adds, and saturation comes last, after the chains that can
            // build up peaks.
            if (s.filtering)
                s.channels[c].filterLoop(u[c], n, s.peakGain, peakCut);
            if (s.dispersion)
                s.dispersionChains[c].process(u[c], n);
            if (s.diffusion)
                s.diffusionLines[c].process(u[c], n);
            if (s.tapeSaturation)
            {
                s.preEmphasis[c].process(u[c], n);
                tanhInPlace(u[c], n);
            }
            // The limit holds what enters the line even when saturation is off. The side's gain
            // follows it and scales the whole sum, new input included, so the written peak is at
            // most 4 times fb.
            vecClamp(n, u[c], FloatRange{-4.0f, 4.0f});
            vecScale(n, u[c], fb[c]);
            s.channels[c].write(u[c], n);
        }
        // The ducker gets a copy as its key, so nothing it does on that bus can reach the dry
        // signal still to be mixed from x.
        vecCopy(n, x[0], key[0]);
        vecCopy(n, x[1], key[1]);
        // Runs after the lines have been written, so ducking lowers the echoes that are heard and
        // not those circulating in the loop.
        renderDucker(context, y, key, n);
        // x may be overwritten now because the input rows and the key have already used both
        // sides. Each output side takes its wet part from both y buffers, which stay unchanged
        // here.
        for (std::size_t c = 0; c < 2; ++c)
        {
            vecScale(n, x[c], dry);
            matrixRow(mixing, outRows[c][0], y[0], outRows[c][1], y[1], n, false);
            vecAdd(n, mixing, x[c]);
        }
        o += n;
    }
    // The buses still point at y and key, which are released with mark on return.
    for (std::unique_ptr<Bus>& b : duckerBuses)
        b->setChannelPointers(nullptr);
}

} // namespace zeq
