/*
 * Declares the drum oscillator's parameters, binds them to its voice state, and converts their
 * values to and from text, control positions, XML attributes and patch files. Registration fills
 * one shared table of ids, and the id accessors, the constructor and the patch reader reach it
 * through drumTable, which makes sure registration has run. The sound itself comes from
 * DrumOscillatorState: render asks it for one channel, copies that to the others and finishes the
 * voice once the state says it is over. Patch files are read line by line, each setting being
 * converted to the parameter's unit and clamped to its range.
 */
#include "engine/oscillators/synthesis/DrumOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/MidiNames.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <tinyxml2.h>

namespace zeq
{

namespace
{

// Ids handed out by the parameter registry. They are zero until registerDrumTable has run, so code
// outside registration should go through drumTable.
struct DrumTable
{
    unsigned mix = 0, eqFreq = 0, eqGain = 0, volume = 0, distortion = 0, waveform = 0, oscFreq = 0;
    unsigned pitchModType = 0, pitchModAmount = 0, pitchModRate = 0, oscAttack = 0, oscDecay = 0;
    unsigned noiseFilterMode = 0, noiseFilterFreq = 0, noiseFilterQ = 0, noiseEnvType = 0, noiseAttack = 0;
    unsigned noiseDecay = 0, oscVelSens = 0, noiseVelSens = 0, modVelSens = 0;
    // Param0 .. Param20.
    unsigned generic[21] = {};
};

// Constant initialisation means the table exists before any dynamic initialiser runs, so a
// registration made during start-up cannot be overwritten later by the table's own construction.
constinit DrumTable drumParameters;

// Registration is requested on each call, before the table is handed out, so a caller cannot pick
// up ids that are still zero.
const DrumTable& drumTable()
{
    registerParameterTables();
    return drumParameters;
}

// The index in each of these arrays is the stored parameter value. The order has to match the name
// lists passed to namedInt in registerDrumTable, or the two would name the same value differently.
constexpr const char* waveformNames[] = {"Sine", "Triangle", "Saw", "Pulse"};
constexpr const char* pitchModTypeNames[] = {"Exponential", "Sine", "Noise"};
constexpr const char* noiseFilterModeNames[] = {"Lowpass", "Bandpass", "Highpass"};
constexpr const char* noiseEnvTypeNames[] = {"Exponential", "Linear"};

// The array size is deduced, so the range test follows the list when a name is added. A value
// outside it, negative ones included, gives an empty string.
template <std::size_t N> String nameOf(const char* const (&names)[N], int value)
{
    return String(value >= 0 && value < static_cast<int>(N) ? names[value] : "");
}

// Gives null both for a missing owner and for one whose mirrored object is not an Element, so
// callers need a single test.
const Element* elementOf(const ParameterOwner* owner)
{
    return owner != nullptr ? dynamic_cast<const Element*>(owner->mirroredElement()) : nullptr;
}

// The rate's text and control curve depend on this other parameter. Without an element to ask, the
// answer is 0, the first of the type names.
int pitchModTypeOf(const ParameterOwner* owner)
{
    const Element* e = elementOf(owner);
    return e != nullptr ? e->getIntParameter(drumParameters.pitchModType) : 0;
}

using Mapper = boost::shared_ptr<ParameterMapper>;

ParameterDescription<float> floatParameter(const char* name, float defaultValue, float lo, float hi,
                                           ParameterUnit unit, int option, Mapper mapper = {})
{
    return ParameterDescription<float>(String(name), defaultValue, ParameterRange<float>{lo, hi}, unit,
                                       option, std::move(mapper));
}

Mapper logFrequency()
{
    return Mapper(new LogMapper(ParameterRange<float>{20.0f, 20000.0f}, 0.0));
}

Mapper curved(float lo, float hi)
{
    return Mapper(new CurveMapper(0.9f, ParameterRange<float>{lo, hi}));
}

// Shared by the three frequency parameters, so that they display alike and accept the same input:
// a number in hertz or a note name.
void frequencyTexts(ParameterDescription<float>& d)
{
    d.formatter = [](const ParameterOwner*, float v)
    {
        return DrumOscillator::frequencyToText(v);
    };
    d.parser = [](const ParameterOwner*, const String& text, float& v)
    {
        return DrumOscillator::textToFrequency(text, v);
    };
}

ParameterDescription<int> namedInt(const char* name, std::initializer_list<const char*> names)
{
    return namedValuesDescription(name, 0, names);
}

// Each description gets its formatter, parser and mapper before it is passed to the registry, and
// the returned id is stored in the table. This function writes drumParameters directly, since
// drumTable would ask for registration again from inside it.
void registerDrumTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    DrumTable& t = drumParameters;

