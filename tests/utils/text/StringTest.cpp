#include "utils/text/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using zeq::String;

namespace
{

std::string bytes(const String& s)
{
    return s.toStdString();
}

} // namespace

TEST(String, NullEmptyAndConstruction)
{
    const String fromNull(static_cast<const char*>(nullptr));
    const String fromEmpty("");
    EXPECT_TRUE(fromNull.isNull());
    EXPECT_TRUE(fromNull.isEmpty());
    EXPECT_FALSE(fromEmpty.isNull());
    EXPECT_TRUE(fromEmpty.isEmpty());
    EXPECT_EQ(fromNull, fromEmpty);
    EXPECT_TRUE(fromNull == "");
    EXPECT_FALSE(fromNull == static_cast<const char*>(nullptr));
    EXPECT_FALSE(fromEmpty == static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.c_str(), "");
    EXPECT_EQ(fromNull.rawData(), nullptr);
    EXPECT_EQ(fromEmpty.rawData(), nullptr);
    EXPECT_EQ(fromNull.length(), 0u);
    EXPECT_TRUE(String().isNull());
    EXPECT_TRUE(String(nullptr).isNull());

    const String abc("abc");
    EXPECT_EQ(abc.length(), 3u);
    EXPECT_STREQ(abc.c_str(), "abc");
    EXPECT_TRUE(String(std::string_view("")).isEmpty());
    EXPECT_FALSE(String(std::string_view("")).isNull());

    // Bounded constructor.
    const char raw[] = {'a', 'b', '\0', 'c', 'd'};
    EXPECT_TRUE(String(static_cast<const char*>(nullptr), 3, false).isNull());
    EXPECT_FALSE(String("", 3, false).isNull());
    EXPECT_EQ(String("", 3, false).length(), 0u);
    EXPECT_EQ(String(raw, 5, false).length(), 5u);
    EXPECT_EQ(String(raw, 5, true).length(), 2u);
    EXPECT_EQ(String(raw, 1, true).length(), 1u);

    // Heap-text ownership.
    EXPECT_TRUE(String(static_cast<std::string*>(nullptr)).isNull());
    EXPECT_EQ(String(new std::string("x")), "x");

    String s("q");
    s.fromCString(nullptr);
    EXPECT_TRUE(s.isNull());
    s.fromCString("zz");
    EXPECT_EQ(s, "zz");
    s.setHolder(new std::string("set"));
    EXPECT_EQ(s, "set");
    s.setHolder(nullptr);
    EXPECT_TRUE(s.isNull());
}

TEST(String, CopiesShareAndWritersUnshare)
{
    String a("shared");
    String b = a;
    EXPECT_TRUE(a.sharesHolderWith(b));
    EXPECT_EQ(a.useCount(), 2);
    b = b; // self-assignment does nothing
    EXPECT_EQ(a.useCount(), 2);

    b.ensureWritable(1);
    EXPECT_FALSE(a.sharesHolderWith(b));
    b.rawData()[1] = 'H';
    EXPECT_EQ(a, "shared");
    EXPECT_EQ(b, "sHared");

    // ensureWritable past the end extends with NULs.
    String c("ab");
    c.ensureWritable(4);
    EXPECT_EQ(c.length(), 5u);
    EXPECT_EQ(bytes(c), std::string("ab\0\0\0", 5));
    String n;
    n.ensureWritable(0);
    EXPECT_FALSE(n.isNull());
    EXPECT_EQ(n.length(), 1u);

    // Strings sharing a text can be destroyed in any order.
    {
        String d = a;
        String e = d;
        EXPECT_EQ(a.useCount(), 3);
    }
    EXPECT_EQ(a.useCount(), 1);
}

