#pragma once

namespace zeq
{

// Lets the engine's look-and-feel build the parameter widgets of this module (its four widget
// factories). Runs once while the module loads.
void installParamWidgetFactories() noexcept;

} // namespace zeq
