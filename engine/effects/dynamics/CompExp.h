#pragma once

#include "engine/dsp/dynamics/CompressorCore.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>

namespace zeq
{

// Render state of the compressor expander: one compressor core, whose settings are the
// parameters. A clone copies the core whole, look-ahead contents and write position included,
// into its arena.
class CompExpState : public ProcessingElementState
{
public:
    explicit CompExpState(Element* owner) noexcept : ProcessingElementState(owner) {}
    CompExpState(const CompExpState& other, ScratchArena* arena = nullptr);

    // The core for bus 0's channels at the element's rate.
    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    CompressorCore core;
};

// "Compressor Expander": an RMS compressor and a downward expander (the gate) from one level
// detector, with a look-ahead of about a millisecond (not reported as latency), manual or
// automatic make-up and a mix; the audio work is the compressor core's.
class CompExp : public BasicProcessingElement
{
public:
    explicit CompExp(const String& name = String(""));
    ~CompExp() override;

    // Registry ids in registration order: "AutoMakeUp", then the ten floats "MakeUpGain" ..
    // "Mix".
    static const std::array<unsigned, 11>& ids();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