TEST(String, EqualityAndOrdering)
{
    EXPECT_TRUE(String("abc") == String("abc"));
    EXPECT_FALSE(String("abc") == String("abd"));
    // Equality reads up to the first NUL.
    EXPECT_TRUE(String(std::string_view("ab\0x", 4)) == String("ab"));
    EXPECT_TRUE(String("a") < String("b"));
    EXPECT_FALSE(String("b") < String("a"));
    EXPECT_TRUE(String() < String("a"));
    EXPECT_FALSE(String() < String(""));
    EXPECT_TRUE(String() <= String(""));
    EXPECT_TRUE(String("a") <= "a");
    EXPECT_TRUE(String("a") < "b");
    // Unsigned byte order: 0xE9 sorts after 'z'.
    EXPECT_TRUE(String("z") < String("\xE9"));
    // A null const char* compares below every String.
    EXPECT_FALSE(String("") < static_cast<const char*>(nullptr));
    EXPECT_FALSE(String() <= static_cast<const char*>(nullptr));
    EXPECT_TRUE("abc" == String("abc"));
    EXPECT_TRUE(String("a") != "b");
    EXPECT_FALSE(String("a") != String("a"));
    EXPECT_TRUE(String("b") > String("a"));
    EXPECT_TRUE(String("b") >= String("b"));
    EXPECT_EQ(std::hash<String>()(String()), std::hash<String>()(String("")));
    EXPECT_EQ(String("abc").hash(), String(std::string_view("abc\0z", 5)).hash());
    EXPECT_NE(String("abc").hash(), String("abd").hash());
}

TEST(String, NaturalCompareOrders)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool caseSensitive;
        int sign;
    };
    const Case cases[] = {
        {"file2", "file10", true, -1}, {"file10", "file2", true, 1}, {"file02", "file1", true, -1},
        {"a b", "ab", true, -1},       {"ab", "a b", true, 1},       {"x 1", "x1", true, -1},
        {"ab", "abc", true, -1},       {"-x", "ax", true, -1},       {"ABC", "abc", false, 0},
        {"ABC", "abc", true, -1},      {"abc", "abc", true, 0},      {"", "", true, 0},
        {"a12b", "a12b", true, 0},     {"a12", "a13", true, -1},     {"a123", "a99", true, 1},
        {"a0.5", "a0.45", true, -1},                          // after the point the runs are integers again
        {"x010", "x01", true, 1},      {"  a", "a", true, 0}, // leading white space skipped in the first step
        {"a ", "a", true, 0},                                 // trailing white space reaches both ends
        {"!", "a", true, -1},                                 // punctuation before letters
        {"!", "1", true, -1},                                 // and digits
        {"\x80", "!", true, -1},                              // high bytes are negative signed bytes
        {"\xE9", "z", true, -1},                              // both letters: 0xE9 is a negative signed byte
        {"\xE9", "!", true, 1},                               // alphanumeric above punctuation
        {"\xD7", "\xE9", true, -1},                           // 0xD7 is not alphanumeric
        {"a_b", "aab", true, -1},
    };
    for (const Case& c : cases)
    {
        const int r = String(c.a).compare(String(c.b), c.caseSensitive);
        const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
    // Null reads as "".
    EXPECT_EQ(String().compare(String("")), 0);
    EXPECT_LT(String().compare(String("a")), 0);
    const String s("same");
    EXPECT_EQ(s.compare(s), 0);

    // Natural order gives the expected sort of file names.
    std::vector<String> names{"file10", "file2", "file1", "File3", "file02"};
    std::sort(names.begin(), names.end(),
              [](const String& x, const String& y) { return x.compare(y, false) < 0; });
    const std::vector<std::string> expected{"file02", "file1", "file2", "File3", "file10"};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(bytes(names[i]), expected[i]);
}

TEST(String, StartsAndEndsWith)
{
    const String s("Hello.TXT");
    EXPECT_TRUE(s.startsWith("Hel"));
    EXPECT_FALSE(s.startsWith("hel"));
    EXPECT_TRUE(s.startsWith("hel", false));
    EXPECT_FALSE(s.startsWith("Hello.TXT!"));
    EXPECT_TRUE(s.endsWith(".TXT"));
    EXPECT_FALSE(s.endsWith(".txt"));
    EXPECT_TRUE(s.endsWith(".txt", false));
    EXPECT_FALSE(s.endsWith("xHello.TXT"));
    EXPECT_TRUE(s.startsWith(String()));
    EXPECT_TRUE(s.endsWith(String()));
    EXPECT_TRUE(String().endsWith(String()));
    EXPECT_TRUE(String().startsWith(String("")));
    EXPECT_FALSE(String().startsWith(String("a")));
    EXPECT_FALSE(String("ab").startsWith(String("abc")));
}

