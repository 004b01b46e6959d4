#pragma once

#include "engine/synth/MinBlepGeneratorState.h"
#include "engine/synth/Oscillator.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A voice of the analog stack: eight band-limited generators (generator 1 the sync master) with
// their levels, pans, start phases and switches.
class MinBlepGeneratorStackState : public OscillatorState
{
public:
    static constexpr int generatorCount = 8;

    explicit MinBlepGeneratorStackState(Element* owner) noexcept;
    MinBlepGeneratorStackState(const MinBlepGeneratorStackState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    void trigger(RenderContext& context) override;

    MinBlepGeneratorState generators[generatorCount];
    float gain[generatorCount];
    float startPhase[generatorCount];
    float pan[generatorCount];
    bool bypass[generatorCount];
    bool freeRunning[generatorCount];
};

// "MinBlepGeneratorStack" ("Analog Stack", legacy key "Generator"): up to eight band-limited
// analog-style generators layered on one voice, each with its waveform, pulse width, octave,
// coarse and fine tune, pitch offset, phase inversion, start phase (fixed or free running) and
// hard sync to generator 1, mixed to stereo with its own per-frame gain and pan.
//
// A new stack sounds generator 1 alone; the descriptions' default of every "Bypass%1" is on, so
// a document without "Bypass1" reads generator 1 as bypassed too.
class MinBlepGeneratorStack : public Oscillator
{
public:
    static constexpr int generatorCount = MinBlepGeneratorStackState::generatorCount;
    static constexpr int parametersPerGenerator = 13;

    MinBlepGeneratorStack();
    ~MinBlepGeneratorStack() override;

    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned id) const override;
    unsigned getParameterIdByName(const char* name) const override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;

    // The next start phase offset of the free-running generators (the element's own sequence).
    float nextFreeRunningOffset() noexcept;
    std::uint32_t getPhaseSeed() const noexcept { return phaseSeed; }
    void setPhaseSeed(std::uint32_t seed) noexcept { phaseSeed = seed; }

    // Ids of generator g's parameters, g from 0.
    static unsigned waveformId(int g);
    static unsigned pwmId(int g);
    static unsigned invPhaseId(int g);
    static unsigned freeRunningId(int g);
    static unsigned startPhaseId(int g);
    static unsigned bypassId(int g);
    static unsigned octaveId(int g);
    static unsigned coarseTuneId(int g);
    static unsigned fineTuneId(int g);
    static unsigned syncModeId(int g);
    static unsigned gainId(int g);
    static unsigned panId(int g);
    static unsigned pitchId(int g);

private:
    std::uint32_t phaseSeed = 0;
    std::array<ParameterInfo<float>*, generatorCount> gainInfos{};
    std::array<ParameterInfo<float>*, generatorCount> panInfos{};
};

} // namespace zeq
