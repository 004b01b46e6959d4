/*
 * Supplies the default behaviour of volumes, the process-wide hooks through which they open
 * samples and elements, and two volumes for stored folders. The default sample and element loading
 * rests on the virtual info and createInputStream, so a derived volume gets it by supplying those.
 * A Favorite forwards file operations to the path it links to, while a DummyFavorite stands in for
 * one that cannot be reached. The hooks have to be set before loading, because an unset one yields
 * null.
 */
#include "utils/files/Volume.h"

#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace zeq
{

namespace
{

std::mutex& hookLock()
{
    // A function-local static is built on first use, so the hooks can be set even while other
    // static objects are being initialised.
    static std::mutex m;
    return m;
}

SampleReaderFactories& sampleFactories()
{
    static SampleReaderFactories f;
    return f;
}

std::atomic<ElementFileLoader> elementLoader{nullptr};

} // namespace

void setSampleReaderFactories(const SampleReaderFactories& factories)
{
    std::lock_guard<std::mutex> l(hookLock());
    sampleFactories() = factories;
}

// Returns a copy, so the factories are called without the lock and both come from the same set
// call.
SampleReaderFactories getSampleReaderFactories()
{
    std::lock_guard<std::mutex> l(hookLock());
    return sampleFactories();
}

void setElementFileLoader(ElementFileLoader loader)
{
    elementLoader.store(loader);
}

ElementFileLoader getElementFileLoader()
{
    return elementLoader.load();
}

Volume::Volume(const String& n, const Path& p, VolumeKind k, int32_t type, uint8_t capA, uint8_t capB, bool v)
    : name(n), displayName(n), path(p), kind(k), driveType(type), capabilityA(capA), capabilityB(capB),
      valid(v ? 1 : 0)
{
}

Volume::~Volume() = default;

Path Volume::hostPath(const Path& p)
{
    return path.child(p);
}

Path Volume::mapPath(const void*, const void*, const Path& p)
{
    return p;
}

// This is the size of the file behind the volume. It is 0 when the path has no absolute host form
// or names a folder, and the check comes first because juce::File expects an absolute path.
int64_t Volume::getSize()
{
    const Path host = path.toHostPath();
    const juce::String text = juce::String::fromUTF8(host.c_str());
    if (!juce::File::isAbsolutePath(text))
        return 0;
    const juce::File file(text);
    return file.existsAsFile() ? file.getSize() : 0;
}

bool Volume::renameFile(const Path&, const Path&)
{
    return false;
}

SampleReader* Volume::openSampleReader(const Path& p)
{
    const SampleReaderFactories factories = getSampleReaderFactories();
    const Path name = p.fileName();
    // A leading '*' marks a list of files in one name. In folder Drums, "*a.wav*b.wav" yields the
    // members a.wav and b.wav; the empty piece before the first star is skipped. The combined name
    // is no file itself, so this branch comes before the info check.
    if (name.view().starts_with('*'))
    {
        if (factories.createMultiFile == nullptr)
            return nullptr;
        std::vector<String> members;
        name.split('*', members);
        std::vector<Path> memberPaths;
        const Path folder = rootPath().child(p.parent());
        for (const String& member : members)
            if (!member.isEmpty())
                memberPaths.push_back(folder.child(Path(member)));
        return factories.createMultiFile(name, memberPaths);
    }
    if (info(p).isFolder)
        return nullptr;
    InputStream* in = createInputStream(p);
    if (in == nullptr)
        return nullptr;
    if (factories.create == nullptr)
    {
        // No factory is there to take the stream, so it is deleted here.
        delete in;
        return nullptr;
    }
    return factories.create(name, in);
}

Element* Volume::loadElement(const Path& p, bool streaming, ElementLoadListener* listener)
{
    if (ElementFileLoader loader = getElementFileLoader())
        return loader(*this, p, streaming, listener);
    return nullptr;
}

// A host drive is addressed by its bare name, such as "/", and other volumes with a '$' in front,
// as in "$Desktop". VFSHolder::findVolume strips that '$' again, so the two must agree.
Path Volume::rootPath() const
{
    if (kind == VolumeKind::HostDrive)
        return Path(name);
    return Path(String("$%1").arg(name));
}

// --- Favorite ------------------------------------------------------------------------------------

Favorite::Favorite(const String& n, const Path& t) : Volume(n, t, VolumeKind::LinkedFolder, 0, 1, 1, true) {}

// The link is resolved anew on each call, so a change in the mounted volumes takes effect at once.
// A DummyFavorite is of the same kind, so a link that ends on one also yields the empty path.
Path Favorite::target(const Path& p) const
{
    const Path resolved = path.resolveLinks();
    // Still on a link: the chain leads back into itself. Such a link stands for nothing.
    if (Volume* owner = resolved.volume(); owner != nullptr && owner->kind == VolumeKind::LinkedFolder)
        return Path();
    return resolved.child(p);
}

void Favorite::list(const Path& p, std::vector<Path>& out)
{
    // The caller's vector may already hold entries, and only those added from here on are
    // rewritten. For a Favorite "Music" on /data/Music, "/data/Music/a.wav" becomes
    // "$Music/a.wav", so later calls still pass through the link.
    const size_t first = out.size();
    target(p).list(out);
    const Path here = rootPath().child(p);
    for (size_t i = first; i < out.size(); ++i)
        out[i] = here.child(out[i].fileName());
}

PathInfo Favorite::info(const Path& p)
{
    return target(p).info();
}

Path Favorite::hostPath(const Path& p)
{
    return target(p).toHostPath();
}

InputStream* Favorite::createInputStream(const Path& p)
{
    return target(p).createInputStream();
}

OutputStream* Favorite::createOutputStream(const Path& p, bool)
{
    return target(p).createOutputStream(false);
}

bool Favorite::createFolder(const Path& p, bool flag)
{
    return target(p).createFolder(flag);
}

bool Favorite::deleteFile(const Path& p, bool recursive)
{
    return target(p).deleteFile(recursive);
}

bool Favorite::renameFile(const Path& from, const Path& to)
{
    // Both names are relative to this volume, so each must be resolved before the rename.
    return target(from).renameTo(target(to));
}

// --- DummyFavorite -------------------------------------------------------------------------------

DummyFavorite::DummyFavorite(const String& n, const Path& t)
    : Volume(n, t, VolumeKind::LinkedFolder, 1, 0, 0, true)
{
}

// The constructor marks the volume valid, so VFSHolder can mount it and keep its entry, though it
// offers no content: listing adds nothing and the other operations report null, false or a default
// PathInfo.
void DummyFavorite::list(const Path&, std::vector<Path>&) {}

PathInfo DummyFavorite::info(const Path&)
{
    return {};
}

InputStream* DummyFavorite::createInputStream(const Path&)
{
    return nullptr;
}

OutputStream* DummyFavorite::createOutputStream(const Path&, bool)
{
    return nullptr;
}

bool DummyFavorite::createFolder(const Path&, bool)
{
    return false;
}

bool DummyFavorite::deleteFile(const Path&, bool)
{
    return false;
}

} // namespace zeq
