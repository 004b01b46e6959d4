/*
 * Drives DefaultInputStream and DefaultOutputStream over in-memory JUCE streams whose bytes are
 * known, then compares what comes back with results worked out by hand. Most input tests build
 * their stream through one helper and read it in sequence, so each expectation depends on the
 * position the previous read left behind. The output tests look at the bytes that reach the
 * wrapped stream, or at the false that a failed write returns.
 */
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <string>

using namespace zeq;

namespace
{
std::unique_ptr<DefaultInputStream> over(const std::string& bytes, int32_t order = littleEndianOrder)
{
    // The first true makes the memory stream copy the bytes, so a temporary such as line +
    // "\nnext" may die once the helper returns. The last true hands the memory stream to the
    // wrapper.
    return std::make_unique<DefaultInputStream>(new juce::MemoryInputStream(bytes.data(), bytes.size(), true),
                                                order, true);
}
} // namespace

TEST(EngineStreams, ReadLineOnEveryLineEnd)
{
    struct Case
    {
        std::string bytes;
        std::vector<std::string> lines; // "" stands for a null line
    };
    // In "a\r\r\nb" the first '\r' ends "a" alone, because no '\n' follows it, and the "\r\n" then
    // ends an empty line. An empty line and the end of the stream both read as null, so the result
    // alone can't tell them apart.
    const Case cases[] = {
        {"ab\ncd\n", {"ab", "cd", ""}},
        {"ab\r\ncd", {"ab", "cd", ""}},
        {"ab\rcd", {"ab", "cd", ""}},
        {"ab\r", {"ab", ""}},
        {"ab", {"ab", ""}},
        {"\n\nx", {"", "", "x"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases)
    {
        auto in = over(c.bytes);
        for (const std::string& line : c.lines)
        {
            const String got = in->readLine();
            if (line.empty())
                EXPECT_TRUE(got.isNull()) << c.bytes;
            else
                EXPECT_EQ(got.toStdString(), line) << c.bytes;
        }
        EXPECT_TRUE(in->isExhausted() || c.bytes == "\n\nx");
    }
}

TEST(EngineStreams, LoneCarriageReturnLeavesThePositionAfterIt)
{
    auto in = over("ab\rcd");
    EXPECT_EQ(in->readLine(), String("ab"));
    // Bytes 0 to 2 are 'a', 'b' and '\r'. Telling a lone '\r' from "\r\n" takes a look at the next
    // byte, and position 3 shows that 'c' was not consumed by it.
    EXPECT_EQ(in->getPosition(), 3);
    char c = 0;
    in->read(&c, 1);
    EXPECT_EQ(c, 'c');
}

TEST(EngineStreams, LongLinesComeBackWhole)
{
    const std::string line(1000, 'x');
    auto in = over(line + "\nnext");
    EXPECT_EQ(in->readLine().toStdString(), line);
    EXPECT_EQ(in->readLine(), String("next"));
}

// A file stream answers isExhausted by looking at the file's size: a line read asks it once, not
// once a byte, and ends at the read that gives nothing.
TEST(EngineStreams, TextReadsAskWhetherTheStreamIsExhaustedOnce)
{
    // The override is virtual, so calls made from inside the base class's own read methods are
    // counted too.
    struct Counting : DefaultInputStream
    {
        using DefaultInputStream::DefaultInputStream;
        bool isExhausted() override
        {
            ++asked;
            return DefaultInputStream::isExhausted();
        }
        int asked = 0;
    };
    const std::string line(600, 'x');
    // Three stretches of 600 bytes, ended in turn by '\n', by a zero byte and by the end of the
    // stream.
    const std::string bytes = line + "\n" + line + std::string(1, '\0') + line;
    Counting in(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), true);
    EXPECT_EQ(in.readLine().toStdString(), line);
    EXPECT_EQ(in.readString().toStdString(), line);
    EXPECT_EQ(in.readLine().toStdString(), line); // to the end of the stream
    // One question for each of the three reads. The count is checked before the last readLine,
    // which may ask again.
    EXPECT_EQ(in.asked, 3);
    EXPECT_TRUE(in.readLine().isNull());
}

TEST(EngineStreams, ReadStringAndReadAll)
{
    // The explicit length 8 keeps both zero bytes; built from the bare literal, the string would
    // stop after "one".
    auto in = over(std::string("one\0two\0", 8) + "three");
    EXPECT_EQ(in->readString(), String("one"));
    EXPECT_EQ(in->readString(), String("two"));
    EXPECT_EQ(in->readString(), String("three")); // the end of the stream ends it too
    EXPECT_TRUE(in->readString().isNull());
    EXPECT_TRUE(in->readLine().isNull());
    EXPECT_TRUE(in->readAll().isNull());

    const std::string big(700, 'y');
    auto all = over(big);
    EXPECT_EQ(all->readAll().toStdString(), big);
}

TEST(EngineStreams, SkipMovesBothWays)
{
    auto in = over("0123456789");
    in->skip(6);
    EXPECT_EQ(in->getPosition(), 6);
    // Skips are relative: 0 + 6 = 6, then 6 - 4 = 2, so the next byte read is '2'.
    in->skip(-4);
    EXPECT_EQ(in->getPosition(), 2);
    char c = 0;
    in->read(&c, 1);
    EXPECT_EQ(c, '2');
    EXPECT_EQ(in->getLength(), 10);
}

TEST(EngineStreams, TypedReadsFollowTheByteOrder)
{
    const std::string bytes("\x01\x02\x03\x04\x05\x06", 6);
    auto in = over(bytes);
    uint16_t a = 0;
    uint32_t b = 0;
    ASSERT_TRUE(readValue(*in, a));
    EXPECT_EQ(a, 0x0201);
    // The order is looked up at each read, so it can change in mid-stream: bytes 01 02 gave
    // 0x0201, and 03 04 05 06 now give 0x03040506.
    in->byteOrder = bigEndianOrder;
    ASSERT_TRUE(readValue(*in, b));
    EXPECT_EQ(b, 0x03040506u);
    EXPECT_FALSE(readValue(*in, a)); // nothing left
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(a, 0x0201);

    auto big = over(std::string("\x3f\x80\x00\x00", 4), bigEndianOrder);
    float f = 0.0f;
    ASSERT_TRUE(readValue(*big, f));
    EXPECT_EQ(f, 1.0f);
}

TEST(EngineStreams, SwappedWrites)
{
    // The output stream owns this object, so the raw pointer is good only while out lives and must
    // not be deleted here.
    auto* memory = new juce::MemoryOutputStream();
    DefaultOutputStream out(memory, true);
    const int16_t shorts[] = {0x0102, 0x0304};
    ASSERT_TRUE(out.writeInt16sSwapped(shorts, 2));
    ASSERT_TRUE(out.writeInt16s(shorts, 2));
    const int32_t words[] = {0x01020304};
    ASSERT_TRUE(out.writeInt32sSwapped(words, 1));
    ASSERT_TRUE(out.writeInt32s(words, 1));
    out.byteOrder = bigEndianOrder;
    ASSERT_TRUE(writeValue<uint16_t>(out, 0x0A0B));
    const std::string got((const char*)memory->getData(), memory->getDataSize());
    EXPECT_EQ(got,
              std::string("\x01\x02\x03\x04\x02\x01\x04\x03\x01\x02\x03\x04\x04\x03\x02\x01\x0A\x0B", 18));
}

TEST(EngineStreams, OwnershipOfTheSource)
{
    auto* source = new juce::MemoryInputStream("abc", 3, false);
    {
        // With false the wrapper leaves the source alone when it goes out of scope, so the test
        // deletes it.
        DefaultInputStream in(source, false);
        EXPECT_EQ(in.byteOrder, littleEndianOrder);
        EXPECT_EQ(in.getWrapped(), source);
    }
    char c = 0;
    EXPECT_EQ(source->read(&c, 1), 1); // still alive
    delete source;

    DefaultInputStream big(new juce::MemoryInputStream("abc", 3, false), bigEndianOrder, true);
    EXPECT_EQ(big.byteOrder, bigEndianOrder);
    DefaultOutputStream bigOut(new juce::MemoryOutputStream(), bigEndianOrder, true);
    EXPECT_EQ(bigOut.byteOrder, bigEndianOrder);
}

TEST(EngineStreams, WriteFailuresAreVisible)
{
    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zeq-streams");
    folder.createDirectory();
    // A file stream over a path that cannot be opened fails every write.
    DefaultOutputStream out(new juce::FileOutputStream(folder.getChildFile("missing/sub/f.bin")), true);
    EXPECT_FALSE(out.write("abc", 3));
    // Even an empty write reports failure, so the result reflects the state of the stream and not
    // just a byte count.
    EXPECT_FALSE(out.write(nullptr, 0));
    EXPECT_FALSE(out.writeInt16s(nullptr, 0));
    DefaultOutputStream none(nullptr, false);
    EXPECT_FALSE(none.write("a", 1));
    folder.deleteRecursively();
}
