/*
 * Binds the REX shared object at run time and shares one instance of it across the process.
 * SharedRexLibrary::load tries its candidate names in order, fills a table of function pointers
 * and keeps the first module that has them all and opens with 1; the forwarding methods go through
 * that table and return 0 while nothing is loaded. The functions in rex guard one RexLibrary and
 * its reference count with a critical section. A caller holds rex::lock around its use of
 * rex::library, and because acquire and release enter the same section again, it has to be
 * re-entrant.
 */
#include "engine/samples/RexLibrary.h"

#include <dlfcn.h>

namespace zeq
{

// Stored in entries only once every pointer is resolved, so the forwarding methods test the table
// itself and not the single pointers.
struct SharedRexLibrary::EntryPoints
{
    using Open = int32_t (*)();
    using Close = void (*)();
    using Create = int32_t (*)(RexHandle*, const void*, int32_t, void*, void*);
    using Delete = void (*)(RexHandle*);
    using GetInfo = int32_t (*)(RexHandle, int32_t, RexInfo*);
    using GetSliceInfo = int32_t (*)(RexHandle, int32_t, int32_t, RexSliceInfo*);
    using RenderSlice = int32_t (*)(RexHandle, int32_t, int32_t, float**);

    Open open = nullptr;
    Close close = nullptr;
    Create create = nullptr;
    Delete destroy = nullptr;
    GetInfo getInfo = nullptr;
    GetSliceInfo getSliceInfo = nullptr;
    RenderSlice renderSlice = nullptr;
};

SharedRexLibrary::SharedRexLibrary(std::vector<std::string> n) : names(std::move(n)) {}

SharedRexLibrary::~SharedRexLibrary()
{
    unload();
}

std::vector<std::string> SharedRexLibrary::defaultNames()
{
    return {"REX Shared Library Debugging.so", "REX Shared Library Testing.so", "REX Shared Library.so"};
}

bool SharedRexLibrary::load()
{
    if (module != nullptr)
        return true;
    for (const std::string& name : names)
    {
        // RTLD_NOW makes a module with unresolved symbols fail here instead of at a later call;
        // RTLD_LOCAL keeps names as general as "Open" and "Close" out of the lookup of other
        // modules.
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            continue;
        auto points = std::make_unique<EntryPoints>();
        points->open = reinterpret_cast<EntryPoints::Open>(dlsym(handle, "Open"));
        points->close = reinterpret_cast<EntryPoints::Close>(dlsym(handle, "Close"));
        points->create = reinterpret_cast<EntryPoints::Create>(dlsym(handle, "REXCreate"));
        points->destroy = reinterpret_cast<EntryPoints::Delete>(dlsym(handle, "REXDelete"));
        points->getInfo = reinterpret_cast<EntryPoints::GetInfo>(dlsym(handle, "REXGetInfo"));
        points->getSliceInfo = reinterpret_cast<EntryPoints::GetSliceInfo>(dlsym(handle, "REXGetSliceInfo"));
        points->renderSlice = reinterpret_cast<EntryPoints::RenderSlice>(dlsym(handle, "REXRenderSlice"));
        const bool complete = points->open && points->close && points->create && points->destroy &&
                              points->getInfo && points->getSliceInfo && points->renderSlice;
        // The test for completeness comes first, so open is not called through a null pointer. A
        // rejected module is unmapped and the next name is tried.
        if (!complete || points->open() != 1)
        {
            dlclose(handle);
            continue;
        }
        module = handle;
        entries = std::move(points);
        return true;
    }
    return false;
}

void SharedRexLibrary::unload()
{
    if (module == nullptr)
        return;
    // The order matters: close is code inside the module, so it must run before dlclose unmaps it.
    entries->close();
    entries.reset();
    dlclose(module);
    module = nullptr;
}

int32_t SharedRexLibrary::create(RexHandle* handle, const void* bytes, int32_t byteCount)
{
    return entries ? entries->create(handle, bytes, byteCount, nullptr, nullptr) : 0;
}

int32_t SharedRexLibrary::getInfo(RexHandle handle, int32_t infoSize, RexInfo* info)
{
    return entries ? entries->getInfo(handle, infoSize, info) : 0;
}

int32_t SharedRexLibrary::getSliceInfo(RexHandle handle, int32_t slice, int32_t infoSize, RexSliceInfo* info)
{
    return entries ? entries->getSliceInfo(handle, slice, infoSize, info) : 0;
}

int32_t SharedRexLibrary::renderSlice(RexHandle handle, int32_t slice, int32_t frameCount, float* outputs[2])
{
    return entries ? entries->renderSlice(handle, slice, frameCount, outputs) : 0;
}

void SharedRexLibrary::destroy(RexHandle* handle)
{
    // Without a loaded library the handle is still nulled, so the caller ends with a null handle
    // in both builds of its cleanup path.
    if (entries)
        entries->destroy(handle);
    else if (handle != nullptr)
        *handle = nullptr;
}

namespace rex
{
namespace
{
struct Use
{
    CriticalSection section;
    std::unique_ptr<RexLibrary> library = std::make_unique<SharedRexLibrary>();
    int references = 0;
};

Use& use()
{
    static Use u;
    return u;
}
// The lock that serialises every call into the library is made while the module loads, whether
// or not the library is ever found; it goes at unload.
[[maybe_unused]] const bool lockAtLoad = (use(), true);
} // namespace

CriticalSection& lock()
{
    return use().section;
}

RexLibrary& library()
{
    return *use().library;
}

bool acquire()
{
    Use& u = use();
    ScopedCriticalSection l(u.section);
    // Only the first reference loads. A failed load leaves the count at 0, so the next acquire
    // tries again.
    if (u.references == 0 && !u.library->load())
        return false;
    ++u.references;
    return true;
}

void release()
{
    Use& u = use();
    ScopedCriticalSection l(u.section);
    // Keeps a surplus release, such as one that follows the reset in setLibrary, from taking the
    // count below 0.
    if (u.references == 0)
        return;
    if (--u.references == 0)
        u.library->unload();
}

bool isAvailable()
{
    ScopedCriticalSection l(lock());
    // With no other reference held, this loads and unloads the whole library on each call.
    if (!acquire())
        return false;
    release();
    return true;
}

void setLibrary(std::unique_ptr<RexLibrary> replacement)
{
    Use& u = use();
    ScopedCriticalSection l(u.section);
    // The old library is unloaded before it is replaced, and the count restarts at 0 so that the
    // next acquire loads the new one.
    if (u.references != 0)
        u.library->unload();
    u.references = 0;
    u.library = replacement ? std::move(replacement) : std::make_unique<SharedRexLibrary>();
}
} // namespace rex

} // namespace zeq
