/*
 * Keeps one band of the signal, chosen by type, by running each channel through a chain of
 * second-order sections. A change to a frequency or to the type marks the state dirty, and the
 * next process call redesigns the chosen band on the running histories before it filters. prepare
 * has to come first: it sizes the per-channel records, without which no channel is processed, and
 * designs with cleared histories. design fills the records of the selected band alone, so the
 * other two keep what they last held.
 */
#include "engine/effects/filters/CrossOverFilter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/dsp/filters/Butterworth.h"
#include "engine/dsp/filters/Cookbook.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// The ids stay 0 until registerCrossOverTable has run, so they are read through the static
// accessors below, which register the tables first.
unsigned lowParameterId = 0;
unsigned highParameterId = 0;
unsigned typeParameterId = 0;

// Both frequencies share one range, and nothing here keeps the low one under the high one; design
// sorts them for the middle band.
ParameterDescription<float> frequencyDescription(const char* name, const char* displayName, float value)
{
    ParameterDescription<float> d(String(name), value, {20.0f, 20000.0f}, Hertz, 0,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{20.0f, 20000.0f}, 0.0));
    d.displayName = String(displayName);
    return d;
}

void registerCrossOverTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    lowParameterId = registry.registerFloat(frequencyDescription("LowFrequency", "Low-Mid Freq", 200.0f));
    highParameterId = registry.registerFloat(frequencyDescription("HighFrequency", "Mid-High Freq", 2000.0f));
    // The names stand in the order of the Band values, because the chosen index is stored as type
    // and switched on directly: "HP" is index 2, which is HighBand.
    typeParameterId = registry.registerInt(
        makeNamedListDescription("Type", CrossOverFilter::MiddleBand, {"LP", "BP", "HP"}));
}

using State = CrossOverFilter::State;

// The band is at least a quarter tone wide on each side of its geometric centre.
constexpr double quarterToneBelow = 0.9715319;
constexpr double quarterToneAbove = 1.0293022;
// The ratio of a semitone, which is also the width of the narrowest band the two constants above
// allow. Closer settings no longer narrow the band; narrowBandFactor lowers its level instead.
constexpr float semitone = 1.0594631f;

template <typename T> void copyRecords(ArenaVector<T>& to, const ArenaVector<T>& from)
{
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        to[i] = from[i];
}

void load(ArenaVector<State::Sections>& records, std::span<const BiquadCoeffs> list, bool clear) noexcept
{
    for (State::Sections& r : records)
        r.load(list, clear);
}

// The low and high bands run their second-order design twice, each pass scaled by the root of the
// gain correction (a section at 20 Hz alone gains thousands of times at DC).
void loadPair(ArenaVector<State::Sections>& records, const ButterworthDesign& design, bool clear) noexcept
{
    const BiquadTaps t = butterworthSectionTaps(design);
    const double g = std::sqrt(design.gainCorrection);
    // The gain goes on the feed-forward taps alone, so the poles stay put. Two passes multiply to
    // g * g, the whole gain correction.
    const BiquadCoeffs section{t.b0 * g, t.b1 * g, t.b2 * g, t.a1, t.a2};
    const BiquadCoeffs pair[2] = {section, section};
    load(records, pair, clear);
}

} // namespace

ZEQ_PARAMETER_TABLE(CrossOverFilter, &registerCrossOverTable);

// ----- state -------------------------------------------------------------------------------------------

void State::Sections::load(std::span<const BiquadCoeffs> list, bool clear) noexcept
{
    // A list longer than the four sections is cut short. With count 0, as in a new record, process
    // leaves the buffer as it is.
    count = std::min(list.size(), sections.size());
    for (std::size_t k = 0; k < count; ++k)
    {
        sections[k].setCoefficients(list[k]);
        if (clear)
            sections[k].reset();
    }
}

void State::Sections::process(float* buffer, std::uint32_t frames) noexcept
{
    for (std::size_t k = 0; k < count; ++k)
        sections[k].process(buffer, frames);
}

State::State(const State& other, ScratchArena* arena)
    : ProcessingElementState(other), low(arena), mid(arena), high(arena),
      lowFrequency(other.lowFrequency), highFrequency(other.highFrequency), gain(other.gain),
      type(other.type), dirty(other.dirty)
{
    copyRecords(low, other.low);
    copyRecords(mid, other.mid);
    copyRecords(high, other.high);
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

// Asks for the exact type, since restartFrom copies the fields of State and would miss those a
// derived class adds.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The values and the records a clone copies, in this state's own storage, then prepared.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // All three bands are checked before the first field is written, so a refusal does not leave a
    // half-copied state.
    if (!recordsFit(low, from.low) || !recordsFit(mid, from.mid) || !recordsFit(high, from.high))
        return false;
    restartValuesFrom(from);
    lowFrequency = from.lowFrequency;
    highFrequency = from.highFrequency;
    gain = from.gain;
    type = from.type;
    dirty = from.dirty;
    copyRecordsInPlace(low, from.low);
    copyRecordsInPlace(mid, from.mid);
    copyRecordsInPlace(high, from.high);
    // Comes after the copies because it designs from the new frequencies and type. It also clears
    // the selected band's histories, including those just copied.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    dirty = true;
    const std::size_t n = getBusChannelCount(0);
    // The records are sized before design, which loads the ones it finds. Those of a band not yet
    // selected hold no sections until type picks it and process redesigns.
    low.resize(n);
    mid.resize(n);
    high.resize(n);
    design(true);
}

