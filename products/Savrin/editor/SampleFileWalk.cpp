/*
 * Finds the neighbour of a sample file within a bounded folder tree and checks that it can be
 * opened before offering it. The check tests size first, then tries a reader, so an oversized file
 * is turned down before decoding starts.
 */
#include "products/Savrin/editor/SampleFileWalk.h"

#include "engine/samples/SampleReader.h"
#include "utils/xml/Streams.h"

#include <memory>

namespace zeq
{

Path sampleFactoryRoot(bool speaker)
{
    return Path(speaker ? "$Resource/resource/fir/" : "$Resource/resource/noise/");
}

bool canLoadSampleFile(const Path& file)
{
    if (file.isEmpty() || !file.info().isFile)
        return false;
    {
        std::unique_ptr<InputStream> in(file.createInputStream());
        // The limit is inclusive: a file of exactly 67108864 bytes passes. The inner block closes
        // this stream before the reader opens the file again.
        if (in == nullptr || in->getLength() > maxSampleFileBytes)
            return false;
    }
    std::unique_ptr<SampleReader> reader(file.openSampleReader());
    return reader != nullptr;
}

Path steppedSampleFile(const Path& current, const Path& factoryRoot, bool previous)
{
    const Path from = current.isEmpty() ? factoryRoot : current;
    // A file from elsewhere walks its own folder: an open walk would climb to the root of the disk.
    const Path walkRoot = from.startsWith(factoryRoot) ? factoryRoot : from.parent();
    Path candidate;
    const bool found = previous ? from.findPreviousFile(candidate, walkRoot, true, true)
                                : from.findNextFile(candidate, walkRoot, true, true);
    if (!found)
        return Path();
    if (canLoadSampleFile(candidate))
        return candidate;
    Path first;
    // The fallback is tested as well, so a path returned from here has just been opened
    // successfully.
    if (factoryRoot.findNextFile(first, factoryRoot, true, true) && canLoadSampleFile(first))
        return first;
    return Path();
}

} // namespace zeq
