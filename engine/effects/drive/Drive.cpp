/*
 * Shapes the signal with one of three curves, at the plain or an oversampled rate. A parameter
 * change writes its value to the state and marks it dirty; the next process call with sound
 * recomputes the mode's factor before using it. An amount change also starts a glide, and while
 * that runs the ramped variant of a curve reads one amount per sample; otherwise the constant
 * variant uses the precomputed factor. Amount and mode live in the state, but the oversampling
 * setting belongs to the element. Prepare must size and design the oversamplers before audio runs.
 */
#include "engine/effects/drive/Drive.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct DriveIds
{
    unsigned driveAmount = 0, mode = 0, oversampling = 0;
};

DriveIds ids;

// Indexed by mode value, so the order has to follow DriveState::Mode and the list given to
// makeNamedListDescription below.
constexpr const char* modeTexts[] = {"Analog", "Mild", "Strong"};

void registerDriveTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> amount(String("DriveAmount"), 0.0f, ParameterRange<float>{0.0f, 1.0f}, NoUnit);
    amount.displayName = String("Drive amount");
    amount.unit = NormalizedPercent;
    ids.driveAmount = r.registerFloat(amount);

    ParameterDescription<int> mode = makeNamedListDescription("Mode", DriveState::Analog, {"Analog", "Mild", "Strong"});
    // A mode set directly outside the list still shows a text of the list: the nearest one.
    mode.formatter = [](const ParameterOwner*, int v) { return String(modeTexts[std::clamp(v, 0, 2)]); };
    ids.mode = r.registerInt(mode);

    ids.oversampling = r.registerInt(makeOversamplingDescription());
}

// Requests registration before reading, as the ids are zeros until registerDriveTable has run.
const DriveIds& driveIds()
{
    registerParameterTables();
    return ids;
}

// The keys older files stored the modes under.
constexpr LegacyModeTag legacyTags[] = {
    {"AnalogDrive", DriveState::Analog},
    {"MildDrive", DriveState::Mild},
    {"StrongDrive", DriveState::Strong},
};

using State = DriveState;

// Full scale stays put: at |x| = 1 the divisor equals the gain. Smaller samples are lifted, so
// with k = 2 an input of 0.5 becomes 0.5 / 2 x 3 = 0.75, and k = 0 changes nothing.
void analogConstant(float* x, std::uint32_t n, float k) noexcept
{
    const float gain = k + 1.0f;
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = x[i] / (std::fabs(x[i]) * k + 1.0f) * gain;
}

void analogRamped(float* x, std::uint32_t n, const float* amount) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // The 0.95 keeps 1 - a at 0.05 or more, so k peaks at 38 for amount 1 instead of dividing
        // by zero. The formula must match updateModeFactors, or the sound would jump when the
        // glide ends and the constant variant takes over.
        const float a = 0.95f * amount[i];
        const float k = 2.0f * a / (1.0f - a);
        x[i] = x[i] / (std::fabs(x[i]) * k + 1.0f) * (k + 1.0f);
    }
}

void mildConstant(float* x, std::uint32_t n, float amount) noexcept
{
    const float linear = 2.0f * amount + 1.0f, cubic = 4.0f * amount;
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = linear * x[i] - cubic * x[i] * x[i] * x[i];
}

void mildRamped(float* x, std::uint32_t n, const float* amount) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = (2.0f * amount[i] + 1.0f) * x[i] - 4.0f * amount[i] * x[i] * x[i] * x[i];
}

void strongConstant(float* x, std::uint32_t n, float gain) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = std::clamp(gain * x[i], -1.0f, 1.0f);
}

// Turns the amount into a gain per sample, 17 at amount 0.5, by the same formula that gives
// modeConstant in Strong.
void strongRamped(float* x, std::uint32_t n, const float* amount) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = std::clamp((amount[i] * 32.0f + 1.0f) * x[i], -1.0f, 1.0f);
}

} // namespace

ZEQ_PARAMETER_TABLE(Drive, &registerDriveTable);

