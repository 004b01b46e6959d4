/*
 * Checks the XML attribute readers, document reading and writing, node cloning, and the adapters
 * that let engine streams and JUCE streams stand in for each other. Input goes through a fake
 * engine stream that gives short reads, reports whatever length it is told and flags its own
 * destruction; output goes to memory or to a stream that refuses writes. Parsing therefore runs
 * through the whole chain of fake stream, adapter and parser. The last attribute test repeats
 * number reading under another process locale.
 */
#include "utils/xml/XmlHelpers.h"
#include "support/CommaLocale.h"
#include "utils/xml/JuceStreams.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <string>

using namespace zeq;

namespace
{

// The element belongs to doc, and parsing again clears doc, so an element from an earlier call is
// dead after the next one. The value is pasted in unescaped and must not hold a double quote or
// other markup.
tinyxml2::XMLElement* elementWith(tinyxml2::XMLDocument& doc, const char* value)
{
    std::string text = "<e a=\"";
    text += value;
    text += "\"/>";
    doc.Parse(text.c_str());
    return doc.RootElement();
}

// An engine input stream that hands out at most a few bytes per read, as inflating streams do.
class TrickleStream : public zeq::InputStream
{
public:
    // The reported length is separate from the data, so a test can claim -1 for a stream that
    // can't tell. The flag behind deleted must outlive the stream, since the destructor writes to
    // it.
    TrickleStream(std::string d, int maxChunk, int64_t reportedLength, bool* deleted = nullptr)
        : data(std::move(d)), chunk(maxChunk), length(reportedLength), deletedFlag(deleted)
    {
    }
    ~TrickleStream() override
    {
        if (deletedFlag != nullptr)
            *deletedFlag = true;
    }
    bool setPosition(int64_t p) override
    {
        pos = (size_t)std::min<int64_t>(p, (int64_t)data.size());
        return true;
    }
    int64_t getPosition() override { return (int64_t)pos; }
    bool isExhausted() override { return pos >= data.size(); }
    int64_t getLength() override { return length; }
    int read(void* buffer, int count) override
    {
        // The smallest of the request, the chunk limit and what is left. At the end the last one
        // is 0, so the read returns 0, which is how a caller sees that nothing remains.
        const size_t n = std::min<size_t>({(size_t)count, (size_t)chunk, data.size() - pos});
        memcpy(buffer, data.data() + pos, n);
        pos += n;
        return (int)n;
    }

private:
    std::string data;
    size_t pos = 0;
    int chunk;
    int64_t length;
    bool* deletedFlag;
};

// A JUCE output stream that accepts a fixed number of writes and then fails.
class FailingOutput : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return 0; }
    bool write(const void*, size_t) override { return false; }
};

} // namespace

TEST(XmlAttributes, BoolReadsIntsOnly)
{
    // Any non-zero integer is true, so "2" and "-1" count, and "0" beats a default of true. Words
    // don't parse as integers: "yes" returns whichever default was given, and "true" with a
    // default of false stays false.
    struct Case
    {
        const char* text;
        bool defaultValue;
        bool expected;
    } cases[] = {{"1", false, true},  {"2", false, true},    {"-1", false, true},   {"0", true, false},
                 {"yes", true, true}, {"yes", false, false}, {"true", false, false}};
    for (const auto& c : cases)
    {
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(getBoolAttribute(elementWith(doc, c.text), "a", c.defaultValue), c.expected) << c.text;
    }
    tinyxml2::XMLDocument doc;
    EXPECT_TRUE(getBoolAttribute(elementWith(doc, "1"), "missing", true));
}

TEST(XmlAttributes, TypedReadersAndDefaults)
{
    tinyxml2::XMLDocument doc;
    // Each call parses doc afresh, so only one element is in use at a time. A negative number is
    // refused as unsigned, while "0" is a present value and not the same as nothing.
    EXPECT_EQ(getOptionalUIntAttribute(elementWith(doc, "-3"), "a"), std::nullopt);
    EXPECT_EQ(getOptionalUIntAttribute(elementWith(doc, "7"), "a"), std::optional<unsigned>(7u));
    EXPECT_EQ(getOptionalUIntAttribute(elementWith(doc, "0"), "a"), std::optional<unsigned>(0u));
    // Zero parses but isn't positive, so the default 9 comes back.
    EXPECT_EQ(getPositiveIntAttribute(elementWith(doc, "0"), "a", 9), 9);
    EXPECT_EQ(getPositiveIntAttribute(elementWith(doc, "5"), "a", 9), 5);
    EXPECT_EQ(getIntAttribute(elementWith(doc, "x"), "a", -4), -4);
    EXPECT_EQ(getIntAttribute(elementWith(doc, "-12"), "a", 0), -12);
    EXPECT_DOUBLE_EQ(getDoubleAttribute(elementWith(doc, "2.5"), "a", 0.0), 2.5);
    EXPECT_FLOAT_EQ(getFloatAttribute(elementWith(doc, "abc"), "a", 1.5f), 1.5f);
    EXPECT_EQ(getOptionalDoubleAttribute(elementWith(doc, "zz"), "a"), std::nullopt);
    EXPECT_EQ(getOptionalFloatAttribute(elementWith(doc, "0.25"), "a"), std::optional<float>(0.25f));
    EXPECT_EQ(getOptionalIntAttribute(elementWith(doc, "3"), "missing"), std::nullopt);
    // A null element reads like a missing attribute, so the result of a failed element lookup can
    // be passed straight in.
    EXPECT_EQ(getOptionalIntAttribute(nullptr, "a"), std::nullopt);
}

