/*
 * Tests a reader that steps through a tree of RIFF chunks and a writer that produces one. The
 * input is assembled byte by byte in memory, so positions and sizes can be counted by hand. The
 * reader is itself the current chunk: open() makes it the container, descend() moves to the first
 * child, next() to the following sibling and ascend() back to the parent. A descend() or next()
 * that fails must leave the current chunk as it was. The writer goes the same way with
 * beginContainer(), beginChild(), nextChunk(), endChunk() and close(), and one test feeds its
 * output back to the reader.
 */
#include "engine/samples/RiffChunk.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <string>

using namespace zeq;

namespace
{
// Bytes of a chunk tree built by hand, in either byte order.
class Bytes
{
public:
    explicit Bytes(bool bigEndian = false) : big(bigEndian) {}
    Bytes& code(const char* c)
    {
        // Appends exactly four characters without the terminating zero, so the id must hold at
        // least four; shorter names are filled up with spaces, as in "fmt ".
        text.append(c, 4);
        return *this;
    }
    Bytes& u32(uint32_t v)
    {
        // The order only changes the shift: 5 becomes 05 00 00 00 in little-endian order and 00 00
        // 00 05 in big-endian order.
        for (int i = 0; i < 4; ++i)
            text.push_back((char)(big ? v >> (24 - 8 * i) : v >> (8 * i)));
        return *this;
    }
    Bytes& raw(const std::string& s)
    {
        text += s;
        return *this;
    }
    std::string text;
    bool big;
};

std::unique_ptr<InputStream> streamOf(const std::string& bytes)
{
    // The first true makes JUCE keep its own copy of the bytes, so a temporary such as the result
    // of sampleTree() may die before the stream is read.
    return std::make_unique<DefaultInputStream>(new juce::MemoryInputStream(bytes.data(), bytes.size(), true),
                                                true);
}

std::string idOf(const RiffChunk& c)
{
    return std::string(c.id.data(), 4);
}

// "RIFF" WAVE: "fmt " (4 bytes), "odd " (3 bytes + pad), LIST INFO { "INAM" (5 + pad), "ICMT" (2) }, "last"
// (1 + pad).
std::string sampleTree()
{
    // The list is built first because its size goes in front of its content: 4 bytes for INFO, 14
    // for INAM with its pad and 10 for ICMT give 28. A chunk's size field leaves out its own pad
    // byte.
    Bytes list;
    list.code("INFO").code("INAM").u32(5).raw(std::string("name\0\0", 6)).code("ICMT").u32(2).raw("ok");
    Bytes body;
    body.code("WAVE").code("fmt ").u32(4).raw("abcd").code("odd ").u32(3).raw(std::string("xyz\0", 4));
    body.code("LIST").u32((uint32_t)list.text.size()).raw(list.text);
    body.code("last").u32(1).raw(std::string("L\0", 2));
    // The container counts its type code and its children, 4 + 12 + 12 + 36 + 10 = 74, which makes
    // a file of 82 bytes.
    return Bytes().code("RIFF").u32((uint32_t)body.text.size()).raw(body.text).text;
}
} // namespace

