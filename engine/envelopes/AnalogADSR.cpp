/*
 * Generates an attack, decay, sustain and release control signal with exponential segments, one
 * value per 32 frames. Parameter setters write into a State and refresh the per-period
 * coefficients derived from it; startVoice, releaseVoice and endVoice move its stage, and
 * renderControl steps its value and advances the stage when a threshold is crossed. In legato mode
 * the held-note count in the state decides which note starts the attack and which one releases.
 * Setters leave the coefficients alone until the element is prepared, and State::prepare computes
 * them.
 */
#include "engine/envelopes/AnalogADSR.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/elements/StateRestart.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct AnalogADSRTable
{
    unsigned attackTime, decayTime, keyToDecay, keyToAttack, velToDecay, punch, velToAttack, dynamicRange,
        sustainLevel, releaseTime, manualTrigger, triggerMode, invertVelocity, attackDecayMode;
};

constinit AnalogADSRTable analogADSRParameters{};

// Shared by the attack, decay and release times, which therefore have the same range and mapping
// and differ only in name and default.
unsigned registerTime(const char* name, const char* displayName, float defaultValue)
{
    const ParameterRange<float> range{0.0001f, 10.0f};
    ParameterDescription<float> d =
        sourceFloat(name, displayName, defaultValue, range, Seconds, boost::make_shared<LogMapper>(range, 0.001));
    d.displayOption = 6;
    return ParameterRegistry::instance().registerFloat(d);
}

// The default of 0 leaves a time unscaled, since both scaling factors in scaledTime are then 1.
unsigned registerDepth(const char* name, const char* displayName, float low, float high, const char* help)
{
    ParameterDescription<float> d = sourceFloat(name, displayName, 0.0f, {low, high}, NormalizedPercent);
    if (help != nullptr)
        d.descriptionText = String(help);
    return ParameterRegistry::instance().registerFloat(d);
}

// The order of these calls fixes the ids and with them the attribute order of saved elements, so
// moving a registration changes the saved form. It fills the struct directly because table() would
// re-enter the std::call_once that runs this function.
void registerAnalogADSRTable()
{
    AnalogADSRTable& t = analogADSRParameters;
    ParameterRegistry& r = ParameterRegistry::instance();
    t.attackTime = registerTime("AttackTime", "Attack Time", 0.001f);
    t.decayTime = registerTime("DecayTime", "Decay Time", 0.05f);
    t.keyToDecay = registerDepth("KeyToDecay", "Key > Decay", -2.0f, 2.0f,
                                 "key to decay modulation depth. -100% means that the decay in halved each octave");
    t.keyToAttack = registerDepth("KeyToAttack", "Key > Attack", -2.0f, 2.0f,
                                  "key to attack modulation depth. -100% means that the attack in halved each octave");
    t.velToDecay = registerDepth("VelToDecay", "Vel > Decay", -1.0f, 1.0f, "Velocity to decay modulation depth");
    t.punch = registerDepth("Punch", "Punch", 0.0f, 1.0f, nullptr);
    t.velToAttack = registerDepth("VelToAttack", "Vel > Attack", -1.0f, 1.0f, "velocity to attack modulation depth");
    ParameterDescription<float> range = sourceFloat("DynamicRange", "Dynamic Range", 0.0f, {0.0f, 40.0f}, Decibels);
    range.descriptionText = String("velocity to dynamic range (dB)");
    t.dynamicRange = r.registerFloat(range);
    t.sustainLevel = registerSourceFloat("SustainLevel", "Sustain Level", 1.0f, {0.0f, 1.0f});
    t.releaseTime = registerTime("ReleaseTime", "Release Time", 0.01f);
    ParameterDescription<float> manual = sourceFloat("ManualTrigger", "Manual Trigger", 0.0f, {0.0f, 1.0f});
    // A trigger is a momentary action, so its value is left out of saved elements.
    manual.flags = static_cast<std::uint8_t>(manual.flags & ~Saved);
    t.manualTrigger = r.registerFloat(manual);
    t.triggerMode = registerSourceList("TriggerMode", "Trigger Mode", 0, 1,
                                       [](const ParameterOwner*, int value)
                                       {
                                           return value == 0   ? String("Retrigger")
                                                  : value == 1 ? String("Legato")
                                                               : String::number(value);
                                       });
    ParameterDescription<bool> invert(String("InvertVelocity"), false, false, true);
    invert.displayName = String("Invert Velocity");
    // The value lives in the element and not in a State, so there is no per-voice copy for
    // modulation to change.
    invert.flags = static_cast<std::uint8_t>(invert.flags & ~Modulable);
    t.invertVelocity = r.registerBool(invert);
    ParameterDescription<bool> mode(String("AttackDecayMode"), false);
    mode.displayName = String("Attack/Decay Mode");
    t.attackDecayMode = r.registerBool(mode);
}