unsigned Drive::driveAmountId()
{
    return driveIds().driveAmount;
}

unsigned Drive::modeId()
{
    return driveIds().mode;
}

unsigned Drive::oversamplingId()
{
    return driveIds().oversampling;
}

// ----- state -------------------------------------------------------------------------------------------

DriveState::DriveState(const DriveState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), amount(other.amount), mode(other.mode), oversamplers(arena)
{
}

ElementState* DriveState::clone(ScratchArena& arena) const
{
    // The arena is passed on as well, so the oversamplers' memory comes from the same place as the
    // clone itself.
    return new (arena) DriveState(*this, &arena);
}

// Mild needs no factor, since mildConstant works from the amount directly. At amount 0.5 Analog
// gets a = 0.475 and k = 0.95 / 0.525, about 1.81.
void DriveState::updateModeFactors() noexcept
{
    if (mode == Analog)
    {
        const float a = 0.95f * amount;
        modeConstant = a;
        analogFactor = 2.0f * a / (1.0f - a);
    }
    else if (mode == Strong)
        modeConstant = 1.0f + 32.0f * amount;
    dirty = false;
}

void DriveState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    dirty = true;
    oversamplers.resize(getBusChannelCount(0));
    oversamplers.design(oversamplerEdge(sampleRate), oversamplerAttenuationDb);
    preparedRate = sampleRate;
    // Puts the ramp at the current amount, so playback starts there and does not glide up from 0.
    ramp.reset(amount);
    updateModeFactors();
    reset();
}

bool DriveState::restartable() const
{
    return typeid(*this) == typeid(DriveState);
}

// A copy's values as a prepare leaves them, on the oversamplers' design of the same rate.
bool DriveState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const DriveState&>(prototype);
    const std::size_t n = getBusChannelCount(0);
    // Gives up before anything is changed if there are too few oversamplers or their design is for
    // another rate; both need a full prepare. A copy that was never prepared has preparedRate 0
    // and is refused at any real rate.
    if (oversamplers.size() < n || preparedRate != getSampleRate())
        return false;
    restartValuesFrom(from);
    amount = from.amount;
    mode = from.mode;
    ramp = LinearRamp(0.0f);
    ramp.reset(amount);
    // Factors that the new mode does not compute would otherwise keep values from the previous
    // use. A fresh copy has 0 there.
    analogFactor = 0.0f;
    modeConstant = 0.0f;
    updateModeFactors();
    // The check above guarantees at least n, so this can keep or reduce the number but never add
    // an oversampler without a design.
    oversamplers.resize(n);
    reset();
    return true;
}

// Drops the oversamplers' signal history only; amount, mode and a running glide are untouched.
void DriveState::reset()
{
    oversamplers.reset();
}

// ----- element -----------------------------------------------------------------------------------------

struct Drive::Access
{
    // The void pointer must be the Drive that the constructor handed to the getters and setters,
    // because the cast checks nothing.
    static Drive& of(void* c) { return *static_cast<Drive*>(c); }
    // The field takes the target value at once and only the ramp moves gradually. Before prepare
    // there is no glide to start, and prepare itself sets the ramp to the stored amount.
    static void setAmount(void* c, ElementState& state, float value)
    {
        auto& s = static_cast<State&>(state);
        s.amount = value;
        if (of(c).isPrepared())
            s.ramp.setTarget(value, of(c).rampFrames());
        s.dirty = true;
    }
    static int getOversampling(void* c, const ParameterOwner&) { return of(c).oversampling; }
    // No dirty flag is needed, as the mode factors do not depend on oversampling; process reads
    // the value afresh.
    static void setOversampling(void* c, int value) { of(c).oversampling = value; }
};

