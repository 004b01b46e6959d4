/*
 * Renders a pulse as the difference of two exponentials that both start at 1, with one control
 * value per 32 frames. The parameter setters, prepare and startVoice all go through
 * computeCoefficients, which turns the two times into per-period factors and a gain held in the
 * voice's State. renderControl then only multiplies the two levels down and finishes the voice
 * once their difference has died away. prepare has to come before startVoice, because the latter
 * cannot raise the gain from its initial 0.
 */
#include "engine/envelopes/AttackDecayEnv.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "engine/processing/modulation/SourceParameters.h"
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

struct AttackDecayTable
{
    unsigned attack, decayTime;
};

// Constant initialization leaves no run-time initializer that could clear ids already registered
// during static start-up.
constinit AttackDecayTable attackDecayParameters{};

void registerAttackDecayTable()
{
    AttackDecayTable& t = attackDecayParameters;
    t.attack = registerSourceFloat("Attack", "Attack", 0.1f, {0.0f, 1.0f}, NormalizedPercent);
    const ParameterRange<float> seconds{0.001f, 10.0f};
    ParameterDescription<float> decay =
        sourceFloat("DecayTime", "Decay Time", 0.3f, seconds, Seconds, boost::make_shared<LogMapper>(seconds, 0.0));
    decay.displayOption = 6;
    t.decayTime = ParameterRegistry::instance().registerFloat(decay);
}

const AttackDecayTable& attackDecayTable()
{
    registerParameterTables();
    return attackDecayParameters;
}

AttackDecayEnv::State& st(ElementState& s)
{
    return static_cast<AttackDecayEnv::State&>(s);
}

// Five squarings give x^32, turning a per-sample factor into one for a 32-frame period.
float power32(float x) noexcept
{
    for (int i = 0; i < 5; ++i)
        x *= x;
    return x;
}

} // namespace

ZEQ_PARAMETER_TABLE(AttackDecayEnv, &registerAttackDecayTable);

unsigned AttackDecayEnv::attackId() { return attackDecayTable().attack; }
unsigned AttackDecayEnv::decayTimeId() { return attackDecayTable().decayTime; }

ElementState* AttackDecayEnv::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// The match is exact: a class derived from State answers false, since a copy as plain State would
// miss its added fields.
bool AttackDecayEnv::State::restartable() const
{
    return typeid(*this) == typeid(AttackDecayEnv::State);
}

bool AttackDecayEnv::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// Levels of 0 keep the output at 0 until startVoice sets them to 1. The gain is taken afresh here,
// with no earlier value as its ceiling.
void AttackDecayEnv::State::prepare(float sampleRate, int blockSize)
{
    ControlSignalSourceState::prepare(sampleRate, blockSize);
    attackLevel = 0.0f;
    decayLevel = 0.0f;
    computeCoefficients(sampleRate, false);
}

void AttackDecayEnv::State::computeCoefficients(float sampleRate, bool keepGainFromRising) noexcept
{
    const double sr = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const double td = std::isfinite(decayTime) ? decayTime : 0.0;
    // The clamp keeps this time below the decay time, so the two curves differ and log(gd / ga) is
    // not 0. A decay of 0.3 s with an attack of 0.1 gives 0.03 s.
    const double ta = td * std::clamp(std::isfinite(attack) ? static_cast<double>(attack) : 0.1, 0.01, 0.99);
    // A factor reaches exp(-3), about 0.05, over its time. A time of 0 gives factor 0, which drops
    // the level at the first step.
    const double ga = ta > 0.0 ? std::exp(-3.0 / (ta * sr)) : 0.0;
    const double gd = td > 0.0 ? std::exp(-3.0 / (td * sr)) : 0.0;
    double gain = 1.0;
    if (ta != 0.0 && ta != td && ga > 0.0 && gd > 0.0)
    {
        // The difference peaks where both curves fall equally fast, at sample n. For 0.03 s and
        // 0.3 s that is after about 0.0256 s, with a peak of 0.774 - 0.077 = 0.697 and a gain of
        // about 1.435.
        const double n = std::log(std::log(ga) / std::log(gd)) / std::log(gd / ga);
        const double peak = std::pow(gd, n) - std::pow(ga, n);
        gain = peak > 0.0 ? 1.0 / peak : 1.0;
    }
    // With the flag set, the old gain is a ceiling: moving the attack from 0.1 to 0.5 asks for 4,
    // but 1.435 stays.
    normGain = keepGainFromRising ? std::min(static_cast<float>(gain), normGain) : static_cast<float>(gain);
    attackFactor32 = power32(static_cast<float>(ga));
    decayFactor32 = power32(static_cast<float>(gd));
}

