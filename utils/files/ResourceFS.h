#pragma once

#include "utils/files/Volume.h"
#include "utils/platform/CriticalSection.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <tinyxml2.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace zeq
{

// The read-only volume "Resource" over the deliverable's embedded ZIP.
class ResourceFS : public Volume
{
public:
    // archive must be set: reading loose files from the folder is refused on this platform.
    ResourceFS(const String& bundleId, bool archive, const Path& folder);

    void list(const Path& p, std::vector<Path>& out) override;
    PathInfo info(const Path& p) override;
    InputStream* createInputStream(const Path& p) override;
    OutputStream* createOutputStream(const Path& p, bool append) override;
    bool createFolder(const Path& p, bool flag) override;
    bool deleteFile(const Path& p, bool recursive) override;

private:
    const tinyxml2::XMLElement* lookup(const Path& p) const;

    tinyxml2::XMLDocument entries; // root "Resource"; one element per path component
    bool archive;
    Path folder;
};

} // namespace zeq

// Finds the embedded resource and opens its entries, with one ZIP reader per thread.
class NativeResourceManagerHolder : public juce::DeletedAtShutdown
{
public:
    static NativeResourceManagerHolder* instance();
    ~NativeResourceManagerHolder() override;

    // Finds the resource once; stays unloaded when the module carries none.
    void load(const zeq::String& bundleId);
    bool isLoaded() const noexcept { return loaded.load(std::memory_order_acquire); }
    // The calling thread's reader over the resource bytes, or null when unloaded.
    juce::ZipFile* zipForCurrentThread();
    // A stream over the entry of exactly that name (case-sensitive), or null.
    zeq::InputStream* openEntry(const zeq::String& name);

private:
    NativeResourceManagerHolder() = default;

    std::size_t size = 0;
    const void* data = nullptr;
    std::atomic<bool> loaded{false};
    std::map<std::thread::id, std::shared_ptr<juce::ZipFile>> readers;
    zeq::CriticalSection readersLock;
};
