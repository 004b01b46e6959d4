#pragma once

#include "engine/effects/drive/OverdriveFrame.h"

namespace zeq
{

// Render state of the fuzz: the frame's values and factors, the clip threshold and its make-up
// gain.
class StraightFuzzState : public OverdriveFrameState
{
public:
    explicit StraightFuzzState(Element* owner) noexcept;
    StraightFuzzState(const StraightFuzzState& other, ScratchArena* arena = nullptr) noexcept;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float clipThreshold = 1.0f; // 0 dB at Trash 0 down to -48 dB at Trash 1
    float makeUpGain = 1.0f;    // 0 dB at Trash 0 up to +35 dB at Trash 1

protected:
    void updateOwnFactors() noexcept override;
};

// "Fuzz": a hard clipper whose level detector links the channels. Once any channel of a frame
// goes past the threshold, every channel of that frame becomes a square of the threshold's
// height with its own sign (a sample of exactly 0 counts as negative). The input gain only
// drives the detector; the clipped signal carries the overdrive gain alone.
class StraightFuzz : public OverdriveFrame
{
public:
    explicit StraightFuzz(const String& name = String(""));
    ~StraightFuzz() override;

    static const OverdriveParameterIds& parameterIds();

protected:
    void runKernel(RenderContext& context, OverdriveFrameState& state, float** work, std::uint32_t count,
                   std::uint32_t samples) override;
};

} // namespace zeq