const AnalogADSRTable& table()
{
    registerParameterTables();
    return analogADSRParameters;
}

AnalogADSR::State& st(ElementState& s)
{
    return static_cast<AnalogADSR::State&>(s);
}

const AnalogADSR::State& st(const ElementState& s)
{
    return static_cast<const AnalogADSR::State&>(s);
}

AnalogADSR& self(void* c)
{
    return *static_cast<AnalogADSR*>(c);
}

// A state value whose change may need one of the recomputations once prepared.
template <float AnalogADSR::State::*Field, void (AnalogADSR::*Recompute)(AnalogADSR::State&) const noexcept>
ParameterInfo<float>* bindFloat(AnalogADSR& owner, unsigned id)
{
    // The lambdas capture nothing and convert to plain function pointers, so the element travels
    // as the void* context that self() casts back. Before the element is prepared only the field
    // is written; State::prepare derives the attack, decay and release coefficients later.
    return new ParameterInfo<float>(owner, id, {nullptr, +[](void*, const ElementState& s) { return st(s).*Field; }},
                                    {&owner, +[](void* c, ElementState& s, float v)
                                     {
                                         st(s).*Field = v;
                                         if constexpr (Recompute != nullptr)
                                             if (self(c).isPrepared())
                                                 (self(c).*Recompute)(st(s));
                                     }});
}

float finiteOr(float v, float fallback) noexcept
{
    return std::isfinite(v) ? v : fallback;
}

} // namespace

ZEQ_PARAMETER_TABLE(AnalogADSR, &registerAnalogADSRTable);

unsigned AnalogADSR::attackTimeId() { return table().attackTime; }
unsigned AnalogADSR::decayTimeId() { return table().decayTime; }
unsigned AnalogADSR::keyToDecayId() { return table().keyToDecay; }
unsigned AnalogADSR::keyToAttackId() { return table().keyToAttack; }
unsigned AnalogADSR::velToDecayId() { return table().velToDecay; }
unsigned AnalogADSR::punchId() { return table().punch; }
unsigned AnalogADSR::velToAttackId() { return table().velToAttack; }
unsigned AnalogADSR::dynamicRangeId() { return table().dynamicRange; }
unsigned AnalogADSR::sustainLevelId() { return table().sustainLevel; }
unsigned AnalogADSR::releaseTimeId() { return table().releaseTime; }
unsigned AnalogADSR::manualTriggerId() { return table().manualTrigger; }
unsigned AnalogADSR::triggerModeId() { return table().triggerMode; }
unsigned AnalogADSR::invertVelocityId() { return table().invertVelocity; }
unsigned AnalogADSR::attackDecayModeId() { return table().attackDecayMode; }

// A field added to State must be copied here too, or clones and restarted voices silently start
// with its default. Two members deliberately don't follow the source: a copy holds no notes, so
// heldCount is 0, and the sustain ramp is reset until startVoice sets it to the sustain level.
AnalogADSR::State::State(const State& other) noexcept : ControlSignalSourceState(other)
{
    attackTime = other.attackTime;
    decayTime = other.decayTime;
    sustainLevel = other.sustainLevel;
    releaseTime = other.releaseTime;
    attackCoef = other.attackCoef;
    decayCoef = other.decayCoef;
    releaseCoef = other.releaseCoef;
    envelopeStage = other.envelopeStage;
    value = other.value;
    manualTrigger = other.manualTrigger;
    heldCount = 0;
    attackDecayMode = other.attackDecayMode;
    key = other.key;
    velocity = other.velocity;
    keyToDecay = other.keyToDecay;
    keyToAttack = other.keyToAttack;
    velToDecay = other.velToDecay;
    velToAttack = other.velToAttack;
    dynamicRange = other.dynamicRange;
    velocityGain = other.velocityGain;
    punch = other.punch;
    sustainRamp.reset(0.0f);
}