TEST(XmlDocumentText, WriteIsThePrintedTextWithoutNul)
{
    tinyxml2::XMLDocument doc;
    doc.Parse("<root><child a=\"1\">text</child></root>");
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    doc.Print(&printer);
    const std::string expected(printer.CStr());

    juce::MemoryOutputStream out;
    EXPECT_TRUE(writeXmlDocument(doc, &out));
    // CStr ends in a zero byte that must not reach the stream; comparing sizes catches an extra
    // byte at the end.
    EXPECT_EQ(out.getDataSize(), expected.size());
    EXPECT_EQ(std::string((const char*)out.getData(), out.getDataSize()), expected);
    EXPECT_FALSE(writeXmlDocument(doc, nullptr));
}

TEST(XmlDocumentText, FailedWriteIsReported)
{
    tinyxml2::XMLDocument doc;
    doc.Parse("<root/>");
    FailingOutput out;
    EXPECT_FALSE(writeXmlDocument(doc, &out));
}

TEST(XmlDocumentText, ParseReadsShortReadsToTheEnd)
{
    const std::string text = "<root><a x=\"1\"/><b>some longer text to trickle through</b></root>";
    // The 65 bytes come 3 at a time, so 22 reads are needed. A parser that trusted a single read
    // would see only "<ro".
    JuceInputStream in(new TrickleStream(text, 3, (int64_t)text.size()), true);
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(parseXmlFromStream(doc, &in));
    EXPECT_FALSE(doc.Error());
    ASSERT_NE(doc.RootElement(), nullptr);
    ASSERT_NE(doc.RootElement()->FirstChildElement("b"), nullptr);
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("b")->GetText(), "some longer text to trickle through");
}

TEST(XmlDocumentText, ParseRefusesEmptyAndNullAndKeepsErrors)
{
    tinyxml2::XMLDocument doc;
    EXPECT_FALSE(parseXmlFromStream(doc, nullptr));
    JuceInputStream empty(new TrickleStream("", 10, 0), true);
    EXPECT_FALSE(parseXmlFromStream(doc, &empty));

    JuceInputStream bad(new TrickleStream("<root><unclosed></root>", 100, 23), true);
    // True means only that text was read and handed to the parser. Malformed text still gives
    // true, so a caller has to look at doc.Error() as well.
    EXPECT_TRUE(parseXmlFromStream(doc, &bad));
    EXPECT_TRUE(doc.Error());

    // A stream that cannot tell its length is read to its end.
    const std::string text = "<r v=\"2\"/>";
    // The length -1 can't size a buffer or end the loop; the 10 bytes arrive as 4, 4 and 2, and
    // only the empty read marks the end.
    JuceInputStream unknown(new TrickleStream(text, 4, -1), true);
    tinyxml2::XMLDocument doc2;
    EXPECT_TRUE(parseXmlFromStream(doc2, &unknown));
    ASSERT_FALSE(doc2.Error());
    EXPECT_EQ(getIntAttribute(doc2.RootElement(), "v", 0), 2);
}

TEST(XmlClone, DeepCopyInOrderWithoutParent)
{
    tinyxml2::XMLDocument source;
    source.Parse("<a k=\"v\"><b>one</b><c><d/>two<e x=\"1\"/></c></a>");
    tinyxml2::XMLDocument target;
    tinyxml2::XMLNode* copy = cloneXmlNode(source.RootElement(), &target);
    ASSERT_NE(copy, nullptr);
    // The copy is made by the target document but isn't linked into it, so it has no parent and
    // won't be printed until it is inserted.
    EXPECT_EQ(copy->Parent(), nullptr);
    EXPECT_EQ(copy->GetDocument(), &target);
    target.InsertEndChild(copy);
    // Both printers use compact mode, so equal text means equal elements, attributes and order,
    // including the "two" that sits between two elements.
    tinyxml2::XMLPrinter a(nullptr, true), b(nullptr, true);
    source.Print(&a);
    target.Print(&b);
    EXPECT_STREQ(a.CStr(), b.CStr());
    EXPECT_EQ(cloneXmlNode(nullptr, &target), nullptr);
}

