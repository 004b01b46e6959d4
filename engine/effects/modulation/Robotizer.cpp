/*
 * Turns the input into a robot-like sound with a carrier whose phase is modulated by a slower
 * oscillator. Parameter setters write into a state: the two frequencies go straight into the
 * oscillators, while a cutoff is left as a request on the filter. process picks that request up at
 * the start of a block, then works frame by frame: carrier gain, filter, dry/wet blend, and last
 * the modulator, which sets the carrier's phase offset for the next frame. The filter object is
 * held by shared pointer, so a state and its clones use the same one.
 */
#include "engine/effects/modulation/Robotizer.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned freqParameterId = 0;
unsigned depthParameterId = 0;
unsigned fmParameterId = 0;
unsigned cutoffParameterId = 0;
unsigned mixParameterId = 0;

void registerRobotizerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    freqParameterId = r.registerFloat(ParameterDescription<float>(String("Freq"), 1000.0f, {0.1f, 2000.0f}, Hertz));
    depthParameterId = r.registerFloat(ParameterDescription<float>(String("Depth"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
    fmParameterId = r.registerFloat(ParameterDescription<float>(String("FM"), 1.0f, {0.25f, 20.0f}, Hertz));
    cutoffParameterId = r.registerFloat(ParameterDescription<float>(String("Cutoff"), 0.0f, {-1.0f, 1.0f}, Filter));
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 0.5f, {0.0f, 1.0f}, NormalizedPercent));
}

using State = RobotizerState;

// An oscillator's frequency takes effect at once: its increment follows.
template <LFOHelper State::*Oscillator> float getFrequency(void*, const ElementState& state)
{
    return (static_cast<const State&>(state).*Oscillator).frequency;
}

// The increment is worked out from the rate the oscillator holds at this moment; a later change of
// rate goes through setSampleRate in prepare.
template <LFOHelper State::*Oscillator> void setFrequency(void*, ElementState& state, float hz)
{
    LFOHelper& lfo = static_cast<State&>(state).*Oscillator;
    lfo.frequency = hz;
    lfo.increment = phaseIncrementScaled(hz, lfo.sampleRate);
}

// The oscillator is a template argument, so one getter and one setter serve both carrier and
// modulator without needing the void pointer they are given.
template <LFOHelper State::*Oscillator> ParameterInfo<float>* bindFrequency(Element& element, unsigned id)
{
    return new ParameterInfo<float>(element, id, ParameterGetter<float>(&element, &getFrequency<Oscillator>),
                                    ParameterSetter<float>(&element, &setFrequency<Oscillator>));
}

// Returns the requested cutoff, not the applied one, so a value just set reads back before a block
// has been rendered. Without a filter it is 0, the parameter's default.
float getCutoff(void*, const ElementState& state)
{
    const State& s = static_cast<const State&>(state);
    return s.filter ? s.filter->getRequestedCutoff() : 0.0f;
}

void setCutoff(void*, ElementState& state, float x)
{
    State& s = static_cast<State&>(state);
    // Designed by the render at its next block: the filter is the audio thread's.
    if (s.filter)
        s.filter->requestCutoff(x);
}

} // namespace

ZEQ_PARAMETER_TABLE(Robotizer, &registerRobotizerTable);

RobotizerState::RobotizerState(Element* owner)
    : ProcessingElementState(owner), filter(boost::make_shared<ZeqFilterHelper>(static_cast<int>(Robotizer::maxChannels)))
{
    setupTableLfo(carrier, 0, 1000.0f);
    // One cycle is 2^32 phase steps, so this is 1000 Hz: at a rate of 48000 it gives about
    // 89478485 steps per frame. The modulator's line below does the same for 1 Hz.
    carrier.increment = phaseSteps(4.2949673e12f / carrier.sampleRate);
    setupTableLfo(modulator, 0, 1.0f);
    modulator.increment = phaseSteps(4294967296.0f / modulator.sampleRate);
}

void RobotizerState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The filter is shared with every clone, running voices among them: set again only at a new
    // rate, so that preparing a clone (a voice's memory measured off the audio thread) never
    // writes what a voice reads.
    if (filter && filter->lowPass.sampleRate != sampleRate)
        filter->setSampleRate(sampleRate);
    carrier.setSampleRate(sampleRate);
    modulator.setSampleRate(sampleRate);
}

ElementState* RobotizerState::clone(ScratchArena& arena) const
{
    return new (arena) RobotizerState(*this);
}

