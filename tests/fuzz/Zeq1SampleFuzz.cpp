// The legacy bank sample reader over arbitrary bytes: a header it takes describes frames the
// stream holds, and loading, seeking and reading anywhere stay inside the stream.
#include "SoxSeeds.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/Zeq1SampleReader.h"
#include "support/FuzzSeeds.h"
#include "utils/render/ScratchArena.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
using zeq::fuzz::bytesOf;

std::string header(uint32_t playStart, uint32_t playEnd, uint32_t loopStart, uint32_t loopMode,
                   uint32_t loopLength, uint32_t frames, uint32_t channels, uint32_t bits)
{
    // These four fields take 80 bytes, the eleven words below bring the header to 124 and the
    // closing zeros to 212, where the sound begins. Within it playEnd sits at byte 84 and frames
    // at byte 112.
    std::string h = bytesOf(1, 2, true) + bytesOf(0, 4, true) + std::string(64, 's') + std::string(10, '\0');
    for (uint32_t v :
         {playStart, playEnd, loopStart, loopMode, loopLength, 0x472C4400u, 0u, 0u, frames, channels, bits})
        h += bytesOf(v, 4, true);
    return h + std::string(88, '\0');
}

// The 16-bit big-endian samples of the sox AIFF seed, or a ramp without it.
std::string soundData(size_t samples)
{
    const std::string aiff = zeq::fuzz::soxSeed("mono16.aiff");
    const size_t ssnd = aiff.find("SSND");
    std::string data;
    // An SSND chunk has its id, size, offset and block size, four bytes each, before the first
    // sample.
    if (ssnd != std::string::npos && aiff.size() > ssnd + 16)
        data = aiff.substr(ssnd + 16);
    // Also tops up a seed that is too short. From nothing the samples run 0, 74, 148: the bytes so
    // far times 37.
    while (data.size() < samples * 2)
        data += bytesOf((uint32_t)(data.size() * 37), 2, true);
    return data.substr(0, samples * 2);
}

std::unique_ptr<zeq::ScratchArena> arena;

void exercise(zeq::Zeq1SampleReader& reader, uint32_t pick)
{
    // Starts with no channels, so a getInfo that fills nothing in fails the check below.
    zeq::SampleInfo info(zeq::sampleFormatOther, 0, 0, 0, 0.0f);
    reader.getInfo(info);
    if (info.channels < 1 || info.channels > 2 || info.wordSize != 16)
        std::abort();
    std::unique_ptr<zeq::MemorySample> sample(reader.loadToMemory());
    if (sample == nullptr || sample->info.frames != info.frames)
        std::abort();
    std::vector<int16_t> buffer(2 * 64);
    for (zeq::ScratchArena* a : {static_cast<zeq::ScratchArena*>(nullptr), arena.get()})
    {
        // With 100 frames this picks 0 to 107, so a read may start before the end, run into it or
        // begin past it.
        reader.seek(info.frames == 0 ? 0 : pick % (info.frames + 8));
        if (reader.readFrames(buffer.data(), 64, a) > 64)
            std::abort();
        // Widened before the sum, which could otherwise wrap in 32 bits and land back inside the
        // sample.
        reader.seek((uint64_t)info.frames + pick);
        if (reader.readFrames(buffer.data(), 64, a) != 0)
            std::abort();
    }
    // The arena serves the whole run, so space that a read did not give back would pile up from
    // input to input.
    if (arena->getUsedInCurrentBlock() != 0)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    arena = std::make_unique<zeq::ScratchArena>(1 << 16);
    const std::string mono = header(0, 100, 10, 1, 50, 100, 1, 16) + soundData(100);
    const std::string stereo = header(5, 80, 20, 2, 30, 80, 2, 16) + soundData(2 * 80 + 1);
    // Claims 24 bits over 16-bit data; exercise aborts if the reader takes it and reports any word
    // size but 16.
    const std::string claims24 = header(0, 40, 0, 0, 0, 40, 1, 24) + soundData(40);
    // In the last seed the first byte, 7, is also the length of what precedes the header, so the
    // second offset finds it.
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"mono", mono},
                           {"stereo", stereo},
                           {"bits24", claims24},
                           {"offset", std::string("\x07", 1) + std::string(6, 'b') + stereo}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The sample at the start, and at an offset inside a bank that the first byte chooses.
    const int64_t offsets[2] = {0, size > 0 ? (int64_t)(data[0] % 16) : 0};
    const uint32_t pick = size > 1 ? (uint32_t)data[size - 1] * 131u : 0u;
    for (const int64_t offset : offsets)
    {
        // Each pass needs its own stream because the reader owns it. The bytes are not copied,
        // which holds as data outlives both passes.
        auto* stream = new zeq::DefaultInputStream(new juce::MemoryInputStream(data, size, false), true);
        try
        {
            zeq::Zeq1SampleReader reader(zeq::String("fuzz"), stream, offset, true);
            exercise(reader, pick);
        }
        catch (const zeq::SampleException&)
        {
            // Refused: the reader has deleted the stream it was to own.
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    return 0;
}
