#pragma once

#include "utils/text/DecimalSeparator.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace juce
{
class String;
}

namespace zeq
{

// Encodings for the UTF-16 conversions. "Ansi" is UTF-8 on this platform.
enum class TextEncoding : int32_t
{
    Ansi = 0,
    Utf8 = 1,
    ShiftJis = 3 // code page 932; accepted by toWide only
};

// Shared, NUL-terminated UTF-16 text; null when a conversion failed.
class SharedWideCharArray
{
public:
    SharedWideCharArray() = default;
    SharedWideCharArray(std::shared_ptr<char16_t[]> data, size_t length)
        : data_(std::move(data)), length_(data_ ? length : 0)
    {
    }

    bool isNull() const noexcept { return data_ == nullptr; }
    explicit operator bool() const noexcept { return data_ != nullptr; }
    const char16_t* get() const noexcept { return data_.get(); }
    // Number of UTF-16 units before the terminating NUL.
    size_t length() const noexcept { return length_; }
    std::u16string_view view() const noexcept
    {
        return data_ ? std::u16string_view(data_.get(), length_) : std::u16string_view();
    }

private:
    std::shared_ptr<char16_t[]> data_;
    size_t length_ = 0;
};

// The engine's text type: a shared holder of one byte string (UTF-8 by
// convention, never decoded here). Copies share the text; every change builds
// a new text, so a text reachable from two Strings is never written.
// Null and empty are distinct values, but comparisons read null as "".
class String
{
public:
    using Holder = std::shared_ptr<std::string>;

    // --- construction and access -------------------------------------------------------------
    String() noexcept = default;
    String(std::nullptr_t) noexcept {}
    String(const char* s);
    String(const char* s, unsigned maxLength, bool stopAtNul);
    // Takes ownership of a heap text; null gives a null String.
    explicit String(std::string* heapText);
    // Convenience: always a non-null String holding exactly these bytes.
    String(std::string_view bytes);
    String(const std::string& bytes);

    String(const String&) noexcept = default;
    String(String&&) noexcept = default;
    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept;
    ~String() = default;

    void fromCString(const char* s);
    void setHolder(std::string* heapText);

    unsigned length() const noexcept { return text_ ? static_cast<unsigned>(text_->size()) : 0u; }
    bool isNull() const noexcept { return text_ == nullptr; }
    bool isEmpty() const noexcept { return !text_ || text_->empty(); }
    const char* c_str() const noexcept { return text_ ? text_->c_str() : ""; }
    const char* rawData() const noexcept { return isEmpty() ? nullptr : text_->data(); }
    // Writable only after ensureWritable().
    char* rawData() noexcept { return isEmpty() ? nullptr : text_->data(); }
    void ensureWritable(unsigned index);

    // Convenience views (null reads as empty).
    std::string_view view() const noexcept { return text_ ? std::string_view(*text_) : std::string_view(); }
    std::string toStdString() const { return text_ ? *text_ : std::string(); }

    // Sharing introspection: number of Strings (and pool entries) sharing this
    // text (0 for null), and whether two Strings share one text.
    long useCount() const noexcept { return text_.use_count(); }
    bool sharesHolderWith(const String& other) const noexcept
    {
        return text_ != nullptr && text_ == other.text_;
    }

    // --- comparison (NUL-terminated, null reads as "") -----------------------------------------
    bool operator==(const String& other) const noexcept;
    bool operator==(const char* other) const noexcept;
    bool operator<(const String& other) const noexcept;
    bool operator<(const char* other) const noexcept;
    bool operator<=(const String& other) const noexcept;
    bool operator<=(const char* other) const noexcept;
    bool operator>(const String& other) const noexcept { return other < *this; }
    bool operator>=(const String& other) const noexcept { return other <= *this; }

    // Natural order: digit runs compare by value, white space sorts low.
    int compare(const String& other, bool caseSensitive = true) const noexcept;
    bool startsWith(const String& prefix, bool caseSensitive = true) const noexcept;
    bool endsWith(const String& suffix, bool caseSensitive = true) const noexcept;

    // --- search ----------------------------------------------------------------------------------
    std::optional<unsigned> indexOfChar(char c, unsigned from = 0, bool caseSensitive = true) const;
    std::optional<unsigned> indexOf(const char* needle, unsigned from = 0, bool caseSensitive = true) const;
    std::optional<unsigned> lastIndexOfChar(char c, std::optional<unsigned> from = std::nullopt,
                                            bool caseSensitive = true) const;

    // --- substrings ------------------------------------------------------------------------------
    String left(unsigned n) const;
    String right(unsigned n) const;
    String mid(unsigned pos, std::optional<unsigned> count = std::nullopt) const;
    String sectionAfterFirst(char c, bool includeSeparator = false) const;
    String sectionAfterLast(char c, bool includeSeparator = false) const;

    // --- editing in place ------------------------------------------------------------------------
    String& append(const String& other);
    String& operator+=(const String& other) { return append(other); }
    String& insert(unsigned pos, const String& other);
    String& remove(unsigned pos, std::optional<unsigned> count = std::nullopt);
    void truncateInPlace(unsigned n);
    void resize(unsigned n);

