/*
 * Puts a granular pitch-shifting core behind five parameters and blends its output with the
 * untouched input. Detune, fine tune, quantize and grain size reach the core through
 * State::updateCore, which turns them into a ratio and a grain length in samples; the mix is read
 * straight from the state for each block. State::prepare sizes the core's buffers from sample
 * rate, block size and channel count, and State::restartFrom reuses them only while those sizes
 * still match. Rendering shifts an arena copy of the bus, so the dry signal is still in place for
 * the mix.
 */
#include "engine/effects/pitch/Shifter.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// registerShifterTable fills these positions and the Shifter constructor binds by them, so a
// change of order has to be made in both.
std::array<unsigned, 5> ids{};

// The extremes of the parameter ranges, which bound how many grains can sound at once.
constexpr float shortestGrainMs = 10.0f;
// Both limits also form the range of GrainSize, so widening that range enlarges the reserved grain
// room with it.
constexpr float longestGrainMs = 60.0f;

ParameterDescription<float> floatRow(const char* name, float value, float low, float high, ParameterUnit unit,
                                     const char* display)
{
    ParameterDescription<float> d(String(name), value, {low, high}, unit, 0, {}, false, false, 32);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

void registerShifterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[0] = r.registerFloat(floatRow("Detune", 0.0f, -12.0f, 12.0f, Semitones, nullptr));
    ids[1] = r.registerFloat(floatRow("FineTune", 0.0f, -100.0f, 100.0f, Cents, "Fine Tune"));
    ParameterDescription<bool> quantize(String("QuantizeTune"), false);
    quantize.displayName = String("Quantize");
    ids[2] = r.registerBool(quantize);
    ids[3] = r.registerFloat(floatRow("GrainSize", 20.0f, shortestGrainMs, longestGrainMs, Milliseconds, "Window Size"));
    ids[4] = r.registerFloat(floatRow("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent, nullptr));
}

using State = Shifter::State;

// A free function taking the state, the form bindUpdating passes on as a template argument.
void updateCore(State& state)
{
    state.updateCore();
}

template <typename T, T State::*Field> ParameterInfo<T>* bindUpdating(Element& element, unsigned id)
{
    return bindStateFieldThen<T, Field, &updateCore>(element, id);
}

// The core's bound on delays and its grain room at a rate.
std::uint32_t coreDelayAt(float sampleRate)
{
    // A zero, negative or non-finite rate counts as 0, which keeps NaN and infinity away from the
    // integer cast. The core raises a bound of 0 to 1; at 48000 the bound is 12000 samples.
    const double rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 0.0;
    return static_cast<std::uint32_t>(std::floor(0.25 * rate));
}

std::uint32_t grainRoomAt(float sampleRate)
{
    const double rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 0.0;
    const float shortest = static_cast<float>(shortestGrainMs * rate * 0.001);
    const float longest = static_cast<float>(longestGrainMs * rate * 0.001);
    // 0.5 and 2 are the ratios at the ends of the octave that ratioFor allows either way.
    return ShifterCore::roomForGrains(shortest, longest, 0.5f, 2.0f);
}

} // namespace

ZEQ_PARAMETER_TABLE(Shifter, &registerShifterTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) State(*this);
    // The defaulted copy constructor brings the source's arena pointer along, so it is replaced
    // here, before prepare hands it to the core.
    if (copy != nullptr)
        copy->arena = &storage; // its cores are made there when it is prepared
    return copy;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype never renders: it holds no lines, so its clones copy none.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    // restartFrom passes the same four sizes to fits, including the block size raised to at least
    // 1; the two calls must stay in step.
    core.prepare(getBusChannelCount(0), static_cast<std::uint32_t>(std::max(blockSize, 1)),
                 coreDelayAt(sampleRate), grainRoomAt(sampleRate), arena);
    updateCore();
}