Drive::Drive(const String& name) : BasicProcessingElement(String("Drive"), name)
{
    setStates(new State(this), new State(this));
    const DriveIds& t = driveIds();
    using A = Access;
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.driveAmount,
                                 ParameterGetter<float>(this, &statefields::get<State, float, &State::amount>),
                                 ParameterSetter<float>(this, &A::setAmount))};
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::mode, &State::dirty>(*this, t.mode),
        new ParameterInfo<int>(*this, t.oversampling, ParameterGetter<int>(this, &A::getOversampling),
                               ParameterSetter<int>(this, &A::setOversampling))};
    registerParameters(String("Drive"), &floats, nullptr, &ints, nullptr);
    // Mode comes first here, unlike in the registration order. Alias indices follow this list, so
    // its order has to stay.
    aliases = {t.mode, t.driveAmount, t.oversampling};
}

Drive::~Drive()
{
    emitDestroyed();
}

std::int32_t Drive::rampFrames() const noexcept
{
    // Counts frames at the oversampled rate, because the ramp is rendered inside the oversampled
    // section. At 48 kHz with exponent 2 the result is 4 x 48000 x 0.01 = 1920.
    const double factor = static_cast<double>(1u << oversamplingExponent(oversampling));
    return static_cast<std::int32_t>(factor * static_cast<double>(getSampleRate()) * 0.01);
}

void Drive::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // The processing element's writer, so modulation sources the drive holds are saved with it.
    BasicProcessingElement::writeXml(parent, context);
    // The mode is taken from the prototype state; without one the tag is written as for Analog.
    const auto* prototype = static_cast<const State*>(getPrototypeState());
    writeLegacyModeTag(parent, context, prototype != nullptr ? prototype->mode : State::Analog, legacyTags);
}

bool Drive::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // The base reads first, so a mode named by the tag is applied on top of the loaded values. The
    // result reports the base read alone.
    const bool ok = BasicProcessingElement::readXml(node, context, version);
    // Older files name the mode by the tag and may carry no "Mode" of their own.
    applyLegacyModeTag(*this, node, version, modeId(), legacyTags);
    return ok;
}

unsigned Drive::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t Drive::getTailLength()
{
    return 0;
}

void Drive::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                    bool& inputSilent)
{
    if (inputSilent)
        return;
    auto& s = static_cast<State&>(state);
    if (s.dirty)
        s.updateModeFactors();
    const int n = oversamplingExponent(oversampling);
    // Analog and Mild are the identity at amount 0: without oversampling nothing is left to do,
    // even while a glide towards 0 is still under way.
    if (s.amount == 0.0f && n == 0 && s.mode != State::Strong)
        return;
    // Bounded by the oversamplers that prepare made, so a channel without one is not processed.
    const auto count = std::min<std::uint32_t>(getChannelCount(), static_cast<std::uint32_t>(s.oversamplers.size()));
    ScratchArena& arena = context.getRenderArena();
    runOversampled(arena, s.oversamplers, channels, count, frames, n,
                   [&](float** work, std::uint32_t channelCount, std::uint32_t samples)
                   {
                       const float* ramp = nullptr;
                       if (s.ramp.isRamping())
                       {
                           // The glide is rendered once into a scratch buffer that all channels
                           // share. Rendering it per channel would advance it several times and
                           // give the channels different amounts. If the allocation fails, the
                           // pointer stays null and the block uses the constant curves at the
                           // target amount.
                           auto* r = static_cast<float*>(arena.allocate(samples * sizeof(float)));
                           if (r != nullptr)
                           {
                               s.ramp.render(r, static_cast<std::int32_t>(samples));
                               ramp = r;
                           }
                       }
                       for (std::uint32_t c = 0; c < channelCount; ++c)
                       {
                           float* x = work[c];
                           switch (s.mode)
                           {
                           case State::Analog:
                               ramp != nullptr ? analogRamped(x, samples, ramp)
                                               : analogConstant(x, samples, s.analogFactor);
                               break;
                           case State::Mild:
                               ramp != nullptr ? mildRamped(x, samples, ramp) : mildConstant(x, samples, s.amount);
                               break;
                           case State::Strong:
                               ramp != nullptr ? strongRamped(x, samples, ramp)
                                               : strongConstant(x, samples, s.modeConstant);
                               break;
                           default:
                               // A mode outside the list leaves the samples as they are.
                               break;
                           }
                       }
                   });
}

} // namespace zeq
