/*
 * Shapes each sample through a weighted sum of sines whose weights fall as a power of the term's
 * number. The gains and the shape live in the render state, which a clone or a restart copies,
 * while the number of terms and the oversampling exponent are read from the element at process
 * time. Each block derives its gains and weights once, then hands a kernel to runOversampled,
 * which runs it in place or at the raised rate. The oversamplers must be sized by prepare first,
 * because process handles no more channels than they cover.
 */
#include "engine/effects/drive/SineShaper.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct SineShaperIds
{
    unsigned inputGain = 0, outputGain = 0, shape = 0, numHarmonics = 0, oversampling = 0;
};

SineShaperIds ids;

ParameterDescription<float> plain(const char* name, const char* displayName, float minimum, float maximum)
{
    ParameterDescription<float> d(String(name), 0.0f, ParameterRange<float>{minimum, maximum}, NoUnit);
    d.displayName = String(displayName);
    return d;
}

void registerSineShaperTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.inputGain = r.registerFloat(plain("InputGain", "Input Gain", -20.0f, 20.0f));
    ids.outputGain = r.registerFloat(plain("OutputGain", "Output Gain", -20.0f, 20.0f));
    ids.shape = r.registerFloat(plain("Shape", "Shape", -1.0f, 1.0f));
    ids.numHarmonics = r.registerInt(ParameterDescription<int>(
        String("NumHarmonics"), 3, ParameterRange<int>{1, SineShaper::maxTerms}, NoUnit, 0, false, true));
    ids.oversampling = r.registerInt(makeOversamplingDescription());
}

// Runs the registration before handing out the ids, so the static getters can be called before a
// SineShaper has been constructed.
const SineShaperIds& sineShaperIds()
{
    registerParameterTables();
    return ids;
}

using State = SineShaper::State;

constexpr float pi = 3.1415927f;

// Replaces each sample by its unnormalised sine sum; the caller divides by the weights' sum. With
// weights 1, 0.5 and 0.333, a sample of 0.5 gives 1 + 0 - 0.333 = 0.667, since the second sine is
// zero at that point and the third is at its minimum.
void shape(float* x, std::uint32_t n, const float* weights, int terms) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float s = x[i];
        float y = 0.0f;
        for (int k = 1; k <= terms; ++k)
            y += weights[k - 1] * std::sin(static_cast<float>(k) * pi * s);
        x[i] = y;
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(SineShaper, &registerSineShaperTable);

unsigned SineShaper::inputGainId()
{
    return sineShaperIds().inputGain;
}

unsigned SineShaper::outputGainId()
{
    return sineShaperIds().outputGain;
}

unsigned SineShaper::shapeId()
{
    return sineShaperIds().shape;
}

unsigned SineShaper::numHarmonicsId()
{
    return sineShaperIds().numHarmonics;
}

unsigned SineShaper::oversamplingId()
{
    return sineShaperIds().oversampling;
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), inputGain(other.inputGain), outputGain(other.outputGain), shape(other.shape),
      oversamplers(arena)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    oversamplers.resize(getBusChannelCount(0));
    // Entries that survive the resize keep their histories, so they are cleared here before the
    // new stream starts.
    reset();
}

void State::reset()
{
    oversamplers.reset();
}

// The exact type is compared, so a class derived from State does not count as restartable through
// this method, which would know nothing of added fields.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // The oversamplers are renewed before any value is copied: when there are too few of them, the
    // state is still as it was and the caller gets false.
    if (!oversamplers.renew(getBusChannelCount(0)))
        return false;
    restartValuesFrom(from);
    inputGain = from.inputGain;
    outputGain = from.outputGain;
    shape = from.shape;
    reset();
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

struct SineShaper::Access
{
    static SineShaper& of(void* c) { return *static_cast<SineShaper*>(c); }
    // The count and the oversampling go through the element itself, so a new value is seen by the
    // next process call of each state, with no copy in State to update.
    static int getCount(void* c, const ParameterOwner&) { return of(c).numTerms; }
    static void setCount(void* c, int value) { of(c).numTerms = value; }
    static int getOversampling(void* c, const ParameterOwner&) { return of(c).oversampling; }
    static void setOversampling(void* c, int value) { of(c).oversampling = value; }
};

