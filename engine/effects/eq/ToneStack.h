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
class ToneStack : public BasicProcessingElement
{
public:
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

        // Copies the knobs and the components of the current model into one channel model and
        // recomputes it.
        void setUp(ToneStackModel& model) const noexcept;

        float bass = 0.5f;
        float mid = 0.5f;
        float treble = 0.5f;
        float gain = 0.3f;
        std::int32_t model = 0;
        std::int32_t appliedModel = -1;
        ArenaVector<ToneStackModel> models;
    };

    static constexpr unsigned maxChannels = 12;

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
