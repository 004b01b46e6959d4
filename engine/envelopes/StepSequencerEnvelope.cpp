/*
 * Gives each voice one fixed value, read from a sequencer step when the voice starts. startVoice
 * asks valueFor for the number and stores it in the voice's state, and renderControl then reports
 * it as a constant. The column is not kept as data of its own: nameFor writes it into the element
 * name and readXml recovers it from there. The sequencer is looked up in initialize, and without
 * one voices get the column's default.
 */
#include "engine/envelopes/StepSequencerEnvelope.h"

#include "engine/eventprocessors/sequencer/StepSequencer.h"
#include "engine/eventprocessors/sequencer/StepSequencerStep.h"
#include "engine/eventprocessors/sequencer/StepSequencerTrack.h"
#include "engine/elements/StateRestart.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

namespace zeq::stepseq
{

namespace
{

constexpr std::int32_t semiAttribute = 6;
constexpr std::int32_t fineAttribute = 7;

// The second word of the name is what readXml searches for, so a change of the format here must be
// matched there. Both pitch columns share one word.
String nameFor(std::int32_t attribute)
{
    const bool pitch = attribute == semiAttribute || attribute == fineAttribute;
    const char* word = pitch ? "Pitch" : Step::attributeName(attribute);
    return String((std::string("StepSequencer ") + (word != nullptr ? word : "")).c_str());
}

} // namespace

ElementState* StepSequencerEnvelope::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// The exact type is compared because a state derived from this one could have further fields that
// a copy made as this type would leave out.
bool StepSequencerEnvelope::State::restartable() const
{
    return typeid(*this) == typeid(StepSequencerEnvelope::State);
}

bool StepSequencerEnvelope::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

StepSequencerEnvelope::StepSequencerEnvelope()
    : ControlSignalSource(String("StepSequencerEnvelope"), String(""), Unipolar)
{
    setSourceStates(new State(this), new State(this));
    setPolyphonic(true);
    setAttribute(0);
}

StepSequencerEnvelope::StepSequencerEnvelope(StepSequencer* reads, std::int32_t column)
    : ControlSignalSource(String("StepSequencerEnvelope"), nameFor(column), Unipolar), sequencer(reads)
{
    setSourceStates(new State(this), new State(this));
    setPolyphonic(true);
    // Also replaces the Unipolar given to the base with the polarity that the column's range calls
    // for.
    setAttribute(column);
}

StepSequencerEnvelope::~StepSequencerEnvelope() = default;

void StepSequencerEnvelope::setAttribute(std::int32_t value) noexcept
{
    // Clamped before the range is looked up, so the column is a valid one for every later call.
    attribute = std::clamp<std::int32_t>(value, 0, Step::numAttributes - 1);
    setPolarity(Step::attributeMin(attribute) < 0.0 ? Bipolar : Unipolar);
}

float StepSequencerEnvelope::scaled(double value) const noexcept
{
    const double lo = Step::attributeMin(attribute);
    const double hi = Step::attributeMax(attribute);
    // An empty range would divide by zero below; it gives the bottom of the output range.
    if (lo == hi)
        return isBipolar() ? -1.0f : 0.0f;
    // For a range of -12 to 12, a value of 6 is 18 / 24 = 0.75 of the way, which becomes 0.5 when
    // bipolar.
    const double unit = (value - lo) / (hi - lo);
    return static_cast<float>(isBipolar() ? 2.0 * unit - 1.0 : unit);
}

float StepSequencerEnvelope::defaultValue() const noexcept
{
    return attribute == Step::State || attribute == Step::NumFillEvents || attribute == Step::Length ? 1.0f : 0.0f;
}

float StepSequencerEnvelope::valueFor(const EngineEvent& trigger) const noexcept
{
    // Tested before the reads below, since only an event of this kind is taken to carry a track,
    // step and fill at those offsets.
    if (sequencer == nullptr || trigger.type != 144 || trigger.noteKind != 1)
        return defaultValue();
    const Pattern* pattern = sequencer->getCurrentPattern();
    if (pattern == nullptr)
        return defaultValue();
    const Track* track = pattern->getTrack(trigger.readAt<std::int32_t>(76));
    if (track == nullptr)
        return defaultValue();
    // A negative step or fill counts as 0. The track index is passed as it is, and a null track
    // leads to the default.
    const int step = std::max(0, trigger.readAt<std::int32_t>(80));
    const int fill = std::max(0, trigger.readAt<std::int32_t>(84));
    if (attribute == semiAttribute)
        return static_cast<float>(StepSequencer::getStepSemi(*track, step, fill) +
                                  StepSequencer::getStepFine(*track, step, fill) * 0.01);
    return scaled(StepSequencer::getStepValue(*track, step, attribute, fill));
}

bool StepSequencerEnvelope::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = ControlSignalSource::readXml(node, context, version);
    // Runs after the base has read the node, because the column comes from the element's name.
    // "StepSequencer Pitch" selects the semitone column; a name without a known second word falls
    // back to column 0.
    std::vector<String> words;
    getName().split(' ', words);
    std::int32_t found = 0;
    if (words.size() > 1)
    {
        const std::string word = words[1].toStdString();
        if (word == "Pitch")
            found = semiAttribute;
        else
            for (std::int32_t i = 0; i < Step::numAttributes; ++i)
                if (const char* name = Step::attributeName(i); name != nullptr && word == name)
                    found = i;
    }
    setAttribute(found);
    return ok;
}

void StepSequencerEnvelope::initialize()
{
    ControlSignalSource::initialize();
    // Replaces a sequencer passed to the constructor. If the path leads to nothing or to another
    // type, the pointer is null and valueFor returns the default.
    sequencer = dynamic_cast<StepSequencer*>(findElement(String("../StepSequencer")));
}

void StepSequencerEnvelope::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    // Read once per voice, so later edits of the pattern do not change a voice that is already
    // sounding.
    static_cast<State&>(stateIn(context)).value = valueFor(trigger);
}

void StepSequencerEnvelope::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames,
                                          bool)
{
    State& s = static_cast<State&>(base);
    s.wasConstant = s.constant;
    if (frames <= 0)
        return;
    // Marks the span as constant, so one value stands for all its frames and only the first slot
    // is written.
    s.constant = 1;
    valueAt(s, context)[0] = s.value;
}

} // namespace zeq::stepseq
