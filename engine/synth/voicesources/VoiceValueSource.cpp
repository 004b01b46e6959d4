#include "engine/synth/voicesources/VoiceValueSource.h"

#include "engine/synth/VoiceContext.h"
#include "utils/render/RenderContext.h"

namespace zeq
{

VoiceValueSource::VoiceValueSource(const String& typeName, const String& sourceName, int32_t sourcePolarity)
    : ControlSignalSource(typeName, sourceName, sourcePolarity)
{
}

void VoiceValueSource::renderControl(RenderContext& context, ControlSignalSourceState& state, int, bool)
{
    state.wasConstant = state.constant;
    state.constant = 1;
    // The buffer is fresh for every render: something is always written.
    const VoiceContext* voice = context.getVoiceContext();
    setFirstValue(state, voice != nullptr ? voiceValue(*voice, state) : 0.0f);
}

} // namespace zeq
