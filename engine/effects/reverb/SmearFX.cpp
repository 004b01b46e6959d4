/*
 * Joins the diffusion network to the element framework: it registers the parameters, keeps their
 * values in a per-voice state and mixes the network's output with the dry signal. Parameters take
 * two routes. Those that shape the delay lines are written to both the state and its network and
 * mark a rebuild; the others stay in the state until process copies them over or, for the mix,
 * uses them itself. A state has to be prepared, or restarted from a prototype, before its network
 * has lines to play through.
 */
#include "engine/effects/reverb/SmearFX.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = SmearFX::State;

enum Id : int
{
    Delay, Spread, Damping, FeedForwardDepth, ModDepth, NumStages, Order, Distribution, Feedback, Mix, IdCount
};

// Indexed by Id, so the order must match the enum. parameterId searches the same strings.
constexpr const char* names[IdCount] = {"Delay",     "Spread", "Damping",      "FeedForwardDepth", "ModDepth",
                                        "NumStages", "Order",  "Distribution", "Feedback",         "Mix"};
// Filled by registerSmearTable and zero until then, so code that reads it first makes sure the
// tables are registered.
std::array<unsigned, IdCount> ids{};
// The order behind generic parameter indexes. It differs from the enum: ModDepth comes after
// Feedback here, so neither list can stand in for the other.
constexpr Id aliasOrder[] = {Delay, Spread, Damping, FeedForwardDepth, NumStages, Order, Distribution, Feedback, ModDepth, Mix};

ParameterDescription<float> floatParameter(Id id, const char* display, float def, float lo, float hi, ParameterUnit unit,
                                           bool smoothed, const char* help)
{
    ParameterDescription<float> d(String(names[id]), def, {lo, hi}, unit, 0);
    d.displayName = String(display);
    d.smoothed = smoothed;
    d.descriptionText = String(help);
    return d;
}

ParameterDescription<int> intParameter(Id id, const char* display, int def, int lo, int hi, const char* help)
{
    ParameterDescription<int> d(String(names[id]), def, ParameterRange<int>{lo, hi}, NoUnit, 0);
    d.displayName = String(display);
    d.descriptionText = String(help);
    return d;
}

// The feedback text needs the current delay. With no owner, or one that is not an Element, it
// falls back to 0.1 s, the parameter's default.
float delayOf(const ParameterOwner* owner)
{
    const auto* e = dynamic_cast<const Element*>(owner);
    return e != nullptr ? e->getFloatParameter(ids[Delay]) : 0.1f;
}

void registerSmearTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> delay =
        floatParameter(Delay, "Delay", 0.1f, 0.05f, 1.0f, Seconds, false, "Overall delay time in seconds");
    delay.mapper = delay.controlMapper = delay.secondaryMapper =
        boost::make_shared<LogMapper>(ParameterRange<float>{0.05f, 1.0f}, 0.0);
    // Shows the time with fewer decimals as it grows, then the distance sound travels in it at 340
    // m/s. 0.05 gives "50.0 ms (17.0m)", 0.25 gives "250 ms (85.0m)" and 1.0 gives "1.00 s
    // (340.0m)".
    delay.formatter = [](const ParameterOwner*, float v)
    {
        String time;
        if (v < 0.01f)
            time = String("%1 ms").argFloat(v * 1000.0f, 2, 'f');
        else if (v < 0.1f)
            time = String("%1 ms").argFloat(v * 1000.0f, 1, 'f');
        else if (v < 1.0f)
            time = String("%1 ms").argFloat(v * 1000.0f, 0, 'f');
        else
            time = String("%1 s").argFloat(v, 2, 'f');
        return time + String(" (%1m)").argFloat(v * 340.0f, 1, 'f');
    };
    ids[Delay] = r.registerFloat(delay);
    ids[Spread] = r.registerFloat(floatParameter(Spread, "Spread", 1.0f, 0.01f, 1.0f, NormalizedPercent, false,
                                                 "Time spread of the diffusion in % of delay time"));
    ids[Damping] = r.registerFloat(floatParameter(Damping, "Damping", 0.0f, 0.0f, 1.0f, NormalizedPercent, false,
                                                  "Controls the amount of damping in %"));
    ids[FeedForwardDepth] = r.registerFloat(
        floatParameter(FeedForwardDepth, "Allpass", 1.0f, 0.0f, 1.0f, NormalizedPercent, false,
                       "Controls the amount of feedthrough so that at 100% the overall frequency response allpass"));
    ids[ModDepth] = r.registerFloat(floatParameter(ModDepth, "Cents", 4.0f, 0.0f, 50.0f, Cents, true,
                                                   "Controls the amount of pitch modulation in cents"));
    ids[NumStages] = r.registerInt(intParameter(NumStages, "Stages", 4, 1, 8, "Controls the number of iterated diffusion stages"));
    ParameterDescription<int> order = intParameter(Order, "Channels", 3, 1, 4, "Controls the number of delays per diffusion stages");
    // The value is an exponent: 3 is shown as 8 channels. The clamp keeps the shift defined for
    // values outside the range.
    order.formatter = [](const ParameterOwner*, int v) { return String("%1").arg(1 << std::clamp(v, 0, 30)); };
    order.parser = [](const ParameterOwner*, const String& text, int& v)
    {
        const std::string t = text.toStdString();
        const char* texts[] = {"2", "4", "8", "16"};
        for (int k = 0; k < 4; ++k)
            if (t == texts[k])
            {
                v = k + 1;
                return true;
            }
        return false;
    };
    ids[Order] = r.registerInt(order);
    ParameterDescription<int> distribution =
        intParameter(Distribution, "Distribution", 0, 0, 1, "Controls the randomness distribution");
    distribution.displayOption = namedListStyle;
    distribution.formatter = [](const ParameterOwner*, int v)
    { return v == 0 ? String("Uniform") : v == 1 ? String("Exponential") : String(""); };
    ids[Distribution] = r.registerInt(distribution);
    ParameterDescription<float> feedback = floatParameter(Feedback, "Feedback", 0.0f, 0.0f, 1.0f, NormalizedPercent, true,
                                                          "Controls the amount of feedback in %");
    // Adds the time the loop takes to fall by 60 dB. The two ends are handled first, because log10
    // of 0 is infinite and log10 of 1 is 0, which would be the divisor.
    feedback.formatter = [](const ParameterOwner* owner, float g)
    {
        const String percent = String::numberFloat(g * 100.0f, 1, 'f');
        if (g <= 0.0f)
            return String("%1% (0s)").arg(percent);
        if (g >= 1.0f)
            return String("%1% (oo)").arg(percent);
        // Each pass of one delay scales the level by g, so reaching a thousandth takes -3 /
        // log10(g) passes. With g 0.5 and a delay of 0.1 s that is 9.97 passes, shown as "50.0%
        // (1.0s)".
        const float seconds = delayOf(owner) * -3.0f / std::log10(g);
        return String("%1% (%2s)").arg(percent).arg(String::numberFloat(seconds, 1, 'f'));
    };
    ids[Feedback] = r.registerFloat(feedback);
    ids[Mix] = r.registerFloat(floatParameter(Mix, "Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent, true,
                                              "Controls the mixing between dry and wet signals"));
}

