#pragma once

#include "utils/text/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

// RFC 4648 base64 with '=' padding and no line breaks; no input gives a null String.
String base64Encode(const void* data, size_t size);

// Appends the decoded bytes to `out` (which is not cleared) and returns the
// length of `text`. Never rejects input: a short last group reads as padded
// with '=', bytes outside the alphabet contribute all-one bits.
unsigned base64Decode(const String& text, std::vector<uint8_t>& out);

} // namespace zeq
