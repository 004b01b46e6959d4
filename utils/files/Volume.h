#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

#include <cstdint>
#include <vector>

namespace zeq
{

class InputStream;
class OutputStream;
class SampleReader;
class Element;
class ElementLoadListener;

enum class VolumeKind : int32_t
{
    HostDrive = 0,    // NativeFS; its root path is its name, with no '$'
    LinkedFolder = 1, // Favorite, DummyFavorite
    DiskImage = 2,    // a volume over a container file
    ResourceArchive = 3
};

// A named file space. Every operation takes a path inside the volume (no leading '/'); the objects
// it hands out belong to the caller.
class Volume
{
public:
    Volume(const String& name, const Path& path, VolumeKind kind, int32_t driveType, uint8_t capabilityA,
           uint8_t capabilityB, bool valid);
    virtual ~Volume();

    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Appends one absolute path per entry of the folder p; never clears out.
    virtual void list(const Path& p, std::vector<Path>& out) = 0;
    virtual PathInfo info(const Path& p) = 0;
    // Where the host file system sees p; the base gives path child p.
    virtual Path hostPath(const Path& p);
    // Returns p; no volume maps paths.
    virtual Path mapPath(const void* context, const void* options, const Path& p);
    // Size of the file at this volume's own path (a container file); 0 for a folder or nothing.
    virtual int64_t getSize();
    virtual InputStream* createInputStream(const Path& p) = 0;
    virtual OutputStream* createOutputStream(const Path& p, bool append) = 0;
    virtual bool createFolder(const Path& p, bool flag) = 0;
    virtual bool deleteFile(const Path& p, bool recursive) = 0;
    // Moves the file from over the file to (both in this volume) in one step, replacing it; false,
    // and nothing moved, when the volume cannot (the base never can).
    virtual bool renameFile(const Path& from, const Path& to);
    // A reader for the sample file p ('*' names a sample split over several files).
    virtual SampleReader* openSampleReader(const Path& p);
    // Loads an element from the file p through the registered element file loader.
    virtual Element* loadElement(const Path& p, bool streaming, ElementLoadListener* listener);

    // "$" + name, or the name itself for a host drive.
    Path rootPath() const;

    void setSaved(bool s) noexcept { saved = s ? 1 : 0; }
    bool isSaved() const noexcept { return saved != 0; }
    bool isValid() const noexcept { return valid != 0; }

    String name;
    String displayName;
    Path path;
    VolumeKind kind;
    int32_t driveType;
    uint8_t capabilityA;
    uint8_t capabilityB;
    uint8_t saved = 0;
    uint8_t valid;
    String errorText;
};

// The sample side registers how sample readers are made; until then volumes open none.
struct SampleReaderFactories
{
    // Takes the stream over; null when no reader accepts it.
    SampleReader* (*create)(const String& fileName, InputStream* stream) = nullptr;
    // A reader over a sample split over several files ("*a.wav*b.wav").
    SampleReader* (*createMultiFile)(const String& splitName, const std::vector<Path>& members) = nullptr;
};
void setSampleReaderFactories(const SampleReaderFactories& factories);
SampleReaderFactories getSampleReaderFactories();

// The element side registers the loader that every volume's loadElement runs (the importers); until
// then volumes load nothing. The loader gets the path inside the volume (join it to rootPath() for the
// full path) and gives a new element owned by the caller, or null. Allocation failures may propagate:
// Path::loadElement reports them.
using ElementFileLoader = Element* (*)(Volume& volume, const Path& pathInVolume, bool streaming,
                                       ElementLoadListener* listener);
void setElementFileLoader(ElementFileLoader loader);
ElementFileLoader getElementFileLoader();

// A linked folder: its paths stand for paths below its target.
class Favorite : public Volume
{
public:
    Favorite(const String& name, const Path& target);

    void list(const Path& p, std::vector<Path>& out) override;
    PathInfo info(const Path& p) override;
    Path hostPath(const Path& p) override;
    InputStream* createInputStream(const Path& p) override;
    // Always replaces: the append flag is not passed on.
    OutputStream* createOutputStream(const Path& p, bool append) override;
    bool createFolder(const Path& p, bool flag) override;
    bool deleteFile(const Path& p, bool recursive) override;
    bool renameFile(const Path& from, const Path& to) override;

private:
    Path target(const Path& p) const;
};

// A stored linked folder whose target is not available: kept mounted so it is written back.
class DummyFavorite : public Volume
{
public:
    DummyFavorite(const String& name, const Path& target);

    void list(const Path& p, std::vector<Path>& out) override;
    PathInfo info(const Path& p) override;
    InputStream* createInputStream(const Path& p) override;
    OutputStream* createOutputStream(const Path& p, bool append) override;
    bool createFolder(const Path& p, bool flag) override;
    bool deleteFile(const Path& p, bool recursive) override;
};

// Makes volumes over one kind of container file.
class VolumeCreator
{
public:
    virtual ~VolumeCreator() = default;
    virtual bool canMount(const Path& path) = 0;
    // A new, unmounted volume owned by the caller, or null.
    virtual Volume* mount(const Path& path, uint8_t option) = 0;
};

} // namespace zeq
