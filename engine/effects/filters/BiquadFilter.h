#pragma once

#include "engine/dsp/filters/StateVariableSection.h"
#include "engine/effects/filters/KeyTrackedFilter.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a BiquadFilter: the parameter values, the key-tracking note, the section's
// coefficients and one running section per channel of bus 0 (the coefficients in state-variable
// form, whose states carry over a change of setting without ringing).
class BiquadFilterState : public ProcessingElementState
{
public:
    enum Mode : std::int32_t
    {
        HighPass = 0,
        LowPass = 1,
        BandPass = 2,
        Notch = 3
    };

    explicit BiquadFilterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the parameter values and the note; the histories start empty in arena (the heap when
    // null) until prepare sizes them.
    BiquadFilterState(const BiquadFilterState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Recomputes the coefficients from the values and clears dirty; a mode outside the four keeps
    // the coefficients it had.
    void design() noexcept;

    float freq = 1000.0f;
    float q = 0.0f;
    std::int32_t mode = LowPass;
    float keyTracking = 0.0f;
    float note = 60.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    ArenaVector<StateVariableSection> histories;
    bool dirty = true;
};

// The plain second-order filter: high-pass, low-pass, band-pass or notch with a key-tracked
// cutoff. Older files stored the modes as element types of their own ("HPFBiQuad", "LPFBiQuad",
// "BandBiQuad", "NotchBiQuad"); the export form writes them back.
class BiquadFilter : public LegacyModeFilter<BiquadFilter, 4>
{
public:
    using State = BiquadFilterState;

    explicit BiquadFilter(const String& name = String(""));
    ~BiquadFilter() override;

    // Registry id of "Mode".
    static unsigned modeId();
    // The Q that gives a low-pass the quality factor r (0.5 to 6.5), limited to 0..1.
    static float resonanceToQ(float r) noexcept;

    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
