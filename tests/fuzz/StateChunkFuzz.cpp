// The state chunk reader, and the XML parse a restore runs on what it gives back.
#include "host/plugin/StateChunk.h"
#include "support/FuzzSeeds.h"
#include "support/StateChunkSeed.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// A chunk whose header claims the longest text the reader takes for its size, over a real stream.
std::string hugeClaim(std::string chunk)
{
    const int64_t compressed = static_cast<int64_t>(chunk.size() - zeq::StateChunk::headerSize);
    const auto length = static_cast<uint32_t>(std::min<int64_t>(zeq::StateChunk::maxTextLength, compressed * 1032));
    for (int i = 0; i < 4; ++i)
        chunk[8 + static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
    return chunk;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string xml = "<ZEQ4><Engine Name=\"Engine\"><Wendrel Name=\"Wendrel\" Bypass=\"0\" Mix=\"0.5\""
                            " WendrelVersion=\"1\"><Properties PresetPath=\"x\"/></Wendrel></Engine></ZEQ4>";
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"chunk", zeq::fuzz::stateChunkOf(xml)},
                           {"plain", xml},
                           {"empty-chunk", zeq::fuzz::stateChunkOf("")},
                           {"huge-claim", hugeClaim(zeq::fuzz::stateChunkOf(xml))}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zeq::StateChunk::Decoded decoded = zeq::StateChunk::read(data, size);
    if (decoded.restores())
    {
        tinyxml2::XMLDocument document;
        document.Parse(decoded.text.data(), decoded.text.size());
    }
    return 0;
}