bool RobotizerState::restartable() const
{
    // Restarting copies a RobotizerState as a whole, which would miss the fields of a derived
    // type.
    return typeid(*this) == typeid(RobotizerState);
}

// As a clone: the filter stays the one every state shares.
bool RobotizerState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

unsigned Robotizer::freqId()
{
    registerParameterTables();
    return freqParameterId;
}

unsigned Robotizer::depthId()
{
    registerParameterTables();
    return depthParameterId;
}

unsigned Robotizer::fmId()
{
    registerParameterTables();
    return fmParameterId;
}

unsigned Robotizer::cutoffId()
{
    registerParameterTables();
    return cutoffParameterId;
}

unsigned Robotizer::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

Robotizer::Robotizer(const String& name) : BasicProcessingElement(String("Robotizer"), name)
{
    // Has to come first: the ids bound below are zero until the table is registered.
    registerParameterTables();
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindFrequency<&State::carrier>(*this, freqParameterId),
        bindStateField<State, float, &State::depth>(*this, depthParameterId),
        bindFrequency<&State::modulator>(*this, fmParameterId),
        new ParameterInfo<float>(*this, cutoffParameterId, ParameterGetter<float>(this, &getCutoff),
                                 ParameterSetter<float>(this, &setCutoff)),
        bindStateField<State, float, &State::mix>(*this, mixParameterId),
    };
    registerParameters(String("Robotizer"), &floats, nullptr, nullptr, nullptr);
    // Index order as seen by toParameterId; moving an entry changes which parameter an index
    // reaches.
    aliases = {freqParameterId, depthParameterId, fmParameterId, cutoffParameterId, mixParameterId};
}

Robotizer::~Robotizer()
{
    emitDestroyed();
}

unsigned Robotizer::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool Robotizer::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        // Older attributes are applied after the base class has read the node, so they replace
        // what it set.
        readLegacyWetMix(*this, node, mixParameterId, true);
        readLegacyFloat(*this, node, "RobotizerSpeed", freqParameterId);
        readLegacyFloat(*this, node, "RobotizerDepth", depthParameterId);
        readLegacyFloat(*this, node, "RobotizerFM", fmParameterId);
        readLegacyFloat(*this, node, "RobotizerCutOff", cutoffParameterId);
    }
    return true;
}

std::int32_t Robotizer::getTailLength()
{
    return 0;
}

void Robotizer::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr || !s.filter)
        return;
    ZeqFilterHelper& filter = *s.filter;
    // Must precede getControl, or the block would run with the control value from before the
    // request. The value is then fixed for the whole block.
    filter.applyRequestedCutoff();
    const float control = filter.getControl();
    const float mix = s.mix;
    const float depth = s.depth;
    // The filter was built for maxChannels channels, and j selects one of them below.
    const std::uint32_t count = std::min(getChannelCount(), maxChannels);
    LFOHelper& carrier = s.carrier;
    LFOHelper& modulator = s.modulator;
    for (unsigned i = 0; i < frames; ++i)
    {
        // Maps the sine from -1..1 to 0..1, so the product fades in and out without turning the
        // polarity. It is computed once per frame and shared by the channels.
        const float c = (carrier.valueAt(carrier.phase + carrier.phaseOffset) + 1.0f) * 0.5f;
        for (std::uint32_t j = 0; j < count; ++j)
        {
            const float x = channels[j][i];
            const float p = c * x;
            float y = p;
            // The sign of the control picks the filter; at exactly 0 the product passes unfiltered
            // and neither filter runs.
            if (control > 0.0f)
                y = filter.highPass.processSample(static_cast<int>(j), p);
            else if (control < 0.0f)
                y = filter.lowPass.processSample(static_cast<int>(j), p);
            channels[j][i] = (1.0f - mix) * x + mix * y;
        }
        carrier.phase += carrier.increment;
        const float v = modulator.valueAt(modulator.phase + modulator.phaseOffset);
        // 2^31 is half a cycle and v + 1 reaches 2, so Depth 1 shifts by up to one cycle; Depth
        // 0.5 with v = 0 gives a quarter cycle. The offset is stored in the state, so the first
        // frame of a block uses the one from the last frame of the block before.
        carrier.phaseOffset = phaseSteps((v + 1.0f) * depth * 2147483648.0f);
        modulator.phase += modulator.increment;
    }
}

} // namespace zeq
