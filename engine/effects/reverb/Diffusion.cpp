/*
 * Diffuses a block in place through the state's network and adds back a scaled copy of the input,
 * kept in the render arena for the length of the call. Parameter changes reach a state through the
 * free functions below: gain and start delay go straight into its network, which then updates
 * itself, while the mix is a plain field read once per block. Preparing a state fixes the room for
 * the longest start delay before the network is built, and the start setter holds values within
 * that room. The tail length comes from the shared state's network, so both network setters
 * invalidate it.
 */
#include "engine/effects/reverb/Diffusion.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

// Zero until registration has run, so they are read through the static accessors, which register
// first.
unsigned diffusionParameterId = 0;
unsigned startParameterId = 0;
unsigned mixParameterId = 0;

void registerDiffusionTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    diffusionParameterId = registry.registerFloat(
        ParameterDescription<float>(String("Diffusion"), 0.618f, {0.0f, 1.0f}, NormalizedPercent));
    // The description and its mapper must span the same range. The upper end is also the room that
    // prepare reserves, so a value from the parameter's range fits the delay buffers.
    ParameterDescription<float> start(String("DiffusionStart"), 5.0f, {0.1f, Diffusion::longestStart}, Milliseconds, 6,
                                      boost::make_shared<LogMapper>(ParameterRange<float>{0.1f, Diffusion::longestStart}, 0.0));
    start.displayName = String("Diffusion start");
    startParameterId = registry.registerFloat(start);
    mixParameterId =
        registry.registerFloat(ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

using State = Diffusion::State;

float getGain(void*, const ElementState& s)
{
    return static_cast<const State&>(s).network.gain;
}

// The field is stored before the call because network.setGain() takes no argument and can only see
// the new value there.
void setGain(void* element, ElementState& s, float value)
{
    DiffusionNetwork& network = static_cast<State&>(s).network;
    network.gain = value;
    network.setGain();
    static_cast<Diffusion*>(element)->invalidateTail();
}

float getStart(void*, const ElementState& s)
{
    return static_cast<const State&>(s).network.startDelayMs;
}

// Within the reserved room the rebuild takes no memory; values past it (never from the
// parameter's range) are held at the longest start.
void setStart(void* element, ElementState& s, float value)
{
    DiffusionNetwork& network = static_cast<State&>(s).network;
    // The comparison is written so that NaN fails it and becomes the longest start: 25 and NaN
    // both give 20, while 5 stays 5. No lower bound is applied here.
    network.startDelayMs = value <= Diffusion::longestStart ? value : Diffusion::longestStart;
    network.rebuild();
    static_cast<Diffusion*>(element)->invalidateTail();
}

} // namespace

ZEQ_PARAMETER_TABLE(Diffusion, &registerDiffusionTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other) : ProcessingElementState(other), network(other.network), mix(other.mix) {}

State::State(const State& other, ScratchArena& arena)
    : ProcessingElementState(other), network(other.network, &arena), mix(other.mix)
{
}

// The state object and its network's storage share one arena, so the clone must not be used once
// that memory is given back.
ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    // The base call comes first because the rate and channel count are read back from it. The
    // longest start has to be set before network.prepare, which reserves by it. A negative block
    // size is raised to 0, since casting -1 to unsigned would ask for 4294967295 frames.
    ProcessingElementState::prepare(sampleRate, blockSize);
    network.longestStartDelayMs = Diffusion::longestStart;
    network.prepare(getSampleRate(), static_cast<std::uint32_t>(std::max(blockSize, 0)), getBusChannelCount(0));
}

void State::reset()
{
    network.reset();
}

bool State::restartable() const
{
    // Only an exact State qualifies: a derived class could hold fields that restartFrom does not
    // copy.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked, so the prototype must be a State. Rate, block size and channels are
    // this state's own; only the gain and start delay come from the prototype. Base values and mix
    // are taken over after the network has accepted the restart.
    const auto& from = static_cast<const State&>(prototype);
    // prepare's room, whatever the prototype's.
    if (element == nullptr ||
        !network.restart(getSampleRate(), static_cast<std::uint32_t>(std::max(getBlockSize(), 0)),
                         getBusChannelCount(0), from.network.gain, from.network.startDelayMs,
                         Diffusion::longestStart))
        return false;
    restartValuesFrom(from);
    mix = from.mix;
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Diffusion::diffusionId()
{
    registerParameterTables();
    return diffusionParameterId;
}

unsigned Diffusion::startId()
{
    registerParameterTables();
    return startParameterId;
}

unsigned Diffusion::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

Diffusion::Diffusion(const String& name) : BasicProcessingElement(String("Diffusion"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, diffusionId(), ParameterGetter<float>(this, &getGain),
                                 ParameterSetter<float>(this, &setGain)),
        new ParameterInfo<float>(*this, startId(), ParameterGetter<float>(this, &getStart),
                                 ParameterSetter<float>(this, &setStart)),
        bindStateField<State, float, &State::mix>(*this, mixId()),
    };
    registerParameters(String("Diffusion"), &floats, nullptr, nullptr, nullptr);
    // This order is the index order that toParameterId hands to the alias mapping: diffusion,
    // start, mix.
    aliases = {diffusionId(), startId(), mixId()};
}

Diffusion::~Diffusion()
{
    // Called here while the object is still a whole Diffusion; in a base destructor the derived
    // part would already be gone.
    emitDestroyed();
}

unsigned Diffusion::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t Diffusion::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return -1;
    // The negated comparison also catches NaN and infinity, which would be undefined to cast to an
    // integer, so they end up as -1.
    const double tail = s->network.tailLength(-100.0);
    if (tail < 0.0 || !(tail < 2147483647.0))
        return -1;
    return static_cast<std::int32_t>(tail);
}

void Diffusion::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                        bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr || frames == 0)
        return;
    // The squares of the two gains add up to 1: a mix of 0.25 gives dry 0.866 and wet 0.5. The max
    // calls keep a mix outside 0 to 1 from putting NaN into the output.
    const float mix = s.mix;
    const float dry = std::sqrt(std::max(0.0f, 1.0f - mix));
    const float wet = std::sqrt(std::max(0.0f, mix));
    const std::uint32_t count = getChannelCount();

    ScratchArena& arena = context.getRenderArena();
    const ScratchArena::Mark mark = arena.getMark();
    float* copies = nullptr;
    // At a mix of 1 no copy is needed, and the network's output stands as it is.
    if (dry > 0.0f)
    {
        copies = static_cast<float*>(arena.allocate(static_cast<std::size_t>(count) * frames * sizeof(float)));
        if (copies == nullptr)
        {
            // No channel has been written yet, so a failed allocation leaves the block
            // unprocessed.
            arena.restoreMark(mark);
            return;
        }
        for (std::uint32_t c = 0; c < count; ++c)
        {
            float* copy = copies + static_cast<std::size_t>(c) * frames;
            // The copy must be made before the network runs, because that overwrites the channels.
            // The dry gain is applied here already.
            for (unsigned i = 0; i < frames; ++i)
                copy[i] = channels[c][i] * dry;
        }
    }
    s.network.process(channels, frames, count);
    if (copies != nullptr)
        for (std::uint32_t c = 0; c < count; ++c)
        {
            const float* copy = copies + static_cast<std::size_t>(c) * frames;
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] = channels[c][i] * wet + copy[i];
        }
    // Releases the copies, so it has to stay after their last read.
    arena.restoreMark(mark);
}

} // namespace zeq