    // --- new Strings -----------------------------------------------------------------------------
    friend String operator+(const String& a, const String& b);
    String toLowerCase() const;
    String toUpperCase() const;
    String trimmed() const;
    String simplified() const;
    String replaceChar(char from, char to) const;
    String replace(const String& from, const String& to, bool ignoreCase = false) const;
    void split(char separator, std::vector<String>& out) const;
    static String join(const std::vector<String>& parts, const String& separator);

    // --- the UI library's text (UTF-8 both ways) ------------------------------------------------
    static String fromJuce(const juce::String& text);
    juce::String toJuce() const;

    // --- UTF-16 ----------------------------------------------------------------------------------
    static String fromWide(const char16_t* text, TextEncoding encoding = TextEncoding::Utf8);
    SharedWideCharArray toWide(TextEncoding encoding = TextEncoding::Utf8) const;

    // --- placeholder filling: "%0".."%9", lowest digit first, leftmost first ---------------------
    String arg(const String& a) const;
    String argCString(const char* a) const;
    String arg(char c) const;
    String argInt(int v, int radix = 10, std::optional<unsigned> width = std::nullopt) const;
    String argUInt(unsigned v, int radix = 10, std::optional<unsigned> width = std::nullopt) const;
    String argShort(short v, int radix = 10, std::optional<unsigned> width = std::nullopt) const;
    String argUShort(unsigned short v, int radix = 10, std::optional<unsigned> width = std::nullopt) const;
    String argInt64(int64_t v, int radix = 10, std::optional<unsigned> width = std::nullopt) const;
    String argUInt64(uint64_t v, int radix = 10, std::optional<unsigned> width = std::nullopt) const;
    String argFloat(float v, int precision = -1, std::optional<char> format = std::nullopt) const;
    String argDouble(double v, int precision = -1, std::optional<char> format = std::nullopt) const;
    // Convenience overloads, each the matching named form in radix 10 / default precision.
    String arg(const char* a) const { return argCString(a); }
    String arg(const std::string& a) const { return arg(String(a)); }
    String arg(int v) const { return argInt(v); }
    String arg(unsigned v) const { return argUInt(v); }
    String arg(long v) const { return argInt64(v); }
    String arg(unsigned long v) const { return argUInt64(v); }
    String arg(long long v) const { return argInt64(v); }
    String arg(unsigned long long v) const { return argUInt64(v); }
    String arg(float v) const { return argFloat(v); }
    String arg(double v) const { return argDouble(v); }

    // --- numbers to text -------------------------------------------------------------------------
    static String number(int v, int radix = 10, std::optional<unsigned> width = std::nullopt);
    static String number(unsigned v, int radix = 10, std::optional<unsigned> width = std::nullopt);
    static String number(long v, int radix = 10, std::optional<unsigned> width = std::nullopt);
    static String number(unsigned long v, int radix = 10, std::optional<unsigned> width = std::nullopt);
    static String number(long long v, int radix = 10, std::optional<unsigned> width = std::nullopt);
    static String number(unsigned long long v, int radix = 10, std::optional<unsigned> width = std::nullopt);
    // User-facing: printf-style with the user's decimal separator.
    static String numberFloat(float v, int precision = -1, std::optional<char> format = std::nullopt);
    static String numberDouble(double v, int precision = -1, std::optional<char> format = std::nullopt);
    // For stored data: the same text, always with '.', independent of every locale.
    static String numberFloatC(float v, int precision = -1, std::optional<char> format = std::nullopt);
    static String numberDoubleC(double v, int precision = -1, std::optional<char> format = std::nullopt);

    // --- text to numbers ('ok' may be null; failures return 0) ----------------------------------
    short toShort(bool* ok = nullptr, int radix = 10) const;
    unsigned short toUShort(bool* ok = nullptr, int radix = 10) const;
    int toInt(bool* ok = nullptr, int radix = 10) const;
    unsigned toUInt(bool* ok = nullptr, int radix = 10) const;
    unsigned long toULong(bool* ok = nullptr, int radix = 10) const;
    uint64_t toUInt64(bool* ok = nullptr, int radix = 10) const;
    // Accept '.', ',' and the user separator as the decimal point, and full-width digits.
    float toFloat(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    // For stored data: '.' only, independent of every locale.
    float toFloatC(bool* ok = nullptr) const;
    double toDoubleC(bool* ok = nullptr) const;
    String toCLocaleNumberText() const;

    // --- wildcards ------------------------------------------------------------------------------
    bool containsWildcards() const noexcept;
    bool matchesWildcard(const String& pattern) const noexcept;
    bool matchesWildcard(const char* pattern) const noexcept;
    bool matchesSimpleWildcard(const char* pattern, bool ignoreCase = false) const noexcept;

    // Hash consistent with operator== (bytes up to the first NUL).
    size_t hash() const noexcept;

private:
    explicit String(Holder holder) noexcept : text_(std::move(holder)) {}

    Holder text_;
};

String operator+(const String& a, const String& b);

} // namespace zeq

template <> struct std::hash<zeq::String>
{
    size_t operator()(const zeq::String& s) const noexcept { return s.hash(); }
};
