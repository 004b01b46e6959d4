/*
 * Pins down how Path treats its text: separators, name and extension splitting, parents, joining,
 * equality and canonical form. Most checks are tables that run one expression per row, with
 * nullptr standing for a null Path as opposed to an empty one. Apart from the last test these are
 * operations on text and mount nothing; the last one mounts two volumes before it asks for
 * canonical paths that keep their root.
 */
#include "FilesTestSupport.h"

#include <gtest/gtest.h>

using namespace filestest;

namespace
{
// A result that may be null: nullptr stands for a null Path.
void expectPath(const Path& actual, const char* expected, const std::string& what)
{
    // Null and empty are separate results. An expected "" must come back as a non-null Path, so
    // the other branch checks for null before it compares the text.
    if (expected == nullptr)
        EXPECT_TRUE(actual.isNull()) << what << " gave '" << str(actual) << "'";
    else
    {
        EXPECT_FALSE(actual.isNull()) << what;
        EXPECT_EQ(str(actual), expected) << what;
    }
}
} // namespace

TEST(PathText, ConstructionTurnsBackslashesAndKeepsNullApart)
{
    EXPECT_EQ(Path("C:\\dir\\file.wav"), Path("C:/dir/file.wav"));
    EXPECT_EQ(str(Path("C:\\dir\\file.wav")), "C:/dir/file.wav");
    EXPECT_EQ(str(Path(String("a\\b"))), "a/b");
    EXPECT_TRUE(Path(static_cast<const char*>(nullptr)).isNull());
    EXPECT_TRUE(Path().isNull());
    // Braces are needed here: with parentheses the line would declare a function. A null String
    // gives an empty Path, unlike a null char pointer, which gives a null one.
    const Path fromNullString{String()};
    EXPECT_FALSE(fromNullString.isNull());
    EXPECT_TRUE(fromNullString.isEmpty());
    EXPECT_FALSE(Path() == fromNullString);
    EXPECT_TRUE(Path() == Path());
}

TEST(PathText, FileNameAndComponents)
{
    // Nothing follows the last separator in "a/b/", so its file name is null, while lastComponent
    // keeps the separator and gives "b/". For "$Vol" the file name drops the '$' and lastComponent
    // retains it.
    struct Case
    {
        const char* path;
        const char* fileName;
        const char* lastComponent;
        const char* withoutExtension;
    } cases[] = {
        {"$Vol/a/b.wav", "b.wav", "b.wav", "b"},
        {"$Vol", "Vol", "$Vol", "Vol"},
        {"C:", "C:", "C:", "C:"},
        {"a/", nullptr, "a/", nullptr},
        {"/", "/", "/", "/"},
        {"$Vol/", nullptr, "$Vol/", nullptr},
        {"a/b/", nullptr, "b/", nullptr},
        {"a/.cfg", ".cfg", ".cfg", ""},
        {"x", "x", "x", "x"},
    };
    for (const auto& c : cases)
    {
        expectPath(Path(c.path).fileName(), c.fileName, std::string("fileName of ") + c.path);
        expectPath(Path(c.path).lastComponent(), c.lastComponent, std::string("lastComponent of ") + c.path);
        expectPath(Path(c.path).fileNameWithoutExtension(), c.withoutExtension,
                   std::string("fileNameWithoutExtension of ") + c.path);
    }
}

TEST(PathText, ExtensionsShareTheEmptyString)
{
    EXPECT_EQ(str(Path("a/b.tar.gz").extension()), ".gz");
    EXPECT_EQ(str(Path("$Vol/x.wav").extension()), ".wav");
    // A leading dot does not start an extension here, although fileNameWithoutExtension of the
    // same path is "". The two parts therefore do not add up to ".cfg".
    const String none1 = Path("a/.cfg").extension();
    const String none2 = Path("a/b").extension();
    EXPECT_TRUE(none1.isEmpty());
    EXPECT_FALSE(none1.isNull());
    // Both results use one shared empty string, which is not null, so a path without an extension
    // needs no new holder.
    EXPECT_TRUE(none1.sharesHolderWith(none2));

    // Only the last component is searched, so the dot in the folder "a.b" is left alone, and just
    // the last extension is cut: "b.c.d" becomes "b.c".
    EXPECT_EQ(str(Path("a.b/c").removeExtension()), "a.b/c");
    EXPECT_EQ(str(Path("a/b.c.d").removeExtension()), "a/b.c");
    EXPECT_EQ(str(Path("b.wav").removeExtension()), "b");
}

TEST(PathText, Parent)
{
    // "/" is its own parent, while "C:", "$Vol" and the relative "x/" have a null one. A loop that
    // climbs by parent() must stop on both. A trailing separator is not a level of its own:
    // "$Vol/a/" goes to "$Vol".
    struct Case
    {
        const char* path;
        const char* parent;
    } cases[] = {
        {"$Vol/a/b", "$Vol/a"}, {"$Vol/a/", "$Vol"}, {"$Vol", nullptr}, {"/a", "/"},         {"/", "/"},
        {"C:/a", "C:"},         {"C:", nullptr},     {"x/", nullptr},   {"a/b/c.wav", "a/b"}};
    for (const auto& c : cases)
        expectPath(Path(c.path).parent(), c.parent, std::string("parent of ") + c.path);
}

