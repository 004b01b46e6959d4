#pragma once

#include "utils/files/Path.h"

#include <memory>
#include <utility>
#include <vector>

namespace zeq
{

class ElementLoadListener;
class Error;
class Program;

// An SFZ text file as a detached Program: one Layer per group, one Keygroup per region, and
// "Layer Rules" for groups that choose by controller 64 or cycle. Null when the file does not open
// or a header is malformed or names a section other than global, group, region and control; nothing
// is reported. The listener, when given, hears of each keygroup once it is in its layer. streaming
// is not used.
//
// Directive lines ("#include", "#define") are not followed: the Program built from the rest
// reports so, naming the first of them, through its error channel (the record reaches the engine
// once the Program is in its tree). A file with such lines that yields no region is refused: null,
// and the same record goes to refusal when it is given.
Program* importSfz(const Path& path, bool streaming, ElementLoadListener* listener,
                   std::unique_ptr<Error>* refusal = nullptr);

// The title of the record an import reports about lines it does not follow.
extern const char* const sfzUnfollowedLinesTitle;

// The value of the opcode whose '=' is at equals in line: up to the blanks before the next
// opcode's name, or the rest of the line. Values keep inner blanks and are not unquoted.
String extractSfzValue(const String& line, std::size_t equals);

// Every opcode of one line in the order written, one per '=' (names run back to the nearest blank
// or tab, so a header glued to its first opcode is part of that opcode's name).
std::vector<std::pair<String, String>> splitSfzOpcodes(const String& line);

} // namespace zeq
