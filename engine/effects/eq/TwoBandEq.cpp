/*
 * Applies a low shelf and then a high shelf in place to each channel. The two bands live in the
 * state and hold their own coefficients: the parameter setters are bound with the matching shelf
 * function, and prepare() redoes the shelves for a new rate, so process() designs nothing and only
 * runs the bands. Projects saved with version -1 get their values from a table of older attribute
 * names after the normal reading.
 */
#include "engine/effects/eq/TwoBandEq.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/eq/EqBandBindings.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

struct Ids
{
    // All 0 until registration fills them in; the four id functions below trigger it before they
    // read.
    unsigned lowFreq = 0, lowGain = 0, highFreq = 0, highGain = 0;
} ids;

void registerTwoBandEqTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.lowFreq = r.registerFloat(makeLabelledFloat("LowFreq", "Low Freq", 80.0f, 20.0f, 1200.0f, Hertz));
    ids.lowGain = r.registerFloat(makeLabelledFloat("LowGain", "Low Gain", 0.0f, -24.0f, 24.0f, Decibels));
    ids.highFreq = r.registerFloat(makeLabelledFloat("HighFreq", "High Freq", 10000.0f, 4000.0f, 20000.0f, Hertz));
    ids.highGain = r.registerFloat(makeLabelledFloat("HighGain", "High Gain", 0.0f, -24.0f, 24.0f, Decibels));
}

using State = TwoBandEqState;
using namespace eqbands;

// Holds pointers to the members of Ids rather than id values, because the table is a compile-time
// constant while the ids are known only after registration.
constexpr struct
{
    const char* attribute;
    unsigned Ids::*id;
} legacyAttributes[] = {
    {"EQLowGain", &Ids::lowGain},
    {"EQLowFreq", &Ids::lowFreq},
    {"EQHighGain", &Ids::highGain},
    {"EQHighFreq", &Ids::highFreq},
};

} // namespace

ZEQ_PARAMETER_TABLE(TwoBandEq, &registerTwoBandEqTable);

// ----- state -------------------------------------------------------------------------------------------

void TwoBandEqState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The rate goes into the band before the shelf is made, so that the shelf is built for the new
    // rate. A band whose frequency is 0 has no usable corner and is left as it is.
    low.sampleRate = sampleRate;
    if (low.frequency != 0.0f)
        low.makeLowShelf();
    high.sampleRate = sampleRate;
    if (high.frequency != 0.0f)
        high.makeHighShelf();
    // process() uses this count as one of its limits, so channels beyond the prepared bus are not
    // filtered.
    channels = getBusChannelCount(0);
}

ElementState* TwoBandEqState::clone(ScratchArena& arena) const
{
    return new (arena) TwoBandEqState(*this);
}

bool TwoBandEqState::restartable() const
{
    // Compares the exact type, because restartFrom() treats both states as this class and knows
    // nothing of a derived one.
    return typeid(*this) == typeid(TwoBandEqState);
}

bool TwoBandEqState::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked: the caller has to pass a TwoBandEqState.
    return restartAsCopy(*this, static_cast<const TwoBandEqState&>(prototype));
}

// ----- element -----------------------------------------------------------------------------------------

unsigned TwoBandEq::lowFreqId()
{
    // Makes the id valid even when no TwoBandEq has been constructed yet.
    registerParameterTables();
    return ids.lowFreq;
}

unsigned TwoBandEq::lowGainId()
{
    registerParameterTables();
    return ids.lowGain;
}

unsigned TwoBandEq::highFreqId()
{
    registerParameterTables();
    return ids.highFreq;
}

unsigned TwoBandEq::highGainId()
{
    registerParameterTables();
    return ids.highGain;
}

TwoBandEq::TwoBandEq(const String& name) : BasicProcessingElement(String("TwoBandEq"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("2 Band EQ"));
    // Frequencies are read back from the band itself, gains from the separate lowGain and highGain
    // fields. A gain setter is therefore given both the band and the field. The id functions
    // called here also make sure that the parameters are registered.
    std::vector<ParameterInfo<float>*> floats{
        bindFloat(*this, lowFreqId(), &getFrequency<State, &State::low>,
             &setFrequency<State, &State::low, &EqBand::makeLowShelf>),
        bindFloat(*this, lowGainId(), &getGain<State, &State::lowGain>,
             &setGain<State, &State::low, &State::lowGain, &EqBand::makeLowShelf>),
        bindFloat(*this, highFreqId(), &getFrequency<State, &State::high>,
             &setFrequency<State, &State::high, &EqBand::makeHighShelf>),
        bindFloat(*this, highGainId(), &getGain<State, &State::highGain>,
             &setGain<State, &State::high, &State::highGain, &EqBand::makeHighShelf>),
    };
    registerParameters(String("TwoBandEq"), &floats, nullptr, nullptr, nullptr);
    // The order is that of the local index in toParameterId(): low frequency, low gain, high
    // frequency, high gain.
    aliases = {lowFreqId(), lowGainId(), highFreqId(), highGainId()};
}

TwoBandEq::~TwoBandEq()
{
    emitDestroyed();
}

unsigned TwoBandEq::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool TwoBandEq::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base class reads first, so an older attribute applied afterwards has the last word on
    // its parameter.
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
        for (const auto& legacy : legacyAttributes)
            applyLegacyFloat(*this, node, legacy.attribute, ids.*legacy.id);
    return true;
}

std::int32_t TwoBandEq::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void TwoBandEq::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // The bands hold twelve histories; further channels pass unchanged.
    const std::uint32_t count =
        std::min({s.channels, getChannelCount(), static_cast<std::uint32_t>(EqBand::channelCapacity)});
    for (std::uint32_t c = 0; c < count; ++c)
    {
        // The channel index selects the history within the band, so each channel must keep the
        // same index from block to block. The high shelf works on the output of the low shelf.
        s.low.process(static_cast<int>(c), channels[c], frames);
        s.high.process(static_cast<int>(c), channels[c], frames);
    }
}

} // namespace zeq
