#pragma once

namespace zeq
{

// Puts the analysis elements (spectrum analyzer, phase meter, level meter, oscilloscope,
// tuner, dynamic analyzer) and the sampling unit into the element type registry, so element
// trees that hold them load. Runs at start-up; calling it again does nothing. A deliverable
// calls it once so that the registration is linked in.
void registerAnalysisElementTypes();

} // namespace zeq
