#pragma once

namespace zeq
{

// Puts "MidiOut" (an event processor), "Groove" and "StepSequencer" (both hidden) into the element type registry,
// once per process. Runs with the start-up statics of this module; a deliverable that links the
// engine statically calls it so that the types are there however they are reached.
void registerEventProcessorTypes();

} // namespace zeq
