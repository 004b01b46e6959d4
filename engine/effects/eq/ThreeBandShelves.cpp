/*
 * Turns three gains and two transition frequencies into one filter design per process call and
 * runs it on each channel. The parameters are bound straight to state fields, so a changed value
 * has no effect on the sections until the next process call designs from it. The sections carry
 * coefficients and history from call to call. Their number is set in prepare, which therefore has
 * to run before any channel is filtered.
 */
#include "engine/effects/eq/ThreeBandShelves.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

struct Ids
{
    unsigned freqLowMid = 0, freqMidHigh = 0, gainLow = 0, gainMid = 0, gainHigh = 0;
} ids;

// On a logarithmic scale equal steps are equal frequency ratios: the middle of 20 to 1000 Hz lies
// near 141 Hz, against 510 Hz on a linear one.
boost::shared_ptr<ParameterMapper> logOver(float minimum, float maximum)
{
    return boost::make_shared<LogMapper>(ParameterRange<float>{minimum, maximum}, 0.0);
}

void registerThreeBandShelvesTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // This range ends at 1000 Hz and the next starts at 2000 Hz, so values within their ranges
    // keep the lower transition below the upper one.
    ids.freqLowMid = r.registerFloat(
        makeLabelledFloat("FreqLowMid", "Low/Mid Freq", 200.0f, 20.0f, 1000.0f, Hertz, 7, logOver(20.0f, 1000.0f)));
    ids.freqMidHigh = r.registerFloat(makeLabelledFloat("FreqMidHigh", "Mid/High Freq", 4000.0f, 2000.0f, 20000.0f,
                                                        Hertz, 7, logOver(2000.0f, 20000.0f)));
    ids.gainLow = r.registerFloat(makeLabelledFloat("GainLow", "Gain Low", 0.0f, -24.0f, 24.0f, Decibels));
    ids.gainMid = r.registerFloat(makeLabelledFloat("GainMid", "Gain Mid", 0.0f, -24.0f, 24.0f, Decibels));
    ids.gainHigh = r.registerFloat(makeLabelledFloat("GainHigh", "Gain High", 0.0f, -24.0f, 24.0f, Decibels));
}

using State = ThreeBandShelves::State;

} // namespace

ZEQ_PARAMETER_TABLE(ThreeBandShelves, &registerThreeBandShelvesTable);

// ----- state -------------------------------------------------------------------------------------------

ThreeBandShelves::State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), sections(arena), gainLow(other.gainLow), gainMid(other.gainMid),
      gainHigh(other.gainHigh), freqLowMid(other.freqLowMid), freqMidHigh(other.freqMidHigh)
{
    // The list was constructed on the arena, so this resize draws its storage from there. The loop
    // goes by the size of this list and writes only to elements it has.
    sections.resize(other.sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i)
        sections[i] = other.sections[i];
}

ElementState* ThreeBandShelves::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool ThreeBandShelves::State::restartable() const
{
    return typeid(*this) == typeid(ThreeBandShelves::State);
}

// The values and the records a clone copies, in this state's own storage, then prepared.
bool ThreeBandShelves::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const ThreeBandShelves::State&>(prototype);
    // The check comes before any value is written, so a refusal leaves the settings and sections
    // of this state as they were.
    if (!recordsFit(sections, from.sections))
        return false;
    restartValuesFrom(from);
    gainLow = from.gainLow;
    gainMid = from.gainMid;
    gainHigh = from.gainHigh;
    freqLowMid = from.freqLowMid;
    freqMidHigh = from.freqMidHigh;
    copyRecordsInPlace(sections, from.sections);
    // Comes last because prepare resizes the list to the channel count of bus 0 and has to act on
    // the copied records.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void ThreeBandShelves::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // A bus of 6 channels gets 6 sections, one of 16 gets 12.
    sections.resize(std::min(getBusChannelCount(0), maxChannels));
}

void ThreeBandShelves::State::reset()
{
    // The list keeps its size, so processing can go on without another prepare.
    for (SmoothedBiquad& s : sections)
        s.reset();
}

// ----- element -----------------------------------------------------------------------------------------

ThreeBandShelves::ThreeBandShelves(const String& name) : BasicProcessingElement(String("ThreeBandShelves"), name)
{
    // Must precede the bindings below, which read the ids directly and would otherwise find zeros.
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("3 Band Shelf"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::freqLowMid>(*this, ids.freqLowMid),
        bindStateField<State, float, &State::freqMidHigh>(*this, ids.freqMidHigh),
        bindStateField<State, float, &State::gainLow>(*this, ids.gainLow),
        bindStateField<State, float, &State::gainMid>(*this, ids.gainMid),
        bindStateField<State, float, &State::gainHigh>(*this, ids.gainHigh),
    };
    registerParameters(String("ThreeBandShelves"), &floats, nullptr, nullptr, nullptr);
    // Gains and transitions alternate from low to high, unlike the binding order above. The
    // position decides which parameter a generic index reaches.
    aliases = {ids.gainLow, ids.freqLowMid, ids.gainMid, ids.freqMidHigh, ids.gainHigh};
}

ThreeBandShelves::~ThreeBandShelves()
{
    emitDestroyed();
}

unsigned ThreeBandShelves::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t ThreeBandShelves::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

BiquadCoeffs ThreeBandShelves::design(const State& s, float sampleRate) noexcept
{
    // The design takes frequencies as fractions of the rate: at 48000 Hz, 200 Hz becomes about
    // 0.00417 and 4000 Hz about 0.0833. The products are formed in single precision and widened
    // afterwards.
    const float step = 1.0f / sampleRate;
    const double f1 = static_cast<double>(step * s.freqLowMid);
    const double f2 = static_cast<double>(step * s.freqMidHigh);
    return BiquadCoeffs::makeDualShelf(s.gainLow, s.gainMid, s.gainHigh, f1, f2);
}

void ThreeBandShelves::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                               bool&)
{
    State& s = static_cast<State&>(state);
    const float rate = s.getSampleRate();
    // The negated comparison also refuses a NaN rate. A rate of 0 would make the division in
    // design infinite.
    if (channels == nullptr || !(rate > 0.0f))
        return;
    const BiquadCoeffs coeffs = design(s, rate);
    // Bounded by both counts: channels without a section pass unchanged, and sections without a
    // channel are not run.
    const std::size_t count = std::min<std::size_t>(s.sections.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        // Coefficients are handed over on every call, changed or not, as nothing here records
        // whether a setting moved.
        s.sections[c].setCoefficients(coeffs);
        s.sections[c].process(channels[c], frames);
    }
}

} // namespace zeq
