#pragma once

#include <filesystem>

namespace zeq
{

// The file of the loaded module (shared library or executable) that holds this code; empty
// when it cannot be found.
std::filesystem::path getModuleFile();

} // namespace zeq
