#pragma once

#include "utils/files/Path.h"

#include <vector>

namespace zeq
{

class Element;
class ElementLoadListener;
class Synth;

// A Tollic program file (XML, root "TollicProgram"): mounts the sound-bank containers its
// "NeededFS" children name (found in the "SoundBanksFolders" search folders when they moved) and
// reads its "Program" child as legacy element XML. Null for anything else.
Element* readTollicProgram(const Path& path, bool streaming, ElementLoadListener* listener);

// A Tollic bank file (a legacy performance): a Synth with one Part per performance part, its aux
// and insert effects, key switches, and each part's program found in its bank. Null when the file
// does not open or holds no performance.
Synth* readTollicBank(const Path& path);

// The folder in which a performance part's bank lives, from the performance file's path: the
// path climbs while its name carries the extension ".Tlb", then one folder more, and the bank's
// folder "<bankName>.Tlb" is taken there.
Path tollicBankFolder(const Path& performanceFile, const String& bankName);

// Looks for a file called name in folder and below it (a folder's own entries first, then its
// sub-folders in listing order); folders already visited through another link are skipped, so a
// link loop ends. Empty when not found.
Path findFileBelow(const Path& folder, const String& name);

} // namespace zeq