TEST(String, Search)
{
    const String s("abcABCabc");
    EXPECT_EQ(s.indexOfChar('b'), 1u);
    EXPECT_EQ(s.indexOfChar('b', 2), 7u);
    EXPECT_EQ(s.indexOfChar('B', 2), 4u);
    EXPECT_EQ(s.indexOfChar('B', 5), std::nullopt);
    EXPECT_EQ(s.indexOfChar('B', 5, false), 7u);
    EXPECT_EQ(s.indexOfChar('a', 9), std::nullopt);
    EXPECT_EQ(String().indexOfChar('a'), std::nullopt);

    EXPECT_EQ(s.indexOf("cA"), 2u);
    EXPECT_EQ(s.indexOf("ca"), std::nullopt);
    EXPECT_EQ(s.indexOf("Ca"), 5u);
    EXPECT_EQ(s.indexOf("CA"), std::nullopt);
    EXPECT_EQ(s.indexOf("ca", 3), std::nullopt);
    EXPECT_EQ(s.indexOf("ca", 3, false), 5u);
    EXPECT_EQ(s.indexOf("xyz"), std::nullopt);
    EXPECT_EQ(String("abc").indexOf("", 2), 2u);
    EXPECT_EQ(String("ab").indexOf("", 2), std::nullopt);
    EXPECT_EQ(String("abc").indexOf(nullptr, 1), 1u);
    EXPECT_EQ(String().indexOf("a"), std::nullopt);
    // The search stops at an embedded NUL.
    EXPECT_EQ(String(std::string_view("ab\0cd", 5)).indexOf("cd"), std::nullopt);

    const String t("abca");
    EXPECT_EQ(t.lastIndexOfChar('a'), 3u);
    EXPECT_EQ(t.lastIndexOfChar('a', 2), 0u);
    EXPECT_EQ(t.lastIndexOfChar('a', 4), std::nullopt);
    EXPECT_EQ(t.lastIndexOfChar('A'), std::nullopt);
    EXPECT_EQ(t.lastIndexOfChar('A', std::nullopt, false), 3u);
    EXPECT_EQ(String().lastIndexOfChar('a'), std::nullopt);
}

TEST(String, Substrings)
{
    const String abc("abc");
    EXPECT_TRUE(abc.mid(abc.length()).isNull());
    EXPECT_FALSE(abc.left(0).isNull());
    EXPECT_TRUE(abc.left(0).isEmpty());
    EXPECT_EQ(abc.right(10), "abc");
    EXPECT_EQ(abc.right(2), "bc");
    EXPECT_TRUE(String().left(2).isNull());
    EXPECT_TRUE(String().right(2).isNull());
    EXPECT_EQ(abc.left(2), "ab");
    EXPECT_EQ(abc.mid(1), "bc");
    EXPECT_EQ(abc.mid(1, 1), "b");
    EXPECT_EQ(abc.mid(1, 100), "bc");
    EXPECT_TRUE(abc.mid(1, 0).isEmpty());
    EXPECT_FALSE(abc.mid(1, 0).isNull());
    EXPECT_TRUE(String().mid(0).isNull());

    const String path("dir/sub/file.txt");
    EXPECT_EQ(path.sectionAfterFirst('/'), "sub/file.txt");
    EXPECT_EQ(path.sectionAfterFirst('/', true), "/sub/file.txt");
    EXPECT_TRUE(path.sectionAfterFirst('#').isNull());
    EXPECT_EQ(path.sectionAfterLast('/'), "file.txt");
    EXPECT_EQ(path.sectionAfterLast('.', true), ".txt");
    EXPECT_TRUE(path.sectionAfterLast('#').sharesHolderWith(path));
    EXPECT_TRUE(String("a/").sectionAfterLast('/').isNull());
}

