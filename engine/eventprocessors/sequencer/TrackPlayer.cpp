/*
 * Turns one track of the sequencer into note on and note off events, one span of audio frames at a
 * time. stepPosition is the place in the cycle, counted in steps; currentStep, phase (the position
 * relative to that step) and fillIndex follow from it, and sample countdowns tell when the next
 * step, fill event and note off are due. playSpan cuts a span at step boundaries and hands the
 * pieces to renderChunk, which cuts them again at fill events and note offs. After a jump the
 * order matters: step, phase, fill index, then countdowns. Steps recorded close to the play
 * position wait in recordBuffer until playSpan leaves them.
 */
#include "engine/eventprocessors/sequencer/TrackPlayer.h"

#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/Groove.h"
#include "engine/eventprocessors/sequencer/StepSequencer.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"

#include <tinyxml2.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace zeq::stepseq
{

namespace
{

// Sample counts are ints; a step longer than this (an absurdly slow tempo) is held here.
constexpr double maxCount = 1 << 30;
// Positions advance by sums of fractions of a step; a distance that lands a hair below a whole
// sample from that rounding still counts as the whole sample, so boundaries stay on their sample.
constexpr double sampleTolerance = 1e-6;

int toCount(double samples) noexcept
{
    // The negated test also catches NaN, which would compare false either way; the cap below keeps
    // the cast within int.
    if (!(samples > 0.0))
        return 0;
    return static_cast<int>(std::min(samples, maxCount));
}

// The context is the player's own this pointer, handed over with each getter and setter in the
// constructor.
TrackPlayer& self(void* context)
{
    return *static_cast<TrackPlayer*>(context);
}

float readPositionDepth(void* c, const ParameterOwner&)
{
    return static_cast<float>(self(c).getGroovePositionDepth());
}

void writePositionDepth(void* c, float v)
{
    self(c).setGroovePositionDepth(v);
}

float readVelocityDepth(void* c, const ParameterOwner&)
{
    return static_cast<float>(self(c).getGrooveVelocityDepth());
}

void writeVelocityDepth(void* c, float v)
{
    self(c).setGrooveVelocityDepth(v);
}

} // namespace

// The note starts at 36 plus the index, held to 0..127, so index 3 plays 39. The sequencer must
// already be able to answer getMaxNumSteps(), as the record buffer is sized from it here.
TrackPlayer::TrackPlayer(StepSequencer& sequencer, int index)
    : Element(String("TrackPlayer"), String("TrackPlayer %1").arg(index)), owner(sequencer),
      trackIndex(index), note(std::clamp(36 + index, 0, 127))
{
    setStates(new ElementState(this), new ElementState(this));
    // The groove element's depth descriptions: the same names, range and default.
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, Groove::positionDepthId(),
                                 ParameterGetter<float>(this, &readPositionDepth),
                                 ParameterSetter<float>(this, &writePositionDepth)),
        new ParameterInfo<float>(*this, Groove::velocityDepthId(),
                                 ParameterGetter<float>(this, &readVelocityDepth),
                                 ParameterSetter<float>(this, &writeVelocityDepth))};
    registerParameters(String("TrackPlayer"), &floats, nullptr, nullptr, nullptr);
    resizeRecordBuffer();
}

TrackPlayer::~TrackPlayer()
{
    // Sent from the destructor's body, while the members of this class still exist.
    emitDestroyed();
}

void TrackPlayer::resizeRecordBuffer()
{
    // Entry i belongs to step i. Assigning replaces every entry, so recorded steps still waiting
    // are dropped.
    recordBuffer.assign(static_cast<std::size_t>(std::max(owner.getMaxNumSteps(), 0)), Recorded());
}

void TrackPlayer::setGroovePositionDepth(double depth)
{
    // std::clamp would let NaN through, so it is caught first. The depth moves step boundaries,
    // hence the new countdown; the velocity depth is read when a note starts and needs none.
    groovePositionDepth = std::isnan(depth) ? 0.0 : std::clamp(depth, 0.0, 1.0);
    updateSamplesToNextStep();
}

void TrackPlayer::setGrooveVelocityDepth(double depth)
{
    grooveVelocityDepth = std::isnan(depth) ? 0.0 : std::clamp(depth, 0.0, 1.0);
}

void TrackPlayer::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    Element::writeXml(parent, context);
    // The base call is taken to have appended this element's node to the parent, so the last child
    // is where the note goes.
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        node->SetAttribute("Note", formatXmlInt(note).c_str());
}

