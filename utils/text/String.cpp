/*
 * Builds, compares, searches, slices and edits byte strings whose text sits in a reference-counted
 * holder. An edit never writes into the current text: it assembles a new one, or adopts another
 * String's holder, and then swaps the pointer, so other Strings sharing the old text keep it. Two
 * views of the text coexist. length(), slicing, appending and splitting count every byte, while
 * ordering, equality, hashing, case conversion and replaceChar() read through c_str() and end at
 * the first NUL. Null and empty differ as results, so each slicing or editing method has its own
 * rule for which of them it returns.
 */
#include "utils/text/String.h"

#include "utils/text/CharClass.h"

#include <algorithm>
#include <cstring>

namespace zeq
{

namespace
{

// Takes an rvalue so that a freshly built text moves into the holder without a second copy of its
// bytes.
String::Holder makeHolder(std::string&& s)
{
    return std::make_shared<std::string>(std::move(s));
}

} // namespace

String::String(const char* s)
{
    // A null pointer leaves the String null, whereas "" gives a non-null empty text.
    if (s != nullptr)
        text_ = makeHolder(std::string(s));
}

// With stopAtNul false exactly maxLength bytes are copied, embedded NULs included, so the buffer
// must be that long. The first byte is read even when maxLength is 0.
String::String(const char* s, unsigned maxLength, bool stopAtNul)
{
    if (s == nullptr)
        return;
    // A leading NUL gives an empty text in both modes, so a zero-filled buffer never turns into a
    // String of NUL bytes.
    if (s[0] == '\0')
    {
        text_ = makeHolder(std::string());
        return;
    }
    size_t n = maxLength;
    if (stopAtNul)
    {
        // memchr looks at no more than maxLength bytes, so the buffer needs no terminator. Without
        // a NUL in that range, all maxLength bytes are taken.
        const void* nul = std::memchr(s, 0, maxLength);
        if (nul != nullptr)
            n = static_cast<size_t>(static_cast<const char*>(nul) - s);
    }
    text_ = makeHolder(std::string(s, n));
}

// The holder will delete the pointer, so it must come from new and have no other owner.
String::String(std::string* heapText)
{
    if (heapText != nullptr)
        text_ = Holder(heapText);
}

String::String(std::string_view bytes) : text_(makeHolder(std::string(bytes))) {}

String::String(const std::string& bytes) : text_(makeHolder(std::string(bytes))) {}

// Assignment only shares the holder. When both sides already share one text, the reference count
// is left untouched.
String& String::operator=(const String& other) noexcept
{
    if (this != &other && text_ != other.text_)
        text_ = other.text_;
    return *this;
}

// Leaves the source null; the self-check keeps a String moved onto itself from losing its text.
String& String::operator=(String&& other) noexcept
{
    if (this != &other)
        text_ = std::move(other.text_);
    return *this;
}

void String::fromCString(const char* s)
{
    *this = String(s);
}

// Drops this String's share of the old text and owns the new pointer from here on; null makes the
// String null.
void String::setHolder(std::string* heapText)
{
    text_ = heapText != nullptr ? Holder(heapText) : Holder();
}

// Copies the text even when nobody else shares it, so pointers taken earlier from rawData() or
// c_str() must be fetched again. An index past the end grows the text with NULs: "ab" with index 4
// becomes 5 bytes long.
void String::ensureWritable(unsigned index)
{
    std::string copy = text_ ? *text_ : std::string();
    if (static_cast<size_t>(index) >= copy.size())
        copy.resize(static_cast<size_t>(index) + 1, '\0');
    text_ = makeHolder(std::move(copy));
}

// --- comparison ----------------------------------------------------------------------------------

bool String::operator==(const String& other) const noexcept
{
    // The holder test is a shortcut that also covers two nulls. Otherwise bytes after the first
    // NUL are ignored, and null equals "".
    return text_ == other.text_ || std::strcmp(c_str(), other.c_str()) == 0;
}

// A null pointer equals nothing, not even a null String; the ordering overloads for const char*
// likewise answer false for it.
bool String::operator==(const char* other) const noexcept
{
    return other != nullptr && std::strcmp(c_str(), other) == 0;
}

// Plain byte order, cut at the first NUL just as in operator==, so two Strings that compare equal
// are never ordered before one another.
bool String::operator<(const String& other) const noexcept
{
    return std::strcmp(c_str(), other.c_str()) < 0;
}

bool String::operator<(const char* other) const noexcept
{
    return other != nullptr && std::strcmp(c_str(), other) < 0;
}

bool String::operator<=(const String& other) const noexcept
{
    return std::strcmp(c_str(), other.c_str()) <= 0;
}

bool String::operator<=(const char* other) const noexcept
{
    return other != nullptr && std::strcmp(c_str(), other) <= 0;
}

// Sorts by natural order and can therefore rank texts differently from operator<. Do not mix the
// two on one sorted sequence.
int String::compare(const String& other, bool caseSensitive) const noexcept
{
    if (text_ != nullptr && text_ == other.text_)
        return 0;
    return text::naturalCompare(c_str(), other.c_str(), caseSensitive);
}

bool String::startsWith(const String& prefix, bool caseSensitive) const noexcept
{
    const unsigned n = prefix.length();
    if (n > length())
        return false;
    // Reached with a null only when the prefix has length 0, which matches everything. It also
    // guards the two dereferences below.
    if (isNull() || prefix.isNull())
        return true;
    const char* a = text_->data();
    const char* b = prefix.text_->data();
    for (unsigned i = 0; i < n; ++i)
        if (!text::bytesEqual(a[i], b[i], caseSensitive))
            return false;
    return true;
}

bool String::endsWith(const String& suffix, bool caseSensitive) const noexcept
{
    const unsigned n = suffix.length();
    if (n > length())
        return false;
    if (isNull() || suffix.isNull())
        return true;
    // Lines the suffix up with the tail: for "file.wav" and ".wav" the comparison starts at byte 8
    // - 4 = 4. The length test above keeps this subtraction from wrapping.
    const char* a = text_->data() + (length() - n);
    const char* b = suffix.text_->data();
    for (unsigned i = 0; i < n; ++i)
        if (!text::bytesEqual(a[i], b[i], caseSensitive))
            return false;
    return true;
}

size_t String::hash() const noexcept
{
    // FNV-1a over the bytes up to the first NUL, like operator==.
    uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are read as unsigned so that values from 0x80 up are not sign-extended into the hash.
    // Null and "" run no round and hash alike, as their equality requires.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(c_str()); *p != 0; ++p)
    {
        h ^= *p;
        h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
}

// --- search --------------------------------------------------------------------------------------

std::optional<unsigned> String::indexOfChar(char c, unsigned from, bool caseSensitive) const
{
    const unsigned n = length();
    // Also catches null and empty texts, whose length is 0, before text_ is dereferenced.
    if (from >= n)
        return std::nullopt;
    const char* d = text_->data();
    for (unsigned i = from; i < n; ++i)
        if (text::bytesEqual(d[i], c, caseSensitive))
            return i;
    return std::nullopt;
}

std::optional<unsigned> String::indexOf(const char* needle, unsigned from, bool caseSensitive) const
{
    const unsigned n = length();
    if (from >= n)
        return std::nullopt;
    // An empty needle is found at the start position, but only inside the text: searching an empty
    // String for "" still finds nothing.
    if (needle == nullptr || needle[0] == '\0')
        return from;
    const char* hit = nullptr;
    const char* base = nullptr;
    // Declared outside the branch because base and hit point into it until the offset is computed
    // below.
    std::string lowered;
    if (caseSensitive)
    {
        base = text_->c_str();
        hit = std::strstr(base + from, needle);
    }
    else
    {
        // Lowering replaces bytes one for one, so an offset in the lowered copy is valid in the
        // original: "db" in "Gain dB" is found at 5.
        const String hay = toLowerCase();
        const String pat = String(needle).toLowerCase();
        lowered = hay.toStdString();
        base = lowered.c_str();
        // toLowerCase() cuts at the first NUL, so the copy can be shorter than length() and the
        // start has to be checked again.
        if (from >= lowered.size())
            return std::nullopt;
        hit = std::strstr(base + from, pat.c_str());
    }
    if (hit == nullptr)
        return std::nullopt;
    const auto pos = static_cast<unsigned>(hit - base);
    if (pos >= n)
        return std::nullopt;
    return pos;
}

std::optional<unsigned> String::lastIndexOfChar(char c, std::optional<unsigned> from,
                                                bool caseSensitive) const
{
    const unsigned n = length();
    if (n == 0)
        return std::nullopt;
    // Without a start the search begins at the last byte. A start beyond the text finds nothing;
    // it is not clamped.
    const unsigned start = from.value_or(n - 1);
    if (start >= n)
        return std::nullopt;
    const char* d = text_->data();
    // Testing before the decrement visits start down to 0 and ends without the unsigned index
    // wrapping inside the body.
    for (unsigned i = start + 1; i-- > 0;)
        if (text::bytesEqual(d[i], c, caseSensitive))
            return i;
    return std::nullopt;
}

// --- substrings ----------------------------------------------------------------------------------

String String::left(unsigned n) const
{
    if (isNull())
        return String();
    return String(makeHolder(text_->substr(0, std::min(n, length()))));
}

String String::right(unsigned n) const
{
    if (isNull())
        return String();
    const unsigned len = length();
    const unsigned k = std::min(n, len);
    return String(makeHolder(text_->substr(len - k, k)));
}

// A position at or past the end gives null, while a count of 0 inside the text gives a non-null
// empty String. Callers that test isNull() depend on this difference.
String String::mid(unsigned pos, std::optional<unsigned> count) const
{
    const unsigned len = length();
    if (isNull() || pos >= len)
        return String();
    const unsigned avail = len - pos;
    const unsigned k = count ? std::min(*count, avail) : avail;
    return String(makeHolder(text_->substr(pos, k)));
}

// "a/b/c" with '/' gives "b/c". The result is null when the separator is missing, and also when it
// is the last byte and is not included.
String String::sectionAfterFirst(char c, bool includeSeparator) const
{
    const auto p = indexOfChar(c);
    if (!p)
        return String();
    return mid(includeSeparator ? *p : *p + 1);
}

// "a/b/c" with '/' gives "c". Unlike sectionAfterFirst(), a missing separator returns the whole
// text.
String String::sectionAfterLast(char c, bool includeSeparator) const
{
    const auto p = lastIndexOfChar(c);
    if (!p)
        return *this;
    return mid(includeSeparator ? *p : *p + 1);
}

// --- editing in place ----------------------------------------------------------------------------

String& String::append(const String& other)
{
    // Appending an empty text changes nothing, so a null String stays null even when "" is
    // appended.
    if (other.isEmpty())
        return *this;
    // Nothing to keep here, so the other text is shared instead of copied.
    if (isEmpty())
    {
        text_ = other.text_;
        return *this;
    }
    // Joined in a separate buffer so that appending a String to itself reads an intact source.
    std::string joined;
    joined.reserve(static_cast<size_t>(length()) + other.length());
    joined.append(*text_).append(*other.text_);
    text_ = makeHolder(std::move(joined));
    return *this;
}

String& String::insert(unsigned pos, const String& other)
{
    // A position past the end appends; no padding is inserted.
    if (pos >= length())
        return append(other);
    // The result is complete before this String is replaced, so `other` may be this very String.
    String result = left(pos);
    result.append(other);
    result.append(mid(pos));
    *this = std::move(result);
    return *this;
}

String& String::remove(unsigned pos, std::optional<unsigned> count)
{
    const unsigned len = length();
    if (isNull() || pos >= len || (count && *count == 0))
        return *this;
    // The sum is taken in 64 bits because pos + count can wrap in 32, which would make a huge
    // count look small.
    if (!count || static_cast<uint64_t>(pos) + *count >= len)
    {
        *this = left(pos);
        return *this;
    }
    // Keeps both sides of the gap: "abcdef" with pos 1 and count 2 joins "a" and "def" into
    // "adef".
    std::string s = text_->substr(0, pos);
    s.append(*text_, static_cast<size_t>(pos) + *count, std::string::npos);
    text_ = makeHolder(std::move(s));
    return *this;
}

// Only ever shortens; a larger n, or a null String, is left as it is.
void String::truncateInPlace(unsigned n)
{
    if (n < length())
        text_ = makeHolder(text_->substr(0, n));
}

// Always leaves a non-null text. Growth adds NULs that length() counts but comparisons do not see.
void String::resize(unsigned n)
{
    std::string s = text_ ? *text_ : std::string();
    s.resize(n, '\0');
    text_ = makeHolder(std::move(s));
}

// --- new Strings ---------------------------------------------------------------------------------

String operator+(const String& a, const String& b)
{
    String r(a);
    r.append(b);
    return r;
}

String String::toLowerCase() const
{
    // Null stays null. The copy through c_str() drops everything from the first NUL on.
    if (isNull())
        return String();
    std::string s(c_str());
    for (char& ch : s)
        ch = text::asciiLower(ch);
    return String(makeHolder(std::move(s)));
}

String String::toUpperCase() const
{
    if (isEmpty())
        return *this;
    std::string s(c_str());
    for (char& ch : s)
        ch = text::asciiUpper(ch);
    return String(makeHolder(std::move(s)));
}

String String::trimmed() const
{
    if (isEmpty())
        return *this;
    const std::string& s = *text_;
    // Nothing to trim, so the same text is shared and no new one is made. The empty test above
    // makes front() and back() valid.
    if (!text::isSpace(s.front()) && !text::isSpace(s.back()))
        return *this;
    size_t b = 0;
    size_t e = s.size();
    while (b < e && text::isSpace(s[b]))
        ++b;
    // Stops at b, so a text of white space only ends as a non-null empty String.
    while (e > b && text::isSpace(s[e - 1]))
        --e;
    return String(makeHolder(s.substr(b, e - b)));
}

String String::simplified() const
{
    if (isEmpty())
        return *this;
    const std::string& s = *text_;
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    // Each word is followed by one space if input remains, so " a  b " builds "a b " and the last
    // space is removed after the loop.
    while (i < n)
    {
        while (i < n && text::isSpace(s[i]))
            ++i;
        if (i >= n)
            break;
        while (i < n && !text::isSpace(s[i]))
            out.push_back(s[i++]);
        if (i < n)
            out.push_back(' ');
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return String(makeHolder(std::move(out)));
}

String String::replaceChar(char from, char to) const
{
    if (isNull())
        return String();
    std::string s(c_str());
    std::replace(s.begin(), s.end(), from, to);
    return String(makeHolder(std::move(s)));
}

// Scans left to right over the full length and never rescans inserted text: "aaa" with "aa"
// replaced by "b" gives "ba". The case flag is inverted here compared with the search methods.
String String::replace(const String& from, const String& to, bool ignoreCase) const
{
    if (isNull())
        return String();
    if (isEmpty())
        return String(makeHolder(std::string()));
    if (from.isEmpty())
        return *this;
    const std::string& s = *text_;
    const std::string& f = *from.text_;
    const size_t n = s.size();
    const size_t k = f.size();
    std::string out;
    out.reserve(n);
    size_t e = 0;
    while (e < n)
    {
        bool hit = false;
        if (e + k <= n)
        {
            hit = true;
            for (size_t i = 0; i < k; ++i)
            {
                if (!text::bytesEqual(s[e + i], f[i], !ignoreCase))
                {
                    hit = false;
                    break;
                }
            }
        }
        if (hit)
        {
            out.append(to.view());
            e += k;
        }
        else
        {
            out.push_back(s[e]);
            ++e;
        }
    }
    // Removing everything gives null, although an empty source gave a non-null empty String above.
    if (out.empty())
        return String();
    return String(makeHolder(std::move(out)));
}

// One part more than there are separators. `out` must not contain this String, since it is cleared
// before the text is read.
void String::split(char separator, std::vector<String>& out) const
{
    out.clear();
    std::vector<unsigned> positions;
    const unsigned n = length();
    for (unsigned i = 0; i < n; ++i)
        if ((*text_)[i] == separator)
            positions.push_back(i);
    if (positions.empty())
    {
        out.push_back(*this);
        return;
    }
    out.reserve(positions.size() + 1);
    out.push_back(left(positions.front()));
    for (size_t k = 0; k + 1 < positions.size(); ++k)
        out.push_back(mid(positions[k] + 1, positions[k + 1] - positions[k] - 1));
    // With a trailing separator this part is null, while empty parts elsewhere are non-null: ",a,"
    // gives "", "a" and null.
    out.push_back(mid(positions.back() + 1));
}

// Empty parts still get their separators, so "a", "" and "b" joined with "," give "a,,b". No parts
// at all give null.
String String::join(const std::vector<String>& parts, const String& separator)
{
    String result;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        result.append(parts[i]);
        if (i + 1 < parts.size())
            result.append(separator);
    }
    return result;
}

} // namespace zeq
