/*
 * Limits peaks by delaying the audio and lowering the gain before a peak comes out. Each frame
 * passes through a 64-frame ring, where the detector reads it, and then a 200-frame ring, while a
 * running minimum of the wanted gain keeps the reduction in place until the peak has left. Setters
 * store a value in dB or milliseconds and at once refresh the factors derived from it, which are
 * what the audio loop uses. Envelope, gain, rings and positions carry over from block to block, so
 * the result does not depend on how the audio is cut into blocks.
 */
#include "engine/effects/dynamics/BrickwallLimiter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

std::array<unsigned, 4> brickwallIds{};

void registerBrickwallTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // A braced list is evaluated left to right, so the registration order is also the index order
    // 0 to 3 that the constructor and readAttributes() rely on.
    brickwallIds = {
        r.registerFloat(dynamicsFloat("Threshold", 0.0f, -20.0f, 0.0f, Decibels)),
        r.registerFloat(dynamicsFloat("Margin", 0.0f, -5.0f, 0.0f, Decibels)),
        r.registerFloat(dynamicsFloat("Release", 100.0f, 10.0f, 500.0f, Milliseconds)),
        r.registerFloat(dynamicsFloat("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent)),
    };
}

using State = BrickwallLimiterState;

void setThreshold(void*, ElementState& state, float value)
{
    State& s = static_cast<State&>(state);
    s.threshold = value;
    s.updateThresholdGains();
}

void setMargin(void*, ElementState& state, float value)
{
    State& s = static_cast<State&>(state);
    s.margin = value;
    s.updateMarginGain();
}

void setRelease(void*, ElementState& state, float value)
{
    State& s = static_cast<State&>(state);
    s.release = value;
    s.updateRelease();
}

// The getter reads the field directly, but the setter is a function of its own because derived
// factors must follow the value. Mix has none and is bound as a plain field.
template <float State::*Field>
ParameterInfo<float>* bind(Element& element, unsigned id, void (*setter)(void*, ElementState&, float))
{
    return new ParameterInfo<float>(element, id,
                                    ParameterGetter<float>(&element, &statefields::get<State, float, Field>),
                                    ParameterSetter<float>(&element, setter));
}

} // namespace

ZEQ_PARAMETER_TABLE(BrickwallLimiter, &registerBrickwallTable);

// ----- state -------------------------------------------------------------------------------------------

BrickwallLimiterState::BrickwallLimiterState(const BrickwallLimiterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), mix(other.mix), threshold(other.threshold), margin(other.margin),
      release(other.release), thresholdGain(other.thresholdGain), releaseCoef(other.releaseCoef),
      releaseStep(other.releaseStep), marginGain(other.marginGain), envelope(other.envelope),
      envelopeDecay(other.envelopeDecay), gain(other.gain), inputRings(arena), delayRings(arena),
      minHistory(other.minHistory), inputIndex(other.inputIndex), delayIndex(other.delayIndex)
{
    // The rings are sized on this copy's own arena and then filled, so the two states never write
    // to the same delay memory.
    inputRings.resize(other.inputRings.size());
    std::copy(other.inputRings.begin(), other.inputRings.end(), inputRings.begin());
    delayRings.resize(other.delayRings.size());
    std::copy(other.delayRings.begin(), other.delayRings.end(), delayRings.begin());
}

ElementState* BrickwallLimiterState::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void BrickwallLimiterState::updateThresholdGains() noexcept
{
    thresholdGain = dbToGain(threshold);
    // marginGain depends on the threshold too, so it would be stale if just thresholdGain were
    // renewed.
    updateMarginGain();
}

void BrickwallLimiterState::updateMarginGain() noexcept
{
    // Undoes the threshold's reduction and places peaks at Margin. With Threshold -12 and Margin
    // -1 this is +11 dB, about 3.55; a full-scale peak is cut to 0.251 and comes out at 0.251 *
    // 3.55, about 0.89, which is -1 dB.
    marginGain = dbToGain(margin - threshold);
}