bool TrackPlayer::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = Element::readXml(node, context, version);
    if (const auto n = parseXmlInt(node.Attribute("Note")))
        setNote(*n);
    // The step index may lie outside the present cycle, so it is folded into it before play goes
    // on, and the fill events start again from the first.
    fillIndex = 0;
    const int n = numSteps();
    currentStep = n > 0 ? currentStep % n : 0;
    resizeRecordBuffer();
    return ok;
}

// ----- derived values ----------------------------------------------------------------------------

const Track* TrackPlayer::track() const
{
    return owner.getCurrentTrack(trackIndex);
}

int TrackPlayer::numSteps() const
{
    const Track* t = track();
    // Without a track the cycle is 16 steps long and getStep gives an off step, so the position
    // keeps running in silence.
    return t == nullptr ? 16 : std::min(t->getCurrentNumSteps(), t->getCapacity());
}

int TrackPlayer::wrap(int i) const
{
    const int n = numSteps();
    if (n <= 0)
        return 0;
    const int r = i % n;
    return r < 0 ? r + n : r;
}

const Step& TrackPlayer::getStep(int i) const
{
    static const Step off;
    const Track* t = track();
    return t == nullptr || t->getCapacity() == 0 ? off : t->getStepWrapped(i);
}

bool TrackPlayer::isRecordPending(int i) const noexcept
{
    return i >= 0 && i < static_cast<int>(recordBuffer.size()) &&
           recordBuffer[static_cast<std::size_t>(i)].pending;
}

double TrackPlayer::stepsPerWholeNote() const
{
    return owner.getStepsPerWholeNote();
}

// Adds the groove's shift to the step's own. The template is asked at the shifted place in units
// of four to a whole note: step 2 of 16 per whole note lies at 2 * 4 / 16 = 0.5. The depths of the
// sequencer, the groove element and this player multiply, so 0.5, 1 and 0.5 let a quarter through.
// The sum is held to one step either way, and a value that is not finite counts as no shift.
double TrackPlayer::shift(int i) const
{
    i = wrap(i);
    const double raw = getStep(i).getTimeShift();
    double d = 0.0;
    if (const Groove* groove = owner.getGroove())
    {
        const double s = stepsPerWholeNote();
        const double g = groove->getTemplate().getTimeShiftInSteps((i + raw) * 4.0 / s, s);
        const float depth = static_cast<float>(owner.getGroovePositionDepth()) * groove->getPositionDepth();
        d = static_cast<double>(depth) * groovePositionDepth * g;
    }
    const double v = raw + d;
    return std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0;
}

// The same limits as Track::getEffectiveTimeShift, but on shifts that include groove. Step i plays
// from eff(i) to eff(i + 1) + 1, both relative to i; the timing code below builds on these two
// bounds.
double TrackPlayer::eff(int i) const
{
    return std::min(std::max(shift(i), shift(i - 1) - 1.0), shift(i + 1) + 1.0);
}

double TrackPlayer::relativePosition(int i) const
{
    const int n = numSteps();
    double r = stepPosition - i;
    // Takes the shorter way round the cycle: with 16 steps, position 15.5 is -0.5 from step 0, not
    // 15.5. A step shifted ahead of the cycle's start is thus reached before the position wraps.
    if (std::fabs(r) > n / 2)
        r += r >= 0.0 ? -n : n;
    return r;
}

int TrackPlayer::findStep() const
{
    int s = wrap(static_cast<int>(std::floor(stepPosition)));
    // The whole part of the position is a first guess that shifts can make wrong. At 3.2 with step
    // 3 shifted by 0.5, 0.2 < 0.5 moves back to step 2, where 1.2 < 1.5 holds if that step has no
    // shift. Two passes bound the search, so clashing shifts cannot send it back and forth without
    // end.
    for (int pass = 0; pass < 2; ++pass)
    {
        const double o = relativePosition(s);
        const double e = getStep(s).getTimeShift();
        const double h = getStep(s + 1).getTimeShift();
        if (o < e)
            s = wrap(s - 1);
        else if (o >= 1.0 + h)
            s = wrap(s + 1);
        else
            break;
    }
    return s;
}

