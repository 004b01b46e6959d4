#include "utils/text/Crypter.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>

namespace zeq
{

// --- LightCrypt ----------------------------------------------------------------------------------

void LightCrypt::setKey(const std::string& key)
{
    streamTable_.clear();
    keyTable_.clear();
    shift_ = 0;
    if (key.empty())
        return;
    const size_t n = key.size();
    size_t length = 1;
    int log2 = 0;
    while (length < n)
    {
        length <<= 1;
        ++log2;
    }
    keyTable_.resize(length);
    for (size_t i = 0; i < length; ++i)
    {
        const auto a = static_cast<uint8_t>(key[(length / 2 + i) % n]);
        const auto b = static_cast<uint8_t>(key[i % n]);
        keyTable_[i] = static_cast<uint8_t>(~a ^ b);
    }
    shift_ = 32 - log2;
    fillStream(streamTable_, streamTableBytes);
}

void LightCrypt::fillStream(std::vector<uint8_t>& table, size_t bytes) const
{
    table.resize(bytes);
    uint32_t x = streamSeed;
    for (size_t k = 0; k < bytes; ++k)
    {
        table[k] = streamByte(x);
        x = x * streamMultiplier + streamIncrement;
    }
}

bool LightCrypt::encrypt(void* dst, const void* src, unsigned wordCount, uint64_t /*nonce*/)
{
    if (!hasKey())
        return false;
    const size_t bytes = static_cast<size_t>(wordCount / 4) * 32;
    const size_t total = static_cast<size_t>(wordCount) * 8;
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    if (bytes <= streamTable_.size())
    {
        for (size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] ^ streamTable_[i]);
    }
    else
    {
        // Beyond the table the key stream simply goes on.
        uint32_t x = streamSeed;
        for (size_t i = 0; i < bytes; ++i)
        {
            out[i] = static_cast<uint8_t>(in[i] ^ streamByte(x));
            x = x * streamMultiplier + streamIncrement;
        }
    }
    // The words beyond the last whole group pass through unchanged.
    if (out != in && total > bytes)
        std::memmove(out + bytes, in + bytes, total - bytes);
    return true;
}

bool LightCrypt::decrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce)
{
    return encrypt(dst, src, wordCount, nonce);
}

bool LightCrypt::xorStream(void* dst, const void* src, unsigned wordCount)
{
    if (!hasKey())
        return false;
    const size_t bytes = static_cast<size_t>(wordCount) * 8;
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    uint32_t x = streamSeed;
    for (size_t i = 0; i < bytes; ++i)
    {
        out[i] = static_cast<uint8_t>(in[i] ^ streamByte(x));
        x = x * streamMultiplier + streamIncrement;
    }
    return true;
}

void LightCrypt::resizeStream(unsigned wordCount)
{
    if (!hasKey())
    {
        streamTable_.clear();
        return;
    }
    fillStream(streamTable_, static_cast<size_t>(wordCount) * 8);
}

// --- StreamCypher --------------------------------------------------------------------------------

namespace
{

constexpr uint64_t murmurM = 0xc6a4a7935bd1e995ull;
constexpr int murmurR = 47;
constexpr uint64_t pcgMultiplier = 0x5851f42d4c957f2dull;

uint64_t mixWord(uint64_t w)
{
    uint64_t k = w * murmurM;
    k ^= k >> murmurR;
    return k * murmurM;
}

uint32_t pcgOutput(uint64_t s)
{
    return static_cast<uint32_t>((s ^ (s >> 22)) >> (22 + (s >> 61)));
}

uint64_t readLittleEndian64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void writeLittleEndian64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void StreamCypher::setKey(const std::string& key)
{
    const juce::SHA256 sha(key.data(), key.size());
    const juce::MemoryBlock digest = sha.getRawData();
    const auto* d = static_cast<const uint8_t*>(digest.getData());
    uint64_t h = readLittleEndian64(d);
    for (int i = 1; i < 4; ++i)
        h = (h ^ mixWord(readLittleEndian64(d + 8 * i))) * murmurM;
    keyHash_ = h;
}

bool StreamCypher::encrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce)
{
    uint64_t s = (mixWord(nonce) ^ keyHash_) * murmurM;
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (unsigned j = 0; j < wordCount; ++j)
    {
        const uint64_t low = pcgOutput(s);
        s *= pcgMultiplier;
        const uint64_t high = pcgOutput(s);
        s *= pcgMultiplier;
        writeLittleEndian64(out + 8 * j, readLittleEndian64(in + 8 * j) ^ (low | (high << 32)));
    }
    return true;
}

bool StreamCypher::decrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce)
{
    return encrypt(dst, src, wordCount, nonce);
}

} // namespace zeq
