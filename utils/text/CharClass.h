#pragma once

// Byte classes shared by the text functions. Bytes are read as unsigned;
// nothing here depends on the process locale.

namespace zeq::text
{

// 0x09-0x0D, blank and the ISO 8859-1 no-break space.
inline bool isSpace(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0;
}

// The "C" locale's white space (no 0xA0), used by the natural comparison.
inline bool isCSpace(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x09 && u <= 0x0D) || u == 0x20;
}

inline bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

inline char asciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char asciiUpper(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool bytesEqual(char a, char b, bool caseSensitive) noexcept
{
    return caseSensitive ? a == b : asciiLower(a) == asciiLower(b);
}

// Letters and numbers of ISO 8859-1.
inline bool isLatin1AlphaNumeric(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        return true;
    if (u == 0xAA || u == 0xB2 || u == 0xB3 || u == 0xB5 || u == 0xB9 || u == 0xBA)
        return true;
    if (u >= 0xBC && u <= 0xBE)
        return true;
    return u >= 0xC0 && u != 0xD7 && u != 0xF7;
}

// Three-way natural comparison of two NUL-terminated texts.
int naturalCompare(const char* a, const char* b, bool caseSensitive) noexcept;

} // namespace zeq::text
