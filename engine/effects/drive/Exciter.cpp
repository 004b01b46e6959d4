/*
 * Shapes audio with one of two waveshapers and ties their controls to the parameter system.
 * Parameter setters write into an ExciterState, which turns decibels and Amount into linear gains
 * at once, so the sample loops only multiply. prepare sizes the per-channel followers and
 * oversamplers and must come before process, which shapes only the channels both of them cover.
 * restartFrom refills an already prepared state without designing the filters again. The
 * oversampling choice alone lives in the element, not in the state.
 */
#include "engine/effects/drive/Exciter.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/DspMath.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Zeros until registerExciterTable has run; code outside the table reads it through ids().
std::array<unsigned, 6> exciterIds{};

// setAmount uses these limits too: changing them moves the drive curve of Tape, while the tube
// gain keeps its fixed centre at 7.
constexpr float amountMinimum = 0.0f;
constexpr float amountMaximum = 15.0f;

ParameterDescription<float> described(ParameterDescription<float> d, const char* displayName)
{
    d.displayName = String(displayName);
    return d;
}

void registerExciterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // A braced list is evaluated left to right, so this order is both the registration order and
    // the index order that amountId(), modeId() and the constructor's t[...] rely on. The position
    // of a name in the Mode list is its enum value: "Tape" 0, "Tube" 1.
    exciterIds = {
        r.registerFloat(described(ParameterDescription<float>(String("InputGain"), 0.0f, {-30.0f, 20.0f}, Decibels),
                                  "Input Gain")),
        r.registerFloat(ParameterDescription<float>(String("Amount"), 0.0f, {amountMinimum, amountMaximum}, NoUnit)),
        r.registerFloat(ParameterDescription<float>(String("Mix"), 100.0f, {0.0f, 100.0f}, Percent)),
        r.registerInt(makeNamedListDescription("Mode", 1, {"Tape", "Tube"})),
        r.registerFloat(described(
            ParameterDescription<float>(String("OutputGain"), 0.0f, {-40.0f, 10.0f}, Decibels), "Output Gain")),
        r.registerInt(makeOversamplingDescription()),
    };
}

using State = ExciterState;

// The value goes to whichever state is passed in, so the owner pointer is unused. Going through
// the state's setter keeps the derived gain in step with the stored decibels.
void setInputGain(void*, ElementState& s, float v)
{
    static_cast<State&>(s).setInputGain(v);
}
void setAmount(void*, ElementState& s, float v)
{
    static_cast<State&>(s).setAmount(v);
}
void setOutputGain(void*, ElementState& s, float v)
{
    static_cast<State&>(s).setOutputGain(v);
}

// At Amount 0 driveGain is 1 and an input of 1 comes out as sin(0.8 pi / 2) / 0.951 = 1. At Amount
// 15 w0 is about 3.97, so the sine already peaks at an input near 0.4 and folds back above it. The
// wet part never exceeds about 1.05 before the output gain.
void tape(const State& s, float* x, std::uint32_t n) noexcept
{
    const float wet = s.mix * 0.01f;
    const float dry = 1.0f - wet;
    const float w0 = State::shaperScale * static_cast<float>(M_PI / 2) * s.driveGain;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float v = s.inputGain * x[i];
        const float w = std::sin(w0 * v) / State::shaperNormal;
        x[i] = (w * wet + v * dry) * s.outputGain;
    }
}

void tube(const State& s, float& envelope, float* x, std::uint32_t n) noexcept
{
    const float harmonic = s.mix * 0.0002f;
    const float direct = 1.0f + 0.002f * s.mix * s.amount;
    float e = envelope;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float h = s.inputGain * x[i];
        e += (std::fabs(h) - e) * s.k;
        // Below 0.001 the divisor is held there: 1000 is its reciprocal, so the gain is continuous
        // at the threshold and silence never divides by zero.
        const float m = e >= 0.001f ? h * s.tubeGain / e : h * s.tubeGain * 1000.0f;
        x[i] = ((m + 1.0f) * m * m * (harmonic * e) + h * direct) * s.outputGain;
    }
    envelope = e;
}

} // namespace

