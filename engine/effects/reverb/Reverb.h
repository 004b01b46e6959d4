#pragma once

#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/dsp/delays/ReverbUnits.h"
#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Eight damped feedback combs in parallel and four all-passes in series, once per output side,
// fed from one mono signal.
class ReverbState : public ProcessingElementState
{
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    static constexpr int kBuffers = 2 * (kCombs + kAllpasses);

    explicit ReverbState(Element* owner);
    // Copies the buffer contents too; the copy's units run on the copy's buffers.
    ReverbState(const ReverbState& other);
    ReverbState& operator=(const ReverbState&) = delete;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    // As a clone of the prototype prepared now, without allocating or clearing: the rings read
    // silence until written once through since.
    bool restartFrom(const ElementState& prototype) override;

    void setDecayTime(float value);
    void setHighDamp(float value);
    void clearNetwork();

    // Buffer length of unit k (combs 0..7, all-passes 8..11) and side (0 left, 1 right) at a rate.
    static std::int32_t bufferLength(int unit, int side, float sampleRate);
    // Comb feedback for a decay time: 0.7 + 0.28 sqrt(0.1 t).
    static float combFeedback(float decayTime);

    std::array<DelayBuffer, kBuffers> buffers;
    std::array<ReverbComb, kCombs> combs;
    std::array<ReverbAllpass, kAllpasses> allpasses;
    ZeqFilterHelper inputFilter{12};
    // Gate envelope.
    float gateGain = 1.0f;
    float gateTarget = 1.0f;
    float gateStep = 0.0f;
    std::int32_t attackCount = 0;
    std::int32_t releaseCount = 0;
    std::int32_t holdCount = 0;
    std::vector<std::shared_ptr<SimpleDelayLine>, ArenaAllocator<std::shared_ptr<SimpleDelayLine>>> preDelayLines;
    float mix = 0.5f;
    float highDamp = 0.0f;
    float preDelay = 0.05f; // seconds, or beats while synced
    float preDelaySamples = 0.0f;
    float gateTime = 0.4f; // seconds, or beats while synced
    float gateSamples = 0.0f;
    float decayTime = 2.0f;
    // Frames since the combs' and all-passes' rings restarted unwritten (all at index 0): a ring
    // reads silence until it was written once through. Whole: the largest value.
    std::int32_t ringFramesWritten = INT32_MAX;
    ScratchArena* arena = nullptr; // a render clone's: where its buffers and lines live

private:
    void bindUnits();
};

// The comb reverbs: 0 plain, 1 with a bipolar input filter, 2 with a pre-delay on the wet outputs,
// 3 with a pre-delay on the input and a gate on the wet outputs.
template <int N> class Reverb : public BasicProcessingElement
{
    static_assert(N >= 0 && N <= 3);

public:
    explicit Reverb(const String& name = String(""));
    ~Reverb() override;

    static const char* typeKey();
    static const char* displayName();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    TempoSyncSwitch& getSync() noexcept { return sync; }

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

extern template class Reverb<0>;
extern template class Reverb<1>;
extern template class Reverb<2>;
extern template class Reverb<3>;

// Registry ids of the shared table.
unsigned reverbDecayTimeId();
unsigned reverbCutoffId();
unsigned reverbHighDampId();
unsigned reverbGateTimeId();
unsigned reverbPreDelayId();
unsigned reverbMixId();

} // namespace zeq
