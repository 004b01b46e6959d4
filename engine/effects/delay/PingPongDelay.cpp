/*
 * Sums the input, spreads it over one delay buffer per channel and lets each buffer feed on the
 * echo of another, so that repeats travel around the speakers. prepare or restartFrom sets up a
 * line for the element's channel count and sample rate, and process refuses a line whose count no
 * longer fits. spreadGains decides where the sound enters, repeatSource where each repeat comes
 * from; the sign of the spread governs both. The buffers share one length and one write position,
 * which moves once per frame.
 */
#include "engine/effects/delay/PingPongDelay.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/delay/FilteredDelaySteps.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace zeq
{

namespace
{

// Set by registerPingPongDelayTable and 0 before that; the static id methods register first for
// this reason.
unsigned delayTimeParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned cutoffParameterId = 0;
unsigned spreadParameterId = 0;
unsigned mixParameterId = 0;

void registerPingPongDelayTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> time(String("DelayTime"), 0.1f, {0.01f, filteredDelayLongest}, SyncSeconds);
    time.displayName = String("Delay Time");
    time.smoothed = false; // a new time empties the line at once
    delayTimeParameterId = r.registerFloat(time);
    feedbackParameterId =
        r.registerFloat(ParameterDescription<float>(String("Feedback"), 0.5f, {0.0f, 1.0f}, NormalizedPercent));
    cutoffParameterId = r.registerFloat(ParameterDescription<float>(String("Cutoff"), 0.0f, {-1.0f, 1.0f}, Filter));
    spreadParameterId =
        r.registerFloat(ParameterDescription<float>(String("Spread"), -1.0f, {-1.0f, 1.0f}, NormalizedPercent));
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

// Where each line channel's repeat comes from (a <- b at index a), for a spread of 0 or more and
// for a negative one. The line has no routing for 7 and 12 channels: those buses pass through
// the effect unchanged (a line that received no writes would leave only the attenuated dry).
constexpr int route4[2][4] = {{2, 0, 3, 1}, {1, 3, 0, 2}};
// Read backwards for the path of a sound: in the first row it goes 0, 2, 1, 5, 4 and back to 0,
// and the second row runs the same ring the other way. Channel 3, the LFE, is its own source.
constexpr int route6[2][6] = {{4, 2, 0, 3, 5, 1}, {2, 5, 1, 3, 0, 4}};
// The first row runs 0, 2, 1, 7, 5, 4, 6 and back to 0, the second the reverse, again with channel
// 3 on its own.
constexpr int route8[2][8] = {{6, 2, 0, 3, 5, 7, 4, 1}, {2, 7, 1, 3, 6, 4, 0, 5}};

} // namespace

ZEQ_PARAMETER_TABLE(PingPongDelay, &registerPingPongDelayTable);

PingPongDelayState::PingPongDelayState(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void PingPongDelayState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype holds values only and gets no line, like a state prepared without a valid
    // rate.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    PingPongDelay& owner = *static_cast<PingPongDelay*>(element);
    const std::int32_t capacity = filteredDelayCapacity(sampleRate);
    const auto channels = static_cast<std::int32_t>(std::min<std::uint32_t>(owner.getChannelCount(), 12));
    // Made at full capacity, so that process can later change the length within the same buffers.
    line = makeDelayLine<PingPongDelayLine>(arena, capacity, capacity, channels);
    line->filter.setSampleRate(sampleRate);
    const double d = filteredDelaySamples(delayTime, owner.getSync().isOn(), owner.getSync().getTempo(), sampleRate);
    fitLineLength(*line, filteredDelayLength(d, capacity));
    preparedRate = sampleRate;
}

bool PingPongDelayState::restartable() const
{
    // Only this exact class, because restartFrom copies just the fields it knows.
    return typeid(*this) == typeid(PingPongDelayState);
}

bool PingPongDelayState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || !line)
        return false;
    PingPongDelay& owner = *static_cast<PingPongDelay*>(element);
    const float rate = owner.getSampleRate();
    const auto channels = static_cast<std::int32_t>(std::min<std::uint32_t>(owner.getChannelCount(), 12));
    // The line is kept only if it was made for this rate and channel count, since its buffers are
    // sized by both. The check comes before the first change, so false leaves the state untouched.
    if (!(rate > 0.0f) || rate != preparedRate || line->channels != channels)
        return false;
    const auto& from = static_cast<const PingPongDelayState&>(prototype);
    restartValuesFrom(from);
    delayTime = from.delayTime;
    feedback = from.feedback;
    cutoff = from.cutoff;
    spread = from.spread;
    mix = from.mix;
    // prepare's line: made at its whole capacity, then fitted (which resets the filter when the
    // length moves).
    const double d = filteredDelaySamples(delayTime, owner.getSync().isOn(), owner.getSync().getTempo(), rate);
    const std::int32_t length = std::clamp<std::int32_t>(filteredDelayLength(d, line->capacity), 0, line->capacity);
    line->filter = ZeqFilterHelper(channels);
    line->filter.setSampleRate(rate);
    if (length != line->capacity)
        line->filter.reset();
    // The buffers keep their old samples; process reads only what was written since, until the
    // line counts as whole.
    line->restart(length);
    return true;
}