void TrackPlayer::updateSamplesToNextStep()
{
    const double r = relativePosition(currentStep);
    const double next = eff(currentStep + 1) + 1.0;
    // With 6000 samples per step, r = 0.25 and next = 1 give 4500. The tolerance keeps a product
    // such as 4499.9999999 from losing a sample; a boundary already passed is due at once.
    samplesToNextStep = r >= next ? 0 : toCount(std::floor((next - r) * samplesPerStep + sampleTolerance));
}

// The length of one fill event in steps: an unshifted step with four events gives 0.25. Shifts can
// squeeze it to zero or below, so callers test for that before dividing by it.
double TrackPlayer::slot() const
{
    return (eff(currentStep + 1) + 1.0 - eff(currentStep)) / getStep(currentStep).getNumFillEvents();
}

void TrackPlayer::updateSamplesToNextFill()
{
    const double s = slot();
    if (!(s > 0.0))
    {
        samplesToNextFill = 0;
        return;
    }
    // Past the step's last slot no fill event remains before the boundary.
    if (fillIndex > getStep(currentStep).getNumFillEvents())
    {
        samplesToNextFill = static_cast<int>(maxCount);
        return;
    }
    // Counts slots from the phase to the start of slot fillIndex. With slots of 0.25, fillIndex 2
    // and phase 0.3 in an unshifted step, 2 - 1.2 = 0.8 slots remain, or 1200 samples at 6000 per
    // step. A fillIndex equal to the event count gives the end of the last slot, from which the
    // last note's length is taken.
    const double ahead = std::max(fillIndex - (phase - eff(currentStep)) / s, 0.0);
    samplesToNextFill = toCount(std::floor(ahead * s * samplesPerStep + 0.5));
}

int TrackPlayer::fillIndexAtPhase() const
{
    const double s = slot();
    if (!(s > 0.0) || !(samplesPerStep > 0.0))
        return 0;
    // Picks the first slot that starts at or after the phase: 0.3 in slots of 0.25 gives 1.2 and
    // so slot 2. Rounding the phase to a whole sample first keeps a hair of error from skipping a
    // slot that starts right here. The result may reach the event count, which means no event is
    // left to play.
    const double k =
        std::ceil((std::floor(samplesPerStep * phase + 0.5) / samplesPerStep - eff(currentStep)) / s);
    return k < 1.0 ? 0 : static_cast<int>(std::min(k, 1000.0));
}

// ----- timing and position -----------------------------------------------------------------------

void TrackPlayer::setSamplesPerStep(double samples)
{
    // An unusable value becomes 0, which playSpan treats as no timing and plays nothing.
    if (!std::isfinite(samples) || samples < 0.0)
        samples = 0.0;
    if (samples == samplesPerStep)
        return;
    samplesPerStep = samples;
    updateSamplesToNextStep();
}

void TrackPlayer::refreshTiming()
{
    updateSamplesToNextStep();
}

void TrackPlayer::locate(double position, EngineEventList&, std::uint64_t)
{
    const int n = numSteps();
    if (n <= 0 || !std::isfinite(position))
        return;
    // Adds whole cycles until the position is no longer negative: -0.5 in 16 steps becomes 15.5.
    if (position < 0.0)
        position += std::ceil(-position / n) * n;
    stepPosition = std::fmod(position, n);
    if (stepPosition < 0.0)
        stepPosition = 0.0;
    // Each line uses the results above it: the phase needs the step, the fill index needs the
    // phase, and the countdowns need all of them.
    currentStep = findStep();
    phase = relativePosition(currentStep);
    fillIndex = fillIndexAtPhase();
    updateSamplesToNextStep();
    updateSamplesToNextFill();
}

void TrackPlayer::wrapPosition()
{
    const int n = numSteps();
    // Applies when the cycle has become shorter than the position, for instance 10.5 in 8 steps,
    // which folds to 2.5.
    if (n > 0 && stepPosition >= n)
    {
        stepPosition = std::fmod(stepPosition, n);
        currentStep = findStep();
        updateSamplesToNextStep();
        updateSamplesToNextFill();
    }
}

// stepPosition already stands at the end of the last span, so that span is taken off again to give
// its start. A result below zero belongs to the end of the cycle: -0.15 in 16 steps reads 15.85.
double TrackPlayer::getPlayedPosition() const
{
    const int n = numSteps();
    double p = stepPosition;
    if (samplesPerStep > 0.0)
        p -= lastSpanFrames / samplesPerStep;
    if (n > 0)
    {
        p = std::fmod(p, n);
        if (p < 0.0)
            p += n;
    }
    return p;
}

