#include "utils/text/RegularExpression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zeq
{

namespace
{

constexpr uint32_t pairCapacity = 10; // the whole match and up to nine groups

struct Compiled
{
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    ~Compiled()
    {
        if (data != nullptr)
            pcre2_match_data_free(data);
        if (code != nullptr)
            pcre2_code_free(code);
    }
};

} // namespace

int RegularExpression::match(const String& subject)
{
    subject_ = subject;
    matches_.clear();
    matchCount_ = 0;

    Compiled re;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    re.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.c_str()), pattern_.length(), 0, &errorCode,
                            &errorOffset, nullptr);
    if (re.code == nullptr)
        return matchCount_ = patternError;
    re.data = pcre2_match_data_create(pairCapacity, nullptr);
    if (re.data == nullptr)
        return matchCount_ = matchError;

    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject_.c_str());
    const PCRE2_SIZE length = subject_.length();
    const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(re.data);
    auto run = [&](PCRE2_SIZE offset, uint32_t options)
    {
        return pcre2_match(re.code, text, length, offset, options, re.data, nullptr);
    };
    auto collect = [&](int rc)
    {
        for (int i = 0; i < rc; ++i)
        {
            auto index = std::make_shared<ExpressionIndex>();
            // Unset groups come back as PCRE2_UNSET and read as -1.
            index->start = pairs[2 * i] == PCRE2_UNSET ? -1 : static_cast<int32_t>(pairs[2 * i]);
            index->end = pairs[2 * i + 1] == PCRE2_UNSET ? -1 : static_cast<int32_t>(pairs[2 * i + 1]);
            matches_.push_back(std::move(index));
        }
        matchCount_ += rc;
    };

    int rc = run(0, 0);
    if (rc == PCRE2_ERROR_NOMATCH)
        return matchCount_ = noMatch;
    if (rc < 0)
        return matchCount_ = matchError;
    if (rc == 0)
        return matchCount_ = tooManyGroups;
    collect(rc);

    PCRE2_SIZE lastStart = pairs[0];
    PCRE2_SIZE lastEnd = pairs[1];
    for (;;)
    {
        const bool wasEmpty = lastStart == lastEnd;
        if (wasEmpty && lastEnd >= length)
            break;
        // After an empty match, first look for a non-empty one at the same place.
        rc = run(lastEnd, wasEmpty ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0u);
        if (rc == PCRE2_ERROR_NOMATCH)
        {
            if (!wasEmpty)
                break;
            rc = run(lastEnd + 1, 0);
            if (rc == PCRE2_ERROR_NOMATCH)
                break;
        }
        if (rc < 0)
            return matchCount_ = matchError;
        if (rc > 0)
            collect(rc);
        if (pairs[1] < lastEnd || (pairs[0] == lastStart && pairs[1] == lastEnd))
            break; // no progress: never loop on the same match
        lastStart = pairs[0];
        lastEnd = pairs[1];
    }
    return matchCount_;
}

int RegularExpression::matchWithPattern(const String& pattern, const String& subject)
{
    pattern_ = pattern;
    return match(subject);
}

String RegularExpression::capture(int index, int* start, int* end) const
{
    if (index < 0 || static_cast<size_t>(index) >= matches_.size())
    {
        if (start != nullptr)
            *start = -1;
        if (end != nullptr)
            *end = -1;
        return String();
    }
    const ExpressionIndex& pair = *matches_[static_cast<size_t>(index)];
    if (start != nullptr)
        *start = pair.start;
    if (end != nullptr)
        *end = pair.end;
    if (pair.start < 0 || pair.end < pair.start)
        return String();
    return subject_.mid(static_cast<unsigned>(pair.start), static_cast<unsigned>(pair.end - pair.start));
}

} // namespace zeq
