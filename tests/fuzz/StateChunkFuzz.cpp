// The state chunk reader, and the XML parse a restore runs on what it gives back.
#include "host/plugin/StateChunk.h"
#include "support/FuzzSeeds.h"
#include "support/StateChunkSeed.h"

#include <tinyxml2.h>

#include <cstdint>
#include <cstring>
#include <string>

// Seeds the run with a wrapped state, bare XML, a wrapped empty text and a chunk with an altered
// length claim, then decodes each input and parses the text only when the decoder says it
// restores.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string xml = "<ZEQ4><Engine Name=\"Engine\"><Wendrel Name=\"Wendrel\" Bypass=\"0\" Mix=\"0.5\""
                            " WendrelVersion=\"1\"><Properties PresetPath=\"x\"/></Wendrel></Engine></ZEQ4>";
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"chunk", zeq::fuzz::stateChunkOf(xml)},
                           {"plain", xml},
                           {"empty-chunk", zeq::fuzz::stateChunkOf("")},
                           {"huge-claim", zeq::fuzz::claimingLongestText(zeq::fuzz::stateChunkOf(xml))}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zeq::StateChunk::Decoded decoded = zeq::StateChunk::read(data, size);
    if (decoded.restores())
    {
        tinyxml2::XMLDocument document;
        // The length is passed because the text may hold zero bytes or lack a final one. Malformed
        // XML only sets the document's error state, which is an accepted outcome.
        document.Parse(decoded.text.data(), decoded.text.size());
    }
    return 0;
}
