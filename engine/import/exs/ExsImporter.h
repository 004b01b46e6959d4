#pragma once

#include "utils/files/Path.h"

namespace zeq
{

class ElementLoadListener;
class Program;

// An EXS sampler instrument (chunks of fixed-layout records, either byte order) as a detached
// Program: one Layer per group, one Keygroup with a sample player and two envelopes per zone, an
// optional ladder filter, the pitch-bend and amplitude connections. Samples no longer where the
// file says are looked for below a folder whose name ends in "Samples" above the instrument.
// Null when the file does not open, its header is refused or it is cut inside a chunk signature;
// nothing is reported. streaming is not used.
Program* importExs(const Path& path, bool streaming, ElementLoadListener* listener);

} // namespace zeq
