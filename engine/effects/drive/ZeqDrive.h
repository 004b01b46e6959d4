#pragma once

#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a ZeqDrive: drive, saturation factor and gain, and the bipolar filter that
// holds "Cutoff" and "Q". The filter is held by value, so a render clone filters with one of
// its own (settings, histories and crossfade copied) and render contexts never share one.
class ZeqDriveState : public ProcessingElementState
{
public:
    explicit ZeqDriveState(Element* owner) noexcept;
    ZeqDriveState(const ZeqDriveState& other) noexcept = default;

    // The filter for bus 0 at the rate, histories cleared, designed again at the next block.
    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float gain = 1.0f;
    float drive = 0.0f;
    float k = 0.0f; // saturation factor
    ZeqFilterHelper2 filter;
};

// "ZEQ Drive": a soft saturator, a bipolar resonant filter (negative "Cutoff" a low-pass,
// positive a high-pass, the middle off) and an output gain. The cutoff mapping is the shared
// bipolar filter's table mapping and nothing of this element's own. Seam: a control between
// -0.0025 and -0.001 reads the table's entry at 0; a literal reading of the table gives a low-pass
// at 0.001 x 22050 Hz there, while the drive was described as opening to about 22 kHz near 0.
// Whatever the shared filter makes of that entry holds here (it now takes it as the open end,
// 0.999 x 22050 Hz); the drive's tests pin the element to the shared filter, not to a figure.
// Its tail is 0: the filter's ring is not rendered once the input is silent.
class ZeqDrive : public BasicProcessingElement
{
public:
    // The shared filter's mapping through its cutoff table.
    static constexpr int tableMapping = 2;

    explicit ZeqDrive(const String& name = String(""));
    ~ZeqDrive() override;

    // Registry ids of "Drive", "Cutoff", "Q" and "Gain".
    static unsigned driveId();
    static unsigned cutoffId();
    static unsigned qId();
    static unsigned gainId();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
