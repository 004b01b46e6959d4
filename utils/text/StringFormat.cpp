#include "utils/text/CharClass.h"
#include "utils/text/String.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace zeq
{

namespace
{

constexpr const char* digitAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The parsers work in the "C" locale whatever the process locale is.
constexpr char runtimeDecimalPoint = '.';

// Hands a heap text to the public owning constructor, because the constructor taking a holder is
// private to String.
String fromStd(std::string&& s)
{
    return String(new std::string(std::move(s)));
}

// Pads with zeros and never cuts. It runs before the sign is added, so width counts digits only:
// -255 in radix 16 with width 4 gives "-00FF".
void applyWidth(std::string& digits, std::optional<unsigned> width)
{
    if (width && digits.size() < *width)
        digits.insert(0, *width - digits.size(), '0');
}

// Digits least significant first, then reversed.
template <typename U> std::string radixDigits(U magnitude, unsigned radix)
{
    std::string d;
    // The body runs at least once so that 0 yields "0". For 26 in radix 16 it pushes 'A', then
    // '1', and the reversal gives "1A".
    do
    {
        d.push_back(digitAlphabet[magnitude % radix]);
        magnitude /= radix;
    } while (magnitude != 0);
    return std::string(d.rbegin(), d.rend());
}

// Falls back to ten outside 2 to 36, which keeps the remainder within digitAlphabet and rules out
// a division by zero.
unsigned validRadix(int radix)
{
    return (radix < 2 || radix > 36) ? 10u : static_cast<unsigned>(radix);
}

String formatSigned32(int v, int radix, std::optional<unsigned> width)
{
    const bool negative = v < 0;
    // Negated as unsigned because the smallest int has no positive counterpart: -2147483648 gives
    // the magnitude 2147483648 without signed overflow.
    const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    std::string s = radixDigits(magnitude, validRadix(radix));
    applyWidth(s, width);
    if (negative)
        s.insert(s.begin(), '-');
    return fromStd(std::move(s));
}

String formatUnsigned32(uint32_t v, int radix, std::optional<unsigned> width)
{
    std::string s = radixDigits(v, validRadix(radix));
    applyWidth(s, width);
    return fromStd(std::move(s));
}

// 64-bit values honour only radix 16 (two's complement, no sign); every
// other radix is decimal.
String formatSigned64(int64_t v, int radix, std::optional<unsigned> width)
{
    if (radix == 16)
    {
        std::string s = radixDigits(static_cast<uint64_t>(v), 16u);
        applyWidth(s, width);
        return fromStd(std::move(s));
    }
    const bool negative = v < 0;
    // Same unsigned negation as in the 32-bit version, so the smallest int64_t is handled too.
    const uint64_t magnitude = negative ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string s = radixDigits(magnitude, 10u);
    applyWidth(s, width);
    if (negative)
        s.insert(s.begin(), '-');
    return fromStd(std::move(s));
}

String formatUnsigned64(uint64_t v, int radix, std::optional<unsigned> width)
{
    std::string s = radixDigits(v, radix == 16 ? 16u : 10u);
    applyWidth(s, width);
    return fromStd(std::move(s));
}

// printf-style "%.<precision><format>" output in the "C" locale.
std::string formatFloating(double v, int precision, std::optional<char> format)
{
    // An absent or unknown format letter means plain fixed notation.
    char letter = 'f';
    if (format)
    {
        switch (*format)
        {
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G':
            letter = *format;
            break;
        default:
            break;
        }
    }
    int digits = 6; // printf's default precision
    // -1 selects the default of 6. Other negative values, and those from 100 up, become 99, so a
    // precision of 100 prints fewer digits than asked for.
    if (precision != -1)
        digits = (precision < 0 || precision >= 100) ? 99 : precision;

    std::chars_format cf = std::chars_format::fixed;
    if (letter == 'e' || letter == 'E')
        cf = std::chars_format::scientific;
    else if (letter == 'g' || letter == 'G')
        cf = std::chars_format::general;

    // The longest fixed output has a sign, 309 integer digits, a point and 99 decimals, 410 bytes
    // in all, so the conversion fits.
    char buffer[1400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v, cf, digits);
    std::string s(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (s.size() > 1023)
        s.resize(1023);
    // std::to_chars writes lower case only, so the capital formats are converted here; this also
    // turns "inf" into "INF".
    if (letter == 'E' || letter == 'F' || letter == 'G')
        for (char& c : s)
            c = text::asciiUpper(c);
    return s;
}

// Swaps the point for the user's separator: "1234.5" with ',' becomes "1234,5".
String withSeparator(std::string&& s, char separator)
{
    if (separator != '.')
        for (char& c : s)
            if (c == '.')
                c = separator;
    if (separator != ',')
        for (char& c : s)
            if (c == ',')
                c = separator;
    // The text ends at its first NUL (a NUL separator cuts it there).
    const size_t nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return fromStd(std::move(s));
}

locale_t cLocale()
{
    // Created once, on first use, and kept for the life of the process, so callers must not free
    // it. The result may be null, which parseWholeDouble() handles.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The whole text must be one number.
bool parseWholeDouble(const String& text, double& out)
{
    if (text.isEmpty())
        return false;
    const char* begin = text.c_str();
    // An embedded NUL would end the parse early, so such a text is refused outright.
    if (std::strlen(begin) != text.length())
        return false;
    char* end = nullptr;
    double v = 0.0;
    const locale_t c = cLocale();
    if (c != static_cast<locale_t>(nullptr))
    {
        v = strtod_l(begin, &end, c);
    }
    else
    {
        const char* p = begin;
        // std::from_chars does not accept a leading '+', which strtod_l does, so it is skipped by
        // hand.
        if (*p == '+')
            ++p;
        const auto r = std::from_chars(p, begin + text.length(), v);
        if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
            return false;
        end = const_cast<char*>(r.ptr);
    }
    // Refuses leftovers and texts without a number: "1.5x" stops after 3 of 4 bytes. `out` is
    // written only on success.
    if (end != begin + text.length() || end == begin)
        return false;
    out = v;
    return true;
}

String replaceCharTrimmed(const String& s, char from, char to)
{
    return s.trimmed().replaceChar(from, to);
}

int digitValue(char c, int radix)
{
    // A radix below 2 has no valid digit, so parsing fails with it, whereas formatting falls back
    // to ten.
    if (radix < 2)
        return -1;
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'A' && c <= 'Z')
        v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z')
        v = c - 'a' + 10;
    return (v >= 0 && v < radix) ? v : -1;
}

// Sign, digits of the radix and trailing white space; the magnitude must fit `maximum`.
bool parseMagnitude(const String& source, int radix, bool allowMinus, uint64_t maximum, bool& negative,
                    uint64_t& magnitude)
{
    // Normalised first, so a decimal comma or full-width digits have already been mapped when the
    // sign and digits are read.
    const String text = source.toCLocaleNumberText();
    if (text.isEmpty())
        return false;
    const char* p = text.c_str();
    const char* end = p + text.length();
    while (p < end && text::isSpace(*p))
        ++p;
    negative = false;
    if (p < end && *p == '+')
        ++p;
    else if (allowMinus && p < end && *p == '-')
    {
        negative = true;
        ++p;
    }
    // At least one digit must follow the sign. This test also returns for a radix below 2, so the
    // division by r further down never sees zero.
    if (p >= end || digitValue(*p, radix) < 0)
        return false;
    uint64_t value = 0;
    const auto r = static_cast<uint64_t>(radix);
    for (; p < end; ++p)
    {
        const int d = digitValue(*p, radix);
        if (d < 0)
            break;
        // Tests for overflow before multiplying. With maximum 65535 and radix 10, after 6553 the
        // digit 5 passes since 65530 / 10 = 6553, but 6 fails since 65529 / 10 = 6552.
        if (value > (maximum - static_cast<uint64_t>(d)) / r)
            return false;
        value = value * r + static_cast<uint64_t>(d);
    }
    // Only white space may follow the digits, so "12ab" and "1.5" are refused in radix 10 and not
    // read as 12 and 1.
    for (; p < end; ++p)
        if (!text::isSpace(*p))
            return false;
    magnitude = value;
    return true;
}

// Reports the outcome through `ok` when the caller asked for it, and makes 0 the value of every
// failure.
template <typename T> T finish(bool* ok, bool success, T value)
{
    if (ok != nullptr)
        *ok = success;
    return success ? value : T(0);
}

// The magnitude is parsed against the unsigned range first, then held to the signed limit, which
// is one larger for negative numbers.
template <typename S> S parseSigned(const String& text, bool* ok, int radix)
{
    using U = std::make_unsigned_t<S>;
    // Cleared up front so that the early returns below already report failure.
    if (ok != nullptr)
        *ok = false;
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parseMagnitude(text, radix, true, std::numeric_limits<U>::max(), negative, magnitude))
        return 0;
    // For short the limit is 32767, or 32768 after a minus, so "-32768" is accepted and "32768" is
    // not.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<S>::max()) + (negative ? 1u : 0u);
    if (magnitude > limit)
        return 0;
    // Negated in the unsigned type, because the magnitude of the smallest value does not fit S.
    const S value = negative ? static_cast<S>(0 - static_cast<U>(magnitude)) : static_cast<S>(magnitude);
    return finish(ok, true, value);
}

// No minus is allowed, so even "-0" fails.
template <typename U> U parseUnsigned(const String& text, bool* ok, int radix)
{
    if (ok != nullptr)
        *ok = false;
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parseMagnitude(text, radix, false, std::numeric_limits<U>::max(), negative, magnitude))
        return 0;
    return finish(ok, true, static_cast<U>(magnitude));
}

} // namespace

