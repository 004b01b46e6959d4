#pragma once

#include "utils/files/Path.h"

namespace zeq
{

class ElementLoadListener;
class InputStream;
class Program;
class ZEQ1MultiInfo;

// Reads the multi file at path (format version 3) and builds its Program; sample names resolve
// against sampleBase. Null when the file does not open or the multi is refused.
Program* importLegacyMulti(const Path& path, bool streaming, const Path& sampleBase, ElementLoadListener* listener);

// Reads one multi from the stream's position and builds its Program (owned by the caller); null
// when the multi is refused. version: 3 for a multi file, the bank's version inside a bank.
Program* buildProgramFromLegacyMulti(const Path& programPath, InputStream& stream, bool streaming, int version,
                                     const Path& sampleBase, ElementLoadListener* listener);

// Builds the Program of a multi already read.
Program* buildProgramFromLegacyMulti(const Path& programPath, const ZEQ1MultiInfo& multi, bool streaming, int version,
                                     const Path& sampleBase, ElementLoadListener* listener);

} // namespace zeq
