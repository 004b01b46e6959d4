/*
 * Joins a modal string model to a bow gesture and exposes both as a playable oscillator.
 * registerBowedTable registers the parameters once and keeps their ids in one shared table, which
 * the constructor uses to bind each id to a field of the voice state. At a note's start and in
 * every rendered block, updateFromParameters carries those fields into the ModalString and the
 * BowGesture, so changes take effect at block boundaries. render then feeds the gesture's force
 * and velocity to the string and copies the mono result to the other channels. Switching host sync
 * converts the stroke times in place.
 */
#include "engine/oscillators/modal/BowedStringOscillatorModal.h"

#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <bit>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

using Self = BowedStringOscillatorModal;
using S = BowedStringOscillatorModalState;

// Saved states depend on the rows and their order.
constexpr Self::StringRow stringTable[Self::instrumentCount * Self::stringsPerInstrument] = {
    {"E5", 0.00041, 0.000165, 73.0, 6.25e10},  {"A4", 0.00072, 0.0003, 57.1, 1.95e10},
    {"D4", 0.00161, 0.00044, 56.88, 4.56e9},   {"G3", 0.00279, 0.000425, 43.9, 4.79e9},
    {"A4", 0.00082, 0.00018, 91.7, 8.13e10},   {"D4", 0.00126, 0.00022, 62.78, 5.53e10},
    {"G3", 0.00217, 0.000335, 48.15, 8.01e9},  {"C3", 0.00487, 0.00036, 48.13, 1.81e10},
    {"A3", 0.00166, 0.000375, 153.0, 2.5e10},  {"D3", 0.0025, 0.00044, 102.6, 2.5e10},
    {"G2", 0.00616, 0.000605, 112.67, 8.6e9},  {"C2", 0.0212, 0.00072, 172.74, 2.24e10},
};

// Indexed by the Instrument parameter, in the same order as the blocks of four rows in
// stringTable.
constexpr const char* instrumentNames[Self::instrumentCount] = {"Violin", "Viola", "Cello"};

// The registry ids of this oscillator's parameters, one set for the whole process. They are 0
// until registerBowedTable has run, so code that may run earlier goes through bowedTable().
struct BowedTable
{
    unsigned bowForce = 0, bowVelocity = 0, bowPosition = 0, absorbtion = 0, airAbsorbtion = 0, decay = 0;
    unsigned velToForce = 0, velToVelocity = 0, bridgeVolume = 0, bowVolume = 0, dynamicFriction = 0;
    unsigned inharmonicity = 0, tensionMult = 0, playingMode = 0, instrument = 0, stringNumber = 0;
    unsigned strokeDuration = 0, strokeFreq = 0, strokePulseWidth = 0, strokePhaseOffset = 0;
    unsigned strokeAttackSlope = 0, strokeReleaseSlope = 0, bouncingDamp = 0, manualBowPosition = 0;
    // The same ids again, in the fixed order that toParameterId hands to mapGenericParameter.
    unsigned generic[24] = {};
};

// constinit guarantees the zeros are in place before dynamic initialisation begins, so ids filled
// in during start-up can't be wiped by a later initialiser.
constinit BowedTable bowedParameters;

// Asks for registration before handing out the table, so whichever caller comes first finds the
// ids filled in.
const BowedTable& bowedTable()
{
    registerParameterTables();
    return bowedParameters;
}

