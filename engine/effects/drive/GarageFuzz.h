#pragma once

#include "engine/effects/drive/OverdriveFrame.h"

namespace zeq
{

// Render state of the analog crunch: the frame's values and factors, the linear trash factor and
// the drive gain the last block ended on.
class GarageFuzzState : public OverdriveFrameState
{
public:
    explicit GarageFuzzState(Element* owner) noexcept;
    // The previous drive gain starts at 0; prepare sets it to the current one.
    GarageFuzzState(const GarageFuzzState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float trashFactor = 1.0f; // 1 at Trash 0 to 10 at Trash 1
    float previousOverdriveGainFactor = 0.0f;

protected:
    void updateOwnFactors() noexcept override;
};

// "Analog Crunch": tanh saturation of the input, driven by the overdrive gain times half the trash
// factor. A new drive gain glides linearly over the block that first sees it, so drive changes do
// not click.
class GarageFuzz : public OverdriveFrame
{
public:
    explicit GarageFuzz(const String& name = String(""));
    ~GarageFuzz() override;

    static const OverdriveParameterIds& parameterIds();

protected:
    void runKernel(RenderContext& context, OverdriveFrameState& state, float** work, std::uint32_t count,
                   std::uint32_t samples) override;
};

} // namespace zeq
