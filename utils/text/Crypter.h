#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeq
{

// Symmetric stream ciphers over 64-bit words: enciphering twice with the same
// key and nonce gives the input back. Lengths are counts of 8-byte words;
// `dst` may equal `src`.
class Crypter
{
public:
    virtual ~Crypter() = default;
    virtual void setKey(const std::string& key) = 0;
    virtual bool encrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce) = 0;
    virtual bool decrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce) = 0;
};

// The older scrambler: XOR with a key stream drawn from a table derived from
// the key. The nonce is not used; every call restarts the stream.
class LightCrypt : public Crypter
{
public:
    // An empty key leaves the cipher unkeyed; it then refuses to encrypt.
    void setKey(const std::string& key) override;
    // Whole groups of 4 words are enciphered; the 0..3 words beyond them are
    // copied unchanged. False (and nothing written) when no key is set.
    bool encrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce) override;
    bool decrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce) override;

    // XOR of every word with the key stream, of any length. False when unkeyed.
    bool xorStream(void* dst, const void* src, unsigned wordCount);
    // Rebuilds the stream table with 8 * wordCount bytes of the key stream.
    void resizeStream(unsigned wordCount);

    bool hasKey() const noexcept { return !keyTable_.empty(); }
    const std::vector<uint8_t>& streamTable() const noexcept { return streamTable_; }
    const std::vector<uint8_t>& keyTable() const noexcept { return keyTable_; }
    int32_t shift() const noexcept { return shift_; }

    // The key-stream generator x(k+1) = A * x(k) + C (mod 2^32), x(0) = S.
    static constexpr uint32_t streamMultiplier = 1664525u;
    static constexpr uint32_t streamIncrement = 1013904223u;
    static constexpr uint32_t streamSeed = 0x5A455134u;
    static constexpr unsigned streamTableBytes = 4096;

    // Key-stream byte for generator state x.
    uint8_t streamByte(uint32_t x) const noexcept { return keyTable_[shift_ >= 32 ? 0u : (x >> shift_)]; }

private:
    void fillStream(std::vector<uint8_t>& table, size_t bytes) const;

    std::vector<uint8_t> streamTable_;
    std::vector<uint8_t> keyTable_;
    int32_t shift_ = 0;
};

// The newer cipher: SHA-256 of the key folded to 64 bits, mixed with the
// nonce, driving a PCG32 (fast, XSH-RS) key stream.
class StreamCypher : public Crypter
{
public:
    void setKey(const std::string& key) override;
    bool encrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce) override;
    bool decrypt(void* dst, const void* src, unsigned wordCount, uint64_t nonce) override;

    uint64_t keyHash() const noexcept { return keyHash_; }

private:
    uint64_t keyHash_ = 0;
};

} // namespace zeq
