#pragma once

#include "utils/files/Path.h"
#include "utils/files/Volume.h"
#include "utils/platform/CriticalSection.h"
#include "utils/signals/Signal.h"
#include "utils/text/String.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <vector>

// The process-wide table of mounted volumes: finds the volume that owns a path, creates volumes
// over container files, announces mounting and keeps the user's stored folders.
class VFSHolder : public juce::DeletedAtShutdown
{
public:
    // Created on the first call (safely from any thread) and deleted at shutdown.
    static VFSHolder* instance();
    ~VFSHolder() override;

    zeq::SignalN<zeq::dummy_mutex, zeq::Volume*> volumeMounted;
    zeq::SignalN<zeq::dummy_mutex, zeq::Volume*> volumeUnmounted;

    // Takes ownership when v is valid and its name is free; otherwise the caller keeps and deletes v.
    bool mount(zeq::Volume* v);
    bool unmount(zeq::Volume* v);
    zeq::Volume* findVolumeByName(const zeq::String& name);
    zeq::Volume* findVolume(const zeq::Path& path);
    // True when no volume is mounted (the first plug-in of a process mounts the defaults then).
    bool isEmpty();
    // Appends the root path of every mounted volume, in name order.
    void listRootPaths(std::vector<zeq::Path>& out);

    void addVolumeCreator(zeq::VolumeCreator* c);
    bool canCreateVolume(const zeq::Path& path);
    zeq::Volume* createVolume(const zeq::Path& path, uint8_t option);

    void loadFavorites(const zeq::String& companyKey, const zeq::String& productKey);
    void saveFavorites(const zeq::String& companyKey, const zeq::String& productKey);

    // Mounts the embedded resource archive as "Resource"; false when refused.
    bool mountResourceArchive(const zeq::String& bundleId, bool archive, const zeq::Path& folder);
    // Mounts the host file system as the drive volume "/". There is no device-change window here:
    // this system has one root, and removable media appear below it.
    void mountDrives();
    // Mounts Desktop, Documents and Music once per user.
    void mountStandardPlaces(const zeq::String& companyKey, const zeq::String& productKey);

    // The lock that guards the volume table (re-entrant).
    zeq::CriticalSection& lock() noexcept { return tableLock; }

private:
    VFSHolder() = default;

    std::map<zeq::String, std::shared_ptr<zeq::Volume>> table;
    std::vector<std::shared_ptr<zeq::VolumeCreator>> creators;
    zeq::CriticalSection tableLock;
};
