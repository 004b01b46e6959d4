/*
 * Shapes each channel with one second-order section whose coefficients come from two knob values,
 * Tone and Gain. The constructor registers the parameter table and binds both ids to fields of
 * State, so a knob change just writes a float there. On the next block process turns the current
 * values into coefficients through design and hands them to the sections. The state's firstBlock
 * flag decides whether they are taken exactly or approached by a glide.
 */
#include "engine/effects/eq/BigMuffTone.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned toneId = 0;
unsigned gainId = 0;

void registerBigMuffToneTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    toneId = r.registerFloat(makeLabelledFloat("Tone", nullptr, 5.0f, 0.0f, 10.0f, NoUnit));
    gainId = r.registerFloat(makeLabelledFloat("Gain", nullptr, 6.0f, 0.0f, 10.0f, Decibels));
}

using State = BigMuffTone::State;

// The glide of a change: this many per second of the remaining distance, taken at once within
// the snap threshold.
constexpr float glidePerSecond = 10.0f;
constexpr float snapThreshold = 0.001f;

} // namespace

ZEQ_PARAMETER_TABLE(BigMuffTone, &registerBigMuffToneTable);

// ----- state -------------------------------------------------------------------------------------------

BigMuffTone::State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), tone(other.tone), gain(other.gain), sections(arena), firstBlock(other.firstBlock)
{
    // Sized from the source's records, not from a bus count, so coefficients and history arrive
    // complete and the copy carries on where the source stands.
    sections.resize(other.sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i)
        sections[i] = other.sections[i];
}

ElementState* BigMuffTone::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

// A derived state could hold fields that restartFrom doesn't copy, so just the exact type
// qualifies.
bool BigMuffTone::State::restartable() const
{
    return typeid(*this) == typeid(BigMuffTone::State);
}

// The values and the records a clone copies, in this state's own storage, then prepared.
bool BigMuffTone::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const BigMuffTone::State&>(prototype);
    // Checked before anything is written: a false return leaves this state as it was.
    if (!recordsFit(sections, from.sections))
        return false;
    restartValuesFrom(from);
    tone = from.tone;
    gain = from.gain;
    firstBlock = from.firstBlock;
    copyRecordsInPlace(sections, from.sections);
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void BigMuffTone::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    sections.resize(std::min(getBusChannelCount(0), maxChannels));
}

void BigMuffTone::State::reset()
{
    const std::size_t n = std::min(getBusChannelCount(0), maxChannels);
    // Shrinking to zero first makes the second resize build new sections; resizing straight to n
    // would keep the existing ones with their history.
    sections.resize(0);
    sections.resize(n);
}

// ----- element -----------------------------------------------------------------------------------------

BigMuffTone::BigMuffTone(const String& name) : BasicProcessingElement(String("BigMuffTone"), name)
{
    // toneId and gainId are zero until the table function has run, so this comes before the
    // bindings that read them.
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("Big Pi Tone"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::tone>(*this, toneId),
        bindStateField<State, float, &State::gain>(*this, gainId),
    };
    registerParameters(String("BigMuffTone"), &floats, nullptr, nullptr, nullptr);
    aliases = {toneId, gainId};
}

BigMuffTone::~BigMuffTone()
{
    emitDestroyed();
}

unsigned BigMuffTone::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void BigMuffTone::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    if (ProcessingElementState* state = renderStateFor(context))
        static_cast<State&>(*state).firstBlock = true;
}

std::int32_t BigMuffTone::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

// With t = tone / 10, treble gain is a / d = t and bass gain is c / f. Tone 5 gives 0.5 and 72000
// / 161000 = 0.45; Tone 0 gives 0 and 0.76; Tone 10 gives 1 and 0.14.
BiquadCoeffs BigMuffTone::design(float tone, float gainDb, float sampleRate) noexcept
{
    const float t = 0.1f * tone;
    const float g = std::pow(10.0f, 0.05f * gainDb);
    // The network's constants as single-precision values, widened.
    const double a = static_cast<double>(0.003432f * t);
    const double b = static_cast<double>(12.232f);
    const double c = static_cast<double>(100000.0f * (1.0f - t) + 22000.0f);
    const double d = static_cast<double>(0.003432f);
    const double e = static_cast<double>(59.812f);
    const double f = 161000.0;
    BiquadCoeffs k = BiquadCoeffs::fromAnalog(a, b, c, d, e, f, prewarp / static_cast<double>(sampleRate), prewarp);
    // Scaling just the feed-forward terms lifts the whole response equally and leaves the poles
    // alone. 6 dB makes g about 1.995.
    k.b0 *= g;
    k.b1 *= g;
    k.b2 *= g;
    return k;
}

void BigMuffTone::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    const float rate = s.getSampleRate();
    // The negated comparison also catches a NaN rate. Returning here leaves firstBlock set, so the
    // exact start still awaits the first block that is processed.
    if (channels == nullptr || !(rate > 0.0f))
        return;
    const BiquadCoeffs coeffs = design(s.tone, s.gain, rate);
    const std::size_t count = std::min<std::size_t>(s.sections.size(), getChannelCount());
    if (s.firstBlock)
    {
        for (std::size_t c = 0; c < count; ++c)
        {
            s.sections[c].setCoefficients(coeffs);
            s.sections[c].process(channels[c], frames);
        }
        s.firstBlock = false;
        return;
    }
    // Per-sample share of the remaining distance: 10 / 48000 is about 0.00021, which leaves some
    // 37 percent after a tenth of a second.
    const float glide = glidePerSecond / rate;
    for (std::size_t c = 0; c < count; ++c)
    {
        s.sections[c].setTarget(coeffs, glide, snapThreshold);
        s.sections[c].process(channels[c], frames);
    }
}

} // namespace zeq
