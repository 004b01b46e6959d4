/*
 * Computes a gain from a side-chain signal and applies it to the main input. Within a span one
 * buffer is rewritten stage by stage: detected level, smoothed level, gate output, smoothed
 * ducking amount and finally gain. The gate and the two followers keep their position in the state
 * between spans, while their coefficients and levels are worked out anew from the parameters each
 * time. prepare builds the filters and puts gate and followers at their start, so it has to run
 * before a new or cloned state is processed.
 */
#include "engine/effects/dynamics/Ducker.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

std::array<unsigned, 9> duckerIds{};
std::array<unsigned, 6> duckerAliases{};

void registerDuckerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // The order here fixes the index numbers used by the constructor and the aliases, with the one
    // integer parameter last at 8. LowCut alone has a range that starts at 0, where a logarithm is
    // not finite, and it alone passes an offset to its mapper.
    duckerIds = {
        r.registerFloat(dynamicsFloat("Threshold", -10.0f, -100.0f, 0.0f, Decibels)),
        r.registerFloat(
            dynamicsFloat("Attack", 1.0f, 1.0f, 100.0f, Milliseconds, 7, dynamicsLogMapper(1.0f, 100.0f))),
        r.registerFloat(
            dynamicsFloat("Hold", 1.0f, 1.0f, 1000.0f, Milliseconds, 7, dynamicsLogMapper(1.0f, 1000.0f))),
        r.registerFloat(dynamicsFloat("Decay", 200.0f, 10.0f, 1000.0f, Milliseconds, 7,
                                      dynamicsLogMapper(10.0f, 1000.0f))),
        r.registerFloat(dynamicsFloat("Attenuation", 20.0f, 0.0f, 100.0f, Decibels)),
        r.registerFloat(
            dynamicsFloat("LowCut", 1.0f, 0.0f, 20000.0f, Hertz, 7, dynamicsLogMapper(0.0f, 20000.0f, 1.0))),
        r.registerFloat(dynamicsFloat("HighCut", 20000.0f, 200.0f, 20000.0f, Hertz, 7,
                                      dynamicsLogMapper(200.0f, 20000.0f))),
        r.registerFloat(dynamicsFloat("Hysteresis", 6.0f, 0.0f, 20.0f, Decibels)),
        r.registerInt(makeNamedListDescription("GainScale", 0, {"Linear", "dB"})),
    };
    // LowCut, HighCut and Hysteresis are reached by name and id only.
    duckerAliases = {duckerIds[0], duckerIds[1], duckerIds[2], duckerIds[3], duckerIds[4], duckerIds[8]};
}

using State = Ducker::State;

} // namespace

ZEQ_PARAMETER_TABLE(Ducker, &registerDuckerTable);

// ----- state -------------------------------------------------------------------------------------------

Ducker::State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), threshold(other.threshold), attack(other.attack), hold(other.hold),
      decay(other.decay), attenuation(other.attenuation), lowCut(other.lowCut), highCut(other.highCut),
      hysteresis(other.hysteresis), gainScale(other.gainScale), filters(arena)
{
}

ElementState* Ducker::State::clone(ScratchArena& arena) const
{
    // The arena is handed on for the filters, which are not copied; the clone has none built until
    // its own prepare.
    return new (arena) State(*this, &arena);
}

bool Ducker::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy's values, then the prepare, whose filters fit the ones already built.
bool Ducker::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const std::uint32_t n = getBusChannelCount(0);
    // Tested before anything is written, so a refusal leaves this state as it was.
    if (filters.lowCut.size() < n || filters.highCut.size() < n)
        return false;
    restartValuesFrom(from);
    threshold = from.threshold;
    attack = from.attack;
    hold = from.hold;
    decay = from.decay;
    attenuation = from.attenuation;
    lowCut = from.lowCut;
    highCut = from.highCut;
    hysteresis = from.hysteresis;
    gainScale = from.gainScale;
    // The qualified name calls this very prepare without virtual dispatch. It uses this state's
    // own rate and block size, not the prototype's.
    State::prepare(getSampleRate(), getBlockSize());
    return true;
}

void Ducker::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Open: a silent side chain lets the ducking fall back after the hold.
    gate = HoldGate{1, 0};
    // The zero coefficients are placeholders, since processSpan sets all four before the followers
    // run. A zero state means no ducking yet, a gain of 1.
    levelFollower = EnvelopeFollower{0.0f, 0.0f, 0.0f};
    gainFollower = EnvelopeFollower{0.0f, 0.0f, 0.0f};
    filters.build(getBusChannelCount(0));
}

