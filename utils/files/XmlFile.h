#pragma once

#include "utils/files/Path.h"

#include <tinyxml2.h>

namespace zeq
{

// Reads the file and parses it into doc. False when the file (or its volume) is missing or empty;
// true otherwise, also for text that is not well-formed: callers check doc.Error().
bool loadXmlDocument(tinyxml2::XMLDocument& doc, const Path& path);

// Replaces the file with the printed document. False when it cannot be opened or a write fails.
bool saveXmlDocument(const tinyxml2::XMLDocument& doc, const Path& path);

} // namespace zeq
