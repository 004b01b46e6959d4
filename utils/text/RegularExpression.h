#pragma once

#include "utils/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Collects every match of a PCRE pattern in a subject (8-bit, no UTF mode).
// Not shared between threads.
class RegularExpression
{
public:
    // Negative results of match().
    static constexpr int patternError = -100;  // the pattern does not compile
    static constexpr int tooManyGroups = -101; // the first match has more than nine groups
    static constexpr int noMatch = -102;
    static constexpr int matchError = -103; // any other PCRE error

    struct ExpressionIndex
    {
        int32_t start = 0;
        int32_t end = 0; // exclusive
    };

    RegularExpression() = default;
    explicit RegularExpression(const String& pattern) : pattern_(pattern) {}

    // Number of (start, end) pairs collected over all matches (the whole
    // match first, then its groups), or a negative code.
    int match(const String& subject);
    int matchWithPattern(const String& pattern, const String& subject);

    // Pair number `index`; outside the pairs: a null String and offsets of -1.
    String capture(int index, int* start = nullptr, int* end = nullptr) const;

    int matchCount() const noexcept { return matchCount_; }
    const std::vector<std::shared_ptr<ExpressionIndex>>& matches() const noexcept { return matches_; }
    const String& pattern() const noexcept { return pattern_; }
    const String& subject() const noexcept { return subject_; }

private:
    int32_t matchCount_ = 0;
    std::vector<std::shared_ptr<ExpressionIndex>> matches_;
    String pattern_;
    String subject_;
};

} // namespace zeq