TEST(JuceAdapters, OwnershipAndForwarding)
{
    bool deleted = false;
    {
        TrickleStream engine("line one\r\nline two\rthree\nend", 64, 28, &deleted);
        {
            JuceInputStream adapter(&engine, false);
            EXPECT_EQ(adapter.getTotalLength(), 28);
            EXPECT_EQ(adapter.readNextEngineLine(), String("line one"));
            EXPECT_EQ(adapter.readNextEngineLine(), String("line two"));
            EXPECT_EQ(adapter.readNextEngineLine(), String("three"));
            // "line one" and "\r\n" take 10 bytes, "line two" and '\r' 9, "three" and '\n' 6,
            // which makes 25. Skipping one byte passes 'e', so the next read gives 'n'.
            EXPECT_EQ(adapter.getPosition(), 25);
            adapter.skipNextBytes(1);
            char c = 0;
            EXPECT_EQ(adapter.read(&c, 1), 1);
            EXPECT_EQ(c, 'n');
            EXPECT_TRUE(adapter.setPosition(0));
            EXPECT_FALSE(adapter.isExhausted());
        }
        EXPECT_FALSE(deleted); // not owned: still alive
    }
    EXPECT_TRUE(deleted);

    deleted = false;
    {
        JuceInputStream adapter(new TrickleStream("x", 1, 1, &deleted), true);
    }
    EXPECT_TRUE(deleted);
}

TEST(JuceAdapters, OutputForwardsAndOwns)
{
    auto* memory = new juce::MemoryOutputStream();
    juce::MemoryBlock result;
    {
        // The false keeps memory outside the chain, so it can still be read through its own
        // pointer and is deleted by the test once the adapter is gone.
        JuceOutputStream adapter(new DefaultOutputStream(memory, false));
        EXPECT_TRUE(adapter.write("abc", 3));
        EXPECT_EQ(adapter.getPosition(), 3);
        adapter.flush();
        result = memory->getMemoryBlock();
    }
    EXPECT_EQ(result.toString(), juce::String("abc"));
    delete memory;

    // The refusal has to pass up through two wrappers before the caller sees it.
    JuceOutputStream failing(new DefaultOutputStream(new FailingOutput(), true));
    EXPECT_FALSE(failing.write("abc", 3));
}

TEST(EngineStreams, LinesStringsAndRest)
{
    // The length 12 carries the data past the zero byte. The reads then share one position: three
    // lines, "c" up to the zero, and "rest" as what is left.
    juce::MemoryInputStream* source = new juce::MemoryInputStream("a\nb\r\r\nc\0rest", 12, true);
    DefaultInputStream in(source, true);
    EXPECT_EQ(in.getLength(), 12);
    EXPECT_EQ(in.readLine(), String("a"));
    EXPECT_EQ(in.readLine(), String("b"));
    EXPECT_EQ(in.readLine(), String("")); // "\r\n" after the lone '\r'
    EXPECT_EQ(in.readString(), String("c"));
    EXPECT_EQ(in.readAll(), String("rest"));
    EXPECT_TRUE(in.isExhausted());
    EXPECT_EQ(in.read(nullptr, 0), 0);
}

// A host may switch the process to a ',' locale: stored numbers still read with '.'.
TEST(XmlAttributes, NumbersReadTheSameUnderACommaLocale)
{
    // Held in a named variable so that it lives until the test ends; a temporary would be gone
    // before the first number is read.
    const zeqtest::CommaLocale comma;
    if (!comma.active)
        GTEST_SKIP() << "no locale with a ',' decimal separator could be made";
    tinyxml2::XMLDocument doc;
    // A parser that follows the locale would stop at the '.' and return 0, so 0.5 shows that the
    // separator is fixed.
    EXPECT_DOUBLE_EQ(getDoubleAttribute(elementWith(doc, "0.5"), "a", 0.0), 0.5);
    EXPECT_FLOAT_EQ(getFloatAttribute(elementWith(doc, "-2.25e-3"), "a", 0.0f), -2.25e-3f);
    EXPECT_EQ(getOptionalDoubleAttribute(elementWith(doc, "x"), "a"), std::nullopt);
}
