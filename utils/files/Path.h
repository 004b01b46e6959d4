#pragma once

#include "utils/text/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace juce
{
class Image;
}

namespace zeq
{

class Volume;
class InputStream;
class OutputStream;
class SampleReader;
class Element;
class ElementLoadListener;

// The facts a volume reports about a path.
struct PathInfo
{
    bool exists = false;
    bool isFolder = false;
    bool isFile = false;
    bool isWritable = false;

    bool operator==(const PathInfo&) const = default;
};

struct LocateEntry;

// The engine's name of a file or folder: a String with '/' separators (never a backslash), resolved
// to the mounted volume whose name prefixes it. Grammar: "$" the root of all volumes; "$Name/rest" a
// path on the volume Name; "X:/rest" a drive; "/rest" an absolute path; anything else relative.
class Path : public String
{
public:
    Path() noexcept = default;
    // Null for a null pointer; backslashes become '/'.
    Path(const char* text);
    // A fresh copy (a null String gives an empty Path); backslashes become '/'.
    Path(const String& text);

    // --- text operations (no volume involved) ----------------------------------------------------
    Path fileName() const;
    Path lastComponent() const;
    Path fileNameWithoutExtension() const;
    // From the file name's last '.' on; the shared empty String when there is none or it starts the name.
    String extension() const;
    Path removeExtension() const;
    Path parent() const;
    String volumeName() const;
    bool isAbsolute() const noexcept;
    bool isSingleComponent() const noexcept;
    // Drops one trailing '/' in place (paths longer than one character); returns a copy.
    Path withoutTrailingSeparator();

    Path& appendComponent(const Path& other);
    Path& operator/=(const Path& other) { return appendComponent(other); }
    Path child(const Path& other) const;
    Path operator/(const Path& other) const { return child(other); }
    // This path, one '/', and the name, with no separator checks.
    Path joined(const String& name) const;

    // Equal after removing one trailing '/' from each side; a null Path equals only a null Path.
    bool operator==(const Path& other) const noexcept;
    bool operator==(const char* other) const { return *this == Path(other); }

    // Removes "." and resolves ".." components in place; keepRoot leaves the owning volume's root alone.
    Path& canonical(bool keepRoot);
    // Rewrites this path relative to base ("./..."); false, and unchanged, when there is no such form.
    bool relativeTo(const Path& base);

    // --- volume resolution --------------------------------------------------------------------------
    Volume* volume() const;
    // The path inside the owning volume; only for paths that some volume owns.
    Path pathInVolume() const;
    Path pathInVolume(const Volume& owner) const;
    // "$C:/x" becomes "C:/x" when its volume is a host drive.
    Path& stripVolumePrefix();
    // Follows linked folders to the path they stand for.
    Path resolveLinks() const;
    // What the path stands for once every link is followed, on the host and between volumes: two
    // paths to one folder give the same text. The host path itself when it cannot be resolved.
    std::string realLocation() const;
    Path toHostPath() const;

    // --- operations of the owning volume ---------------------------------------------------------
    PathInfo info() const;
    // Appends the entries of this folder; never clears out.
    void list(std::vector<Path>& out) const;
    // Owned by the caller; null when the path is on no volume or cannot be opened.
    InputStream* createInputStream() const;
    OutputStream* createOutputStream(bool append) const;
    bool createFolder(bool flag) const;
    bool deleteFile(bool recursive) const;
    // Moves this file over dest in one step, replacing it; false when the two lie on different
    // volumes or the volume cannot.
    bool renameTo(const Path& dest) const;
    SampleReader* openSampleReader() const;
    // Running out of memory posts the out-of-memory notice and gives null.
    Element* loadElement(bool streaming, ElementLoadListener* listener) const;
    juce::Image readImage() const;
    bool copyFileTo(const Path& dest) const;

    // --- container files ---------------------------------------------------------------------------
    bool isContainerFile() const;
    Volume* createVolume(uint8_t option) const;
    bool mountVolumeFromFile(uint8_t option, String& errorText) const;
    bool mountVolumeFromFile(uint8_t option) const;

    // --- temporary files -----------------------------------------------------------------------------
    static Path tempFolder();
    static Path uniqueTempFile(const String& prefix, const String& suffix);
    static Path uniqueTempFile(const String& suffix);

    // --- folder walking -------------------------------------------------------------------------
    bool nextSibling(Path& out, bool sort, bool foldersFirst) const;
    bool previousSibling(Path& out, bool sort, bool foldersFirst) const;
    bool findNextFile(Path& out, const Path& root, bool sort, bool foldersFirst) const;
    bool findPreviousFile(Path& out, const Path& root, bool sort, bool foldersFirst) const;
    bool locate(std::vector<LocateEntry>& entries, bool recursive) const;
    bool locateInFolder(std::vector<LocateEntry>& entries) const;
    bool copyTree(const Path& dest, bool recursive) const;

    // Orders a listing as the walks do: natural order without extensions, then folders first.
    static void orderListing(std::vector<Path>& entries, bool sort, bool foldersFirst);
};

// A file the loaders need: on input its name (or relative path), once found its full path.
struct LocateEntry
{
    Path path;
    bool found = false;
};

} // namespace zeq
