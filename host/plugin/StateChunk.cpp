#include "host/plugin/StateChunk.h"

#include <algorithm>
#include <cstring>

namespace zeq
{

void StateChunk::write(juce::MemoryBlock& destination, const char* text, size_t length)
{
    juce::MemoryOutputStream out(256);
    out.write(tag, sizeof(tag));
    out.writeInt(version);
    out.writeInt(int32_t(length));
    {
        // zlib format (RFC 1950) at the default level; the stream is
        // finished when the compressor goes.
        juce::GZIPCompressorOutputStream zipped(out, -1);
        zipped.write(text, length);
        zipped.flush();
    }
    destination = out.getMemoryBlock();
}

StateChunk::Decoded StateChunk::read(const void* data, size_t size)
{
    Decoded result;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (data == nullptr || size < sizeof(tag) || std::memcmp(bytes, tag, sizeof(tag)) != 0)
    {
        result.kind = Kind::plainXml;
        if (data != nullptr && size > 0)
            result.text.assign(reinterpret_cast<const char*>(bytes), size);
        return result;
    }

    if (size < 8 || int32_t(juce::ByteOrder::littleEndianInt(bytes + 4)) != version)
    {
        result.kind = Kind::otherVersion;
        return result;
    }

    const int64_t length = size < headerSize ? -1 : int32_t(juce::ByteOrder::littleEndianInt(bytes + 8));
    // Deflate cannot expand by more than about 1032:1, so a length far past
    // that is a damaged field, not a state.
    const int64_t compressed = int64_t(size - std::min(size, headerSize));
    if (length <= 0 || length > maxTextLength || length > compressed * 1032 + 64)
    {
        result.kind = Kind::badLength;
        return result;
    }

    // The text grows as the stream inflates, never past the length: a chunk that claims a long text
    // over bytes that inflate to little takes what they give, not what it claims.
    std::string text;
    juce::MemoryInputStream source(bytes + headerSize, size - headerSize, false);
    juce::GZIPDecompressorInputStream inflater(source);
    constexpr size_t step = 1 << 16;
    while (text.size() < size_t(length))
    {
        const size_t at = text.size();
        text.resize(at + std::min<size_t>(size_t(length) - at, step));
        const int n = inflater.read(text.data() + at, int(text.size() - at));
        text.resize(at + size_t(std::max(n, 0)));
        if (n <= 0)
            break;
    }
    text.resize(std::strlen(text.c_str()));
    result.kind = Kind::tagged;
    result.text = std::move(text);
    return result;
}

} // namespace zeq
