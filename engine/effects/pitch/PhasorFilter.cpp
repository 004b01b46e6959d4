/*
 * Runs each channel through the same feedback all-pass chain as the Phasor, but with a break
 * frequency that stays fixed within a block instead of being swept. Starting or releasing a voice
 * stores the event's key in the render state. For each block, process combines that key with the
 * frequency, key tracking and spread into one frequency per channel, turns it into a chain
 * coefficient and filters the buffers in place. The channels are sized in prepare, and without
 * them the audio passes unchanged.
 */
#include "engine/effects/pitch/PhasorFilter.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/pitch/Phasor.h"
#include "engine/elements/ParameterTables.h"
#include "engine/filterparams/FilterParameters.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

// Six of these are filled by the registration below. The KeyTracking entry belongs to the shared
// filter parameters and is filled in by parameterIds.
std::array<unsigned, 7> ids{};
enum Local : std::size_t
{
    FreqId,
    DepthId,
    FeedbackId,
    SpreadId,
    OrderId,
    KeyTrackingId,
    CutoffModeId
};

void registerPhasorFilterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> freq(String("Freq"), 1000.0f, {20.0f, 20000.0f}, Hertz, 7,
                                     boost::make_shared<LogMapper>(ParameterRange<float>{20.0f, 20000.0f}, 0.0),
                                     false, false, 32);
    freq.formatter = [](const ParameterOwner*, float hz) { return Phasor::frequencyText(hz); };
    freq.parser = [](const ParameterOwner*, const String& text, float& hz)
    { return Phasor::parseFrequencyText(text, hz); };
    ids[FreqId] = r.registerFloat(freq);
    ids[FeedbackId] = r.registerFloat(
        ParameterDescription<float>(String("Feedback"), 0.7f, {-0.99f, 0.99f}, NormalizedPercent, 0, {}, false, false, 32));
    ids[DepthId] = r.registerFloat(
        ParameterDescription<float>(String("Depth"), 1.0f, {0.0f, 1.0f}, NormalizedPercent, 0, {}, false, false, 32));
    // In semitones, unlike the Phasor's spread, which is a share of the LFO cycle.
    ids[SpreadId] = r.registerFloat(
        ParameterDescription<float>(String("Spread"), 0.0f, {-12.0f, 12.0f}, Semitones, 0, {}, false, false, 32));
    // The upper limit matches PhasorChain::mostNotches; process leaves the audio dry for larger
    // values.
    ids[OrderId] = r.registerInt(ParameterDescription<int>(String("Order"), 3, ParameterRange<int>{1, 12}));
    ids[CutoffModeId] = r.registerInt(makeNamedListDescription("CutoffMode", 0, {"Default", "Symmetric"}));
}

using State = PhasorFilter::State;

} // namespace

ZEQ_PARAMETER_TABLE(PhasorFilter, &registerPhasorFilterTable);

// ----- state -------------------------------------------------------------------------------------------

// A clone starts at key 60 and builds its channels when it is prepared.
State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), freq(other.freq), depth(other.depth), feedback(other.feedback),
      spread(other.spread), keyTracking(other.keyTracking), key(60.0f), order(other.order),
      cutoffMode(other.cutoffMode), channels(arena)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool State::restartable() const
{
    // The exact type is required, since restartFrom rebuilds the object as a plain State.
    return typeid(*this) == typeid(State);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool State::restartFrom(const ElementState& prototype)
{
    // Construction goes through the clone constructor, so the key is back at 60 afterwards. The
    // arena is null because the channels kept are the ones this state already has.
    return restartKeepingRecords<&State::channels>(
        *this, getBusChannelCount(0),
        [&prototype](State* where)
        { return std::construct_at(where, static_cast<const State&>(prototype), nullptr); });
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state holds values alone and gets no channels.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    channels.resize(getBusChannelCount(0));
    reset();
}

void State::reset()
{
    for (PhasorChain& c : channels)
        c.clearSections();
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 7>& PhasorFilter::parameterIds()
{
    registerParameterTables();
    // Key tracking has one id for all elements that use the shared filter parameters, so it is
    // looked up and not registered again. The tables must be registered before either array is
    // read.
    ids[KeyTrackingId] = filterParameterIds()[FilterKeyTracking];
    return ids;
}

PhasorFilter::PhasorFilter(const String& name) : BasicProcessingElement(String("PhasorFilter"), name)
{
    setDisplayType(String("Phasor Filter"));
    setStates(new State(this), new State(this));
    const auto& p = parameterIds();
    // These fields are plain values with nothing derived from them stored in the state: process
    // computes frequencies and coefficients from them on every call, so a change is heard from the
    // next block.
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::freq>(*this, p[FreqId]),
        bindStateField<State, float, &State::depth>(*this, p[DepthId]),
        bindStateField<State, float, &State::feedback>(*this, p[FeedbackId]),
        bindStateField<State, float, &State::spread>(*this, p[SpreadId]),
        bindStateField<State, float, &State::keyTracking>(*this, p[KeyTrackingId]),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::order>(*this, p[OrderId]),
        bindStateField<State, std::int32_t, &State::cutoffMode>(*this, p[CutoffModeId]),
    };
    registerParameters(String("PhasorFilter"), &floats, nullptr, &ints, nullptr);
}

PhasorFilter::~PhasorFilter()
{
    emitDestroyed();
}

unsigned PhasorFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, parameterIds());
}

