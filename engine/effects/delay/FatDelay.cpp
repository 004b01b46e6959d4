/*
 * Thickens a stereo signal by sending the sum of both channels into four filtered delay lines and
 * mixing two of them into each output. The lines run at one to two times the delay time, with
 * diffusion moving the middle two between those ends. Prepare makes the lines at full capacity and
 * fits them to the current values; each block then fits them again before any sample is processed,
 * so parameter and tempo changes take effect at block boundaries. A state without its lines, or a
 * channel count that is not supported, leaves the audio untouched.
 */
#include "engine/effects/delay/FatDelay.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/delay/FilteredDelaySteps.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace zeq
{

namespace
{

// These ids are shared by all instances and stay 0 until the table is registered.
unsigned delayTimeParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned diffusionParameterId = 0;
unsigned cutoffParameterId = 0;
unsigned mixParameterId = 0;

ParameterDescription<float> percent(const char* name, float value)
{
    return ParameterDescription<float>(String(name), value, {0.0f, 1.0f}, NormalizedPercent);
}

void registerFatDelayTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> time(String("DelayTime"), 0.1f, {0.01f, filteredDelayLongest}, SyncSeconds);
    time.displayName = String("Delay Time");
    time.smoothed = false; // a new time empties the lines at once
    delayTimeParameterId = r.registerFloat(time);
    feedbackParameterId = r.registerFloat(percent("Feedback", 0.0f));
    diffusionParameterId = r.registerFloat(percent("Diffusion", 1.0f));
    cutoffParameterId = r.registerFloat(ParameterDescription<float>(String("Cutoff"), 0.0f, {-1.0f, 1.0f}, Filter));
    mixParameterId = r.registerFloat(percent("Mix", 1.0f));
}

// Room for the longest of the four lines, twice the longest delay.
std::int32_t fatCapacity(float sampleRate)
{
    // Sized for the whole delay range, so a new delay time never needs an allocation. For lines of
    // 20 s at 48000 Hz this is 2 * 480000 + 2 = 960002 samples.
    return 2 * static_cast<std::int32_t>(std::floor(double(filteredDelayLongest) * double(sampleRate))) + 2;
}

} // namespace

ZEQ_PARAMETER_TABLE(FatDelay, &registerFatDelayTable);

FatDelayState::FatDelayState(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void FatDelayState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype holds values only and gets no lines. The negated comparison rejects a NaN rate
    // as well.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    FatDelay& owner = *static_cast<FatDelay*>(element);
    const std::uint32_t channels = owner.getChannelCount();
    lines = LinePairs(ArenaAllocator<LinePairs::value_type>(arena));
    // One entry per bus channel, even though only the first two are filled: restartFrom compares
    // this size with the channel count to notice a changed bus.
    lines.resize(channels);
    // Only channels 0 and 1 carry lines: the others are never read or written, and 20 s lines
    // for every channel of a wide bus would be memory for nothing. A mono bus gets none.
    if (channels < 2)
        return;
    const std::int32_t capacity = fatCapacity(sampleRate);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::shared_ptr<FilteredDelayLine>& line : lines[c])
        {
            // Made at full capacity first; fitLines then shortens each line to its current delay.
            // The filter needs its sample rate before fitLines sets the cutoff.
            line = makeDelayLine<FilteredDelayLine>(arena, capacity, capacity);
            line->filter.setSampleRate(sampleRate);
        }
    owner.fitLines(*this, sampleRate);
    preparedRate = sampleRate;
}

bool FatDelayState::restartable() const
{
    // An exact match, since restartFrom copies only the fields of this class.
    return typeid(*this) == typeid(FatDelayState);
}