TEST(RiffReader, WalksATreeWithPaddingAndNestedLists)
{
    const std::string file = sampleTree();
    auto in = streamOf(file);
    RiffReader reader(in.get(), 0);
    ASSERT_TRUE(reader.open(true));
    EXPECT_EQ(reader.kind, RiffChunk::containerChunk);
    EXPECT_EQ(idOf(reader), "WAVE");
    // The 12 bytes are id, size and type code, so size covers the children alone: 70 of 82 bytes.
    EXPECT_EQ(reader.size, file.size() - 12);
    EXPECT_EQ(in->byteOrder, littleEndianOrder);

    ASSERT_TRUE(reader.descend());
    EXPECT_EQ(idOf(reader), "fmt ");
    EXPECT_EQ(reader.size, 4u);
    EXPECT_EQ(reader.headerPosition, 12);
    EXPECT_EQ(reader.dataPosition, 20);
    char data[4];
    ASSERT_EQ(reader.dataStream()->read(data, 4), 4);
    EXPECT_EQ(std::string(data, 4), "abcd");

    ASSERT_TRUE(reader.next(true));
    EXPECT_EQ(idOf(reader), "odd ");
    EXPECT_EQ(reader.size, 3u);
    ASSERT_TRUE(reader.next(true)); // past the pad byte
    EXPECT_EQ(reader.kind, RiffChunk::listChunk);
    EXPECT_EQ(idOf(reader), "INFO");
    // A list's data begins after its type code, here at 48. That is where the header of its first
    // child lies, and the child's data follows at 56.
    const int64_t listData = reader.dataPosition;
    ASSERT_TRUE(reader.descend());
    EXPECT_EQ(reader.depth(), 2u);
    EXPECT_EQ(reader.dataPosition, listData + 8);
    EXPECT_EQ(idOf(reader), "INAM");
    ASSERT_TRUE(reader.next(true));
    EXPECT_EQ(idOf(reader), "ICMT");
    EXPECT_FALSE(reader.next(true)); // the list's last child
    reader.ascend();
    EXPECT_EQ(idOf(reader), "INFO");
    // ascend() moves the stream as well, to the end of the list's data at 72, where the header of
    // "last" begins.
    EXPECT_EQ(in->getPosition(), (int64_t)reader.dataEnd());
    ASSERT_TRUE(reader.next(true));
    EXPECT_EQ(idOf(reader), "last");
    EXPECT_FALSE(reader.next(true)); // the container's last child
    reader.ascend();
    EXPECT_EQ(reader.kind, RiffChunk::containerChunk);

    const std::vector<String> characters = reader.idCharacters();
    ASSERT_EQ(characters.size(), 4u);
    EXPECT_EQ(characters[0], String("W"));
    EXPECT_EQ(characters[3], String("E"));
}

TEST(RiffReader, WithoutPadSkippingLooksOneByteEarly)
{
    auto in = streamOf(sampleTree());
    RiffReader reader(in.get(), 0);
    ASSERT_TRUE(reader.open(true));
    ASSERT_TRUE(reader.descend());
    ASSERT_TRUE(reader.next(false)); // "fmt " is even
    // Its 3 bytes end at 35 while the next header is at 36. Read from 35, the size bytes are "T",
    // 28, 0 and 0, which make 7252 in a file of 82 bytes.
    ASSERT_EQ(idOf(reader), "odd ");
    // One byte early the header is the pad byte and "LIS", whose size runs past the file.
    EXPECT_FALSE(reader.next(false));
    EXPECT_EQ(idOf(reader), "odd "); // the refused header leaves the current chunk
    ASSERT_TRUE(reader.next(true));
    EXPECT_EQ(idOf(reader), "INFO");
}

TEST(RiffReader, BigEndianContainers)
{
    // The trees are big-endian throughout. Read in the wrong order, the size 2 of COMM would
    // become 0x02000000 and the child would be refused.
    for (const char* magic : {"FORM", "RIFX"})
    {
        Bytes b(true);
        Bytes body(true);
        body.code("AIFF").code("COMM").u32(2).raw("cc").code("SSND").u32(4).raw("ssss");
        b.code(magic).u32((uint32_t)body.text.size()).raw(body.text);
        auto in = streamOf(b.text);
        RiffReader reader(in.get(), 0);
        ASSERT_TRUE(reader.open(true)) << magic;
        EXPECT_EQ(in->byteOrder, bigEndianOrder);
        EXPECT_EQ(idOf(reader), "AIFF");
        EXPECT_EQ(reader.size, body.text.size() - 4);
        ASSERT_TRUE(reader.descend());
        EXPECT_EQ(reader.size, 2u);
        ASSERT_TRUE(reader.next(true));
        EXPECT_EQ(idOf(reader), "SSND");
        EXPECT_EQ(reader.size, 4u);
        EXPECT_FALSE(reader.next(true));
    }
}

