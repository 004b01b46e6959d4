#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

namespace zeq
{

// The host file a recording is written to. A volume path ("$Name/...") is translated through
// its volume (linked folders followed); paths on volumes that are not the host file system
// (resource archives, disk images, broken links), on volumes that are not mounted, and empty
// paths are refused with a reason, so a recording never lands in an archive's name or in a
// file literally named "$..." in the working folder. Any other path is the host path itself.
bool recordingHostPath(const Path& path, Path& hostPath, String& problem);

} // namespace zeq
