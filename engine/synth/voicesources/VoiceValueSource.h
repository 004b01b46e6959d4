#pragma once

#include "engine/processing/modulation/ControlSignalSource.h"

namespace zeq
{

class VoiceContext;

// Base of the sources that give each voice one value of its own, constant within every render:
// a subclass says what the voice's value is; outside a voice the output is 0.
class VoiceValueSource : public ControlSignalSource
{
public:
    VoiceValueSource(const String& typeName, const String& sourceName, int32_t polarity);

    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) final;

protected:
    virtual float voiceValue(const VoiceContext& voice, const ControlSignalSourceState& state) const = 0;
};

} // namespace zeq
