#pragma once

#include "engine/synth/Oscillator.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// One sine operator: a double-precision sine of an accumulated phase, without table or band
// limiting.
struct FmOperator
{
    double phaseScale = 6.283185307179586; // 2 pi, or pi for elements saved before versions
    double phase = 0.0;                    // cycles; never wrapped
    double increment = 0.0;                // cycles per frame, set at every render
    double feedback = 0.0;                 // weight of the last output in the own phase (operator D)
    double lastOutput = 0.0;               // the previous raw sine value, before Level
};

// A routing of the four operators A, B, C, D (0 to 3): for each operator the operators whose
// outputs, summed in list order, are added to its phase, and the operators summed into the
// output. Every modulator has a higher index than the operator it modulates, so operators are
// rendered D, C, B, A.
struct FmTopology
{
    std::uint8_t modulatorCount[4] = {};
    std::uint8_t modulators[4][3] = {};
    std::uint8_t carrierCount = 0;
    std::uint8_t carriers[4] = {};
};

// The voice state: the four operators and the parameter values of each (Level is kept for its
// binding; the render takes it from the parameter's modulation, frame by frame).
class FmOscillatorState : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    FmOscillatorState(const FmOscillatorState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    // Each operator starts at its Phase with the element's phase scale and no last output.
    void trigger(RenderContext& context) override;

    FmOperator operators[4];
    float baseIncrement = 0.0f; // cycles per frame at ratio 1, written by the pitch update
    float ratio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ratioFine[4] = {}; // cents
    float freq[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    float level[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float phase[4] = {};
    std::uint8_t fixedFreq[4] = {};
    std::int32_t freqMultiplier[4] = {3, 3, 3, 3}; // the fixed frequency is Freq x 10^this
    std::uint8_t snapRatio[4] = {};
};

// "FmOscillator": a four-operator phase-modulation generator, mono. One of eleven fixed
// topologies (element-level, read once per render) routes the operators; only D feeds back on
// itself. A modulator's Level is its modulation index in radians, a carrier's its output gain.
//
// Elements read from XML without "FmOscillatorVersion" (version 0) run every operator at half
// the frequency (the phase scale pi) and are saved again without the attribute; new elements
// have version 1.
class FmOscillator : public Oscillator
{
public:
    static constexpr int operatorCount = 4;
    static constexpr int newElementTopology = 7;
    static constexpr int currentVersion = 1;

    FmOscillator();
    ~FmOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    int getTopology() const noexcept { return topology.load(std::memory_order_relaxed); }
    // Held to the table's range: a stored document or a host may hand any number.
    void setTopology(int index) noexcept;
    int getVersion() const noexcept { return version.load(std::memory_order_relaxed); }

    // The eleven routings, built once before the parameter table is registered.
    static const std::vector<FmTopology>& topologies();

    static unsigned levelId(unsigned op);
    static unsigned ratioId(unsigned op);
    static unsigned ratioFineId(unsigned op);
    static unsigned phaseId(unsigned op);
    static unsigned freqId(unsigned op);
    static unsigned freqMultiplierId(unsigned op);
    static unsigned fixedFreqId(unsigned op);
    static unsigned snapRatioId(unsigned op);
    static unsigned feedbackId();
    static unsigned topologyId();

private:
    std::atomic<int> topology{newElementTopology};
    std::atomic<int> version{currentVersion};
    ParameterInfo<float>* levelInfo[operatorCount] = {}; // owned by the parameter list
};

} // namespace zeq
