#pragma once

#include "engine/import/legacy/LegacyBankRecords.h"

namespace zeq
{

class ElementLoadListener;
class Program;

// Reads a legacy preset file ("mult", format version 5) and builds its Program; null when the file
// does not open or is no preset.
Program* readLegacyBankProgram(const Path& path, bool streaming, ElementLoadListener* listener);

// The Program of a legacy preset read from programPath (owned by the caller; never null while the
// synth containers are registered). The listener hears of every element made.
Program* buildProgramFromLegacyPreset(const Path& programPath, const PresetInfo& preset, bool streaming,
                                      ElementLoadListener* listener);

} // namespace zeq
