/*
 * Runs a feedback delay whose read point is swept by one LFO, with a delay line for each channel.
 * For a block, process sets the LFO's step, works out one list of delays in scratch memory and
 * hands that same list to flange for each channel, so the channels stay in step. A state must be
 * prepared before it sounds, because prepare makes its lines, and clones go on writing into the
 * same lines. Feedback and delay time also decide the tail length, so changing either drops the
 * cached tail.
 */
#include "engine/effects/modulation/Flanger.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled by registerFlangerTable. The constructor and feedbackId register the parameter tables
// first, because the ids mean nothing before that.
SweepIds sweep;
unsigned feedbackParameterId = 0;

void registerFlangerTable()
{
    sweep.speed = registerSweepSpeed();
    feedbackParameterId = ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("Feedback"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    // The 0.2 here and the 0.08 below repeat what the FlangerState constructor passes to its base.
    // Changed in one place alone, a new element would disagree with its registered defaults.
    sweep.delayTime = registerSweepDelayTime(0.2f);
    sweep.depth = registerSweepDepth(0.08f);
    sweep.mix = registerSweepMix();
}

using State = FlangerState;

// The value enters the cached tail, which is dropped.
void dropTail(SweptDelayState& state)
{
    static_cast<Flanger*>(state.element)->invalidateTail();
}

} // namespace

ZEQ_PARAMETER_TABLE(Flanger, &registerFlangerTable);

// ----- state -------------------------------------------------------------------------------------------

FlangerState::FlangerState(Element* owner) noexcept : SweptDelayState(owner, 0.2f, 0.08f)
{
    setupTableLfo(lfo, 2, rate);
}

// The line pointers are copied, not the samples, so what a clone writes lands in the original's
// lines too. preparedRate stays 0 here, so a clone refuses restartFrom until prepare has run on
// it.
FlangerState::FlangerState(const FlangerState& other, ScratchArena* arena) noexcept
    : SweptDelayState(other), feedback(other.feedback), lfo(other.lfo), lines(arena)
{
    lines.resize(other.lines.size());
    for (std::size_t c = 0; c < lines.size(); ++c)
        lines[c] = other.lines[c];
}

ElementState* FlangerState::clone(ScratchArena& arena) const
{
    return new (arena) FlangerState(*this, &arena);
}

void FlangerState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    lfo.setSampleRate(sampleRate);
    // The element's prototype stops here: its LFO has the rate, but prepare makes no lines for it.
    if (element != nullptr && element->getPrototypeState() == this)
        return;
    const unsigned n = getBusChannelCount(0);
    const std::int32_t length = Flanger::lineLength(sampleRate);
    // This drops only the state's own references; clones that share the old lines keep them.
    lines.resize(0);
    lines.resize(n);
    for (unsigned c = 0; c < n; ++c)
        lines[c] = makeBoostSharedIn<SimpleDelayLine>(lines.getArena(), length, length, lines.getArena());
    preparedRate = sampleRate;
}

bool FlangerState::restartable() const
{
    return typeid(*this) == typeid(FlangerState);
}

// All checks come before the first assignment, so a false return leaves the state as it was. The
// cast below is unchecked: prototype must be a FlangerState.
bool FlangerState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const float rate = element->getSampleRate();
    // The negated comparison also refuses a rate that is not a number.
    if (!(rate > 0.0f) || rate != preparedRate || lines.size() != getBusChannelCount(0))
        return false;
    const std::int32_t length = Flanger::lineLength(rate);
    for (const boost::shared_ptr<SimpleDelayLine>& line : lines)
        if (!line || line->capacity != length)
            return false;
    const auto& from = static_cast<const FlangerState&>(prototype);
    restartValuesFrom(from);
    feedback = from.feedback;
    lfo = from.lfo;
    // The copied LFO brings the prototype's sample rate with it, so the rate is set again after
    // the copy.
    lfo.setSampleRate(rate);
    for (const boost::shared_ptr<SimpleDelayLine>& line : lines)
        line->restart(length);
    return true;
}

void FlangerState::reset()
{
    for (const boost::shared_ptr<SimpleDelayLine>& line : lines)
        if (line)
            clearSweptLine(*line);
}

// ----- element -----------------------------------------------------------------------------------------

const SweepIds& Flanger::sweepIds()
{
    return sweep;
}

unsigned Flanger::feedbackId()
{
    registerParameterTables();
    return feedbackParameterId;
}

std::int32_t Flanger::lineLength(float sampleRate) noexcept
{
    // At 44100 Hz this is ceil(1940.4) = 1941 frames, while delay time and depth both at 1 reach
    // 40 ms, or 1764 frames. The spare 4 ms leave room for the neighbouring points of the
    // interpolation.
    return static_cast<std::int32_t>(std::ceil(sampleRate * 0.044f));
}

