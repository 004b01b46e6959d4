/*
 * Runs a feedback delay in place on a bus, with a separate line per channel, so no channel feeds
 * another. The element owns the parameters and the tempo switch, while the state carries the
 * control values and the lines that the audio loop advances. A state has to be prepared before it
 * produces echoes, because a channel without a line is passed over unchanged. A prepared state can
 * later be restarted on its existing lines, as long as the sample rate and channel count have not
 * changed.
 */
#include "engine/effects/delay/SimpleDelay.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/delay/FilteredDelaySteps.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// These ids stay 0 until the table function has filled them in, so the public accessors call
// registerParameterTables() before they read one.
unsigned delayTimeParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned cutoffParameterId = 0;
unsigned mixParameterId = 0;

void registerSimpleDelayTable()
{
    // 0.8 and 0.0 match the starting values of delayTime and feedback in SimpleDelayState; keep
    // the two places in step.
    const FilteredDelayIds ids = registerFilteredDelayParameters(0.8f, 0.0f);
    delayTimeParameterId = ids.delayTime;
    feedbackParameterId = ids.feedback;
    cutoffParameterId = ids.cutoff;
    mixParameterId = registerFilteredDelayMix();
}

} // namespace

ZEQ_PARAMETER_TABLE(SimpleDelay, &registerSimpleDelayTable);

SimpleDelayState::SimpleDelayState(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void SimpleDelayState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state gets no lines here, as it supplies values rather than processing audio.
    // Writing the rate test as a negated comparison also turns away NaN.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    SimpleDelay& owner = *static_cast<SimpleDelay*>(element);
    // A copied state begins by sharing the lines of its source. Replacing the vector drops those
    // references, so the lines made below belong to this state and its audio does not run into the
    // source's.
    lines = decltype(lines)(ArenaAllocator<std::shared_ptr<FilteredDelayLine>>(arena));
    lines.reserve(owner.getChannelCount());
    const double delay = owner.delaySamples(*this, sampleRate);
    for (std::uint32_t c = 0; c < owner.getChannelCount(); ++c)
        lines.push_back(makeFilteredDelayLine<FilteredDelayLine>(arena, sampleRate, delay));
    // restartFrom compares this with the element's current rate to decide whether the lines can be
    // used again.
    preparedRate = sampleRate;
}

bool SimpleDelayState::restartable() const
{
    // An exact type match is required because restartFrom copies just the fields declared in this
    // class; a derived state with more fields would come back half updated.
    return typeid(*this) == typeid(SimpleDelayState);
}

bool SimpleDelayState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    SimpleDelay& owner = *static_cast<SimpleDelay*>(element);
    const float rate = owner.getSampleRate();
    // Each refusal happens before the first assignment, so a false result leaves the values and
    // lines as they were.
    if (!(rate > 0.0f) || rate != preparedRate || lines.size() != owner.getChannelCount())
        return false;
    for (const std::shared_ptr<FilteredDelayLine>& line : lines)
        if (!line)
            return false;
    const auto& from = static_cast<const SimpleDelayState&>(prototype);
    restartValuesFrom(from);
    feedback = from.feedback;
    delayTime = from.delayTime;
    cutoff = from.cutoff;
    mix = from.mix;
    // The delay is worked out after the copy because delaySamples reads delayTime from this state;
    // done earlier, it would size the lines for the previous run.
    const double delay = owner.delaySamples(*this, rate);
    for (const std::shared_ptr<FilteredDelayLine>& line : lines)
        restartFilteredLine(*line, rate, delay);
    return true;
}

void SimpleDelayState::reset()
{
    // Empties the lines but keeps them and the control values. Null entries are skipped.
    for (const std::shared_ptr<FilteredDelayLine>& line : lines)
        if (line)
            clearLine(*line);
}

ElementState* SimpleDelayState::clone(ScratchArena& storage) const
{
    return cloneIntoArena(*this, storage);
}

unsigned SimpleDelay::delayTimeId() { registerParameterTables(); return delayTimeParameterId; }
unsigned SimpleDelay::feedbackId() { registerParameterTables(); return feedbackParameterId; }
unsigned SimpleDelay::cutoffId() { registerParameterTables(); return cutoffParameterId; }
unsigned SimpleDelay::mixId() { registerParameterTables(); return mixParameterId; }

SimpleDelay::SimpleDelay(const String& name) : BasicProcessingElement(String("SimpleDelay"), name)
{
    using S = SimpleDelayState;
    registerParameterTables();
    setDisplayType(String("Simple Delay"));
    setStates(new S(this), new S(this));
    ParameterInfo<float>* time = bindStateField<S, float, &S::delayTime>(*this, delayTimeParameterId);
    sync.govern(time, 0.0f, filteredDelayLongest);
    std::vector<ParameterInfo<float>*> floats{time, bindStateField<S, float, &S::feedback>(*this, feedbackParameterId),
                                              bindStateField<S, float, &S::cutoff>(*this, cutoffParameterId),
                                              bindStateField<S, float, &S::mix>(*this, mixParameterId)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("SimpleDelay"), &floats, &bools, nullptr, nullptr);
}

SimpleDelay::~SimpleDelay()
{
    emitDestroyed();
}

double SimpleDelay::delaySamples(const SimpleDelayState& s, float sampleRate) const noexcept
{
    return filteredDelaySamples(s.delayTime, sync.isOn(), sync.getTempo(), sampleRate);
}

unsigned SimpleDelay::toParameterId(unsigned index) const
{
    // The order here decides which parameter a generic index stands for, so inserting or moving an
    // entry changes the meaning of existing indices.
    const unsigned list[] = {delayTimeParameterId, feedbackParameterId, cutoffParameterId, mixParameterId};
    return mapGenericAlias(index, list);
}

bool SimpleDelay::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Version -1 selects the legacy attributes, which are read after the base class has handled
    // the node.
    if (version == -1)
        readFilteredDelayLegacy(*this, node, mixParameterId, cutoffParameterId);
    return true;
}

void SimpleDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                          bool&)
{
    SimpleDelayState& s = static_cast<SimpleDelayState&>(state);
    // The tempo is noted before delaySamples is called, since a synced delay depends on it, and
    // even when there are no channels to process.
    sync.noteTempo(context.transport.tempo);
    if (channels == nullptr)
        return;
    const double d = delaySamples(s, getSampleRate());
    for (const std::shared_ptr<FilteredDelayLine>& line : s.lines)
        if (line)
        {
            // Length and cutoff are refreshed once per block, so a control change takes effect at
            // a block boundary. The length is derived with the line's capacity as its limit.
            fitLineLength(*line, &line->filter, filteredDelayLength(d, line->capacity));
            line->filter.setCutoff(s.cutoff);
        }
    // Taking the smaller count keeps both the channel array and the line vector within bounds if
    // they differ.
    const std::size_t count = std::min<std::size_t>(getChannelCount(), s.lines.size());
    const float m = s.mix;
    for (std::size_t c = 0; c < count; ++c)
    {
        FilteredDelayLine* line = s.lines[c].get();
        if (line == nullptr)
            continue;
        float* x = channels[c];
        for (unsigned i = 0; i < frames; ++i)
        {
            const float y = tickLine(*line, x[i], s.feedback, d);
            // x[i] still holds the dry sample here, so the mix works in place. With a dry sample
            // of 0.5, y = 0.2 and m = 0.25, the result is 0.05 + 0.375 = 0.425.
            x[i] = y * m + x[i] * (1.0f - m);
        }
    }
}

} // namespace zeq