TEST(RiffReader, OpensOnlyContainers)
{
    // The last entry has the right id, but its size of 2 cannot hold the four-byte type code.
    for (const std::string& bytes : {std::string("JUNK\4\0\0\0abcd"), std::string("RIF"), std::string(),
                                     Bytes().code("RIFF").u32(2).raw("WA").text})
    {
        auto in = streamOf(bytes);
        RiffReader reader(in.get(), 0);
        EXPECT_FALSE(reader.open(true)) << bytes.size();
    }
    RiffReader none(nullptr, 0);
    EXPECT_FALSE(none.open(true));
}

TEST(RiffReader, ImplicitChunkOverABareList)
{
    const std::string bytes =
        Bytes().code("aaaa").u32(1).raw(std::string("A\0", 2)).code("bbbb").u32(2).raw("BB").text;
    auto in = streamOf(bytes);
    RiffReader reader(in.get(), 0);
    // With false no container header is expected: the current chunk becomes the whole stream, 20
    // bytes from position 0, and the bare chunks are its children.
    ASSERT_TRUE(reader.open(false));
    EXPECT_EQ(reader.size, bytes.size());
    EXPECT_EQ(reader.dataPosition, 0);
    ASSERT_TRUE(reader.descend());
    EXPECT_EQ(idOf(reader), "aaaa");
    EXPECT_EQ(reader.headerPosition, 0);
    ASSERT_TRUE(reader.next(true));
    EXPECT_EQ(idOf(reader), "bbbb");
    EXPECT_FALSE(reader.next(true));
}

TEST(RiffReader, RefusesChunksThatRunPastTheirParentOrTheFile)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int visits; // children found before the walk stops
    };
    // containerExtra makes the container claim more bytes than the file has; at 0 its size is
    // right and the damage lies in the children.
    auto tree = [](const std::string& children, uint32_t containerExtra = 0)
    {
        return Bytes()
            .code("RIFF")
            .u32((uint32_t)children.size() + 4 + containerExtra)
            .code("WAVE")
            .raw(children)
            .text;
    };
    // The list's 12 bytes hold INFO and the header of INAM; the 9 bytes INAM claims exist in the
    // file but not in the list. A size of 0xFFFFFFF0 added to the data position 32 would wrap to
    // 16 in 32 bits and seem to fit. The container that is 5000 bytes too long is cut to the file,
    // so both its children are still found.
    const Case cases[] = {
        {"child larger than the file",
         tree(Bytes().code("fmt ").u32(4).raw("abcd").code("data").u32(1000).raw("xx").text), 1},
        {"child past its list",
         tree(Bytes()
                  .code("LIST")
                  .u32(12)
                  .code("INFO")
                  .code("INAM")
                  .u32(9)
                  .raw("abcd")
                  .code("last")
                  .u32(0)
                  .text),
         1},
        {"header cut short", tree(Bytes().code("fmt ").u32(4).raw("abcd").raw("da").text), 1},
        {"size cut short", tree(Bytes().code("fmt ").u32(4).raw("abcd").code("data").raw("\1\0").text), 1},
        {"list smaller than its type",
         tree(Bytes().code("fmt ").u32(4).raw("abcd").code("LIST").u32(2).raw("IN").text), 1},
        {"huge size",
         tree(Bytes().code("fmt ").u32(4).raw("abcd").code("data").u32(0xFFFFFFF0u).raw("zz").text), 1},
        {"container longer than the file",
         tree(Bytes().code("fmt ").u32(4).raw("abcd").code("data").u32(2).raw("zz").text, 5000), 2},
    };
    for (const Case& c : cases)
    {
        auto in = streamOf(c.bytes);
        RiffReader reader(in.get(), 0);
        ASSERT_TRUE(reader.open(true)) << c.name;
        EXPECT_LE(reader.dataEnd(), c.bytes.size()) << c.name;
        int visits = 0;
        if (reader.descend())
        {
            ++visits;
            while (reader.next(true))
            {
                EXPECT_LE(reader.dataEnd(), c.bytes.size()) << c.name;
                ++visits;
            }
        }
        EXPECT_EQ(visits, c.visits) << c.name;
        // True for the list case alone: next() took "abcd" as an id and "last" as its size,
        // refused that and stayed on the list.
        if (reader.kind == RiffChunk::listChunk)
        {
            // A list whose first child runs past it: nothing inside is visited.
            EXPECT_FALSE(reader.descend()) << c.name;
            EXPECT_EQ(reader.depth(), 1u) << c.name;
        }
    }
}