SineShaper::SineShaper(const String& name) : BasicProcessingElement(String("SineShaper"), name)
{
    setStates(new State(this), new State(this));
    const SineShaperIds& t = sineShaperIds();
    using A = Access;
    std::vector<ParameterInfo<float>*> floats{bindStateField<State, float, &State::inputGain>(*this, t.inputGain),
                                              bindStateField<State, float, &State::outputGain>(*this, t.outputGain),
                                              bindStateField<State, float, &State::shape>(*this, t.shape)};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.numHarmonics, ParameterGetter<int>(this, &A::getCount),
                               ParameterSetter<int>(this, &A::setCount)),
        new ParameterInfo<int>(*this, t.oversampling, ParameterGetter<int>(this, &A::getOversampling),
                               ParameterSetter<int>(this, &A::setOversampling))};
    registerParameters(String("SineShaper"), &floats, nullptr, &ints, nullptr);
    // The position in this list is the generic index that toParameterId translates, so reordering
    // it changes which parameter an index reaches.
    aliases = {t.inputGain, t.outputGain, t.shape, t.numHarmonics, t.oversampling};
}

SineShaper::~SineShaper()
{
    emitDestroyed();
}

int SineShaper::termsInUse() const noexcept
{
    // A count set directly outside 1..10 uses the nearest one.
    return std::clamp<int>(numTerms, 1, maxTerms);
}

// Gives the factor that brings the weighted sum back to at most 1 in magnitude, as no sine exceeds
// 1. For p = 1 and three terms the sum is 1 + 0.5 + 0.333 = 1.833 and the result about 0.545. The
// tiny starting value keeps the division finite even when terms is 0.
float SineShaper::normalisation(float p, int terms) noexcept
{
    float sum = 1e-20f;
    for (int k = 1; k <= terms; ++k)
        sum += static_cast<float>(std::pow(static_cast<double>(k), -static_cast<double>(p)));
    return 1.0f / sum;
}

unsigned SineShaper::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t SineShaper::getTailLength()
{
    return 0;
}

void SineShaper::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool& inputSilent)
{
    // Every sine term is zero at 0, so silence maps to silence and the block can stay untouched.
    if (inputSilent)
        return;
    auto& s = static_cast<State&>(state);
    // A shape of -1 to 1 becomes an exponent of 0.1 to 10: at 0.1 the second weight is still about
    // 0.93, at 10 it is about 0.001.
    const float p = std::pow(10.0f, s.shape);
    const int terms = termsInUse();
    const float norm = normalisation(p, terms);
    // Decibels to a linear factor: 20 dB gives 10 and -20 dB gives 0.1.
    const float gIn = std::pow(10.0f, s.inputGain * 0.05f);
    const float gOut = std::pow(10.0f, s.outputGain * 0.05f);
    std::array<float, maxTerms> weights{};
    for (int k = 1; k <= terms; ++k)
        weights[static_cast<std::size_t>(k - 1)] = std::pow(static_cast<float>(k), -p);
    // runOversampled limits the count to the oversamplers only for exponents above 0; limiting it
    // here gives the same width when the kernel runs in place.
    const auto width = std::min<std::uint32_t>(getChannelCount(), static_cast<std::uint32_t>(s.oversamplers.size()));
    runOversampled(context.getRenderArena(), s.oversamplers, channels, width, frames,
                   oversamplingExponent(oversampling),
                   [&](float** work, std::uint32_t channelCount, std::uint32_t samples)
                   {
                       for (std::uint32_t c = 0; c < channelCount; ++c)
                       {
                           vecScale(samples, work[c], gIn);
                           shape(work[c], samples, weights.data(), terms);
                           vecScale(samples, work[c], gOut * norm);
                       }
                   });
}

} // namespace zeq