    ParameterDescription<float> mix = floatParameter("Mix", 0.5f, 0.0f, 1.0f, NoUnit, 0);
    mix.formatter = [](const ParameterOwner*, float v)
    {
        return DrumOscillator::mixToText(v);
    };
    t.mix = r.registerFloat(mix);
    ParameterDescription<float> eqFreq =
        floatParameter("EqFreq", 1000.0f, 20.0f, 20000.0f, Hertz, 7, logFrequency());
    frequencyTexts(eqFreq);
    t.eqFreq = r.registerFloat(eqFreq);
    t.eqGain = r.registerFloat(floatParameter("EqGain", 0.0f, -40.0f, 40.0f, Decibels, 0));
    t.volume = r.registerFloat(floatParameter("Volume", 0.0f, -40.0f, 40.0f, Decibels, 0));
    t.distortion = r.registerFloat(floatParameter("Distortion", 0.0f, 0.0f, 1.0f, NormalizedPercent, 0));
    t.waveform = r.registerInt(namedInt("Waveform", {"Sine", "Triangle", "Saw", "Pulse"}));
    ParameterDescription<float> oscFreq =
        floatParameter("OscFreq", 1000.0f, 20.0f, 20000.0f, Hertz, 7, logFrequency());
    frequencyTexts(oscFreq);
    t.oscFreq = r.registerFloat(oscFreq);
    t.pitchModType = r.registerInt(namedInt("PitchModType", {"Exponential", "Sine", "Noise"}));
    ParameterDescription<float> amount = floatParameter("PitchModAmount", 0.0f, -96.0f, 96.0f, NoUnit, 0);
    amount.formatter = [](const ParameterOwner*, float v)
    {
        return DrumOscillator::semitonesToText(v);
    };
    t.pitchModAmount = r.registerFloat(amount);
    // The position on the control follows PitchModType; modulation stays linear over the range.
    ParameterDescription<float> rate = floatParameter("PitchModRate", 1.0f, 0.0f, 20000.0f, Hertz, 0);
    rate.controlMapper.reset(new PitchModRateUIMapper);
    // The owner is needed here because one stored rate has two readings: 20 is shown as "50.00 ms"
    // for the exponential type and as "20.00 Hz" for the others.
    rate.formatter = [](const ParameterOwner* o, float v)
    {
        return DrumOscillator::pitchModRateToText(pitchModTypeOf(o), v);
    };
    t.pitchModRate = r.registerFloat(rate);
    t.oscAttack =
        r.registerFloat(floatParameter("OscAttack", 0.0f, 0.0f, 10.0f, Seconds, 7, curved(0.0f, 10.0f)));
    t.oscDecay =
        r.registerFloat(floatParameter("OscDecay", 0.1f, 0.01f, 10.0f, Seconds, 7, curved(0.01f, 10.0f)));
    t.noiseFilterMode = r.registerInt(namedInt("NoiseFilterMode", {"Lowpass", "Bandpass", "Highpass"}));
    ParameterDescription<float> filterFreq =
        floatParameter("NoiseFilterFreq", 1000.0f, 20.0f, 20000.0f, Hertz, 7, logFrequency());
    frequencyTexts(filterFreq);
    t.noiseFilterFreq = r.registerFloat(filterFreq);
    ParameterDescription<float> q = floatParameter("NoiseFilterQ", 0.7f, 0.1f, 10000.0f, NoUnit, 0);
    q.controlMapper.reset(new CurveMapper(0.5f, 30.0f, ParameterRange<float>{0.1f, 10000.0f}));
    t.noiseFilterQ = r.registerFloat(q);
    t.noiseEnvType = r.registerInt(namedInt("NoiseEnvType", {"Exponential", "Linear"}));
    t.noiseAttack =
        r.registerFloat(floatParameter("NoiseAttack", 0.0f, 0.0f, 10.0f, Seconds, 7, curved(0.0f, 10.0f)));
    t.noiseDecay =
        r.registerFloat(floatParameter("NoiseDecay", 0.1f, 0.005f, 10.0f, Seconds, 7, curved(0.005f, 10.0f)));
    t.oscVelSens = r.registerFloat(floatParameter("OscVelSens", 0.0f, 0.0f, 1.0f, NormalizedPercent, 0));
    t.noiseVelSens = r.registerFloat(floatParameter("NoiseVelSens", 0.0f, 0.0f, 1.0f, NormalizedPercent, 0));
    t.modVelSens = r.registerFloat(floatParameter("ModVelSens", 0.0f, 0.0f, 1.0f, NormalizedPercent, 0));

