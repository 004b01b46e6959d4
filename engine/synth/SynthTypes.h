#pragma once

namespace zeq
{

// Puts the synth containers ("Synth", "PartsGroup", "Part", "Program", "Metronome",
// "SamplePlayback", "Layer", "Keygroup", "Dimension") and the "MinBlepGenerator" oscillator into
// the element type registry, and installs the voices' state hooks and the layers' state
// forgetting with the element base; once per process. Runs with this module's start-up statics;
// a deliverable that links the engine statically calls it so the types are there however reached.
void registerSynthTypes();

} // namespace zeq
