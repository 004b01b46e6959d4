/*
 * Owns the mounted volumes and the creators that open container files, both guarded by one
 * re-entrant lock. A path reaches its volume by exact name or else by the longest matching name.
 * The favorites code turns stored entries into volumes and mounts them one by one, and saving
 * writes the mounted ones back in an order that suits this. Functions that make a volume and see
 * mount refuse it delete it themselves.
 */
#include "utils/files/VFSHolder.h"

#include "utils/files/NativeFS.h"
#include "utils/files/ResourceFS.h"
#include "utils/prefs/Preferences.h"

#include <tinyxml2.h>

#include <atomic>
#include <mutex>
#include <string_view>

using zeq::Path;
using zeq::String;
using zeq::Volume;

namespace
{

std::atomic<VFSHolder*> holderInstance{nullptr};
std::mutex creationLock;

// Loading, saving and the standard-places flag must use the same key, so they all build it here:
// "A" and "B" give SOFTWARE\A\B.
String keyPath(const String& companyKey, const String& productKey)
{
    return String("SOFTWARE\\%1\\%2").arg(companyKey).arg(productKey);
}

juce::String toJuce(const String& s)
{
    return juce::String::fromUTF8(s.c_str(), (int)s.length());
}

String fromJuce(const juce::String& s)
{
    return String(s.toRawUTF8());
}

} // namespace

VFSHolder* VFSHolder::instance()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object without taking the mutex.
    if (VFSHolder* h = holderInstance.load(std::memory_order_acquire))
        return h;
    std::lock_guard<std::mutex> l(creationLock);
    // Another thread may have created the holder while this one waited; without the second look
    // there would be two.
    if (VFSHolder* h = holderInstance.load(std::memory_order_acquire))
        return h;
    auto* h = new VFSHolder();
    holderInstance.store(h, std::memory_order_release);
    return h;
}

VFSHolder::~VFSHolder()
{
    VFSHolder* self = this;
    // Clears the global pointer only if it still refers to this object.
    holderInstance.compare_exchange_strong(self, nullptr);
    // Volumes go without volumeUnmounted: nobody may listen any more.
    table.clear();
    creators.clear();
}

bool VFSHolder::mount(Volume* v)
{
    if (v == nullptr)
        return false;
    // The name check and the insertion share one lock, so two threads cannot both find a name
    // free. findVolumeByName takes the lock again, which works because it is re-entrant.
    zeq::ScopedCriticalSection l(tableLock);
    if (!v->isValid() || findVolumeByName(v->name) != nullptr)
        return false;
    table.emplace(v->name, std::shared_ptr<Volume>(v));
    // Listeners run with the lock held: they may call back into the holder on this thread, while
    // other threads wait until they finish.
    volumeMounted.emit(v);
    return true;
}

// Matches by pointer, not by name. A volume that is not in the table gives false and is not
// deleted.
bool VFSHolder::unmount(Volume* v)
{
    zeq::ScopedCriticalSection l(tableLock);
    for (auto it = table.begin(); it != table.end(); ++it)
    {
        if (it->second.get() != v)
            continue;
        // The table may hold the last reference, so this copy keeps v alive until the listeners
        // have received it.
        std::shared_ptr<Volume> keep = it->second;
        table.erase(it);
        volumeUnmounted.emit(v);
        return true; // keep goes here, deleting v when it was the last reference
    }
    return false;
}

Volume* VFSHolder::findVolumeByName(const String& name)
{
    zeq::ScopedCriticalSection l(tableLock);
    const auto it = table.find(name);
    return it != table.end() && it->first.view() == name.view() ? it->second.get() : nullptr;
}

// The whole path is tried as a name first. Otherwise one leading '$' is dropped and the longest
// name that begins the rest wins: with volumes "A" and "AB", "$AB/x" goes to "AB". The result is a
// bare pointer without a reference, good only while the volume stays mounted.
Volume* VFSHolder::findVolume(const Path& path)
{
    if (Volume* byName = findVolumeByName(path))
        return byName;
    String rest = path;
    if (rest.view().starts_with('$'))
        rest = String(rest.view().substr(1));
    if (rest.isEmpty())
        return nullptr; // a null text would otherwise "start with" every name

    zeq::ScopedCriticalSection l(tableLock);
    Volume* best = nullptr;
    unsigned bestLength = 0;
    for (const auto& [key, v] : table)
    {
        const String& name = v->name;
        if (name.isEmpty() || name.length() <= bestLength || name.length() > rest.length())
            continue;
        if (rest.startsWith(name, v->kind != zeq::VolumeKind::HostDrive))
        {
            best = v.get();
            bestLength = name.length();
        }
    }
    return best;
}

bool VFSHolder::isEmpty()
{
    zeq::ScopedCriticalSection l(tableLock);
    return table.empty();
}

void VFSHolder::listRootPaths(std::vector<Path>& out)
{
    zeq::ScopedCriticalSection l(tableLock);
    for (const auto& [key, v] : table)
        out.push_back(v->rootPath());
}

void VFSHolder::addVolumeCreator(zeq::VolumeCreator* c)
{
    if (c == nullptr)
        return;
    zeq::ScopedCriticalSection l(tableLock);
    creators.emplace_back(c);
}

bool VFSHolder::canCreateVolume(const Path& path)
{
    // Copying the list lets the creators examine the file without holding the lock, and the shared
    // pointers keep them alive meanwhile.
    std::vector<std::shared_ptr<zeq::VolumeCreator>> all;
    {
        zeq::ScopedCriticalSection l(tableLock);
        all = creators;
    }
    for (const auto& c : all)
        if (c->canMount(path))
            return true;
    return false;
}