    // The position in this list is the generic parameter number: waveform is Param0 and modVelSens
    // is Param20. Reordering it would make existing generic ids reach other parameters. The copy
    // below has no bounds check, so the list must not outgrow the generic array.
    const unsigned order[] = {t.waveform,        t.volume,          t.mix,          t.eqFreq,
                              t.eqGain,          t.distortion,      t.oscFreq,      t.pitchModType,
                              t.pitchModAmount,  t.pitchModRate,    t.oscAttack,    t.oscDecay,
                              t.noiseFilterMode, t.noiseFilterFreq, t.noiseFilterQ, t.noiseEnvType,
                              t.noiseAttack,     t.noiseDecay,      t.oscVelSens,   t.noiseVelSens,
                              t.modVelSens};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// ----- patch files -------------------------------------------------------------------------------------

std::string_view trimSet(std::string_view text, std::string_view set)
{
    // The set is a group of single characters, not a suffix, and both ends are trimmed. With the
    // set "Hz", "440Hz" becomes "440", while "440 Hz" becomes "440 " and keeps its blank for
    // parseNumber to remove. The result is a view into the caller's text and must not outlive it.
    while (!text.empty() && set.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (!text.empty() && set.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

constexpr std::string_view blanks = " \t";

} // namespace

ZEQ_PARAMETER_TABLE(DrumOscillator, &registerDrumTable);

// This and the accessors below go through drumTable, so an id can be asked for before any
// DrumOscillator has been made.
unsigned DrumOscillator::mixId()
{
    return drumTable().mix;
}
unsigned DrumOscillator::eqFreqId()
{
    return drumTable().eqFreq;
}
unsigned DrumOscillator::eqGainId()
{
    return drumTable().eqGain;
}
unsigned DrumOscillator::volumeId()
{
    return drumTable().volume;
}
unsigned DrumOscillator::distortionId()
{
    return drumTable().distortion;
}
unsigned DrumOscillator::waveformId()
{
    return drumTable().waveform;
}
unsigned DrumOscillator::oscFreqId()
{
    return drumTable().oscFreq;
}
unsigned DrumOscillator::pitchModTypeId()
{
    return drumTable().pitchModType;
}
unsigned DrumOscillator::pitchModAmountId()
{
    return drumTable().pitchModAmount;
}
unsigned DrumOscillator::pitchModRateId()
{
    return drumTable().pitchModRate;
}
unsigned DrumOscillator::oscAttackId()
{
    return drumTable().oscAttack;
}
unsigned DrumOscillator::oscDecayId()
{
    return drumTable().oscDecay;
}
unsigned DrumOscillator::noiseFilterModeId()
{
    return drumTable().noiseFilterMode;
}
unsigned DrumOscillator::noiseFilterFreqId()
{
    return drumTable().noiseFilterFreq;
}
unsigned DrumOscillator::noiseFilterQId()
{
    return drumTable().noiseFilterQ;
}
unsigned DrumOscillator::noiseEnvTypeId()
{
    return drumTable().noiseEnvType;
}
unsigned DrumOscillator::noiseAttackId()
{
    return drumTable().noiseAttack;
}
unsigned DrumOscillator::noiseDecayId()
{
    return drumTable().noiseDecay;
}
unsigned DrumOscillator::oscVelSensId()
{
    return drumTable().oscVelSens;
}
unsigned DrumOscillator::noiseVelSensId()
{
    return drumTable().noiseVelSens;
}
unsigned DrumOscillator::modVelSensId()
{
    return drumTable().modVelSens;
}

// ----- the element -------------------------------------------------------------------------------------

DrumOscillator::DrumOscillator()
    : Oscillator(String("DrumOscillator"), String(""), new DrumOscillatorState(nullptr),
                 new DrumOscillatorState(nullptr))
{
    using S = DrumOscillatorState;
    const DrumTable& t = drumTable();
    // The field is a template argument, so the compiler checks its type but not that it belongs to
    // the id beside it. A new parameter needs an entry here or in the integer list, as well as in
    // the table, the registration and the generic order.
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &S::mix>(*this, t.mix),
        bindStateField<float, &S::eqFreq>(*this, t.eqFreq),
        bindStateField<float, &S::eqGain>(*this, t.eqGain),
        bindStateField<float, &S::volume>(*this, t.volume),
        bindStateField<float, &S::distortion>(*this, t.distortion),
        bindStateField<float, &S::oscFreq>(*this, t.oscFreq),
        bindStateField<float, &S::pitchModAmount>(*this, t.pitchModAmount),
        bindStateField<float, &S::pitchModRate>(*this, t.pitchModRate),
        bindStateField<float, &S::oscAttack>(*this, t.oscAttack),
        bindStateField<float, &S::oscDecay>(*this, t.oscDecay),
        bindStateField<float, &S::noiseFilterFreq>(*this, t.noiseFilterFreq),
        bindStateField<float, &S::noiseFilterQ>(*this, t.noiseFilterQ),
        bindStateField<float, &S::noiseAttack>(*this, t.noiseAttack),
        bindStateField<float, &S::noiseDecay>(*this, t.noiseDecay),
        bindStateField<float, &S::oscVelSens>(*this, t.oscVelSens),
        bindStateField<float, &S::noiseVelSens>(*this, t.noiseVelSens),
        bindStateField<float, &S::modVelSens>(*this, t.modVelSens)};
    std::vector<ParameterInfo<int>*> ints{bindStateField<int, &S::waveform>(*this, t.waveform),
                                          bindStateField<int, &S::pitchModType>(*this, t.pitchModType),
                                          bindStateField<int, &S::noiseFilterMode>(*this, t.noiseFilterMode),
                                          bindStateField<int, &S::noiseEnvType>(*this, t.noiseEnvType)};
    registerParameters(String("DrumOscillator"), &floats, nullptr, &ints, nullptr);
    setDisplayType(String("Drum"));
}

DrumOscillator::~DrumOscillator()
{
    // Sent from this destructor while the object is still a whole DrumOscillator; in a base
    // destructor, virtual calls would no longer reach this class.
    emitDestroyed();
}

unsigned DrumOscillator::toParameterId(unsigned id) const
{
    // Translates through the generic list, whose order is fixed in registerDrumTable.
    return mapGenericParameter(id, drumTable().generic);
}

// The oscillator's output gain and the drum's own output level are both "Volume". The attribute
// of that name keeps the drum's level, as every file written so far has it; the oscillator's gain
// goes beside it, and a file without it reads as it always did.
constexpr const char* oscillatorVolumeAttribute = "OscillatorVolume";

void DrumOscillator::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    Oscillator::writeAttributes(node, version);
    // Written after the base class, because setting an attribute that already exists replaces its
    // value: whatever the base wrote as "Volume" gives way to the drum's level. The unqualified
    // volumeId is this class's own and hides the one in Oscillator, which the next line has to
    // name in full.
    node.SetAttribute("Volume", formatXmlFloat(getFloatParameter(volumeId())).c_str());
    node.SetAttribute(oscillatorVolumeAttribute, formatXmlFloat(getFloatParameter(Oscillator::volumeId())).c_str());
}

bool DrumOscillator::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base class reads first, so that a gain found in the separate attribute has the last
    // word. The return value is the base's alone; a missing or unreadable gain does not turn it
    // into a failure.
    const bool ok = Oscillator::readAttributes(node, version);
    const std::optional<float> gain = parseXmlFloat(node.Attribute(oscillatorVolumeAttribute));
    auto* info = dynamic_cast<ParameterInfo<float>*>(findParameterInfoById(Oscillator::volumeId()));
    if (gain && info != nullptr)
    {
        const auto& d = info->getDescription();
        // std::clamp is undefined when the lower bound exceeds the upper, so a description with
        // its bounds in that order takes the value unclamped.
        info->setFloatNow(*this, d.minimum <= d.maximum ? std::clamp(*gain, d.minimum, d.maximum) : *gain);
    }
    return ok;
}

bool DrumOscillator::endsVoiceItself()
{
    // Goes with render, which calls finishVoice as soon as the state reports that the voice is
    // over.
    return true;
}

void DrumOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<DrumOscillatorState&>(base);
    // This part is taken out before note tracking scales the distance from the base note, then
    // added back whole. With pitch 73, base note 60, p 1 and tracking 0.5, the result is (73 - 60
    // - 1) * 0.5 + 1 = 7, before offset and tuning. The constant is 1/440, so a tuning reference
    // of 440 Hz adds nothing and 442 Hz adds about 0.08 semitones.
    const float p = state.pitch;
    state.voicePitch = (pitch - static_cast<float>(getBaseNote()) - p) * getNoteTracking() + p +
                       getPitchOffset() + 12.0f * std::log2(context.getTuningReference() * 0.0022727272f);
}

