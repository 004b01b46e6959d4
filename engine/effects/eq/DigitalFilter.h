#pragma once

#include "engine/dsp/filters/DigitalFilterDesign.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/dsp/filters/StateVariableSection.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// The sections one channel of a designed filter runs: as many of the sixteen second-order ones
// as the design holds, then the first-order one when the design has it.
struct DigitalFilterChannel
{
    // In state-variable form: a glide, or a jump at once, takes over from the running states
    // without ringing.
    std::array<StateVariableSection, DigitalFilterDesign::maxSections> sections{};
    OnePoleSection firstOrder{};
    OnePoleCoeffs firstOrderTarget{};

    void reset() noexcept;
};

// One configurable filter per channel: low or high pass, band pass, notch, shelves or peak with
// slopes of 6 to 96 dB per octave, a cutoff that follows the last note and can be spread apart
// between the channels. New coefficients glide, except on the first design of a new state and
// right after a voice start.
class DigitalFilter : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the parameter values and the note; a fresh design and no channel filters, in
        // arena (the heap when null), until prepare sizes them.
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        std::int32_t type = 0;
        std::int32_t slope = 1;
        float freq = 1000.0f;
        float keyTracking = 0.0f;
        float note = 60.0f;
        float spread = 0.0f;
        float q = 0.70710677f;
        float gain = 0.0f;
        float bandwidth = 1.0f;
        bool dirty = true;
        bool applyAtOnce = true;
        DigitalFilterDesign design;
        ArenaVector<DigitalFilterChannel> channels;
    };

    explicit DigitalFilter(const String& name = String(""));
    ~DigitalFilter() override;

    // The filter order of a slope index 0..7 (1, 2, 3, 4, 6, 8, 12, 16); 0 outside.
    static int orderOfSlope(int slope) noexcept;
    // Where channel i of a bus of `count` channels moves by Spread: -1, 0 or +1.
    static float spreadPosition(unsigned count, unsigned channel) noexcept;
    // The cutoff channel i designs at, in Hz, before the normalised frequency is limited.
    static float channelCutoff(const State& s, unsigned count, unsigned channel) noexcept;
    // The magnitude of the analog prototype the designs follow, at f for a cutoff fc.
    static double magnitudeAt(double f, int type, int order, double fc, double q, double gainDb, double bandwidth);
    // The highest normalised frequency a design is asked for.
    static constexpr double highestNormalisedFrequency = 0.499;

    // Registry ids in element-local order: Type, Slope, Freq, KeyTracking, Spread, Q, Gain, Bandwidth.
    static const std::array<unsigned, 8>& parameterIds();

    unsigned toParameterId(unsigned index) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
