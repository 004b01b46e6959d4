/*
 * Turns a stored path into display text, handling the empty value before a path is built.
 */
#include "products/Savrin/editor/FilenameFormatter.h"

#include "utils/files/Path.h"

namespace zeq
{

String FilenameFormatter::formatString(const Element*, const String& value)
{
    if (value.isEmpty())
        return String("None");
    return Path(value).fileNameWithoutExtension();
}

} // namespace zeq
