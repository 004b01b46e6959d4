#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a Robotizer: depth, mix, the output filter (shared with clones) and the
// carrier and modulator oscillators.
class RobotizerState : public ProcessingElementState
{
public:
    explicit RobotizerState(Element* owner);

    // The filter's rate and both oscillators' (phases kept).
    void prepare(float sampleRate, int blockSize) override;
    // Copies the values and both oscillators; the filter is shared with this state.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float depth = 1.0f;
    float mix = 0.5f;
    boost::shared_ptr<ZeqFilterHelper> filter;
    LFOHelper carrier;
    LFOHelper modulator;
};

// Multiplies every channel by a unipolar sine carrier at "Freq" whose phase a second sine at
// "FM" shifts by up to "Depth" cycles, filters the product with the one-knob "Cutoff" filter
// (high-pass above 0, low-pass below) and blends it with the dry signal. Up to twelve channels
// are processed (the filter's history); further ones pass untouched.
class Robotizer : public BasicProcessingElement
{
public:
    static constexpr std::uint32_t maxChannels = 12;

    explicit Robotizer(const String& name = String(""));
    ~Robotizer() override;

    static unsigned freqId();
    static unsigned depthId();
    static unsigned fmId();
    static unsigned cutoffId();
    static unsigned mixId();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
