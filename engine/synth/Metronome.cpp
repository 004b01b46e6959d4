/*
 * Adds nothing to Program beyond its type name and announcing destruction.
 */
#include "engine/synth/Metronome.h"

namespace zeq
{

Metronome::Metronome() : Program(String("Metronome"), String("")) {}

Metronome::~Metronome()
{
    emitDestroyed();
}

} // namespace zeq
