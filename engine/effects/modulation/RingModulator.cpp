/*
 * Applies a ring modulator as a per-frame gain. process hands the state's carrier to runLfoCurve
 * with two lambdas: one turns a carrier value into a gain, the other multiplies the channels by
 * the finished gain curve. The parameter ids are file-level variables filled by the table
 * function, so the constructor and the id getters call registerParameterTables before they read
 * them.
 */
#include "engine/effects/modulation/RingModulator.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/effects/modulation/SineLfoEffect.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <typeinfo>

namespace zeq
{

namespace
{

unsigned freqParameterId = 0;
unsigned mixParameterId = 0;

void registerRingModulatorTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    freqParameterId = r.registerFloat(ParameterDescription<float>(String("Freq"), 1000.0f, {0.1f, 2000.0f}, Hertz));
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

} // namespace

ZEQ_PARAMETER_TABLE(RingModulator, &registerRingModulatorTable);

RingModulatorState::RingModulatorState(Element* owner) noexcept : ProcessingElementState(owner)
{
    // frequency already holds its default of 1000 Hz here, the same as the table's default for
    // "Freq".
    setupTableLfo(carrier, 0, frequency);
}

void RingModulatorState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    carrier.setSampleRate(sampleRate);
}

ElementState* RingModulatorState::clone(ScratchArena& arena) const
{
    return new (arena) RingModulatorState(*this);
}

bool RingModulatorState::restartable() const
{
    // Exact type only: a derived state could have fields that a copy made as RingModulatorState
    // would leave out.
    return typeid(*this) == typeid(RingModulatorState);
}

bool RingModulatorState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

unsigned RingModulator::freqId()
{
    registerParameterTables();
    return freqParameterId;
}

unsigned RingModulator::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

RingModulator::RingModulator(const String& name) : BasicProcessingElement(String("RingModulator"), name)
{
    using State = RingModulatorState;
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("Ring Modulator"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::frequency>(*this, freqParameterId),
        bindStateField<State, float, &State::mix>(*this, mixParameterId),
    };
    registerParameters(String("RingModulator"), &floats, nullptr, nullptr, nullptr);
    // The order matters, since toParameterId looks an index up in this array.
    aliases = {freqParameterId, mixParameterId};
}

RingModulator::~RingModulator()
{
    emitDestroyed();
}

unsigned RingModulator::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool RingModulator::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        // Runs after the base class has read the node, so an older attribute applied here replaces
        // the value set before.
        readLegacyWetMix(*this, node, mixParameterId, true);
        readLegacyFloat(*this, node, "RingModulatorSpeed", freqParameterId);
    }
    return true;
}

std::int32_t RingModulator::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void RingModulator::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                            float** channels, bool& inputSilent)
{
    RingModulatorState& s = static_cast<RingModulatorState&>(state);
    const float mix = s.mix;
    // With Mix 0.5 a carrier of -1 gives gain 0 and a carrier of 1 gives gain 1; with Mix 1 the
    // gain is the carrier itself, negative half included. Null channels are passed on as silence
    // because the second lambda indexes them. mix is captured by value, so one value holds for the
    // block.
    runLfoCurve(
        context, s.carrier, s.frequency, s.getSampleRate(), frames, inputSilent || channels == nullptr,
        [mix](float carrier) { return 1.0f - mix + carrier * mix; },
        [&](float* gain)
        {
            for (std::uint32_t c = 0; c < getChannelCount(); ++c)
                vecMultiply(frames, gain, channels[c]);
        });
}

} // namespace zeq
