/*
 * Sweeps the break frequency of each channel's all-pass chain with an LFO and mixes the chain's
 * output with the input, in place. The values live in State; the setters for spread and shape also
 * refresh what the channels' LFOs derive from them. For each block, process takes the rate from
 * the tempo switch, fills a sweep curve between 0 and 1 for a channel, turns it into chain
 * coefficients and runs the samples through. The random shapes are drawn on channel 0 and reused
 * by the others, so the channels must be handled in ascending order. A state without channels
 * leaves the audio as it is.
 */
#include "engine/effects/pitch/Phasor.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/MidiNames.h"
#include "engine/filterparams/FilterParameters.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <ctime>
#include <string>

namespace zeq
{

namespace
{

// Registry ids in the order of Local, which is also the order that parameterIds hands out and
// toParameterId maps by. Registration runs in a different order, so each id is stored under its
// enumerator and not by position.
std::array<unsigned, 8> ids{};
enum Local : std::size_t
{
    SpeedId,
    MinFreqId,
    MaxFreqId,
    DepthId,
    FeedbackId,
    OrderId,
    SpreadId,
    ShapeId
};

// Both sweep limits use this row, so they share the range, the logarithmic scale and the text
// conversion; only the name, default and displayed name differ.
ParameterDescription<float> frequencyRow(const char* name, float value, const char* display)
{
    ParameterDescription<float> d(String(name), value, {20.0f, 20000.0f}, Hertz, 7,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{20.0f, 20000.0f}, 0.0), false,
                                  false, 32);
    d.displayName = String(display);
    d.formatter = [](const ParameterOwner*, float hz) { return Phasor::frequencyText(hz); };
    d.parser = [](const ParameterOwner*, const String& text, float& hz) { return Phasor::parseFrequencyText(text, hz); };
    return d;
}

ParameterDescription<float> plainRow(const char* name, float value, float low, float high)
{
    return ParameterDescription<float>(String(name), value, {low, high}, NormalizedPercent, 0, {}, false, false, 32);
}

void registerPhasorTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> speed(String("Speed"), 0.3f, {0.01f, 10.0f}, SyncHertz, 0, {}, false, false, 32);
    // The logarithmic mapper goes to controlMapper alone; the mapper argument of the constructor
    // above stays empty.
    speed.controlMapper = boost::make_shared<LogMapper>(ParameterRange<float>{0.01f, 10.0f}, 0.0);
    ids[SpeedId] = r.registerFloat(speed);
    ids[MinFreqId] = r.registerFloat(frequencyRow("MinFreq", 200.0f, "Min Freq"));
    ids[MaxFreqId] = r.registerFloat(frequencyRow("MaxFreq", 3000.0f, "Max Freq"));
    ids[FeedbackId] = r.registerFloat(plainRow("Feedback", 0.7f, -0.99f, 0.99f));
    ids[DepthId] = r.registerFloat(plainRow("Depth", 1.0f, 0.0f, 1.0f));
    ids[SpreadId] = r.registerFloat(plainRow("Spread", 1.0f, 0.0f, 1.0f));
    // The upper limit equals PhasorChain::mostNotches. Raising it here alone would make process
    // skip the chain for the new values.
    ids[OrderId] = r.registerInt(ParameterDescription<int>(String("Order"), 3, ParameterRange<int>{1, 12}));
    // The index in this list is stored as lfoShape and compared with Phasor::Shape, so the names
    // must stay in the order of that enum: 2 is S&H, 3 is Random.
    ParameterDescription<int> shape = makeNamedListDescription("LFOSHape", 0, {"Triangle", "Sine", "S&H", "Random"});
    shape.displayName = String("LFO Shape");
    ids[ShapeId] = r.registerInt(shape);
}

using State = Phasor::State;

// The tail length depends on the feedback, so each change also invalidates the tail. The element
// pointer is the Phasor that the constructor passed as this.
void setFeedback(void* element, ElementState& s, float value)
{
    static_cast<State&>(s).feedback = value;
    static_cast<Phasor*>(element)->invalidateTail();
}

// The phase offsets are derived from the spread and stored in the LFOs, so they are recomputed
// here; process does not do it.
void setSpread(void*, ElementState& s, float value)
{
    static_cast<State&>(s).spread = value;
    static_cast<State&>(s).applySpread();
}

// The table pointers in the LFOs follow the shape, so a new shape must be applied to the channels
// as well as stored.
void setShape(void*, ElementState& s, int value)
{
    static_cast<State&>(s).lfoShape = value;
    static_cast<State&>(s).applyShape();
}

// An increment that a rate past every sane value cannot overflow.
std::uint32_t incrementFor(float hz, float rate) noexcept
{
    return phaseIncrementScaled(hz, rate);
}

} // namespace

