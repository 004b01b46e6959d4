#pragma once

#include "utils/files/Path.h"

#include <cstdint>

namespace zeq
{

// How the texture and speaker menus move through sample files: the factory trees of the
// resource volume, and the folder of a file the user brought.

// Larger files are refused: a texture or response is loaded whole into memory.
constexpr std::int64_t maxSampleFileBytes = 64 * 1024 * 1024;

// "$Resource/resource/fir/" for the speaker responses, "$Resource/resource/noise/" for the
// textures.
Path sampleFactoryRoot(bool speaker);

// Whether file is at most maxSampleFileBytes long and opens as a sample.
bool canLoadSampleFile(const Path& file);

// The file a previous (or next) step from current lands on, a null Path when the step changes
// nothing. A file of the factory tree walks the whole tree (no wrap-around); any other file walks
// its own folder only; an empty current starts at the factory root. A landing file that cannot
// be loaded sends the step to the first file of the factory tree.
Path steppedSampleFile(const Path& current, const Path& factoryRoot, bool previous);

} // namespace zeq
