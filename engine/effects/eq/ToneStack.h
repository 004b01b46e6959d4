#pragma once

#include "engine/dsp/filters/ToneStack.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zeq
{

// The passive bass, middle and treble control of an amplifier as a third-order filter per
// channel, with a choice of 26 component sets and an output gain of 10^Gain. The coefficients
// are recomputed only when a knob or the model changed.
//
// The filter runs in state-variable form: the network's low-passed input and its first two
// derivatives, advanced by the trapezoidal rule (the bilinear transform of the same analogue
// transfer function as the direct-form coefficients). A direct form keeps past outputs as its
// state, which a new set of coefficients reads as a start far off its own course: through the
// pole near DC the output then rings at hundreds of times the input. The analogue states carry
// over, and a change glides to its new setting over a few milliseconds.
class ToneStack : public BasicProcessingElement
{
public:
    // The state-variable form of one setting: s' = a s + b (x + previous x), y = c s' + d x.
    struct Section
    {
        double a[3][3] = {};
        double b[3] = {};
        double c[3] = {};
        double d = 0.0;

        void design(const ToneStackModel& model) noexcept;
    };

    // A change of the controls in progress: from the setting the models held to the target.
    struct Glide
    {
        ToneStackEntry from{}, to{};
        float fromBass = 0.5f, fromMid = 0.5f, fromTreble = 0.5f;
        float toBass = 0.5f, toMid = 0.5f, toTreble = 0.5f;
        std::uint32_t position = 0;
        std::uint32_t length = 0; // 0: no change in progress
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // The five values, the model last set up and every channel model with its coefficients
        // and history; the models are placed in arena (the heap when null).
        State(const State& other, ScratchArena* arena) noexcept;

        // One model per channel of bus 0, at most twelve (new ones cleared), each set up for the
        // current controls; the models that remain keep their history.
        void prepare(float sampleRate, int blockSize) override;
        // The channel models anew with cleared histories, set up as prepare sets them up.
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Copies the knobs and the components of the current model into one channel model and
        // recomputes it.
        void setUp(ToneStackModel& model) const noexcept;

        // Sets every channel model up for the knobs and components, and the section from them.
        void setUpAll(float bass, float mid, float treble, const ToneStackEntry& components) noexcept;
        // The section of the models' setting, the controls as the target, no change in progress.
        void settle() noexcept;

        float bass = 0.5f;
        float mid = 0.5f;
        float treble = 0.5f;
        float gain = 0.3f;
        std::int32_t model = 0;
        std::int32_t appliedModel = -1;
        // The channel models; each one's history holds its filter's three states and the
        // previous input.
        ArenaVector<ToneStackModel> models;
        Section section;
        // The knobs the last change aimed at (those of the models once it has glided there).
        float targetBass = 0.5f, targetMid = 0.5f, targetTreble = 0.5f;
        Glide glide;
    };

    static constexpr unsigned maxChannels = 12;
    // A change glides over this long, its coefficients recomputed every glideStep frames.
    static constexpr double glideSeconds = 0.005;
    static constexpr std::uint32_t glideStep = 16;

    explicit ToneStack(const String& name = String(""));
    ~ToneStack() override;

    // The component sets the Model parameter chooses from.
    static const std::vector<ToneStackEntry>& models() { return toneStackModels(); }
    // The Model value's text: the name of the table entry, empty outside the table.
    static String modelName(int index);
    // The output factor of a Gain value: 10^Gain, in single precision.
    static float gainFactor(float gain) noexcept;

    // Registry id of "Model".
    static unsigned modelId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
