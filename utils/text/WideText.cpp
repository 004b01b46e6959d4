/*
 * Converts text between the stored byte string and zero-terminated UTF-16. Going out, the bytes
 * are read as UTF-8 by a hand-written decoder or, on request, as code page 932 through iconv, and
 * the units are copied into a shared array; coming in, UTF-16 is always written as UTF-8. Bad
 * input is treated differently on the two outgoing paths: the UTF-8 decoder substitutes and
 * carries on, while the iconv path gives up and yields a default-constructed array.
 */
#include "utils/text/String.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace zeq
{

namespace
{

constexpr char16_t replacementChar = 0xFFFD;

// Malformed sequences become U+FFFD, as the platform converters do.
std::u16string utf8ToUtf16(const unsigned char* s, size_t n)
{
    std::u16string out;
    // n units are enough: one to three bytes give one unit, and four bytes give two.
    out.reserve(n);
    size_t i = 0;
    while (i < n)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        unsigned need = 0;
        uint32_t cp = 0;
        uint32_t minimum = 0;
        if (c >= 0xC2 && c <= 0xDF)
        {
            need = 1;
            cp = c & 0x1F;
            minimum = 0x80;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            need = 2;
            cp = c & 0x0F;
            minimum = 0x800;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            need = 3;
            cp = c & 0x07;
            minimum = 0x10000;
        }
        else
        {
            out.push_back(replacementChar);
            ++i;
            continue;
        }
        // Stops at the first byte that is not a continuation and leaves k on it, so that it is
        // decoded afresh: E2 41 gives one U+FFFD and then 'A'. A good run such as E2 82 AC builds
        // 0x2, 0x82, 0x20AC.
        size_t k = 1;
        for (; k <= need && i + k < n; ++k)
        {
            const unsigned t = s[i + k];
            if ((t & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (t & 0x3F);
        }
        // A short sequence leaves k at or below need. The minimum refuses overlong forms, such as
        // E0 80 80 for 0.
        if (k <= need || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out.push_back(replacementChar);
            i += k; // skip the lead byte and the continuation bytes read
            continue;
        }
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += need + 1;
    }
    return out;
}

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
    {
        out.push_back(static_cast<char>(cp));
    }
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const char16_t* s)
{
    std::string out;
    for (size_t i = 0; s[i] != 0; ++i)
    {
        const uint32_t c = s[i];
        // Looking one unit ahead stays inside the text: at worst it reads the terminator, which is
        // no low surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        {
            appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(s[i + 1]) - 0xDC00));
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            appendUtf8(out, replacementChar);
        }
        else
        {
            appendUtf8(out, c);
        }
    }
    return out;
}

SharedWideCharArray makeWide(const std::u16string& text)
{
    // The extra unit is for the terminator, which the length passed on leaves out.
    std::shared_ptr<char16_t[]> data(new char16_t[text.size() + 1]);
    std::memcpy(data.get(), text.data(), text.size() * sizeof(char16_t));
    data[text.size()] = 0;
    return SharedWideCharArray(std::move(data), text.size());
}

// Code page 932 through iconv; a malformed byte sequence fails the whole conversion.
bool shiftJisToUtf16(const char* text, size_t n, std::u16string& out)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // One call must convert everything, because a full buffer counts as failure below; hence four
    // bytes per input byte plus a margin.
    std::string buffer(n * 4 + 16, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = n;
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0)
        return false;
    const size_t bytes = buffer.size() - outLeft;
    out.resize(bytes / 2);
    // Joins the bytes low first, as UTF-16LE lays them out, whatever the host's byte order: 42 30
    // becomes 0x3042.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(buffer[2 * i]) |
                                       (static_cast<unsigned char>(buffer[2 * i + 1]) << 8));
    return true;
}

} // namespace

String String::fromWide(const char16_t* text, TextEncoding /*encoding: ANSI is UTF-8 here*/)
{
    if (text == nullptr)
        return String();
    return String(new std::string(utf16ToUtf8(text)));
}

SharedWideCharArray String::toWide(TextEncoding encoding) const
{
    const char* s = c_str();
    // The length comes from the terminator, so bytes after an embedded zero are not converted.
    const size_t n = std::strlen(s);
    if (encoding == TextEncoding::ShiftJis)
    {
        std::u16string out;
        if (!shiftJisToUtf16(s, n, out))
            return SharedWideCharArray();
        return makeWide(out);
    }
    return makeWide(utf8ToUtf16(reinterpret_cast<const unsigned char*>(s), n));
}

} // namespace zeq
