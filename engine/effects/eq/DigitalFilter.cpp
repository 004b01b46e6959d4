/*
 * Applies one filter of selectable type and slope to each channel, as a cascade of second-order
 * sections followed by a first-order section when the design has one. Any parameter change sets
 * State::dirty, and the next process call recomputes the design and hands the coefficients to the
 * channels. They are taken exactly when applyAtOnce is set, as after prepare or a voice start, and
 * are otherwise approached gradually. With a non-zero spread every channel gets a design of its
 * own. magnitudeAt computes the response by formula, apart from the audio path.
 */
#include "engine/effects/eq/DigitalFilter.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/filterparams/FilterParameters.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/DspMath.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

using State = DigitalFilter::State;

// Filled by registerDigitalFilterTable. The constructor picks ids by position, so the numbering
// there and in the bindings has to agree.
std::array<unsigned, 8> ids{};

// Filter order for each entry of the Slope list, at 6 dB per octave for each order: index 4, shown
// as 36 dB, is order 6. Both lists have to keep the same length and sequence.
constexpr int slopeOrders[] = {1, 2, 3, 4, 6, 8, 12, 16};

ParameterDescription<int> namedInt(const char* name, int defaultValue, std::initializer_list<const char*> names)
{
    ParameterDescription<int> d = makeNamedListDescription(name, defaultValue, names);
    d.displayOption = 0;
    return d;
}

String spreadText(float v)
{
    // Zero is handled apart, as it would otherwise read as a number of cents. The magnitude picks
    // the unit and the sign is kept: 0.5 is given as 50 cents, -2 stays in semitones.
    if (v == 0.0f)
        return String("None");
    if (std::fabs(v) >= 1.0f)
        return String("%1 Semi").argFloat(v, 2);
    return String("%1 Cents").argFloat(v * 100.0f, 0);
}

void registerDigitalFilterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[0] = r.registerInt(namedInt("Type", 0, {"Low Pass", "High Pass", "Band Pass", "Notch", "Low Shelf",
                                                "High Shelf", "Peak"}));
    ids[1] = r.registerInt(namedInt("Slope", 1, {"6 dB", "12 dB", "18 dB", "24 dB", "36 dB", "48 dB", "72 dB", "96 dB"}));
    const ParameterRange<float> freqRange{10.0f, 22000.0f};
    ParameterDescription<float> freq(String("Freq"), 1000.0f, freqRange, Hertz, 7,
                                     boost::make_shared<LogMapper>(freqRange, 0.0));
    freq.formatter = &formatFrequency;
    freq.parser = &parseFrequency;
    ids[2] = r.registerFloat(freq);
    ids[3] = r.registerFloat(
        ParameterDescription<float>(String("KeyTracking"), 0.0f, ParameterRange<float>{-1.0f, 1.0f}, NormalizedPercent, 0));
    ParameterDescription<float> spread(String("Spread"), 0.0f, ParameterRange<float>{-48.0f, 48.0f}, Semitones, 0);
    spread.formatter = [](const ParameterOwner*, float v) { return spreadText(v); };
    ids[4] = r.registerFloat(spread);
    const ParameterRange<float> qRange{0.0176777f, 28.2843f};
    ids[5] = r.registerFloat(
        ParameterDescription<float>(String("Q"), 0.70710677f, qRange, NoUnit, 7, boost::make_shared<LogMapper>(qRange, 0.0)));
    ids[6] = r.registerFloat(
        ParameterDescription<float>(String("Gain"), 0.0f, ParameterRange<float>{-30.0f, 30.0f}, Decibels, 0));
    ParameterDescription<float> width(String("Bandwidth"), 1.0f, ParameterRange<float>{0.01f, 10.0f}, NoUnit, 0);
    width.formatter = [](const ParameterOwner*, float v) { return String("%1 Oct").argFloat(v, 2); };
    ids[7] = r.registerFloat(width);
}

// Every parameter of this element enters the design, so all of them are bound with the dirty flag.
template <typename T, T State::*Field> ParameterInfo<T>* bind(Element& e, unsigned id)
{
    return bindStateFieldDirty<State, T, Field, &State::dirty>(e, id);
}

} // namespace

ZEQ_PARAMETER_TABLE(DigitalFilter, &registerDigitalFilterTable);

// ----- channel filter ----------------------------------------------------------------------------------

void DigitalFilterChannel::reset() noexcept
{
    for (StateVariableSection& b : sections)
        b.reset();
    firstOrder.reset();
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), type(other.type), slope(other.slope), freq(other.freq),
      keyTracking(other.keyTracking), note(other.note), spread(other.spread), q(other.q), gain(other.gain),
      bandwidth(other.bandwidth), dirty(true), applyAtOnce(true), channels(arena)
{
}