ZEQ_PARAMETER_TABLE(Phasor, &registerPhasorTable);

// ----- frequency text ----------------------------------------------------------------------------------

String Phasor::frequencyText(float hz)
{
    return formatFrequency(nullptr, hz);
}

// Tries kHz, then Hz or a bare number, then a note name. The output hz is written only on success
// and is not limited to the parameter range here. Text after the unit is ignored, so the note that
// frequencyText appends does no harm: "440.0 Hz (A3)" is read from "440.0 ".
bool Phasor::parseFrequencyText(const String& text, float& hz)
{
    const std::string all = text.toStdString();
    bool ok = false;
    // This must come before the search for "Hz", which would also match inside "kHz" and leave
    // "1.5 k" as the number.
    const std::size_t kilo = all.find("kHz");
    if (kilo != std::string::npos)
    {
        const float v = String(all.substr(0, kilo)).toFloat(&ok);
        if (ok)
        {
            hz = v * 1000.0f;
            return true;
        }
    }
    const std::size_t unit = all.find("Hz");
    const float v = String(unit != std::string::npos ? all.substr(0, unit) : all).toFloat(&ok);
    if (ok)
    {
        hz = v;
        return true;
    }
    int note = 0;
    if (parseMidiNoteName(text, 3, note))
    {
        // Equal temperament with note 69 at 440 Hz: note 81 gives 880 Hz, note 60 about 261.6 Hz.
        hz = static_cast<float>(440.0 * std::pow(2.0, (note - 69) / 12.0));
        return true;
    }
    return false;
}

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) noexcept : ProcessingElementState(owner)
{
    randomSeed = static_cast<std::uint32_t>(std::clock());
    // Value and target start equal, so the sample-and-hold glide has no distance to cover before
    // the first draw.
    randomValue = randomTarget = nextRandom();
}

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), speed(other.speed), minFreq(other.minFreq), maxFreq(other.maxFreq),
      depth(other.depth), feedback(other.feedback), spread(other.spread), order(other.order),
      lfoShape(other.lfoShape), randomSeed(other.randomSeed), randomTarget(other.randomTarget),
      randomValue(other.randomValue), smoothing(other.smoothing), lastPhase(other.lastPhase),
      randomRamp(other.randomRamp), channels(arena)
{
    // The channels are sized in the clone's arena first and then copied one by one, filter
    // memories and LFO phases included.
    channels.resize(other.channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c)
        channels[c] = other.channels[c];
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

// A linear congruential step that relies on unsigned wraparound at 2^32. The factor is about
// 2^-32, so the seed maps to 0..1 and then to -1..1: a seed of 0 becomes 1013904223, which gives
// about -0.528.
float State::nextRandom() noexcept
{
    randomSeed = randomSeed * 1664525u + 1013904223u;
    return static_cast<float>(randomSeed) * 2.3283064e-10f * 2.0f - 1.0f;
}

void State::applySpread() noexcept
{
    const std::size_t count = channels.size();
    for (std::size_t k = 0; k < count; ++k)
    {
        // Full spread covers half of the 32-bit phase range, divided by the channel count. With
        // two channels and spread 1, channel 1 gets 0.5 x 2^31 = 2^30, a quarter of the range.
        const double offset = std::floor(static_cast<double>(k) / static_cast<double>(count) *
                                         static_cast<double>(spread) * 2147483648.0);
        channels[k].lfo.phaseOffset =
            std::isfinite(offset) ? static_cast<std::uint32_t>(static_cast<std::int64_t>(offset)) : 0u;
    }
}

// Only the triangle and the sine read a table. The random shapes leave the previous one in place,
// as process then uses nothing but the LFO's phase.
void State::applyShape() noexcept
{
    for (Channel& c : channels)
    {
        if (lfoShape == Triangle)
        {
            c.lfo.table = waveTables[2];
            c.lfo.waveform = 2;
        }
        else if (lfoShape == Sine)
        {
            c.lfo.table = waveTables[0];
            c.lfo.waveform = 0;
        }
    }
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The per-sample step of the sample-and-hold glide. After sampleRate / 100 samples, 10 ms,
    // 0.33 of the distance to the target is left; at 48000 Hz the step is about 0.0023.
    smoothing = static_cast<float>(1.0 - std::pow(0.33, 100.0 / static_cast<double>(sampleRate)));
    // The prototype state only carries values, so it gets no channels.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    channels.resize(getBusChannelCount(0));
    startChannels(sampleRate);
}

// Needs the channels sized and the values in place, since it derives the increments, offsets and
// tables from them. The increment from the plain speed is a starting value: process and
// processSilent replace it with the block's rate.
void State::startChannels(float sampleRate) noexcept
{
    for (Channel& c : channels)
    {
        c.lfo.setSampleRate(sampleRate);
        c.lfo.frequency = speed;
        c.lfo.increment = incrementFor(speed, sampleRate);
    }
    applySpread();
    applyShape();
    reset();
}

bool State::restartable() const
{
    // A class derived from State answers false, because restartFrom copies just the fields known
    // here.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const float sampleRate = element->getSampleRate();
    // Every refusal comes before the first write, so a false result leaves this state as it was.
    // The negated comparison also refuses a NaN rate.
    if (!(sampleRate > 0.0f) || channels.size() != getBusChannelCount(0))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    speed = from.speed;
    minFreq = from.minFreq;
    maxFreq = from.maxFreq;
    depth = from.depth;
    feedback = from.feedback;
    spread = from.spread;
    order = from.order;
    lfoShape = from.lfoShape;
    randomSeed = from.randomSeed;
    randomTarget = from.randomTarget;
    randomValue = from.randomValue;
    lastPhase = from.lastPhase;
    randomRamp = from.randomRamp;
    smoothing = static_cast<float>(1.0 - std::pow(0.33, 100.0 / static_cast<double>(sampleRate)));
    // A copy's channels sized to the bus: the prototype's, new ones as made.
    for (std::size_t c = 0; c < channels.size(); ++c)
        channels[c] = c < from.channels.size() ? from.channels[c] : Channel{};
    // Has to follow the copying above: the copied channels bring the prototype's LFO settings,
    // which are replaced here by ones for this element's rate.
    startChannels(sampleRate);
    return true;
}

void State::reset()
{
    for (Channel& c : channels)
        c.chain.clearSections();
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 8>& Phasor::parameterIds()
{
    // The ids are zero until the table has been registered, so that happens before the array is
    // handed out.
    registerParameterTables();
    return ids;
}

Phasor::Phasor(const String& name) : BasicProcessingElement(String("Phasor"), name)
{
    setDisplayType(String("Phasor"));
    setStates(new State(this), new State(this));
    const auto& p = parameterIds();
    ParameterInfo<float>* speed = bindStateField<State, float, &State::speed>(*this, p[SpeedId]);
    sync.govern(speed, 0.01f, fastestRate);
    // Feedback, spread and shape get their own setters because a change to them has a further
    // effect; the other fields are bound directly and read by process on each block.
    std::vector<ParameterInfo<float>*> floats{
        speed,
        bindStateField<State, float, &State::minFreq>(*this, p[MinFreqId]),
        bindStateField<State, float, &State::maxFreq>(*this, p[MaxFreqId]),
        bindStateField<State, float, &State::depth>(*this, p[DepthId]),
        new ParameterInfo<float>(*this, p[FeedbackId],
                                 ParameterGetter<float>(this, &statefields::get<State, float, &State::feedback>),
                                 ParameterSetter<float>(this, &setFeedback)),
        new ParameterInfo<float>(*this, p[SpreadId],
                                 ParameterGetter<float>(this, &statefields::get<State, float, &State::spread>),
                                 ParameterSetter<float>(this, &setSpread)),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::order>(*this, p[OrderId]),
        new ParameterInfo<int>(*this, p[ShapeId],
                               ParameterGetter<int>(this, &statefields::get<State, std::int32_t, &State::lfoShape>),
                               ParameterSetter<int>(this, &setShape)),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("Phasor"), &floats, &bools, &ints, nullptr);
}

Phasor::~Phasor()
{
    emitDestroyed();
}

unsigned Phasor::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, parameterIds());
}

