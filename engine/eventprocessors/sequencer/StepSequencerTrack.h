#pragma once

#include "engine/eventprocessors/sequencer/StepSequencerStep.h"

#include <vector>

namespace zeq::stepseq
{

// One row of steps. The capacity (the number of steps held) is fixed when the track is made and
// grown only by the XML reader; currentNumSteps of them are played.
class Track
{
public:
    // The most steps the XML reader lets a track grow to.
    static constexpr int maxReadSteps = 128;

    explicit Track(int numSteps = 0);

    int getCapacity() const noexcept { return static_cast<int>(steps.size()); }
    int getCurrentNumSteps() const noexcept { return currentNumSteps; }
    void setCurrentNumSteps(int n) noexcept { currentNumSteps = n < 0 ? 0 : n; }

    // i below the capacity; no wrap.
    Step& getStep(int i) { return steps[static_cast<std::size_t>(i)]; }
    const Step& getStep(int i) const { return steps[static_cast<std::size_t>(i)]; }
    // Step i modulo the current step count (a track of 0 current steps gives its first step).
    const Step& getStepWrapped(int i) const;
    Step& getStepWrapped(int i);

    double getTimeShift(int i) const;
    double getNextTimeShift(int i) const;
    // The step's shift held so that the step never passes its neighbours.
    double getEffectiveTimeShift(int i) const;

    void clear() noexcept;
    void fill(double velocity) noexcept;
    bool isEmpty() const noexcept;
    // Steps start .. capacity - 1 repeat steps 0 .. start - 1; nothing for start < 1.
    void repeatSteps(int start) noexcept;
    // Every step becomes two of half the length; steps that would land past the capacity are
    // dropped and the step count held to the capacity.
    void doubleResolution();
    String toText() const;

    void writeXml(tinyxml2::XMLElement& parent) const;
    bool readXml(const tinyxml2::XMLElement& node);

    // One attribute of every current step as a "Graph" element, and its reading into every step.
    void writeGraph(tinyxml2::XMLElement& parent, int attribute) const;
    bool readGraph(const tinyxml2::XMLElement& graph, int attribute);

    bool operator==(const Track& other) const noexcept;

private:
    int wrap(int i) const noexcept;

    int currentNumSteps = 0;
    std::vector<Step> steps;
};

} // namespace zeq::stepseq