// ----- playing -----------------------------------------------------------------------------------

void TrackPlayer::noteOnAt(EngineEventList& list, int offset, int velocity)
{
    EngineEvent e = makeEvent(NoteOnEvent, static_cast<std::uint64_t>(offset));
    e.port = -1;
    e.channel = -1;
    e.target = -1;
    e.data1 = note;
    e.data2 = velocity;
    e.noteGain = 1.0f;
    e.noteKind = 1;
    // Track, step and fill index sit side by side as 32-bit values at these byte offsets, so
    // readers of the event must use the same layout. fillIndex has to be that of the starting
    // note, so the call comes before it is advanced.
    e.writeAt<std::int32_t>(76, trackIndex);
    e.writeAt<std::int32_t>(80, currentStep);
    e.writeAt<std::int32_t>(84, fillIndex);
    list.push_back(e);
}

void TrackPlayer::noteOffAt(EngineEventList& list, int offset)
{
    EngineEvent e = makeEvent(NoteOffEvent, static_cast<std::uint64_t>(offset));
    e.port = -1;
    e.channel = -1;
    e.target = -1;
    e.data1 = note;
    e.data2 = 0;
    e.noteGain = 1.0f;
    list.push_back(e);
}

void TrackPlayer::playSpan(EngineEventList& list, unsigned frames, unsigned offsetIn)
{
    lastSpanFrames = static_cast<int>(std::min<unsigned>(frames, INT_MAX));
    const int n = numSteps();
    // No steps, or no timing yet: nothing plays and the position stays.
    if (n <= 0 || !(samplesPerStep >= 1.0))
        return;
    const double p0 = stepPosition;
    int remaining = lastSpanFrames;
    int offset = static_cast<int>(std::min<unsigned>(offsetIn, INT_MAX));
    // Boundaries that follow one another at one offset are bounded by the steps of a cycle.
    int boundariesHere = 0;
    while (remaining > 0)
    {
        // Runs up to the next boundary or the span's end, whichever comes first. A boundary
        // exactly at the end is still handled in this call, its note off placed at the end offset;
        // the new step's first note waits for the next span.
        const int chunk = std::min(samplesToNextStep, remaining);
        if (chunk > 0)
        {
            renderChunk(list, chunk, offset);
            remaining -= chunk;
            offset += chunk;
            stepPosition += chunk / samplesPerStep;
            if (stepPosition >= n)
                stepPosition = std::fmod(stepPosition, n);
            samplesToNextStep -= chunk;
            boundariesHere = 0;
        }
        if (samplesToNextStep == 0)
        {
            // Steps squeezed to no length use up no frames, so without this limit the loop might
            // not end.
            if (++boundariesHere > 2 * n + 2)
                break;
            if (noteOn)
            {
                noteOffAt(list, offset);
                noteOn = false;
            }
            if (currentStep >= 0 && currentStep < static_cast<int>(recordBuffer.size()))
            {
                Recorded& r = recordBuffer[static_cast<std::size_t>(currentStep)];
                if (r.pending)
                {
                    // A recorded step reaches the track when play leaves it, so the step does not
                    // change while it is being rendered.
                    owner.storeStep(trackIndex, currentStep, r.step);
                    r.pending = false;
                    r.step.reset();
                }
            }
            // The new step must be set before its phase, and the fill index reset before the
            // countdowns are taken from them. A note off countdown of -1 means none is waiting.
            currentStep = wrap(currentStep + 1);
            phase = relativePosition(currentStep);
            fillIndex = 0;
            updateSamplesToNextStep();
            updateSamplesToNextFill();
            samplesToNoteOff = -1;
        }
    }
    // Computed afresh from the start of the span, so rounding from the separate chunks does not
    // add up.
    stepPosition = p0 + lastSpanFrames / samplesPerStep;
    if (stepPosition >= n)
        stepPosition = std::fmod(stepPosition, n);
}

