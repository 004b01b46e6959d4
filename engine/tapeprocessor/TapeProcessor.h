#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "engine/tapeprocessor/TapeParameterTable.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"
#include "utils/signals/AsyncSignal.h"

#include <boost/shared_ptr.hpp>

namespace zeq
{

// What every tape processor element shares on top of the basic processing element: the editor's
// display feed, the element XML version 1 with the legacy "Hysteresis" reading, the binding of
// the inherited "SyncToHost" switch, the changed signals its setters ask for, and the reset of a
// state whose output is no longer finite. A processor derives from its kernel fields first (they
// must outlive this base, which refers to them) and from this base, keeps its one parameter
// table and binds it in its constructor.
class TapeProcessor : public BasicProcessingElement
{
public:
    TapeProcessor(const String& typeKey, const String& name, TapeKernelFields& kernelFields);
    ~TapeProcessor() override;

    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

    // Message thread: the editor's transport-display FIFO, created on first use.
    boost::shared_ptr<SignalMonitoringFIFO> getMonitoringFIFO();

    bool getSyncToHost() const noexcept { return fields.syncToHost.load(std::memory_order_relaxed); }
    float getTempo() const noexcept { return fields.tempo.load(std::memory_order_relaxed); }

    // The changed signals of the rows a setter asked for, in row order.
    void announceChanges(TapeRowMask rows);

    // Inside a render (the audio thread) nothing is emitted there: the changed signal's
    // listeners (the host's parameters, which lock) hear it from the message thread. A setter's
    // rows and the conversions of a "SyncToHost" switch that the render takes both come here.
    void emitParameterChanged(unsigned id) override;

protected:
    // The registry id of row r of the processor's table.
    virtual unsigned rowParameterId(std::size_t row) const = 0;
    // The "Hysteresis" id, for the legacy reading; 0: none.
    virtual unsigned hysteresisParameterId() const = 0;
    // "SyncToHost" was switched (it is stored already when this runs).
    virtual void syncToHostSwitched(bool on) = 0;
    // The instance of "SyncToHost" bound to the element's own switch, for the table's binding.
    ParameterInfo<bool>* makeSyncToHostInfo();

    // After a kernel: a block whose output is not finite starts the state afresh (reset) and
    // is given out as silence, so the next block is sound again. True when it did.
    static bool silenceIfNotFinite(float** channels, std::size_t count, unsigned frames, ElementState& state);

    TapeKernelFields& fields;

private:
    static bool getSyncToHostValue(void* context, const ParameterOwner&);
    static void setSyncToHostValue(void* context, bool value);
    void emitDeferredChange(const Element& element, unsigned id);

    AsyncSignal<const Element&, unsigned int> deferredChanges;
};

} // namespace zeq
