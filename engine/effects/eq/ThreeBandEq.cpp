/*
 * Registers five parameters, binds them to the bands and gains of the render state, and filters
 * each channel through low shelf, mid peak and high shelf in series. The setters are bound
 * together with the design function of the band they affect. Preparing the state hands the rate to
 * the bands and stores the channel count, which process needs: an unprepared state has a count of
 * 0 and passes audio through untouched.
 */
#include "engine/effects/eq/ThreeBandEq.h"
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
    unsigned lowGain = 0, midFreq = 0, midGain = 0, midQ = 0, highGain = 0;
} ids;

void registerThreeBandEqTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.lowGain = r.registerFloat(makeLabelledFloat("LowGain", "Low Gain", 0.0f, -24.0f, 24.0f, Decibels));
    ids.midFreq = r.registerFloat(makeLabelledFloat("MidFreq", "Mid Freq", 2500.0f, 120.0f, 12000.0f, Hertz));
    ids.midGain = r.registerFloat(makeLabelledFloat("MidGain", "Mid Gain", 0.0f, -18.0f, 18.0f, Decibels));
    ids.midQ = r.registerFloat(makeLabelledFloat("MidQ", "Mid Q", 0.0f, 0.0f, 1.0f, NoUnit));
    ids.highGain = r.registerFloat(makeLabelledFloat("HighGain", "High Gain", 0.0f, -24.0f, 24.0f, Decibels));
}

using State = ThreeBandEqState;
using namespace eqbands;

} // namespace

ZEQ_PARAMETER_TABLE(ThreeBandEq, &registerThreeBandEqTable);

// ----- state -------------------------------------------------------------------------------------------

void ThreeBandEqState::prepare(float sampleRate, int blockSize)
{
    // The rate goes into each band before any design call, because those calls take no arguments
    // and can only find it in the band.
    ProcessingElementState::prepare(sampleRate, blockSize);
    low.sampleRate = sampleRate;
    mid.sampleRate = sampleRate;
    high.sampleRate = sampleRate;
    // A band with a frequency of 0 is skipped and keeps the coefficients it has.
    if (low.frequency != 0.0f)
        low.makeLowShelf();
    if (mid.frequency != 0.0f)
        mid.makePeak();
    if (high.frequency != 0.0f)
        high.makeHighShelf();
    channels = getBusChannelCount(0);
}

ElementState* ThreeBandEqState::clone(ScratchArena& arena) const
{
    return new (arena) ThreeBandEqState(*this);
}

bool ThreeBandEqState::restartable() const
{
    // The test is for the exact dynamic type, so an object of a class derived from this state
    // answers false.
    return typeid(*this) == typeid(ThreeBandEqState);
}

bool ThreeBandEqState::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked: the caller must pass a prototype that really is a ThreeBandEqState.
    return restartAsCopy(*this, static_cast<const ThreeBandEqState&>(prototype));
}

// ----- element -----------------------------------------------------------------------------------------

unsigned ThreeBandEq::lowGainId()
{
    // Registration comes before the read, as an id holds 0 until its table has been registered.
    // The other id getters follow the same order.
    registerParameterTables();
    return ids.lowGain;
}

unsigned ThreeBandEq::midFreqId()
{
    registerParameterTables();
    return ids.midFreq;
}

unsigned ThreeBandEq::midGainId()
{
    registerParameterTables();
    return ids.midGain;
}

unsigned ThreeBandEq::midQId()
{
    registerParameterTables();
    return ids.midQ;
}

unsigned ThreeBandEq::highGainId()
{
    registerParameterTables();
    return ids.highGain;
}

ThreeBandEq::ThreeBandEq(const String& name) : BasicProcessingElement(String("ThreeBandEq"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("3 Band EQ"));
    // The three mid parameters all name makePeak, since frequency, gain and shape describe the
    // same peak. Gains also have their own fields in the state, while frequency and shape are read
    // from the band itself.
    std::vector<ParameterInfo<float>*> floats{
        bindFloat(*this, lowGainId(), &getGain<State, &State::lowGain>,
             &setGain<State, &State::low, &State::lowGain, &EqBand::makeLowShelf>),
        bindFloat(*this, midFreqId(), &getFrequency<State, &State::mid>,
             &setFrequency<State, &State::mid, &EqBand::makePeak>),
        bindFloat(*this, midGainId(), &getGain<State, &State::midGain>,
             &setGain<State, &State::mid, &State::midGain, &EqBand::makePeak>),
        bindFloat(*this, midQId(), &getShape<State, &State::mid>, &setShape<State, &State::mid, &EqBand::makePeak>),
        bindFloat(*this, highGainId(), &getGain<State, &State::highGain>,
             &setGain<State, &State::high, &State::highGain, &EqBand::makeHighShelf>),
    };
    registerParameters(String("ThreeBandEq"), &floats, nullptr, nullptr, nullptr);
    // An index is resolved by its position here, so reordering the entries changes which parameter
    // an index means.
    aliases = {lowGainId(), midFreqId(), midGainId(), midQId(), highGainId()};
}

ThreeBandEq::~ThreeBandEq()
{
    emitDestroyed();
}

unsigned ThreeBandEq::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t ThreeBandEq::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void ThreeBandEq::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // The bands hold twelve histories; further channels pass unchanged.
    const std::uint32_t count =
        std::min({s.channels, getChannelCount(), static_cast<std::uint32_t>(EqBand::channelCapacity)});
    // If the state was prepared for 2 channels and the element reports 6, count is 2 and the other
    // four keep their input.
    for (std::uint32_t c = 0; c < count; ++c)
    {
        // The bands work in place, each taking the output of the one before, with c selecting the
        // history that belongs to this channel.
        s.low.process(static_cast<int>(c), channels[c], frames);
        s.mid.process(static_cast<int>(c), channels[c], frames);
        s.high.process(static_cast<int>(c), channels[c], frames);
    }
}

} // namespace zeq