std::int32_t Flanger::tailFor(float feedback, float delayTime, float sampleRate) noexcept
{
    if (feedback == 1.0f || std::isnan(feedback))
        return -1;
    // Each repeat scales the sound by feedback, so -4.5 / log10(feedback) counts the repeats until
    // 10^-4.5 is reached. A feedback of 0.5 with delay time 0.2 at 44100 Hz gives about 14.95
    // repeats of 8820 frames, some 131,800 frames. A feedback of 0 makes the logarithm minus
    // infinity and the result 0.
    const double t = -4.5 / std::log10(static_cast<double>(feedback)) * static_cast<double>(delayTime) *
                     static_cast<double>(sampleRate);
    // Above 1 (reachable only past the range) the repeats grow: no end either.
    if (!(t >= 0.0) || t >= 2147483648.0)
        return t == 0.0 ? 0 : -1;
    return static_cast<std::int32_t>(t);
}

Flanger::Flanger(const String& name) : SweptDelayEffect(String("Flanger"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    // Only feedback and delay time enter tailFor, so only their setters drop the cached tail.
    std::vector<ParameterInfo<float>*> floats{
        bindSpeed<State>(),
        bindStateFieldThen<float, &State::feedback, &dropTail>(*this, feedbackParameterId),
        bindStateFieldThen<float, &State::delayTime, &dropTail>(*this, sweep.delayTime),
        bindStateField<float, &State::depth>(*this, sweep.depth),
        bindStateField<float, &State::mix>(*this, sweep.mix),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("Flanger"), &floats, &bools, nullptr, nullptr);
    aliases = {sweep.speed, sweep.delayTime, sweep.depth, feedbackParameterId, sweep.mix};
}

Flanger::~Flanger()
{
    emitDestroyed();
}

bool Flanger::readAttributes(tinyxml2::XMLElement& node, int version)
{
    SweptDelayEffect::readAttributes(node, version);
    if (version == -1)
        readLegacyFloat(*this, node, "FlangerFeedback", feedbackParameterId);
    return true;
}

std::int32_t Flanger::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return 0;
    return tailFor(s->feedback, s->delayTime, getSampleRate());
}

// The delayed value is read before the current sample is written. The line stores input plus
// feedback without the mix, so mix changes what is heard but not how the repeats decay.
template <bool Marked>
void Flanger::flange(SimpleDelayLine& line, const float* delays, float* x, unsigned frames, float feedback,
                     float mix) noexcept
{
    float* buffer = line.buffer.data();
    const std::int32_t length = line.length;
    const auto at = [&line, buffer](std::int32_t i)
    {
        if constexpr (Marked)
            return sweptSample(line, i);
        else
            return buffer[i];
    };
    for (unsigned j = 0; j < frames; ++j)
    {
        const double p = sweptReadPosition(line, delays[j]);
        const std::int32_t n = static_cast<std::int32_t>(p);
        const float f = static_cast<float>(p) - static_cast<float>(n);
        // The indices wrap by hand: with a length of 1941 and n at 1940, the four points are 1939,
        // 1940, 0 and 1.
        const float ym1 = at(n == 0 ? length - 1 : n - 1);
        const float y0 = at(n);
        const float y1 = at(n + 1 >= length ? n + 1 - length : n + 1);
        const float y2 = at(n + 2 >= length ? n + 2 - length : n + 2);
        // Catmull-Rom coefficients: the curve gives y0 at f = 0 and reaches y1 at f = 1, so it
        // stays continuous when the read point moves on to the next frame.
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
        const float v = ((c3 * f + c2) * f + c1) * f + y0;
        const float in = x[j];
        buffer[line.position] = v * feedback + in;
        if constexpr (Marked)
            if (line.written < length)
                ++line.written;
        if (++line.position >= length)
            line.position = 0;
        x[j] = in + v * mix;
    }
}

void Flanger::runLfo(RenderContext& context, State& s)
{
    runLfoAt(s.lfo, sweepFrequency(context, s), s.getSampleRate());
}

// Moves the LFO as far as process would, so the sweep has the right phase when sound returns.
void Flanger::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    runLfo(context, s);
    s.lfo.skip(frames);
}

void Flanger::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    runLfo(context, s);
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* delays = channels != nullptr ? static_cast<float*>(arena.allocate(frames * sizeof(float))) : nullptr;
    if (delays == nullptr)
    {
        // Without channels or scratch memory the audio stays as it is, but the LFO still has to
        // cover the block.
        s.lfo.skip(frames);
        return;
    }
    const float sr = s.getSampleRate();
    const float width = s.depth * 0.02f;
    const float base = s.delayTime * 0.02f;
    // With the LFO between -1 and 1, the defaults 0.2 and 0.08 at 44100 Hz sweep from 176.4 to
    // about 247 frames.
    for (unsigned j = 0; j < frames; ++j)
        delays[j] = ((s.lfo.next() + 1.0f) * width * 0.5f + base) * sr;

    const float feedback = s.feedback;
    const float mix = s.mix;
    const std::size_t count = std::min<std::size_t>(s.lines.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        // The interpolation needs four different frames; in a line of one frame, a single wrap
        // would still leave n + 2 outside the buffer.
        if (!s.lines[c] || s.lines[c]->length < 4)
            continue;
        SimpleDelayLine& line = *s.lines[c];
        // A restarted line reads silence where it was not written since.
        if (line.isWhole())
            flange<false>(line, delays, channels[c], frames, feedback, mix);
        else
            flange<true>(line, delays, channels[c], frames, feedback, mix);
    }
}

} // namespace zeq