bool FatDelayState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    auto& owner = *static_cast<FatDelay*>(element);
    const float rate = owner.getSampleRate();
    // The rate matters only when there are lines: prepare returns early on a narrower bus and
    // never records one. All refusals come before the first assignment, so a false return changes
    // nothing.
    if (!(rate > 0.0f) || lines.size() != owner.getChannelCount() || (lines.size() >= 2 && rate != preparedRate))
        return false;
    const auto& from = static_cast<const FatDelayState&>(prototype);
    restartValuesFrom(from);
    // Has to precede lineDelays below, which computes from this state's own values. A new
    // parameter field needs a line here too.
    delayTime = from.delayTime;
    feedback = from.feedback;
    diffusion = from.diffusion;
    cutoff = from.cutoff;
    mix = from.mix;
    if (lines.size() < 2)
        return true;
    // As prepare: lines made at their whole capacity, then fitted and their filters set.
    const std::array<double, 4> delays = owner.lineDelays(*this, rate);
    for (std::size_t k = 0; k < 4; ++k)
    {
        FilteredDelayLine* line = lines[k / 2][k % 2].get();
        if (line == nullptr)
            continue;
        restartFilteredLine(*line, rate, delays[k]);
        line->filter.setCutoff(cutoff);
    }
    return true;
}

void FatDelayState::reset()
{
    // Entries beyond the first two channels hold null pointers, hence the test.
    for (auto& pair : lines)
        for (const std::shared_ptr<FilteredDelayLine>& line : pair)
            if (line)
                clearLine(*line);
}

ElementState* FatDelayState::clone(ScratchArena& storage) const
{
    // The arena's operator new may yield null, so the copy is checked before use.
    auto* copy = new (storage) FatDelayState(*this);
    if (copy != nullptr)
        copy->arena = &storage; // its lines are made there when it is prepared
    return copy;
}

// These accessors register the table first, so they return valid ids even before any FatDelay has
// been constructed.
unsigned FatDelay::delayTimeId() { registerParameterTables(); return delayTimeParameterId; }
unsigned FatDelay::feedbackId() { registerParameterTables(); return feedbackParameterId; }
unsigned FatDelay::diffusionId() { registerParameterTables(); return diffusionParameterId; }
unsigned FatDelay::cutoffId() { registerParameterTables(); return cutoffParameterId; }
unsigned FatDelay::mixId() { registerParameterTables(); return mixParameterId; }

FatDelay::FatDelay(const String& name) : BasicProcessingElement(String("FatDelay"), name)
{
    using S = FatDelayState;
    registerParameterTables();
    setDisplayType(String("Fat Delay"));
    setStates(new S(this), new S(this));
    // Kept apart from the list because the sync switch governs this parameter, with the same
    // limits as its description.
    ParameterInfo<float>* time = bindStateField<S, float, &S::delayTime>(*this, delayTimeParameterId);
    sync.govern(time, 0.01f, filteredDelayLongest);
    std::vector<ParameterInfo<float>*> floats{time, bindStateField<S, float, &S::feedback>(*this, feedbackParameterId),
                                              bindStateField<S, float, &S::diffusion>(*this, diffusionParameterId),
                                              bindStateField<S, float, &S::cutoff>(*this, cutoffParameterId),
                                              bindStateField<S, float, &S::mix>(*this, mixParameterId)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("FatDelay"), &floats, &bools, nullptr, nullptr);
}

FatDelay::~FatDelay()
{
    emitDestroyed();
}

// The supported bus widths. Whatever the width, process reads and writes only channels 0 and 1.
bool FatDelay::processes(std::uint32_t channels) noexcept
{
    switch (channels)
    {
    case 2: case 4: case 6: case 7: case 8: case 12:
        return true;
    default:
        return false;
    }
}

// Delays in samples for lines[0][0], lines[0][1], lines[1][0] and lines[1][1]. With a delay of
// 1000 samples, diffusion 0.25 gives 1000, 1250, 1750 and 2000; at 0 they pair up as 1000, 1000,
// 2000, 2000, and at 1 they alternate as 1000, 2000, 1000, 2000.
std::array<double, 4> FatDelay::lineDelays(const FatDelayState& s, float sampleRate) const noexcept
{
    const double e = filteredDelaySamples(s.delayTime, sync.isOn(), sync.getTempo(), sampleRate);
    const double d = s.diffusion;
    return {e, (1.0 + d) * e, (2.0 - d) * e, 2.0 * e};
}