unsigned DrumOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames,
                                float** outputs)
{
    auto& state = static_cast<DrumOscillatorState&>(base);
    // The voice is mono: it is rendered into the first output and copied from there, so outputs[0]
    // must be complete before the loop below. Without a bus only that one channel is written.
    state.renderVoice(context, outputs[0], frames);
    const Bus* bus = getBus(0);
    const unsigned channels = bus != nullptr ? bus->getChannelCount() : 1;
    for (unsigned c = 1; c < channels; ++c)
        vecCopy(frames, outputs[0], outputs[c]);
    // Checked after the copies, so the last block still reaches every channel. The full frame
    // count is returned even when the voice ends within it.
    if (state.isVoiceOver())
        finishVoice(context, state);
    return frames;
}

// ----- value texts -------------------------------------------------------------------------------------

String DrumOscillator::frequencyToText(float f)
{
    String text = f >= 1000.0f ? String("%1 kHz").argFloat(f * 0.001f, 2) : String("%1 Hz").argFloat(f, 1);
    // Distance from 440 Hz in semitones; adding 69 gives the MIDI key with its fraction.
    const float n = 12.0f * std::log2(f * 0.0022727272f);
    const float key = n + 69.0f;
    // Written as a negated range test so that NaN fails it too. Zero gives minus infinity and a
    // negative frequency gives NaN; both keep the plain frequency text without a note.
    if (!(std::trunc(key) >= 0.0f && std::trunc(key) <= 127.0f))
        return text;
    // Rounds to the nearest key, so the cents lie around zero. 450 Hz is key 69.389, giving note
    // 69 and +38 cents; 430 Hz is key 68.602, giving note 69 and -39 cents, since the fraction is
    // cut off.
    const int note = static_cast<int>(std::floor(n + 69.5f));
    const int cents = static_cast<int>(std::trunc((key - static_cast<float>(note)) * 100.0f));
    // A negative number brings its own sign, so only zero and above need the plus.
    const String offset = cents >= 0 ? String("+%1").argInt(cents) : String::number(cents);
    return text.append(String(" (%1 %2 cents)").arg(midiNoteName(note, true)).arg(offset));
}