// Creators are asked in the order they were added, and one that accepts the path but returns null
// passes the turn to the next. So a true canCreateVolume does not promise a volume here. The
// result is not mounted yet; the caller must mount or delete it.
Volume* VFSHolder::createVolume(const Path& path, uint8_t option)
{
    std::vector<std::shared_ptr<zeq::VolumeCreator>> all;
    {
        zeq::ScopedCriticalSection l(tableLock);
        all = creators;
    }
    for (const auto& c : all)
        if (c->canMount(path))
            if (Volume* v = c->mount(path, option))
                return v;
    return nullptr;
}

void VFSHolder::loadFavorites(const String& companyKey, const String& productKey)
{
    zeq::Preferences prefs(keyPath(companyKey, productKey));
    const String text = prefs.getString(String("Folders"), String(""));
    if (text.isEmpty())
        return;
    // Read with the engine's own XML library: JUCE's reader ran past the end of a string that is
    // no UTF-8 text, and round for ever in some damaged documents.
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str(), text.length()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr)
        return;

    for (const tinyxml2::XMLElement* entry = document.RootElement()->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement())
    {
        const std::string_view tag = entry->Name();
        // The tag only filters entries. What gets built depends on what lies at the path now.
        if (tag != "Folder" && tag != "DiskImage")
            continue;
        const char* nameText = entry->Attribute("Name");
        const char* pathText = entry->Attribute("Path");
        const String name(nameText != nullptr ? nameText : "");
        Path path(pathText != nullptr ? pathText : "");
        path.stripVolumePrefix();

        Volume* v = nullptr;
        // Earlier entries are already mounted at this point, so a path on one of those volumes can
        // be resolved.
        const zeq::PathInfo facts = path.info();
        if (facts.exists)
        {
            if (facts.isFolder)
                v = new zeq::Favorite(name, path);
            else if ((v = createVolume(path, 0)) != nullptr && !v->isValid())
            {
                delete v;
                v = nullptr;
            }
        }
        // The placeholder keeps name and path of an entry that cannot be opened now. Its kind is
        // LinkedFolder, so saveFavorites writes it as "Folder" even if it was read as "DiskImage".
        if (v == nullptr)
            v = new zeq::DummyFavorite(name, path);
        // Set before mounting so that listeners of volumeMounted already see the flag.
        v->setSaved(true);
        if (!mount(v))
            delete v;
    }
}

void VFSHolder::saveFavorites(const String& companyKey, const String& productKey)
{
    juce::XmlElement root("Folders");
    {
        zeq::ScopedCriticalSection l(tableLock);
        std::vector<Volume*> pending;
        for (const auto& [key, v] : table)
            if (v->isSaved() &&
                (v->kind == zeq::VolumeKind::LinkedFolder || v->kind == zeq::VolumeKind::DiskImage))
                pending.push_back(v.get());

        // A volume whose path lies on another saved volume comes after it, so the loader finds that
        // volume mounted when it reaches the entry; otherwise name order.
        const auto liesOn = [](const Volume* inner, const Volume* outer)
        {
            // Example: an image with path "$Music/a.iso" lies on the volume whose root is
            // "$Music", so Music is written first.
            const String root = outer->rootPath();
            return inner != outer && !inner->path.isEmpty() && inner->path.startsWith(root, true);
        };
        while (!pending.empty())
        {
            // If every pending volume lies on another, none is free and pick stays 0. The first is
            // then written anyway, so each round removes one and the loop ends.
            size_t pick = 0;
            for (size_t i = 0; i < pending.size(); ++i)
            {
                bool free = true;
                for (size_t j = 0; j < pending.size() && free; ++j)
                    free = !liesOn(pending[i], pending[j]);
                if (free)
                {
                    pick = i;
                    break;
                }
            }
            Volume* v = pending[pick];
            pending.erase(pending.begin() + (std::ptrdiff_t)pick);
            auto* child =
                root.createNewChildElement(v->kind == zeq::VolumeKind::LinkedFolder ? "Folder" : "DiskImage");
            child->setAttribute("Name", toJuce(v->name));
            child->setAttribute("Path", toJuce(v->path));
        }
    }
    // The lock is released before the settings are touched.
    zeq::Preferences prefs(keyPath(companyKey, productKey));
    prefs.setString(String("Folders"), fromJuce(root.toString()));
}

bool VFSHolder::mountResourceArchive(const String& bundleId, bool archive, const Path& folder)
{
    auto* v = new zeq::ResourceFS(bundleId, archive, folder);
    // Mounting fails when the volume is invalid or its name is already taken; ownership then
    // remains here.
    if (mount(v))
        return true;
    delete v;
    return false;
}

void VFSHolder::mountDrives()
{
    auto* v = new zeq::NativeFS(String("/"), Path("/"), 3);
    if (!mount(v))
        delete v;
}

void VFSHolder::mountStandardPlaces(const String& companyKey, const String& productKey)
{
    zeq::Preferences prefs(keyPath(companyKey, productKey));
    if (prefs.getBool(String("standardPlaces.mounted"), false))
        return;
    // Set before mounting and left set whatever follows, so a place that is refused or later
    // removed is not added again. In later sessions the places return only through loadFavorites,
    // which is why they are marked as saved.
    prefs.setBool(String("standardPlaces.mounted"), true);

    const std::pair<const char*, juce::File::SpecialLocationType> places[] = {
        {"Desktop", juce::File::userDesktopDirectory},
        {"Documents", juce::File::userDocumentsDirectory},
        {"Music", juce::File::userMusicDirectory}};
    for (const auto& [name, location] : places)
    {
        const juce::File folder = juce::File::getSpecialLocation(location);
        auto* v = new zeq::Favorite(String(name), Path(folder.getFullPathName().toRawUTF8()));
        v->setSaved(true);
        if (!mount(v))
            delete v;
    }
}
