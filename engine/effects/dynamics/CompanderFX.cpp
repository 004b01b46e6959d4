/*
 * Encodes or decodes each channel in place, one sample at a time, with either a three-band or a
 * sliding-band noise-reduction unit. Every channel slot holds all four units, and the mode and
 * type in the state pick the one that runs. prepare has to come first: it gives the units their
 * rate and records how many slots are ready, and process goes no further than that count. A slot
 * whose output stops being finite is restarted without touching the other channels.
 */
#include "engine/effects/dynamics/CompanderFX.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

std::array<unsigned, 2> companderIds{};

void registerCompanderTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // Position 0 is the mode and position 1 the type; the constructor and the generic indices both
    // rely on that. The defaults, 0 and 1, match those of a fresh State, and the list positions
    // are the numbers process compares against.
    companderIds = {
        r.registerInt(makeNamedListDescription("CompanderMode", 0, {"Encoder", "Decoder"})),
        r.registerInt(makeNamedListDescription("CompanderType", 1, {"Dolby A", "Dolby B"})),
    };
}

using State = CompanderFX::State;

// Calls step once per sample and in order, which the units need because they carry state from one
// sample to the next. The work is done in double and only the stored result is narrowed to float.
template <typename Step> void eachSample(float* buffer, unsigned frames, Step step)
{
    for (unsigned i = 0; i < frames; ++i)
        buffer[i] = static_cast<float>(step(static_cast<double>(buffer[i])));
}

// A unit that has run away (a solve that did not converge on some input) starts again from rest.
void restart(State::Slot& slot, double rate)
{
    slot.slidingEncoder.setSampleRate(rate);
    slot.slidingDecoder.setSampleRate(rate);
    slot.bandEncoder.setSampleRate(rate);
    slot.bandDecoder.setSampleRate(rate);
    // The previous outputs are cleared by hand because State::reset leaves them. The three-band
    // decoder starts its next solve from bandDecoded, so a value left over from a runaway would be
    // carried into the following samples.
    slot.slidingEncoder.lastSolution = 0.0;
    slot.slidingDecoder.lastSolution = 0.0;
    slot.bandDecoded = 0.0;
}

} // namespace

ZEQ_PARAMETER_TABLE(CompanderFX, &registerCompanderTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* CompanderFX::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool CompanderFX::State::restartable() const
{
    // Compares the exact type, so a class derived from this state does not report itself
    // restartable through a copy that knows only these fields.
    return typeid(*this) == typeid(CompanderFX::State);
}

bool CompanderFX::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

void CompanderFX::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Cleared before the rate is checked: with a zero, negative or NaN rate no slot counts as
    // ready, and process then leaves the audio as it is.
    preparedSlots = 0;
    if (!(sampleRate > 0.0f))
        return;
    // With 16 channels on the bus, 12 slots are set up and the last four channels pass through.
    const std::size_t count = std::min<std::size_t>(getBusChannelCount(0), slotCount);
    preparedSlots = static_cast<std::uint32_t>(count);
    const double rate = static_cast<double>(sampleRate);
    for (std::size_t c = 0; c < count; ++c)
    {
        Slot& slot = slots[c];
        slot.slidingEncoder.setSampleRate(rate);
        slot.slidingDecoder.setSampleRate(rate);
        slot.bandEncoder.setSampleRate(rate);
        slot.bandDecoder.setSampleRate(rate);
    }
    // Must follow the assignment of preparedSlots, which bounds the loop in reset.
    reset();
}

void CompanderFX::State::reset()
{
    for (std::size_t c = 0; c < preparedSlots; ++c)
    {
        Slot& slot = slots[c];
        slot.slidingEncoder.reset();
        slot.slidingDecoder.reset();
        slot.bandEncoder.reset();
        slot.bandDecoder.reset();
    }
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 2>& CompanderFX::ids()
{
    registerParameterTables();
    return companderIds;
}

CompanderFX::CompanderFX(const String& name) : BasicProcessingElement(String("CompanderFX"), name)
{
    setDisplayType(String("Compander"));
    setStates(new State(this), new State(this));
    const std::array<unsigned, 2>& id = ids();
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::mode>(*this, id[0]),
        bindStateField<State, std::int32_t, &State::type>(*this, id[1]),
    };
    registerParameters(String("CompanderFX"), nullptr, nullptr, &ints, nullptr);
}

CompanderFX::~CompanderFX()
{
    emitDestroyed();
}

unsigned CompanderFX::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, ids());
}

void CompanderFX::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                          bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    const bool encoding = s.mode == 0;
    const bool decoding = s.mode == 1;
    const bool band = s.type == 0;
    const bool sliding = s.type == 1;
    // Any other mode or type number leaves the buffers untouched, and the branches below can then
    // treat a plain else as the remaining choice.
    if (!(encoding || decoding) || !(band || sliding))
        return;
    // The units are set up for the channels bus 0 had at prepare.
    const std::uint32_t count = std::min(getChannelCount(), s.preparedSlots);
    silenceNonFinite(channels, count, frames);
    for (std::uint32_t c = 0; c < count; ++c)
    {
        State::Slot& slot = s.slots[c];
        float* buffer = channels[c];
        if (encoding && band)
            eachSample(buffer, frames,
                       [&](double x)
                       {
                           // This unit takes two calls per sample, encode for the output and then
                           // commit; the other three paths make a single call.
                           const double y = slot.bandEncoder.encode(x);
                           slot.bandEncoder.commit();
                           return y;
                       });
        else if (encoding)
            eachSample(buffer, frames, [&](double x) { return slot.slidingEncoder.encode(x); });
        else if (band)
            eachSample(buffer, frames,
                       [&](double x) { return slot.bandDecoder.decode(x, slot.bandDecoded); });
        else
            eachSample(buffer, frames, [&](double x) { return slot.slidingDecoder.decode(x); });
        // The input was cleaned above, so a value that is not finite here came out of the unit
        // itself. It is replaced by 0, and only this channel's slot starts again.
        if (vecZeroNonFinite(frames, buffer))
            restart(slot, static_cast<double>(getSampleRate()));
    }
}

} // namespace zeq
