#pragma once

// The folder a fuzz target writes its per-input files into ("zeq-fuzz-<target>-<process id>" in
// the shared-memory file system where there is one, so that no input waits for the disk, else in
// the system's temporary folder): removed when the process exits, and by the target's next run
// when a crash left it (a crash ends the process without its exit handlers). Failures found by the
// harness itself go through fail(), which removes the folder before the abort.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace zeq::fuzz
{

namespace detail
{
inline std::filesystem::path& scratchPath()
{
    static std::filesystem::path path;
    return path;
}

inline void removeScratch()
{
    std::error_code error;
    if (!scratchPath().empty())
        std::filesystem::remove_all(scratchPath(), error);
}

// Folders of earlier runs of this target whose process is gone.
inline void removeLeftovers(const std::filesystem::path& temp, const std::string& prefix)
{
    std::error_code error;
    std::filesystem::directory_iterator it(temp, error), end;
    for (; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        char* rest = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &rest, 10);
        if (pid > 0 && rest != nullptr && *rest == '\0' && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}
} // namespace detail

// Made on the first call (the name is that of the target); the same folder afterwards.
inline const std::filesystem::path& scratchFolder(const std::string& target)
{
    std::filesystem::path& path = detail::scratchPath();
    if (!path.empty())
        return path;
    std::error_code error;
    std::filesystem::path temp = "/dev/shm";
    if (!std::filesystem::is_directory(temp, error) || ::access(temp.c_str(), W_OK) != 0)
    {
        temp = std::filesystem::temp_directory_path(error);
        if (error)
            temp = "/tmp";
    }
    const std::string prefix = "zeq-fuzz-" + target + "-";
    detail::removeLeftovers(temp, prefix);
    path = temp / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(path, error);
    std::atexit(detail::removeScratch);
    return path;
}

// A file in the scratch folder (made by an earlier scratchFolder call).
inline std::string scratchFile(const std::string& name)
{
    return (detail::scratchPath() / name).string();
}

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz target: %s\n", what);
    detail::removeScratch();
    std::abort();
}

} // namespace zeq::fuzz
