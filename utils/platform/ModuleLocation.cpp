#include "utils/platform/ModuleLocation.h"

#include <dlfcn.h>

#include <system_error>

namespace zeq
{

namespace
{
// Any symbol of this module will do; a function of our own avoids resolving to a library.
void moduleAnchor() {}
} // namespace

std::filesystem::path getModuleFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] != '\0')
    {
        std::error_code ec;
        auto p = std::filesystem::weakly_canonical(info.dli_fname, ec);
        if (!ec)
            return p;
        return std::filesystem::path(info.dli_fname);
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

} // namespace zeq
