#include "utils/files/NativeFS.h"

#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace zeq
{

namespace
{
// Link chains longer than this are treated as broken (a loop of links never ends otherwise).
constexpr int maxLinkHops = 16;
} // namespace

NativeFS::NativeFS(const String& n, const Path& root, int32_t type)
    : Volume(n, root, VolumeKind::HostDrive, type, 1, 1, true)
{
}

bool NativeFS::hostFile(const Path& p, juce::File& out) const
{
    const Path joined = path.child(p);
    // Bytes that are no UTF-8 text name no file JUCE can reach (and send its path walks round
    // in circles).
    if (!juce::CharPointer_UTF8::isValidString(joined.c_str(), (int)joined.length()))
        return false;
    const juce::String text = juce::String::fromUTF8(joined.c_str(), (int)joined.length());
    if (!juce::File::isAbsolutePath(text))
        return false;
    juce::File file(text);
    for (int hop = 0; hop < maxLinkHops && file.isSymbolicLink(); ++hop)
        file = file.getLinkedTarget();
    out = file;
    return true;
}

void NativeFS::list(const Path& p, std::vector<Path>& out)
{
    juce::File folder;
    if (!hostFile(p, folder) || !folder.isDirectory())
        return;
    const Path here = rootPath().child(p);
    // Read with the system's own listing: JUCE's iterator overruns its buffer on a name that is no
    // UTF-8 text, and such names (which no path of the engine can name) are left out. Hidden
    // entries (a leading '.') are left out as well.
    std::error_code error;
    std::filesystem::directory_iterator it(folder.getFullPathName().toStdString(), error), end;
    for (; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' ||
            !juce::CharPointer_UTF8::isValidString(name.c_str(), (int)name.size()))
            continue;
        out.push_back(here.child(Path(name.c_str())));
    }
}

PathInfo NativeFS::info(const Path& p)
{
    juce::File file;
    if (!hostFile(p, file))
        return {};
    PathInfo facts;
    if (file.exists())
    {
        facts.exists = true;
        facts.isFolder = file.isDirectory();
        facts.isFile = file.existsAsFile();
    }
    facts.isWritable = file.hasWriteAccess();
    return facts;
}

Path NativeFS::hostPath(const Path& p)
{
    juce::File file;
    if (!hostFile(p, file))
        return path.child(p);
    return Path(file.getFullPathName().toRawUTF8());
}

InputStream* NativeFS::createInputStream(const Path& p)
{
    juce::File file;
    if (!hostFile(p, file) || !file.existsAsFile())
        return nullptr;
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        return nullptr;
    return new DefaultInputStream(stream.release(), true);
}

OutputStream* NativeFS::createOutputStream(const Path& p, bool append)
{
    juce::File file;
    if (!hostFile(p, file))
        return nullptr;
    if (!append && !file.deleteFile() && file.existsAsFile())
    {
        juce::FileOutputStream truncating(file);
        if (truncating.openedOk())
        {
            truncating.setPosition(0);
            truncating.truncate();
        }
    }
    if (!file.exists() && file.create().failed())
        return nullptr;
    auto stream = std::make_unique<juce::FileOutputStream>(file, 32768);
    if (!stream->openedOk())
        return nullptr;
    return new DefaultOutputStream(stream.release(), true);
}

bool NativeFS::createFolder(const Path& p, bool)
{
    juce::File folder;
    if (!hostFile(p, folder))
        return false;
    return folder.createDirectory().wasOk() || folder.isDirectory();
}

bool NativeFS::deleteFile(const Path& p, bool recursive)
{
    juce::File file;
    if (!hostFile(p, file))
        return false;
    // Inside the tree, links are removed and never followed.
    if (recursive)
        return file.deleteRecursively(false);
    return file.deleteFile();
}

bool NativeFS::renameFile(const Path& from, const Path& to)
{
    juce::File source, destination;
    if (!hostFile(from, source) || !hostFile(to, destination) || !source.existsAsFile() ||
        destination.isDirectory())
        return false;
    // rename(2) replaces the destination in one step: a reader sees the old file or the new one.
    return std::rename(source.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0;
}

} // namespace zeq
