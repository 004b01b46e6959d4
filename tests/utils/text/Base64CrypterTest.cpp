#include "utils/text/Base64.h"
#include "utils/text/Crypter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using zeq::String;

namespace
{

std::vector<uint8_t> decode(const char* text, std::vector<uint8_t> out = {})
{
    zeq::base64Decode(String(text), out);
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> fromHex(const char* hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

std::vector<uint64_t> words(const std::vector<uint8_t>& b)
{
    std::vector<uint64_t> w(b.size() / 8);
    for (size_t i = 0; i < w.size(); ++i)
        for (int k = 7; k >= 0; --k)
            w[i] = (w[i] << 8) | b[8 * i + static_cast<size_t>(k)];
    return w;
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors)
    {
        EXPECT_EQ(zeq::base64Encode(plain, std::strlen(plain)), encoded) << plain;
        EXPECT_EQ(decode(encoded), bytesOf(plain)) << encoded;
    }
    EXPECT_TRUE(zeq::base64Encode("", 0).isNull());
    EXPECT_TRUE(zeq::base64Encode(nullptr, 0).isNull());
    const uint8_t high[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(zeq::base64Encode(high, 3), "+/+/");
}

namespace
{

// A byte's index in the alphabet as the decoder reads it, 255 (all bits set) for a byte outside
// it; -1 where it gives no byte (padding). "cA" decodes to one byte holding c's low six bits, "Ac"
// to one holding the bits above them (at most 3 for a letter, all four set otherwise).
int decodedIndex(char c)
{
    std::vector<uint8_t> low, high;
    zeq::base64Decode(String(new std::string{c, 'A'}), low);
    zeq::base64Decode(String(new std::string{'A', c}), high);
    if (low.size() != 1 || high.size() != 1)
        return -1;
    const int sixBits = low[0] >> 2;
    return high[0] > 3 ? 0xC0 | sixBits : sixBits;
}

} // namespace

TEST(Base64, DecoderReadsLetterIndicesAndAllOnesElsewhere)
{
    int letters = 0;
    for (int byte = 0; byte < 256; ++byte)
    {
        int expected = 255;
        if (byte >= 'A' && byte <= 'Z')
            expected = byte - 'A';
        else if (byte >= 'a' && byte <= 'z')
            expected = 26 + byte - 'a';
        else if (byte >= '0' && byte <= '9')
            expected = 52 + byte - '0';
        else if (byte == '+')
            expected = 62;
        else if (byte == '/')
            expected = 63;
        else if (byte == '=')
            expected = -1;
        EXPECT_EQ(decodedIndex(static_cast<char>(byte)), expected) << "byte " << byte;
        letters += expected >= 0 && expected != 255 ? 1 : 0;
    }
    EXPECT_EQ(letters, 64);
    // The characters of other alphabets are no letters.
    EXPECT_EQ(decodedIndex('-'), 255);
    EXPECT_EQ(decodedIndex('_'), 255);
}

TEST(Base64, RoundTripsAndLenientDecoding)
{
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 131u + 7u) ^ (i >> 3));
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(255), size_t(1000)})
    {
        const String text = zeq::base64Encode(data.data(), n);
        EXPECT_EQ(text.length(), 4 * ((n + 2) / 3));
        std::vector<uint8_t> out;
        EXPECT_EQ(zeq::base64Decode(text, out), text.length());
        EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(n)));
    }
    // Appends to what is there.
    EXPECT_EQ(decode("Zm8=", {1, 2}), (std::vector<uint8_t>{1, 2, 'f', 'o'}));
    // A short last group reads as if padded with '='.
    EXPECT_EQ(decode("Zm8"), bytesOf("fo"));
    EXPECT_EQ(decode("Zg"), bytesOf("f"));
    EXPECT_EQ(decode("Z"), std::vector<uint8_t>{});
    EXPECT_EQ(decode(""), std::vector<uint8_t>{});
    // '=' in the first or second place: the group adds nothing.
    EXPECT_EQ(decode("=AAA"), std::vector<uint8_t>{});
    EXPECT_EQ(decode("A=AA"), std::vector<uint8_t>{});
    // Bytes outside the alphabet contribute all-one bits.
    EXPECT_EQ(decode("!!!!"), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    std::vector<uint8_t> out;
    EXPECT_EQ(zeq::base64Decode(String(), out), 0u);
    EXPECT_TRUE(out.empty());
}