TEST(PathText, VolumeNameAbsoluteAndSingle)
{
    EXPECT_EQ(str(Path("$Vol/x").volumeName()), "Vol");
    EXPECT_EQ(str(Path("$Vol").volumeName()), "Vol");
    EXPECT_EQ(str(Path("C:/x").volumeName()), "C:");
    EXPECT_EQ(str(Path("/x").volumeName()), "");

    // Absolute means a leading slash, a '$', or one letter of either case followed by a colon. A
    // digit before the colon does not count, nor does a letter without one.
    struct Case
    {
        const char* path;
        bool absolute;
    } cases[] = {{"C:/x", true},  {"c:", true},   {"/x", true}, {"$Vol", true},
                 {"1:/x", false}, {"a/b", false}, {"", false},  {"C", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Path(c.path).isAbsolute(), c.absolute) << c.path;
    EXPECT_FALSE(Path().isAbsolute());
    EXPECT_TRUE(Path("abc").isSingleComponent());
    EXPECT_FALSE(Path("a/b").isSingleComponent());
}

TEST(PathText, JoiningUsesExactlyOneSeparator)
{
    // child drops a separator from each side where there is one and then adds one, so "a/" and
    // "/b" give "a/b". An empty side still gets the separator: "" with "b" is "/b", and "a" with
    // "" is "a/".
    struct Case
    {
        const char* left;
        const char* right;
        const char* joined;
    } cases[] = {{"", "b", "/b"},    {"a/", "/b", "a/b"}, {"a", "", "a/"},        {"a/", "b", "a/b"},
                 {"a", "/b", "a/b"}, {"a", "b", "a/b"},   {"$Vol", "x", "$Vol/x"}};
    for (const auto& c : cases)
        EXPECT_EQ(str(Path(c.left).child(Path(c.right))), c.joined) << c.left << " + " << c.right;
    EXPECT_EQ(str(Path().child(Path("b"))), "/b");

    Path p("a");
    p /= Path("b");
    EXPECT_EQ(str(p), "a/b");
    EXPECT_EQ(str(Path("a/") / Path("c")), "a/c");
    // joined strips nothing: "a/", the added "/" and "/c" make "a///c". Use child or the /
    // operator where either side may carry a separator.
    EXPECT_EQ(str(Path("a/").joined(String("/c"))), "a///c");

    Path trailing("x/y/");
    // The call changes the object itself as well as returning the result, so both read "x/y"
    // afterwards. A lone "/" is kept, since cutting it would lose the root.
    const Path copy = trailing.withoutTrailingSeparator();
    EXPECT_EQ(str(trailing), "x/y");
    EXPECT_EQ(str(copy), "x/y");
    Path slash("/");
    EXPECT_EQ(str(slash.withoutTrailingSeparator()), "/");
}

TEST(PathText, EqualityIgnoresOneTrailingSeparator)
{
    EXPECT_TRUE(Path("$Vol/a/") == Path("$Vol/a"));
    EXPECT_FALSE(Path("$Vol/a//") == Path("$Vol/a"));
    // Dropping the one ignored separator from "/" leaves nothing, so it equals the empty path. A
    // null path still differs from an empty one.
    EXPECT_TRUE(Path("/") == Path(""));
    EXPECT_FALSE(Path("a//") == Path("a"));
    EXPECT_FALSE(Path("A") == Path("a"));
    EXPECT_TRUE(Path("a") != Path("b"));
    EXPECT_FALSE(Path() == Path(""));
}

TEST(PathText, CanonicalWithoutRoot)
{
    // Without a root, ".." removes the component before it and stays when none is left: in
    // "a/../../b" the first cancels "a" and the second remains, giving "../b". The leading slash
    // of "/a/./b" is lost, while a doubled or trailing separator is kept.
    struct Case
    {
        const char* path;
        const char* result;
    } cases[] = {{"a/../../b", "../b"}, {"/a/./b", "a/b"}, {"../a/..", ".."},     {"x..y/..", ""},
                 {"a../..", "a../.."},  {"a//b", "a//b"},  {"a/b/", "a/b/"},      {"./a/./b/.", "a/b"},
                 {"a/b/../c", "a/c"},   {"..", ".."},      {"../../x", "../../x"}};
    for (const auto& c : cases)
    {
        Path p(c.path);
        p.canonical(false);
        // A path that cancels out completely, such as "x..y/..", ends empty but not null.
        EXPECT_FALSE(p.isNull()) << c.path;
        EXPECT_EQ(str(p), c.result) << c.path;
    }
}

TEST_F(TempFolderTest, CanonicalKeepsTheVolumeRoot)
{
    VFSHolder::instance()->mount(new MemoryVolume("Vol"));
    mountDrive("C:");
    // With true, ".." cannot climb past a volume root: "C:/a/b/../../.." uses up b and a, and the
    // third stops at "C:/". A relative path has no root to stop at, so "rel/../../z" becomes
    // "../z".
    struct Case
    {
        const char* path;
        const char* result;
    } cases[] = {{"$Vol/a/../b", "$Vol/b"},  {"$Vol/..", "$Vol/"},   {"$Vol/../x", "$Vol/x"},
                 {"C:/a/b/../../..", "C:/"}, {"/a/./b", "/a/b"},     {"$Vol/a/./b/../c", "$Vol/a/c"},
                 {"C:/x/../../y", "C:/y"},   {"rel/../../z", "../z"}};
    for (const auto& c : cases)
    {
        Path p(c.path);
        p.canonical(true);
        EXPECT_EQ(str(p), c.result) << c.path;
    }
}
