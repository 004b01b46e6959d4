#pragma once

#include "engine/containers/BusMixer.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterInfo.h"

#include <cstdint>

namespace zeq
{

// The value a per-frame float parameter has over this render: its envelope's per-frame stream
// from offset on while modulation moves it, else the value already in the render state.
inline MixValue modulationStream(const ParameterInfo<float>* info, RenderContext& context, float stateValue,
                                 std::int32_t offset)
{
    if (info != nullptr)
        if (ElementParamEnvelope* envelope = info->getEnvelope())
        {
            const ElementParamEnvelopeState& state = envelope->stateIn(context);
            if (state.buffer != nullptr && state.constant == 0)
                return MixValue::frames(state.buffer + (offset > 0 ? offset : 0));
        }
    return MixValue::constant(stateValue);
}

} // namespace zeq
