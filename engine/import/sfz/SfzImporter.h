#pragma once

#include "utils/files/Path.h"

#include <utility>
#include <vector>

namespace zeq
{

class ElementLoadListener;
class Program;

// An SFZ text file as a detached Program: one Layer per group, one Keygroup per region, and
// "Layer Rules" for groups that choose by controller 64 or cycle. Null when the file does not open
// or a header is malformed or names a section other than global, group, region and control; nothing
// is reported. The listener, when given, hears of each keygroup once it is in its layer. streaming
// is not used.
Program* importSfz(const Path& path, bool streaming, ElementLoadListener* listener);

// The value of the opcode whose '=' is at equals in line: up to the blanks before the next
// opcode's name, or the rest of the line. Values keep inner blanks and are not unquoted.
String extractSfzValue(const String& line, std::size_t equals);

// Every opcode of one line in the order written, one per '=' (names run back to the nearest blank
// or tab, so a header glued to its first opcode is part of that opcode's name).
std::vector<std::pair<String, String>> splitSfzOpcodes(const String& line);

} // namespace zeq
