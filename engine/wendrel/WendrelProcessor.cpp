#include "engine/wendrel/WendrelProcessor.h"

#include "engine/parameters/TempoSync.h"
#include "utils/render/RenderContext.h"

#include <algorithm>

namespace zeq
{

WendrelProcessor::WendrelProcessor(const String& name) : TapeProductProcessor("Wendrel", name)
{
    bindParameters({makeSyncToHostInfo()});
}

void WendrelProcessor::runKernel(RenderContext& context, State& state, unsigned frames, float** channels,
                                 std::size_t count)
{
    // Slices after the first belong to the same host block: the transport jump was handled.
    const TransportInfo* transport = &context.transport;
    TransportInfo continued;
    if (state.renderOffset != 0 && transport->positionChanged != 0)
    {
        continued = *transport;
        continued.positionChanged = 0;
        transport = &continued;
    }
    runWendrelKernel(*this, getSampleRate(), *transport, context.getRenderArena(), state, frames, channels,
                     count);
}

TapeRowMask WendrelProcessor::applyLfoFreq(WendrelProcessor& p, State& state, float value)
{
    state.setLfoFreq(value, p.getSyncToHost(), p.getTempo());
    return 0;
}

TapeRowMask WendrelProcessor::applyLowLatency(WendrelProcessor& p, State& state, bool value)
{
    // Runs on the audio thread as well: the element's value is read only when its values are
    // free (they are when its own thread holds them), never waited for; otherwise the depth in
    // force in this state stands for it.
    float depth = state.getMaxRelativeDelay();
    ScopedTryLock values(p.getValuesLock());
    if (values.isEntered())
        if (const ParameterInfo<float>* info =
                p.getFloatParameterInfo(wendrelParameterId(WendrelParam::MaxRelativeDelay)))
            depth = info->getValue(p);
    return state.setApplyLowLatency(value, depth);
}

void WendrelProcessor::syncToHostSwitched(bool on)
{
    const float t = getTempo();
    const float current = getFloatParameter(wendrelParameterId(WendrelParam::LFOFreq));
    float converted;
    if (on)
        converted = snapRateToSyncValue(current, t);
    else
        converted = std::clamp(t * oneSixtieth / current, 0.01f, 10.0f);
    // Queued like any change, so the render state takes it at its next block; notifies (from
    // the message thread when a render took the switch).
    changeFloatParameter(wendrelParameterId(WendrelParam::LFOFreq), converted, true);
}

} // namespace zeq