TEST(StreamCypher, MatchesIndependentReference)
{
    // Reference words computed independently (SHA-256, the MurmurHash64A fold
    // and PCG32 XSH-RS with the fast multiplicative generator).
    struct Case
    {
        const char* key;
        uint64_t nonce;
        uint64_t keyHash;
        uint64_t stream[5];
    };
    const Case cases[] = {
        {"password",
         0,
         0x51efc5d23749961dull,
         {0xc246a62951709cc7ull, 0xb4154e81202ce96full, 0x6e2c8e3769b642d6ull, 0xd1a5659a3695c530ull,
          0x20ad7f974b2a7ba4ull}},
        {"password",
         1,
         0x51efc5d23749961dull,
         {0x681d53483e1fce4aull, 0xe8d4d6d58a1c55c4ull, 0x1395ecdf99991500ull, 0x6fc26a9fc8c58160ull,
          0xedb582b1d8ebd42cull}},
        {"",
         0,
         0xddbee482897d8800ull,
         {0x2733fe234a98e303ull, 0x541267d047b61688ull, 0x9d1ad07ccd90dbd5ull, 0x45c94e3800d54003ull,
          0x356976868ca7e57full}},
        {"Zeq secret key",
         0x123456789abcdef0ull,
         0x4c1d08c875e120c6ull,
         {0xcbc7c07c1b7c3cefull, 0xb0df00443aade282ull, 0x8286e981246dade6ull, 0xb902226fae1716a2ull,
          0x34fb2dafed9d312bull}},
    };
    for (const Case& c : cases)
    {
        zeq::StreamCypher cypher;
        EXPECT_EQ(cypher.keyHash(), 0u);
        cypher.setKey(c.key);
        EXPECT_EQ(cypher.keyHash(), c.keyHash) << c.key;
        // Zero input shows the key stream; bytes are little-endian words.
        std::vector<uint8_t> buffer(40, 0);
        EXPECT_TRUE(cypher.encrypt(buffer.data(), buffer.data(), 5, c.nonce));
        const auto w = words(buffer);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(w[static_cast<size_t>(j)], c.stream[j]) << c.key << " word " << j;
    }
}

TEST(StreamCypher, SymmetricAndNonceDependent)
{
    zeq::StreamCypher cypher;
    cypher.setKey("program password");
    std::vector<uint8_t> plain(8 * 7);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> sealed(plain.size());
    EXPECT_TRUE(cypher.encrypt(sealed.data(), plain.data(), 7, 0));
    EXPECT_NE(sealed, plain);
    std::vector<uint8_t> opened = sealed;
    EXPECT_TRUE(cypher.decrypt(opened.data(), opened.data(), 7, 0)); // in place
    EXPECT_EQ(opened, plain);

    std::vector<uint8_t> other(plain.size());
    cypher.encrypt(other.data(), plain.data(), 7, 1);
    EXPECT_NE(other, sealed);

    // Word count 0 changes nothing; an odd count covers every word.
    std::vector<uint8_t> untouched = plain;
    cypher.encrypt(untouched.data(), untouched.data(), 0, 0);
    EXPECT_EQ(untouched, plain);
    std::vector<uint8_t> stream(plain.size(), 0);
    cypher.encrypt(stream.data(), stream.data(), 7, 0);
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(sealed[i], plain[i] ^ stream[i]) << "byte " << i;
    // The stream of a shorter call is the prefix of a longer one.
    std::vector<uint8_t> three(plain.begin(), plain.begin() + 24);
    cypher.encrypt(three.data(), three.data(), 3, 0);
    EXPECT_TRUE(std::equal(three.begin(), three.end(), sealed.begin()));
}

TEST(LightCrypt, KeyTableAndStreamMatchReference)
{
    // Reference tables computed independently with the generator constants.
    struct Case
    {
        const char* key;
        const char* keyTableHex;
        int shift;
        const char* streamHex; // first 16 stream bytes
    };
    const Case cases[] = {
        {"abc", "fdfcfefd", 30, "fcfcfdfdfefcfefdfcfdfefefefcfefd"},
        {"k", "ff", 32, "ffffffffffffffffffffffffffffffff"},
        {"secret!!x", "f4e9f9eee8eeaaffa6f4e9f9eee8eeaa", 28, "eeeeeeeea6eee9e8e8eee9f4a6fff4ee"},
    };
    for (const Case& c : cases)
    {
        zeq::LightCrypt crypt;
        EXPECT_FALSE(crypt.hasKey());
        EXPECT_EQ(crypt.shift(), 0);
        crypt.setKey(c.key);
        EXPECT_EQ(crypt.keyTable(), fromHex(c.keyTableHex)) << c.key;
        EXPECT_EQ(crypt.shift(), c.shift);
        ASSERT_EQ(crypt.streamTable().size(), 4096u);
        const auto expected = fromHex(c.streamHex);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), crypt.streamTable().begin())) << c.key;
    }
    // A one-byte key takes every stream byte from index 0 of the key table.
    zeq::LightCrypt one;
    one.setKey("k");
    for (uint8_t b : one.streamTable())
        ASSERT_EQ(b, one.keyTable()[0]);
}

