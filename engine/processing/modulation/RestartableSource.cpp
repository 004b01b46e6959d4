/*
 * Gives modulation sources their trigger mode and polarity, and decides whether a voice start
 * restarts their state. The mode set here drives the voice callbacks: startVoice may leave a
 * restart request in the state, which a later render acts on, and the state's end gives up the
 * hold on release. Parameter bindings go through the same setters as direct calls, so limits and
 * side effects hold for both.
 */
#include "engine/processing/modulation/RestartableSource.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"
#include "utils/render/RenderContext.h"

#include <algorithm>

namespace zeq
{

namespace
{

RestartableSource& self(void* context)
{
    return *static_cast<RestartableSource*>(context);
}

} // namespace

void RestartableState::end(const EngineEvent& event)
{
    ControlSignalSourceState::end(event);
    releaseHeldCount(heldCount);
}

RestartableSource::RestartableSource(const String& typeName, const String& elementName, int modes)
    : ControlSignalSource(typeName, elementName, Bipolar), modeCount(modes)
{
}

RestartableSource::~RestartableSource() = default;

void RestartableSource::setTriggerMode(std::int32_t mode)
{
    // A source built with three modes turns a request for mode 3 into 2. The clamped value, not
    // the request, reaches the store, the polyphonic flag and the hook.
    mode = std::clamp<std::int32_t>(mode, NoRetrigger, modeCount - 1);
    triggerMode.store(mode, std::memory_order_relaxed);
    setPolyphonic(mode == Retrigger);
    triggerModeChanged(mode);
}

void RestartableSource::triggerModeChanged(std::int32_t) {}

void RestartableSource::setBipolar(bool on)
{
    bipolar.store(on, std::memory_order_relaxed);
    setPolarity(on ? Bipolar : Unipolar);
}

bool RestartableSource::wantsVoiceStart(RenderContext&)
{
    return voicesRestart(getTriggerMode());
}

bool RestartableSource::wantsVoiceEnd(RenderContext&)
{
    return voicesRestart(getTriggerMode());
}

void RestartableSource::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    // The base start runs first, then the held count and restart request are updated, so the
    // voiceStarted hook sees the state as the render will find it.
    ControlSignalSource::startVoice(context, trigger, offset);
    auto& state = static_cast<RestartableState&>(stateIn(context));
    startRestartableState(context, trigger, getTriggerMode(), state.heldCount, state.restartRequest,
                          state.renderedUntil);
    voiceStarted(context, state);
}

void RestartableSource::voiceStarted(RenderContext&, RestartableState&) {}

float RestartableSource::renderSampleRate(const RenderContext& context) const noexcept
{
    if (getSampleRate() > 0.0f)
        return getSampleRate();
    return context.sampleRate > 0.0f ? context.sampleRate : 44100.0f;
}

unsigned RestartableSource::mapGeneric(unsigned index, const unsigned* ids, unsigned count)
{
    // The index >= first test must come before the subtraction, which would wrap for smaller
    // unsigned values. With first = 1000 and count 8, index 1002 gives ids[2], while 1008 passes
    // through unchanged.
    const unsigned first = Element::genericParameterId(0);
    if (first != 0 && index >= first && index - first < count)
        return ids[index - first];
    return index;
}

ParameterInfo<int>* RestartableSource::bindTriggerMode(unsigned id)
{
    // The plus sign turns a lambda without captures into a plain function pointer; the source
    // itself travels as the context c.
    return new ParameterInfo<int>(*this, id,
                                  {this,
                                   +[](void* c, const ParameterOwner&)
                                   {
                                       return static_cast<int>(self(c).getTriggerMode());
                                   }},
                                  {this, +[](void* c, int v)
                                         {
                                             self(c).setTriggerMode(v);
                                         }});
}

ParameterInfo<bool>* RestartableSource::bindBipolar(unsigned id)
{
    return new ParameterInfo<bool>(*this, id,
                                   {this,
                                    +[](void* c, const ParameterOwner&)
                                    {
                                        return self(c).getBipolar();
                                    }},
                                   {this, +[](void* c, bool v)
                                          {
                                              self(c).setBipolar(v);
                                          }});
}

} // namespace zeq
