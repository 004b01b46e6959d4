#pragma once

#include "utils/text/String.h"

#include <functional>

namespace zeq
{

// Receives the warning about a referenced file that could not be copied beside a saved
// document, on the saving thread: a handler must not make it wait. The user interface installs
// one that shows the warning later, on the message thread; without a handler the warning goes
// to the log.
using ReferencedFileWarningHandler = std::function<void(const String& title, const String& message)>;
void setReferencedFileWarningHandler(ReferencedFileWarningHandler handler);

// Writes the warning to the log, as "title: message".
void logReferencedFileWarning(const String& title, const String& message);

} // namespace zeq
