// The slice-blob reader over arbitrary bytes, and the rules that run on what it accepts.
#include "engine/samples/ZozuDozData.h"
#include "support/FuzzSeeds.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Seeds the run with blobs made by the writer itself, one with two markers and one from default
// values, so that mutation starts from input in the real layout. Each input then goes through the
// reader; a refusal ends it there. Accepted data passes a size check, the marker and slice
// queries, the tempo computation and a write back to bytes, whose results are dropped: these calls
// are there to run, not to be compared.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    zeq::ZozuDozData data;
    data.regionEnd = 44100;
    data.markers = {{0, 10, 10, true, false, false, 0.75f}, {1, 500, 500, false, false, false, 0.3f}};
    zeq::VarizoZedavor::LoopTiming timing;
    timing.bars = 1;
    timing.beatsPerBar = 4;
    std::vector<uint8_t> blob;
    data.write(timing, {}, blob);
    std::vector<uint8_t> empty;
    zeq::ZozuDozData().write({}, {}, empty);
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"two-markers", std::string(blob.begin(), blob.end())},
                           {"empty", std::string(empty.begin(), empty.end())}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    zeq::ZozuDozData data;
    zeq::VarizoZedavor::LoopTiming timing;
    zeq::VarizoZedavor::LoopRenderSettings settings;
    if (!zeq::readZozuDozData(bytes, size, data, timing, settings))
        return 0;
    // An accepted blob describes only what its bytes hold.
    if (data.markers.size() * 19 > size)
        std::abort();
    // The check above keeps this loop within size / 19 markers: a 40-byte blob can give two (38
    // bytes) but not three (57). The flag alternates, false for even markers and true for odd
    // ones.
    for (size_t i = 0; i < data.markers.size(); ++i)
        data.isMarkerActive(i, (i & 1) != 0);
    data.findSliceAround(data.regionStart + 1, data.regionEnd);
    zeq::VarizoZedavor::computeTempo(44100, data, timing);
    std::vector<uint8_t> again;
    data.write(timing, settings, again);
    return 0;
}
