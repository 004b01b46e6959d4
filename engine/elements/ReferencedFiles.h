#pragma once

#include "utils/text/String.h"

#include <functional>

namespace zeq
{

// Receives the warning about a referenced file that could not be copied beside a saved
// document. By default the warning is shown later, on the message thread, so the saving thread
// never waits for it.
using ReferencedFileWarningHandler = std::function<void(const String& title, const String& message)>;
void setReferencedFileWarningHandler(ReferencedFileWarningHandler handler);

} // namespace zeq