// --- placeholders --------------------------------------------------------------------------------

String String::arg(const String& a) const
{
    const unsigned n = length();
    int best = -1;
    size_t at = 0;
    if (n > 1)
    {
        const std::string& s = *text_;
        // Stops one byte early because s[i + 1] is read; the length test above keeps null out of
        // the dereference.
        for (size_t i = 0; i + 1 < n; ++i)
        {
            if (s[i] == '%' && text::isDigit(s[i + 1]))
            {
                const int d = s[i + 1] - '0';
                // The strict comparison keeps the leftmost of equal digits.
                if (best < 0 || d < best)
                {
                    best = d;
                    at = i;
                }
            }
        }
    }
    if (best < 0)
    {
        // Without a placeholder the value is appended, so no argument is silently lost.
        String r(*this);
        r.append(a);
        return r;
    }
    std::string out;
    out.reserve(n + a.length());
    out.append(*text_, 0, at);
    out.append(a.view());
    // Skips the two bytes of the placeholder, '%' and its digit.
    out.append(*text_, at + 2, std::string::npos);
    return fromStd(std::move(out));
}

// A null pointer becomes a null String, so the placeholder is replaced by nothing.
String String::argCString(const char* a) const
{
    return arg(String(a));
}

String String::arg(char c) const
{
    // Given as a view of length 1 because a single char has no terminator behind it.
    return arg(String(std::string_view(&c, 1)));
}