ZEQ_PARAMETER_TABLE(Exciter, &registerExciterTable);

const std::array<unsigned, 6>& Exciter::ids()
{
    registerParameterTables();
    return exciterIds;
}

// ----- state -------------------------------------------------------------------------------------------

ExciterState::ExciterState(Element* owner) noexcept : ProcessingElementState(owner)
{
    // The field initialisers are not enough: Amount 0 gives a tube gain of -3.5 dB, not 1.
    setInputGain(inputGainDb);
    setOutputGain(outputGainDb);
    setAmount(amount);
}

// The linear gains are derived again by the setters, and preparedRate stays 0 because the copy has
// no filter design yet.
ExciterState::ExciterState(const ExciterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), inputGainDb(other.inputGainDb), amount(other.amount), mix(other.mix),
      outputGainDb(other.outputGainDb), mode(other.mode), k(other.k), envelopes(arena), oversamplers(arena)
{
    setInputGain(inputGainDb);
    setOutputGain(outputGainDb);
    setAmount(amount);
}

ElementState* ExciterState::clone(ScratchArena& arena) const
{
    return new (arena) ExciterState(*this, &arena);
}

void ExciterState::setInputGain(float dB) noexcept
{
    inputGainDb = dB;
    inputGain = dbToGain(dB);
}

void ExciterState::setOutputGain(float dB) noexcept
{
    outputGainDb = dB;
    outputGain = dbToGain(dB);
}

// Amount 10 gives 6.67 dB of drive for Tape and 1.5 dB for Tube.
void ExciterState::setAmount(float value) noexcept
{
    amount = value;
    driveGain = dbToGain((value - amountMinimum) / (amountMaximum - amountMinimum) * 10.0f);
    tubeGain = dbToGain((value - 7.0f) * 0.5f);
}

float ExciterState::envelopeCoefficient(float sampleRate) noexcept
{
    // Written as a negation so that NaN is caught as well; a coefficient of 0 freezes the
    // follower.
    if (!(sampleRate > 0.0f))
        return 0.0f;
    const double fs = sampleRate;
    // At 48 kHz: 120^0.7 is about 28.5, the exponent about -0.0476 and the result about 0.046 per
    // sample.
    return static_cast<float>(1.0 - std::exp(-40.0 * std::pow(0.0025 * fs, 0.7) / (0.5 * fs)));
}

void ExciterState::prepare(float sampleRate, int blockSize)
{
    // The base goes first, since the channel count and sample rate are read back from it below.
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::size_t n = getBusChannelCount(0);
    envelopes.resize(n, 0.0f);
    k = envelopeCoefficient(getSampleRate());
    oversamplers.resize(n);
    oversamplers.design(oversamplerEdge(getSampleRate()), oversamplerAttenuationDb);
    preparedRate = getSampleRate();
    reset();
}

bool ExciterState::restartable() const
{
    // Exact type only: a derived class could hold fields that restartFrom does not restore.
    return typeid(*this) == typeid(ExciterState);
}

// The copy's values and a prepare's starting point, on the oversamplers' design of the same rate.
bool ExciterState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const ExciterState&>(prototype);
    const std::size_t n = getBusChannelCount(0);
    // Tested before anything is written, so a refusal leaves this state as it was. Fewer channels
    // than prepared are fine; more, or another rate, need a full prepare.
    if (envelopes.size() < n || oversamplers.size() < n || preparedRate != getSampleRate())
        return false;
    restartValuesFrom(from);
    amount = from.amount;
    mix = from.mix;
    mode = from.mode;
    setInputGain(from.inputGainDb);
    setOutputGain(from.outputGainDb);
    setAmount(amount);
    // Computed from this state's rate, as the prototype's k may be for another rate or still 0.
    k = envelopeCoefficient(getSampleRate());
    envelopes.resize(n);
    oversamplers.resize(n);
    reset();
    return true;
}