ElementState* AnalogADSR::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool AnalogADSR::State::restartable() const
{
    // The exact class is required because restartAsCopy destroys the object and constructs a plain
    // State in its place, which would cut a derived state down.
    return typeid(*this) == typeid(AnalogADSR::State);
}

bool AnalogADSR::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

void AnalogADSR::State::prepare(float sampleRate, int blockSize)
{
    // The base is prepared first. The coefficients use the element's sample rate through rate(),
    // not the argument, and they stay as copied when the state has no element.
    ControlSignalSourceState::prepare(sampleRate, blockSize);
    if (auto* owner = static_cast<AnalogADSR*>(element))
    {
        owner->computeAttack(*this);
        owner->computeDecay(*this);
        owner->computeRelease(*this);
    }
}

// Returns the fraction of the remaining distance covered in one 32-frame period, chosen so that
// two thirds of the distance is left after `seconds`. For 0.002 s at 48000 Hz there are 3 periods,
// so the result is 1 - (2/3)^(1/3), about 0.126.
float AnalogADSR::coefficient(float seconds, float sampleRate) noexcept
{
    // Written as negated comparisons so that NaN is caught as well; a result of 1 reaches the
    // target in a single period.
    if (!(seconds > 0.0f) || !(sampleRate > 0.0f))
        return 1.0f;
    // Computed in double; an infinite time gives 0, which means the value doesn't move.
    const double periods = static_cast<double>(seconds) * sampleRate / 32.0;
    if (!std::isfinite(periods))
        return 0.0f;
    return static_cast<float>(1.0 - std::pow(2.0 / 3.0, 1.0 / periods));
}

AnalogADSR::AnalogADSR(const String& elementName)
    : ControlSignalSource(String("AnalogADSR"), elementName, Unipolar)
{
    setSourceStates(new State(this), new State(this));
    setPolyphonic(true);
    const AnalogADSRTable& t = table();
    floatInfos.push_back(bindFloat<&State::attackTime, &AnalogADSR::computeAttack>(*this, t.attackTime));
    floatInfos.push_back(bindFloat<&State::decayTime, &AnalogADSR::computeDecay>(*this, t.decayTime));
    floatInfos.push_back(bindFloat<&State::keyToDecay, &AnalogADSR::computeDecay>(*this, t.keyToDecay));
    floatInfos.push_back(bindFloat<&State::keyToAttack, &AnalogADSR::computeAttack>(*this, t.keyToAttack));
    floatInfos.push_back(bindFloat<&State::velToDecay, &AnalogADSR::computeDecay>(*this, t.velToDecay));
    // Punch needs no recomputation, because renderControl reads it directly on each call.
    floatInfos.push_back(bindFloat<&State::punch, nullptr>(*this, t.punch));
    floatInfos.push_back(bindFloat<&State::velToAttack, &AnalogADSR::computeAttack>(*this, t.velToAttack));
    floatInfos.push_back(
        bindFloat<&State::dynamicRange, &AnalogADSR::computeVelocityGain>(*this, t.dynamicRange));
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.sustainLevel, {nullptr, +[](void*, const ElementState& s) { return st(s).sustainLevel; }},
        {this, +[](void* c, ElementState& es, float v)
         {
             State& s = st(es);
             AnalogADSR& e = self(c);
             // A sounding sustain glides to the new level in 1 ms, 48 frames at 48000 Hz, to avoid
             // a step in the output. The prototype and states in other stages take the level at
             // once, as nothing is being heard from the ramp there.
             if (&es != e.getPrototypeState() && s.envelopeStage == Sustain)
                 s.sustainRamp.setTarget(v, static_cast<std::int32_t>(e.rate() * 0.001f));
             else
                 s.sustainRamp.reset(v);
             s.sustainLevel = v;
         }}));
    floatInfos.push_back(bindFloat<&State::releaseTime, &AnalogADSR::computeRelease>(*this, t.releaseTime));
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.manualTrigger, {nullptr, +[](void*, const ElementState& s) { return st(s).manualTrigger; }},
        {this, +[](void* c, ElementState& es, float v)
         {
             State& s = st(es);
             // Only a rise through 0.5 counts: going from 0 to 1 triggers, going from 0.6 to 0.9
             // doesn't. An idle or releasing envelope isn't restarted, and value is kept, so the
             // new attack climbs from the current level.
             const bool rises = v > 0.5f && !(s.manualTrigger > 0.5f);
             s.manualTrigger = v;
             if (rises && self(c).isPrepared() && s.envelopeStage >= Attack && s.envelopeStage <= Sustain)
                 s.envelopeStage = Attack;
         }}));
    intInfos.push_back(new ParameterInfo<int>(
        *this, t.triggerMode, {this, +[](void* c, const ParameterOwner&) { return self(c).getTriggerMode(); }},
        {this, +[](void* c, int v) { self(c).setTriggerMode(v); }}));
    boolInfos.push_back(new ParameterInfo<bool>(
        *this, t.invertVelocity, {this, +[](void* c, const ParameterOwner&) { return self(c).getInvertVelocity(); }},
        {this, +[](void* c, bool v) { self(c).setInvertVelocity(v); }}));
    boolInfos.push_back(new ParameterInfo<bool>(
        *this, t.attackDecayMode, {nullptr, +[](void*, const ElementState& s) { return st(s).attackDecayMode; }},
        {this, +[](void* c, ElementState& es, bool v)
         {
             State& s = st(es);
             const bool was = s.attackDecayMode;
             // The new flag must be stored before goToRelease is called, which does nothing while
             // attackDecayMode is set. Switching the mode on during sustain ends the envelope,
             // because that mode has no sustain stage.
             s.attackDecayMode = v;
             if (was && !v && s.stage == ControlSignalSourceState::Ended)
             {
                 self(c).goToRelease(s);
                 if (s.heldCount > 0)
                     --s.heldCount;
             }
             else if (!was && v && s.envelopeStage == Sustain)
                 s.envelopeStage = Idle;
         }}));
    // Comes last because the lists must hold all the bindings by the time they are registered.
    registerParameters(String("AnalogADSR"), &floatInfos, &boolInfos, &intInfos, nullptr);
}