// The copy constructor sets dirty and applyAtOnce and copies neither the design nor the channels,
// so a clone needs prepare and then computes its own coefficients.
ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

// False for a derived type, whose additional fields the rebuild in restartFrom would not carry
// over.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool State::restartFrom(const ElementState& prototype)
{
    // Uses the same constructor as clone, on this object's own address. The rebuilt state is
    // therefore dirty and set to take its next design at once.
    return restartKeepingRecords<&State::channels>(
        *this, getBusChannelCount(0),
        [&prototype](State* where)
        { return std::construct_at(where, static_cast<const State&>(prototype), nullptr); });
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    channels.resize(getBusChannelCount(0));
    // Comes after the resize so that kept and added channels alike start with cleared memories.
    reset();
    // Channels added by a new bus start as the identity: the next call designs them all, at once.
    dirty = true;
    applyAtOnce = true;
}

void State::reset()
{
    for (DigitalFilterChannel& c : channels)
        c.reset();
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 8>& DigitalFilter::parameterIds()
{
    // Registration has to precede the return, because the ids are zero before it.
    registerParameterTables();
    return ids;
}

// An index outside the table gives order 0 instead of reading past its end. DigitalEq converts its
// band slopes here as well.
int DigitalFilter::orderOfSlope(int slope) noexcept
{
    return slope >= 0 && slope < 8 ? slopeOrders[slope] : 0;
}

// Tells how far a channel follows the spread: -1 lowers its cutoff for a positive spread, 1 raises
// it, and 0 leaves it alone. A channel count without a row gives 0, so spread has no effect there.
float DigitalFilter::spreadPosition(unsigned count, unsigned channel) noexcept
{
    static constexpr float two[] = {-1, 1};
    static constexpr float four[] = {-1, 1, -1, 1};
    static constexpr float six[] = {-1, 1, 0, 0, -1, 1};
    static constexpr float seven[] = {-1, 1, 0, 0, -1, 1, 0};
    static constexpr float eight[] = {-1, 1, 0, 0, -1, 1, -1, 1};
    static constexpr float twelve[] = {-1, 1, 0, -1, 1, -1, 1, 0, -1, 1, -1, 1};
    const float* row = nullptr;
    switch (count)
    {
    case 2: row = two; break;
    case 4: row = four; break;
    case 6: row = six; break;
    case 7: row = seven; break;
    case 8: row = eight; break;
    case 12: row = twelve; break;
    default: return 0.0f;
    }
    // Rows are just as long as their channel count, so a larger channel index must not reach them.
    return channel < count ? row[channel] : 0.0f;
}

float DigitalFilter::channelCutoff(const State& s, unsigned count, unsigned channel) noexcept
{
    const float p = spreadPosition(count, channel);
    // Spread is the full distance in semitones between the -1 and 1 channels, so each moves by
    // half of it, hence 24 and not 12. A spread of 12 puts a 1000 Hz cutoff at about 707 and 1414
    // Hz, one octave apart. Key tracking adds an octave for 12 notes above 60 at full tracking.
    const float m = std::exp2(s.spread * p / 24.0f + (s.note - 60.0f) * s.keyTracking / 12.0f);
    return std::clamp(m * s.freq, 10.0f, 22000.0f);
}

// Evaluates the analogue prototype without a sample rate, so its result doesn't show the warping
// of a digital filter near half the rate.
double DigitalFilter::magnitudeAt(double f, int type, int order, double fc, double q, double gainDb,
                                  double bandwidth)
{
    double x = f / fc;
    // Maps the distance from the centre onto a low-pass axis: x is 0 at fc and 1 at half the
    // bandwidth above it. With one octave, f = 1.414 fc gives x = 1.
    if (type == DigitalFilterDesign::BandPass || type == DigitalFilterDesign::Notch || type == DigitalFilterDesign::Peak)
        x = (x - 1.0 / x) / (std::pow(2.0, bandwidth / 2.0) - std::pow(2.0, -bandwidth / 2.0));
    // Inverting the axis turns low pass into high pass, band pass into notch and low shelf into
    // high shelf.
    if (type == DigitalFilterDesign::HighPass || type == DigitalFilterDesign::Notch ||
        type == DigitalFilterDesign::HighShelf)
        x = 1.0 / x;
    // Below the centre of a band type x is negative, and an odd order would keep that sign; the
    // response depends on the size alone.
    const double o = std::fabs(std::pow(x, order));
    // A first-order filter has no resonance, so q drops out. At order 2, f = fc gives o = 1 and a
    // low-pass magnitude of exactly q; q = 0.7071 makes l zero.
    const double l = order == 1 ? 0.0 : 1.0 / (q * q) - 2.0;
    // Relies on the four types without gain being numbered before the shelves and the peak.
    if (type <= DigitalFilterDesign::Notch)
        return 1.0 / std::sqrt((o + l) * o + 1.0);
    const double t = dbToGain(static_cast<float>(gainDb));
    const double r = std::sqrt(t) * l;
    // o = 0 gives t, the full gain, and a large o tends to 1. In between, o = 1 with l = 0 gives
    // the square root of t, which is half the gain in decibels.
    return std::sqrt(((r + o) * o + t) * t / ((t * o + r) * o + 1.0));
}

DigitalFilter::DigitalFilter(const String& name) : BasicProcessingElement(String("DigitalFilter"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Digital Filter"));
    const std::array<unsigned, 8>& p = parameterIds();
    std::vector<ParameterInfo<int>*> ints{
        bind<std::int32_t, &State::type>(*this, p[0]),
        bind<std::int32_t, &State::slope>(*this, p[1]),
    };
    std::vector<ParameterInfo<float>*> floats{
        bind<float, &State::freq>(*this, p[2]),      bind<float, &State::keyTracking>(*this, p[3]),
        bind<float, &State::spread>(*this, p[4]),    bind<float, &State::q>(*this, p[5]),
        bind<float, &State::gain>(*this, p[6]),      bind<float, &State::bandwidth>(*this, p[7]),
    };
    registerParameters(String("DigitalFilter"), &floats, nullptr, &ints, nullptr);
}

DigitalFilter::~DigitalFilter()
{
    emitDestroyed();
}

unsigned DigitalFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, ids);
}