// Called from prepare and at the start of each block. The cutoff is set every time, which is why
// this state needs no dirty flag for its filters.
void FatDelay::fitLines(FatDelayState& s, float sampleRate) const
{
    if (s.lines.size() < 2)
        return;
    const std::array<double, 4> delays = lineDelays(s, sampleRate);
    for (std::size_t k = 0; k < 4; ++k)
    {
        // k / 2 picks the pair and k % 2 the line within it, matching the order of lineDelays: k =
        // 2 is lines[1][0].
        FilteredDelayLine* line = s.lines[k / 2][k % 2].get();
        if (line == nullptr)
            continue;
        fitLineLength(*line, &line->filter, filteredDelayLength(delays[k], line->capacity));
        line->filter.setCutoff(s.cutoff);
    }
}

unsigned FatDelay::toParameterId(unsigned index) const
{
    // The position in this list is the index callers use, so reordering it changes which parameter
    // an index means.
    const unsigned list[] = {delayTimeParameterId, feedbackParameterId, diffusionParameterId, cutoffParameterId,
                             mixParameterId};
    return mapGenericAlias(index, list);
}

bool FatDelay::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Version -1 selects the legacy reader, which runs after the base has read its attributes.
    if (version == -1)
        readFilteredDelayLegacy(*this, node, mixParameterId, cutoffParameterId);
    return true;
}

std::int32_t FatDelay::getTailLength()
{
    const auto* s = static_cast<const FatDelayState*>(getSharedState());
    if (s == nullptr)
        return -1;
    // An infinite cap leaves the time unlimited for the tail.
    const float t = filteredDelaySeconds(s->delayTime, sync.isOn(), sync.getTempo(),
                                         std::numeric_limits<float>::infinity());
    return filteredDelayTail(t, s->feedback, getSampleRate());
}

void FatDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** ch, bool&)
{
    FatDelayState& s = static_cast<FatDelayState&>(state);
    // Noted before the lines are fitted, because a synced delay time is computed from this tempo.
    sync.noteTempo(context.transport.tempo);
    if (ch == nullptr || !processes(getChannelCount()) || s.lines.size() < 2)
        return;
    for (std::size_t k = 0; k < 4; ++k)
        if (!s.lines[k / 2][k % 2])
            return;
    // Once per block, before the delays are used: tickLine gets the delays from the same values
    // the lengths were just fitted to.
    fitLines(s, getSampleRate());
    const std::array<double, 4> delays = lineDelays(s, getSampleRate());
    // The first index is not the output side: the left output takes a and c, the first line of
    // each pair, and the right takes b and d.
    FilteredDelayLine& a = *s.lines[0][0];
    FilteredDelayLine& b = *s.lines[0][1];
    FilteredDelayLine& c = *s.lines[1][0];
    FilteredDelayLine& d = *s.lines[1][1];
    // Fades the second pair in over the first quarter of the diffusion range: 0.1 gives 0.4, and
    // 0.25 or more gives 1. At 0 only a and b are heard, both at the plain delay.
    const float k = s.diffusion > 0.0f ? std::min(4.0f * s.diffusion, 1.0f) : 0.0f;
    const float g = s.feedback;
    const float m = s.mix;
    for (unsigned i = 0; i < frames; ++i)
    {
        // Taken before either channel is overwritten, as all four lines share this input.
        const float x = ch[0][i] + ch[1][i];
        const float ya = tickLine(a, x, g, delays[0]);
        const float yb = tickLine(b, x, g, delays[1]);
        // The second pair runs even when its gain is 0, so its contents are current when diffusion
        // is raised.
        const float yc = tickLine(c, x, g, delays[2]);
        const float yd = tickLine(d, x, g, delays[3]);
        // A linear crossfade: mix 1 leaves only the echoes, mix 0 only the input.
        ch[0][i] = (ya + k * yc) * m + ch[0][i] * (1.0f - m);
        ch[1][i] = (yb + k * yd) * m + ch[1][i] * (1.0f - m);
    }
}

} // namespace zeq
