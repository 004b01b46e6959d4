/*
 * Checks how an analysis is stored as bytes: the layout, the size rule, and which blocks the
 * reader accepts. Small hand-made records are written out, and the tests then look at single
 * fields at fixed offsets or damage them in place. The offsets follow from the counts: 56 fixed
 * bytes, 4 per onset strength, a 4-byte frame count, 7 bytes per analysis frame, then zeros up to
 * a multiple of 32. A change of layout therefore has to be carried through several tests together.
 * Reading also takes a source, whose channel and frame counts must match the stored ones.
 */
#include "engine/samples/omega/OmegaChunk.h"
#include "engine/samples/omega/OmegaEngineImpl.h"

#include "OmegaTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeq::iZOmega;

namespace
{

// Fills a record by hand, without an analysis, so that the expected bytes are known exactly.
// Unlike numbers such as 404, 2426 and 5000 make two swapped fields show up.
SampleInfo smallRecord(std::uint32_t onsetCount, std::uint32_t frames)
{
    SampleInfo r;
    r.source.channelCount = 1;
    r.source.frameCount = 5000;
    r.settings.solo = true;
    r.settings.windowMillis = 42.5f;
    r.settings.transientSensitivity = 2.5f;
    r.settings.tempo = 97.0f;
    r.analysisFrameCount = frames;
    r.hop = 404;
    r.frameLength = 2426;
    r.transientMode = false;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        r.periods.push_back(0x10000u + 600 + i); // only the low 16 bits travel
        r.voicingClasses.push_back(i % 4);
        // Multiples of 0.125 are exact in binary, so they can be compared with EXPECT_EQ.
        r.rms.push_back(0.125f * (i + 1));
    }
    r.onsets.hop = 128;
    for (std::uint32_t i = 0; i < onsetCount; ++i)
        r.onsets.strengths.push_back(i + 1 == onsetCount ? 100.0f : 0.5f * i);
    return r;
}

// The 0xEE fill marks any byte that write skips, so zeros found in the padding must come from
// write itself.
std::vector<std::uint8_t> written(const SampleInfo& r, float rate = 44100.0f)
{
    std::vector<std::uint8_t> bytes(OmegaChunk::byteSize(r), 0xEE);
    OmegaChunk::write(rate, r, bytes.data());
    return bytes;
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Only borrows the samples: frames must outlive the description and any record read with it. The
// counts come from the record, not from the vector.
SourceDescription sourceFor(const SampleInfo& r, const std::vector<float>& frames)
{
    SourceDescription s;
    s.channelCount = r.source.channelCount;
    s.frameCount = r.source.frameCount;
    s.sampleRate = 44100.0f;
    s.floatFrames = frames.data();
    return s;
}

} // namespace

TEST(OmegaChunk, SizesArePaddedToThirtyTwo)
{
    const SampleInfo a = smallRecord(4, 2);
    EXPECT_EQ(OmegaChunk::byteSize(a), 96u);
    const auto bytes = written(a);
    ASSERT_EQ(bytes.size(), 96u);
    // 4 onsets and 2 frames take 60 + 16 + 14 = 90 bytes, so bytes 90 to 95 are padding.
    for (std::size_t i = 90; i < 96; ++i)
        EXPECT_EQ(bytes[i], 0u) << i;
    const SampleInfo b = smallRecord(0, 4);
    EXPECT_EQ(OmegaChunk::byteSize(b), 96u);
    // 60 + 4 x 3 + 7 x 20 = 212 -> 224; 60 + 4 x 1 + 7 x 4 = 92 -> 96; exactly 128 stays.
    EXPECT_EQ(OmegaChunk::byteSize(smallRecord(3, 20)), 224u);
    EXPECT_EQ(OmegaChunk::byteSize(smallRecord(1, 4)), 96u);
    SampleInfo exact = smallRecord(3, 8); // 60 + 12 + 56 = 128
    EXPECT_EQ(OmegaChunk::byteSize(exact), 128u);
}

