/*
 * Plays and records step patterns with one player per track, on top of the position and transport
 * handling of the base class. Step edits wait in a queue, and resolution, reset and timing
 * requests in atomics, until beginBlock takes them up and brings the step length up to date.
 * Playing and recording then work on the current pattern, recording from the step positions the
 * players hold. Operations that replace or clear a pattern's content as a whole take the element
 * lock, change it, request a reset and emit sequenceChanged.
 */
#include "engine/eventprocessors/sequencer/StepSequencer.h"

#include "engine/eventprocessors/sequencer/TrackPlayer.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "utils/errors/Error.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zeq::stepseq
{

namespace
{

// The pattern clipboard every step sequencer shares.
struct Clipboard
{
    // Guards the two fields below, which sequencers on different threads may reach at once.
    std::mutex lock;
    Pattern pattern;
    // Stays false until the first copy, so a paste before that leaves the target pattern alone.
    bool full = false;
};

Clipboard& clipboard()
{
    // A function-local static is built on first use, and the language makes that initialisation
    // thread-safe.
    static Clipboard c;
    return c;
}

constexpr int controllerClearsTrack = 115;

} // namespace

StepSequencer::StepSequencer(int maxSteps, int trackCount, int patternCount)
    : SequencerBase(String("StepSequencer"), String("StepSequencer")), maxNumSteps(std::max(maxSteps, 0))
{
    // Negative sizes count as zero, here and for the steps and patterns, so the casts to unsigned
    // sizes cannot turn them into huge numbers.
    trackCount = std::max(trackCount, 0);
    Pattern blank(maxNumSteps, trackCount);
    // At most 16 steps are in use at first: a maximum of 64 gives 16, a maximum of 8 gives 8.
    blank.setNumSteps(std::min(16, maxNumSteps));
    patterns.assign(static_cast<std::size_t>(std::max(patternCount, 0)), blank);
    snapshot = blank;
    // -1 stands for no pattern; getCurrentPattern then returns null and its callers do nothing or
    // give a default.
    currentPattern.store(patterns.empty() ? -1 : 0);
    makePlayers(trackCount);
}

StepSequencer::~StepSequencer()
{
    // Has to happen here, while the patterns and players still exist; by the time a base
    // destructor runs, these members are gone.
    emitDestroyed();
}

// Replaces all players, so pointers from getTrackPlayer must not be kept across a call. New
// players have not been told the step length: a caller that runs after construction must set
// samplesPerStep to 0, as readXml does, so that updateTiming passes it on.
void StepSequencer::makePlayers(int count)
{
    for (TrackPlayer* p : players)
        removeChild(p);
    players.clear();
    for (int i = 0; i < count; ++i)
    {
        auto* player = new TrackPlayer(*this, i);
        addChildElement(player);
        players.push_back(player);
    }
}

TrackPlayer* StepSequencer::getTrackPlayer(int i) const noexcept
{
    return i >= 0 && i < getNumTrackPlayers() ? players[static_cast<std::size_t>(i)] : nullptr;
}

void StepSequencer::prepare()
{
    SequencerBase::prepare();
}

// ----- patterns ----------------------------------------------------------------------------------

Pattern* StepSequencer::getCurrentPattern() noexcept
{
    const int i = currentPattern.load(std::memory_order_relaxed);
    // The pointer leads into the patterns vector and holds only until readXml replaces that
    // vector. The range check turns -1 into null.
    return i >= 0 && i < getNumPatterns() ? &patterns[static_cast<std::size_t>(i)] : nullptr;
}

const Pattern* StepSequencer::getCurrentPattern() const noexcept
{
    // The cast is harmless because the non-const overload changes nothing; it keeps the range
    // check in one place.
    return const_cast<StepSequencer*>(this)->getCurrentPattern();
}

const Track* StepSequencer::getCurrentTrack(int trackIndex) const
{
    const Pattern* p = getCurrentPattern();
    return p == nullptr ? nullptr : p->getTrack(trackIndex);
}

const Step* StepSequencer::getCurrentPatternStep(int trackIndex, int stepIndex) const
{
    const Track* t = getCurrentTrack(trackIndex);
    // The limit is the capacity, not the number of steps in use, so steps past the played length
    // can be read too.
    if (t == nullptr || stepIndex < 0 || stepIndex >= t->getCapacity())
        return nullptr;
    return &t->getStep(stepIndex);
}

int StepSequencer::getTrackStepCount(int trackIndex) const
{
    const Track* t = getCurrentTrack(trackIndex);
    return t == nullptr ? 16 : t->getCurrentNumSteps();
}

std::vector<std::uint8_t> StepSequencer::getNoteTable() const
{
    // Starts from the default notes and overwrites one entry per player; entries past the last
    // player keep their default, and the table grows when there are more players than defaults.
    std::vector<std::uint8_t> table = Pattern::defaultNoteTable();
    if (table.size() < players.size())
        table.resize(players.size(), 0);
    for (std::size_t i = 0; i < players.size(); ++i)
        table[i] = static_cast<std::uint8_t>(players[i]->getNote());
    return table;
}

// Leaves the pattern untouched and queues the edit for the next beginBlock. True means queued, not
// stored: storeStep later drops an edit whose track or step is out of range. A full queue refuses
// the edit, which is counted.
bool StepSequencer::setStep(int trackIndex, int stepIndex, const Step& step)
{
    StepEdit edit;
    edit.track = trackIndex;
    edit.step = stepIndex;
    edit.value = step;
    if (edits.tryPush(std::move(edit)))
        return true;
    refusedEdits.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Runs from applyEdits, so an edit lands in the pattern that is current when the block begins.
void StepSequencer::storeStep(int trackIndex, int stepIndex, const Step& step)
{
    Pattern* p = getCurrentPattern();
    Track* t = p == nullptr ? nullptr : p->getTrack(trackIndex);
    if (t == nullptr || stepIndex < 0 || stepIndex >= t->getCapacity())
        return;
    Step& target = t->getStep(stepIndex);
    // Has to be compared before the assignment overwrites the old count; the player is told
    // afterwards, when the new step is in place.
    const bool fillsChanged = target.getNumFillEvents() != step.getNumFillEvents();
    target = step;
    if (fillsChanged)
        if (TrackPlayer* player = getTrackPlayer(trackIndex))
            player->onNumFillEventsChanged(stepIndex);
    stepChanged.emit(trackIndex, stepIndex);
}

void StepSequencer::applyEdits()
{
    StepEdit edit;
    bool any = false;
    // Empties the queue completely and asks for a single reset, however many edits were waiting.
    while (edits.tryPop(edit))
    {
        storeStep(edit.track, edit.step, edit.value);
        any = true;
    }
    // The players re-read the steps from the position they are at.
    if (any)
        requestPositionReset();
}

// ----- the block ---------------------------------------------------------------------------------

void StepSequencer::beginBlock(RenderContext& context, unsigned frames)
{
    applyEdits();
    // The exchange takes the value and leaves -1, meaning nothing pending, in one atomic step.
    // Several changes between two blocks therefore collapse into the last one.
    const int resolution = pendingResolution.exchange(-1, std::memory_order_acq_rel);
    if (resolution != -1)
    {
        if (Pattern* p = getCurrentPattern())
            p->setResolution(resolution);
        requestPositionReset();
    }
    // The pending flag in the base class is a plain bool, so the pattern operations set this
    // atomic instead and it is carried over here. A request that arrives after the exchange stays
    // for the next block.
    if (resetRequested.exchange(false, std::memory_order_acq_rel))
        requestPositionReset();
    for (TrackPlayer* player : players)
        if (ElementState* state = player->getSharedState())
            player->refreshState(context, static_cast<int>(frames), *state);
    if (timingRefreshRequested.exchange(false, std::memory_order_acq_rel))
        for (TrackPlayer* player : players)
            player->refreshTiming();
    updateTiming(context);
}

void StepSequencer::updateTiming(RenderContext& context)
{
    const double tempo = context.transport.tempo;
    const double rate = getSampleRate();
    double x = 0.0;
    // A whole note lasts 240 / tempo seconds: at 120 BPM that is 2 s, a sixteenth is 0.125 s, and
    // at 48000 Hz x is 6000 samples. An unusable tempo or sample rate leaves 0, on which
    // recordSpan does nothing.
    if (std::isfinite(tempo) && tempo > 0.0 && std::isfinite(rate) && rate > 0.0)
        x = 240.0 / tempo / getStepsPerWholeNote() * rate;
    // Exact comparison is enough, since unchanged inputs give the identical value; the players are
    // told only of real changes.
    if (x == samplesPerStep)
        return;
    samplesPerStep = x;
    for (TrackPlayer* player : players)
        player->setSamplesPerStep(x);
}

void StepSequencer::locate(EngineEventList& list, std::uint64_t time)
{
    if (getCurrentPattern() == nullptr)
        return;
    // Steps per beat times beats: with 16 steps per whole note, beat 2.5 is step 10. The position
    // is handed over without wrapping it to a track's length.
    const double steps = getStepsPerWholeNote() / 4.0 * getPosition();
    for (TrackPlayer* player : players)
        player->locate(steps, list, time);
}

void StepSequencer::playSpan(RenderContext&, EngineEventList& list, unsigned frames, unsigned offset)
{
    if (getCurrentPattern() == nullptr)
        return;
    for (TrackPlayer* player : players)
        player->playSpan(list, frames, offset);
}

// Takes each player's step position as that of the span's first sample, so it must run before the
// position moves past this span. Without overdub the old steps are cleared first, so that notes
// recorded in the same span survive.
void StepSequencer::recordSpan(RenderContext& context, EngineEventList& input, unsigned frames,
                               unsigned offset)
{
    Pattern* pattern = getCurrentPattern();
    // Written as a negated comparison so that NaN is refused along with 0; samplesPerStep is a
    // divisor below.
    if (pattern == nullptr || !(samplesPerStep > 0.0))
        return;
    if (!isOverdub())
    {
        // Clear what the position enters in this span, in every track.
        for (TrackPlayer* player : players)
        {
            Track* t = pattern->getTrack(player->getTrackIndex());
            const int n = t == nullptr ? 0 : std::min(t->getCurrentNumSteps(), t->getCapacity());
            if (n <= 0)
                continue;
            const double from = player->getStepPosition();
            const double to = from + frames / samplesPerStep;
            // Visits the whole step numbers in [from, to): from 3.25 to 4.25 clears step 4 only,
            // and a step exactly at the end is left to the next span. The second limit stops a
            // long span after one round of the track, and fmod wraps, so 17 in a track of 16 is
            // step 1.
            for (double k = std::ceil(from); k < to && k < from + n; k += 1.0)
                t->getStep(static_cast<int>(std::fmod(k, n))).reset();
        }
    }
    // Widened before the addition, so the sum cannot wrap in 32 bits.
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + frames;
    for (const EngineEvent& e : input)
    {
        // The range is half open: an event on the border of two spans is recorded once, in the
        // later one.
        if (e.time < offset || e.time >= end || !isChannelOrParameterEvent(e))
            continue;
        // Comes before the tests below so that the state already knows the notes when a controller
        // event asks for the last one.
        inputState.handleEvent(context, e);
        if (e.type == ControllerEvent && e.data1 == controllerClearsTrack)
        {
            // The last note picks the tracks, and every track whose player has that note is
            // cleared. The controller's value plays no part.
            const int last = inputState.getLastNote(false);
            for (TrackPlayer* player : players)
                if (player->getNote() == last)
                    if (Track* t = pattern->getTrack(player->getTrackIndex()))
                        t->clear();
            continue;
        }
        if (!isNoteOnWithVelocity(e) || e.data2 <= 0)
            continue;
        for (TrackPlayer* player : players)
        {
            if (player->getNote() != e.data1)
                continue;
            const Track* t = pattern->getTrack(player->getTrackIndex());
            const int n = t == nullptr ? 0 : std::min(t->getCurrentNumSteps(), t->getCapacity());
            if (n <= 0)
                continue;
            const double h =
                player->getStepPosition() + static_cast<double>(e.time - offset) / samplesPerStep;
            // Rounds to the nearest step. With 6000 samples per step, a note 4200 samples after
            // position 3.0 has h = 3.7, which gives step 4 and a shift of -0.3. The shift stays
            // within -0.5 and below 0.5.
            const double t0 = std::floor(h + 0.5);
            int index = static_cast<int>(std::fmod(t0, n));
            // fmod keeps the sign of its first argument, so a negative step is lifted into the
            // track: -1 of 16 becomes 15. At the other end, 16 of 16 becomes 0.
            if (index < 0)
                index += n;
            Step step;
            step.setOn(true);
            // Maps velocities 1 to 127 onto 0.0 to 1.0, 64 giving 0.5; the test above has already
            // ruled out 0.
            step.setVelocityAll((std::min(e.data2, 127) - 1) / 126.0);
            // Measured against t0 before wrapping, so a note rounded over the track's end onto
            // step 0 keeps its small negative shift.
            step.setTimeShift(isQuantize() ? 0.0 : h - t0);
            player->recordStep(index, step);
        }
    }
}

// ----- hooks -------------------------------------------------------------------------------------

void StepSequencer::grooveChanged()
{
    // Only raises a flag; beginBlock refreshes the players, once for all changes since the last
    // block.
    timingRefreshRequested.store(true, std::memory_order_release);
}

void StepSequencer::groovePositionDepthChanged()
{
    timingRefreshRequested.store(true, std::memory_order_release);
}

// Asks for no timing refresh, unlike the two hooks above.
void StepSequencer::grooveVelocityDepthChanged() {}

void StepSequencer::resolutionChanged()
{
    SequencerBase::resolutionChanged();
    // The pattern itself is not touched here; beginBlock hands it the value and requests the
    // reset.
    pendingResolution.store(getResolution(), std::memory_order_release);
}

void StepSequencer::storeSnapshot(RenderContext&, const EngineEvent&)
{
    // The snapshot has the pattern's shape already, so the copy reuses its storage.
    if (const Pattern* p = getCurrentPattern())
    {
        snapshot = *p;
        hasSnapshot = true;
    }
}

void StepSequencer::restoreSnapshot()
{
    ScopedCriticalSection lock(getLock());
    // Without the flag, a restore before any store would overwrite the pattern with the blank one
    // from the constructor.
    if (Pattern* p = getCurrentPattern(); p != nullptr && hasSnapshot)
    {
        *p = snapshot;
        resetRequested.store(true);
        sequenceChanged.emit(static_cast<unsigned>(currentPattern.load()));
    }
}

void StepSequencer::copySequence()
{
    ScopedCriticalSection lock(getLock());
    if (const Pattern* p = getCurrentPattern())
    {
        // Taken inside the element lock, as in pasteSequence; keep that order in new code so that
        // two threads cannot block each other.
        std::lock_guard<std::mutex> guard(clipboard().lock);
        clipboard().pattern = *p;
        clipboard().full = true;
    }
}

void StepSequencer::pasteSequence()
{
    ScopedCriticalSection lock(getLock());
    Pattern* p = getCurrentPattern();
    if (p == nullptr)
        return;
    // A private copy lets the shared clipboard lock go before the merging starts.
    Pattern pasted;
    {
        std::lock_guard<std::mutex> guard(clipboard().lock);
        if (!clipboard().full)
            return;
        pasted = clipboard().pattern;
    }
    // A shorter pattern repeats over the longer tracks it lands on.
    for (int i = 0; i < p->getNumTracks() && i < pasted.getNumTracks(); ++i)
    {
        Track& into = *p->getTrack(i);
        const Track& from = *pasted.getTrack(i);
        // Copying step by step keeps the target's own tracks, capacities and name. Tracks without
        // a counterpart stay as they are: 8 pasted onto 12 leaves tracks 8 to 11 alone.
        const int n = std::min(into.getCapacity(), from.getCapacity());
        for (int s = 0; s < n; ++s)
            into.getStep(s) = from.getStep(s);
        into.setCurrentNumSteps(std::min(from.getCurrentNumSteps(), into.getCapacity()));
        if (pasted.getNumSteps() > 0 && pasted.getNumSteps() < into.getCapacity())
            into.repeatSteps(pasted.getNumSteps());
    }
    p->setNumSteps(std::min(pasted.getNumSteps(), maxNumSteps));
    p->setResolution(pasted.getResolution());
    resetRequested.store(true);
    sequenceChanged.emit(static_cast<unsigned>(currentPattern.load()));
}

void StepSequencer::clearCurrentSequence()
{
    ScopedCriticalSection lock(getLock());
    if (Pattern* p = getCurrentPattern())
    {
        p->clear();
        resetRequested.store(true);
        sequenceChanged.emit(static_cast<unsigned>(currentPattern.load()));
    }
}

void StepSequencer::importMidiFile(const Path& path)
{
    ScopedCriticalSection lock(getLock());
    Pattern* current = getCurrentPattern();
    if (current == nullptr)
        return;
    // The import works on a copy, so a refused file leaves the current pattern as it was.
    Pattern imported = *current;
    // The cast loses nothing, since all five resolutions divide by 4: 8, 12, 16, 24 and 32 give 2,
    // 3, 4, 6 and 8.
    const int stepsPerBeat = static_cast<int>(getStepsPerWholeNote() / 4.0);
    switch (imported.importMidiFile(path, getNoteTable(), stepsPerBeat))
    {
    case Pattern::ImportResult::Imported:
        *current = std::move(imported);
        resetRequested.store(true);
        sequenceChanged.emit(static_cast<unsigned>(currentPattern.load()));
        break;
    case Pattern::ImportResult::Refused:
        reportError(new Error(String(""), String("Invalid MIDI file"), String("Error")));
        break;
    case Pattern::ImportResult::Unchanged:
        break;
    }
}

bool StepSequencer::exportMidiFile(const Path& path, float tempo, int numerator, int denominator)
{
    ScopedCriticalSection lock(getLock());
    const Pattern* p = getCurrentPattern();
    return p != nullptr &&
           p->exportMidiFile(path, getSampleRate(), tempo, numerator, denominator, getNoteTable());
}

// ----- holder ------------------------------------------------------------------------------------

unsigned StepSequencer::getNumSequences()
{
    return static_cast<unsigned>(patterns.size());
}

String StepSequencer::getSequenceName(unsigned index)
{
    if (index >= patterns.size())
        return String();
    const String& name = patterns[index].getName();
    // The default name counts from 1, so unnamed index 0 shows as "Pattern 1"; the stored name
    // stays empty.
    return name.isEmpty() ? String("Pattern %1").arg(index + 1) : name;
}

void StepSequencer::setSequenceName(unsigned index, const String& name)
{
    ScopedCriticalSection lock(getLock());
    if (index < patterns.size())
        patterns[index].setName(name);
}

double StepSequencer::getSequenceLength(unsigned index)
{
    return index < patterns.size() ? patterns[index].getLengthInBeats() : 0.0;
}

bool StepSequencer::isSequenceEmpty(unsigned index)
{
    // An index out of range counts as empty.
    return index >= patterns.size() || patterns[index].isEmpty();
}

int StepSequencer::getCurrentSequence()
{
    return getCurrentPattern() == nullptr ? -1 : currentPattern.load();
}

void StepSequencer::writeSequenceXml(unsigned index, tinyxml2::XMLElement& node)
{
    ScopedCriticalSection lock(getLock());
    if (index < patterns.size())
        patterns[index].writeXml(node);
}

void StepSequencer::readSequenceXml(unsigned index, const tinyxml2::XMLElement& node)
{
    ScopedCriticalSection lock(getLock());
    if (index >= patterns.size())
        return;
    // Accepts either the Pattern element itself or an element that has one as a direct child; with
    // neither, nothing changes.
    const tinyxml2::XMLElement* source =
        std::strcmp(node.Name(), "Pattern") == 0 ? &node : node.FirstChildElement("Pattern");
    if (source == nullptr)
        return;
    Pattern read = patterns[index];
    read.readXml(*source);
    patterns[index] = std::move(read);
    resetRequested.store(true);
    sequenceChanged.emit(index);
}

void StepSequencer::clearSequence(unsigned index)
{
    ScopedCriticalSection lock(getLock());
    if (index < patterns.size())
    {
        patterns[index].clear();
        resetRequested.store(true);
        sequenceChanged.emit(index);
    }
}

void StepSequencer::selectSequence(int index)
{
    // An index out of range deselects, so nothing plays or records until a valid one is chosen.
    currentPattern.store(index >= 0 && index < getNumPatterns() ? index : -1);
    resetRequested.store(true);
}

std::pair<double, double> StepSequencer::getTrackValueRange(int attribute) noexcept
{
    return {Step::attributeMin(attribute), Step::attributeMax(attribute)};
}

const Track* StepSequencer::findTrack(int patternIndex, int trackIndex) const
{
    if (patternIndex < 0 || patternIndex >= getNumPatterns())
        return nullptr;
    return patterns[static_cast<std::size_t>(patternIndex)].getTrack(trackIndex);
}

namespace
{
// The step in force at an index, clamped to the steps in use: in a track of 16, index 20 gives
// step 15 and -3 gives step 0. A track with none in use gives its first stored step, and null only
// when it has no room at all.
const Step* heldStep(const Track& track, int stepIndex)
{
    const int last = std::min(track.getCurrentNumSteps(), track.getCapacity()) - 1;
    if (last < 0)
        return track.getCapacity() > 0 ? &track.getStep(0) : nullptr;
    return &track.getStep(std::clamp(stepIndex, 0, last));
}
} // namespace

double StepSequencer::getStepValue(const Track& track, int stepIndex, int attribute, int fillEvent)
{
    const Step* s = heldStep(track, stepIndex);
    return s == nullptr ? Step::attributeDefault(attribute) : s->getAttribute(attribute, fillEvent);
}

int StepSequencer::getStepSemi(const Track& track, int stepIndex, int fillEvent)
{
    const Step* s = heldStep(track, stepIndex);
    return s == nullptr ? 0 : s->getSemi(fillEvent);
}

double StepSequencer::getStepFine(const Track& track, int stepIndex, int fillEvent)
{
    const Step* s = heldStep(track, stepIndex);
    return s == nullptr ? 0.0 : s->getFine(fillEvent);
}

// ----- XML ---------------------------------------------------------------------------------------

void StepSequencer::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    SequencerBase::writeXml(parent, context);
    // Relies on the base class having just appended this element's node as the last child;
    // patterns and players go inside it.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    ScopedCriticalSection lock(getLock());
    // No index is written, so the order of the elements is what readXml uses to match patterns
    // again.
    for (const Pattern& p : patterns)
        p.writeXml(*node);
    for (TrackPlayer* player : players)
        player->writeXml(*node, context);
}

bool StepSequencer::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    bool ok = SequencerBase::readXml(node, context, version);
    ScopedCriticalSection lock(getLock());
    // Reading starts from a copy, so patterns the file does not mention keep their content;
    // Pattern elements beyond the existing number are ignored.
    std::vector<Pattern> read = patterns;
    std::size_t i = 0;
    for (const tinyxml2::XMLElement* child = node.FirstChildElement("Pattern"); child != nullptr;
         child = child->NextSiblingElement("Pattern"), ++i)
    {
        if (i >= read.size())
            break;
        // The call stands left of && so that it still runs after an earlier failure; one bad
        // element does not stop the rest from being read.
        ok = read[i].readXml(*child) && ok;
    }
    patterns = std::move(read);

    int count = 0;
    for (const tinyxml2::XMLElement* child = node.FirstChildElement("TrackPlayer"); child != nullptr;
         child = child->NextSiblingElement("TrackPlayer"))
        ++count;
    if (count > 0)
    {
        // The players are rebuilt to the number found, up to a limit, so the file cannot demand
        // any number of them. A file without TrackPlayer elements keeps the present players.
        makePlayers(std::min(count, Pattern::maxReadTracks));
        std::size_t k = 0;
        for (tinyxml2::XMLElement* child = node.FirstChildElement("TrackPlayer");
             child != nullptr && k < players.size(); child = child->NextSiblingElement("TrackPlayer"), ++k)
            ok = players[k]->readXml(*child, context, version) && ok;
    }
    samplesPerStep = 0.0; // the next block times the players again
    resetRequested.store(true);
    return ok;
}

} // namespace zeq::stepseq
