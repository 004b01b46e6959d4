#pragma once

#include "engine/effects/drive/OverdriveFrame.h"

namespace zeq
{

// Render state of the overdrive: the frame's values and factors plus the trash gain.
class SmoothOverdriveState : public OverdriveFrameState
{
public:
    explicit SmoothOverdriveState(Element* owner) noexcept;
    SmoothOverdriveState(const SmoothOverdriveState& other, ScratchArena* arena = nullptr) noexcept;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float trashGainFactor = 1.0f; // up to +30 dB; exactly 1 switches the clipper out

protected:
    void updateOwnFactors() noexcept override;
};

// The soft-clipping overdrive: input gain, drive and a "Trash" pre-gain into v / (1 + |v|), a
// dry/wet mix (the wet path 6 dB down) and the output gain. With Trash at 0 it is a clean gain.
class SmoothOverdrive : public OverdriveFrame
{
public:
    explicit SmoothOverdrive(const String& name = String(""));
    ~SmoothOverdrive() override;

    static const OverdriveParameterIds& parameterIds();

protected:
    void runKernel(RenderContext& context, OverdriveFrameState& state, float** work, std::uint32_t count,
                   std::uint32_t samples) override;
};

} // namespace zeq