AttackDecayEnv::AttackDecayEnv(const String& elementName)
    : ControlSignalSource(String("AttackDecayEnv"), elementName, Unipolar)
{
    setSourceStates(new State(this), new State(this));
    setPolyphonic(true);
    const AttackDecayTable& t = attackDecayTable();
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.attack, {nullptr, +[](void*, const ElementState& s) { return static_cast<const State&>(s).attack; }},
        {this, +[](void* c, ElementState& s, float v)
         {
             st(s).attack = v;
             auto* self = static_cast<AttackDecayEnv*>(c);
             // Before preparation the value is only stored; prepare computes the factors from it
             // later.
             if (self->isPrepared())
                 st(s).computeCoefficients(self->getSampleRate(), true);
         }}));
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.decayTime,
        {nullptr, +[](void*, const ElementState& s) { return static_cast<const State&>(s).decayTime; }},
        {this, +[](void* c, ElementState& s, float v)
         {
             st(s).decayTime = v;
             auto* self = static_cast<AttackDecayEnv*>(c);
             if (self->isPrepared())
                 st(s).computeCoefficients(self->getSampleRate(), true);
         }}));
    registerParameters(String("AttackDecayEnv"), &floatInfos, nullptr, nullptr, nullptr);
}

AttackDecayEnv::~AttackDecayEnv() = default;

unsigned AttackDecayEnv::toParameterId(unsigned index) const
{
    // A first generic id of 0 turns the mapping off, and the index passes through unchanged.
    const unsigned first = Element::genericParameterId(0);
    if (first != 0 && index == first)
        return attackId();
    if (first != 0 && index == first + 1)
        return decayTimeId();
    return index;
}

bool AttackDecayEnv::wantsVoiceStart(RenderContext&)
{
    return true;
}

bool AttackDecayEnv::wantsVoiceEnd(RenderContext&)
{
    return true;
}

void AttackDecayEnv::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    State& s = st(stateIn(context));
    // Equal levels make the pulse begin at 0, whatever the state held before.
    s.attackLevel = 1.0f;
    s.decayLevel = 1.0f;
    s.computeCoefficients(getSampleRate() > 0.0f ? getSampleRate() : context.getSampleRate(), true);
}

void AttackDecayEnv::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames, bool)
{
    State& s = st(base);
    s.wasConstant = s.constant;
    s.constant = 0;
    if (frames <= 0)
        return;
    // The buffer needs one value per started period plus one: 40 frames write three.
    float* out = valueAt(s, context);
    int k = 0;
    float last = 0.0f;
    for (int left = frames; left > 0;)
    {
        const int p = std::min(32, left);
        last = (s.decayLevel - s.attackLevel) * s.normGain;
        out[k++] = last;
        if (p == 32)
        {
            s.attackLevel *= s.attackFactor32;
            s.decayLevel *= s.decayFactor32;
        }
        else
        {
            // A short last period takes the matching root, so 8 frames use factor^(8/32) and the
            // levels stay exact across blocks of any length.
            const float share = static_cast<float>(p) * 0.03125f;
            s.attackLevel *= std::pow(s.attackFactor32, share);
            s.decayLevel *= std::pow(s.decayFactor32, share);
        }
        left -= p;
    }
    const float current = (s.decayLevel - s.attackLevel) * s.normGain;
    const int f = frames % 32 == 0 ? 32 : frames % 32;
    // The closing value lies a full 32 frames after the last one, so a short period is extended
    // along its slope. With 8 frames left the change is multiplied by 4, and a straight line
    // passes through current at frame 8.
    out[k] = last + (current - last) * 32.0f / static_cast<float>(f);
    // The level after the block is tested, since a new voice's first output is 0 anyway.
    if (current < 1e-5f)
        s.finish();
}

} // namespace zeq
