/*
 * Delays some frequencies more than others by running each channel in place through a series of
 * all-pass sections that share one set of coefficients. Every process call works these out afresh
 * from the state's spread, stage count and, for order 2, frequency, then clears newly used
 * sections before they run. The section histories live in the state between calls. The parameter
 * ids are filled by table registration, which each id accessor triggers before it reads one.
 */
#include "engine/effects/misc/Dispersor.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned spreadParameterId = 0;
unsigned frequencyParameterId = 0;
unsigned orderParameterId = 0;
unsigned stagesParameterId = 0;

void registerDispersorTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    spreadParameterId = registry.registerFloat(
        ParameterDescription<float>(String("Spread"), 20.0f, {0.0f, 1000.0f}, Milliseconds, 6,
                                    boost::make_shared<LogMapper>(ParameterRange<float>{0.0f, 1000.0f}, 1.0)));
    ParameterDescription<float> frequency(String("Freq"), 40.0f, {0.0f, 20000.0f}, Hertz, 6,
                                          boost::make_shared<LogMapper>(ParameterRange<float>{0.0f, 20000.0f}, 20.0));
    frequency.displayName = String("Frequency");
    frequencyParameterId = registry.registerFloat(frequency);
    orderParameterId = registry.registerInt(ParameterDescription<int>(String("Order"), 1, {1, 2}));
    stagesParameterId = registry.registerInt(ParameterDescription<int>(String("Stages"), 64, {1, 64}));
}

using State = Dispersor::State;

// The stage count the chain can hold, whatever value reached the state.
std::int32_t usableStages(std::int32_t stages) noexcept
{
    // Keeps the count usable as a divisor and as an index bound: 0 becomes 1 and 100 becomes 64.
    return std::clamp<std::int32_t>(stages, 1, static_cast<std::int32_t>(Dispersor::firstOrderSections));
}

} // namespace

ZEQ_PARAMETER_TABLE(Dispersor, &registerDispersorTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool State::restartable() const
{
    // An exact type match, so a class derived from State does not inherit a restart that would
    // leave its own fields uncopied.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    first = from.first;
    second = from.second;
    spread = from.spread;
    frequency = from.frequency;
    order = from.order;
    stages = from.stages;
    // Comes after the banks are copied, because the copy brings the prototype's section histories
    // with it.
    reset();
    return true;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    reset();
}

void State::reset()
{
    for (FirstOrderBank& bank : first)
        for (AllpassFilter1& s : bank.sections)
            s.reset();
    for (SecondOrderBank& bank : second)
        for (AllpassFilter2& s : bank.sections)
            s.reset();
}

double State::spreadFrames() const noexcept
{
    // Milliseconds to samples: 20 ms at 48000 Hz gives 960. A negative, infinite or NaN product
    // becomes 0.
    const double s = static_cast<double>(spread) * static_cast<double>(getSampleRate()) * 0.001;
    return std::isfinite(s) && s > 0.0 ? s : 0.0;
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Dispersor::spreadId()
{
    registerParameterTables();
    return spreadParameterId;
}

unsigned Dispersor::frequencyId()
{
    registerParameterTables();
    return frequencyParameterId;
}

unsigned Dispersor::orderId()
{
    registerParameterTables();
    return orderParameterId;
}

unsigned Dispersor::stagesId()
{
    registerParameterTables();
    return stagesParameterId;
}

Dispersor::Dispersor(const String& name) : BasicProcessingElement(String("Dispersor"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::spread>(*this, spreadId()),
        bindStateField<State, float, &State::frequency>(*this, frequencyId()),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::order>(*this, orderId()),
        bindStateField<State, std::int32_t, &State::stages>(*this, stagesId()),
    };
    registerParameters(String("Dispersor"), &floats, nullptr, &ints, nullptr);
    aliases = {spreadId(), frequencyId(), orderId(), stagesId()};
}

Dispersor::~Dispersor()
{
    emitDestroyed();
}

unsigned Dispersor::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t Dispersor::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return 0;
    // With 960 samples of spread and 64 stages a section gets 16, so the tail is 2 * 64 * 16 =
    // 2048 frames. The factor stays 64 for fewer stages and for order 2; one stage gives 2 * 64 *
    // 961 = 123008.
    const double perSection = s->spreadFrames() / static_cast<double>(usableStages(s->stages)) + 1.0;
    const double tail = 2.0 * std::trunc(64.0 * perSection);
    // A length that does not fit a signed 32-bit count is returned as -1, since casting it would
    // be undefined.
    return tail < 2147483647.0 ? static_cast<std::int32_t>(tail) : -1;
}

void Dispersor::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr || frames == 0)
        return;
    const std::size_t count = std::min<std::size_t>(getChannelCount(), maxChannels);
    const std::int32_t stages = usableStages(s.stages);
    const double spread = s.spreadFrames();
    // An order other than 1 or 2 leaves the audio as it came.
    if (s.order == 1)
    {
        // The spread is shared out evenly and each section gets one sample more, so a zero spread
        // asks for 1 and not 0.
        const auto c = static_cast<float>(allpassCoefficient(spread / static_cast<double>(stages) + 1.0));
        for (std::size_t ch = 0; ch < count; ++ch)
        {
            State::FirstOrderBank& bank = s.first[ch];
            for (AllpassFilter1& section : bank.sections)
                section.setCoefficient(c);
            // Sections that were idle still hold the history of older audio. Going from 16 to 32
            // stages clears 16 to 31 before they run; going down clears nothing, and the dropped
            // sections are cleared when they return.
            for (std::int32_t k = bank.active; k < stages; ++k)
                bank.sections[static_cast<std::size_t>(k)].reset();
            bank.active = stages;
            for (std::int32_t k = 0; k < stages; ++k)
                bank.sections[static_cast<std::size_t>(k)].processBlock(channels[ch], frames);
        }
    }
    else if (s.order == 2)
    {
        // One second-order section stands for two stages, rounded up: 64 gives 32, 5 gives 3 and 1
        // gives 1, so n neither exceeds the bank nor reaches 0.
        const std::int32_t n = (stages + 1) / 2;
        const double width = spread / static_cast<double>(n) + 2.0;
        const double rate = static_cast<double>(s.getSampleRate());
        // Frequency as a fraction of the sample rate, 200 Hz at 48000 Hz being about 0.0042; the
        // test avoids a division by zero when no rate is set.
        const double f = rate > 0.0 ? static_cast<double>(s.frequency) / rate : 0.0;
        const std::pair<double, double> k = twoPoleResonatorCoefficients(f, width);
        for (std::size_t ch = 0; ch < count; ++ch)
        {
            State::SecondOrderBank& bank = s.second[ch];
            for (AllpassFilter2& section : bank.sections)
                section.setCoefficients(static_cast<float>(k.first), static_cast<float>(k.second));
            for (std::int32_t j = bank.active; j < n; ++j)
                bank.sections[static_cast<std::size_t>(j)].reset();
            bank.active = n;
            for (std::int32_t j = 0; j < n; ++j)
                bank.sections[static_cast<std::size_t>(j)].processBlock(channels[ch], frames);
        }
    }
}

} // namespace zeq
