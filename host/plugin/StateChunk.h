#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeq
{

// The one state format of every product: "ZEQ4", a 32-bit little-endian
// version (1), the 32-bit little-endian length of the XML text, then the
// text as one zlib stream.
struct StateChunk
{
    static constexpr char tag[4] = {'Z', 'E', 'Q', '4'};
    static constexpr int32_t version = 1;
    static constexpr size_t headerSize = 12;
    // Far above any real state; a length beyond it is taken as corrupt
    // rather than allocated.
    static constexpr int64_t maxTextLength = 64 * 1024 * 1024;

    enum class Kind
    {
        tagged,       // a version 1 chunk: text holds the inflated XML
        plainXml,     // no tag: text holds the data as it came
        otherVersion, // tagged, another version: restores nothing
        badLength     // tagged, version 1, but the length is not plausible
    };

    struct Decoded
    {
        Kind kind = Kind::badLength;
        std::string text;
        bool restores() const noexcept { return kind == Kind::tagged || kind == Kind::plainXml; }
    };

    // Fills `destination` with the chunk for `length` bytes of XML text.
    static void write(juce::MemoryBlock& destination, const char* text, size_t length);

    // Reads a chunk or plain XML. The inflated text ends at its first zero
    // byte, as a parse of it would; a short zlib stream gives a shorter text.
    // What it allocates follows what the stream inflates to (at most the
    // length), not the length the header claims.
    static Decoded read(const void* data, size_t size);
};

} // namespace zeq
