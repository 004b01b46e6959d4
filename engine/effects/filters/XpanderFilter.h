#pragma once

#include "engine/dsp/resampling/Oversampler.h"
#include "engine/effects/drive/Oversampling.h"
#include "engine/effects/filters/XpanderLadder.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of an XpanderFilter: the values, the note (an integer), the ladder's coefficients
// and per channel of bus 0 the ladder record and a 2x oversampler each way.
class XpanderFilterState : public ProcessingElementState
{
public:
    using Channel = XpanderChannel;

    explicit XpanderFilterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the values, the note, the stage gain and the oversampled flag; the vectors start
    // empty in arena (the heap when null) until prepare sizes them.
    XpanderFilterState(const XpanderFilterState& other, ScratchArena* arena) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The rate decision, k, g (rescaling the records under algorithm I) and the mode's mix;
    // clears dirty.
    void updateCoefficients(std::int32_t distortionType, std::int32_t oversamplingValue) noexcept;
    XpanderCoefficients coefficients() const noexcept;

    float cutoff = 1000.0f;
    float resonance = 0.0f;
    float feedback = 0.0f;
    float internalRate = 44100.0f;
    std::int32_t mode = xpanderLowPass4;
    float driveGain = 1.0f;
    // The drive the stages hold their signal at: the make-up gain after the ladder undoes the
    // drive, so a new drive rescales them (read at the new make-up gain, the old states blasted).
    float appliedDrive = 1.0f;
    float keyTracking = 0.0f;
    float fat = 1.0f;
    std::int32_t algorithm = 0;
    std::int32_t note = 60;
    float stageGain = 0.0f;
    std::array<float, 5> mix{0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    ArenaVector<Channel> channels;
    OversamplerChannels<Oversampler> oversamplers;
    bool dirty = true;
    bool oversampled = false;
    float designedRate = 0.0f; // the rate the oversamplers were designed for, 0 before
};

// "Xpander Filter": a four-pole ladder whose 37 responses mix its input and stage outputs, after
// a drive into a chosen saturator, with two ladder models, run at twice the rate when the model
// or "Oversampling" asks for it.
class XpanderFilter : public BasicProcessingElement
{
public:
    explicit XpanderFilter(const String& name = String(""));
    ~XpanderFilter() override;

    static unsigned modeId();
    static unsigned distortionTypeId();
    static unsigned driveId();
    static unsigned fatId();
    static unsigned algorithmId();
    static unsigned oversamplingId();

    unsigned toParameterId(unsigned index) const override;
    unsigned getParameterIdByName(const char* name) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    std::int32_t distortionType = XpanderSoftSat;
    std::int32_t oversampling = 1;

private:
    std::array<unsigned, 9> aliases{};
};

} // namespace zeq
