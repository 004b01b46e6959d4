#pragma once

#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a ZeqFilter: one bipolar filter core, by value, so a clone is a copy of it
// (sections, settings and crossfade position).
class ZeqFilterState : public ProcessingElementState
{
public:
    explicit ZeqFilterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    ZeqFilterState(const ZeqFilterState& other) noexcept = default;

    // The core for the channel count of bus 0 and the rate: cleared histories and a fresh
    // design at the next block.
    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    ZeqFilterHelper2 filter;
};

// A bipolar resonant filter on one control: negative Cutoff closes a low-pass, positive Cutoff
// opens a high-pass, near 0 the signal passes; a change between passing and filtering
// crossfades through the dry signal.
class ZeqFilter : public BasicProcessingElement
{
public:
    explicit ZeqFilter(const String& name = String(""));
    ~ZeqFilter() override;

    // The version this class writes: documents below it take the legacy mapping.
    static constexpr int currentVersion = 1;
    static constexpr int legacyMapping = 2;

    // Registry ids of "Cutoff", "Q" and "MappingMode".
    static unsigned cutoffId();
    static unsigned qId();
    static unsigned mappingModeId();

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