TEST(OmegaChunk, LayoutIsByteExact)
{
    const SampleInfo r = smallRecord(4, 2);
    const auto b = written(r, 48000.0f);
    EXPECT_EQ(u32(b, 0), 8741022u);
    EXPECT_EQ(u32(b, 4), 1000u);
    EXPECT_EQ(u32(b, 8), 1u);
    float f;
    std::memcpy(&f, b.data() + 12, 4);
    EXPECT_EQ(f, 42.5f);
    std::memcpy(&f, b.data() + 28, 4);
    EXPECT_EQ(f, 48000.0f);
    EXPECT_EQ(u32(b, 24), 1u);
    EXPECT_EQ(u32(b, 32), 5000u);
    EXPECT_EQ(u32(b, 36), 404u);
    EXPECT_EQ(u32(b, 40), 2426u);
    EXPECT_EQ(u32(b, 44), 128u);
    EXPECT_EQ(u32(b, 48), 0u);
    EXPECT_EQ(u32(b, 52), 4u);
    // The frame count moves with the onsets: 56 + 4 x 4 = 72 here. Frame i then starts at 76 + 7 x
    // i.
    EXPECT_EQ(u32(b, 72), 2u); // F after the four onset values
    // Frame 1: level 0.25, period 601 (low 16 bits), class 1.
    std::memcpy(&f, b.data() + 76 + 7, 4);
    EXPECT_EQ(f, 0.25f);
    // Two bytes, low byte first: the record's 0x10000 + 601 has lost its upper part.
    EXPECT_EQ(b[76 + 7 + 4] | b[76 + 7 + 5] << 8, 601);
    EXPECT_EQ(b[76 + 7 + 6], 1);
    EXPECT_EQ(OmegaChunk::version(static_cast<std::uint32_t>(b.size()), b.data()), 1000u);
    // The version occupies bytes 4 to 7, so a size of 7 is one byte short and gives 0.
    EXPECT_EQ(OmegaChunk::version(7, b.data()), 0u);
    AnalysisSettings header;
    // The settings lie within the first 24 bytes and can be read without the rest of the block.
    ASSERT_TRUE(OmegaChunk::readHeader(24, b.data(), header));
    EXPECT_TRUE(header.solo);
    EXPECT_EQ(header.windowMillis, 42.5f);
    EXPECT_EQ(header.transientSensitivity, 2.5f);
    EXPECT_EQ(header.tempo, 97.0f);
    EXPECT_FALSE(OmegaChunk::readHeader(23, b.data(), header));
}

TEST(OmegaChunk, RoundTripOfAnAnalysis)
{
    OmegaEngineImpl engine(44100.0f, 256, 0.0f);
    const auto tone = omegatest::harmonicTone(210.0, 44100.0, 30000);
    const SourceDescription source = omegatest::monoSource(tone, 44100.0f);
    SampleInfo* record = nullptr;
    AnalysisSettings settings;
    settings.tempo = 123.0f;
    engine.analyse(&record, source, settings);
    ASSERT_NE(record, nullptr);
    std::unique_ptr<SampleInfo> original(record);
    std::vector<std::uint8_t> bytes(engine.getChunkSize(record));
    engine.writeChunk(record, bytes.data());

    SampleInfo* back = nullptr;
    ASSERT_TRUE(engine.readChunk(&back, static_cast<std::uint32_t>(bytes.size()), bytes.data(), source));
    std::unique_ptr<SampleInfo> read(back);
    EXPECT_EQ(read->analysisFrameCount, original->analysisFrameCount);
    EXPECT_EQ(read->periods, original->periods);
    EXPECT_EQ(read->voicingClasses, original->voicingClasses);
    EXPECT_EQ(read->rms, original->rms);
    EXPECT_EQ(read->onsets.strengths, original->onsets.strengths);
    EXPECT_EQ(read->onsets.hop, original->onsets.hop);
    // The flux does not travel in the block, so a record read back has none.
    EXPECT_TRUE(read->onsets.flux.empty());
    EXPECT_EQ(read->hop, original->hop);
    EXPECT_EQ(read->frameLength, original->frameLength);
    EXPECT_EQ(read->transientMode, original->transientMode);
    EXPECT_EQ(read->settings.tempo, 123.0f);
    EXPECT_TRUE(read->settings.sameAnalysisAs(original->settings));
    // The samples are not stored either: the record points at the caller's, which must stay alive.
    EXPECT_EQ(read->source.floatFrames, tone.data());
    EXPECT_EQ(read->scratchChannels.size(), 1u);
    // Working buffers are sized again on reading, here one channel of the 256 frames given to the
    // engine.
    EXPECT_EQ(read->scratch.size(), 256u);
}

TEST(OmegaChunk, AnExtraByteIsRefused)
{
    const SampleInfo r = smallRecord(4, 2);
    auto bytes = written(r);
    const std::vector<float> frames(5000, 0.0f);
    SampleInfo* out = nullptr;
    ASSERT_TRUE(OmegaChunk::read(256, &out, static_cast<std::uint32_t>(bytes.size()), bytes.data(), sourceFor(r, frames)));
    delete out;
    // 97 bytes instead of 96: the size must match exactly, even if the surplus is a zero.
    bytes.push_back(0);
    // A non-null value, only compared and not dereferenced, shows that a refused read sets the
    // pointer to null.
    out = reinterpret_cast<SampleInfo*>(&bytes);
    EXPECT_FALSE(OmegaChunk::read(256, &out, static_cast<std::uint32_t>(bytes.size()), bytes.data(), sourceFor(r, frames)));
    EXPECT_EQ(out, nullptr);
}

