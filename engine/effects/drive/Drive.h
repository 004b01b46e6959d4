#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/resampling/Oversampler.h"
#include "engine/effects/drive/Oversampling.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of the drive: the amount and mode as set, the amount's 10 ms glide, the factor of
// the mode and the oversamplers.
class DriveState : public ProcessingElementState
{
public:
    enum Mode : std::int32_t
    {
        Analog = 0,
        Mild = 1,
        Strong = 2
    };

    explicit DriveState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the amount and the mode; the glide starts at 0 and the oversamplers empty in arena
    // (the heap when null) until prepare.
    DriveState(const DriveState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The factor of the mode from the amount; clears dirty.
    void updateModeFactors() noexcept;

    float amount = 0.0f;
    std::int32_t mode = Analog;
    LinearRamp ramp{0.0f};
    float analogFactor = 0.0f; // k = 2a / (1 - a), a = 0.95 x amount
    float modeConstant = 0.0f; // a in Analog, the gain 1 + 32 x amount in Strong
    bool dirty = true;
    OversamplerChannels<Oversampler> oversamplers;
    float preparedRate = 0.0f; // the oversamplers' design
};

// A three-mode waveshaping drive with one amount: "Analog" x (k + 1) / (k |x| + 1), "Mild"
// (2A + 1) x - 4A x^3 and "Strong" a gain of up to 33 into a clip at +-1. Amount changes glide
// over 10 ms at the oversampled rate. At amount 0 without oversampling Analog and Mild leave the
// signal exactly as it came. Older files stored the modes as the types "AnalogDrive",
// "MildDrive" and "StrongDrive": those keys create a Drive in their mode, legacy XML under them
// reads in that mode, and the export form writes them back.
class Drive : public BasicProcessingElement
{
public:
    explicit Drive(const String& name = String(""));
    ~Drive() override;

    static unsigned driveAmountId();
    static unsigned modeId();
    static unsigned oversamplingId();

    // The frames the amount glides over at the element's rate and oversampling: 10 ms.
    std::int32_t rampFrames() const noexcept;
    std::int32_t getOversampling() const noexcept { return oversampling; }

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned index) const override;
    // None: the silent processing (which does nothing) takes over as soon as the input is silent.
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    struct Access;

    std::array<unsigned, 3> aliases{};
    std::int32_t oversampling = 0;
};

} // namespace zeq
