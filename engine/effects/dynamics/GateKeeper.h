#pragma once

#include "engine/dsp/dynamics/EnvelopeFollower.h"
#include "engine/dsp/dynamics/HoldGate.h"
#include "engine/dsp/dynamics/SlewLimiter.h"
#include "engine/effects/dynamics/SideChainDynamics.h"
#include "utils/monitoring/SignalMonitoringLink.h"

#include <boost/shared_ptr.hpp>

#include <array>

namespace zeq
{

// A noise gate with hysteresis, hold and a filtered side-chain detector: while the detected level
// stays below the threshold the main input is attenuated by up to Attenuation dB, along a
// raised-cosine curve between closed and open that ramps up over Attack and down over Decay. It
// starts closed after every prepare. A feed hands the gain of every frame to an editor.
class GateKeeper : public SideChainDynamics
{
public:
    // Copies the eight values; the gate, filters, ramp and follower come from prepare.
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float threshold = -10.0f;
        float attack = 10.0f;
        float hold = 100.0f;
        float decay = 10.0f;
        float attenuation = 40.0f;
        float lowCut = 1.0f;
        float highCut = 20000.0f;
        float hysteresis = 6.0f;
        HoldGate gate;
        DetectorFilters filters;
        SlewLimiter slew;
        EnvelopeFollower follower;
    };

    explicit GateKeeper(const String& name = String(""));
    ~GateKeeper() override;

    // Registry ids of its parameters, in registration order.
    static const std::array<unsigned, 8>& ids();

    unsigned toParameterId(unsigned index) const override;
    void prepare() override;
    void processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

    // Message thread: the editor's FIFO of gate gains, created on first use.
    boost::shared_ptr<SignalMonitoringFIFO> getGainFeed();

private:
    SignalMonitoringLink gainFeed;
};

} // namespace zeq