bool DrumOscillator::textToFrequency(const String& text, float& hz)
{
    bool ok = false;
    // A plain number wins and is taken as hertz, without a range check here. Only text that is not
    // a number is tried as a note name, and hz is left alone when both fail.
    const float v = text.toFloat(&ok);
    if (ok)
    {
        hz = v;
        return true;
    }
    int note = 0;
    if (!parseMidiNoteName(text.trimmed(), 3, note))
        return false;
    // Equal temperament around note 69 at 440 Hz: note 81 gives 880 Hz. The tuning reference used
    // by setPitch plays no part here.
    hz = 440.0f * std::exp2(static_cast<float>(note - 69) / 12.0f);
    return true;
}

String DrumOscillator::mixToText(float mix)
{
    float oscillator = 1.0f;
    float noise = 1.0f;
    // The gains come from the state's own mix rule, so the text need not repeat that rule and
    // cannot drift from it.
    DrumOscillatorState::mixGains(mix, oscillator, noise);
    return String("OSC: %1 dB / NOISE: %2 dB").argFloat(gainToDb(oscillator), 2).argFloat(gainToDb(noise), 2);
}

String DrumOscillator::semitonesToText(float semitones)
{
    return String("%1 sm").argFloat(semitones, 2);
}

String DrumOscillator::pitchModRateToText(int type, float r)
{
    // The comparison is strict: exactly 1000 is still shown as "1000.00 Hz".
    if (type != DrumOscillatorState::ExponentialSweep)
        return r > 1000.0f ? String("%1 kHz").argFloat(r * 0.001f, 2) : String("%1 Hz").argFloat(r, 2);
    if (r <= 0.0f)
        return String("0 Hz");
    // An exponential sweep is shown as a time, the reciprocal of its rate; zero was dealt with
    // above because it has none. A rate of 0.5 reads "2.00 s", 1 reads "1000.00 ms", and 0.0005,
    // which would be 2000 s, falls back to "0.0005 Hz".
    const float t = 1.0f / r;
    if (t > 1000.0f)
        return String("%1 Hz").argFloat(r, 4);
    if (t > 1.0f)
        return String("%1 s").argFloat(t, 2);
    return String("%1 ms").argFloat(t * 1000.0f, 2);
}

