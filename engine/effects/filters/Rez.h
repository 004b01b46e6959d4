#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a Rez filter: the values, the note, the integrator coefficient, the damping
// with its inverse as output scale, and per channel of bus 0 the low and band integrators.
class RezState : public ProcessingElementState
{
public:
    enum Mode : std::int32_t
    {
        LowPass = 0,
        HighPass = 1,
        BandPass = 2
    };

    explicit RezState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the values and the note; the integrators start empty in arena (the heap when null)
    // until prepare sizes them.
    RezState(const RezState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // f, damp and scale from the values; clears dirty.
    void design() noexcept;

    float freq = 1000.0f;
    float q = 0.2f;
    std::int32_t mode = LowPass;
    float keyTracking = 0.0f;
    float note = 60.0f;
    double f = 0.0;
    double damp = 0.408;
    double scale = 1.0 / 0.408;
    ArenaVector<double> low;
    ArenaVector<double> band;
    bool dirty = true;
};

// "Rez Filter": a resonant two-integrator state-variable filter in double precision with
// low-, high- and band-pass outputs. The input is scaled by the damping and the output by its
// inverse, so the level stays near the input's as the resonance rises. Older files kept the
// mode as "RezMode".
class Rez : public KeyTrackedFilter<Rez, 4>
{
public:
    using State = RezState;

    explicit Rez(const String& name = String(""));
    ~Rez() override;

    // Registry id of "Mode".
    static unsigned modeId();

    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
