/*
 * Pins down the byte format of saved state: a 12-byte header with tag, version and text length,
 * followed by the XML as a zlib stream. Chunks made by the writer are checked with zlib directly
 * and with the reader, which is then given cut, damaged and hand-built ones. Data without the tag
 * is taken as plain XML, a tagged chunk with a usable header is inflated, and one with a refused
 * version or length yields no text. The last test also limits the memory a claimed length can
 * cost.
 */
#include "host/plugin/StateChunk.h"
#include "support/AllocatedBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

using zeq::StateChunk;

namespace
{
const std::string sampleXml =
    "<ZEQ4>\n    <Engine Name=\"Engine\">\n        <Wendrel Name=\"Wendrel\" Mix=\"0.5\"/>\n"
    "    </Engine>\n</ZEQ4>\n";

juce::MemoryBlock chunkOf(const std::string& text)
{
    juce::MemoryBlock block;
    StateChunk::write(block, text.data(), text.size());
    return block;
}

// Builds a header by hand, so that tests can claim versions and lengths the writer would not
// produce. Numbers go out low byte first; the cast to unsigned makes the shifts well defined for
// negative values, so -5 becomes FB FF FF FF.
std::vector<uint8_t> header(int32_t version, int32_t length)
{
    std::vector<uint8_t> b = {'Z', 'E', 'Q', '4'};
    for (int32_t v : {version, length})
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}
} // namespace

TEST(StateChunk, HeaderBytesAndIndependentInflate)
{
    const auto block = chunkOf(sampleXml);
    const auto* b = static_cast<const uint8_t*>(block.getData());
    ASSERT_GT(block.getSize(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "ZEQ4");
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[5] | b[6] | b[7], 0);
    // The top byte is cast before the shift because a plain byte is promoted to int, where a set
    // high bit would not fit after moving up by 24.
    const uint32_t length = b[8] | (b[9] << 8) | (b[10] << 16) | (uint32_t(b[11]) << 24);
    EXPECT_EQ(length, sampleXml.size());
    // zlib header: deflate with a 32 KiB window.
    EXPECT_EQ(b[12], 0x78);
    // zlib requires the first two bytes, read as one big-endian number, to be a multiple of 31;
    // 0x789C, for example, is 30876 = 31 * 996.
    EXPECT_EQ(((b[12] << 8) | b[13]) % 31, 0);

    // The 16 spare bytes let a stream that holds more than the claimed length show its surplus in
    // the comparison.
    std::vector<char> inflated(length + 16);
    uLongf outLen = uLongf(inflated.size());
    ASSERT_EQ(
        uncompress(reinterpret_cast<Bytef*>(inflated.data()), &outLen, b + 12, uLong(block.getSize() - 12)),
        Z_OK);
    EXPECT_EQ(std::string(inflated.data(), outLen), sampleXml);
}

TEST(StateChunk, RoundTripGivesSameText)
{
    const auto block = chunkOf(sampleXml);
    const auto decoded = StateChunk::read(block.getData(), block.getSize());
    EXPECT_EQ(decoded.kind, StateChunk::Kind::tagged);
    EXPECT_TRUE(decoded.restores());
    EXPECT_EQ(decoded.text, sampleXml);
}

TEST(StateChunk, LargeTextRoundTrips)
{
    std::string big;
    // Gives 368890 bytes, more than eleven times the 32 KiB window, so the text cannot pass
    // through in a single window.
    for (int i = 0; i < 20000; ++i)
        big += "<P Name=\"p" + std::to_string(i) + "\"/>\n";
    const auto block = chunkOf(big);
    EXPECT_EQ(StateChunk::read(block.getData(), block.getSize()).text, big);
}

TEST(StateChunk, DataWithoutTagIsPlainXml)
{
    const std::string text = "<ZEQ4><Engine/></ZEQ4>";
    const auto decoded = StateChunk::read(text.data(), text.size());
    EXPECT_EQ(decoded.kind, StateChunk::Kind::plainXml);
    EXPECT_EQ(decoded.text, text);
    // Two bytes are too few to hold the tag, even though they match its start.
    EXPECT_EQ(StateChunk::read("ZE", 2).kind, StateChunk::Kind::plainXml);
    EXPECT_TRUE(StateChunk::read(nullptr, 0).text.empty());
}

