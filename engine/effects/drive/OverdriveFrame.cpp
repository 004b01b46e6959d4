/*
 * Common part of a family of overdrive effects: it registers their shared parameters, keeps the
 * control values with the gain factors derived from them, and runs the effect's kernel on
 * oversampled audio. The float controls live in the state and are bound so that updateFactors()
 * follows a write, while the oversampling choice lives in the element. prepare() sizes and designs
 * the oversamplers and records the rate, which restartFrame() later checks before reusing them.
 * process() then passes the channels through runOversampled(), which calls back into runKernel().
 */
#include "engine/effects/drive/OverdriveFrame.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/DspMath.h"

#include <tinyxml2.h>

#include <algorithm>
#include <optional>
#include <string>

namespace zeq
{

namespace
{

ParameterDescription<float> describe(const char* name, const char* displayName, float defaultValue, float minimum,
                                     float maximum, ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit);
    d.displayName = String(displayName);
    return d;
}

} // namespace

// The constructor binds its fields to the ids written here, so the table has to be filled before
// an element is built from it.
void registerOverdriveTable(OverdriveParameterIds& ids)
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.inputGain = r.registerFloat(describe("InputGain", "Input Gain", 0.0f, -30.0f, 20.0f, Decibels));
    ids.overdrive =
        r.registerFloat(describe("Overdrive", "Overdrive", 0.0f, overdriveMinimum, overdriveMaximum, NoUnit));
    ids.trash = r.registerFloat(describe("Trash", "Trash", 0.0f, trashMinimum, trashMaximum, NormalizedPercent));
    ids.mix = r.registerFloat(describe("Mix", "Mix", 100.0f, 0.0f, 100.0f, Percent));
    ids.outputGain = r.registerFloat(describe("OutputGain", "Output Gain", 0.0f, -40.0f, 10.0f, Decibels));
    ids.oversampling = r.registerInt(makeOversamplingDescription());
}

// Linear position of value between the bounds, without clamping: 5 in 0 to 20 gives 0.25, and 30
// gives 1.5. Equal bounds give 0 instead of a division by zero.
float normalisedInRange(float value, float minimum, float maximum) noexcept
{
    if (maximum == minimum)
        return 0.0f;
    return (value - minimum) / (maximum - minimum);
}

// ----- state -------------------------------------------------------------------------------------------

OverdriveFrameState::OverdriveFrameState(Element* owner) noexcept : ProcessingElementState(owner) {}

// Takes over just the five control values. The gain factors and the prepared rate are not copied
// but left to updateFactors() and prepare(), and the oversamplers start from the arena without the
// other state's signal history.
OverdriveFrameState::OverdriveFrameState(const OverdriveFrameState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), inputGain(other.inputGain), overdrive(other.overdrive), trash(other.trash),
      mix(other.mix), outputGain(other.outputGain), oversamplers(arena)
{
}

void OverdriveFrameState::updateFactors() noexcept
{
    inputGainFactor = dbToGain(inputGain);
    // The control's whole range spans 0 to 40 dB, so its midpoint gives 20 dB whatever the two
    // bounds are.
    overdriveGainFactor = dbToGain(40.0f * normalisedInRange(overdrive, overdriveMinimum, overdriveMaximum));
    outputGainFactor = dbToGain(outputGain);
    // Mix is a percentage: 100 leaves no dry signal, 25 leaves a dry factor of 0.75.
    dryFactor = 1.0f - mix * 0.01f;
    // Runs last, so that factors of the concrete effect can build on the shared ones.
    updateOwnFactors();
}

void OverdriveFrameState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    oversamplers.resize(getBusChannelCount(0));
    oversamplers.design(oversamplerEdge(sampleRate), oversamplerAttenuationDb);
    // Remembers which rate the filters were designed for; restartFrame() refuses to reuse them at
    // another one.
    preparedRate = sampleRate;
    reset();
}

// Reuses an already prepared state with the values of another, skipping the filter design. It
// returns false before changing anything if there are too few oversamplers or the rate differs.
// Shrinking counts: after a restart from two channels to one, a later restart for two fails.
bool OverdriveFrameState::restartFrame(const OverdriveFrameState& from) noexcept
{
    const std::size_t channels = getBusChannelCount(0);
    if (oversamplers.size() < channels || preparedRate != getSampleRate())
        return false;
    restartValuesFrom(from);
    inputGain = from.inputGain;
    overdrive = from.overdrive;
    trash = from.trash;
    mix = from.mix;
    outputGain = from.outputGain;
    // The fields were assigned directly, not through the parameter binding, so the factors must be
    // recomputed here.
    updateFactors();
    oversamplers.resize(channels); // never grows here
    reset();
    return true;
}