TEST(RiffReader, EmptyContainerHasNoChildren)
{
    // The type code uses up all 4 bytes, which leaves no room for a child's header.
    const std::string bytes = Bytes().code("RIFF").u32(4).code("WAVE").text;
    auto in = streamOf(bytes);
    RiffReader reader(in.get(), 0);
    ASSERT_TRUE(reader.open(true));
    EXPECT_FALSE(reader.descend());
    EXPECT_EQ(reader.depth(), 0u);
    EXPECT_EQ(idOf(reader), "WAVE");
}

TEST(RiffReader, StartsAtAnOffset)
{
    const std::string bytes = "garbage!" + sampleTree();
    auto in = streamOf(bytes);
    RiffReader reader(in.get(), 8);
    ASSERT_TRUE(reader.open(true));
    ASSERT_TRUE(reader.descend());
    // Positions count from the start of the stream, so the offset is included: 8 + 12.
    EXPECT_EQ(reader.headerPosition, 20);
    EXPECT_EQ(idOf(reader), "fmt ");
}

namespace
{
struct MemoryOut
{
    // memory has to be declared before out, because members are initialised in that order and out
    // is built from it.
    MemoryOut() : memory(new juce::MemoryOutputStream()), out(memory, true) {}
    std::string bytes() const { return std::string((const char*)memory->getData(), memory->getDataSize()); }
    juce::MemoryOutputStream* memory;
    DefaultOutputStream out;
};

uint32_t le32(const std::string& s, size_t at)
{
    // The casts to uint8_t keep bytes above 127 from being sign-extended, and the top byte is
    // widened to uint32_t so that the shift by 24 cannot reach an int's sign bit.
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 |
           (uint32_t)(uint8_t)s[at + 3] << 24;
}
uint32_t be32(const std::string& s, size_t at)
{
    return (uint32_t)(uint8_t)s[at] << 24 | (uint8_t)s[at + 1] << 16 | (uint8_t)s[at + 2] << 8 |
           (uint8_t)s[at + 3];
}
} // namespace

TEST(RiffWriter, WritesSizesPaddingAndNestedLists)
{
    MemoryOut m;
    RiffWriter writer(&m.out, 0);
    ASSERT_TRUE(writer.beginContainer("RIFF", "WAVE", littleEndianOrder));
    EXPECT_EQ(writer.dataStream(), nullptr); // the container has no data stream
    ASSERT_TRUE(writer.beginChild("inst", RiffChunk::plainChunk));
    ASSERT_NE(writer.dataStream(), nullptr);
    ASSERT_TRUE(writer.dataStream()->write("1234567", 7));
    // nextChunk() ends "inst" before it starts the list; 7 bytes are odd, so a pad byte goes out
    // in between.
    ASSERT_TRUE(writer.nextChunk("INFO", RiffChunk::listChunk));
    EXPECT_EQ(writer.dataStream(), nullptr);
    ASSERT_TRUE(writer.beginChild("INAM", RiffChunk::plainChunk));
    writer.dataStream()->write("abc", 3);
    ASSERT_TRUE(writer.endChunk());                               // INAM, back in the list
    ASSERT_TRUE(writer.nextChunk("data", RiffChunk::plainChunk)); // finishes the list
    writer.dataStream()->write("dd", 2);
    // Ends both chunks still open, "data" and the container, whose size of 54 is known only now.
    ASSERT_TRUE(writer.close());

    const std::string b = m.bytes();
    ASSERT_EQ(b.size(), 12u + 8 + 8 + 12 + 8 + 4 + 10);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8); // the container counts everything after its header
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "inst");
    EXPECT_EQ(le32(b, 16), 7u);
    EXPECT_EQ(b[27], '\0'); // the pad byte
    EXPECT_EQ(b.substr(28, 4), "LIST");
    // The list counts its type code, the child's header and the child's data with the pad, so INAM
    // adds 4 bytes here while its own size stays 3.
    EXPECT_EQ(le32(b, 32), 4u + 8 + 4);
    EXPECT_EQ(b.substr(36, 4), "INFO");
    EXPECT_EQ(b.substr(40, 4), "INAM");
    EXPECT_EQ(le32(b, 44), 3u);
    EXPECT_EQ(b.substr(52, 4), "data");
    EXPECT_EQ(le32(b, 56), 2u);

    // What was written reads back.
    auto in = streamOf(b);
    RiffReader reader(in.get(), 0);
    ASSERT_TRUE(reader.open(true));
    ASSERT_TRUE(reader.descend());
    EXPECT_EQ(reader.size, 7u);
    ASSERT_TRUE(reader.next(true));
    EXPECT_EQ(reader.kind, RiffChunk::listChunk);
    ASSERT_TRUE(reader.next(true));
    EXPECT_EQ(idOf(reader), "data");
}

