#pragma once

#include "utils/files/Path.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

class Element;
class ElementLoadListener;
class Program;
class Volume;

// Whether the volumes' load hands ".sfz" and ".exs" files to their importers. Off at start; no
// product turns it on, so those files take the general way (and plain SFZ text loads as nothing).
extern std::atomic<bool> foreignProgramImportEnabled;

// The most a program package's first entry may deliver: element XML of a large program stays far
// below it, and an entry that states or gives more is refused before it is held in memory.
constexpr int64_t maxPackagedElementXmlBytes = int64_t{32} << 20;

// The load that every volume runs unless it has its own: the readers tried in order (the SFZ and
// EXS importers while enabled, Tollic programs, legacy multis and presets, a sample file as a
// program), then a ZIP package's first entry (which replaces whatever an earlier reader made), then
// plain element XML. The result gets the file as its program path and its display name (the file
// name, without the extension only for ".zeqwp", ".tlp", ".Tlp" and ".zeqp") and is not modified.
// Null when nothing accepts the file; nothing is reported. Only allocation failures propagate.
Element* loadElementByFileType(Volume& volume, const Path& pathInVolume, bool streaming,
                               ElementLoadListener* listener);

// A program that plays one sample file: a Layer "Layer" with a Keygroup "ZozuDoz" whose only
// oscillator is a slice player (the file carries slice data, or a meter and no stretch analysis)
// or else a stretch player, with pitch bend over two semitones and the default amplitude envelope.
// Null when no sample reader opens the file.
Program* loadSampleAsProgram(const Path& path);

// Makes loadElementByFileType the load of every volume. Done when the import module is linked;
// repeating it does no harm.
void installElementFileLoader();

} // namespace zeq
