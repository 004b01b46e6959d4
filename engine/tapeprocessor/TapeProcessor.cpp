/*
 * Handles what tape processors do around their kernels: reading and writing XML, sizing the
 * monitor FIFO, switching "SyncToHost" and reporting changed parameters. Setters return row bits,
 * announceChanges turns them into ids, and emitParameterChanged either emits at once or, on the
 * render thread, posts to deferredChanges, which ends in emitDeferredChange. The kernel fields are
 * held by reference and must outlive this object.
 */
#include "engine/tapeprocessor/TapeProcessor.h"

#include "engine/elements/ElementXml.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/tapeprocessor/TapeConstants.h"
#include "utils/render/RenderThread.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <cmath>

namespace zeq
{

TapeProcessor::TapeProcessor(const String& typeKey, const String& name, TapeKernelFields& kernelFields)
    : BasicProcessingElement(typeKey, name), fields(kernelFields)
{
    setDisplayType(typeKey);
    deferredChanges.connect(this, &TapeProcessor::emitDeferredChange);
}

TapeProcessor::~TapeProcessor()
{
    // The fields live on after this destructor, so the monitor link is cleared by hand.
    fields.monitor.clear();
}

void TapeProcessor::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    // Set after the base call, so this number wins over whatever the base put there;
    // readAttributes converts only below 1.
    version = 1;
}

bool TapeProcessor::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = BasicProcessingElement::readAttributes(node, version);
    const unsigned hysteresis = hysteresisParameterId();
    // Runs after the base has read its attributes, so the converted value is the one that stays.
    // Text that gives no number, or a NaN or infinity, leaves the base's result.
    if (version < 1 && hysteresis != 0)
    {
        // Older files kept the magnetic resistance on a scale of their own.
        if (const std::optional<float> x = parseXmlFloat(node.Attribute("Hysteresis"));
            x && std::isfinite(*x))
            setFloatParameter(hysteresis, tapeLegacyHysteresis(*x));
    }
    return ok;
}

void TapeProcessor::prepare()
{
    BasicProcessingElement::prepare();
    // One second of samples: 48000 at 48 kHz. With no FIFO yet, getMonitoringFIFO does the sizing
    // when it creates one.
    if (boost::shared_ptr<SignalMonitoringFIFO> fifo = fields.monitor.get())
        fifo->resize(static_cast<std::uint32_t>(getSampleRate()));
}

void TapeProcessor::processSilent(RenderContext&, ProcessingElementState&, unsigned) {}

boost::shared_ptr<SignalMonitoringFIFO> TapeProcessor::getMonitoringFIFO()
{
    if (boost::shared_ptr<SignalMonitoringFIFO> existing = fields.monitor.get())
        return existing;
    boost::shared_ptr<SignalMonitoringFIFO> fifo(new SignalMonitoringFIFO);
    // Sized before it is installed; if the element is not prepared yet, prepare() sizes it later.
    if (isPrepared())
        fifo->resize(static_cast<std::uint32_t>(getSampleRate()));
    return fields.monitor.install(fifo);
}

void TapeProcessor::announceChanges(TapeRowMask rows)
{
    // Shifts the mask down one row at a time and stops once no bits remain: binary 101 emits rows
    // 0 and 2, and 0 emits nothing.
    for (std::size_t r = 0; rows != 0; ++r, rows >>= 1)
        if ((rows & 1u) != 0)
            emitParameterChanged(rowParameterId(r));
}

void TapeProcessor::emitParameterChanged(unsigned id)
{
    if (onRenderThread())
        deferredChanges.post(*this, id);
    else
        BasicProcessingElement::emitParameterChanged(id);
}

void TapeProcessor::emitDeferredChange(const Element&, unsigned id)
{
    // The qualified call goes straight to the base, past the thread test in this class's override.
    BasicProcessingElement::emitParameterChanged(id);
}

ParameterInfo<bool>* TapeProcessor::makeSyncToHostInfo()
{
    return new ParameterInfo<bool>(*this, ProcessingElement::syncToHostId(),
                                   ParameterGetter<bool>(this, &getSyncToHostValue),
                                   ParameterSetter<bool>(this, &setSyncToHostValue));
}

bool TapeProcessor::getSyncToHostValue(void* context, const ParameterOwner&)
{
    return static_cast<TapeProcessor*>(context)->getSyncToHost();
}

void TapeProcessor::setSyncToHostValue(void* context, bool value)
{
    auto* self = static_cast<TapeProcessor*>(context);
    // Setting the current value again does nothing, so syncToHostSwitched runs only on a real
    // change.
    if (value == self->getSyncToHost())
        return;
    self->fields.syncToHost.store(value, std::memory_order_relaxed);
    self->syncToHostSwitched(value);
}

bool TapeProcessor::silenceIfNotFinite(float** channels, std::size_t count, unsigned frames,
                                       ElementState& state)
{
    // Scanning stops at the first bad channel; with no channels the block counts as finite.
    bool finite = true;
    for (std::size_t c = 0; c < count; ++c)
        finite = finite && vecAllFinite(frames, channels[c]);
    if (finite)
        return false;
    // A state driven out of range keeps feeding itself through the tape and its filters.
    state.reset();
    // Every channel is cleared, including finite ones, because they all came from the state just
    // reset.
    for (std::size_t c = 0; c < count; ++c)
        vecClear(frames, channels[c]);
    return true;
}

} // namespace zeq
