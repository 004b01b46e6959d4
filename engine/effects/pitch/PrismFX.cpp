/*
 * Exposes a PrismNetwork as a processing element with seven parameters. Each getter and setter
 * works on the network inside whichever state it is handed, and a setter also refreshes the unit
 * values derived from its field. A state reaches the audio path through clone, which points the
 * copy's network at an arena, then prepare, which builds its delay lines, and then process, which
 * hands the buffers to the network. A state that is already built can instead be taken back to its
 * start by restartFrom, provided its rate, block size and channel count still fit.
 */
#include "engine/effects/pitch/PrismFX.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

// These ids stay 0 until registerPrismTable has run. The static id functions call
// registerParameterTables before they read them, so ids are to be fetched through those functions.
unsigned detuneParameterId = 0;
unsigned positionVariationParameterId = 0;
unsigned grainSizeParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned feedbackDelayParameterId = 0;
unsigned numStagesParameterId = 0;
unsigned densityParameterId = 0;

ParameterDescription<float> floatRow(const char* name, float value, float low, float high, ParameterUnit unit,
                                     const char* display)
{
    ParameterDescription<float> d(String(name), value, {low, high}, unit);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

void registerPrismTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    detuneParameterId = registry.registerFloat(floatRow("Detune", 4.0f, 0.0f, 40.0f, Cents, nullptr));
    // A fraction of the grain length, not a time: 0.02 of a 500 ms grain gives a position range of
    // 10 ms.
    positionVariationParameterId = registry.registerFloat(
        floatRow("PositionVariation", 0.02f, 0.0f, 0.1f, NormalizedPercent, "Position Variation"));
    grainSizeParameterId =
        registry.registerFloat(floatRow("GrainSize", 500.0f, 1.0f, 500.0f, Milliseconds, "Grain Size"));
    feedbackParameterId = registry.registerFloat(floatRow("Feedback", 0.0f, 0.0f, 2.0f, NormalizedPercent, nullptr));
    feedbackDelayParameterId =
        registry.registerFloat(floatRow("FeedbackDelay", 100.0f, 4.0f, 400.0f, Milliseconds, "Feedback Delay"));
    ParameterDescription<int> stages(String("NumStages"), 2, ParameterRange<int>{1, 2});
    stages.displayName = String("Num Stages");
    numStagesParameterId = registry.registerInt(stages);
    // Density is an exponent: 0 to 4 give 1, 2, 4, 8 or 16 branches, so the default 3 gives 8.
    densityParameterId = registry.registerInt(ParameterDescription<int>(String("Density"), 3, ParameterRange<int>{0, 4}));
}

using State = PrismFX::State;

// The cast is unchecked, so the callbacks below may only be given PrismFX::State objects, such as
// the two the constructor makes and their clones.
PrismNetwork& networkOf(ElementState& s)
{
    return static_cast<State&>(s).network;
}

const PrismNetwork& networkOf(const ElementState& s)
{
    return static_cast<const State&>(s).network;
}

// A setter writes its field and runs the recomputation that field drives; only Detune
// recomputes the ratios.
template <typename T, T PrismNetwork::*Field> T get(void*, const ElementState& s)
{
    return networkOf(s).*Field;
}

// Density and NumStages need the recomputation because updateUnitTimes covers just the units in
// use: a unit that a higher value brings in must get its grain length here. Feedback drives no
// derived value, so for it the same numbers are written again.
template <typename T, T PrismNetwork::*Field> void setTimes(void*, ElementState& s, T value)
{
    networkOf(s).*Field = value;
    networkOf(s).updateUnitTimes();
}

void setDetune(void*, ElementState& s, float value)
{
    networkOf(s).detune = value;
    networkOf(s).updateUnitRatios();
}

} // namespace

ZEQ_PARAMETER_TABLE(PrismFX, &registerPrismTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& storage) const
{
    // The placement can yield null, hence the test before the copy is touched; the caller then
    // receives that null.
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->network.arena = &storage; // its lines are made there when it is prepared
    return copy;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype never renders: it holds no lines, so its clones copy none.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    std::uint32_t channels = 0;
    if (element != nullptr)
        channels = static_cast<const PrismFX*>(element)->getChannelCount();
    // The clamp comes before the cast: a block size of 0 or below becomes 1 instead of wrapping to
    // a huge unsigned value.
    network.prepare(sampleRate, static_cast<std::uint32_t>(std::max(blockSize, 1)), channels);
}

