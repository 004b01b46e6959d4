#pragma once

#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Mixes every one of the first 12 channels into every one of them through a 12 x 12 matrix of
// gains, each taken from its parameter's modulation envelope; channels past the twelfth pass as
// they are.
class GainMatrix : public BasicProcessingElement
{
public:
    static constexpr std::size_t size = 12;

    // The matrix as the parameters last set it, [input][output], the identity at first.
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept;
        State(const State& other) noexcept = default;

        void reset() override {}
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        std::array<std::array<float, size>, size> gains{};
    };

    explicit GainMatrix(const String& name = String(""));
    ~GainMatrix() override;

    // Registry id of "Gain_<input>_<output>", both counted from 0 here.
    static unsigned cellId(std::size_t input, std::size_t output);

    // The generic ids reach the cells row by row; there are 128 of them, so the last 16 cells are
    // reached by name and by their own ids only.
    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<std::array<ParameterInfo<float>*, size>, size> cells{};
};

} // namespace zeq
