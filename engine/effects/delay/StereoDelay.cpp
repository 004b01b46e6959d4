/*
 * Folds a mono, stereo or surround bus down to a left and a right signal, sends them through two
 * independent feedback lines, and mixes the results back over the same channels. The two sides
 * have their own delay times but share feedback, cutoff, mix and one tempo switch. Preparing a
 * state creates its pair of lines, and each block then refits them to the current controls before
 * any sample is processed. The fold-down and the write-back are two switches over the channel
 * count that have to agree with each other and with the list of accepted counts.
 */
#include "engine/effects/delay/StereoDelay.h"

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

unsigned feedbackParameterId = 0;
unsigned leftParameterId = 0;
unsigned rightParameterId = 0;
unsigned cutoffParameterId = 0;
unsigned mixParameterId = 0;

// Builds both delay time descriptions, so the two sides keep the same range and unit and differ
// just in name and default.
ParameterDescription<float> delayTime(const char* name, const char* display, float value)
{
    ParameterDescription<float> d(String(name), value, {0.0f, filteredDelayLongest}, SyncSeconds);
    d.displayName = String(display);
    d.smoothed = false; // a new time empties the line at once
    return d;
}

void registerStereoDelayTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    feedbackParameterId =
        r.registerFloat(ParameterDescription<float>(String("Feedback"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    leftParameterId = r.registerFloat(delayTime("LeftDelayTime", "Left Delay Time", 0.8f));
    rightParameterId = r.registerFloat(delayTime("RightDelayTime", "Right Delay Time", 0.1f));
    cutoffParameterId = r.registerFloat(ParameterDescription<float>(String("Cutoff"), 0.0f, {-1.0f, 1.0f}, Filter));
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

} // namespace

ZEQ_PARAMETER_TABLE(StereoDelay, &registerStereoDelayTable);

StereoDelayState::StereoDelayState(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void StereoDelayState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state is left without lines, and so is a state prepared with a zero, negative
    // or NaN rate. process checks for that before it touches them.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    // The capacity depends on the sample rate and not on the current delay times, so a later
    // change of time refits the existing lines instead of allocating new ones during rendering.
    const std::int32_t capacity = filteredDelayCapacity(sampleRate);
    for (std::shared_ptr<FilteredDelayLine>& line : lines)
    {
        // Assigning here releases any line still shared with the state this one was copied from.
        // The line starts at full capacity and is cut to its delay time in the loop below.
        line = makeDelayLine<FilteredDelayLine>(arena, capacity, capacity);
        line->filter.setSampleRate(sampleRate);
    }
    const float tempo = static_cast<StereoDelay*>(element)->getSync().getTempo();
    const bool synced = static_cast<StereoDelay*>(element)->getSync().isOn();
    const float times[2] = {leftDelayTime, rightDelayTime};
    for (int k = 0; k < 2; ++k)
    {
        const double d = filteredDelaySamples(times[k], synced, tempo, sampleRate);
        fitLineLength(*lines[static_cast<std::size_t>(k)], &lines[static_cast<std::size_t>(k)]->filter,
                      filteredDelayLength(d, capacity));
    }
    // Recorded once both lines exist, since restartFrom takes a matching rate as proof that their
    // capacity and filters still fit.
    preparedRate = sampleRate;
}

bool StereoDelayState::restartable() const
{
    // Subclasses are excluded, because restartFrom knows just the fields of this class and would
    // leave theirs at old values.
    return typeid(*this) == typeid(StereoDelayState);
}

bool StereoDelayState::restartFrom(const ElementState& prototype)
{
    // A state that was never prepared has no lines to reuse. This test and the rate test below
    // come before any field is written, so refusing changes nothing.
    if (element == nullptr || !lines[0] || !lines[1])
        return false;
    auto& owner = *static_cast<StereoDelay*>(element);
    const float rate = owner.getSampleRate();
    if (!(rate > 0.0f) || rate != preparedRate)
        return false;
    // The cast is unchecked: the caller must pass a prototype of this same state type.
    const auto& from = static_cast<const StereoDelayState&>(prototype);
    restartValuesFrom(from);
    feedback = from.feedback;
    leftDelayTime = from.leftDelayTime;
    rightDelayTime = from.rightDelayTime;
    cutoff = from.cutoff;
    mix = from.mix;
    const float tempo = owner.getSync().getTempo();
    const bool synced = owner.getSync().isOn();
    // Read after the assignments above, so the lines restart at the prototype's times and not at
    // those of the previous run.
    const float times[2] = {leftDelayTime, rightDelayTime};
    for (int k = 0; k < 2; ++k)
        restartFilteredLine(*lines[static_cast<std::size_t>(k)], rate,
                            filteredDelaySamples(times[k], synced, tempo, rate));
    return true;
}

void StereoDelayState::reset()
{
    // Removes the stored audio while the lines, their capacity and the controls stay in place.
    for (const std::shared_ptr<FilteredDelayLine>& line : lines)
        if (line)
            clearLine(*line);
}

ElementState* StereoDelayState::clone(ScratchArena& storage) const
{
    // The copy constructor copies the shared pointers, so the clone refers to the source's lines
    // until its own prepare replaces them. Rendering it before that would write into the source's
    // audio history.
    auto* copy = new (storage) StereoDelayState(*this);
    if (copy != nullptr)
        copy->arena = &storage; // its lines are made there when it is prepared
    return copy;
}

unsigned StereoDelay::feedbackId() { registerParameterTables(); return feedbackParameterId; }
unsigned StereoDelay::leftDelayTimeId() { registerParameterTables(); return leftParameterId; }
unsigned StereoDelay::rightDelayTimeId() { registerParameterTables(); return rightParameterId; }
unsigned StereoDelay::cutoffId() { registerParameterTables(); return cutoffParameterId; }
unsigned StereoDelay::mixId() { registerParameterTables(); return mixParameterId; }

StereoDelay::StereoDelay(const String& name) : BasicProcessingElement(String("StereoDelay"), name)
{
    using S = StereoDelayState;
    // This must come first: the ids used below are still 0 until the tables are registered.
    registerParameterTables();
    setDisplayType(String("Stereo Delay"));
    setStates(new S(this), new S(this));
    ParameterInfo<float>* left = bindStateField<S, float, &S::leftDelayTime>(*this, leftParameterId);
    ParameterInfo<float>* right = bindStateField<S, float, &S::rightDelayTime>(*this, rightParameterId);
    // One switch governs both times, so left and right change between seconds and beats together,
    // within the same limits.
    sync.govern(left, 0.0f, filteredDelayLongest);
    sync.govern(right, 0.0f, filteredDelayLongest);
    std::vector<ParameterInfo<float>*> floats{bindStateField<S, float, &S::feedback>(*this, feedbackParameterId), left,
                                              right, bindStateField<S, float, &S::cutoff>(*this, cutoffParameterId),
                                              bindStateField<S, float, &S::mix>(*this, mixParameterId)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("StereoDelay"), &floats, &bools, nullptr, nullptr);
}

StereoDelay::~StereoDelay()
{
    // Called from this destructor, while the derived part and its sync member still exist; by the
    // time the base destructor runs they are gone.
    emitDestroyed();
}

// Lists the channel counts that both switches in process can handle. Their default branches stand
// for 12 channels, so a count added here without its own cases would be treated as 12 and index up
// to channel 9. For a count that is not listed, such as 3 or 5, the audio passes unchanged.
bool StereoDelay::routes(std::uint32_t channels) noexcept
{
    switch (channels)
    {
    case 1: case 2: case 4: case 6: case 7: case 8: case 12:
        return true;
    default:
        return false;
    }
}

unsigned StereoDelay::toParameterId(unsigned index) const
{
    // This order differs from the one used for registration in the constructor, where feedback
    // comes before the two times. Generic indices follow this list, so the two should not be
    // aligned casually.
    const unsigned list[] = {leftParameterId, rightParameterId, feedbackParameterId, cutoffParameterId,
                             mixParameterId};
    return mapGenericAlias(index, list);
}

bool StereoDelay::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // The legacy attributes are read last, after the base class has processed the same node.
    if (version == -1)
        readFilteredDelayLegacy(*this, node, mixParameterId, cutoffParameterId);
    return true;
}

std::int32_t StereoDelay::getTailLength()
{
    const auto* s = static_cast<const StereoDelayState*>(getSharedState());
    // -1 is the answer when there is no shared state to take the times from.
    if (s == nullptr)
        return -1;
    const float inf = std::numeric_limits<float>::infinity();
    // Both lines use the same feedback, so the one with the longer delay takes longest to die away
    // and sets the tail. With times of 0.8 and 0.1 the tail is computed from the left side.
    const float t = std::max(filteredDelaySeconds(s->leftDelayTime, sync.isOn(), sync.getTempo(), inf),
                             filteredDelaySeconds(s->rightDelayTime, sync.isOn(), sync.getTempo(), inf));
    return filteredDelayTail(t, s->feedback, getSampleRate());
}

// Brings both lines to the current times and cutoff. It dereferences them without a test, so the
// caller must have made sure that both exist.
void StereoDelay::fitLines(StereoDelayState& s) const
{
    const float times[2] = {s.leftDelayTime, s.rightDelayTime};
    for (std::size_t k = 0; k < 2; ++k)
    {
        FilteredDelayLine& line = *s.lines[k];
        const double d =
            filteredDelaySamples(times[k], sync.isOn(), sync.getTempo(), getSampleRate());
        fitLineLength(line, &line.filter, filteredDelayLength(d, line.capacity));
        line.filter.setCutoff(s.cutoff);
    }
}

void StereoDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** ch, bool&)
{
    StereoDelayState& s = static_cast<StereoDelayState&>(state);
    // Noted before fitLines, which turns synced times into samples using this tempo; the other
    // order would leave the lines one block behind a tempo change.
    sync.noteTempo(context.transport.tempo);
    if (ch == nullptr || !s.lines[0] || !s.lines[1])
        return;
    fitLines(s);
    const std::uint32_t n = getChannelCount();
    // The channel count is checked after the lines are refitted, so they keep following the
    // controls even on a bus that is not processed.
    if (!routes(n))
        return;
    FilteredDelayLine& left = *s.lines[0];
    FilteredDelayLine& right = *s.lines[1];
    const float m = s.mix;
    const float dry = 1.0f - m;
    const float fb = s.feedback;
    // Blends one wet sample into a channel in place. dry and m add up to 1, so a mix of 0 leaves
    // the channel as it was and a mix of 1 replaces it.
    auto side = [&](float* c, unsigned i, float y) { c[i] = c[i] * dry + y * m; };
    for (unsigned i = 0; i < frames; ++i)
    {
        float inL = 0.0f, inR = 0.0f;
        switch (n)
        {
        // A mono sample enters both lines, and the output is their average. With different delay
        // times and full mix, a single impulse is therefore heard as two first echoes at half
        // level.
        case 1: inL = inR = ch[0][i]; break;
        case 2: inL = ch[0][i]; inR = ch[1][i]; break;
        case 4: inL = (ch[0][i] + ch[2][i]) * 0.5f; inR = (ch[1][i] + ch[3][i]) * 0.5f; break;
        case 6:
            // Channel 2 goes to both sides at a quarter each. With 0.4 in channel 0, 0.2 in
            // channel 4 and 0.4 in channel 2, inL is 0.3 + 0.1 = 0.4. Channel 3 is neither read
            // here nor written below, so it passes through dry.
            inL = (ch[0][i] + ch[4][i]) * 0.5f + ch[2][i] * 0.25f;
            inR = (ch[1][i] + ch[5][i]) * 0.5f + ch[2][i] * 0.25f;
            break;
        case 7:
            // With seven channels, channel 6 is shared by both sides like channel 2. With eight it
            // belongs to the left and channel 7 to the right, so these cases cannot be merged.
            inL = (ch[0][i] + ch[4][i]) * 0.5f + (ch[2][i] + ch[6][i]) * 0.25f;
            inR = (ch[1][i] + ch[5][i]) * 0.5f + (ch[2][i] + ch[6][i]) * 0.25f;
            break;
        case 8:
            inL = (ch[0][i] + ch[2][i] + ch[4][i] + ch[6][i]) * 0.25f;
            inR = (ch[1][i] + ch[2][i] + ch[5][i] + ch[7][i]) * 0.25f;
            break;
        default: // 12
            inL = (ch[0][i] + ch[2][i] + ch[5][i] + ch[8][i]) * 0.25f;
            inR = (ch[1][i] + ch[2][i] + ch[6][i] + ch[9][i]) * 0.25f;
            break;
        }
        // The channels are read before this point and written after it, because the output
        // overwrites the input. Each line receives just its own side and its own feedback, so
        // repeats never cross between left and right.
        const float yL = tickLine(left, inL, fb, double(left.length));
        const float yR = tickLine(right, inR, fb, double(right.length));
        const float centre = (yL + yR) * 0.5f;
        // Mirrors the grouping of the first switch: a channel that fed one side gets that side's
        // line back, and one that fed both gets the average. A change to one switch needs the same
        // change in the other.
        switch (n)
        {
        case 1: side(ch[0], i, centre); break;
        case 2: side(ch[0], i, yL); side(ch[1], i, yR); break;
        case 4: side(ch[0], i, yL); side(ch[2], i, yL); side(ch[1], i, yR); side(ch[3], i, yR); break;
        case 6:
            side(ch[0], i, yL); side(ch[4], i, yL); side(ch[1], i, yR); side(ch[5], i, yR); side(ch[2], i, centre);
            break;
        case 7:
            side(ch[0], i, yL); side(ch[4], i, yL); side(ch[1], i, yR); side(ch[5], i, yR);
            side(ch[2], i, centre); side(ch[6], i, centre);
            break;
        case 8:
            side(ch[0], i, yL); side(ch[4], i, yL); side(ch[6], i, yL);
            side(ch[1], i, yR); side(ch[5], i, yR); side(ch[7], i, yR); side(ch[2], i, centre);
            break;
        default:
            side(ch[0], i, yL); side(ch[5], i, yL); side(ch[8], i, yL);
            side(ch[1], i, yR); side(ch[6], i, yR); side(ch[9], i, yR); side(ch[2], i, centre);
            break;
        }
    }
}

} // namespace zeq
