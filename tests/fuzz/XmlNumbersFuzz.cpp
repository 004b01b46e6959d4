// The number readers of the element XML: any text parses or is refused, and a value read and
// written back reads as a value that is written the same way again (a saved state restores to
// itself).
#include "engine/elements/ElementXml.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at the first NUL
    if (const auto value = zeq::parseXmlFloat(text.c_str()); value && std::isfinite(*value))
    {
        // Eight significant digits: the first trip may round, the second must not.
        const auto once = zeq::parseXmlFloat(zeq::formatXmlFloat(*value).c_str());
        if (!once)
            std::abort();
        const auto twice = zeq::parseXmlFloat(zeq::formatXmlFloat(*once).c_str());
        if (!twice || std::memcmp(&*twice, &*once, sizeof(float)) != 0)
            std::abort();
    }
    if (const auto value = zeq::parseXmlInt(text.c_str()))
    {
        const auto again = zeq::parseXmlInt(zeq::formatXmlInt(*value).c_str());
        if (!again || *again != *value)
            std::abort();
    }
    return 0;
}