String String::argInt(int v, int radix, std::optional<unsigned> width) const
{
    // Hexadecimal shows the bit pattern without a sign: -1 gives "FFFFFFFF", where number(-1, 16)
    // gives "-1".
    if (radix == 16)
        return arg(number(static_cast<unsigned>(v), 16, width));
    return arg(number(v, radix, width));
}

String String::argUInt(unsigned v, int radix, std::optional<unsigned> width) const
{
    return arg(number(v, radix, width));
}

// Widened to int and formatted by number(), so a negative value keeps its minus sign in
// hexadecimal too.
String String::argShort(short v, int radix, std::optional<unsigned> width) const
{
    return arg(number(static_cast<int>(v), radix, width));
}

String String::argUShort(unsigned short v, int radix, std::optional<unsigned> width) const
{
    return arg(number(static_cast<int>(v), radix, width));
}

String String::argInt64(int64_t v, int radix, std::optional<unsigned> width) const
{
    return arg(formatSigned64(v, radix, width));
}

String String::argUInt64(uint64_t v, int radix, std::optional<unsigned> width) const
{
    return arg(formatUnsigned64(v, radix, width));
}

String String::argFloat(float v, int precision, std::optional<char> format) const
{
    return arg(numberFloat(v, precision, format));
}

String String::argDouble(double v, int precision, std::optional<char> format) const
{
    return arg(numberDouble(v, precision, format));
}

// --- numbers to text -----------------------------------------------------------------------------

String String::number(int v, int radix, std::optional<unsigned> width)
{
    return formatSigned32(v, radix, width);
}

String String::number(unsigned v, int radix, std::optional<unsigned> width)
{
    return formatUnsigned32(v, radix, width);
}

// long takes the 64-bit path, which knows only radix 16 and decimal: 5 in radix 2 gives "101" as
// an int but "5" as a long.
String String::number(long v, int radix, std::optional<unsigned> width)
{
    return formatSigned64(static_cast<int64_t>(v), radix, width);
}

String String::number(unsigned long v, int radix, std::optional<unsigned> width)
{
    return formatUnsigned64(static_cast<uint64_t>(v), radix, width);
}

String String::number(long long v, int radix, std::optional<unsigned> width)
{
    return formatSigned64(static_cast<int64_t>(v), radix, width);
}

String String::number(unsigned long long v, int radix, std::optional<unsigned> width)
{
    return formatUnsigned64(static_cast<uint64_t>(v), radix, width);
}

// For display only: the separator follows the user's setting, so text meant to be stored belongs
// in numberFloatC().
String String::numberFloat(float v, int precision, std::optional<char> format)
{
    return withSeparator(formatFloating(static_cast<double>(v), precision, format), decimalSeparator());
}

String String::numberDouble(double v, int precision, std::optional<char> format)
{
    return withSeparator(formatFloating(v, precision, format), decimalSeparator());
}

