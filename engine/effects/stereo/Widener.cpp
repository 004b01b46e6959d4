/*
 * Widens a stereo signal in two steps: it delays one of the two channels, then scales the
 * difference between them and runs it through a shelf filter. WidenerState holds the parameter
 * values along with the delay lines, delay ramps and filter memory that carry over from block to
 * block. Setters of the shelf parameters mark the state dirty, and process redesigns the filter
 * before using it. Width and delay need no such mark because they are read afresh in each block.
 * Lines have to be sized by prepare before audio runs through them.
 */
#include "engine/effects/stereo/Widener.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned delayParameterId = 0;
unsigned widthParameterId = 0;
unsigned shelfFrequencyParameterId = 0;
unsigned shelfGainParameterId = 0;

void registerWidenerTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    delayParameterId = registry.registerFloat(ParameterDescription<float>(String("Delay"), 0.0f, {-15.0f, 15.0f}, Milliseconds));
    widthParameterId =
        registry.registerFloat(ParameterDescription<float>(String("Width"), 0.0f, {-1.0f, 1.0f}, NormalizedPercent));
    ParameterDescription<float> frequency(String("HighShelfFreqSide"), 10000.0f, {2000.0f, 20000.0f}, Hertz, 7,
                                          boost::make_shared<LogMapper>(ParameterRange<float>{2000.0f, 20000.0f}, 0.0));
    frequency.displayName = String("Extra Width Freq");
    shelfFrequencyParameterId = registry.registerFloat(frequency);
    // The stored name keeps its historical spelling.
    ParameterDescription<float> gain(String("HighSelfGainSide"), 0.0f, {-15.0f, 15.0f}, Decibels);
    gain.displayName = String("Extra Width Gain");
    shelfGainParameterId = registry.registerFloat(gain);
}

// The longest Haas offset, in seconds.
constexpr double longestDelay = 0.015;

// Rounds up so that the longest delay always fits: 44100 Hz gives 661.5 and so 662 frames. A
// negative rate counts as 0.
std::uint32_t longestDelayFrames(float sampleRate) noexcept
{
    return static_cast<std::uint32_t>(std::ceil(longestDelay * static_cast<double>(std::max(sampleRate, 0.0f))));
}

} // namespace

ZEQ_PARAMETER_TABLE(Widener, &registerWidenerTable);

// ----- state -------------------------------------------------------------------------------------------

WidenerState::WidenerState(const WidenerState& other, ScratchArena* into)
    : ProcessingElementState(other), width(other.width), delayMs(other.delayMs),
      shelfFrequency(other.shelfFrequency), shelfGainDb(other.shelfGainDb), ramps(other.ramps),
      shelf(other.shelf), shelfState(other.shelfState), dirty(other.dirty), arena(into)
{
    // The lines are copied here and not in the initializer list because each needs to be told
    // which arena its samples go to.
    for (std::size_t c = 0; c < lines.size(); ++c)
        lines[c].copyFrom(other.lines[c], arena);
}

ElementState* WidenerState::clone(ScratchArena& into) const
{
    // The same arena holds the state object and the samples of its lines, so the clone lasts no
    // longer than the arena's memory.
    return new (into) WidenerState(*this, &into);
}

// The sign picks the channel: a positive delay holds back channel 1, a negative one channel 0, and
// the other gets 0. At 44100 Hz, -2.5 ms is 110.25 frames, rounded down to give {110, 0}. A
// product that is not finite counts as no delay.
std::array<float, 2> WidenerState::delayTargets() const noexcept
{
    const double frames = std::fabs(static_cast<double>(delayMs) * 0.001 * static_cast<double>(getSampleRate()));
    const float n = std::isfinite(frames) ? static_cast<float>(std::floor(frames)) : 0.0f;
    if (delayMs >= 0.0f)
        return {0.0f, n};
    return {n, 0.0f};
}

// Takes the corner as a fraction of the sample rate and the gain as a linear factor: 6 dB becomes
// about 1.995. Without a positive rate the old coefficients stay and the mark is cleared all the
// same; prepare designs the filter again once it has set a rate.
void WidenerState::designShelf() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    if (!(rate > 0.0f))
        return;
    shelf = OnePoleSection::makeShelf(static_cast<double>(shelfFrequency) / static_cast<double>(rate), 1.0,
                                      std::pow(10.0, 0.05 * static_cast<double>(shelfGainDb)));
}

void WidenerState::prepare(float sampleRate, int blockSize)
{
    // The base call goes first because the line length, the delay targets and the shelf below all
    // read the rate through getSampleRate.
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::uint32_t chunk = static_cast<std::uint32_t>(std::max(blockSize, 1));
    const std::uint32_t longest = longestDelayFrames(getSampleRate());
    // Lines kept on the heap keep their samples across a resize, those in an arena do not:
    // both start cleared so that a prepared state renders the same either way.
    for (DelayLine& line : lines)
    {
        line.resize(chunk, longest, arena);
        line.clear();
    }
    // Kept so that restartFrom can tell whether the lines still have the right layout.
    preparedRate = sampleRate;
    preparedBlock = blockSize;
    // The ramps jump straight to their targets, so a prepared state starts at the set delay and
    // does not glide to it.
    const std::array<float, 2> targets = delayTargets();
    for (std::size_t c = 0; c < ramps.size(); ++c)
        ramps[c].reset(targets[c]);
    designShelf();
}

bool WidenerState::restartable() const
{
    return typeid(*this) == typeid(WidenerState);
}

