#pragma once

#include "utils/text/String.h"

#include <cstddef>

namespace zeq
{

// What the module sets up while it loads, before any host call and before any other static
// object of the engine is built: the string pool, the vector level, the texts the engine
// shares, the user's decimal separator. A prioritised static initialiser runs them, so link
// order cannot put an engine static in front of them.
enum class LoadStep : int
{
    StringPool = 0,
    VectorLevel = 1,
    SharedTexts = 2,
    DecimalSeparator = 3,
};

inline constexpr std::size_t loadStepCount = 4;

// Runs the steps once, in the order above; later calls return at once. Code that may run
// during load (the parameter registry) calls it so that the steps are linked into every
// program that has an engine.
void runLoadSteps();

// Whether the steps have run (false only while a program is still loading, before them).
bool loadStepsDone() noexcept;

// The step that ran in position i (0 for the first), for checks of the order.
LoadStep loadStepAt(std::size_t i) noexcept;

// Texts that engine code shares, built by the load steps after the string pool and never
// changed afterwards.
struct SharedTexts
{
    // The element property with a container's or program's background picture.
    String backgroundImagePath;
    // What a parameter without a value yet shows (a String parameter's default, an unset path).
    String unset;
};

// The shared texts, built by their load step.
const SharedTexts& sharedTexts();

} // namespace zeq
