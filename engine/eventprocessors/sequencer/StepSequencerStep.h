#pragma once

#include "utils/text/String.h"

#include <array>
#include <optional>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq::stepseq
{

// One step of a track: on or off, a time shift in steps and up to ten fill events (repeats of
// the note inside the step), each with its own velocity, length, pan, pitch and modulation
// amounts. The per-event values live in fixed arrays, so copying a step never allocates: the
// audio thread copies recorded steps.
class Step
{
public:
    enum Attribute
    {
        State,
        NumFillEvents,
        TimeShift,
        Velocity,
        Length,
        Pan,
        Semi,
        Fine,
        CutoffMod,
        ResonanceMod,
        DecayMod,
        Invalid
    };
    static constexpr int numAttributes = 11;
    static constexpr int maxFillEvents = 10;

    // "State" .. "DecayMod"; "Invalid" above 10.
    static const char* attributeName(int attribute) noexcept;
    // Exact comparison; "Pitch" gives Semi; anything else gives State.
    static int parseAttributeName(const char* name) noexcept;
    static double attributeMin(int attribute) noexcept;
    static double attributeMax(int attribute) noexcept;
    // What editors, lanes and the XML writer take as default: 1 for State, NumFillEvents and
    // Length, else 0 (a new step is off all the same).
    static double attributeDefault(int attribute) noexcept;
    // The text an editor shows for a value, and its reading (empty when not readable).
    static String valueText(int attribute, double value);
    static std::optional<double> parseValueText(int attribute, const String& text);

    double getAttribute(int attribute, int fillEvent) const noexcept;
    void setAttribute(int attribute, int fillEvent, double value) noexcept;
    void setAttributeAll(int attribute, double value) noexcept;

    bool isOn() const noexcept { return on; }
    void setOn(bool state) noexcept { on = state; }
    int getNumFillEvents() const noexcept { return count; }
    double getTimeShift() const noexcept { return timeShift; }
    void setTimeShift(double shift) noexcept { timeShift = shift; }

    double getVelocity(int i) const noexcept { return velocity[clampIndex(i)]; }
    double getLength(int i) const noexcept { return length[clampIndex(i)]; }
    double getPan(int i) const noexcept { return pan[clampIndex(i)]; }
    int getSemi(int i) const noexcept { return semi[clampIndex(i)]; }
    double getFine(int i) const noexcept { return fine[clampIndex(i)]; }
    double getCutoffMod(int i) const noexcept { return cutoffMod[clampIndex(i)]; }
    double getResonanceMod(int i) const noexcept { return resonanceMod[clampIndex(i)]; }
    double getDecayMod(int i) const noexcept { return decayMod[clampIndex(i)]; }
    void setVelocity(int i, double v) noexcept;
    void setLength(int i, double v) noexcept;
    void setPan(int i, double v) noexcept;
    void setSemi(int i, int v) noexcept;
    void setFine(int i, double v) noexcept;
    void setCutoffMod(int i, double v) noexcept;
    void setResonanceMod(int i, double v) noexcept;
    void setDecayMod(int i, double v) noexcept;
    void setVelocityAll(double v) noexcept;
    void setLengthAll(double v) noexcept;
    void setPanAll(double v) noexcept;
    void setSemiAll(int v) noexcept;
    void setFineAll(double v) noexcept;
    void setCutoffModAll(double v) noexcept;
    void setResonanceModAll(double v) noexcept;
    void setDecayModAll(double v) noexcept;

    // New fill events copy the last one; the count is held to 1..10.
    void resize(int newCount) noexcept;
    void reset() noexcept { *this = Step(); }

    bool equals(const Step& other) const noexcept;
    bool operator==(const Step& other) const noexcept { return equals(other); }
    bool isDefault() const noexcept { return equals(Step()); }

    // The "Step" element's attributes ("id" included) and their reading ("id" is the track's).
    void writeXml(tinyxml2::XMLElement& node, int index) const;
    void readXml(const tinyxml2::XMLElement& node);

private:
    using Values = std::array<double, maxFillEvents>;

    int clampIndex(int i) const noexcept { return i < 0 ? 0 : (i >= count ? count - 1 : i); }
    bool valid(int i) const noexcept { return i >= 0 && i < count; }
    Values* valuesOf(int attribute) noexcept;
    const Values* valuesOf(int attribute) const noexcept;

    bool on = false;
    int count = 1;
    double timeShift = 0.0;
    Values velocity{};
    Values length{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    Values pan{};
    std::array<int, maxFillEvents> semi{};
    Values fine{};
    Values cutoffMod{};
    Values resonanceMod{};
    Values decayMod{};
};

} // namespace zeq::stepseq
