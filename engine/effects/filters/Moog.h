#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a Moog: the discretised ladder (Ad, Bd), the four stage voltages of each
// channel of bus 0, and the values.
class MoogState : public ProcessingElementState
{
public:
    using Stages = std::array<float, 4>;

    explicit MoogState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the values; no stages (in arena, the heap when null) and no matrices until prepared.
    MoogState(const MoogState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Ad and Bd of the zero-order hold for the current values; clears dirty.
    void design() noexcept;

    std::array<float, 16> Ad{}; // row-major
    std::array<float, 4> Bd{};
    ArenaVector<Stages> channels;
    float frequency = 1000.0f;
    float resonance = 0.0f;
    bool dirty = true;
    std::uint32_t designs = 0; // how many times Ad and Bd were computed
};

// A four-pole ladder low-pass of the state-space kind: the stage voltages, each saturated by
// tanh, are advanced one sample by a matrix pair from a rational approximation of the ladder's
// matrix exponential, recomputed only when Freq or Q changes.
class Moog : public BasicProcessingElement
{
public:
    explicit Moog(const String& name = String(""));
    ~Moog() override;

    // E = D^-1 N for the 5 x 5 matrix M of the ladder at w = 2 pi f / fs and resonance q,
    // row-major, in single precision.
    static std::array<float, 25> discretise(float w, float q) noexcept;

    unsigned toParameterId(unsigned index) const override;
    unsigned getParameterIdByName(const char* name) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 2> aliases{};
};

} // namespace zeq