// Zeroes the samples themselves, unlike restartFrom. The length and the controls stay.
void PingPongDelayState::reset()
{
    if (!line)
        return;
    line->filter.reset();
    line->position = 0;
    for (DelayBuffer& b : line->buffers)
        std::fill(b.begin(), b.end(), 0.0f);
}

ElementState* PingPongDelayState::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) PingPongDelayState(*this);
    // Skipped when the arena had no room; the caller then gets null.
    if (copy != nullptr)
        copy->arena = &storage; // its lines are made there when it is prepared
    return copy;
}

// Each id method registers the tables first, so it can be called before an element was made.
unsigned PingPongDelay::delayTimeId() { registerParameterTables(); return delayTimeParameterId; }
unsigned PingPongDelay::feedbackId() { registerParameterTables(); return feedbackParameterId; }
unsigned PingPongDelay::cutoffId() { registerParameterTables(); return cutoffParameterId; }
unsigned PingPongDelay::spreadId() { registerParameterTables(); return spreadParameterId; }
unsigned PingPongDelay::mixId() { registerParameterTables(); return mixParameterId; }

PingPongDelay::PingPongDelay(const String& name) : BasicProcessingElement(String("PingPongDelay"), name)
{
    using S = PingPongDelayState;
    // The ids used by the bindings below must exist by now.
    registerParameterTables();
    setDisplayType(String("Ping Pong Delay"));
    setStates(new S(this), new S(this));
    ParameterInfo<float>* time = bindStateField<S, float, &S::delayTime>(*this, delayTimeParameterId);
    // Gives the sync helper the delay time with the same limits as in its registration.
    sync.govern(time, 0.01f, filteredDelayLongest);
    std::vector<ParameterInfo<float>*> floats{time, bindStateField<S, float, &S::feedback>(*this, feedbackParameterId),
                                              bindStateField<S, float, &S::cutoff>(*this, cutoffParameterId),
                                              bindStateField<S, float, &S::spread>(*this, spreadParameterId),
                                              bindStateField<S, float, &S::mix>(*this, mixParameterId)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("PingPongDelay"), &floats, &bools, nullptr, nullptr);
}

PingPongDelay::~PingPongDelay()
{
    emitDestroyed();
}

// Returns the channel whose echo feeds channel k, or -1 when there is no route. With four channels
// and k = 0 that is 2, or 1 for a negative spread. Stereo swaps sides whatever the sign, and mono
// feeds itself.
int PingPongDelay::repeatSource(std::int32_t channels, int k, bool negative) noexcept
{
    if (k < 0 || k >= channels)
        return -1;
    const int side = negative ? 1 : 0;
    switch (channels)
    {
    case 1: return 0;
    case 2: return 1 - k;
    case 4: return route4[side][k];
    case 6: return route6[side][k];
    case 8: return route8[side][k];
    default: return -1;
    }
}

