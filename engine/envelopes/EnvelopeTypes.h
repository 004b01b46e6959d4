#pragma once

namespace zeq
{

// Registers the envelope sources with the element registry (and the legacy key of the DAHDSR);
// runs with the start-up statics, and again does nothing.
void registerEnvelopeTypes();

} // namespace zeq
