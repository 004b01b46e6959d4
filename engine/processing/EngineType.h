#pragma once

namespace zeq
{

// Adds the engine itself to the element type registry (category "Other"), so that an engine
// saved inside another tree reads back. Runs with the start-up statics; calling it again does
// nothing.
void registerEngineType();

} // namespace zeq