void BrickwallLimiterState::updateRelease() noexcept
{
    // Without a rate there is nothing to compute from; a release set that early is just stored,
    // and prepare() calls this again.
    const float fs = getSampleRate();
    if (!isPrepared() || !(fs > 0.0f))
        return;
    // The gain recovers with a time constant of half the Release time.
    releaseCoef = release > 0.0f ? std::exp(-1000.0f / (fs * 0.5f * release)) : 0.0f;
    // The two sum to 1, so the recovery settles at a gain of exactly 1. For 100 ms at 48000 Hz the
    // time constant is 2400 frames, the coefficient about 0.99958 and the step about 0.00042.
    releaseStep = 1.0f - releaseCoef;
}

void BrickwallLimiterState::prepare(float sampleRate, int blockSize)
{
    // Comes first because updateRelease() below needs the element prepared and its rate known.
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::uint32_t channels = getBusChannelCount(0);
    inputRings.resize(channels);
    delayRings.resize(channels);
    const float whole = std::trunc(sampleRate);
    // The envelope falls to 3 % in a twentieth of a second.
    envelopeDecay = whole >= 1.0f ? std::pow(0.03f, 20.0f / whole) : 0.0f;
    updateThresholdGains();
    updateRelease();
    reset();
}

bool BrickwallLimiterState::restartable() const
{
    return typeid(*this) == typeid(BrickwallLimiterState);
}

// A copy's values, then the prepare within the rings already there (it clears the short rings).
bool BrickwallLimiterState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const BrickwallLimiterState&>(prototype);
    const std::uint32_t channels = getBusChannelCount(0);
    // Refuses before a field is changed if the rings are too few, so the prepare below needs no
    // more rings than there are.
    if (inputRings.size() < channels || delayRings.size() < channels)
        return false;
    restartValuesFrom(from);
    mix = from.mix;
    threshold = from.threshold;
    margin = from.margin;
    release = from.release;
    thresholdGain = from.thresholdGain;
    releaseCoef = from.releaseCoef;
    releaseStep = from.releaseStep;
    marginGain = from.marginGain;
    envelope = from.envelope;
    envelopeDecay = from.envelopeDecay;
    gain = from.gain;
    inputIndex = from.inputIndex;
    delayIndex = from.delayIndex;
    // The qualified name bypasses any override. minHistory is not copied above because the reset
    // inside this call refills it.
    BrickwallLimiterState::prepare(getSampleRate(), getBlockSize());
    return true;
}

void BrickwallLimiterState::reset()
{
    envelope = 0.0f;
    gain = 1.0f;
    for (std::array<float, inputLength>& ring : inputRings)
        vecClear(inputLength, ring.data());
    for (std::array<float, delayLength>& ring : delayRings)
        vecClear(delayLength, ring.data());
    // A target of 1 means no reduction, so a fresh history holds nothing back.
    vecFill(delayLength, minHistory.data(), 1.0f);
    inputIndex = 0;
    delayIndex = 0;
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 4>& BrickwallLimiter::ids()
{
    registerParameterTables();
    return brickwallIds;
}

BrickwallLimiter::BrickwallLimiter(const String& name)
    : BasicProcessingElement(String("BrickwallLimiter"), name)
{
    setDisplayType(String("Studio Limiter"));
    setStates(new State(this), new State(this));
    const std::array<unsigned, 4>& id = ids();
    std::vector<ParameterInfo<float>*> floats{
        bind<&State::threshold>(*this, id[0], &setThreshold),
        bind<&State::margin>(*this, id[1], &setMargin),
        bind<&State::release>(*this, id[2], &setRelease),
        bindStateField<State, float, &State::mix>(*this, id[3]),
    };
    registerParameters(String("BrickwallLimiter"), &floats, nullptr, nullptr, nullptr);
}

BrickwallLimiter::~BrickwallLimiter()
{
    emitDestroyed();
}

unsigned BrickwallLimiter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, ids());
}

bool BrickwallLimiter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    const std::array<unsigned, 4>& id = ids();
    applyLegacyFloat(*this, node, version, "BrickwallLimiterThreshold", id[0]);
    applyLegacyFloat(*this, node, version, "BrickwallLimiterMargin", id[1]);
    applyLegacyFloat(*this, node, version, "BrickwallLimiterRelease", id[2]);
    return true;
}