String String::numberFloatC(float v, int precision, std::optional<char> format)
{
    // Widening to double is exact, so a high precision exposes the float's own rounding: 0.1f with
    // 9 decimals gives "0.100000001".
    return fromStd(formatFloating(static_cast<double>(v), precision, format));
}

String String::numberDoubleC(double v, int precision, std::optional<char> format)
{
    return fromStd(formatFloating(v, precision, format));
}

// --- text to numbers -----------------------------------------------------------------------------

String String::toCLocaleNumberText() const
{
    if (isEmpty())
        return *this;
    const char dp = runtimeDecimalPoint;
    String s = *this;
    if (dp != '.')
        s = replaceCharTrimmed(s, '.', dp);
    // This pass also trims the text, so " 1,5 " becomes "1.5". A comma is always a decimal point
    // here, never a thousands separator: "1,234" reads as 1.234.
    if (dp != ',')
        s = replaceCharTrimmed(s, ',', dp);
    const char us = decimalSeparator();
    if (us != dp)
        s = s.replaceChar(us, dp);

    // Only texts with a byte from 0x80 up can hold full-width characters, so pure ASCII skips the
    // UTF-16 round trip. The cast matters where char is signed.
    bool wide = false;
    for (unsigned i = 0; i < s.length(); ++i)
        if (static_cast<unsigned char>(s.c_str()[i]) >= 0x80)
            wide = true;
    if (!wide)
        return s;

    const SharedWideCharArray w = s.toWide(TextEncoding::Utf8);
    // A failed conversion keeps the text as it is and leaves the verdict to the parser.
    if (w.isNull())
        return s;
    std::u16string mapped(w.view());
    for (char16_t& c : mapped)
    {
        // Maps the ideographic and full-width full stops to the decimal point, full-width digits
        // to ASCII by their offset from U+FF10, and the full-width hyphen and the minus sign to
        // '-'. U+FF13, for instance, has offset 3 and becomes '3'.
        if (c == u'\u3002' || c == u'\uFF0E')
            c = static_cast<char16_t>(dp);
        else if (c >= u'\uFF10' && c <= u'\uFF19')
            c = static_cast<char16_t>(u'0' + (c - u'\uFF10'));
        else if (c == u'\uFF0D' || c == u'\u2212')
            c = u'-';
    }
    return fromWide(mapped.c_str(), TextEncoding::Utf8);
}

short String::toShort(bool* ok, int radix) const
{
    return parseSigned<short>(*this, ok, radix);
}

unsigned short String::toUShort(bool* ok, int radix) const
{
    return parseUnsigned<unsigned short>(*this, ok, radix);
}

int String::toInt(bool* ok, int radix) const
{
    return parseSigned<int>(*this, ok, radix);
}

unsigned String::toUInt(bool* ok, int radix) const
{
    return parseUnsigned<unsigned>(*this, ok, radix);
}

// Limited to 32 bits even where unsigned long is wider: 4294967295 passes and 4294967296 fails. A
// minus is tolerated for zero only, so "-0" succeeds here but not in toUInt().
unsigned long String::toULong(bool* ok, int radix) const
{
    if (ok != nullptr)
        *ok = false;
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parseMagnitude(*this, radix, true, std::numeric_limits<uint64_t>::max(), negative, magnitude))
        return 0;
    if (magnitude > 0xFFFFFFFFull || (negative && magnitude != 0))
        return 0;
    return finish(ok, true, static_cast<unsigned long>(magnitude));
}

uint64_t String::toUInt64(bool* ok, int radix) const
{
    return parseUnsigned<uint64_t>(*this, ok, radix);
}

// Parses the normalised text, so both "1,5" and "1.5" give 1.5.
double String::toDouble(bool* ok) const
{
    if (ok != nullptr)
        *ok = false;
    double v = 0.0;
    if (!parseWholeDouble(toCLocaleNumberText(), v))
        return 0.0;
    return finish(ok, true, v);
}

// Goes through a local flag because `ok` may be null while the outcome is still needed to choose
// between value and 0.
float String::toFloat(bool* ok) const
{
    bool good = false;
    const double v = toDouble(&good);
    return finish(ok, good, static_cast<float>(v));
}

// Surrounding white space is allowed, but nothing is mapped: "1,5" stops at the comma and fails.
double String::toDoubleC(bool* ok) const
{
    if (ok != nullptr)
        *ok = false;
    double v = 0.0;
    if (!parseWholeDouble(trimmed(), v))
        return 0.0;
    return finish(ok, true, v);
}

float String::toFloatC(bool* ok) const
{
    bool good = false;
    const double v = toDoubleC(&good);
    return finish(ok, good, static_cast<float>(v));
}

} // namespace zeq
