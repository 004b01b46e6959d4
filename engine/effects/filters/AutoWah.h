#pragma once

#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of an AutoWah: the values, the follower and its low-pass section. The section is
// held by value, so a render clone filters with a section of its own (coefficients and
// histories copied) and two render contexts never mix their histories.
class AutoWahState : public ProcessingElementState
{
public:
    explicit AutoWahState(Element* owner) noexcept : ProcessingElementState(owner) {}
    AutoWahState(const AutoWahState& other) noexcept = default;

    // A fresh section for bus 0 at the rate; its coefficients follow at the first frame.
    void prepare(float sampleRate, int blockSize) override;
    // The section's histories only: the follower keeps its level.
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float q = 1.0f;
    float sensitivity = 0.69f;
    float drive = 0.0f;
    float gain = 1.0f;
    float envelope = 0.0f;
    float level = 0.0f; // the last frame's sum of absolute inputs
    float k = 0.0f;     // saturation factor
    BiQuadHelper<1> filter;
};

// "Auto Wah": an envelope follower sets the cutoff of a resonant low-pass section, followed by
// a soft saturator and an output gain. Older files stored the reciprocal of the gain; the
// element writes its version so that the gain it saves is read as it is.
class AutoWah : public BasicProcessingElement
{
public:
    // The version this class writes: documents below it stored the reciprocal gain.
    static constexpr int currentVersion = 1;

    explicit AutoWah(const String& name = String(""));
    ~AutoWah() override;

    // Registry ids of "Q", "Sensitivity", "Drive" and "Gain".
    static unsigned qId();
    static unsigned sensitivityId();
    static unsigned driveId();
    static unsigned gainId();

    // A stored gain of an older document as today's: its reciprocal (0 stays 0), held to 0.125..2.
    static float gainFromStored(float stored) noexcept;

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
