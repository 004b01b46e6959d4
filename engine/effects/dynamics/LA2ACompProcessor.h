#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/effects/dynamics/LA2ASideChain.h"
#include "engine/effects/dynamics/LA2ATubeStage.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/monitoring/SignalMonitoringLink.h"
#include "utils/render/ArenaVector.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <mutex>

namespace zeq
{

// One channel of the optical levelling amplifier: its gain-control circuit, its make-up stage
// (or the fixed filters standing in for it) and the meter's ballistics.
struct LA2AChannelModel
{
    LA2ASideChain sideChain;
    bool tube = true;
    bool treble = true;
    LA2ATubeStage stage;
    float mix = 1.0f;
    std::int32_t optoType = 4;
    RampedBiquad meter;

    // The rate for both circuits and the filters; the gain-control states start again.
    void prepare(double rate) noexcept;
};

// An optical levelling amplifier modelled as circuits: per channel a side-chain triode drives a
// light source, a photocell integrates the light, its resistance sets a resistive attenuator, and
// a two-triode make-up stage (or, with the tube off, a fixed linear filter) follows. A dry/wet
// mix and three display feeds (input level, gain, meter) complete it.
class LA2ACompProcessor : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner);
        // A deep copy whose records live in arena (the heap when null).
        State(const State& other, ScratchArena* arena);

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        ArenaVector<LA2AChannelModel> records;
    };

    static constexpr float potStart = 0.003f;
    static constexpr float potEnd = 1.0f;
    static constexpr float presenceMin = 1.0f;
    static constexpr float presenceMax = 1000000.0f;
    static constexpr float driveBase = 0.00537f;
    static constexpr float makeupMin = 0.001f;
    static constexpr float makeupRef = 0.00537f;
    static constexpr float trebleOffCap = 3e-11f;
    static constexpr float trebleOnCap = 3e-10f;
    static constexpr double limiterResistance = 2700.0;
    static constexpr double outputScale = 0.16260162601626016; // 1 / 6.15

    explicit LA2ACompProcessor(const String& name = String(""));
    ~LA2ACompProcessor() override;

    static unsigned inputGainId();
    static unsigned compressionId();
    static unsigned presenceId();
    static unsigned limiterId();
    static unsigned makeupId();
    static unsigned makeupDriveId();
    static unsigned tubeId();
    static unsigned mixId();
    static unsigned linkModeId();
    static unsigned optoTypeId();
    static unsigned trebleId();
    static unsigned externalId();
    static unsigned vuId();
    static unsigned responsivenessId();

    // Message thread: the feeds a display reads, created on first use; each is fed while its
    // holder keeps it.
    boost::shared_ptr<SignalMonitoringFIFO> getGainFeed();
    boost::shared_ptr<SignalMonitoringFIFO> getInputFeed();
    boost::shared_ptr<SignalMonitoringFIFO> getMeterFeed();

    bool isExternal() const noexcept { return external; }
    std::int32_t getLinkMode() const noexcept { return linkMode; }
    std::int32_t getVuMode() const noexcept { return vuMode; }

    unsigned toParameterId(unsigned index) const override;
    void prepare() override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

    // Shared with the parameter bindings.
    bool external = false;
    std::int32_t linkMode = 4;
    std::int32_t vuMode = 1;

private:
    boost::shared_ptr<SignalMonitoringFIFO> feed(SignalMonitoringLink& link);

    std::array<unsigned, 12> aliases{};
    std::mutex feedLock; // message side only: a display's request against a prepare
    SignalMonitoringLink gainFeed;
    SignalMonitoringLink inputFeed;
    SignalMonitoringLink meterFeed;
};

} // namespace zeq
