#pragma once

#include <cstddef>

namespace zeq
{

// The deliverable's resource ZIP, linked into the module as bytes. Each deliverable registers its
// bytes once (before its first plug-in object mounts "Resource"); the bytes are never copied, so
// they must stay alive for the life of the module.
void registerEmbeddedResource(const void* data, std::size_t size);

struct EmbeddedResourceBytes
{
    const void* data = nullptr;
    std::size_t size = 0;
};
// What was registered; no data when nothing was.
EmbeddedResourceBytes embeddedResource();

} // namespace zeq
