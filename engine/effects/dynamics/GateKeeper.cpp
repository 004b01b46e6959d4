#include "engine/effects/dynamics/GateKeeper.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

std::array<unsigned, 8> gateKeeperIds{};

ParameterDescription<float> described(ParameterDescription<float> d, const char* text)
{
    d.descriptionText = String(text);
    return d;
}

void registerGateKeeperTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    gateKeeperIds = {
        r.registerFloat(described(dynamicsFloat("Threshold", -10.0f, -100.0f, 0.0f, Decibels),
                                  "Gate Threshold in decibels")),
        r.registerFloat(described(
            dynamicsFloat("Attack", 10.0f, 0.1f, 1000.0f, Milliseconds, 7, dynamicsLogMapper(0.1f, 1000.0f)),
            "Gate attack time in milliseconds")),
        r.registerFloat(described(
            dynamicsFloat("Hold", 100.0f, 1.0f, 1000.0f, Milliseconds, 7, dynamicsLogMapper(1.0f, 1000.0f)),
            "Gate holds time in milliseconds")),
        r.registerFloat(described(
            dynamicsFloat("Decay", 10.0f, 1.0f, 1000.0f, Milliseconds, 7, dynamicsLogMapper(1.0f, 1000.0f)),
            "Gate decay time in milliseconds")),
        r.registerFloat(described(dynamicsFloat("Attenuation", 40.0f, 0.0f, 100.0f, Decibels),
                                  "Gate gain reduction in decibels")),
        r.registerFloat(described(
            dynamicsFloat("LowCut", 1.0f, 0.0f, 20000.0f, Hertz, 7, dynamicsLogMapper(0.0f, 20000.0f, 1.0)),
            "Gate side chain low cut frequency in Hertz")),
        r.registerFloat(described(dynamicsFloat("HighCut", 20000.0f, 200.0f, 20000.0f, Hertz, 7,
                                                dynamicsLogMapper(200.0f, 20000.0f)),
                                  "Gate side chain high cut frequency in Hertz")),
        r.registerFloat(described(dynamicsFloat("Hysteresis", 6.0f, 0.0f, 20.0f, Decibels),
                                  "Gate hysteresis in decibels (separation between gate opening and gate "
                                  "closing threshold)")),
    };
}

using State = GateKeeper::State;

} // namespace

ZEQ_PARAMETER_TABLE(GateKeeper, &registerGateKeeperTable);

// ----- state -------------------------------------------------------------------------------------------

GateKeeper::State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), threshold(other.threshold), attack(other.attack), hold(other.hold),
      decay(other.decay), attenuation(other.attenuation), lowCut(other.lowCut), highCut(other.highCut),
      hysteresis(other.hysteresis), filters(arena)
{
}

ElementState* GateKeeper::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool GateKeeper::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy's values, then the prepare, whose filters fit the ones already built.
bool GateKeeper::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const std::uint32_t n = getBusChannelCount(0);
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
    State::prepare(getSampleRate(), getBlockSize());
    return true;
}

void GateKeeper::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    gate = HoldGate{0, 0};
    slew = SlewLimiter{FLT_MAX, FLT_MAX, 0.0f};
    follower = EnvelopeFollower{0.0f, 0.0f, 0.0f};
    filters.build(getBusChannelCount(0));
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 8>& GateKeeper::ids()
{
    registerParameterTables();
    return gateKeeperIds;
}

GateKeeper::GateKeeper(const String& name) : SideChainDynamics("GateKeeper", name)
{
    setStates(new State(this), new State(this));
    const std::array<unsigned, 8>& id = ids();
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
    registerParameters(String("GateKeeper"), &floats, nullptr, nullptr, nullptr);
}

GateKeeper::~GateKeeper()
{
    emitDestroyed();
}

unsigned GateKeeper::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, ids());
}

void GateKeeper::prepare()
{
    SideChainDynamics::prepare();
    const float rate = getSampleRate();
    if (rate >= 1.0f && rate < 1e9f)
        gainFeed.resizeLive(static_cast<std::uint32_t>(rate));
}

boost::shared_ptr<SignalMonitoringFIFO> GateKeeper::getGainFeed()
{
    const float rate = getSampleRate();
    return gainFeed.getOrCreate(isPrepared() && rate >= 1.0f && rate < 1e9f ? static_cast<std::uint32_t>(rate)
                                                                            : 0);
}

void GateKeeper::processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    if (frames == 0 || !(fs > 0.0f) || getBus(0) == nullptr)
        return;

    const float na = framesOf(s.attack, fs);
    const float nh = framesOf(s.hold, fs);
    const float nd = framesOf(s.decay, fs);
    const float nmax = framesOf(1000.0f, fs);
    // The hold lasts at least the attack time, which counts for at most one second.
    const float hold = std::max(nh, std::min(na, nmax));
    const std::int32_t holdLength = hold < 2147483520.0f ? static_cast<std::int32_t>(hold) : INT_MAX;
    const float openLevel = std::pow(10.0f, s.threshold * 0.05f);
    const float closeLevel = std::pow(10.0f, (s.threshold - s.hysteresis) * 0.05f);
    const float floorGain = std::pow(10.0f, -s.attenuation * 0.05f);
    s.slew.rise = 1.0f / na;
    s.slew.fall = 1.0f / nd;
    s.follower.attackCoefficient = 0.33333334f;
    s.follower.releaseCoefficient = thirdAfter(nd);

    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* m = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    float* t = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (m == nullptr || t == nullptr)
        return;

    detect(s, s.filters, s.lowCut, s.highCut, fs, m, t, frames);
    s.follower.processInPlace(m, frames);
    s.gate.process(m, openLevel, closeLevel, holdLength, frames);
    s.slew.process(m, frames);
    constexpr double pi = 3.14159265358979323846;
    for (unsigned i = 0; i < frames; ++i)
    {
        const float curve = static_cast<float>(0.5 * (1.0 - std::cos(pi * static_cast<double>(m[i]))));
        m[i] = floorGain + (1.0f - floorGain) * curve;
    }
    gainFeed.push(m, frames);
    applyGain(s, m, frames);
}

} // namespace zeq