String DrumOscillator::waveformName(int value)
{
    return nameOf(waveformNames, value);
}
String DrumOscillator::pitchModTypeName(int value)
{
    return nameOf(pitchModTypeNames, value);
}
String DrumOscillator::noiseFilterModeName(int value)
{
    return nameOf(noiseFilterModeNames, value);
}
String DrumOscillator::noiseEnvTypeName(int value)
{
    return nameOf(noiseEnvTypeNames, value);
}

// ----- the rate mapper ---------------------------------------------------------------------------------

PitchModRateUIMapper::PitchModRateUIMapper() noexcept
    : ParameterMapper(ParameterRange<float>{0.0f, 20000.0f}),
      decayTime(0.5f, 1.0f, ParameterRange<float>{0.00005f, 10.0f}),
      sineRate(0.5f, 100.0f, ParameterRange<float>{0.0f, 2000.0f}),
      noiseRate(0.5f, 1000.0f, ParameterRange<float>{0.0f, 20000.0f})
{
}

void PitchModRateUIMapper::mapArray(const ParameterOwner* element, float* values, int count) const
{
    // The type is looked up again for each value, and the values are replaced in place.
    for (int i = 0; i < count; ++i)
        map(element, values[i]);
}

void PitchModRateUIMapper::map(const ParameterOwner* element, float& value) const
{
    switch (pitchModTypeOf(element))
    {
    // Here the control picks a decay time from 0.00005 to 10 s, and the parameter stores its
    // reciprocal: 10 s becomes a rate of 0.1 and 0.00005 s becomes 20000. The lower bound above
    // zero is what keeps the division defined.
    case DrumOscillatorState::ExponentialSweep:
        decayTime.map(element, value);
        value = 1.0f / value;
        break;
    case DrumOscillatorState::SineSweep:
        sineRate.map(element, value);
        break;
    case DrumOscillatorState::NoiseSweep:
        noiseRate.map(element, value);
        break;
    // An unknown type leaves the value as it came, without the clamp below.
    default:
        return;
    }
    // The reciprocal can land just past the limit through rounding, so the result is held to the
    // parameter's range.
    value = std::clamp(value, 0.0f, 20000.0f);
}

void PitchModRateUIMapper::unmap(const ParameterOwner* element, float& value) const
{
    switch (pitchModTypeOf(element))
    {
    case DrumOscillatorState::ExponentialSweep:
        // The inner clamp keeps a rate of zero from dividing by zero, and the outer one holds the
        // time to decayTime's range. Rates below 0.1 therefore share the position of a 10 s decay,
        // and mapping that position back gives 0.1, not the original rate.
        value = std::clamp(1.0f / std::clamp(value, 0.1f, 20000.0f), 0.00005f, 10.0f);
        decayTime.unmap(element, value);
        break;
    case DrumOscillatorState::SineSweep:
        // The parameter allows up to 20000, but the sine curve ends at 2000; higher rates sit at
        // the end of the control.
        value = std::clamp(value, 0.0f, 2000.0f);
        sineRate.unmap(element, value);
        break;
    case DrumOscillatorState::NoiseSweep:
        value = std::clamp(value, 0.0f, 20000.0f);
        noiseRate.unmap(element, value);
        break;
    default:
        break;
    }
}