ParameterDescription<float> plain(const char* name, const char* display, float value, float low, float high,
                                  ParameterUnit unit)
{
    // A null display name leaves the description's displayName as the constructor made it.
    ParameterDescription<float> d(String(name), value, ParameterRange<float>{low, high}, unit);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

// Logarithmic over the whole range, with the display option that marks it.
ParameterDescription<float> logarithmic(const char* name, const char* display, float value, float low, float high,
                                        ParameterUnit unit)
{
    // The description and its mapper must share the same bounds. The low one has to be above 0 for
    // a logarithm, as it is for each parameter made here.
    const ParameterRange<float> range{low, high};
    ParameterDescription<float> d(String(name), value, range, unit, 7,
                                  boost::shared_ptr<ParameterMapper>(new LogMapper(range, 0.0)));
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

String tensionText(const ParameterOwner* owner, float multiplier)
{
    // Matches the default of the Instrument parameter, and is used when the owner is null or isn't
    // an Element.
    int instrument = 2;
    if (const auto* e = dynamic_cast<const Element*>(owner))
        instrument = e->getIntParameter(bowedParameters.instrument);
    // Keeps the row index inside the table whatever the parameter holds. For instrument 1 and
    // multiplier 1.5, the row is 5 and its 62.78 N become about 94.2 N.
    instrument = std::clamp(instrument, 0, Self::instrumentCount - 1);
    // Row 1 of the instrument, whichever string is played.
    const double newtons = static_cast<double>(multiplier) * stringTable[instrument * 4 + 1].tension;
    return String("x %1 (%2 N)").argFloat(multiplier, 2).argFloat(static_cast<float>(newtons), 1);
}

// Runs through the registration machinery and not from the constructor: each description is
// registered and the returned id stored. A new parameter needs a field in BowedTable, a
// registration here, a place in the generic order and a binding in the constructor.
void registerBowedTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    BowedTable& t = bowedParameters;

    // Registered with NoUnit because the formatter writes the newtons itself; the velocity below
    // does the same with metres per second.
    ParameterDescription<float> force = plain("BowForce", "Bow Force", 0.7f, 0.0f, 2.0f, NoUnit);
    force.formatter = [](const ParameterOwner*, float v) { return String("%1 N").argFloat(v, 2); };
    t.bowForce = r.registerFloat(force);
    // The range is signed: a negative value draws the bow the other way.
    ParameterDescription<float> velocity = plain("BowVelocity", "Bow Velocity", 0.25f, -1.0f, 1.0f, NoUnit);
    velocity.formatter = [](const ParameterOwner*, float v) { return String("%1 m/s").argFloat(v, 2); };
    t.bowVelocity = r.registerFloat(velocity);
    t.bowPosition = r.registerFloat(plain("BowPosition", "Bow Position", 0.2f, 0.01f, 0.49f, NormalizedPercent));
    t.absorbtion = r.registerFloat(plain("Absorbtion", "HF Damping", 0.5f, 0.0f, 1.0f, NormalizedPercent));
    t.airAbsorbtion =
        r.registerFloat(plain("AirAbsorbtion", "Air Absortion", 0.1f, 0.0f, 1.0f, NormalizedPercent));
    t.decay = r.registerFloat(logarithmic("Decay", nullptr, 1.0f, 0.1f, 1000.0f, Seconds));
    t.velToForce = r.registerFloat(plain("VelToForce", "Vel To Force", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    t.velToVelocity =
        r.registerFloat(plain("VelToVelocity", "Vel To Velocity", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    t.bridgeVolume = r.registerFloat(plain("BridgeVolume", "Bridge Volume", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    t.bowVolume = r.registerFloat(plain("BowVolume", "Bow Volume", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    t.dynamicFriction =
        r.registerFloat(plain("DynamicFriction", "Dynamic Friction", 0.35f, 0.0f, 0.5f, NormalizedPercent));
    t.inharmonicity = r.registerFloat(plain("Inharmonicity", nullptr, 0.1f, 0.0f, 1.0f, NormalizedPercent));
    // Runs from half to double the table's tension, with 1 leaving it as it is.
    ParameterDescription<float> tension = logarithmic("TensionMult", "Tension", 1.0f, 0.5f, 2.0f, NoUnit);
    tension.formatter = &tensionText;
    t.tensionMult = r.registerFloat(tension);

    // The values are the indices of BowGesture::Mode, so this list has to grow with modeCount and
    // modeName.
    ParameterDescription<int> mode = namedValuesDescription(
        "PlayingMode", 0,
        {BowGesture::modeName(0), BowGesture::modeName(1), BowGesture::modeName(2), BowGesture::modeName(3),
         BowGesture::modeName(4), BowGesture::modeName(5), BowGesture::modeName(6), BowGesture::modeName(7),
         BowGesture::modeName(8)});
    mode.displayName = String("Playing Mode");
    t.playingMode = r.registerInt(mode);
    t.instrument = r.registerInt(
        namedValuesDescription("Instrument", 2, {instrumentNames[0], instrumentNames[1], instrumentNames[2]}));
    ParameterDescription<int> number =
        namedValuesDescription("StringNumber", 0, {"Highest", "High", "Low", "Lowest"});
    number.displayName = String("String Number");
    t.stringNumber = r.registerInt(number);

    // These two change meaning with host sync. Free-running they hold seconds and strokes per
    // second; synced they hold beats and beats per stroke. setSyncedToHost converts the stored
    // numbers.
    t.strokeDuration =
        r.registerFloat(logarithmic("StrokeDuration", "Stroke Duration", 0.2f, 0.005f, 0.5f, SyncSeconds));
    t.strokeFreq = r.registerFloat(logarithmic("StrokeFreq", "Stroke Freq", 2.0f, 0.1f, 10.0f, SyncHertz));
    t.strokePulseWidth = r.registerFloat(
        plain("StrokePulseWidth", "Stroke Pulse Width", 0.25f, 0.05f, 1.0f, NormalizedPercent));
    // The default is given by its bit pattern, so the float is exactly that value, with no
    // rounding from a decimal literal.
    t.strokePhaseOffset = r.registerFloat(plain("StrokePhaseOffset", "Stroke Phase Offset",
                                                std::bit_cast<float>(0x3E96C16Cu), 0.0f, 1.0f, NormalizedPercent));
    t.strokeAttackSlope = r.registerFloat(
        plain("StrokeAttackSlope", "Stroke Attack Slope", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    t.strokeReleaseSlope = r.registerFloat(
        plain("StrokeReleaseSlope", "Stroke Release Slope", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    t.bouncingDamp = r.registerFloat(plain("BouncingDamp", "Bouncing Damp", 0.1f, 0.0f, 1.0f, NormalizedPercent));
    t.manualBowPosition = r.registerFloat(
        plain("ManualBowPosition", "Manual Bow Position", 0.0f, 0.0f, 1.0f, NormalizedPercent));

    // The position here is the generic index and is independent of the order of registration:
    // instrument and stringNumber are registered before the stroke parameters but stand last.
    // Moving an entry changes which parameter an index refers to. The length must equal that of
    // BowedTable::generic, since the copy below takes the whole list.
    const unsigned order[24] = {t.bowForce,         t.bowVelocity,       t.bowPosition,        t.decay,
                                t.absorbtion,       t.airAbsorbtion,     t.velToForce,         t.velToVelocity,
                                t.bridgeVolume,     t.bowVolume,         t.dynamicFriction,    t.inharmonicity,
                                t.tensionMult,      t.playingMode,       t.strokeDuration,     t.strokeFreq,
                                t.strokePulseWidth, t.strokePhaseOffset, t.strokeAttackSlope,  t.strokeReleaseSlope,
                                t.bouncingDamp,     t.manualBowPosition, t.instrument,         t.stringNumber};
    std::copy(std::begin(order), std::end(order), std::begin(t.generic));
}

} // namespace

// Nothing here calls registerBowedTable by name; this entry is what gets it run.
ZEQ_PARAMETER_TABLE(BowedStringOscillatorModal, &registerBowedTable);

// ----- the string table --------------------------------------------------------------------------------

const Self::StringRow& BowedStringOscillatorModal::stringRow(int row)
{
    // Clamped, so any integer yields a valid row: -1 gives the first and 12 gives the last, row
    // 11.
    return stringTable[std::clamp(row, 0, instrumentCount * stringsPerInstrument - 1)];
}

int BowedStringOscillatorModal::rowOf(int instrument, int stringNumber)
{
    const int row = instrument * 4 + (3 - stringNumber);
    return std::clamp(row, 0, instrumentCount * stringsPerInstrument - 1);
}

const char* BowedStringOscillatorModal::instrumentName(int instrument)
{
    // An index outside the instruments gives an empty string, not null.
    return instrument >= 0 && instrument < instrumentCount ? instrumentNames[instrument] : "";
}

// ----- the voice state ---------------------------------------------------------------------------------

BowedStringOscillatorModalState::~BowedStringOscillatorModalState() = default;

void BowedStringOscillatorModalState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    // String and gesture must run at the same rate, so the fallback for a rate of 0 or below is
    // chosen once for both.
    const double rate = sampleRate > 0.0f ? sampleRate : 44100.0;
    string.prepare(rate);
    gesture.prepare(rate);
}

ElementState* BowedStringOscillatorModalState::clone(ScratchArena& arena) const
{
    // The copy lives in the arena's memory and takes the string's and the gesture's running state
    // with it. It mustn't be released with a plain delete.
    return new (arena) BowedStringOscillatorModalState(*this);
}

bool BowedStringOscillatorModalState::restartable() const
{
    // True for exactly this class. A derived state could hold fields that the copy in restartFrom
    // wouldn't carry over.
    return typeid(*this) == typeid(BowedStringOscillatorModalState);
}

bool BowedStringOscillatorModalState::restartFrom(const ElementState& prototype)
{
    // The cast isn't checked: the prototype has to be a BowedStringOscillatorModalState.
    return restartAsCopy(*this, static_cast<const BowedStringOscillatorModalState&>(prototype));
}

// Called by trigger and by every render call. It overwrites the string's settings but leaves the
// gesture's phases alone, so it can run in the middle of a note.
void BowedStringOscillatorModalState::updateFromParameters(double tempo)
{
    const Self::StringRow& row = Self::stringRow(Self::rowOf(instrument, stringNumber));
    string.linearDensity = row.density;
    // The multiplier scales the row's own tension: 153 N at 1.5 becomes 229.5 N.
    string.tension = row.tension * static_cast<double>(tensionMult);
    // The table stores radii and the string wants a diameter, so 0.000375 becomes 0.00075.
    string.diameter = 2.0 * row.radius;
    string.youngsModulus = row.youngs;
    string.highDamping = absorbtion;
    string.airDamping = airAbsorbtion;
    string.decay = decay;
    // The parameter's range of 0 to 0.5 reaches the string as 0 to 0.4; the default 0.35 becomes
    // 0.28.
    string.dynamicFriction = 0.8 * static_cast<double>(dynamicFriction);
    // Inharmonicity acts through the string's diameter scale, leaving the diameter from the table
    // untouched.
    string.diameterScale = inharmonicity;
    string.bridgeGain = bridgeVolume;
    string.bowGain = bowVolume;
    string.bowPosition = bowPosition;
    string.frequency = frequency;
    // Has to follow the assignments above, since the modes are worked out from them. A frequency
    // stored by setPitch is also taken up here, not before.
    string.computeModes();

    const auto* owner = static_cast<const Self*>(element);
    const double rate = string.sampleRate > 0.0 ? string.sampleRate : 44100.0;
    double duration = strokeDuration;
    double strokeRate = strokeFreq;
    // At 120 beats per minute there are 2 beats a second, so a duration of 1 beat becomes 0.5 s
    // and 0.5 beats per stroke becomes 4 strokes a second. Without an owner or a tempo, the values
    // are read as seconds and hertz.
    if (owner != nullptr && owner->isSyncedToHost() && tempo > 0.0)
    {
        // In beats: the duration a number of beats, the rate beats per stroke.
        duration = strokeDuration / (tempo / 60.0);
        strokeRate = (tempo / 60.0) / strokeFreq;
    }
    // Rounding to float drops the tail a float parameter brings along: 0.2 s at 44.1 kHz comes out
    // as 8820 samples, not 8820.00013.
    const double length = static_cast<float>(rate * duration);
    // Dividing by the sample rate turns strokes per second into cycles per sample.
    gesture.update(playingMode, length, strokeRate / rate, strokePulseWidth, strokePhaseOffset, strokeAttackSlope,
                   strokeReleaseSlope, bouncingDamp, manualBowPosition);
}

void BowedStringOscillatorModalState::trigger(RenderContext& context)
{
    // Full velocity is assumed when there is no voice context. Otherwise the trigger event's data2
    // is scaled so that 127 gives 1 and 64 gives about 0.504.
    noteVelocity = 1.0;
    if (VoiceContext* voice = context.getVoiceContext())
        noteVelocity = static_cast<float>(voice->getTriggerEvent().data2) * (1.0f / 127.0f);
    // Must come before gesture.start, which derives the stroke's lengths and curves from what
    // update has stored.
    updateFromParameters(context.transport.tempo);
    // Undoes the damping that onVoiceEnd sets, since the state may have played a note before.
    string.damped = false;
    gesture.start();
}

void BowedStringOscillatorModalState::onVoiceEnd(RenderContext&)
{
    // Ends the note on both sides: the string is damped and the bow's envelopes head for 0.
    // Rendering carries on, so the string's tail can still sound.
    string.damped = true;
    gesture.release();
}

// ----- the element -------------------------------------------------------------------------------------

namespace
{

// The void pointer is the this pointer the constructor passes in, so both accessors have to cast
// back to exactly that class.
bool getSync(void* c, const ParameterOwner&)
{
    return static_cast<Self*>(c)->isSyncedToHost();
}
void setSync(void* c, bool v)
{
    static_cast<Self*>(c)->setSyncedToHost(v);
}

} // namespace

BowedStringOscillatorModal::BowedStringOscillatorModal()
    : Oscillator(String("BowedStringOscillatorModal"), String(""), new BowedStringOscillatorModalState(nullptr),
                 new BowedStringOscillatorModalState(nullptr))
{
    // Fetched first, so that the ids exist before any binding uses them.
    const BowedTable& t = bowedTable();
    // Pairs each id with the state field it drives. A wrong pairing still compiles, because every
    // field in the list is a float.
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &S::bowForce>(*this, t.bowForce),
        bindStateField<float, &S::bowVelocity>(*this, t.bowVelocity),
        bindStateField<float, &S::bowPosition>(*this, t.bowPosition),
        bindStateField<float, &S::absorbtion>(*this, t.absorbtion),
        bindStateField<float, &S::airAbsorbtion>(*this, t.airAbsorbtion),
        bindStateField<float, &S::decay>(*this, t.decay),
        bindStateField<float, &S::velToForce>(*this, t.velToForce),
        bindStateField<float, &S::velToVelocity>(*this, t.velToVelocity),
        bindStateField<float, &S::bridgeVolume>(*this, t.bridgeVolume),
        bindStateField<float, &S::bowVolume>(*this, t.bowVolume),
        bindStateField<float, &S::dynamicFriction>(*this, t.dynamicFriction),
        bindStateField<float, &S::inharmonicity>(*this, t.inharmonicity),
        bindStateField<float, &S::tensionMult>(*this, t.tensionMult),
        bindStateField<float, &S::strokeDuration>(*this, t.strokeDuration),
        bindStateField<float, &S::strokeFreq>(*this, t.strokeFreq),
        bindStateField<float, &S::strokePulseWidth>(*this, t.strokePulseWidth),
        bindStateField<float, &S::strokePhaseOffset>(*this, t.strokePhaseOffset),
        bindStateField<float, &S::strokeAttackSlope>(*this, t.strokeAttackSlope),
        bindStateField<float, &S::strokeReleaseSlope>(*this, t.strokeReleaseSlope),
        bindStateField<float, &S::bouncingDamp>(*this, t.bouncingDamp),
        bindStateField<float, &S::manualBowPosition>(*this, t.manualBowPosition),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<int, &S::playingMode>(*this, t.playingMode),
        bindStateField<int, &S::instrument>(*this, t.instrument),
        bindStateField<int, &S::stringNumber>(*this, t.stringNumber),
    };
    // Sync goes through accessors and isn't bound to a field, because switching it also has to
    // convert the two stroke values.
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(*this, ProcessingElement::syncToHostId(),
                                                                     ParameterGetter<bool>(this, &getSync),
                                                                     ParameterSetter<bool>(this, &setSync))};
    // The lists are locals; only the ParameterInfo objects they point to can outlive the
    // constructor.
    registerParameters(String("BowedStringOscillatorModal"), &floats, &bools, &ints, nullptr);
    setDisplayType(String("Bowed String"));
}

BowedStringOscillatorModal::~BowedStringOscillatorModal()
{
    // Sent from this destructor and not left to the base, so the object is still a complete
    // BowedStringOscillatorModal when listeners hear of it.
    emitDestroyed();
}

unsigned BowedStringOscillatorModal::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, bowedTable().generic);
}

unsigned BowedStringOscillatorModal::getNumChannels()
{
    // The string is computed once; render spreads it over the bus's channels.
    return 1;
}

void BowedStringOscillatorModal::setSyncedToHost(bool on)
{
    // Returning here when nothing changes matters, because a repeated conversion would scale the
    // values again.
    if (on == isSyncedToHost())
        return;
    syncToHost.store(on, std::memory_order_relaxed);
    // Without a usable tempo the flag still switches, but the stored numbers stay as they are and
    // no change is announced.
    const double beatsPerSecond = getLastTempo() / 60.0;
    if (!(beatsPerSecond > 0.0))
        return;
    auto convert = [&](ElementState* base)
    {
        auto* state = static_cast<S*>(base);
        if (state == nullptr)
            return;
        // Seconds to beats or back; hertz and beats per stroke are each other's inverse.
        state->strokeDuration = static_cast<float>(on ? state->strokeDuration * beatsPerSecond
                                                      : state->strokeDuration / beatsPerSecond);
        // One formula serves both directions. At 120 beats per minute, 4 Hz becomes 2 / 4 = 0.5
        // beats per stroke, and switching back gives 2 / 0.5 = 4 Hz.
        state->strokeFreq = static_cast<float>(beatsPerSecond / state->strokeFreq);
    };
    ElementState* prototype = getPrototypeState();
    convert(prototype);
    // A state reached through both getters must be converted once only. Twice would turn 0.2 s at
    // 120 beats per minute into 0.8 and bring the stroke rate back to hertz.
    if (getSharedState() != prototype)
        convert(getSharedState());
    // Announced after both states are converted, so a listener that reads back finds the new
    // values.
    emitParameterChanged(bowedTable().strokeDuration);
    emitParameterChanged(bowedTable().strokeFreq);
}

void BowedStringOscillatorModal::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<S&>(base);
    // Only stores the frequency; the modes follow at the next updateFromParameters.
    state.frequency = keyFrequency(voiceKey(*this, state, pitch)) * tuningFactor(context);
}

unsigned BowedStringOscillatorModal::render(RenderContext& context, OscillatorState& base, unsigned frames,
                                            float** outputs)
{
    auto& state = static_cast<S&>(base);
    // Remembered for setSyncedToHost. Relaxed order is enough, since no other data is published
    // with it.
    lastTempo.store(context.transport.tempo, std::memory_order_relaxed);
    state.updateFromParameters(context.transport.tempo);

    const double v = state.noteVelocity;
    // The amount blends between no influence and full influence of the note's velocity. With v =
    // 0.5, amount 0 gives 1, amount 0.5 gives 0.75 and amount 1 gives 0.5, which then scales the
    // bow's force or velocity.
    const auto force = static_cast<float>((v * state.velToForce + 1.0 - state.velToForce) * state.bowForce);
    const auto velocity =
        static_cast<float>((v * state.velToVelocity + 1.0 - state.velToVelocity) * state.bowVelocity);
    float* out = outputs[0];
    ModalString& string = state.string;
    // A constant bow needs neither the gesture nor scratch memory. The gesture doesn't advance
    // meanwhile, so a change of mode during the note picks it up where it was left.
    if (state.playingMode == BowGesture::Constant)
    {
        for (unsigned i = 0; i < frames; ++i)
            out[i] = string.renderSample(velocity, force);
    }
    else
    {
        ScratchArena& arena = context.getRenderArena();
        // Both arrays are used only within this scope, and no pointer to them may be kept beyond
        // the mark.
        ScopedArenaMark mark(arena);
        auto* forces = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        auto* velocities = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        for (unsigned i = 0; i < frames; ++i)
        {
            double f = 1.0, u = 1.0;
            // Force comes first here, whereas renderSample takes the velocity first. Both are
            // plain numbers, so a swap wouldn't be caught by the compiler.
            state.gesture.next(f, u);
            forces[i] = static_cast<float>(force * f);
            velocities[i] = static_cast<float>(velocity * u);
        }
        for (unsigned i = 0; i < frames; ++i)
            out[i] = string.renderSample(velocities[i], forces[i]);
    }

    // The string wrote to outputs[0] alone. The remaining channels of the bus receive copies;
    // without a bus there is just the one.
    const Bus* bus = getBus(0);
    const unsigned channels = bus != nullptr ? bus->getChannelCount() : 1u;
    for (unsigned c = 1; c < channels; ++c)
        vecCopy(frames, out, outputs[c]);
    // Always the full block, also after the note's end: the decay isn't watched here.
    return frames;
}

// The accessors from here on go through bowedTable(), so an id can be asked for before any
// oscillator of this kind has been made.
unsigned BowedStringOscillatorModal::bowForceId() { return bowedTable().bowForce; }
unsigned BowedStringOscillatorModal::bowVelocityId() { return bowedTable().bowVelocity; }
unsigned BowedStringOscillatorModal::bowPositionId() { return bowedTable().bowPosition; }
unsigned BowedStringOscillatorModal::absorbtionId() { return bowedTable().absorbtion; }
unsigned BowedStringOscillatorModal::airAbsorbtionId() { return bowedTable().airAbsorbtion; }
unsigned BowedStringOscillatorModal::decayId() { return bowedTable().decay; }
unsigned BowedStringOscillatorModal::velToForceId() { return bowedTable().velToForce; }
unsigned BowedStringOscillatorModal::velToVelocityId() { return bowedTable().velToVelocity; }
unsigned BowedStringOscillatorModal::bridgeVolumeId() { return bowedTable().bridgeVolume; }
unsigned BowedStringOscillatorModal::bowVolumeId() { return bowedTable().bowVolume; }
unsigned BowedStringOscillatorModal::dynamicFrictionId() { return bowedTable().dynamicFriction; }
unsigned BowedStringOscillatorModal::inharmonicityId() { return bowedTable().inharmonicity; }
unsigned BowedStringOscillatorModal::tensionMultId() { return bowedTable().tensionMult; }
unsigned BowedStringOscillatorModal::playingModeId() { return bowedTable().playingMode; }
unsigned BowedStringOscillatorModal::instrumentId() { return bowedTable().instrument; }
unsigned BowedStringOscillatorModal::stringNumberId() { return bowedTable().stringNumber; }
unsigned BowedStringOscillatorModal::strokeDurationId() { return bowedTable().strokeDuration; }
unsigned BowedStringOscillatorModal::strokeFreqId() { return bowedTable().strokeFreq; }
unsigned BowedStringOscillatorModal::strokePulseWidthId() { return bowedTable().strokePulseWidth; }
unsigned BowedStringOscillatorModal::strokePhaseOffsetId() { return bowedTable().strokePhaseOffset; }
unsigned BowedStringOscillatorModal::strokeAttackSlopeId() { return bowedTable().strokeAttackSlope; }
unsigned BowedStringOscillatorModal::strokeReleaseSlopeId() { return bowedTable().strokeReleaseSlope; }
unsigned BowedStringOscillatorModal::bouncingDampId() { return bowedTable().bouncingDamp; }
unsigned BowedStringOscillatorModal::manualBowPositionId() { return bowedTable().manualBowPosition; }

} // namespace zeq
