#pragma once

namespace zeq
{

// Shows the engine's warnings about referenced files that could not be copied beside a saved
// document as warning boxes through the current AlertRunner, later, on the message thread, so
// the saving thread never waits; without a message thread they go to the log. The plug-in
// installs it once per instance; installing it again changes nothing.
void installReferencedFileAlerts();

} // namespace zeq
