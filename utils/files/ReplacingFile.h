#pragma once

#include "utils/files/Path.h"

#include <memory>

namespace zeq
{

class OutputStream;

// A file written under a temporary name in its target's folder and moved over the target only
// once everything was written: a write that fails half-way leaves the file that was there.
class ReplacingFile
{
public:
    // Opens the temporary file; stream() is null when it cannot be created (a read-only volume,
    // a folder that cannot be written).
    explicit ReplacingFile(const Path& target);
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    OutputStream* stream() const noexcept { return out.get(); }
    const Path& getTarget() const noexcept { return target; }
    const Path& getTemporary() const noexcept { return temporary; }

    // Flushes and closes the stream and, when every write succeeded, moves the temporary file
    // over the target. False when a write failed or the move did not happen; the target is then
    // what it was.
    bool commit();

private:
    Path target;
    Path temporary;
    std::unique_ptr<OutputStream> out;
    bool committed = false;
};

} // namespace zeq