void PhasorFilter::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    // The key is kept per render state and not in the shared values. With no state for this
    // context there is nothing to store it in, and the event has no further effect here.
    if (ProcessingElementState* state = renderStateFor(context))
        static_cast<State&>(*state).key = static_cast<float>(event.data1);
}

void PhasorFilter::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    // The release event's key replaces the one from the start, so a release that carries another
    // key moves the frequency.
    if (ProcessingElementState* state = renderStateFor(context))
        static_cast<State&>(*state).key = static_cast<float>(event.data1);
}

std::int32_t PhasorFilter::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    // The comparison is negated so that a NaN feedback also returns -1, like any feedback of 0.9
    // or more in either direction.
    if (s == nullptr || !(std::fabs(s->feedback) < 0.9f))
        return -1;
    return tailTenthOfSecond(getSampleRate());
}

// Key tracking is relative to key 60, and the spread is added in semitones. With freq 1000, key 72
// and tracking 1 the base is 2000 Hz; a spread of 12 over two channels then raises channel 1 by 6
// semitones, to about 2828 Hz. Dividing by the count means that the last channel stays short of
// the full spread. The logarithm needs a freq above 0, and the parameter range starts at 20 Hz.
float PhasorFilter::channelFrequency(float freq, float key, float keyTracking, float spread, std::size_t k,
                                     std::size_t count) noexcept
{
    const float tracking = std::exp2((key - 60.0f) * keyTracking / 12.0f);
    const float semitones = static_cast<float>(k) * spread / static_cast<float>(count == 0 ? 1 : count) +
                            12.0f * std::log2(tracking * freq / 440.0f);
    return 440.0f * std::exp2(semitones / 12.0f);
}

// The two modes differ in whether the order moves the break frequency. At 48000 Hz, 1000 Hz and
// order 3, Default gives 16 and thus a coefficient of -15/17, about -0.882. Symmetric gives 48 /
// pi = 15.28 and about -0.877 whatever the order, which puts each section's 90 degree point close
// to the given frequency.
float PhasorFilter::chainParameter(float sampleRate, float frequency, std::int32_t order, std::int32_t mode) noexcept
{
    if (mode == Default)
        return sampleRate / (static_cast<float>(order) * frequency);
    if (mode == Symmetric)
        return static_cast<float>(static_cast<double>(sampleRate / frequency) * (1.0 / 3.141592653589793));
    // Any other mode yields 0, which coefficientFor turns into a coefficient of 1.
    return 0.0f;
}

void PhasorFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    const std::size_t count = std::min<std::size_t>(getChannelCount(), s.channels.size());
    // Checking the order here protects both the division in chainParameter, where 0 would divide
    // by zero, and the section array, which holds two sections for each of 12 notches.
    if (buffers == nullptr || frames == 0 || count == 0 || s.order < 1 || s.order > PhasorChain::mostNotches)
        return;
    const float sr = getSampleRate();
    // Equal-power mix: the squares of dry and wet add up to 1 at every depth.
    const float dry = 1.0f / std::sqrt(1.0f + s.depth * s.depth);
    const float wet = s.depth * dry;
    for (std::size_t k = 0; k < count; ++k)
    {
        // Computed once per channel and block, so a new key or value takes effect at a block
        // boundary. The spread is divided by the element's channel count, even if the state has
        // fewer channels to process.
        const float f = channelFrequency(s.freq, s.key, s.keyTracking, s.spread, k, getChannelCount());
        const float c = PhasorChain::coefficientFor(chainParameter(sr, f, s.order, s.cutoffMode));
        PhasorChain& chain = s.channels[k];
        float* x = buffers[k];
        for (unsigned i = 0; i < frames; ++i)
        {
            // The buffer is overwritten in place, so the input is saved for both the dry part and
            // the chain.
            const float in = x[i];
            x[i] = dry * in + wet * chain.step(in, s.feedback, c, s.order);
        }
    }
}

} // namespace zeq
