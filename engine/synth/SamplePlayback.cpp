/*
 * Constructs a program under the type key "SamplePlayback" and announces its destruction.
 */
#include "engine/synth/SamplePlayback.h"

namespace zeq
{

SamplePlayback::SamplePlayback(const String& name) : Program(String("SamplePlayback"), name) {}

SamplePlayback::~SamplePlayback()
{
    emitDestroyed();
}

} // namespace zeq
