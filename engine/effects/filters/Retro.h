#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of an Analog filter: the values, the note, the stage coefficients and per
// channel of bus 0 the previous stage input and the four stage outputs, in double precision.
class RetroState : public ProcessingElementState
{
public:
    enum Mode : std::int32_t
    {
        LowPass = 0,
        HighPass = 1,
        BandPass = 2
    };

    explicit RetroState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the values, the note and the coefficients; the lists start empty in arena (the
    // heap when null) until prepare sizes them.
    RetroState(const RetroState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // c, d and k from the values when dirty; clears dirty.
    void updateCoefficients() noexcept;

    float cutoff = 1000.0f;
    float resonance = 0.0f;
    std::int32_t mode = LowPass;
    float keyTracking = 0.0f;
    float note = 60.0f;
    double c = 0.0;
    double d = 0.0;
    double k = 0.0;
    ArenaVector<double> tp, s1, s2, s3, s4;
    bool dirty = true;
};

// "Analog Filter": four one-pole stages with resonance feedback from the last, the input hard
// clipped to [-1, 1] and a cubic soft clip on the last stage, tapped as low-, high- or
// band-pass. Older files kept the mode as "RetroMode".
class Retro : public KeyTrackedFilter<Retro, 4>
{
public:
    using State = RetroState;

    explicit Retro(const String& name = String(""));
    ~Retro() override;

    static unsigned modeId();
    // The mode's name; a mode outside the list (older files may hold one) shows its number.
    static String modeToText(int mode);

    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
