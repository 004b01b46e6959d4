/*
 * Serves a zip archive held in memory as a read-only volume. registerEmbeddedResource publishes
 * the bytes, NativeResourceManagerHolder adopts them on the first load that finds some, and each
 * thread reads them through its own ZipFile. The ResourceFS constructor turns the entry names into
 * an XML tree that answers list and info, while createInputStream goes to the archive. Register
 * the bytes before building a ResourceFS, or its tree stays empty, and keep them alive while
 * readers exist, because they are not copied.
 */
#include "utils/files/ResourceFS.h"

#include "utils/files/EmbeddedResource.h"
#include "utils/xml/Streams.h"

#include <mutex>
#include <string>

namespace zeq
{

namespace
{

std::atomic<const void*> resourceData{nullptr};
std::atomic<std::size_t> resourceSize{0};

// Drops empty parts, so "/a//b/" gives "a" and "b".
std::vector<std::string> nonEmptyComponents(std::string_view v)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= v.size())
    {
        size_t end = v.find('/', start);
        if (end == std::string_view::npos)
            end = v.size();
        if (end > start)
            parts.emplace_back(v.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

void registerEmbeddedResource(const void* data, std::size_t size)
{
    // The size goes first and the pointer is released after it, so a thread that acquires the new
    // pointer in embeddedResource also sees its size.
    resourceSize.store(data != nullptr ? size : 0, std::memory_order_relaxed);
    resourceData.store(data, std::memory_order_release);
}

EmbeddedResourceBytes embeddedResource()
{
    EmbeddedResourceBytes bytes;
    bytes.data = resourceData.load(std::memory_order_acquire);
    bytes.size = bytes.data != nullptr ? resourceSize.load(std::memory_order_relaxed) : 0;
    return bytes;
}

ResourceFS::ResourceFS(const String& bundleId, bool useArchive, const Path& folderPath)
    : Volume(String("Resource"), Path("Resource"), VolumeKind::ResourceArchive, 0, 1, 0, useArchive),
      archive(useArchive), folder(folderPath)
{
    if (!archive)
    {
        errorText = String("Windows must use zipped resource");
        return;
    }
    errorText = String("");
    tinyxml2::XMLElement* root = entries.NewElement("Resource");
    entries.InsertEndChild(root);

    NativeResourceManagerHolder* holder = NativeResourceManagerHolder::instance();
    holder->load(bundleId);
    juce::ZipFile* zip = holder->zipForCurrentThread();
    if (zip == nullptr)
        return; // no resource in this module: mounted, but empty
    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        const juce::ZipFile::ZipEntry* entry = zip->getEntry(i);
        if (entry == nullptr)
            continue;
        tinyxml2::XMLElement* node = root;
        for (const std::string& component : nonEmptyComponents(entry->filename.toStdString()))
        {
            // Reusing an existing child merges shared folders: "a/x.wav" and "a/y.wav" hang under
            // one "a". Folders thus appear even when the archive has no entry for them.
            tinyxml2::XMLElement* next = node->FirstChildElement(component.c_str());
            if (next == nullptr)
            {
                next = entries.NewElement(component.c_str());
                node->InsertEndChild(next);
            }
            node = next;
        }
    }
}

const tinyxml2::XMLElement* ResourceFS::lookup(const Path& p) const
{
    const tinyxml2::XMLElement* node = entries.RootElement();
    if (node == nullptr)
        return nullptr;
    // p is already relative to the volume, so no root is kept. "a/../b" finds "b", while a leading
    // ".." stays as a component to be looked up by name.
    Path canonicalPath(p);
    canonicalPath.canonical(false);
    for (const std::string& component : nonEmptyComponents(canonicalPath.view()))
    {
        node = node->FirstChildElement(component.c_str());
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

void ResourceFS::list(const Path& p, std::vector<Path>& out)
{
    const tinyxml2::XMLElement* node = lookup(p);
    if (node == nullptr)
        return;
    const Path here = rootPath().child(p);
    for (const tinyxml2::XMLElement* c = node->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    {
        const std::string_view childName(c->Name());
        if (childName == "." || childName == "..")
            continue;
        out.push_back(here.child(Path(c->Name())));
    }
}

PathInfo ResourceFS::info(const Path& p)
{
    const tinyxml2::XMLElement* node = lookup(p);
    if (node == nullptr)
        return {};
    // A node counts as a folder when it has children, so an empty folder entry looks like a file.
    // isFile is set for both; test isFolder to tell them apart.
    return PathInfo{true, node->FirstChildElement() != nullptr, true, false};
}

InputStream* ResourceFS::createInputStream(const Path& p)
{
    Path name(p);
    // Archive names are compared as whole strings, so "/a/./b" must become "a/b" first.
    name.canonical(false);
    return NativeResourceManagerHolder::instance()->openEntry(name);
}

OutputStream* ResourceFS::createOutputStream(const Path&, bool)
{
    return nullptr;
}

bool ResourceFS::createFolder(const Path&, bool)
{
    return false;
}

bool ResourceFS::deleteFile(const Path&, bool)
{
    return false;
}

} // namespace zeq

namespace
{
std::atomic<NativeResourceManagerHolder*> resourceHolder{nullptr};
std::mutex resourceHolderCreation;
} // namespace

NativeResourceManagerHolder* NativeResourceManagerHolder::instance()
{
    if (auto* h = resourceHolder.load(std::memory_order_acquire))
        return h;
    std::lock_guard<std::mutex> l(resourceHolderCreation);
    // Checked again under the lock, since another thread may have created the holder while this
    // one waited.
    if (auto* h = resourceHolder.load(std::memory_order_acquire))
        return h;
    auto* h = new NativeResourceManagerHolder();
    resourceHolder.store(h, std::memory_order_release);
    return h;
}

NativeResourceManagerHolder::~NativeResourceManagerHolder()
{
    NativeResourceManagerHolder* self = this;
    // Clears the pointer only if it still names this object. The exchange overwrites its first
    // argument on failure, hence the local copy.
    resourceHolder.compare_exchange_strong(self, nullptr);
}

void NativeResourceManagerHolder::load(const zeq::String&)
{
    zeq::ScopedCriticalSection l(readersLock);
    if (isLoaded())
        return;
    const zeq::EmbeddedResourceBytes bytes = zeq::embeddedResource();
    if (bytes.data == nullptr || bytes.size == 0)
        return;
    data = bytes.data;
    size = bytes.size;
    // Set last, after data and size, because zipForCurrentThread tests the flag before it takes
    // the lock.
    loaded.store(true, std::memory_order_release);
}

juce::ZipFile* NativeResourceManagerHolder::zipForCurrentThread()
{
    if (!isLoaded())
        return nullptr;
    zeq::ScopedCriticalSection l(readersLock);
    // Threads must not share a ZipFile's read position. The lock covers only the map; the reader
    // is used after it is released, and the map keeps ownership.
    auto& reader = readers[std::this_thread::get_id()];
    if (reader == nullptr)
        reader = std::make_shared<juce::ZipFile>(new juce::MemoryInputStream(data, size, false), true);
    return reader.get();
}

zeq::InputStream* NativeResourceManagerHolder::openEntry(const zeq::String& name)
{
    juce::ZipFile* zip = zipForCurrentThread();
    if (zip == nullptr)
        return nullptr;
    const int index =
        zip->getIndexOfFileName(juce::String::fromUTF8(name.c_str(), (int)name.length()), false);
    if (index < 0)
        return nullptr;
    juce::InputStream* stream = zip->createStreamForEntry(index);
    if (stream == nullptr)
        return nullptr;
    // The entry stream reads through this thread's ZipFile, which must outlive it.
    return new zeq::DefaultInputStream(stream, true);
}