bool State::restartable() const
{
    // An exact type match, not a cast: a derived state could hold fields that restartFrom does not
    // copy.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // Each refusal comes before the first write, so a false result leaves the values and the core
    // as they were. The prototype passed in must itself be a State, as the static_cast below does
    // not check it.
    if (element == nullptr || element->getPrototypeState() == this)
        return false;
    const float rate = getSampleRate();
    if (!core.fits(getBusChannelCount(0), static_cast<std::uint32_t>(std::max(getBlockSize(), 1)),
                   coreDelayAt(rate), grainRoomAt(rate)))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    detune = from.detune;
    fineTune = from.fineTune;
    quantize = from.quantize;
    grainSize = from.grainSize;
    mix = from.mix;
    core.restartFrom(from.core);
    // Derives ratio and grain length again from the copied values at this state's own sample rate,
    // replacing what the core just took from the prototype's core.
    updateCore();
    return true;
}

void State::reset()
{
    core.reset();
}

void State::updateCore()
{
    if (!isPrepared())
        return;
    core.setRatio(ratioFor(detune, fineTune, quantize));
    // Milliseconds to samples: a grain size of 20 at 48000 gives 960.
    core.setGrainLength(static_cast<float>(static_cast<double>(grainSize) * getSampleRate() * 0.001));
}

// ----- element -----------------------------------------------------------------------------------------

float Shifter::ratioFor(float detune, float fineTune, bool quantize) noexcept
{
    float a = detune;
    // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2.
    if (quantize)
        a = std::floor(a + 0.5f);
    float b = a + fineTune * 0.01f;
    // NaN is caught first because clamp would let it through. A detune of 6.6 with quantize and 50
    // cents gives 7 + 0.5 = 7.5 semitones, a ratio of about 1.54; 12 with 100 cents is held to 12,
    // a ratio of 2.
    b = std::isnan(b) ? 0.0f : std::clamp(b, -12.0f, 12.0f);
    return static_cast<float>(std::exp2(static_cast<double>(b) / 12.0));
}

const std::array<unsigned, 5>& Shifter::parameterIds()
{
    // Registration has to run before the ids are read, since they are zero until then.
    registerParameterTables();
    return ids;
}

Shifter::Shifter(const String& name) : BasicProcessingElement(String("Shifter"), name)
{
    setDisplayType(String("Shifter"));
    setStates(new State(this), new State(this));
    const auto& p = parameterIds();
    // Mix has the plain binding because no core setting depends on it.
    std::vector<ParameterInfo<float>*> floats{
        bindUpdating<float, &State::detune>(*this, p[0]),
        bindUpdating<float, &State::fineTune>(*this, p[1]),
        bindUpdating<float, &State::grainSize>(*this, p[3]),
        bindStateField<State, float, &State::mix>(*this, p[4]),
    };
    std::vector<ParameterInfo<bool>*> bools{bindUpdating<bool, &State::quantize>(*this, p[2])};
    registerParameters(String("Shifter"), &floats, &bools, nullptr, nullptr);
}

Shifter::~Shifter()
{
    emitDestroyed();
}

unsigned Shifter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, parameterIds());
}

std::int32_t Shifter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void Shifter::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                      bool&)
{
    State& s = static_cast<State&>(state);
    ScopedArenaMark mark(context.getRenderArena());
    // The copy is as wide as the core, not the bus. If it cannot be made, the bus keeps its dry
    // input.
    float** shifted = copyForCore(context.getRenderArena(), s.core, channels, getChannelCount(), frames);
    if (shifted == nullptr)
        return;
    // Bus channels beyond the core's width are left unmixed at full level.
    const std::uint32_t count = std::min(getChannelCount(), s.core.getChannelCount());
    s.core.process(shifted, frames);
    // Mix 0 to 1 covers a quarter circle, so the squares of the two gains add up to 1: a mix of
    // 0.5 gives about 0.707 for both.
    const double angle = static_cast<double>(s.mix) * 1.5707963267948966;
    const auto dry = static_cast<float>(std::cos(angle));
    const auto wet = static_cast<float>(std::sin(angle));
    for (std::uint32_t c = 0; c < count; ++c)
    {
        float* x = channels[c];
        const float* y = shifted[c];
        for (unsigned k = 0; k < frames; ++k)
            x[k] = x[k] * dry + y[k] * wet;
    }
}

} // namespace zeq
