#pragma once

#include "engine/effects/eq/SharedFilterCore.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a DoubleDrive. Each state holds filter cores of its own: a clone copies them
// (into its arena), so that two states never run one filter history.
class DoubleDriveState : public ProcessingElementState
{
public:
    // Both filters made and set to the bipolar table mapping with control 0 and resonance 0.
    explicit DoubleDriveState(Element* owner);
    // The values of other with the filters given.
    DoubleDriveState(const DoubleDriveState& other, SharedFilterCore low, SharedFilterCore high) noexcept;

    // Both filters for the channel count of bus 0 and the rate, their controls kept.
    void prepare(float sampleRate, int blockSize) override;
    // The values and a copy of both filters (sections, settings, crossfade position) in the
    // arena; null when the arena cannot hold them.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float gain = 1.0f;
    float preDrive = 0.0f;
    float k = 0.0f; // saturation coefficient
    float postDrive = 0.0f;
    float clipGain = 1.0f;
    SharedFilterCore lowFilter;  // "LowFreq": a low-pass or nothing
    SharedFilterCore highFilter; // "HighFreq": a high-pass or nothing
};

// The legacy "Double Drive": a soft saturation, two switchable filters, a boosted hard clipper
// and an output gain.
class DoubleDrive : public BasicProcessingElement
{
public:
    explicit DoubleDrive(const String& name = String(""));
    ~DoubleDrive() override;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // k = 2a / (1 - a) with a = 0.95 PreDrive: 0 to 38.
    static float saturationCoefficient(float preDrive) noexcept;
    // 32 PostDrive + 1: 1 to 33.
    static float clipGainFor(float postDrive) noexcept;
    // x (1 + k) / (1 + k |x|).
    static float saturate(float x, float k) noexcept;
    // x held to -1..1; a value that does not compare at or above -1 (NaN) gives -1.
    static float clip(float x) noexcept;

    // Registry ids of "PreDrive", "PostDrive", "LowFreq", "HighFreq", "Gain".
    static unsigned preDriveId();
    static unsigned postDriveId();
    static unsigned lowFreqId();
    static unsigned highFreqId();
    static unsigned gainId();

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
