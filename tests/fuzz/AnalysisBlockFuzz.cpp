// The stored time-stretch analysis block over arbitrary bytes, and a voice over what it accepts.
#include "engine/samples/omega/OmegaChunk.h"
#include "engine/samples/omega/OmegaEngineImpl.h"
#include "support/FuzzSeeds.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Feeds arbitrary bytes to the reader of stored analysis blocks and plays whatever it accepts. The
// set-up analyses a generated tone with the shared engine, writes the result as a block and
// derives two seeds with inflated counts from it. Each input then goes through the header and
// version reads and readChunk; an accepted record gets a voice that renders once. A broken
// expectation ends in this function, whose abort is what the fuzzer records as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "analysis block: %s\n", what);
    std::abort();
}

constexpr std::uint32_t sourceFrames = 6000;

// Built on the first call and kept for the whole run, so the pointer source() hands out stays
// valid.
const std::vector<float>& frames()
{
    static const std::vector<float> tone = [] {
        std::vector<float> v(sourceFrames);
        for (std::uint32_t i = 0; i < sourceFrames; ++i)
            v[i] = 0.5f * std::sin(0.05f * i);
        return v;
    }();
    return tone;
}

zeq::iZOmega::SourceDescription source()
{
    zeq::iZOmega::SourceDescription s;
    s.channelCount = 1;
    s.frameCount = sourceFrames;
    s.sampleRate = 8000.0f;
    s.floatFrames = frames().data();
    return s;
}

// One engine serves the set-up and every input, so each run has to release its own voice and
// record.
zeq::iZOmega::OmegaEngineImpl& engine()
{
    static zeq::iZOmega::OmegaEngineImpl e(8000.0f, 64, 0.0f);
    return e;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    zeq::iZOmega::SampleInfo* record = nullptr;
    engine().analyse(&record, source(), {});
    std::string block;
    if (record != nullptr)
    {
        block.resize(zeq::OmegaChunk::byteSize(*record));
        zeq::OmegaChunk::write(8000.0f, *record, reinterpret_cast<std::uint8_t*>(block.data()));
        engine().destroySampleInfo(record);
    }
    // The same block claiming 2^32 - 1 analysis frames, and 2^30 onsets, in its few bytes.
    std::string frames = block;
    std::string onsets = block;
    // Bytes 52 to 55 must exist before they are read; if the analysis gave no record, all three
    // seeds stay empty.
    if (block.size() >= 56)
    {
        // Going through uint8_t stops a signed char such as 0xFF from setting all the higher bits.
        const auto u32 = [](const std::string& b, std::size_t at)
        {
            return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
        };
        // The 4-byte onset strengths start at 56 and the frame count follows them: with 3 onsets
        // it sits at 56 + 12 = 68.
        const std::size_t framesAt = 56 + 4 * static_cast<std::size_t>(u32(block, 52));
        if (framesAt + 4 <= block.size())
            frames.replace(framesAt, 4, "\xff\xff\xff\xff", 4);
        onsets.replace(52, 4, std::string("\0\0\0\x40", 4));
    }
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"tone", block}, {"tone-claims-4g-frames", frames}, {"tone-claims-2-30-onsets", onsets}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The calls below take a 32-bit size, and a larger one would be cut by the casts.
    if (size > 0xFFFFFFFFu)
        return 0;
    zeq::iZOmega::AnalysisSettings header;
    zeq::OmegaChunk::readHeader(static_cast<std::uint32_t>(size), bytes, header);
    zeq::OmegaChunk::version(static_cast<std::uint32_t>(size), bytes);
    zeq::iZOmega::SampleInfo* record = nullptr;
    if (!engine().readChunk(&record, static_cast<std::uint32_t>(size), bytes, source()))
    {
        if (record != nullptr)
            fail("a refused block left a record");
        return 0;
    }
    std::unique_ptr<zeq::iZOmega::SampleInfo> owned(record);
    // What is accepted describes only what its bytes hold, and plays.
    if (static_cast<std::uint64_t>(record->analysisFrameCount) * 7 + record->onsets.strengths.size() * 4 > size)
        fail("the record holds more than the block");
    zeq::iZOmega::OmegaVoice* voice = nullptr;
    engine().createVoice(&voice, record, 8000.0f);
    if (voice == nullptr)
        fail("an accepted block cannot be played");
    engine().setStretch(voice, 1.7f);
    engine().setPitch(voice, 5.0f);
    std::vector<float> out(600);
    float* outputs[] = {out.data()};
    engine().render(voice, record, 600, outputs, 0);
    for (float v : out)
        if (!std::isfinite(v))
            fail("the voice rendered a value that is not finite");
    // The voice goes before the record, which owned deletes on return.
    engine().destroyVoice(voice);
    return 0;
}
