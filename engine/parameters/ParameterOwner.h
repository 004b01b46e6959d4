#pragma once

#include <atomic>
#include <cstdint>

namespace zeq
{

class ElementState;         // render state of an element (element tree)
class ElementParamEnvelope; // per-parameter modulation envelope (modulation)
template <typename T> class ParameterInfo;

// The side of an element that its parameters see. Every element derives from it: parameter
// instances, descriptions and mappers reach the element's states, flags and notifications
// through these operations only, so the parameter model stands below the element tree.
class ParameterOwner
{
public:
    ParameterOwner() = default;
    ParameterOwner(const ParameterOwner&) = delete;
    ParameterOwner& operator=(const ParameterOwner&) = delete;
    virtual ~ParameterOwner() = default;

    // The state every change is written to; null until the element installs its states.
    virtual ElementState* getPrototypeState() const = 0;
    // The state the element renders with when it does not render per voice; may be null.
    virtual ElementState* getSharedState() const = 0;

    // After a change of a saved parameter: when the modified flag is clear, set it and emit
    // the modified signal; then mark the parent modified when there is one.
    virtual void markModifiedByParameter() = 0;
    // The synchronous parameter-changed signal, then the post to the asynchronous channel.
    virtual void emitParameterChanged(unsigned id) = 0;
    // Lets the envelope's prototype state and then its shared state re-read their base value.
    virtual void syncEnvelopeFromParameter(ElementParamEnvelope& envelope) = 0;
    // The element's bool parameter with this registry id, or null.
    virtual ParameterInfo<bool>* findBoolParameterById(unsigned id) const = 0;
    // The element whose values text conversions and mappers consult: the element itself, or
    // for a proxy the element it mirrors.
    virtual const ParameterOwner* mirroredElement() const { return this; }

    // The two flags of the change protocol, only ever exchanged atomically. A deferred change
    // raises changesPending before parametersChanged; the audio side takes them in the
    // opposite order.
    void raiseChangesPending() noexcept { changesPending.exchange(1, std::memory_order_acq_rel); }
    void raiseParametersChanged() noexcept { parametersChanged.exchange(1, std::memory_order_acq_rel); }
    bool takeParametersChanged() noexcept
    {
        return parametersChanged.exchange(0, std::memory_order_acq_rel) != 0;
    }
    bool takeChangesPending() noexcept { return changesPending.exchange(0, std::memory_order_acq_rel) != 0; }

private:
    std::atomic<uint8_t> parametersChanged{0};
    std::atomic<uint8_t> changesPending{0};
};

// Registry id of the processing element's bool "SyncToHost"; 0 until its table registers it.
unsigned syncToHostParameterId() noexcept;
void setSyncToHostParameterId(unsigned id) noexcept;

// Whether the element follows the host tempo: it has the "SyncToHost" bool parameter and its
// current value is on. A null element, or one without the parameter, never does.
bool isSyncedToHost(const ParameterOwner* element);

} // namespace zeq