std::int32_t BrickwallLimiter::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    const float release = s != nullptr ? s->release : 100.0f;
    const float frames = release * getSampleRate() * 0.001f;
    // The bounds keep the cast within the 32-bit range, and a NaN fails both tests and gives 0.
    // With 100 ms at 48000 Hz the result is 4800 + 262 = 5062 frames.
    const std::int32_t releaseFrames =
        frames >= 1.0f && frames < 1e9f ? static_cast<std::int32_t>(frames) : 0;
    return releaseFrames + State::delayFrames;
}

void BrickwallLimiter::process(RenderContext&, ProcessingElementState& state, unsigned frames,
                               float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    const std::size_t count = std::min<std::size_t>(
        {static_cast<std::size_t>(getChannelCount()), s.inputRings.size(), s.delayRings.size()});
    // Before prepare() the state has no rings, and the audio passes through unchanged.
    if (count == 0)
        return;
    // Must precede detection: an infinite sample would make the envelope infinite, no decay could
    // bring it down, and the target would stay at 0.
    silenceNonFinite(channels, static_cast<std::uint32_t>(count), frames);

    const float thresholdGain = s.thresholdGain;
    const float decay = s.envelopeDecay;
    float envelope = s.envelope;
    float gain = s.gain;
    std::uint32_t in = s.inputIndex;
    std::uint32_t out = s.delayIndex;
    for (unsigned i = 0; i < frames; ++i)
    {
        for (std::size_t c = 0; c < count; ++c)
            s.inputRings[c][in] = channels[c][i];
        in = in + 1 == State::inputLength ? 0 : in + 1;

        // The detector looks at the frame written 63 frames ago.
        float peak = 0.0f;
        for (std::size_t c = 0; c < count; ++c)
            peak = std::max(peak, std::fabs(s.inputRings[c][in]));
        // Rises at once and falls by the decay factor, but never below the current peak. All
        // channels share this one envelope, so they get the same gain and the balance between them
        // holds.
        envelope = peak >= envelope ? peak : std::max(envelope * decay, peak);
        // Division happens just when the envelope has reached the positive threshold gain, so
        // never by zero. A threshold gain of 0.5 and an envelope of 0.8 give 0.625.
        const float target = envelope >= thresholdGain ? thresholdGain / envelope : 1.0f;

        // Each entry is the smallest target since its frame came in: the one about to leave holds
        // the smallest of the last 200.
        vecLimitAbove(State::delayLength, s.minHistory.data(), target);
        // This slot was set to 1 exactly 200 steps ago and has been lowered by each target since.
        // The frame played below entered the second ring 199 steps ago, so its own target is the
        // oldest one counted.
        const float f = s.minHistory[out];
        s.minHistory[out] = 1.0f;
        // A lower minimum is taken immediately; otherwise the gain creeps towards 1 without
        // passing f. The gain therefore never exceeds the target of the frame being played.
        gain = f < gain ? f : std::min(f, gain * s.releaseCoef + s.releaseStep);
        const float g = gain * s.marginGain;

        // Written before the position advances, and read after it: the slot then reached is the
        // oldest, 199 steps old. Reading first would change the delay and put the gain out of step
        // with the audio.
        for (std::size_t c = 0; c < count; ++c)
            s.delayRings[c][out] = s.inputRings[c][in];
        out = out + 1 == State::delayLength ? 0 : out + 1;

        // The mix is applied to the gain, not to a separate dry signal, so both parts have the
        // same delay and cannot comb. At Mix 0 the factor is 1 and the input comes out unchanged
        // but 262 frames late.
        const float w = (g - 1.0f) * s.mix + 1.0f;
        for (std::size_t c = 0; c < count; ++c)
            channels[c][i] = w * s.delayRings[c][out];
    }
    s.envelope = envelope;
    s.gain = gain;
    s.inputIndex = in;
    s.delayIndex = out;
}

} // namespace zeq
