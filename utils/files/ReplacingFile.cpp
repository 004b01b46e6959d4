#include "utils/files/ReplacingFile.h"

#include "utils/xml/Streams.h"

#include <atomic>
#include <string>
#include <unistd.h>

namespace zeq
{

namespace
{
// A name no other writer of this or another process picks at the same time: a hidden file (the
// folder listings skip it) named after the target, the process and a running number.
Path temporaryBeside(const Path& target)
{
    static std::atomic<uint32_t> counter{0};
    const String name("." + target.fileName().toStdString() + "." + std::to_string(::getpid()) + "-" +
                      std::to_string(counter.fetch_add(1) + 1) + ".part");
    const Path folder = target.parent();
    return folder.isNull() ? Path(name) : folder.child(Path(name));
}
} // namespace

ReplacingFile::ReplacingFile(const Path& t) : target(t)
{
    if (target.isEmpty() || target.fileName().isEmpty())
        return;
    temporary = temporaryBeside(target);
    out.reset(temporary.createOutputStream(false));
}

ReplacingFile::~ReplacingFile()
{
    if (out != nullptr)
    {
        out.reset();
        temporary.deleteFile(false);
    }
    else if (!committed && !temporary.isEmpty() && temporary.info().isFile)
        temporary.deleteFile(false);
}

bool ReplacingFile::commit()
{
    if (out == nullptr || committed)
        return false;
    out->flush();
    // An empty write reports whether any write of the stream failed, the flush included.
    const bool written = out->write(nullptr, 0);
    out.reset();
    if (written && temporary.renameTo(target))
    {
        committed = true;
        return true;
    }
    temporary.deleteFile(false);
    return false;
}

} // namespace zeq