// A structural value: into the state and its network, which rebuilds before its next stage.
template <typename T, T State::*Field, auto NetworkField> void setStructural(void*, ElementState& s, ParameterArg<T> v)
{
    State& state = static_cast<State&>(s);
    state.*Field = v;
    // The value goes in unclamped; process limits order and stages before the network runs. The
    // flag only asks for the rebuild, so several changes between two blocks cost one rebuild.
    state.network.*NetworkField = v;
    state.network.rebuildPending = true;
}

template <typename T, T State::*Field, auto NetworkField> ParameterInfo<T>* structural(SmearFX& e, Id id)
{
    return new ParameterInfo<T>(e, ids[id], ParameterGetter<T>(&e, &statefields::get<State, T, Field>),
                                ParameterSetter<T>(&e, &setStructural<T, Field, NetworkField>));
}

} // namespace

ZEQ_PARAMETER_TABLE(SmearFX, &registerSmearTable);

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state is never played, so it gets no pool or lines. The negated comparison
    // also turns away a rate that is not a number.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    // Must come before the network is prepared, which sizes its pool from the delay and lays out
    // its lines from these values.
    takeNetworkValues();
    network.prepare(getSampleRate());
}

// Modulation depth is not among them, since it does not affect the layout; process hands it over
// with each block.
void State::takeNetworkValues()
{
    network.delay = delay;
    network.spread = spread;
    network.damping = damping;
    network.stages = std::clamp(stages, 1, 8);
    network.order = std::clamp(order, 1, 4);
    network.distribution = distribution;
    network.feedback = feedback;
    network.feedForwardDepth = feedForwardDepth;
    network.rebuildPending = true;
}

bool State::restartable() const
{
    // Holds for this exact class only. A derived state could have fields that restartFrom does not
    // copy.
    return typeid(*this) == typeid(State);
}

// Brings a used state back to the prototype's values in the room it already has. When the network
// refuses, the result is false but the values have already been replaced, so the state then still
// needs a full prepare.
bool State::restartFrom(const ElementState& prototype)
{
    const float rate = getSampleRate();
    if (element == nullptr || !(rate > 0.0f))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    delay = from.delay;
    feedback = from.feedback;
    spread = from.spread;
    damping = from.damping;
    mix = from.mix;
    feedForwardDepth = from.feedForwardDepth;
    modulationDepth = from.modulationDepth;
    stages = from.stages;
    order = from.order;
    distribution = from.distribution;
    // The network's values as a clone takes them and prepare sets them.
    network.modulationDepth = from.network.modulationDepth;
    takeNetworkValues();
    return network.restart(rate);
}

void State::reset()
{
    network.reset();
}

