// The chunk-tree reader over arbitrary bytes: every chunk it hands out lies inside its parent
// and inside the stream, and walking the whole tree, lists included, ends.
#include "engine/samples/RiffChunk.h"
#include "support/FuzzSeeds.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// Gives a number as four bytes, lowest first, whatever the machine's own order. The seeds are
// nested chunks built with it. An input is opened twice, with and without an outer container, and
// each tree that opens is walked to its end, with every chunk's end compared with the input's
// length.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)(v >> (8 * i));
    return s;
}

// The size field leaves out the padding byte: "xyz" is stored with size 3 but takes 12 bytes in
// all.
std::string chunk(const std::string& id, const std::string& data)
{
    std::string s = id + le32((uint32_t)data.size()) + data;
    if (data.size() % 2 != 0)
        s.push_back('\0');
    return s;
}

// The depth limit is tested before descending, so each descend that succeeds is matched by the one
// ascend at the end.
void walk(zeq::RiffReader& reader, uint64_t length, int depth)
{
    if (depth > 8 || !reader.descend())
        return;
    do
    {
        if (reader.dataEnd() > length)
            std::abort();
        char buffer[64];
        // The smaller of the two is taken while still unsigned, so a huge claimed size becomes 64
        // and not a negative int.
        reader.dataStream()->read(buffer, (int)std::min<uint32_t>(reader.size, sizeof buffer));
        if (reader.kind == zeq::RiffChunk::listChunk)
        {
            walk(reader, length, depth + 1);
        }
    } while (reader.next(true));
    reader.ascend();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string list = "INFO" + chunk("INAM", "name") + chunk("ICMT", "odd");
    const std::string body = "WAVE" + chunk("fmt ", std::string(16, '\1')) + chunk("LIST", list) +
                             chunk("smpl", std::string(60, '\0')) + chunk("data", std::string(9, '\2'));
    const std::string wav = "RIFF" + le32((uint32_t)body.size()) + body;
    std::string aiff = wav;
    aiff.replace(0, 4, "FORM");
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"wav", wav}, {"form", aiff}, {"bare", chunk("abcd", "xyz") + chunk("efgh", "")}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool container : {true, false})
    {
        // The bytes are not copied, and each pass starts on a fresh stream at position zero.
        zeq::DefaultInputStream in(new juce::MemoryInputStream(data, size, false), true);
        zeq::RiffReader reader(&in, 0);
        if (!reader.open(container))
            continue;
        if (reader.dataEnd() > size)
            std::abort();
        walk(reader, size, 0);
    }
    return 0;
}
