#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "engine/wendrel/WendrelKernel.h"
#include "engine/wendrel/WendrelParameters.h"
#include "engine/wendrel/WendrelState.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <boost/shared_ptr.hpp>

namespace zeq
{

// The tape flanger: every channel runs through a reference tape machine at the base delay and
// a flanged one whose delay follows an LFO or a manual position; their sum is mixed with the
// dry signal delayed by the same base delay (the latency the product reports).
class WendrelProcessor : public BasicProcessingElement, public WendrelKernelFields
{
public:
    // Render state: one channel record per input channel and the mix values.
    class State : public ProcessingElementState, public WendrelStateData
    {
    public:
        explicit State(Element* owner);
        State(const State& other);
        ~State() override;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
    };

    // The display feed, not the processing element's level monitors.
    using WendrelKernelFields::monitor;

    explicit WendrelProcessor(const String& name = String("Wendrel"));
    ~WendrelProcessor() override;

    // The 44 descriptions, once per process, in their place among the other classes' tables.
    static void registerParameters();
    static unsigned parameterId(WendrelParam parameter) { return wendrelParameterId(parameter); }

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

    // Message thread: the editor's transport-display FIFO, created on first use.
    boost::shared_ptr<SignalMonitoringFIFO> getMonitoringFIFO();

    bool getSyncToHost() const noexcept { return syncToHost.load(std::memory_order_relaxed); }
    void onSyncToHostChanged(bool value);
    float getFlangePosition() const noexcept { return flangePosition.load(std::memory_order_relaxed); }
    float getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }

    State& getRenderState() const { return *static_cast<State*>(getSharedState()); }
    State& getPrototype() const { return *static_cast<State*>(getPrototypeState()); }

    // Emits the parameter-changed signals a setter asked for (WendrelNotify bits).
    void emitNotifications(unsigned notify);
};

} // namespace zeq
