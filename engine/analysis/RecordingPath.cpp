/*
 * Checks a recording's path and turns it into a host file name. On success only hostPath is
 * written, on refusal only problem.
 */
#include "engine/analysis/RecordingPath.h"

#include "utils/files/Volume.h"

namespace zeq
{

bool recordingHostPath(const Path& path, Path& hostPath, String& problem)
{
    if (path.isEmpty())
    {
        problem = String("No file was given for the recording");
        return false;
    }
    const Path resolved = path.resolveLinks();
    Volume* owner = resolved.volume();
    if (owner == nullptr)
    {
        // No volume owns the path, yet it still begins like one, so it must not pass as a plain
        // host name.
        if (resolved.view().starts_with('$'))
        {
            problem = String("The recording file '%1' is on no mounted volume").arg(path);
            return false;
        }
        hostPath = resolved;
        return true;
    }
    if (owner->kind != VolumeKind::HostDrive)
    {
        problem = String("The recording file '%1' is not on the host file system").arg(path);
        return false;
    }
    const Path host = owner->hostPath(resolved.pathInVolume(*owner));
    // Even a host drive can give an empty translation or one that still starts with '$'; neither
    // names a host file.
    if (host.isEmpty() || host.view().starts_with('$'))
    {
        problem = String("The recording file '%1' is not on the host file system").arg(path);
        return false;
    }
    hostPath = host;
    return true;
}

} // namespace zeq