void ExciterState::reset()
{
    // Starting at 1 keeps the first samples tame. From 0, at 48 kHz, e after one sample would be
    // 0.046 |h| and m about 21, and its cube would make a burst.
    envelopes.fill(1.0f);
    oversamplers.reset();
}

// ----- element -----------------------------------------------------------------------------------------

struct Exciter::Access
{
    // Nested in Exciter to reach the private field; the element holds this value, so there is no
    // state to pass.
    static int getOversampling(void* c, const ParameterOwner&) { return static_cast<Exciter*>(c)->oversampling; }
    static void setOversampling(void* c, int value) { static_cast<Exciter*>(c)->oversampling = value; }
};

Exciter::Exciter(const String& name) : BasicProcessingElement(String("Exciter"), name)
{
    setStates(new State(this), new State(this));
    const std::array<unsigned, 6>& t = ids();
    // Values with a derived gain need a setter of their own; Mix and Mode are read directly while
    // rendering and can be bound to their fields.
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t[0], ParameterGetter<float>(this, &statefields::get<State, float, &State::inputGainDb>),
                                 ParameterSetter<float>(this, &setInputGain)),
        new ParameterInfo<float>(*this, t[1], ParameterGetter<float>(this, &statefields::get<State, float, &State::amount>),
                                 ParameterSetter<float>(this, &setAmount)),
        bindStateField<State, float, &State::mix>(*this, t[2]),
        new ParameterInfo<float>(*this, t[4],
                                 ParameterGetter<float>(this, &statefields::get<State, float, &State::outputGainDb>),
                                 ParameterSetter<float>(this, &setOutputGain)),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, int, &State::mode>(*this, t[3]),
        new ParameterInfo<int>(*this, t[5], ParameterGetter<int>(this, &Access::getOversampling),
                               ParameterSetter<int>(this, &Access::setOversampling)),
    };
    registerParameters(String("Exciter"), &floats, nullptr, &ints, nullptr);
}

Exciter::~Exciter()
{
    emitDestroyed();
}

unsigned Exciter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, ids());
}

bool Exciter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        readLegacyFloat(*this, node, "ExciterAmount", amountId());
        readLegacyFloat(*this, node, "ExciterMix", mixId());
        // A missing or unreadable mode keeps the current one, whereas 0 is a real value and
        // selects Tape.
        if (const std::optional<int> mode = parseXmlInt(node.Attribute("ExciterMode")))
            setIntParameter(modeId(), *mode);
    }
    return true;
}

std::int32_t Exciter::getTailLength()
{
    return tailHundredthOfSecond(getSampleRate());
}

void Exciter::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                      bool&)
{
    auto& s = static_cast<State&>(state);
    // The smallest of the three counts bounds each index below: with six channels and two
    // prepared, two are shaped.
    const auto width = std::min<std::uint32_t>(
        getChannelCount(),
        static_cast<std::uint32_t>(std::min(s.envelopes.size(), s.oversamplers.size())));
    runOversampled(context.getRenderArena(), s.oversamplers, channels, width, frames,
                   oversamplingExponent(oversampling),
                   [&](float** work, std::uint32_t count, std::uint32_t samples)
                   {
                       for (std::uint32_t c = 0; c < count; ++c)
                       {
                           // Any other mode value leaves the samples unshaped.
                           if (s.mode == Tape)
                               tape(s, work[c], samples);
                           else if (s.mode == Tube)
                               tube(s, s.envelopes[c], work[c], samples);
                       }
                   });
    // A non-finite sample would stay in the follower and the oversamplers' memories for good; it
    // reaches the block's last output, so that channel starts again as reset leaves it.
    if (channels == nullptr || frames == 0)
        return;
    // The envelope is tested as well because the follower feeds on its own last value, so a NaN
    // there would never decay. The return above keeps frames - 1 from wrapping at zero frames.
    for (std::uint32_t c = 0; c < width; ++c)
        if (!std::isfinite(channels[c][frames - 1]) || !std::isfinite(s.envelopes[c]))
        {
            s.envelopes[c] = 1.0f;
            s.oversamplers.up[c].reset();
            s.oversamplers.down[c].reset();
        }
}

} // namespace zeq