AnalogADSR::~AnalogADSR() = default;

void AnalogADSR::setTriggerMode(std::int32_t mode)
{
    // Out-of-range values are clamped to the nearer mode. Legato turns polyphony off, since its
    // held-note count only works when the notes share one state.
    triggerMode = std::clamp<std::int32_t>(mode, RetriggerMode, LegatoMode);
    setPolyphonic(triggerMode == RetriggerMode);
}

float AnalogADSR::rate() const noexcept
{
    // The fallback gives the coefficient and ramp computations a usable rate before the element
    // has one.
    return getSampleRate() > 0.0f ? getSampleRate() : 44100.0f;
}

namespace
{

// A time scaled by the key (2^(octaves x depth)) and the velocity (10000^(v x depth)).
float scaledTime(float seconds, std::int32_t key, std::int32_t velocity, bool invert, float keyDepth,
                 float velDepth) noexcept
{
    float v = static_cast<float>(velocity) / 127.0f;
    if (invert)
        v = 1.0f - v;
    // Key 60 is neutral. Key 72 with a depth of -1 gives a factor of 0.5, so 0.05 s becomes 0.025
    // s; a depth that isn't finite counts as 0.
    const double kf = std::pow(2.0, (key - 60) / 12.0 * finiteOr(keyDepth, 0.0f));
    // Velocity 127 with a depth of -0.5 gives 10000^-0.5 = 0.01, so 0.05 s becomes 0.0005 s.
    // Velocity 0 leaves the time unchanged, unless the velocity is inverted.
    const double vf = std::pow(10000.0, v * finiteOr(velDepth, 0.0f));
    return static_cast<float>(seconds * kf * vf);
}

} // namespace

void AnalogADSR::computeAttack(State& s) const noexcept
{
    // Reads the key and velocity from the state, so both must be set before the call. A time of 0
    // gives 1, which completes the attack in one full period.
    s.attackCoef = s.attackTime > 0.0f ? coefficient(scaledTime(s.attackTime, s.key, s.velocity, invertVelocity,
                                                                 s.keyToAttack, s.velToAttack),
                                                      rate())
                                       : 1.0f;
}

void AnalogADSR::computeDecay(State& s) const noexcept
{
    s.decayCoef = s.decayTime > 0.0f ? coefficient(scaledTime(s.decayTime, s.key, s.velocity, invertVelocity,
                                                               s.keyToDecay, s.velToDecay),
                                                    rate())
                                     : 1.0f;
}