TEST(String, EditingInPlace)
{
    String n;
    const String b("b");
    n.append(b);
    EXPECT_TRUE(n.sharesHolderWith(b));
    String a("a");
    const String before = a;
    a.append(String(""));
    EXPECT_TRUE(a.sharesHolderWith(before));
    a.append(String());
    EXPECT_TRUE(a.sharesHolderWith(before));
    a += "bc";
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(before, "a");
    EXPECT_EQ(String("x") + String("y"), "xy");
    EXPECT_EQ(String() + String(), String());
    EXPECT_TRUE((String() + String()).isNull());

    String s("abef");
    s.insert(2, "cd");
    EXPECT_EQ(s, "abcdef");
    s.insert(100, "!");
    EXPECT_EQ(s, "abcdef!");
    s.insert(0, ">");
    EXPECT_EQ(s, ">abcdef!");

    String r("abcdef");
    EXPECT_EQ(r.remove(1, 2), "adef");
    EXPECT_EQ(r.remove(2), "ad");
    EXPECT_EQ(r.remove(5, 1), "ad");
    EXPECT_EQ(r.remove(0, 0), "ad");
    EXPECT_EQ(r.remove(1, 100), "a");
    String rn;
    EXPECT_TRUE(rn.remove(0, 1).isNull());

    String t("abcdef");
    const String shared = t;
    t.truncateInPlace(3);
    EXPECT_EQ(t, "abc");
    EXPECT_EQ(shared, "abcdef");
    t.truncateInPlace(10);
    EXPECT_EQ(t, "abc");

    String z;
    z.resize(2);
    EXPECT_EQ(z.length(), 2u);
    EXPECT_EQ(bytes(z), std::string(2, '\0'));
    String y("abc");
    y.resize(1);
    EXPECT_EQ(y, "a");
}

TEST(String, CaseFunctions)
{
    EXPECT_TRUE(String().toLowerCase().isNull());
    EXPECT_FALSE(String("").toLowerCase().isNull());
    EXPECT_EQ(String("AbC-1").toLowerCase(), "abc-1");
    EXPECT_EQ(String("AbC-1").toUpperCase(), "ABC-1");
    // UTF-8 capital A with diaeresis is left alone; only 'B' changes.
    EXPECT_EQ(bytes(String("\xC3\x84"
                           "B")
                        .toLowerCase()),
              "\xC3\x84"
              "b");
    EXPECT_EQ(bytes(String("\xC3\xA4"
                           "b")
                        .toUpperCase()),
              "\xC3\xA4"
              "B");
    const String e("");
    EXPECT_TRUE(e.toUpperCase().sharesHolderWith(e));
    EXPECT_TRUE(String().toUpperCase().isNull());
    // Case copies stop at the first NUL.
    EXPECT_EQ(String(std::string_view("Ab\0C", 4)).toLowerCase().length(), 2u);
}

TEST(String, TrimmedAndSimplified)
{
    EXPECT_EQ(bytes(String("\xA0"
                           "x y"
                           "\xA0")
                        .trimmed()),
              "x y");
    const String blanks("   ");
    EXPECT_TRUE(blanks.trimmed().isEmpty());
    EXPECT_FALSE(blanks.trimmed().isNull());
    const String x("x");
    EXPECT_TRUE(x.trimmed().sharesHolderWith(x));
    EXPECT_EQ(String("\t\n x \r\v\f").trimmed(), "x");
    EXPECT_TRUE(String().trimmed().isNull());

    EXPECT_EQ(String("  a \t b  ").simplified(), "a b");
    EXPECT_EQ(String("a\n\nb c").simplified(), "a b c");
    EXPECT_EQ(String("abc").simplified(), "abc");
    EXPECT_TRUE(String(" \t ").simplified().isEmpty());
    EXPECT_FALSE(String(" \t ").simplified().isNull());
    const String e("");
    EXPECT_TRUE(e.simplified().sharesHolderWith(e));
}

TEST(String, ReplaceAndReplaceChar)
{
    EXPECT_EQ(String("aXbxc").replace("x", "-", true), "a-b-c");
    EXPECT_EQ(String("aXbxc").replace("x", "-", false), "aXb-c");
    EXPECT_EQ(String("aaa").replace("aa", "b"), "ba");
    EXPECT_EQ(String("abcabc").replace("bc", ""), "aa");
    EXPECT_TRUE(String("aa").replace("a", "").isNull());
    EXPECT_TRUE(String().replace("a", "b").isNull());
    EXPECT_TRUE(String("").replace("a", "b").isEmpty());
    EXPECT_FALSE(String("").replace("a", "b").isNull());
    const String s("abc");
    EXPECT_TRUE(s.replace(String(), "x").sharesHolderWith(s));
    EXPECT_TRUE(s.replace("", "x").sharesHolderWith(s));
    EXPECT_EQ(s.replace("abcd", "x"), "abc");
    EXPECT_EQ(String("ab").replace("b", "bb"), "abb");

    EXPECT_EQ(String("a\\b\\c").replaceChar('\\', '/'), "a/b/c");
    EXPECT_TRUE(String().replaceChar('a', 'b').isNull());
}

