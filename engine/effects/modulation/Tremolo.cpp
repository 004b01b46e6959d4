/*
 * Scales all channels by one gain curve made from a sine LFO. process asks withLfoCurve for the
 * block's LFO values, turns them into gains in place and multiplies each channel by them. The LFO
 * phase is kept in the TremoloState, so it continues from block to block and is copied by clone.
 * The rate parameter is governed by the tempo switch, which also contributes the element's one
 * bool parameter.
 */
#include "engine/effects/modulation/Tremolo.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned freqParameterId = 0;
unsigned depthParameterId = 0;

void registerTremoloTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    freqParameterId = r.registerFloat(ParameterDescription<float>(String("Freq"), 5.0f, {0.0f, 20.0f}, SyncHertz));
    ParameterDescription<float> depth(String("Depth"), 1.0f, {0.0f, 1.0f}, NormalizedPercent);
    // Set before registerFloat, which is given the finished description.
    depth.modulation = boost::make_shared<MultiplicativeParameterModulation>();
    depthParameterId = r.registerFloat(depth);
}

} // namespace

ZEQ_PARAMETER_TABLE(Tremolo, &registerTremoloTable);

ElementState* TremoloState::clone(ScratchArena& arena) const
{
    return new (arena) TremoloState(*this);
}

bool TremoloState::restartable() const
{
    // A derived state is refused, because restartFrom treats both sides as plain TremoloState.
    return typeid(*this) == typeid(TremoloState);
}

bool TremoloState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

unsigned Tremolo::freqId()
{
    registerParameterTables();
    return freqParameterId;
}

unsigned Tremolo::depthId()
{
    registerParameterTables();
    return depthParameterId;
}

Tremolo::Tremolo(const String& name) : SineLfoEffect(String("Tremolo"), name)
{
    using State = TremoloState;
    registerParameterTables();
    setStates(new State(this), new State(this));
    ParameterInfo<float>* freq = bindStateField<float, &State::rate>(*this, freqParameterId);
    // The limits repeat the range registered for Freq, so the two have to change together.
    sync.govern(freq, 0.0f, 20.0f);
    std::vector<ParameterInfo<float>*> floats{freq,
                                              bindStateField<float, &State::depth>(*this, depthParameterId)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("Tremolo"), &floats, &bools, nullptr, nullptr);
    aliases = {freqParameterId, depthParameterId};
}

Tremolo::~Tremolo()
{
    emitDestroyed();
}

unsigned Tremolo::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool Tremolo::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Version -1 marks the legacy format, whose attributes carry the Tremolo prefix. They are read
    // after the base attributes.
    if (version == -1)
    {
        readLegacyFloat(*this, node, "TremoloSpeed", freqParameterId);
        readLegacyFloat(*this, node, "TremoloDepth", depthParameterId);
    }
    return true;
}

void Tremolo::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                      bool& inputSilent)
{
    TremoloState& s = static_cast<TremoloState&>(state);
    // Missing channels count as silence: the LFO still moves on by the block, and the lambda,
    // which would dereference them, is not run.
    withLfoCurve(context, s, frames, inputSilent || channels == nullptr,
                 [&](float* gain)
                 {
                     const float depth = s.depth;
                     // Reuses the LFO buffer for the gains. At a depth of 0.5 the LFO values 0,
                     // 0.5 and 1 become 1, 0.75 and 0.5; at depth 0 the gain is 1 throughout.
                     for (unsigned i = 0; i < frames; ++i)
                         gain[i] = 1.0f - gain[i] * depth;
                     for (std::uint32_t c = 0; c < getChannelCount(); ++c)
                         vecMultiply(frames, gain, channels[c]);
                 });
}

} // namespace zeq