void AnalogADSR::computeRelease(State& s) const noexcept
{
    // Neither key nor velocity scales the release, so a new note doesn't require this to run
    // again.
    s.releaseCoef = coefficient(s.releaseTime, rate());
}

void AnalogADSR::computeVelocityGain(State& s) const noexcept
{
    // Full velocity always gives 0 dB, and the range says how far velocity 0 lies below it: with
    // 40 dB, velocity 0 yields -40 dB, a gain of 0.01.
    const double db = (s.velocity / 127.0 - 1.0) * finiteOr(s.dynamicRange, 0.0f);
    s.velocityGain = static_cast<float>(std::pow(10.0, db * 0.05));
}

unsigned AnalogADSR::toParameterId(unsigned index) const
{
    const unsigned first = Element::genericParameterId(0);
    if (first == 0 || index < first || index >= first + 14)
        return index;
    const AnalogADSRTable& t = table();
    // Listed in the order of the generic ids, which differs from the registration order: first + 2
    // is the sustain level, though that was registered ninth. The length must agree with the bound
    // of 14 tested above.
    const unsigned ids[14] = {t.attackTime,  t.decayTime,       t.sustainLevel, t.releaseTime, t.manualTrigger,
                              t.triggerMode, t.attackDecayMode, t.keyToAttack,  t.keyToDecay,  t.velToAttack,
                              t.velToDecay,  t.invertVelocity,  t.dynamicRange, t.punch};
    return ids[index - first];
}

bool AnalogADSR::wantsVoiceStart(RenderContext&)
{
    return true;
}

bool AnalogADSR::wantsVoiceEnd(RenderContext&)
{
    return true;
}

void AnalogADSR::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    State& s = st(stateIn(context));
    if (triggerMode == LegatoMode)
    {
        // In legato only the note that finds no other held starts the attack; later ones change
        // key and velocity but leave the stage alone. The count is therefore tested before it is
        // raised at the end.
        modulation::registerHeldCount(context, &s.heldCount);
        if (s.heldCount == 0)
            s.envelopeStage = Attack;
    }
    else
        s.envelopeStage = Attack;
    // Key and velocity must be stored before the three computations, which read them from the
    // state. The value isn't reset, so a restarted attack continues from where it stands.
    s.key = trigger.data1;
    s.velocity = trigger.data2;
    computeAttack(s);
    computeDecay(s);
    computeVelocityGain(s);
    s.sustainRamp.reset(s.sustainLevel);
    ++s.heldCount;
}

// Despite its name this never enters the Release stage: in retrigger mode it takes the key and
// velocity of the event and sends an envelope that is still in attack, decay or sustain back to
// Attack. Legato mode ignores it.
void AnalogADSR::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    ControlSignalSource::releaseVoice(context, event);
    if (triggerMode != RetriggerMode)
        return;
    State& s = st(stateIn(context));
    s.key = event.data1;
    s.velocity = event.data2;
    computeAttack(s);
    computeDecay(s);
    if (s.envelopeStage >= Attack && s.envelopeStage <= Sustain)
        s.envelopeStage = Attack;
}

void AnalogADSR::goToRelease(State& s) const noexcept
{
    // In legato only the last held note releases, so callers must run this before lowering
    // heldCount. In attack/decay mode the envelope runs to its end by itself, and an idle one
    // stays idle.
    if ((triggerMode != LegatoMode || s.heldCount == 1) && !s.attackDecayMode && s.envelopeStage != Idle)
        s.envelopeStage = Release;
}

void AnalogADSR::endVoice(RenderContext& context, const EngineEvent& event)
{
    ControlSignalSource::endVoice(context, event);
    State& s = st(stateIn(context));
    // The release test expects this note to be still counted, so the count drops afterwards, and
    // not below 0.
    goToRelease(s);
    if (s.heldCount > 0)
        --s.heldCount;
}

