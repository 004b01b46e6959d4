#pragma once

#include "engine/eventprocessors/sequencer/SequencerBase.h"
#include "engine/eventprocessors/sequencer/StepSequencerPattern.h"
#include "utils/platform/BoundedMpmcQueue.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace zeq::stepseq
{

class TrackPlayer;

// A step edit on its way to the audio thread.
struct StepEdit
{
    int track = 0;
    int step = 0;
    Step value;
};

// The drum-pattern sequencer: a set of patterns of tracks of steps, the current one played by
// one track player per track (its element children, kept here in track order).
//
// The audio thread owns what it plays. Step edits from other threads travel through a queue of
// fixed size that the start of every block empties; larger edits (a MIDI import, reading XML)
// swap whole patterns under the tree's lock, which the render holds.
class StepSequencer : public SequencerBase
{
public:
    // Room of the edit queue; an edit that finds it full is refused (setStep returns false).
    static constexpr std::size_t editQueueCapacity = 256;

    StepSequencer(int maxNumSteps = 128, int trackCount = 16, int patternCount = 16);
    ~StepSequencer() override;

    // ----- element --------------------------------------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void prepare() override;

    // ----- sequencer --------------------------------------------------------------------------------
    void beginBlock(RenderContext& context, unsigned frames) override;
    void updateTiming(RenderContext& context) override;
    void locate(EngineEventList& list, std::uint64_t time) override;
    void playSpan(RenderContext& context, EngineEventList& list, unsigned frames, unsigned offset) override;
    void recordSpan(RenderContext& context, EngineEventList& input, unsigned frames,
                    unsigned offset) override;
    void grooveChanged() override;
    void groovePositionDepthChanged() override;
    void grooveVelocityDepthChanged() override;
    void resolutionChanged() override;
    void storeSnapshot(RenderContext& context, const EngineEvent& event) override;
    void restoreSnapshot() override;
    void copySequence() override;
    void pasteSequence() override;
    void clearCurrentSequence() override;
    bool exportMidiFile(const Path& path, float tempo, int numerator, int denominator) override;

    // ----- holder -----------------------------------------------------------------------------------
    unsigned getNumSequences() override;
    String getSequenceName(unsigned index) override;
    void setSequenceName(unsigned index, const String& name) override;
    double getSequenceLength(unsigned index) override;
    bool isSequenceEmpty(unsigned index) override;
    int getCurrentSequence() override;
    void writeSequenceXml(unsigned index, tinyxml2::XMLElement& node) override;
    void readSequenceXml(unsigned index, const tinyxml2::XMLElement& node) override;
    void clearSequence(unsigned index) override;
    void selectSequence(int index) override;

    // ----- steps ------------------------------------------------------------------------------------
    // Any thread: queued for the audio thread, which copies the step into the current pattern at
    // the next block's start and then emits stepChanged. False when the queue is full.
    bool setStep(int trackIndex, int stepIndex, const Step& step);
    // Audio thread (or with the tree's lock held): at once, then stepChanged.
    void storeStep(int trackIndex, int stepIndex, const Step& step);
    // The step of the current pattern, without wrapping; null without one.
    const Step* getCurrentPatternStep(int trackIndex, int stepIndex) const;
    int getMaxNumSteps() const noexcept { return maxNumSteps; }
    // 16 without a current pattern or such a track.
    int getTrackStepCount(int trackIndex) const;
    const Track* getCurrentTrack(int trackIndex) const;
    Pattern* getCurrentPattern() noexcept;
    const Pattern* getCurrentPattern() const noexcept;
    int getNumPatterns() const noexcept { return static_cast<int>(patterns.size()); }
    const Pattern& getPattern(int i) const { return patterns[static_cast<std::size_t>(i)]; }
    int getNumTrackPlayers() const noexcept { return static_cast<int>(players.size()); }
    TrackPlayer* getTrackPlayer(int i) const noexcept;
    // The default note table with each player's note in its place.
    std::vector<std::uint8_t> getNoteTable() const;

    // Message thread: fills the current pattern from a standard MIDI file. A file the reader
    // refuses leaves it as it was and reports "Invalid MIDI file" under "Error".
    void importMidiFile(const Path& path);

    // ----- what the step-sequencer envelope reads ---------------------------------------------------
    static const char* getTrackAttributeName(int attribute) noexcept
    {
        return Step::attributeName(attribute);
    }
    static std::pair<double, double> getTrackValueRange(int attribute) noexcept;
    static double getTrackAttributeDefault(int attribute) noexcept
    {
        return Step::attributeDefault(attribute);
    }
    // A track of pattern patternIndex; null when the pattern or track does not exist.
    const Track* findTrack(int patternIndex, int trackIndex) const;
    // The attribute at a step (the step index held to the track's last step).
    static double getStepValue(const Track& track, int stepIndex, int attribute, int fillEvent);
    static int getStepSemi(const Track& track, int stepIndex, int fillEvent);
    static double getStepFine(const Track& track, int stepIndex, int fillEvent);

    // Edits that found the queue full.
    std::uint64_t getRefusedEditCount() const noexcept
    {
        return refusedEdits.load(std::memory_order_relaxed);
    }

    SignalN<dummy_mutex, int, int> stepChanged; // (track, step)

private:
    void makePlayers(int count);
    void applyEdits();

    int maxNumSteps;
    std::vector<Pattern> patterns;
    std::atomic<int> currentPattern{-1};
    std::vector<TrackPlayer*> players;
    MidiState inputState{true};
    double samplesPerStep = 0.0;
    Pattern snapshot;
    bool hasSnapshot = false;

    BoundedMpmcQueue<StepEdit, editQueueCapacity> edits;
    std::atomic<std::uint64_t> refusedEdits{0};
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> timingRefreshRequested{false};
    std::atomic<int> pendingResolution{-1};
};

} // namespace zeq::stepseq