// Clears the signal history only; control values, factors and the filter design stay.
void OverdriveFrameState::reset()
{
    oversamplers.reset();
}

// ----- element -----------------------------------------------------------------------------------------

struct OverdriveFrame::Access
{
    static void updateFactors(OverdriveFrameState& s) { s.updateFactors(); }
    template <float OverdriveFrameState::*Field> static ParameterInfo<float>* bind(OverdriveFrame& e, unsigned id)
    {
        return bindStateFieldThen<float, Field, &Access::updateFactors>(e, id);
    }
    // The void pointer must be the OverdriveFrame pointer the constructor passes, as the cast back
    // does no checking.
    static int getOversampling(void* c, const ParameterOwner&)
    {
        return static_cast<OverdriveFrame*>(c)->oversampling;
    }
    static void setOversampling(void* c, int value) { static_cast<OverdriveFrame*>(c)->oversampling = value; }
};

OverdriveFrame::OverdriveFrame(const char* typeKey, const char* displayName, const String& name,
                               const OverdriveParameterIds& parameterIds, StateMaker makeState)
    : BasicProcessingElement(String(typeKey), name), ids(parameterIds), legacyPrefix(typeKey)
{
    setDisplayType(String(displayName));
    // Two separate states with this element as owner. A derived element's own members are not
    // constructed yet, so makeState must not use them.
    setStates(makeState(this), makeState(this));
    using A = Access;
    std::vector<ParameterInfo<float>*> floats{
        A::bind<&OverdriveFrameState::inputGain>(*this, ids.inputGain),
        A::bind<&OverdriveFrameState::overdrive>(*this, ids.overdrive),
        A::bind<&OverdriveFrameState::trash>(*this, ids.trash),
        A::bind<&OverdriveFrameState::mix>(*this, ids.mix),
        A::bind<&OverdriveFrameState::outputGain>(*this, ids.outputGain),
    };
    std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(
        *this, ids.oversampling, ParameterGetter<int>(this, &A::getOversampling),
        ParameterSetter<int>(this, &A::setOversampling))};
    registerParameters(String(typeKey), &floats, nullptr, &ints, nullptr);
    // Generic indices are looked up in this list, so reordering it changes which parameter an
    // index reaches.
    aliases = {ids.inputGain, ids.overdrive, ids.trash, ids.mix, ids.outputGain, ids.oversampling};
}

unsigned OverdriveFrame::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

// Version -1 also accepts attributes prefixed with the type key: a key "Foo" would read "FooMix".
// Oversampling has no such form.
bool OverdriveFrame::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version != -1)
        return true;
    const struct
    {
        const char* suffix;
        unsigned id;
    } legacy[] = {{"InputGain", ids.inputGain},
                  {"Overdrive", ids.overdrive},
                  {"Trash", ids.trash},
                  {"Mix", ids.mix},
                  {"OutputGain", ids.outputGain}};
    for (const auto& l : legacy)
    {
        const std::string attribute = std::string(legacyPrefix) + l.suffix;
        // An attribute that yields no number leaves its parameter as the base class read it.
        if (const std::optional<float> value = parseXmlFloat(node.Attribute(attribute.c_str())))
            setFloatParameter(l.id, *value);
    }
    return true;
}

std::int32_t OverdriveFrame::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void OverdriveFrame::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                             float** channels, bool&)
{
    auto& s = static_cast<OverdriveFrameState&>(state);
    // A state prepared for fewer channels than the bus has leaves the others as they came.
    const auto count = std::min<std::uint32_t>(getChannelCount(), static_cast<std::uint32_t>(s.oversamplers.size()));
    // The kernel has to go by n and samples, not by count and frames, because its work buffers
    // hold the oversampled signal.
    runOversampled(context.getRenderArena(), s.oversamplers, channels, count, frames,
                   oversamplingExponent(oversampling),
                   [&](float** work, std::uint32_t n, std::uint32_t samples)
                   { runKernel(context, s, work, n, samples); });
}

} // namespace zeq
