#include "utils/text/Base64.h"

#include <array>

namespace zeq
{

namespace
{

constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time, so it is ready before any static initialiser runs.
constexpr std::array<uint8_t, 256> makeDecodeTable()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t)
        v = 0xFF;
    for (unsigned i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    return t;
}

constexpr std::array<uint8_t, 256> decodeTable = makeDecodeTable();

} // namespace

String base64Encode(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return String();
    const auto* in = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(((size + 2) / 3) * 4);
    for (size_t i = 0; i < size; i += 3)
    {
        const size_t left = size - i;
        const unsigned b0 = in[i];
        const unsigned b1 = left > 1 ? in[i + 1] : 0u;
        const unsigned b2 = left > 2 ? in[i + 2] : 0u;
        out.push_back(alphabet[b0 >> 2]);
        out.push_back(alphabet[((b0 & 3u) << 4) | (b1 >> 4)]);
        out.push_back(left > 1 ? alphabet[((b1 & 15u) << 2) | (b2 >> 6)] : '=');
        out.push_back(left > 2 ? alphabet[b2 & 63u] : '=');
    }
    return String(new std::string(std::move(out)));
}

unsigned base64Decode(const String& text, std::vector<uint8_t>& out)
{
    const unsigned n = text.length();
    out.reserve(out.size() + (n / 4) * 3);
    const char* s = text.c_str();
    for (unsigned i = 0; i < n; i += 4)
    {
        char c[4];
        for (unsigned k = 0; k < 4; ++k)
            c[k] = i + k < n ? s[i + k] : '=';
        const unsigned p = decodeTable[static_cast<unsigned char>(c[0])];
        const unsigned q = decodeTable[static_cast<unsigned char>(c[1])];
        const unsigned r = decodeTable[static_cast<unsigned char>(c[2])];
        const unsigned t = decodeTable[static_cast<unsigned char>(c[3])];
        if (c[0] == '=' || c[1] == '=')
            continue;
        out.push_back(static_cast<uint8_t>((p << 2) | (q >> 4)));
        if (c[2] == '=')
            continue;
        out.push_back(static_cast<uint8_t>((q << 4) | (r >> 2)));
        if (c[3] == '=')
            continue;
        out.push_back(static_cast<uint8_t>((r << 6) | t));
    }
    return n;
}

} // namespace zeq
