#pragma once

#include "engine/elements/Element.h"
#include "engine/eventprocessors/sequencer/StepSequencerStep.h"

#include <cstdint>
#include <vector>

namespace zeq
{
class EngineEventList;
}

namespace zeq::stepseq
{

class StepSequencer;
class Track;

// Plays one track of the step sequencer's current pattern: turns its steps into notes at exact
// sample offsets, with each step's time shift, the groove's timing and velocity, and the fill
// events that repeat a note inside a step. Steps recorded for the step being played (or the
// next) wait in the record buffer until playback leaves that step.
//
// Everything but the XML runs on the audio thread inside the sequencer's event processing.
class TrackPlayer : public Element
{
public:
    TrackPlayer(StepSequencer& owner, int trackIndex);
    ~TrackPlayer() override;

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

    // Samples per step; 0 (or less than one sample) plays nothing.
    void setSamplesPerStep(double samples);
    // position in steps; list and time are not used.
    void locate(double position, EngineEventList& list, std::uint64_t time);
    void playSpan(EngineEventList& list, unsigned frames, unsigned offset);
    void recordStep(int stepIndex, const Step& step);
    void onNumFillEventsChanged(int stepIndex);
    void wrapPosition();
    void refreshTiming();
    double getPlayedPosition() const;

    int getNote() const noexcept { return note; }
    void setNote(int n) noexcept { note = n < 0 ? 0 : (n > 127 ? 127 : n); }
    int getTrackIndex() const noexcept { return trackIndex; }
    double getStepPosition() const noexcept { return stepPosition; }
    int getCurrentStep() const noexcept { return currentStep; }
    double getSamplesPerStep() const noexcept { return samplesPerStep; }
    // step(i) of the track in the current pattern (an off step without one).
    const Step& getStep(int i) const;
    // Whether a recorded step waits for playback to leave step i.
    bool isRecordPending(int i) const noexcept;

    double getGroovePositionDepth() const noexcept { return groovePositionDepth; }
    double getGrooveVelocityDepth() const noexcept { return grooveVelocityDepth; }
    void setGroovePositionDepth(double depth);
    void setGrooveVelocityDepth(double depth);
    // The record buffer follows the owner's maximum step count (message thread, not while playing).
    void resizeRecordBuffer();

private:
    struct Recorded
    {
        bool pending = false;
        Step step;
    };

    const Track* track() const;
    int numSteps() const;
    int wrap(int i) const;
    double stepsPerWholeNote() const;
    double shift(int i) const;
    double eff(int i) const;
    double relativePosition(int i) const;
    int findStep() const;
    void updateSamplesToNextStep();
    double slot() const;
    void updateSamplesToNextFill();
    int fillIndexAtPhase() const;
    void renderChunk(EngineEventList& list, int frames, int offset);
    void noteOnAt(EngineEventList& list, int offset, int velocity);
    void noteOffAt(EngineEventList& list, int offset);

    StepSequencer& owner;
    int trackIndex;
    double samplesPerStep = 0.0;
    double grooveVelocityDepth = 1.0;
    double groovePositionDepth = 1.0;
    int note;
    double stepPosition = 0.0;
    int currentStep = 0;
    int samplesToNextStep = 0;
    bool noteOn = false;
    int fillIndex = 0;
    double phase = 0.0;
    int samplesToNextFill = 0;
    int samplesToNoteOff = -1;
    int lastSpanFrames = 0;
    std::vector<Recorded> recordBuffer;
};

} // namespace zeq::stepseq