TEST(LightCrypt, EncryptWholeGroupsAndRestartTheStream)
{
    zeq::LightCrypt crypt;
    crypt.setKey("abc");
    std::vector<uint8_t> plain(8 * 5);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i);

    // Five words: the first four change, the fifth passes through.
    std::vector<uint8_t> out(plain.size(), 0xAA);
    EXPECT_TRUE(crypt.encrypt(out.data(), plain.data(), 5, 0));
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], plain[i] ^ crypt.streamTable()[i]);
    for (size_t i = 32; i < 40; ++i)
        EXPECT_EQ(out[i], plain[i]); // defined output, not left as it was
    std::vector<uint8_t> inPlace = plain;
    crypt.encrypt(inPlace.data(), inPlace.data(), 5, 0);
    EXPECT_EQ(inPlace, out);
    // Symmetric, and every call restarts at stream byte 0.
    crypt.decrypt(inPlace.data(), inPlace.data(), 5, 99);
    EXPECT_EQ(inPlace, plain);
    std::vector<uint8_t> second(plain.begin() + 32, plain.end());
    second.resize(32, 0);
    std::vector<uint8_t> secondOut(32);
    crypt.encrypt(secondOut.data(), second.data(), 4, 0);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(secondOut[i], second[i] ^ crypt.streamTable()[i]);
}

TEST(LightCrypt, BeyondTheStreamTableAndUnkeyed)
{
    zeq::LightCrypt crypt;
    crypt.setKey("abc");
    // 600 words (4800 bytes) go past the 4096-byte table; the stream continues.
    const unsigned wordCount = 600;
    std::vector<uint8_t> zeros(8 * wordCount, 0);
    std::vector<uint8_t> out(zeros.size());
    EXPECT_TRUE(crypt.encrypt(out.data(), zeros.data(), wordCount, 0));
    std::vector<uint8_t> viaXor(zeros.size());
    EXPECT_TRUE(crypt.xorStream(viaXor.data(), zeros.data(), wordCount));
    EXPECT_EQ(out, viaXor);
    EXPECT_TRUE(std::equal(crypt.streamTable().begin(), crypt.streamTable().end(), out.begin()));
    const auto expected = fromHex("fdfcfdfdfdfcfdfcfdfefdfdfdfdfdfe"); // stream bytes 4096..4111
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 4096));
    std::vector<uint8_t> back = out;
    crypt.decrypt(back.data(), back.data(), wordCount, 0);
    EXPECT_EQ(back, zeros);

    // resizeStream rebuilds the table from the same stream.
    crypt.resizeStream(8);
    ASSERT_EQ(crypt.streamTable().size(), 64u);
    EXPECT_TRUE(std::equal(crypt.streamTable().begin(), crypt.streamTable().end(), viaXor.begin()));
    std::vector<uint8_t> after(8 * 12);
    std::vector<uint8_t> zero12(8 * 12, 0);
    crypt.encrypt(after.data(), zero12.data(), 12, 0);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), viaXor.begin()));

    // An empty key is refused: nothing is written and the calls fail.
    zeq::LightCrypt empty;
    empty.setKey("");
    EXPECT_FALSE(empty.hasKey());
    std::vector<uint8_t> untouched(32, 0x55);
    std::vector<uint8_t> src(32, 0x11);
    EXPECT_FALSE(empty.encrypt(untouched.data(), src.data(), 4, 0));
    EXPECT_FALSE(empty.xorStream(untouched.data(), src.data(), 4));
    EXPECT_EQ(untouched, std::vector<uint8_t>(32, 0x55));
    // Rekeying with an empty key drops the earlier key.
    crypt.setKey("");
    EXPECT_FALSE(crypt.encrypt(untouched.data(), src.data(), 4, 0));
}