void DigitalFilter::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    if (ProcessingElementState* state = renderStateFor(context))
    {
        State& s = static_cast<State&>(*state);
        s.note = static_cast<float>(event.data1);
        s.applyAtOnce = true;
    }
}

void DigitalFilter::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    if (ProcessingElementState* state = renderStateFor(context))
        static_cast<State&>(*state).note = static_cast<float>(event.data1);
}

std::int32_t DigitalFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void DigitalFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    // Channels the state was not prepared for pass unchanged.
    const unsigned count =
        buffers == nullptr ? 0u : static_cast<unsigned>(std::min<std::size_t>(s.channels.size(), getChannelCount()));
    const float fs = getSampleRate();
    // Remembers that this call made new coefficients, because dirty is already cleared when the
    // audio loop has to choose how to run the first-order section.
    bool designed = false;
    // If the rate or the channel count is zero, dirty stays set and the design waits for a later
    // call.
    if (s.dirty && fs > 0.0f && count > 0)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            // Without spread the channels share one cutoff, so the design made for channel 0 is
            // reused. With spread s.design is overwritten for each channel, and its coefficients
            // have to be handed over before the next turn.
            if (i == 0 || s.spread != 0.0f)
            {
                // Above half the rate the sections are meaningless or unstable: a high cutoff at
                // a low rate, or one raised by the note, stays just below it.
                const double fn = std::min(static_cast<double>(channelCutoff(s, count, i) / fs),
                                           highestNormalisedFrequency);
                DigitalFilterDesign::design(s.design, s.type, orderOfSlope(s.slope), fn, s.gain, s.q, s.bandwidth);
            }
            DigitalFilterChannel& c = s.channels[i];
            for (std::size_t k = 0; k < s.design.size(); ++k)
            {
                // Exact coefficients suit a filter that is just starting; during playback a sudden
                // change could click, so the sections move towards the target.
                if (s.applyAtOnce)
                    c.sections[k].setCoefficients(s.design[k]);
                else
                    c.sections[k].setTarget(s.design[k], 1.0 / 32.0, 0.001);
            }
            // Held per channel because s.design keeps just the last channel's values once spread
            // is in use.
            if (s.design.hasFirstOrder)
                c.firstOrderTarget = s.design.firstOrder;
        }
        s.dirty = false;
        designed = true;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        DigitalFilterChannel& c = s.channels[i];
        float* x = buffers[i];
        for (std::size_t k = 0; k < s.design.size(); ++k)
            c.sections[k].process(x, frames);
        // By now the design is read for its section count and this flag alone; the coefficients
        // are already in the channels.
        if (!s.design.hasFirstOrder)
            continue;
        // Three cases: new coefficients taken at once, new ones reached by a ramp during this
        // block, or none new, where the section runs on as it is.
        if (designed && s.applyAtOnce)
        {
            c.firstOrder.setCoefficients(c.firstOrderTarget);
            c.firstOrder.process(x, frames);
        }
        else if (designed)
            c.firstOrder.processRamped(x, c.firstOrderTarget, frames);
        else
            c.firstOrder.process(x, frames);
    }
    // Cleared after the audio loop, since the first-order choice above still reads it.
    s.applyAtOnce = false;
}

} // namespace zeq