void AnalogADSR::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames, bool wholeSpan)
{
    State& s = st(base);
    // Saved before constant is overwritten below, and also when there are no frames to render.
    s.wasConstant = s.constant;
    if (frames <= 0)
        return;
    float* out = valueAt(s, context);
    // One value per started 32-frame period plus a closing one: 100 frames give 4 + 1 = 5 values.
    const int count = (frames + 31) / 32 + 1;
    if (s.envelopeStage == Idle)
    {
        // A single value flagged constant is enough for a whole span; for a part of one, all the
        // values are written.
        s.constant = wholeSpan ? 1 : 0;
        std::fill(out, out + (wholeSpan ? 1 : count), 0.0f);
        s.finish();
        return;
    }
    if (s.envelopeStage == Sustain)
    {
        if (s.sustainRamp.isRamping())
        {
            s.constant = 0;
            int k = 0;
            for (int left = frames; left > 0; left -= 32)
            {
                out[k++] = s.sustainRamp.current() * s.velocityGain;
                s.sustainRamp.advance(std::min(32, left));
            }
            // The closing value lies on the 32-frame grid, not at the last frame. After 48 frames
            // the ramp has advanced 48, and peeking 16 further gives its value at 64.
            out[k] = s.sustainRamp.peek((32 - frames % 32) % 32) * s.velocityGain;
        }
        else
        {
            const float level = s.velocityGain * s.sustainLevel;
            s.constant = wholeSpan ? 1 : 0;
            std::fill(out, out + (wholeSpan ? 1 : count), level);
        }
        // Keeps value in step with the sustain level, so a release or a new attack starts from
        // there.
        s.value = s.sustainLevel;
        return;
    }
    s.constant = 0;
    // Punch lifts the internal peak above 1 while the output is limited to 1, which holds the
    // output at full level early in the decay. With punch 0.5 the value falls from 1.5 to 1 in
    // exactly one decay time.
    const float top = s.punch + 1.0f;
    int k = 0;
    float last = 0.0f;
    for (int left = frames; left > 0; left -= 32)
    {
        const int p = std::min(32, left);
        // The output is taken before the step, so it is the value at the start of the period.
        last = std::min(s.value, 1.0f);
        out[k++] = last;
        // Scales the coefficient for a short period so that splitting a span doesn't change the
        // curve: with c = 0.19, 16 frames give 1 - sqrt(0.81) = 0.1, and two such steps equal one
        // full step.
        auto periodCoef = [p](float c)
        { return p == 32 ? c : 1.0f - std::pow(1.0f - c, static_cast<float>(p) / 32.0f); };
        switch (s.envelopeStage)
        {
        case Attack:
            // Aims at 1.5 times the peak, because an exponential approach to the peak itself would
            // slow down before reaching it. With no punch and a coefficient of 0.5, the value goes
            // 0, 0.75, 1.125 and is then cut to 1.
            s.value = (1.5f * top - s.value) * periodCoef(s.attackCoef) + s.value;
            // The negated comparison also catches NaN and replaces it with the peak.
            if (!(s.value < top))
            {
                s.value = top;
                s.envelopeStage = Decay;
                // Skips the decay when the peak isn't above the sustain level, for example with
                // sustain at 1 and no punch.
                if (s.attackDecayMode ? s.value <= 1e-5f : s.value <= s.sustainLevel)
                    s.envelopeStage = s.attackDecayMode ? Idle : Sustain;
            }
            break;
        case Decay:
            // Decays towards 0, not towards the sustain level, and stops on crossing that level.
            // In attack/decay mode it continues down to 1e-5 and then goes idle.
            s.value = (1.0f - periodCoef(s.decayCoef)) * s.value;
            if (s.attackDecayMode ? s.value <= 1e-5f : s.value <= s.sustainLevel)
                s.envelopeStage = s.attackDecayMode ? Idle : Sustain;
            break;
        case Release:
            s.value = (1.0f - periodCoef(s.releaseCoef)) * s.value;
            // The exponential fall only approaches 0, so a threshold of 1e-5 ends it.
            if (s.value <= 1e-5f)
                s.envelopeStage = Idle;
            break;
        default:
            break;
        }
    }
    const int f = frames % 32 == 0 ? 32 : frames % 32;
    // Extends a short last step in a straight line to the full 32 frames, matching the grid of the
    // sustain ramp. With 40 frames the last step covers 8, so its change is multiplied by 4, and
    // the result is again limited to 1.
    out[k] = std::min(last + (s.value - last) * 32.0f / static_cast<float>(f), 1.0f);
    // Applied to the output only, after the limit; value stays unscaled, so the stage thresholds
    // don't depend on velocity.
    if (s.velocityGain != 1.0f)
        for (int i = 0; i <= k; ++i)
            out[i] *= s.velocityGain;
    if (s.envelopeStage == Idle)
        s.finish();
}

} // namespace zeq