// A copy prepared: the lines of the same layout start over by their written marks.
bool WidenerState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const WidenerState&>(prototype);
    // Checked before anything is copied, so a refused restart leaves this state unchanged.
    if (preparedRate != getSampleRate() || preparedBlock != getBlockSize())
        return false;
    restartValuesFrom(from);
    width = from.width;
    delayMs = from.delayMs;
    shelfFrequency = from.shelfFrequency;
    shelfGainDb = from.shelfGainDb;
    ramps = from.ramps;
    shelf = from.shelf;
    // The filter memory comes from the prototype, just as the copy constructor takes it and
    // prepare leaves it.
    shelfState = from.shelfState;
    dirty = from.dirty;
    for (std::size_t c = 0; c < lines.size(); ++c)
    {
        lines[c].setInterpolation(from.lines[c].getInterpolation());
        lines[c].restart();
    }
    // Done after the values are copied, since the targets follow from the new delay. This replaces
    // the ramp positions taken from the prototype, as prepare would.
    const std::array<float, 2> targets = delayTargets();
    for (std::size_t c = 0; c < ramps.size(); ++c)
        ramps[c].reset(targets[c]);
    designShelf();
    return true;
}

// Drops the audio held in the lines and the filter but leaves the parameter values, the
// coefficients and the ramp positions.
void WidenerState::reset()
{
    for (DelayLine& line : lines)
        line.clear();
    shelfState = 0.0f;
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Widener::delayId()
{
    registerParameterTables();
    return delayParameterId;
}

unsigned Widener::widthId()
{
    registerParameterTables();
    return widthParameterId;
}

unsigned Widener::shelfFrequencyId()
{
    registerParameterTables();
    return shelfFrequencyParameterId;
}

unsigned Widener::shelfGainId()
{
    registerParameterTables();
    return shelfGainParameterId;
}

Widener::Widener(const String& name) : BasicProcessingElement(String("Widener"), name)
{
    using State = WidenerState;
    setStates(new State(this), new State(this));
    setDisplayType(String("ZEQ Wide"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::delayMs>(*this, delayId()),
        bindStateField<State, float, &State::width>(*this, widthId()),
        bindStateFieldDirty<State, float, &State::shelfFrequency, &State::dirty>(*this, shelfFrequencyId()),
        bindStateFieldDirty<State, float, &State::shelfGainDb, &State::dirty>(*this, shelfGainId()),
    };
    registerParameters(String("Widener"), &floats, nullptr, nullptr, nullptr);
    // This order, width before delay, fixes which generic id reaches which parameter and differs
    // from the order of the list above.
    aliases = {widthId(), delayId(), shelfFrequencyId(), shelfGainId()};
}

Widener::~Widener()
{
    emitDestroyed();
}

unsigned Widener::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool Widener::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool result = BasicProcessingElement::readAttributes(node, version);
    // The base class reads first, so these two attributes override what it set. One that yields no
    // number leaves its parameter alone.
    if (version == -1)
    {
        if (const std::optional<float> w = parseXmlFloat(node.Attribute("WidenerWidth")))
            setFloatParameter(widthId(), *w);
        if (const std::optional<float> d = parseXmlFloat(node.Attribute("WidenerDelay")))
            setFloatParameter(delayId(), *d);
    }
    return result;
}

// Reports the longest possible delay whatever the current setting, so the tail does not change
// while the delay is moved.
std::int32_t Widener::getTailLength()
{
    return static_cast<std::int32_t>(longestDelayFrames(getSampleRate()));
}

void Widener::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    WidenerState& s = static_cast<WidenerState&>(state);
    if (channels == nullptr || getChannelCount() < 2 || frames == 0)
        return;
    if (s.dirty)
        s.designShelf();

    const std::array<float, 2> targets = s.delayTargets();
    // A tenth of a second, 4800 frames at 48000 Hz, over which the delay moves to a new target.
    // The ramp is given a target only when it differs from the present one, so a steady setting
    // does not begin a new glide in every block.
    const std::int32_t glide = static_cast<std::int32_t>(0.1 * static_cast<double>(s.getSampleRate()));
    for (std::size_t c = 0; c < 2; ++c)
    {
        LinearRamp& ramp = s.ramps[c];
        if (targets[c] != ramp.getTarget())
            ramp.setTarget(targets[c], glide);
        // The delay at the start of the block has to be taken before advance moves the ramp; read
        // gets both ends so that the delay can move within the block.
        const float d0 = ramp.current();
        const float d1 = ramp.advance(static_cast<std::int32_t>(frames));
        DelayLine& line = s.lines[c];
        // The order matters: the input is stored before read overwrites the same buffer, and the
        // line moves on last. The line is fed even at zero delay, so that past samples are there
        // when the delay grows.
        line.write(channels[c], frames);
        line.read(channels[c], static_cast<double>(d0), static_cast<double>(d1), frames);
        line.advance(frames);
    }

    // A width of -1 removes the difference and gives mono, 0 leaves it as it is, and 1 doubles it.
    const float sideGain = s.width + 1.0f;
    const float b0 = s.shelf.b0, b1 = s.shelf.b1, a1 = s.shelf.a1;
    float z = s.shelfState;
    float* left = channels[0];
    float* right = channels[1];
    for (unsigned i = 0; i < frames; ++i)
    {
        // Sum and difference are formed without halving; the factor 0.5 at the end makes up for
        // it. With left 1, right 0, width 1 and a shelf that passes the side unchanged, m is 1 and
        // y is 2, so the outputs are 1.5 and -0.5.
        const float m = left[i] + right[i];
        const float side = (left[i] - right[i]) * sideGain;
        const float y = side * b0 + z;
        // Needs the unscaled input side and the new output y, so it has to follow the line that
        // computes y from the old z.
        z = side * b1 - y * a1;
        left[i] = 0.5f * (m + y);
        right[i] = 0.5f * (m - y);
    }
    // Stored for the next block; without it the filter would start from a stale value and could
    // click at block edges.
    s.shelfState = z;
}

} // namespace zeq
