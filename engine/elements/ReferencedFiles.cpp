/*
 * Turns the file paths an element refers to into the form a saved document holds, and back into
 * full paths on load. On saving, storeReferencedPath may first copy the file into the target
 * folder; noteReferencedPath then records the volume the path needs and may make it relative. The
 * save context remembers finished and failed copies for later calls.
 */
#include "engine/elements/ReferencedFiles.h"
#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "utils/files/Volume.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace zeq
{

namespace
{

std::mutex warningLock;
ReferencedFileWarningHandler& warningHandler()
{
    static ReferencedFileWarningHandler handler;
    return handler;
}

void showWarning(const String& title, const String& message)
{
    // The handler is copied under the lock and called outside it, so a handler may install another
    // one without deadlocking on warningLock.
    ReferencedFileWarningHandler handler;
    {
        std::lock_guard<std::mutex> g(warningLock);
        handler = warningHandler();
    }
    if (handler)
        handler(title, message);
    else
        logReferencedFileWarning(title, message);
}

// False when either file can't be opened, so an unreadable candidate counts as different; two
// empty files count as equal.
bool sameContent(const Path& a, const Path& b)
{
    std::unique_ptr<InputStream> x(a.createInputStream());
    std::unique_ptr<InputStream> y(b.createInputStream());
    if (!x || !y || x->getLength() != y->getLength())
        return false;
    char bx[65536];
    char by[65536];
    for (;;)
    {
        const int nx = x->read(bx, static_cast<int>(sizeof bx));
        int ny = 0;
        // A read may deliver fewer bytes than asked, so the second buffer is filled until it
        // matches the first one's count.
        while (ny < nx)
        {
            const int got = y->read(by + ny, nx - ny);
            if (got <= 0)
                break;
            ny += got;
        }
        if (nx != ny || std::memcmp(bx, by, static_cast<std::size_t>(nx)) != 0)
            return false;
        if (nx <= 0)
            return true;
    }
}

// "name.ext", then "name 2.ext", "name 3.ext"... in the folder: the first that is free, or that
// already holds exactly this file.
Path uniqueDestination(const Path& folder, const Path& source, bool& alreadyThere)
{
    const Path name = source.fileName();
    const String extension = name.extension();
    const String stem = name.fileNameWithoutExtension();
    alreadyThere = false;
    for (unsigned n = 1;; ++n)
    {
        Path candidate = folder.child(n == 1 ? name : Path(stem + String(" %1").arg(n) + extension));
        const PathInfo info = candidate.info();
        if (!info.exists)
            return candidate;
        // A folder of that name, or a file with other content, moves the search on to the next
        // number.
        if (info.isFile && sameContent(source, candidate))
        {
            alreadyThere = true;
            return candidate;
        }
    }
}

} // namespace

void setReferencedFileWarningHandler(ReferencedFileWarningHandler handler)
{
    std::lock_guard<std::mutex> g(warningLock);
    warningHandler() = std::move(handler);
}

void logReferencedFileWarning(const String& title, const String& message)
{
    juce::Logger::writeToLog(juce::String::fromUTF8(title.c_str()) + ": " +
                             juce::String::fromUTF8(message.c_str()));
}

Path Element::storeReferencedPath(const Path& path, XmlSaveContext& context)
{
    Path r = path;
    if (context.processReferencedFiles)
    {
        Volume* volume = Path(path.toHostPath()).volume();
        const bool copy = volume == nullptr || (!context.copyTest && volume->kind == VolumeKind::HostDrive) ||
                          (context.copyTest && volume->capabilityB == 0);
        if (copy && !context.targetFolder.isEmpty())
        {
            // A file referenced twice in one save reuses its first destination instead of being
            // searched and compared again.
            auto earlier = context.copiedFiles.find(path);
            if (earlier != context.copiedFiles.end())
                r = earlier->second;
            else
            {
                bool alreadyThere = false;
                const Path destination = uniqueDestination(context.targetFolder, path, alreadyThere);
                // If the copy fails, r keeps the original path, and the warning appears once per
                // destination.
                if (destination == path || alreadyThere || path.copyFileTo(destination))
                {
                    r = destination;
                    context.copiedFiles[path] = destination;
                }
                else if (context.failedCopies.insert(destination).second)
                    showWarning(String("Error"), String("Couldn't save the file '%1'").arg(destination));
            }
        }
    }

    return noteReferencedPath(r, context);
}

Path Element::noteReferencedPath(const Path& path, XmlSaveContext& context)
{
    Path r = path;
    if (Volume* owner = r.volume())
    {
        if (owner->kind == VolumeKind::DiskImage)
            context.neededVolumes[owner->name] = NeededVolume{owner, Path()};
    }
    else if (r.startsWith(String("$")))
    {
        // No volume was found for this "$" path, so only its name is noted; emplace leaves an
        // entry already recorded under that name untouched.
        const String volumeName = r.volumeName();
        if (!volumeName.isEmpty())
            context.neededVolumes.emplace(volumeName, NeededVolume{nullptr, Path(volumeName)});
    }

    // Made relative last, because the volume lookup above needs the full path.
    if (context.storeRelative && !r.fileName().isEmpty())
        r.relativeTo(context.relativeBase);
    return r;
}

Path Element::resolveReferencedPath(const Path& path, const XmlLoadContext& context)
{
    // An empty path stays empty; joined to the base folder it would name the folder itself.
    if (path.isEmpty() || path.isAbsolute())
        return path;
    Path resolved = context.baseFolder.child(path).toHostPath();
    resolved.canonical(true);
    return resolved;
}

} // namespace zeq