// Empties the audio memory of the units in use; parameters, grain phases and generators carry on
// from where they are.
void State::reset()
{
    network.reset();
}

// An exact type match: a class derived from State answers false, since restartFrom restores no
// more than State itself holds.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// Both refusals come before the first write, so on false the state is just as it was. The
// prototype refuses because it has no lines to restart.
bool State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || element->getPrototypeState() == this)
        return false;
    const auto& owner = *static_cast<const PrismFX*>(element);
    if (!network.fits(owner.getSampleRate(), static_cast<std::uint32_t>(std::max(owner.getBlockSize(), 1)),
                      owner.getChannelCount()))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    network.restartFrom(from.network);
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

#define ZEQ_PRISM_ID(function, variable)                                                                     \
    unsigned PrismFX::function()                                                                             \
    {                                                                                                        \
        registerParameterTables();                                                                           \
        return variable;                                                                                     \
    }

ZEQ_PRISM_ID(detuneId, detuneParameterId)
ZEQ_PRISM_ID(positionVariationId, positionVariationParameterId)
ZEQ_PRISM_ID(grainSizeId, grainSizeParameterId)
ZEQ_PRISM_ID(feedbackId, feedbackParameterId)
ZEQ_PRISM_ID(feedbackDelayId, feedbackDelayParameterId)
ZEQ_PRISM_ID(numStagesId, numStagesParameterId)
ZEQ_PRISM_ID(densityId, densityParameterId)

#undef ZEQ_PRISM_ID

PrismFX::PrismFX(const String& name) : BasicProcessingElement(String("PrismFX"), name)
{
    // Both states name this element as their owner; prepare and restartFrom read the channel count
    // through that pointer.
    setStates(new State(this), new State(this));
    setDisplayType(String("Prism"));
    using F = ParameterInfo<float>;
    using I = ParameterInfo<int>;
    using N = PrismNetwork;
    std::vector<ParameterInfo<float>*> floats{
        new F(*this, detuneId(), ParameterGetter<float>(this, &get<float, &N::detune>),
              ParameterSetter<float>(this, &setDetune)),
        new F(*this, positionVariationId(), ParameterGetter<float>(this, &get<float, &N::positionVariation>),
              ParameterSetter<float>(this, &setTimes<float, &N::positionVariation>)),
        new F(*this, grainSizeId(), ParameterGetter<float>(this, &get<float, &N::grainSize>),
              ParameterSetter<float>(this, &setTimes<float, &N::grainSize>)),
        new F(*this, feedbackDelayId(), ParameterGetter<float>(this, &get<float, &N::feedbackDelay>),
              ParameterSetter<float>(this, &setTimes<float, &N::feedbackDelay>)),
        new F(*this, feedbackId(), ParameterGetter<float>(this, &get<float, &N::feedback>),
              ParameterSetter<float>(this, &setTimes<float, &N::feedback>)),
    };
    std::vector<ParameterInfo<int>*> ints{
        new I(*this, densityId(), ParameterGetter<int>(this, &get<std::int32_t, &N::density>),
              ParameterSetter<int>(this, &setTimes<std::int32_t, &N::density>)),
        new I(*this, numStagesId(), ParameterGetter<int>(this, &get<std::int32_t, &N::numStages>),
              ParameterSetter<int>(this, &setTimes<std::int32_t, &N::numStages>)),
    };
    registerParameters(String("PrismFX"), &floats, nullptr, &ints, nullptr);
    // The position in this list is the generic index that toParameterId maps: 0 is Detune, 1
    // GrainSize, 6 NumStages. It differs from the order of registration, and reordering it would
    // send an index to another parameter.
    aliases = {detuneId(), grainSizeId(), positionVariationId(), feedbackDelayId(), feedbackId(), densityId(),
               numStagesId()};
}

PrismFX::~PrismFX()
{
    // Runs while the object is still a whole PrismFX, before its members and base classes are
    // destroyed.
    emitDestroyed();
}

unsigned PrismFX::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void PrismFX::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                      bool&)
{
    // Returning here also leaves the grain phases and delay lines where they are.
    if (channels == nullptr || frames == 0)
        return;
    PrismNetwork& network = static_cast<State&>(state).network;
    network.process(context.getRenderArena(), channels, frames, getChannelCount());
}

} // namespace zeq