// Copies the values, but the network takes only its settings and the arena; its lines and pool
// come with prepare.
State::State(const State& other, ScratchArena& arena)
    : ProcessingElementState(other), network(other.network, &arena), delay(other.delay), feedback(other.feedback),
      spread(other.spread), damping(other.damping), mix(other.mix), feedForwardDepth(other.feedForwardDepth),
      modulationDepth(other.modulationDepth), stages(other.stages), order(other.order),
      distribution(other.distribution)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, arena);
}

unsigned SmearFX::parameterId(const char* name)
{
    // Ensures ids is filled before the lookup. An unknown name gives 0.
    registerParameterTables();
    for (int i = 0; i < IdCount; ++i)
        if (std::strcmp(names[i], name) == 0)
            return ids[static_cast<std::size_t>(i)];
    return 0;
}

SmearFX::SmearFX(const String& name) : BasicProcessingElement(String("Smear"), name)
{
    registerParameterTables();
    setDisplayType(String("Smear"));
    setStates(new State(this), new State(this));
    using S = State;
    using N = SmearNetwork;
    // Delay, spread and damping go through structural because rebuild reads them when it places
    // lines and sets filters. The four plain bindings can change without a rebuild, so moving them
    // does not cut off the sound in the stages.
    std::vector<ParameterInfo<float>*> floats{
        structural<float, &S::delay, &N::delay>(*this, Delay),
        structural<float, &S::spread, &N::spread>(*this, Spread),
        structural<float, &S::damping, &N::damping>(*this, Damping),
        bindStateField<S, float, &S::feedForwardDepth>(*this, ids[FeedForwardDepth]),
        bindStateField<S, float, &S::modulationDepth>(*this, ids[ModDepth]),
        bindStateField<S, float, &S::feedback>(*this, ids[Feedback]),
        bindStateField<S, float, &S::mix>(*this, ids[Mix]),
    };
    std::vector<ParameterInfo<int>*> ints{
        structural<std::int32_t, &S::stages, &N::stages>(*this, NumStages),
        structural<std::int32_t, &S::order, &N::order>(*this, Order),
        structural<std::int32_t, &S::distribution, &N::distribution>(*this, Distribution),
    };
    registerParameters(String("Smear"), &floats, nullptr, &ints, nullptr);
}

SmearFX::~SmearFX()
{
    emitDestroyed();
}

unsigned SmearFX::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, std::size(aliasOrder), [](std::size_t k) { return ids[static_cast<std::size_t>(aliasOrder[k])]; });
}

void SmearFX::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    const unsigned C = getChannelCount();
    // Returning here leaves the channels as they are, so a mono signal passes through unprocessed.
    if (C < 2 || channels == nullptr || frames == 0)
        return;
    SmearNetwork& n = s.network;
    // Repeated for each block because the structural setters store raw values. The line count
    // below, and with it the number of buffers, depends on the limited order.
    n.order = std::clamp(n.order, 1, 4);
    n.stages = std::clamp(n.stages, 1, 8);
    n.feedback = s.feedback;
    n.feedForwardDepth = s.feedForwardDepth;
    n.modulationDepth = s.modulationDepth;
    const unsigned E = static_cast<unsigned>(n.lineCount());
    // Channels past the network's lines have no output of their own and stay dry.
    const unsigned used = std::min(C, E);
    ScratchArena& arena = context.getRenderArena();
    // Everything allocated below is scratch for this call and is given back at the end, also when
    // an allocation failed midway.
    const ScratchArena::Mark mark = arena.getMark();
    auto** buffers = static_cast<float**>(arena.allocate(sizeof(float*) * E));
    bool ok = buffers != nullptr;
    for (unsigned i = 0; ok && i < E; ++i)
    {
        buffers[i] = static_cast<float*>(arena.allocate(sizeof(float) * frames));
        ok = buffers[i] != nullptr;
        if (!ok)
            break;
        // Lines without a channel start silent and are filled by the network's mixing. With 2
        // channels and 8 lines, buffers 2 to 7 are zeroed.
        if (i < used)
            std::memcpy(buffers[i], channels[i], sizeof(float) * frames);
        else
            std::memset(buffers[i], 0, sizeof(float) * frames);
    }
    // If scratch ran out, the channels have not been touched yet and the block stays dry.
    if (ok)
    {
        n.process(arena, buffers, frames);
        // Square roots make the squares of the two gains add up to one, before the wet side's
        // correction for the line count. The max keeps the root's argument from going negative.
        const float dry = std::sqrt(std::max(0.0f, 1.0f - s.mix));
        // The network spreads the input's energy over E lines, but only the first ones are heard,
        // so the wet gain makes up for the rest. With 8 lines, 2 channels and a mix of 1 it is
        // sqrt(8 / 2) = 2; at a mix of 0.5 it is 1.41 against a dry gain of 0.71.
        const float wet = std::sqrt(std::max(0.0f, s.mix * static_cast<float>(E) / static_cast<float>(C)));
        for (unsigned j = 0; j < used; ++j)
            vecScaleAndAddScaled(frames, buffers[j], wet, channels[j], dry);
    }
    arena.restoreMark(mark);
}

} // namespace zeq