float Ducker::State::currentGain() const noexcept
{
    if (element == nullptr || !isPrepared())
        return 1.0f;
    const float amount = gainFollower.state;
    // Puts the last smoothed amount through the same law as processSpan, so the two have to be
    // changed together.
    return gainScale != 0 ? decibelGain(amount, attenuation) : linearGain(amount, attenuation);
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 9>& Ducker::ids()
{
    registerParameterTables();
    return duckerIds;
}

float Ducker::linearGain(float amount, float attenuationDb) noexcept
{
    const float floorGain = std::pow(10.0f, -attenuationDb * 0.05f);
    // An amount of 0 gives 1 and an amount of 1 gives the floor. With 20 dB the floor is 0.1, and
    // an amount of 0.5 gives 0.55.
    return (1.0f - amount) * (1.0f - floorGain) + floorGain;
}

float Ducker::decibelGain(float amount, float attenuationDb) noexcept
{
    // Scales the attenuation in decibels instead: half of 20 dB is 10 dB, a gain of about 0.316,
    // where the linear law gives 0.55.
    return std::pow(10.0f, -amount * attenuationDb * 0.05f);
}

Ducker::Ducker(const String& name) : SideChainDynamics("Ducker", name)
{
    setStates(new State(this), new State(this));
    const std::array<unsigned, 9>& id = ids();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::threshold>(*this, id[0]),
        bindStateField<State, float, &State::attack>(*this, id[1]),
        bindStateField<State, float, &State::hold>(*this, id[2]),
        bindStateField<State, float, &State::decay>(*this, id[3]),
        bindStateField<State, float, &State::attenuation>(*this, id[4]),
        bindStateField<State, float, &State::lowCut>(*this, id[5]),
        bindStateField<State, float, &State::highCut>(*this, id[6]),
        bindStateField<State, float, &State::hysteresis>(*this, id[7]),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::gainScale>(*this, id[8])};
    registerParameters(String("Ducker"), &floats, nullptr, &ints, nullptr);
}

Ducker::~Ducker()
{
    emitDestroyed();
}

unsigned Ducker::toParameterId(unsigned index) const
{
    // Called for its effect, not its result: registering the table is what fills duckerAliases.
    ids();
    return mapGenericAlias(index, duckerAliases);
}

void Ducker::processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    // The negated comparison also turns away a NaN rate.
    if (frames == 0 || !(fs > 0.0f) || getBus(0) == nullptr)
        return;

    const float na = framesOf(s.attack, fs);
    const float nd = framesOf(s.decay, fs);
    const float nmax = framesOf(1000.0f, fs);
    // The hold lasts at least as long as the attack, though the attack can stretch it to one
    // second at most. At 48000 Hz an Attack of 100 ms and a Hold of 1 ms give about 4800 frames
    // rather than 48.
    const float hold = std::max(framesOf(s.hold, fs), std::min(na, nmax));
    const std::int32_t holdLength = hold < 2147483520.0f ? static_cast<std::int32_t>(hold) : INT_MAX;
    const float openLevel = std::pow(10.0f, s.threshold * 0.05f);
    // Closing lies Hysteresis decibels below opening, so a level hovering around the threshold
    // does not toggle the gate. The defaults open at -10 dB, about 0.316, and close at -16 dB,
    // about 0.158.
    const float closeLevel = std::pow(10.0f, (s.threshold - s.hysteresis) * 0.05f);
    // The detector rises fast, with a third of a step left after one frame, and falls to a third
    // in 50 ms, which is 2400 frames at 48000 Hz. Attack and Decay shape only the second follower.
    s.levelFollower.attackCoefficient = 0.33333334f;
    s.levelFollower.releaseCoefficient = thirdAfter(static_cast<float>(static_cast<double>(fs) * 0.05));
    s.gainFollower.attackCoefficient = thirdAfter(na);
    s.gainFollower.releaseCoefficient = thirdAfter(nd);

    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* m = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    float* t = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    // Without both buffers the span ends here: no gain is applied, and neither the gate nor the
    // followers advance.
    if (m == nullptr || t == nullptr)
        return;

    // The steps from here on depend on their order, as each reads from m what the one before left
    // there.
    detect(s, s.filters, s.lowCut, s.highCut, fs, m, t, frames);
    s.levelFollower.processInPlace(m, frames);
    s.gate.process(m, openLevel, closeLevel, holdLength, frames);
    s.gainFollower.processInPlace(m, frames);
    if (s.gainScale == 0)
    {
        // The law of linearGain written out, so that the floor's power is computed once per span
        // and not for every frame.
        const float floorGain = std::pow(10.0f, -s.attenuation * 0.05f);
        for (unsigned i = 0; i < frames; ++i)
            m[i] = (1.0f - m[i]) * (1.0f - floorGain) + floorGain;
    }
    else
    {
        for (unsigned i = 0; i < frames; ++i)
            m[i] = std::pow(10.0f, -m[i] * s.attenuation * 0.05f);
    }
    applyGain(s, m, frames);
}

} // namespace zeq