// ----- patch files -------------------------------------------------------------------------------------

float DrumOscillator::parseNumber(const String& text, float fallback)
{
    // The fallback serves blank text only. Text that holds something but does not start with a
    // number gives 0, and anything after a leading number is ignored, so "12 abc" reads as 12.
    const std::string_view view = trimSet(text.view(), " \t\r\n\f\v");
    if (view.empty())
        return fallback;
    std::istringstream in{std::string(view)};
    // Patch files use a point for decimals, whatever the program's global locale says.
    in.imbue(std::locale::classic());
    float value = 0.0f;
    in >> value;
    // A number too large for a float also sets the fail state, so it ends up as 0 as well.
    if (in.fail() || !std::isfinite(value))
        return 0.0f;
    return value;
}

bool DrumOscillator::loadPatchFile(const Path& path)
{
    std::unique_ptr<InputStream> in(path.createInputStream());
    if (in == nullptr)
        return false;
    // The first line is skipped unread, even if it holds a setting. An empty file therefore loads
    // successfully and changes nothing; false is returned only when the stream cannot be opened.
    bool first = true;
    while (!in->isExhausted())
    {
        const String line = in->readLine();
        if (first)
        {
            first = false;
            continue;
        }
        const std::string_view text = trimSet(line.view(), blanks);
        // The line is split at its first equals sign, so later ones stay in the value. Lines
        // without one are passed over.
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Each setting is applied as soon as it is read, so for a repeated key the later line has
        // the last word.
        applyPatchSetting(String(trimSet(text.substr(0, equals), blanks)),
                          String(trimSet(text.substr(equals + 1), blanks)));
    }
    return true;
}

