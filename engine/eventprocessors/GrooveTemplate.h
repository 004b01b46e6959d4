#pragma once

#include <cstddef>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class InputStream;
class Path;

// One step of a groove: how far events on it move (in steps of the template: 0.5 is half a step
// later) and a velocity offset that users scale and add.
struct GrooveStep
{
    double timeShift = 0.0;
    double velocityShift = 0.0;
};

// A repeating grid of steps that shifts the time and velocity of events by where they fall in
// it, read by linear interpolation between steps (the last step leads back to the first).
// Positions are in beats (quarter notes); the resolution counts steps per whole note, so a step
// lasts 4 / resolution beats.
class GrooveTemplate
{
public:
    // The most steps a template holds: longer counts read from files are cut to it.
    static constexpr int maxSteps = 4096;

    enum ShiftKind
    {
        TimeShift = 0,
        VelocityShift = 1
    };

    explicit GrooveTemplate(int numSteps = 16, double resolution = 16.0);

    int getNumSteps() const noexcept { return static_cast<int>(steps.size()); }
    // Truncates, or appends (0, 0) steps; a negative count is 0, a count above maxSteps is
    // maxSteps.
    void setNumSteps(int count);
    const std::vector<GrooveStep>& getSteps() const noexcept { return steps; }

    double getResolution() const noexcept { return resolution; }
    // A resolution that is not a positive number leaves the resolution as it was.
    void setResolution(double stepsPerWholeNote) noexcept;

    // The step index is taken modulo the step count; a template of no steps ignores them.
    void setTimeShift(int step, double value) noexcept;
    void setVelocityShift(int step, double value) noexcept;

    // The shift at a position: any position, negative ones included, falls into the repeating
    // grid. A template of no steps, or a position that is not a finite number, gives 0.
    double interpolate(int kind, double beats) const noexcept;
    double getTimeShiftInBeats(double beats) const noexcept;
    double getVelocityShift(double beats) const noexcept;
    // The time shift counted in steps of another grid (a step sequencer's).
    double getTimeShiftInSteps(double beats, double otherResolution) const noexcept;
    double applyTimeShift(double beats, double depth) const noexcept;

    // "GrooveTemplate" under parent, with "numSteps", "resolution" and one "Step" child per step.
    void writeXml(tinyxml2::XMLElement& parent) const;
    // From parent's first "GrooveTemplate" child; without one nothing changes. Steps that no
    // "Step" child covers keep their values.
    void readXml(const tinyxml2::XMLElement& parent);

    // A groove text file: "VERSION", "MAX" and "STEP" lines. False, leaving the template as it
    // was, when the file cannot be opened or its keys come in the wrong order.
    bool readTextFile(const Path& path);
    bool readText(InputStream& stream);

    void swap(GrooveTemplate& other) noexcept;

    bool operator==(const GrooveTemplate& other) const noexcept;

private:
    std::vector<GrooveStep> steps;
    double resolution = 16.0;
};

} // namespace zeq