// Returns -1 from a feedback of 0.9 in either direction, and also for NaN, which fails the negated
// comparison. The default of 0.7 gets the fixed short tail.
std::int32_t Phasor::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr || !(std::fabs(s->feedback) < 0.9f))
        return -1;
    return tailTenthOfSecond(getSampleRate());
}

// The tempo is noted first, so that the frequency asked for next can follow this block's tempo.
float Phasor::blockRate(RenderContext& context, const State& s)
{
    sync.noteTempo(context.transport.tempo);
    return sync.lfoFrequency(s.speed);
}

void Phasor::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** buffers,
                     bool&)
{
    State& s = static_cast<State&>(state);
    const float rate = blockRate(context, s);
    const float lfoRate = std::min(rate, fastestRate);
    for (Channel& c : s.channels)
    {
        c.lfo.frequency = lfoRate;
        c.lfo.increment = incrementFor(lfoRate, c.lfo.sampleRate);
    }
    const std::size_t count = std::min<std::size_t>(getChannelCount(), s.channels.size());
    if (buffers == nullptr || frames == 0 || count == 0)
        return;

    const float sr = getSampleRate();
    // m belongs to the highest frequency and l to the lowest, because the chain parameter falls as
    // the frequency rises. At 48000 Hz with the defaults, m is 48000 / 9000 = 5.33, l is 80 and
    // the ratio is 15.
    const float m = sr / (static_cast<float>(s.order) * s.maxFreq);
    const float l = sr / (static_cast<float>(s.order) * s.minFreq);
    const float ratio = l / m;
    // Keeps dry² + wet² at 1: depth 0 gives 1 and 0, depth 1 gives 0.707 for both.
    const float dry = 1.0f / std::sqrt(1.0f + s.depth * s.depth);
    const float wet = s.depth * dry;
    const bool randomShape = s.lfoShape == SampleAndHold || s.lfoShape == Random;
    const bool chained = s.order >= 1 && s.order <= PhasorChain::mostNotches;

    ScratchArena& arena = context.getRenderArena();
    // Hands the scratch buffers back to the arena when process returns.
    ScopedArenaMark mark(arena);
    auto* sweep = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    auto* first = randomShape ? static_cast<float*>(arena.allocate(frames * sizeof(float))) : nullptr;
    if (sweep == nullptr || (randomShape && first == nullptr))
        return;

    for (std::size_t k = 0; k < count; ++k)
    {
        Channel& ch = s.channels[k];
        LFOHelper& lfo = ch.lfo;
        if (!randomShape)
        {
            for (unsigned i = 0; i < frames; ++i)
                sweep[i] = (lfo.next() + 1.0f) * 0.5f;
        }
        else if (k == 0)
        {
            for (unsigned i = 0; i < frames; ++i)
            {
                const std::uint32_t p = lfo.phase;
                // The phase has wrapped, so a new cycle begins and a new target is drawn. Equality
                // counts too, so phase 0 draws while lastPhase is still 0.
                if (p <= s.lastPhase)
                {
                    s.randomTarget = s.nextRandom();
                    if (s.lfoShape == Random)
                    {
                        const double length = std::floor(static_cast<double>(sr) / static_cast<double>(rate));
                        // A rate of 0 makes the length infinite, and casting that to an integer
                        // would be undefined; it becomes 0 instead. At 48000 Hz and 2 Hz the ramp
                        // lasts 24000 frames.
                        const auto frames32 = static_cast<std::int32_t>(
                            std::isfinite(length) ? std::clamp(length, 0.0, 2147483647.0) : 0.0);
                        s.randomRamp.setTarget(s.randomTarget, frames32);
                    }
                }
                s.lastPhase = p;
                if (s.lfoShape == SampleAndHold)
                    s.randomValue += (s.randomTarget - s.randomValue) * s.smoothing;
                else
                {
                    s.randomValue = s.randomRamp.current();
                    s.randomRamp.advance(1);
                }
                first[i] = (s.randomValue + 1.0f) * 0.5f;
                sweep[i] = first[i];
                lfo.phase += lfo.increment;
            }
        }
        else
        {
            // The phase is not read here, but it moves on with channel 0, so the channels stay in
            // step if the shape changes to a table one.
            lfo.skip(frames);
            // The same share of a cycle as in applySpread, added to the value instead of the
            // phase: with two channels and spread 1, a first value of 0.9 becomes 1.15 and wraps
            // to 0.15.
            const float shift = s.spread * 0.5f * static_cast<float>(k) / static_cast<float>(count);
            for (unsigned i = 0; i < frames; ++i)
                sweep[i] = std::fmod(shift + first[i], 1.0f);
        }
        // An order outside 1..12 would overrun the chain's sections, so the audio stays dry. The
        // check follows the sweep so that the LFO still advances.
        if (!chained)
            continue;
        // Exponential sweep: 0 gives m, the maximum frequency, and 1 gives l, the minimum. With
        // the defaults, 0.5 gives 20.66, which stands for 775 Hz, the geometric mean of 200 and
        // 3000.
        for (unsigned i = 0; i < frames; ++i)
            sweep[i] = m * std::pow(ratio, sweep[i]);
        float* x = buffers[k];
        for (unsigned i = 0; i < frames; ++i)
        {
            const float in = x[i];
            const float y = ch.chain.step(in, s.feedback, PhasorChain::coefficientFor(sweep[i]), s.order);
            x[i] = dry * in + wet * y;
        }
    }
}

// Moves the LFO phases on by the length of the block without touching audio, chains or the random
// generator, so the phases keep time through silence.
void Phasor::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    const float lfoRate = std::min(blockRate(context, s), fastestRate);
    for (Channel& c : s.channels)
    {
        c.lfo.frequency = lfoRate;
        c.lfo.increment = incrementFor(lfoRate, c.lfo.sampleRate);
        c.lfo.skip(frames);
    }
}

} // namespace zeq