void DrumOscillator::applyPatchSetting(const String& keyText, const String& valueText)
{
    const DrumTable& t = drumTable();
    // Both views point into the arguments, which outlive the lambdas below.
    const std::string_view key = keyText.view();
    const std::string_view value = valueText.view();
    // Supplies the fallback for a blank number. Callers scale it to the file's unit first, because
    // the result is scaled back afterwards: an attack of 0.25 s is passed as 250 ms and returns as
    // 0.25.
    const auto current = [this](unsigned id)
    {
        return getFloatParameter(id);
    };
    // A number from the file, held to the parameter's range (a patch may hold anything).
    const auto setFloat = [this](unsigned id, float v)
    {
        // The limits are in the parameter's own unit, so conversion from milliseconds or percent
        // has to happen before this call.
        const ParameterDescription<float>& d = ParameterRegistry::instance().findFloat(id);
        setFloatParameter(id, std::clamp(v, d.minimum, d.maximum));
    };
    const auto number = [](std::string_view text, float fallback)
    {
        return parseNumber(String(text), fallback);
    };
    const auto keyword = [this, value](unsigned id, std::initializer_list<std::pair<const char*, int>> words)
    {
        // Words are compared whole and with case. A value that matches none of them leaves the
        // parameter as it was.
        for (const auto& [word, v] : words)
            if (value == word)
            {
                setIntParameter(id, v);
                return;
            }
    };

    // Keys are matched exactly, and an unknown one falls through the chain without effect.
    // Trimming the unit is optional for the file: "440Hz" and "440" give the same number.
    if (key == "OscWave")
        keyword(t.waveform, {{"Sine", 0}, {"Triangle", 0}, {"Saw", 2}});
    else if (key == "OscFreq")
        setFloat(t.oscFreq, number(trimSet(value, "Hz"), current(t.oscFreq)));
    else if (key == "OscAtk")
        setFloat(t.oscAttack, number(trimSet(value, "ms"), current(t.oscAttack) * 1000.0f) * 0.001f);
    else if (key == "OscDcy")
        setFloat(t.oscDecay, number(trimSet(value, "ms"), current(t.oscDecay) * 1000.0f) * 0.001f);
    else if (key == "ModMode")
        keyword(t.pitchModType, {{"Decay", 0}, {"Sine", 1}, {"Noise", 2}});
    else if (key == "ModRate")
    {
        // The unit is read from the last two characters; in a shorter value, size() - 2 would wrap
        // round to a huge offset.
        if (value.size() < 2)
            return;
        const std::string_view tail = value.substr(value.size() - 2);
        if (tail == "ms")
        {
            // Blanks are in the set as well, so that "inf ms" is reduced to exactly "inf" for the
            // comparison below.
            const std::string_view time = trimSet(value, " ms");
            if (time == "inf")
            {
                // An endless time is stored as rate zero, which an ordinary time cannot give by
                // division.
                setFloat(t.pitchModRate, 0.0f);
                return;
            }
            const float ms = number(time, 0.0f);
            // A time of 250 ms is stored as a rate of 20. Zero, negative, blank and unreadable
            // times keep the current rate, which also avoids dividing by zero.
            if (ms > 0.0f)
                setFloat(t.pitchModRate, 5000.0f / ms);
        }
        else if (tail == "Hz")
            setFloat(t.pitchModRate, number(trimSet(value, "Hz"), current(t.pitchModRate)));
    }
    else if (key == "ModAmt")
        setFloat(t.pitchModAmount, number(trimSet(value, "sm"), current(t.pitchModAmount)));
    else if (key == "NFilMod")
        keyword(t.noiseFilterMode, {{"LP", 0}, {"BP", 1}, {"HP", 2}});
    else if (key == "NFilFrq")
        setFloat(t.noiseFilterFreq, number(trimSet(value, "Hz"), current(t.noiseFilterFreq)));
    else if (key == "NFilQ")
        setFloat(t.noiseFilterQ, number(value, current(t.noiseFilterQ)));
    else if (key == "NEnvMod")
        keyword(t.noiseEnvType, {{"Exp", 0}, {"Linear", 1}});
    else if (key == "NEnvAtk")
        setFloat(t.noiseAttack, number(trimSet(value, "ms"), current(t.noiseAttack) * 1000.0f) * 0.001f);
    else if (key == "NEnvDcy")
        setFloat(t.noiseDecay, number(trimSet(value, "ms"), current(t.noiseDecay) * 1000.0f) * 0.001f);
    else if (key == "DistAmt")
        setFloat(t.distortion, number(value, current(t.distortion) * 100.0f) * 0.01f);
    else if (key == "Mix")
    {
        // The setting is a pair of shares, and the parameter stores the second one's part of the
        // sum: "70/30" gives 30 / 100 = 0.3. The shares need not add up to 100, so "1/3" gives
        // 0.75. Without a slash the same text serves as both.
        const std::size_t slash = value.find('/');
        const std::string_view first = slash == std::string_view::npos ? value : value.substr(0, slash);
        const std::string_view second = slash == std::string_view::npos ? value : value.substr(slash + 1);
        const float a = number(first, 0.0f);
        const float b = number(second, 0.0f);
        // Guards the division: two blank or zero shares leave the mix unchanged. One negative
        // share can still push the quotient outside 0 to 1, and setFloat then clamps it.
        if (a + b > 0.0f)
            setFloat(t.mix, b / (a + b));
    }
    else if (key == "EQFreq")
        setFloat(t.eqFreq, number(trimSet(value, "Hz"), current(t.eqFreq)));
    else if (key == "EQGain")
        setFloat(t.eqGain, number(trimSet(value, "dB"), current(t.eqGain)));
    else if (key == "OscVel")
        setFloat(t.oscVelSens, number(trimSet(value, "%"), current(t.oscVelSens) * 100.0f) * 0.01f);
    else if (key == "NVel")
        setFloat(t.noiseVelSens, number(trimSet(value, "%"), current(t.noiseVelSens) * 100.0f) * 0.01f);
    else if (key == "ModVel")
        setFloat(t.modVelSens, number(trimSet(value, "%"), current(t.modVelSens) * 100.0f) * 0.01f);
}

} // namespace zeq