TEST(RiffWriter, BigEndianForm)
{
    MemoryOut m;
    RiffWriter writer(&m.out, 0);
    writer.beginContainer("FORM", "AIFF", bigEndianOrder);
    EXPECT_EQ(m.out.byteOrder, bigEndianOrder);
    writer.beginChild("COMM", RiffChunk::plainChunk);
    // beginContainer() has set the stream's byte order, so 2 goes out as 00 02, at position 20
    // after 12 bytes of container and 8 of child header.
    writeValue<uint16_t>(*writer.dataStream(), 2);
    writer.close();
    const std::string b = m.bytes();
    EXPECT_EQ(b.substr(0, 4), "FORM");
    EXPECT_EQ(be32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 4), "AIFF");
    EXPECT_EQ(be32(b, 16), 2u);
    EXPECT_EQ((uint8_t)b[20], 0);
    EXPECT_EQ((uint8_t)b[21], 2);
}

TEST(RiffWriter, ChunkListWithoutContainer)
{
    MemoryOut m;
    // Moves the stream off its start: beginChunkHere() goes by the stream's current position, so
    // the header is at 2, its size at 6 and the data at 10.
    m.out.write("xx", 2);
    RiffWriter writer(&m.out, 0);
    ASSERT_TRUE(writer.beginChunkHere("abcd", RiffChunk::plainChunk));
    EXPECT_EQ(writer.headerPosition, 2);
    writer.dataStream()->write("q", 1);
    ASSERT_TRUE(writer.endChunk());
    const std::string b = m.bytes();
    ASSERT_EQ(b.size(), 2u + 8 + 2);
    EXPECT_EQ(le32(b, 6), 1u);
}

namespace
{
// Takes a few bytes, then fails every write.
class FailingOut : public OutputStream
{
public:
    void flush() override {}
    bool setPosition(int64_t p) override
    {
        position = p;
        return true;
    }
    int64_t getPosition() override { return position; }
    bool write(const void*, size_t count) override
    {
        // A write is taken whole or not at all, and a refused one changes neither budget nor
        // position.
        if (budget < count)
            return false;
        budget -= count;
        position += (int64_t)count;
        return true;
    }
    // Exactly one container header: id, size and type code. setPosition() gives nothing back, so
    // rewriting a size field would need budget too.
    size_t budget = 12;
    int64_t position = 0;
};
} // namespace

TEST(RiffWriter, ReportsWriteFailures)
{
    FailingOut out;
    RiffWriter writer(&out, 0);
    EXPECT_TRUE(writer.beginContainer("RIFF", "WAVE", littleEndianOrder));
    EXPECT_FALSE(writer.beginChild("fmt ", RiffChunk::plainChunk));
    // The last call has to report the failure as well, for callers that check nothing but close().
    EXPECT_FALSE(writer.close());
}
