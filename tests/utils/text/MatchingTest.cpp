/*
 * Checks two kinds of wildcard matching and a regular expression class against fixed patterns and
 * texts. The wildcard tests mostly walk tables whose rows are independent of each other. The
 * regular expression tests depend on call order: a match leaves its result in the object, and the
 * captures after it read that result until the next match replaces it. A match answers with a
 * number of pairs, counted over all matches in the subject, or with a negative code.
 */
#include "utils/text/RegularExpression.h"
#include "utils/text/String.h"

#include <gtest/gtest.h>

#include <string>

using zeq::RegularExpression;
using zeq::String;

TEST(Wildcard, ContainsWildcards)
{
    // A lone backslash does not count as a wildcard, although the glob matcher reads it as an
    // escape.
    EXPECT_FALSE(String("plain\\text").containsWildcards());
    EXPECT_FALSE(String().containsWildcards());
    for (const char* s : {"a*", "?", "[", "]", "{", "}"})
        EXPECT_TRUE(String(s).containsWildcards()) << s;
}

TEST(Wildcard, GlobMatches)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A set that is never closed fails whether or not the character is listed, negated or not, and
    // a stray closing bracket or brace fails even against itself. A group may match nothing while
    // text remains, so "{a,b}c" accepts "c". Alternatives are tried beyond the first that fits:
    // for "{ab,a}b" on "ab", taking "ab" leaves no text for the final b, so "a" has to be taken.
    const Case cases[] = {
        {"*", "", true},
        {"?", "", false},
        {"", "", true},
        {"", "a", false},
        {"a*", "a", true},
        {"*.txt", "x.txt", true},
        {"*.txt", "x.txt2", false},
        {"*a*b*", "xxaYYbZ", true},
        {"*a*b*", "xxbYYaZ", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[a-c]x", "-x", true}, // '-' is tested as a plain member too
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "ax", false},
        {"[!a]", "!", true},
        {"[!a]", "a", false},
        {"[abc", "a", false},
        {"[abc", "d", false},
        {"[!abc", "d", false},
        {"[abc]", "c", true},
        {"[]", "a", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\", "a", false},
        {"a]", "a]", false},
        {"a}", "a}", false},
        {"]", "]", false},
        {"{a,b}c", "ac", true},
        {"{a,b}c", "bc", true},
        {"{a,b}c", "c", true},
        {"{a,b}c", "dc", false},
        {"{ab,a}b", "ab", true},
        {"{ab,a}b", "abb", true},
        {"x{a,b}", "x", false}, // a group at the end of the text fails
        {"{a,b", "a", false},   // unclosed group
        {"{png,wav}", "wav", true},
        {"*.{png,wav}", "x.wav", true},
        {"*.{png,wav}", "x.aif", false},
        {"*/*", "a/b", true},
        {"**a", "xa", true},
        {"a*", "b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).matchesWildcard(c.pattern), c.matches)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << '"';
    // Null text and a null pattern behave like empty ones: they match each other, while "abc"
    // fails against a null pattern.
    EXPECT_TRUE(String().matchesWildcard(String()));
    EXPECT_TRUE(String().matchesWildcard(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(String("abc").matchesWildcard(String("a*")));
    EXPECT_FALSE(String("abc").matchesWildcard(String()));
}

TEST(Wildcard, SimpleMatches)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool ignoreCase;
        bool matches;
    };
    // Unlike the glob rows, brackets here stand for themselves. One trailing star may match
    // nothing, so "a*" accepts "a", but "a**" does not. Case is ignored in both directions, with
    // the capitals in the text or in the pattern.
    const Case cases[] = {
        {"a?c", "ABC", true, true},        {"a?c", "ABC", false, false},
        {"a*b", "a", false, false},        {"a**", "a", false, false},
        {"a*", "a", false, true},          {"*", "", false, true},
        {"?", "", false, false},           {"", "", false, true},
        {"*.TXT", "file.txt", true, true}, {"*.TXT", "file.txt", false, false},
        {"a*c*e", "abcde", false, true},   {"a*c*e", "abcdf", false, false},
        {"[a]", "[a]", false, true}, // no sets here
        {"a*", "a*x", false, true},  // a star in the text is just text
        {"*x", "ax", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).matchesSimpleWildcard(c.pattern, c.ignoreCase), c.matches)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << '"';
    EXPECT_TRUE(String().matchesSimpleWildcard(nullptr));
}

TEST(RegularExpression, CollectsAllMatchesAndGroups)
{
    RegularExpression re("(\\d+)-(\\d+)");
    ASSERT_EQ(re.match("Mix 12-34"), 3);
    EXPECT_EQ(re.matchCount(), 3);
    int start = 0;
    int end = 0;
    // The end offset is exclusive: "12-34" starts at 4, after "Mix ", and its five characters end
    // at 9.
    EXPECT_EQ(re.capture(0, &start, &end), "12-34");
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(re.capture(1), "12");
    EXPECT_EQ(re.capture(2), "34");

    // Two matches in one subject: both sets of pairs, in order.
    ASSERT_EQ(re.match("1-2 and 30-40"), 6);
    // Each match takes three pairs here, the whole match and then its two groups. The second match
    // therefore begins at index 3, and its second group is at 3 + 2 = 5.
    EXPECT_EQ(re.capture(3), "30-40");
    EXPECT_EQ(re.capture(5), "40");

    // The pattern given here replaces the one from the constructor, as the pattern() check below
    // shows.
    EXPECT_EQ(re.matchWithPattern("_(\\d{2,5})$", "Piano_440"), 2);
    EXPECT_EQ(re.capture(1), "440");
    EXPECT_EQ(re.pattern(), "_(\\d{2,5})$");
    EXPECT_EQ(re.subject(), "Piano_440");
}

TEST(RegularExpression, EmptyMatchesDoNotLoop)
{
    RegularExpression re("a*");
    // Without groups, each match is one pair, so the capture index is the match number: empty at
    // 0, "aaa" from 1 to 4, then empty at 4. An empty match may start exactly where the previous
    // match ended.
    ASSERT_EQ(re.match("baaa"), 3);
    int s = 0;
    int e = 0;
    re.capture(0, &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(re.capture(1, &s, &e), "aaa");
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 4);
    re.capture(2, &s, &e);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(e, 4);

    // Only empty matches: one per position plus the end.
    EXPECT_EQ(re.match("bb"), 3);
    EXPECT_EQ(re.match(""), 1);
    EXPECT_EQ(re.matchWithPattern("x*", "axbx"), 5); // "" at 0, "x", "" at 2, "x", "" at 4
}

TEST(RegularExpression, ErrorCodes)
{
    RegularExpression bad("(unclosed");
    EXPECT_EQ(bad.match("unclosed"), RegularExpression::patternError);
    // After a failure the count holds the negative code, not zero, so it must be checked for sign
    // before it is used as a size.
    EXPECT_EQ(bad.matchCount(), -100);
    EXPECT_TRUE(bad.matches().empty());

    RegularExpression none("xyz");
    EXPECT_EQ(none.match("abc"), RegularExpression::noMatch);
    EXPECT_EQ(none.match("abc"), -102);
    EXPECT_TRUE(none.matches().empty());

    // Ten groups do not fit the ten pairs together with the whole match.
    RegularExpression many("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)");
    EXPECT_EQ(many.match("abcdefghij"), RegularExpression::tooManyGroups);
    EXPECT_EQ(RegularExpression::tooManyGroups, -101);
    RegularExpression nine("(a)(b)(c)(d)(e)(f)(g)(h)(i)");
    // Nine groups plus the whole match fill all ten pairs.
    EXPECT_EQ(nine.match("abcdefghi"), 10);

    // A failure while matching (here the pattern's own backtracking limit).
    RegularExpression limited("(*NO_START_OPT)(*NO_AUTO_POSSESS)(*LIMIT_MATCH=10)(a+)+b");
    // The pattern's first two options turn off shortcuts in PCRE2. Without them the library could
    // see that the subject has no b and report a plain non-match before the limit is reached.
    EXPECT_EQ(limited.match("aaaaaaaaaaaaaaaac"), RegularExpression::matchError);
    EXPECT_EQ(RegularExpression::matchError, -103);

    RegularExpression empty;
    EXPECT_EQ(empty.match("ab"), 3); // the empty pattern matches at 0, 1 and 2
}

TEST(RegularExpression, CaptureOutsideMatchesIsSafe)
{
    RegularExpression re("(\\d+)");
    // Starting from 7 shows that a refused capture overwrites both offsets with -1 and does not
    // leave them alone.
    int start = 7;
    int end = 7;
    EXPECT_TRUE(re.capture(0, &start, &end).isNull());
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    ASSERT_EQ(re.match("a1"), 2);
    // "a1" gives pairs 0 and 1, so index 2 is the first one past the end.
    EXPECT_TRUE(re.capture(2, &start, &end).isNull());
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    EXPECT_TRUE(re.capture(-1, &start, &end).isNull());
    EXPECT_TRUE(re.capture(5).isNull());

    // An unset group reports -1 offsets and a null String.
    RegularExpression optional("(x)?(y)");
    ASSERT_EQ(optional.match("y"), 3);
    // The unset group still keeps its place among the three pairs, so (y) stays at index 2.
    EXPECT_TRUE(optional.capture(1, &start, &end).isNull());
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
}
