#pragma once

#include "engine/dsp/resampling/Oversampler.h"
#include "engine/effects/drive/Oversampling.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zeq
{

// What the overdrive, the analog crunch and the fuzz share: six parameters (InputGain, Overdrive,
// Trash, Mix, OutputGain, Oversampling), the legacy attributes named after the class, the
// generic aliases in that order, a tail of a millisecond and the oversampling frame around a
// kernel of their own.

// The ids of one class's six parameters.
struct OverdriveParameterIds
{
    unsigned inputGain = 0;
    unsigned overdrive = 0;
    unsigned trash = 0;
    unsigned mix = 0;
    unsigned outputGain = 0;
    unsigned oversampling = 0;
};

// Registers one class's table of the six descriptions, in order, and keeps their ids.
void registerOverdriveTable(OverdriveParameterIds& ids);

// The ranges the factors normalise by.
inline constexpr float overdriveMinimum = 0.0f, overdriveMaximum = 10.0f;
inline constexpr float trashMinimum = 0.0f, trashMaximum = 1.0f;

// (value - min) / (max - min) over a range, 0 for an empty range.
float normalisedInRange(float value, float minimum, float maximum) noexcept;

// The render state the three share: the values as set and the factors every kernel uses; each
// class's state adds its own factors.
class OverdriveFrameState : public ProcessingElementState
{
public:
    explicit OverdriveFrameState(Element* owner) noexcept;
    // Copies the values; the oversamplers start empty in arena (the heap when null).
    OverdriveFrameState(const OverdriveFrameState& other, ScratchArena* arena) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;

    // Recomputes every factor from the values (each setter stores its value and calls it).
    void updateFactors() noexcept;

    float inputGain = 0.0f;  // dB
    float overdrive = 0.0f;  // 0..10
    float trash = 0.0f;      // 0..1
    float mix = 100.0f;      // percent
    float outputGain = 0.0f; // dB

    float inputGainFactor = 1.0f;
    float overdriveGainFactor = 1.0f; // 4 dB per unit of "Overdrive"
    float outputGainFactor = 1.0f;
    float dryFactor = 0.0f;
    float wetFactor = 1.0f;

    OversamplerChannels<Oversampler> oversamplers;
    float preparedRate = 0.0f; // the oversamplers' design

protected:
    // A restart from the prototype: its values, the factors and clear oversamplers of the same
    // design. False when the channels or the rate no longer fit.
    bool restartFrame(const OverdriveFrameState& from) noexcept;
    // The factors of the class: trash and wet above all.
    virtual void updateOwnFactors() noexcept = 0;
};

// The element base of the three.
class OverdriveFrame : public BasicProcessingElement
{
public:
    std::int32_t getOversampling() const noexcept { return oversampling.load(std::memory_order_relaxed); }

    unsigned toParameterId(unsigned index) const override;
    // Legacy XML (version -1) reads "<Class>InputGain" .. "<Class>OutputGain" where present and
    // parseable, unconverted.
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    // A millisecond.
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

protected:
    // Makes the prototype and the current state with makeState and registers the parameters under
    // typeKey.
    using StateMaker = OverdriveFrameState* (*)(Element* owner);
    OverdriveFrame(const char* typeKey, const char* displayName, const String& name, const OverdriveParameterIds& ids,
                   StateMaker makeState);

    // The class's kernel over `samples` samples of each of `count` channels, in place.
    virtual void runKernel(RenderContext& context, OverdriveFrameState& state, float** work, std::uint32_t count,
                           std::uint32_t samples) = 0;

private:
    struct Access;

    const OverdriveParameterIds& ids;
    const char* legacyPrefix;
    std::array<unsigned, 6> aliases{};
    std::atomic<std::int32_t> oversampling{0}; // an edit sets it while voices read it
};

} // namespace zeq
