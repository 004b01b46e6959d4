#pragma once

namespace zeq
{

// The oscillator groups of the element type registry's lists.
enum OscillatorGroup : int
{
    OscillatorGroupSample = 0,
    OscillatorGroupSynthesis = 1
};

// Adds every oscillator element of this module to the element type registry, once per process.
// The module's start-up does it; code that creates oscillators by key before may call it.
void registerOscillatorTypes();

} // namespace zeq
