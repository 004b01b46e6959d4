#pragma once

#include "utils/files/Path.h"

namespace zeq
{

// The factory preset folders inside the resource archive.
inline constexpr const char* factoryPresetFolder = "$Resource/resource/presets";
inline constexpr const char* factoryTapePresetFolder = "$Resource/resource/tapepresets";

// The user's documents folder as an engine path ('/' separators).
Path userDocumentsFolder();

// "<documents>/ZEQ/<product>/User Presets/", or ".../Tape User Presets/" for tape presets.
Path userPresetFolder(const char* product, bool tape);

// Creates the folder with its missing parents when it does not exist yet.
bool ensureFolderExists(const Path& folder);

// The first preset file of a tree in preset order: each folder's entries sorted, the first
// file with exactly the extension or the first one found inside a sub-folder. Empty when none.
Path firstPresetFile(const Path& folder, const String& extension);

// The preset to load when stepping from current: inside the factory tree when current lies
// there, else inside the user tree when it lies there, the next (or previous) file with exactly
// the extension, folders before files; empty at either end (no wrap-around). From anywhere else
// (no preset, the defaults, a file from elsewhere) the first factory preset, else the first user
// preset, whichever the direction.
Path adjacentPresetFile(const Path& current, const Path& factoryFolder, const Path& userFolder,
                        const String& extension, bool backwards);

} // namespace zeq