// One way to spoil a good block or the source it is read with. The name becomes part of the test's
// name, so it must be unique and made of letters and digits.
struct Refusal
{
    const char* name;
    void (*damage)(std::vector<std::uint8_t>& bytes, SourceDescription& source);
};

class OmegaChunkRefusal : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(OmegaChunkRefusal, RefusesTheBlock)
{
    // 60 + 16 + 21 = 97, so this block has 128 bytes, with the frame count at 72 and frame 1 at
    // 83.
    const SampleInfo r = smallRecord(4, 3);
    auto bytes = written(r);
    const std::vector<float> frames(5000, 0.0f);
    SourceDescription source = sourceFor(r, frames);
    GetParam().damage(bytes, source);
    SampleInfo* out = nullptr;
    EXPECT_FALSE(OmegaChunk::read(256, &out, static_cast<std::uint32_t>(bytes.size()), bytes.data(), source));
    EXPECT_EQ(out, nullptr);
}

// The block is valid before the damage, so a refusal can be put down to the one thing changed.
// 0xFFFFFFF0 onsets of 4 bytes do not fit in 32 bits, so a size computed in 32 bits would wrap.
// 0x7FC00000 is the bit pattern of a NaN.
INSTANTIATE_TEST_SUITE_P(
    Blocks, OmegaChunkRefusal,
    ::testing::Values(
        Refusal{"Magic", [](auto& b, auto&) { b[0] ^= 1; }},
        Refusal{"Version", [](auto& b, auto&) { putU32(b, 4, 1001); }},
        Refusal{"TooShort", [](auto& b, auto&) { b.resize(55); }},
        Refusal{"CountBeyondTheBytes", [](auto& b, auto&) { putU32(b, 52, 0xFFFFFFF0u); }},
        Refusal{"FrameCountBeyondTheBytes", [](auto& b, auto&) { putU32(b, 72, 0x40000000u); }},
        Refusal{"OneFrame",
                [](auto& b, auto&) {
                    // A consistent block of 1 frame: 60 + 16 + 7 = 83 -> 96.
                    putU32(b, 72, 1);
                    b.resize(96);
                    // These bytes held frame 1; as zeros they are proper padding, which leaves the
                    // frame count as the reason to refuse.
                    std::fill(b.begin() + 83, b.end(), 0);
                }},
        Refusal{"ZeroPeriod", [](auto& b, auto&) { b[76 + 7 + 4] = 0, b[76 + 7 + 5] = 0; }},
        Refusal{"LevelNotANumber", [](auto& b, auto&) { putU32(b, 76 + 7, 0x7FC00000u); }},
        Refusal{"ZeroOnsetHop", [](auto& b, auto&) { putU32(b, 44, 0); }},
        Refusal{"NegativeOnsetHop", [](auto& b, auto&) { putU32(b, 44, static_cast<std::uint32_t>(-128)); }},
        Refusal{"OtherFrameCount", [](auto&, auto& s) { s.frameCount = 4999; }},
        Refusal{"OtherChannelCount", [](auto&, auto& s) { s.channelCount = 2; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OmegaChunk, TheEngineRefusesMissingBytes)
{
    OmegaEngineImpl engine(44100.0f, 256, 0.0f);
    const SampleInfo r = smallRecord(4, 3);
    auto bytes = written(r);
    const std::vector<float> frames(5000, 0.0f);
    SampleInfo* out = nullptr;
    EXPECT_FALSE(engine.readChunk(&out, 0, bytes.data(), sourceFor(r, frames)));
    EXPECT_FALSE(engine.readChunk(&out, 96, nullptr, sourceFor(r, frames)));
    EXPECT_FALSE(engine.readChunk(nullptr, 96, bytes.data(), sourceFor(r, frames)));
    EXPECT_EQ(engine.getChunkSize(nullptr), 0u);
    // The same bytes are accepted with their true size of 128, so nothing in the block itself
    // caused the refusals above.
    ASSERT_TRUE(engine.readChunk(&out, static_cast<std::uint32_t>(bytes.size()), bytes.data(), sourceFor(r, frames)));
    EXPECT_EQ(out->periods[2], 602u);
    EXPECT_EQ(out->settings.windowMillis, 42.5f);
    engine.destroySampleInfo(out);
}