void State::reset() {}

float State::narrowBandFactor(float lowFrequency, float highFrequency) noexcept
{
    const float a = std::min(lowFrequency, highFrequency);
    const float b = std::max(lowFrequency, highFrequency);
    const float ratio = b / a;
    // Written as a negation so that a ratio that is not a number, as from two zeros, also gives 1.
    // For 1000 and 1030 Hz the ratio is 1.03 and the factor 0.03 / 0.0594631, about 0.50.
    if (!(ratio < semitone))
        return 1.0f;
    return std::clamp((ratio - 1.0f) / (semitone - 1.0f), 0.0f, 1.0f);
}

void State::design(bool clearHistories) noexcept
{
    // Cleared even when there is no sample rate to design with; prepare designs again once it has
    // one.
    dirty = false;
    const double sr = getSampleRate();
    if (!(sr > 0.0))
        return;
    // Held at half the sample rate, since the designs take frequencies as fractions of it: at 32
    // kHz a setting of 20000 Hz becomes 16000, a fraction of 0.5.
    double lo = std::min(static_cast<double>(lowFrequency), 0.5 * sr);
    double hi = std::min(static_cast<double>(highFrequency), 0.5 * sr);
    switch (type)
    {
    case LowBand:
    {
        const ButterworthDesign d = designButterworth(ButterworthLowPass, lo / sr, lo / sr);
        loadPair(low, d, clearHistories);
        gain = 1.0f;
        break;
    }
    case HighBand:
    {
        const ButterworthDesign d = designButterworth(ButterworthHighPass, hi / sr, hi / sr);
        loadPair(high, d, clearHistories);
        gain = 1.0f;
        break;
    }
    case MiddleBand:
    {
        if (lo > hi)
            std::swap(lo, hi);
        const double centre = std::sqrt(lo * hi);
        // Widens the band only where the settings are too close. 1000 and 1000 Hz become about
        // 971.5 and 1029.3; 200 and 2000 have their centre near 632.5, so the limits of 614.5 and
        // 651.0 lie inside and the settings stand.
        const double lower = std::min(centre * quarterToneBelow, lo);
        const double upper = std::max(centre * quarterToneAbove, hi);
        // The fourth-order recursion twice: both pole pairs, twice over.
        const ButterworthDesign d = designButterworth(ButterworthBandPass, lower / sr, upper / sr);
        const BiquadCoeffs band[4] = {d.bandSections[0], d.bandSections[1], d.bandSections[0], d.bandSections[1]};
        load(mid, band, clearHistories);
        // Uses the settings and not the capped values. At 32 kHz, 17000 and 20000 Hz both cap to
        // 16000, yet their ratio of 1.18 still gives full gain.
        gain = narrowBandFactor(lowFrequency, highFrequency);
        break;
    }
    default:
        break;
    }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned CrossOverFilter::lowFrequencyId()
{
    registerParameterTables();
    return lowParameterId;
}

unsigned CrossOverFilter::highFrequencyId()
{
    registerParameterTables();
    return highParameterId;
}

unsigned CrossOverFilter::typeId()
{
    registerParameterTables();
    return typeParameterId;
}

CrossOverFilter::CrossOverFilter(const String& name) : BasicProcessingElement(String("CrossOverFilter"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Crossover Filter"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::lowFrequency, &State::dirty>(*this, lowFrequencyId()),
        bindStateFieldDirty<State, float, &State::highFrequency, &State::dirty>(*this, highFrequencyId()),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::type, &State::dirty>(*this, typeId()),
    };
    registerParameters(String("CrossOverFilter"), &floats, nullptr, &ints, nullptr);
    // toParameterId resolves generic indices against this list, so its order is part of how the
    // parameters are addressed.
    aliases = {lowFrequencyId(), highFrequencyId(), typeId()};
}

CrossOverFilter::~CrossOverFilter()
{
    emitDestroyed();
}

unsigned CrossOverFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t CrossOverFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void CrossOverFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames,
                              float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // Done ahead of the null check, so a block without buffers still takes over a parameter
    // change. The histories are kept because the signal is running.
    if (s.dirty)
        s.design(false);
    if (channels == nullptr)
        return;
    // low stands for all three bands here, as prepare gives them the same size.
    const std::size_t count = std::min<std::size_t>(s.low.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        float* const channel = channels[c];
        switch (s.type)
        {
        case LowBand:
            s.low[c].process(channel, frames);
            break;
        case MiddleBand:
            s.mid[c].process(channel, frames);
            break;
        case HighBand:
            s.high[c].process(channel, frames);
            break;
        default:
            break;
        }
        // The gain is 1 for the outer bands and the narrow-band factor for the middle one. It is
        // applied flat, so a new value starts at the block's first sample.
        vecScale(frames, channel, s.gain);
    }
}

} // namespace zeq
