/*
 * Matches whole texts against wildcard patterns, byte by byte, with two separate matchers. The
 * fuller one handles stars, question marks, sets, brace groups and backslash escapes, walking
 * pattern and text together in a loop and calling itself where several continuations are possible.
 * The simple one knows only star and question mark, but can ignore ASCII case. Since a byte is the
 * unit, a question mark covers just one byte of a multi-byte UTF-8 character.
 */
#include "utils/text/CharClass.h"
#include "utils/text/String.h"

#include <cstring>

namespace zeq
{

namespace
{

// Set "[...]" / "[!...]" starting at p (on the '['). Returns the pattern
// position to continue from, or null when the set rejects the byte or is unclosed.
const char* matchSet(const char* p, char c)
{
    const char* m = p + 1;
    const bool negated = *m == '!';
    if (negated)
        ++m;
    const char* matchedAt = nullptr;
    for (; *m != '\0' && *m != ']'; ++m)
    {
        bool hit = false;
        // Bounds compare as signed bytes, so 0x80 and above sort below ASCII.
        if (m[1] == '-' && m[2] != '\0')
        {
            const auto lo = static_cast<signed char>(m[0]);
            const auto hi = static_cast<signed char>(m[2]);
            const auto v = static_cast<signed char>(c);
            hit = lo <= v && v <= hi;
        }
        if (!hit)
            hit = *m == c;
        if (hit)
        {
            matchedAt = m;
            break;
        }
    }
    if (matchedAt == nullptr && *m == '\0')
        return nullptr; // unclosed
    const bool matched = matchedAt != nullptr;
    if (matched == negated)
        return nullptr;
    // After a hit the scan stopped inside the set, so the closing bracket is still to be found;
    // without one the set fails even though the byte matched.
    const char* close = std::strchr(matched ? matchedAt + 1 : m, ']');
    return close != nullptr ? close + 1 : nullptr;
}

bool wildcardMatch(const char* p, const char* s)
{
    while (*p != '\0')
    {
        // With the text used up only stars can still match, so "ab**" accepts "ab" and "ab?" does
        // not.
        if (*s == '\0')
        {
            if (*p == '*')
            {
                ++p;
                continue;
            }
            return false;
        }
        switch (*p)
        {
        case '*':
            // Runs of stars behave as one; skipping them avoids needless recursion.
            while (p[1] == '*')
                ++p;
            // First lets the star take nothing more; if that fails, it takes one byte and the loop
            // comes round with the pattern still on the star.
            if (wildcardMatch(p + 1, s))
                return true;
            ++s;
            continue;
        case '?':
            ++p;
            ++s;
            continue;
        case '\\':
            if (p[1] == '\0' || p[1] != *s)
                return false;
            p += 2;
            ++s;
            continue;
        case ']':
        case '}':
            return false;
        case '[':
        {
            const char* next = matchSet(p, *s);
            if (next == nullptr)
                return false;
            p = next;
            ++s;
            continue;
        }
        case '{':
        {
            const char* close = std::strchr(p + 1, '}');
            if (close == nullptr)
                return false;
            const char* alt = p + 1;
            const char* after = close + 1;
            while (true)
            {
                const char* altEnd = alt;
                while (altEnd < close && *altEnd != ',')
                    ++altEnd;
                const bool last = altEnd >= close;
                const size_t n = static_cast<size_t>(altEnd - alt);
                // strncmp stops at the text's terminator, so a long alternative cannot read past
                // it. An empty alternative has n = 0 and compares as the same.
                const bool same = std::strncmp(alt, s, n) == 0;
                // An earlier alternative is tried with the rest of the pattern, so a failure can
                // move on to the next; the last has no successor and is simply consumed. With
                // "{ab,a}c" on "ac", "ab" differs, "a" is consumed and the loop goes on with "c".
                if (same && !last)
                {
                    if (wildcardMatch(after, s + n))
                        return true;
                }
                else if (same && last)
                {
                    s += n;
                    break;
                }
                if (last)
                    break;
                alt = altEnd + 1;
            }
            // A failed last alternative leaves the group matching nothing.
            p = after;
            continue;
        }
        default:
            if (*p != *s)
                return false;
            ++p;
            ++s;
            continue;
        }
    }
    return *s == '\0';
}

bool simpleEqual(char p, char s, bool ignoreCase)
{
    return ignoreCase ? text::asciiLower(p) == text::asciiLower(s) : p == s;
}

bool simpleMatch(const char* p, const char* s, bool ignoreCase)
{
    for (;;)
    {
        if (*p == '\0')
            return *s == '\0';
        if (*p == '*')
        {
            // A final star takes whatever is left, including nothing.
            if (p[1] == '\0')
                return true;
            // The rest of the pattern must start on an existing text byte.
            for (const char* start = s; *start != '\0'; ++start)
                if (simpleMatch(p + 1, start, ignoreCase))
                    return true;
            return false;
        }
        if (*p == '?')
        {
            if (*s == '\0')
                return false;
        }
        else if (*s == '\0' || !simpleEqual(*p, *s, ignoreCase))
        {
            return false;
        }
        ++p;
        ++s;
    }
}

} // namespace

bool String::containsWildcards() const noexcept
{
    // Looks at the characters only: an escaped star still counts, a backslash by itself does not.
    for (const char c : view())
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}')
            return true;
    return false;
}

bool String::matchesWildcard(const String& pattern) const noexcept
{
    return wildcardMatch(pattern.c_str(), c_str());
}

bool String::matchesWildcard(const char* pattern) const noexcept
{
    return wildcardMatch(pattern != nullptr ? pattern : "", c_str());
}

bool String::matchesSimpleWildcard(const char* pattern, bool ignoreCase) const noexcept
{
    return simpleMatch(pattern != nullptr ? pattern : "", c_str(), ignoreCase);
}

} // namespace zeq