TEST(StateChunk, RefusedChunksRestoreNothing)
{
    auto good = chunkOf(sampleXml);
    const auto* g = static_cast<const uint8_t*>(good.getData());
    // The stream itself is intact, so only the header in front of it can cause a refusal.
    std::vector<uint8_t> payload(g + 12, g + good.getSize());

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        StateChunk::Kind kind;
    };
    auto with = [&](int32_t version, int32_t length)
    {
        auto b = header(version, length);
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    };
    const Case cases[] = {
        {"version 2", with(2, int32_t(sampleXml.size())), StateChunk::Kind::otherVersion},
        {"version 0", with(0, int32_t(sampleXml.size())), StateChunk::Kind::otherVersion},
        {"tag only", {'Z', 'E', 'Q', '4'}, StateChunk::Kind::otherVersion},
        {"no length", {'Z', 'E', 'Q', '4', 1, 0, 0, 0}, StateChunk::Kind::badLength},
        {"zero length", with(1, 0), StateChunk::Kind::badLength},
        {"negative length", with(1, -5), StateChunk::Kind::badLength},
        {"absurd length", with(1, 0x7fffffff), StateChunk::Kind::badLength},
        {"beyond deflate ratio", with(1, int32_t(payload.size() * 2000)), StateChunk::Kind::badLength},
    };
    for (const auto& c : cases)
    {
        const auto decoded = StateChunk::read(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(decoded.kind, c.kind) << c.what;
        EXPECT_FALSE(decoded.restores()) << c.what;
        EXPECT_TRUE(decoded.text.empty()) << c.what;
    }
}

TEST(StateChunk, CorruptStreamGivesShorterTextNeverMore)
{
    auto good = chunkOf(sampleXml);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(good.getData()),
                               static_cast<const uint8_t*>(good.getData()) + good.getSize());
    // A stream cut short inflates to a prefix of the text.
    auto cut = bytes;
    // Keeps the header whole and drops the second half of the stream.
    cut.resize(12 + (cut.size() - 12) / 2);
    const auto decoded = StateChunk::read(cut.data(), cut.size());
    // The kind speaks for the header alone: a stream that ends early still counts as tagged.
    EXPECT_EQ(decoded.kind, StateChunk::Kind::tagged);
    EXPECT_LT(decoded.text.size(), sampleXml.size());
    EXPECT_EQ(sampleXml.compare(0, decoded.text.size(), decoded.text), 0);

    // Damaged bytes may inflate to anything, but never past the length.
    for (size_t i = 12; i < bytes.size(); i += 3)
    {
        auto damaged = bytes;
        damaged[i] ^= 0xa5;
        EXPECT_LE(StateChunk::read(damaged.data(), damaged.size()).text.size(), sampleXml.size());
    }

    // A length larger than the text leaves zeros that end it.
    auto longer = header(1, int32_t(sampleXml.size() + 100));
    longer.insert(longer.end(), static_cast<const uint8_t*>(good.getData()) + 12,
                  static_cast<const uint8_t*>(good.getData()) + good.getSize());
    EXPECT_EQ(StateChunk::read(longer.data(), longer.size()).text, sampleXml);
}

TEST(StateChunk, AClaimedLengthAllocatesOnlyWhatTheStreamInflatesTo)
{
    auto good = chunkOf(sampleXml);
    const auto* g = static_cast<const uint8_t*>(good.getData());
    struct Case
    {
        const char* what;
        std::vector<uint8_t> body;
        std::string text;
    };
    // 64 KB that is no zlib stream, and the sample's own stream, each under the largest length the
    // reader takes for its size.
    std::vector<uint8_t> noise(64 * 1024);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t((i * 2654435761u) >> 13);
    const Case cases[] = {{"noise", noise, ""}, {"the sample", std::vector<uint8_t>(g + 12, g + good.getSize()), sampleXml}};
    for (const Case& c : cases)
    {
        // For the noise the product is 65536 * 1032 = 67633152 before the cap. It is worked out in
        // 64 bits, so it cannot overflow before the smaller value is taken.
        const int64_t claimed = std::min<int64_t>(StateChunk::maxTextLength, int64_t(c.body.size()) * 1032);
        auto bytes = header(1, int32_t(claimed));
        bytes.insert(bytes.end(), c.body.begin(), c.body.end());
        zeqtest::AllocatedBytes heap;
        StateChunk::Decoded decoded;
        // Only the read is measured; the input bytes are built beforehand, and the result lives
        // outside the lambda so it can be checked afterwards.
        ASSERT_TRUE(heap.measure([&] { decoded = StateChunk::read(bytes.data(), bytes.size()); }));
        EXPECT_EQ(decoded.kind, StateChunk::Kind::tagged) << c.what;
        EXPECT_EQ(decoded.text, c.text) << c.what;
        std::printf("%s: %zu bytes claiming %lld, %zu bytes allocated (largest %zu)\n", c.what, bytes.size(),
                    static_cast<long long>(claimed), heap.sum(), heap.biggest());
        // The inflater's own buffers and one step of text, whatever the claim.
        EXPECT_LT(heap.sum(), size_t(1) << 20) << c.what;
    }
}