TEST(String, SplitAndJoin)
{
    std::vector<String> out{String("stale")};
    String("a,b,,c,").split(',', out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], "a");
    EXPECT_EQ(out[1], "b");
    EXPECT_TRUE(out[2].isEmpty());
    EXPECT_FALSE(out[2].isNull());
    EXPECT_EQ(out[3], "c");
    EXPECT_TRUE(out[4].isNull());

    String(",x").split(',', out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].isEmpty());
    EXPECT_FALSE(out[0].isNull());
    EXPECT_EQ(out[1], "x");

    const String abc("abc");
    abc.split(',', out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].sharesHolderWith(abc));
    String().split(',', out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isNull());
    String("").split(',', out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isEmpty());
    EXPECT_FALSE(out[0].isNull());

    EXPECT_TRUE(String::join({}, ",").isNull());
    EXPECT_EQ(String::join({"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(String::join({"a", "b"}, ""), "ab");
    EXPECT_EQ(String::join({"only"}, ","), "only");
    EXPECT_EQ(String::join({"", ""}, "/"), "/");
}

TEST(String, WideTextRoundTrips)
{
    // "Grüße €𝄞": two-, three- and four-byte UTF-8 sequences.
    const String text("Gr\xC3\xBC\xC3\x9F"
                      "e \xE2\x82\xAC\xF0\x9D\x84\x9E");
    const zeq::SharedWideCharArray wide = text.toWide(zeq::TextEncoding::Utf8);
    ASSERT_FALSE(wide.isNull());
    const std::u16string expected = u"Gr\u00FC\u00DFe \u20AC\U0001D11E";
    EXPECT_EQ(std::u16string(wide.view()), expected);
    EXPECT_EQ(wide.get()[wide.length()], 0);
    EXPECT_EQ(String::fromWide(wide.get(), zeq::TextEncoding::Utf8), text);
    // ANSI is UTF-8 on this platform.
    EXPECT_EQ(std::u16string(text.toWide(zeq::TextEncoding::Ansi).view()), expected);
    EXPECT_EQ(String::fromWide(expected.c_str(), zeq::TextEncoding::Ansi), text);
    EXPECT_EQ(std::u16string(text.toWide(static_cast<zeq::TextEncoding>(7)).view()), expected);

    EXPECT_TRUE(String::fromWide(nullptr).isNull());
    const String empty = String::fromWide(u"");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    const zeq::SharedWideCharArray nullWide = String().toWide();
    ASSERT_FALSE(nullWide.isNull());
    EXPECT_EQ(nullWide.length(), 0u);

    // Malformed input is replaced, not dropped or overrun.
    EXPECT_EQ(std::u16string(String("a\xFF"
                                    "b")
                                 .toWide()
                                 .view()),
              u"a\uFFFDb");
    EXPECT_EQ(std::u16string(String("a\xE2\x82").toWide().view()), u"a\uFFFD");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(bytes(String::fromWide(lone)), "x\xEF\xBF\xBDy");
}

TEST(String, ShiftJisConversion)
{
    // "日本" in code page 932 and ASCII passes through.
    const String sjis("\x93\xFA\x96\x7B"
                      "A");
    const zeq::SharedWideCharArray wide = sjis.toWide(zeq::TextEncoding::ShiftJis);
    ASSERT_FALSE(wide.isNull());
    EXPECT_EQ(std::u16string(wide.view()), u"\u65E5\u672CA");
    // Half-width katakana and the yen sign position of code page 932.
    EXPECT_EQ(std::u16string(String("\xB1").toWide(zeq::TextEncoding::ShiftJis).view()), u"\uFF71");
    // A lone lead byte does not convert.
    EXPECT_TRUE(String("\x93").toWide(zeq::TextEncoding::ShiftJis).isNull());
}

#include <thread>

// Strings sharing one text are copied, read and dropped on several threads.
TEST(StringConcurrent, SharedTextAcrossThreads)
{
    const String shared("shared text across threads");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&shared, &wrong, t]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    String copy = shared;
                    String other = copy;
                    if (other.length() != 26u || !other.sharesHolderWith(shared))
                        ++wrong[static_cast<size_t>(t)];
                }
            });
    }
    for (auto& th : threads)
        th.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
    EXPECT_EQ(shared.useCount(), 1);
}
