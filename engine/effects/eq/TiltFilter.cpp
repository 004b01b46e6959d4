/*
 * Tilts the spectrum about a pivot frequency with one first-order shelf per channel, whose two
 * gains are reciprocals of each other. Setting a parameter stores the value and calls update,
 * which designs once and gives the same coefficients to all sections. The process call does no
 * design work and only runs the sections. Values set before the state is prepared are merely
 * stored, and prepare designs from them.
 */
#include "engine/effects/eq/TiltFilter.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/filterparams/FilterParameters.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned tiltParameterId = 0;

void registerTiltFilterTable()
{
    tiltParameterId =
        ParameterRegistry::instance().registerFloat(makeLabelledFloat("Tilt", nullptr, 0.0f, -6.0f, 6.0f, Decibels));
}

using State = TiltFilter::State;

// The highest pivot the design takes, as a fraction of the rate.
constexpr double highestPivot = 0.49;

// Taking the field as a template argument gives each parameter its own plain function, with no
// context pointer needed.
template <float State::*Field> float get(void*, const ElementState& s)
{
    return static_cast<const State&>(s).*Field;
}

template <float State::*Field> void set(void*, ElementState& s, float v)
{
    State& state = static_cast<State&>(s);
    state.*Field = v;
    state.update();
}

} // namespace

ZEQ_PARAMETER_TABLE(TiltFilter, &registerTiltFilterTable);

// ----- state -------------------------------------------------------------------------------------------

void TiltFilter::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    reset();
    // Follows the base class call because update returns early unless the state counts as prepared
    // and has a positive rate.
    update();
}

void TiltFilter::State::reset()
{
    for (OnePoleSection& s : sections)
        s.reset();
}

ElementState* TiltFilter::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool TiltFilter::State::restartable() const
{
    return typeid(*this) == typeid(TiltFilter::State);
}

bool TiltFilter::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const TiltFilter::State&>(prototype));
}

void TiltFilter::State::update() noexcept
{
    if (!isPrepared())
        return;
    const float rate = getSampleRate();
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (!(rate > 0.0f))
        return;
    const OnePoleCoeffs c = design(pivot, tilt, rate);
    for (OnePoleSection& s : sections)
        s.setCoefficients(c);
}

// ----- element -----------------------------------------------------------------------------------------

OnePoleCoeffs TiltFilter::design(float pivot, float tiltDb, float sampleRate) noexcept
{
    // Converts dB to an amplitude factor: a tilt of 6 gives 10^0.3, about 1.995, so the shelf gets
    // gains of about 0.501 and 1.995. A tilt of -6 swaps the two.
    const float g = std::pow(10.0f, tiltDb * 0.05f);
    // A tilt of 0 gives exactly 1, and default coefficients are returned without looking at pivot
    // or rate.
    if (g == 1.0f)
        return OnePoleCoeffs{};
    double x = static_cast<double>(pivot) / static_cast<double>(sampleRate);
    // At 48000 Hz a pivot of 12000 Hz gives 0.25 and is kept. At 32000 Hz a pivot of 20000 Hz
    // gives 0.625, beyond Nyquist, and becomes 0.49. The negated test sends NaN the same way.
    if (!(x < 0.5))
        x = highestPivot;
    return OnePoleSection::makeShelf(x, 1.0 / static_cast<double>(g), static_cast<double>(g));
}

unsigned TiltFilter::tiltId()
{
    registerParameterTables();
    return tiltParameterId;
}

TiltFilter::TiltFilter(const String& name) : BasicProcessingElement(String("Tilt"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("Tilt"));
    // The pivot uses the shared filter frequency parameter, so its id is looked up and not
    // registered by this table.
    const unsigned freqId = filterParameterIds()[FilterFreq];
    std::vector<ParameterInfo<float>*> floats{
        bindFloat(*this, tiltParameterId, &get<&State::tilt>, &set<&State::tilt>),
        bindFloat(*this, freqId, &get<&State::pivot>, &set<&State::pivot>),
    };
    registerParameters(String("TiltFilter"), &floats, nullptr, nullptr, nullptr);
    aliases = {tiltParameterId, freqId};
}

TiltFilter::~TiltFilter()
{
    emitDestroyed();
}

unsigned TiltFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t TiltFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void TiltFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // Channels past maxChannels are left as they came in.
    const std::uint32_t count = std::min<std::uint32_t>(getChannelCount(), maxChannels);
    for (std::uint32_t c = 0; c < count; ++c)
        s.sections[c].process(channels[c], frames);
}

} // namespace zeq
