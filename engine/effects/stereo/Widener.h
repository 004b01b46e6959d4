#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

class ScratchArena;

// Render state of a Widener: the four values, a delay line and a gliding delay per channel, and
// the side signal's shelf.
class WidenerState : public ProcessingElementState
{
public:
    explicit WidenerState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies values, delay lines (contents and positions), ramps and shelf; the lines' samples
    // live in arena (owned when null), and so do those of every later prepare.
    WidenerState(const WidenerState& other, ScratchArena* arena);

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The delay in frames each channel aims at, from Delay and the rate.
    std::array<float, 2> delayTargets() const noexcept;
    // The shelf from its frequency and gain at the rate; clears dirty.
    void designShelf() noexcept;

    float width = 0.0f;
    float delayMs = 0.0f;
    float shelfFrequency = 10000.0f;
    float shelfGainDb = 0.0f;
    std::array<DelayLine, 2> lines{};
    std::array<LinearRamp, 2> ramps{LinearRamp(0.0f), LinearRamp(0.0f)};
    OnePoleCoeffs shelf{};
    float shelfState = 0.0f;
    bool dirty = false;
    // The lines' layout, of the last prepare.
    float preparedRate = 0.0f;
    int preparedBlock = 0;

private:
    ScratchArena* arena = nullptr;
};

// Widens or narrows the first two channels: a Haas delay of up to 15 ms on one of them, the side
// signal scaled by Width + 1 and shaped by a first-order high shelf. A mono bus is untouched and
// channels past the second pass as they are.
class Widener : public BasicProcessingElement
{
public:
    explicit Widener(const String& name = String(""));
    ~Widener() override;

    // Registry ids of "Delay", "Width", "HighShelfFreqSide" and "HighSelfGainSide".
    static unsigned delayId();
    static unsigned widthId();
    static unsigned shelfFrequencyId();
    static unsigned shelfGainId();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