void TrackPlayer::renderChunk(EngineEventList& list, int frames, int offset)
{
    const Step& step = getStep(currentStep);
    if (!step.isOn())
        return;
    const double start = eff(currentStep);
    const double end = eff(currentStep + 1) + 1.0;
    // A step pushed to nothing by its neighbours' shifts has no time to play in.
    if (!(end > start))
        return;
    // A negative countdown stands for no event and sets no limit.
    auto limit = [](int c, int countdown)
    {
        return countdown >= 0 ? std::min(c, countdown) : c;
    };
    int remaining = frames;
    while (remaining > 0)
    {
        int c = std::min(samplesToNextFill, remaining);
        if (noteOn)
            c = limit(c, samplesToNoteOff);
        if (phase >= end)
            break;
        // Comes before the fill event: with a length of 1 both fall on the same sample, and
        // clearing noteOn here keeps the code below from sending a second note off. The old note
        // thus ends ahead of the new one.
        if (noteOn && samplesToNoteOff == 0)
        {
            noteOffAt(list, offset);
            noteOn = false;
            samplesToNoteOff = -1;
        }
        if (samplesToNextFill == 0)
        {
            if (noteOn)
            {
                noteOffAt(list, offset);
                noteOn = false;
            }
            if (fillIndex < step.getNumFillEvents())
            {
                double gv = 0.0;
                if (const Groove* groove = owner.getGroove())
                {
                    const float depth =
                        static_cast<float>(owner.getGrooveVelocityDepth()) * groove->getVelocityDepth();
                    // The groove's velocity is looked up at the step's unshifted place, so fill
                    // events of one step share the same change.
                    gv = static_cast<double>(depth) * grooveVelocityDepth *
                         groove->getTemplate().getVelocityShift(currentStep * 4.0 / stepsPerWholeNote());
                }
                double v = step.getVelocity(fillIndex) + gv;
                if (!std::isfinite(v))
                    v = 0.0;
                // Scales 0..1 to 0..127 with rounding to nearest: 0.5 gives 63.5 + 0.5, so 64.
                noteOnAt(list, offset, static_cast<int>(std::floor(std::clamp(v, 0.0, 1.0) * 127.0 + 0.5)));
                noteOn = true;
            }
            ++fillIndex;
            updateSamplesToNextFill();
            // The note lasts its length times the distance to the next slot: 1500 samples at
            // length 0.5 give 750. The index is one back because fillIndex has already moved on.
            if (noteOn)
                samplesToNoteOff =
                    toCount(std::floor(samplesToNextFill * step.getLength(fillIndex - 1) + 0.5));
            c = std::min(remaining, samplesToNextFill);
            c = limit(c, samplesToNoteOff);
        }
        else if (phase < start)
        {
            // The step has been entered slightly ahead of its start, so this moves up to it, by at
            // least one sample so that the loop gets on.
            c = std::min(remaining,
                         std::max(toCount(std::ceil((start - phase) * samplesPerStep - sampleTolerance)), 1));
            c = std::min(c, samplesToNextFill);
            c = limit(c, samplesToNoteOff);
        }
        samplesToNoteOff -= c;
        samplesToNextFill -= c;
        remaining -= c;
        offset += c;
        phase += c / samplesPerStep;
    }
}

// ----- recording ---------------------------------------------------------------------------------

void TrackPlayer::recordStep(int stepIndex, const Step& step)
{
    const int n = numSteps();
    if (n <= 0 || stepIndex < 0)
        return;
    // The step being played and the one after it wait in the buffer, and a later recording of the
    // same step replaces the earlier one. Other steps are stored at once.
    if (stepIndex != currentStep && stepIndex != wrap(currentStep + 1))
    {
        owner.storeStep(trackIndex, stepIndex, step);
        return;
    }
    if (stepIndex < static_cast<int>(recordBuffer.size()))
    {
        Recorded& r = recordBuffer[static_cast<std::size_t>(stepIndex)];
        r.pending = true;
        r.step = step;
    }
}

void TrackPlayer::onNumFillEventsChanged(int stepIndex)
{
    if (stepIndex != currentStep)
        return;
    const int count = getStep(currentStep).getNumFillEvents();
    const double span = eff(currentStep + 1) + 1.0 - eff(currentStep);
    if (!(span > 0.0))
    {
        fillIndex = 0;
        return;
    }
    // Finds the slot that holds the phase under the new count, rounding down where
    // fillIndexAtPhase rounds up: phase 0.6 of an unshifted step with four events gives 2.4 and so
    // index 2. The clamp keeps the index on an existing event.
    const double x = (phase - eff(currentStep)) * count / span;
    const double w = x >= 0.0 ? std::floor(x) : std::floor(x) + 1.0;
    fillIndex = static_cast<int>(std::clamp(w, 0.0, static_cast<double>(count - 1)));
}

} // namespace zeq::stepseq