// Has to accept only counts that repeatSource can route: process uses the source as an index
// without checking it, and a -1 would read outside the array.
bool PingPongDelay::routes(std::uint32_t channels) noexcept
{
    switch (channels)
    {
    case 1: case 2: case 4: case 6: case 8:
        return true;
    default:
        return false;
    }
}

// Fills in the share of the summed input that enters each channel. The shares add up to 1, apart
// from rounding. A spread of 0 is an even split, 1 puts everything into channel 1 and -1
// everything into channel 0. An unknown count leaves all gains at 0 and returns false.
bool PingPongDelay::spreadGains(std::uint32_t channels, float s, std::array<float, 12>& g) noexcept
{
    g.fill(0.0f);
    // The leader takes base plus lead times the size of the spread, and the others share the rest
    // equally, so others must be one less than the entries in taking. With 0.8, 0.2 and 4, a
    // spread of 0.5 gives the leader 0.6 and each other channel 0.1. Channels not listed, such as
    // 3, keep 0.
    auto fill = [&](std::initializer_list<int> taking, float lead, float base, int others)
    {
        const int leader = s >= 0.0f ? 1 : 0;
        const float gl = s >= 0.0f ? base + lead * s : base - lead * s;
        for (int k : taking)
            g[static_cast<std::size_t>(k)] = k == leader ? gl : (1.0f - gl) / static_cast<float>(others);
    };
    switch (channels)
    {
    case 1:
        g[0] = 1.0f;
        return true;
    case 2:
    {
        // A spread of -0.5 gives 0.75 left and 0.25 right.
        const float a = (1.0f - s) * 0.5f;
        g[0] = a;
        g[1] = 1.0f - a;
        return true;
    }
    case 4:
        if (s >= 0.0f)
        {
            // At 0.5 channel 1 gets 0.625 and the other three 0.125 each.
            g = {0.25f * (1.0f - s), 0.25f + 0.75f * s, 0.25f * (1.0f - s), 0.25f * (1.0f - s)};
        }
        else
        {
            const float g0 = 0.25f - 0.75f * s;
            g = {g0, (1.0f - g0) / 3.0f, (1.0f - g0) / 3.0f, (1.0f - g0) / 3.0f};
        }
        return true;
    case 6:
    case 7:
        fill({0, 1, 2, 4, 5}, 0.8f, 0.2f, 4);
        return true;
    case 8:
    case 12:
        fill({0, 1, 2, 4, 5, 6, 7}, 0.8572f, 0.1428f, 6);
        return true;
    default:
        return false;
    }
}

unsigned PingPongDelay::toParameterId(unsigned index) const
{
    // The position in this list is what an alias index refers to, so the order must stay.
    const unsigned list[] = {delayTimeParameterId, feedbackParameterId, cutoffParameterId, spreadParameterId,
                             mixParameterId};
    return mapGenericAlias(index, list);
}

bool PingPongDelay::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        readFilteredDelayLegacy(*this, node, mixParameterId, cutoffParameterId);
        const std::optional<float> spread = parseXmlFloat(node.Attribute("Spread"));
        // Such a node without a readable Spread gets 0, an even split, and not the registered
        // default of -1.
        setFloatParameter(spreadParameterId, spread ? *spread : 0.0f);
    }
    return true;
}

std::int32_t PingPongDelay::getTailLength()
{
    const auto* s = static_cast<const PingPongDelayState*>(getSharedState());
    // With no shared state there is no delay time to work from, so the answer is -1.
    if (s == nullptr)
        return -1;
    const float t = filteredDelaySeconds(s->delayTime, sync.isOn(), sync.getTempo(),
                                         std::numeric_limits<float>::infinity());
    return filteredDelayTail(t, s->feedback, getSampleRate());
}

void PingPongDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** ch, bool&)
{
    PingPongDelayState& s = static_cast<PingPongDelayState&>(state);
    // Comes before the early return, so the tempo is up to date even when the block is passed
    // through.
    sync.noteTempo(context.transport.tempo);
    PingPongDelayLine* line = s.line.get();
    const std::uint32_t n = getChannelCount();
    // The channel test matters when the bus has changed since prepare: the loops below index the
    // line's buffers by the bus's channels.
    if (ch == nullptr || line == nullptr || !routes(n) || line->channels != static_cast<std::int32_t>(n))
        return;
    const double d =
        filteredDelaySamples(s.delayTime, sync.isOn(), sync.getTempo(), getSampleRate());
    // Runs before length is read below, as it may change it.
    fitLineLength(*line, filteredDelayLength(d, line->capacity));
    line->filter.setCutoff(s.cutoff);
    std::array<float, 12> gains{};
    spreadGains(n, s.spread, gains);
    // Only buses of four or more channels have two directions.
    const bool negative = n >= 4 && s.spread < 0.0f;
    const auto channels = static_cast<int>(n);
    const float m = s.mix;
    const float fb = s.feedback;
    const std::int32_t length = line->length;
    if (length <= 0)
        return;
    std::array<float, 12> in{};
    std::array<float, 12> y{};
    for (unsigned i = 0; i < frames; ++i)
    {
        switch (n)
        {
        case 1: in[0] = ch[0][i]; break;
        case 2:
        {
            // The sum is taken before the outputs are written, since they share the same buffers.
            const float sum = ch[0][i] + ch[1][i];
            in[0] = sum * gains[0];
            in[1] = sum * gains[1];
            break;
        }
        case 4:
        {
            const float sum = ch[0][i] + ch[1][i] + ch[2][i] + ch[3][i];
            for (int k = 0; k < 4; ++k)
                in[static_cast<std::size_t>(k)] = sum * gains[static_cast<std::size_t>(k)];
            break;
        }
        case 6:
        {
            // Channel 3 is left out of the sum, so the LFE does not spread into the other
            // speakers.
            const float sum = ch[0][i] + ch[1][i] + ch[2][i] + ch[4][i] + ch[5][i];
            for (int k = 0; k < 6; ++k)
                in[static_cast<std::size_t>(k)] = sum * gains[static_cast<std::size_t>(k)];
            // The LFE enters its own buffer at full level and, being its own source, repeats
            // there.
            in[3] = ch[3][i];
            break;
        }
        default: // 8
        {
            float sum = 0.0f;
            for (int k = 0; k < 8; ++k)
                if (k != 3)
                    sum += ch[k][i];
            for (int k = 0; k < 8; ++k)
                in[static_cast<std::size_t>(k)] = sum * gains[static_cast<std::size_t>(k)];
            // With eight channels nothing is fed into the LFE buffer, and the output loop leaves
            // channel 3 as it is.
            in[3] = 0.0f;
            break;
        }
        }
        const std::int32_t w = line->position;
        // A restarted line reads silence where it was not written since.
        if (line->isWhole())
            for (int k = 0; k < channels; ++k)
                y[static_cast<std::size_t>(k)] =
                    readLine(line->buffers[static_cast<std::size_t>(k)].data(), length, w, double(length));
        else
        {
            for (int k = 0; k < channels; ++k)
                y[static_cast<std::size_t>(k)] = readLineWritten(line->buffers[static_cast<std::size_t>(k)].data(),
                                                                 length, w, double(length), line->written);
            // Counted once per frame, after all channels were read with the same value.
            ++line->written;
        }
        for (int k = 0; k < channels; ++k)
        {
            // Feedback and filter act on the returning echo only, and the new input is added after
            // them. The first repeat is therefore unfiltered and at full level, even with a
            // feedback of 0. The filter is given k, the channel being written, not the source.
            const int src = repeatSource(channels, k, negative);
            line->buffers[static_cast<std::size_t>(k)][static_cast<std::size_t>(w)] =
                filterStep(line->filter, y[static_cast<std::size_t>(src)] * fb, k) + in[static_cast<std::size_t>(k)];
        }
        // Wraps at the fitted length, not at the capacity.
        line->position = w + 1 >= length ? 0 : w + 1;
        for (int k = 0; k < channels; ++k)
        {
            if (n == 8 && k == 3)
                continue; // the LFE keeps its signal
            // The echo is mixed as it was read, before feedback and filter; those are heard from
            // the next repeat on.
            ch[k][i] = ch[k][i] * (1.0f - m) + y[static_cast<std::size_t>(k)] * m;
        }
    }
}

} // namespace zeq
