#pragma once

#include "utils/files/Volume.h"

namespace juce
{
class File;
}

namespace zeq
{

// A volume over (a folder of) the host file system.
class NativeFS : public Volume
{
public:
    // driveType 3 for a drive, 4 for an optical drive.
    NativeFS(const String& name, const Path& root, int32_t driveType);

    void list(const Path& p, std::vector<Path>& out) override;
    PathInfo info(const Path& p) override;
    Path hostPath(const Path& p) override;
    InputStream* createInputStream(const Path& p) override;
    OutputStream* createOutputStream(const Path& p, bool append) override;
    bool createFolder(const Path& p, bool flag) override;
    bool deleteFile(const Path& p, bool recursive) override;
    bool renameFile(const Path& from, const Path& to) override;

private:
    // The host file of p, symbolic links followed to their final target; false for a path the host
    // cannot name (not absolute, not UTF-8).
    bool hostFile(const Path& p, juce::File& out) const;
};

} // namespace zeq
