/*
 * Builds small bank samples in memory, byte by byte and big-endian, and checks what the reader
 * makes of them. A BankSample holds the header fields a test may vary; header() lays them out,
 * bankSample() appends the sample data, and reader() wraps the bytes in a stream that the reader
 * takes over. The data comes from leftValue() and rightValue(), so a test recomputes the value
 * expected at a frame instead of storing it. The last test feeds in damaged headers and expects an
 * exception while the reader is being made.
 */
#include "engine/samples/Zeq1SampleReader.h"
#include "SampleFiles.h"
#include "engine/samples/SampleException.h"
#include "utils/render/ScratchArena.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace samplefiles;

namespace
{
struct BankSample
{
    uint32_t playStart = 0, playEnd = 10, loopStart = 0, loopMode = 0, loopLength = 0;
    // The length is given because the last byte is zero: built from the pointer alone, the string
    // would stop after three bytes and shift every later header field.
    std::string rate = std::string("\x47\x2C\x44\x00", 4); // 44100 as float bits
    uint32_t frames = 10, channels = 1, bits = 16;
};

// The 212-byte header.
std::string header(const BankSample& s)
{
    // The first six fields come to 2 + 4 + 64 + 2 + 4 + 4 = 80 bytes, the five play and loop
    // fields bring it to 100, the rate to 104, the next five words to 124, and the zeros to 148
    // and then 212.
    Bytes b(true);
    b.u16(7).u32(9).raw(std::string(64, 'n')).u16(0).u32(0).u32(0);
    b.u32(s.playStart).u32(s.playEnd).u32(s.loopStart).u32(s.loopMode).u32(s.loopLength).raw(s.rate);
    b.u32(0).u32(0).u32(s.frames).u32(s.channels).u32(s.bits).zeros(24).zeros(64);
    return b.text;
}

// Wraps to 16 bits: frame 0 gives -30000, and because 100 * 16384 is a multiple of 65536 the
// values repeat every 16384 frames.
int16_t leftValue(uint32_t f)
{
    return (int16_t)(100 * f - 30000);
}
// Falls by 7 a frame from 5 while the left rises by 100, so swapped channels show up in the first
// frames.
int16_t rightValue(uint32_t f)
{
    return (int16_t)(-7 * (int)f + 5);
}

// A header and its data: the left run, one spare slot, the right run.
std::string bankSample(const BankSample& s)
{
    Bytes data(true);
    for (uint32_t f = 0; f < s.frames; ++f)
        data.u16((uint16_t)leftValue(f));
    if (s.channels == 2)
    {
        // The right run therefore starts frames + 1 slots after the left one. A reader that
        // ignored the gap would return this filler as right sample 0.
        data.u16(0x5555);
        for (uint32_t f = 0; f < s.frames; ++f)
            data.u16((uint16_t)rightValue(f));
    }
    return header(s) + data.text;
}

// A reader over bytes (owning its memory stream), at an offset inside them.
std::unique_ptr<Zeq1SampleReader> reader(const std::string& bytes, int64_t offset = 0)
{
    // A reader that refuses its header has deleted the stream it was to own.
    auto* stream =
        new DefaultInputStream(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), true);
    // The memory stream was told to keep its own copy of the bytes, so the reader may outlive a
    // temporary string passed in.
    return std::make_unique<Zeq1SampleReader>(String("bank.smp"), stream, offset, true);
}
} // namespace

TEST(Zeq1SampleReader, HeaderFields)
{
    BankSample s;
    s.playStart = 2;
    s.playEnd = 8;
    s.frames = 10;
    const auto r = reader(bankSample(s));
    EXPECT_EQ(r->kind, bankReaderKind);
    EXPECT_EQ(r->dataStart, 212);
    const SampleInfo info = infoOf(*r);
    EXPECT_EQ(info.formatCode, sampleFormatBankSample);
    EXPECT_EQ(info.path, "bank.smp");
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(info.frames, 10u);
    EXPECT_EQ(info.wordSize, 16u);
    EXPECT_EQ(info.sampleRate, 44100.0f);
    EXPECT_EQ(info.playback.start, 2u);
    EXPECT_EQ(info.playback.end, 8u);
    EXPECT_FALSE(info.playback.hasLoop);
}

TEST(Zeq1SampleReader, LoopModes)
{
    struct Row
    {
        uint32_t mode, start, length;
        bool hasLoop;
        uint32_t loopMode, loopEnd;
    };
    // Start 1000 and length 500 give the end 1500, and 10 + 90 gives 100. The fourth row would end
    // at 2000, but the sample has 1800 frames. The last row names a loop mode with length 0, which
    // counts as no loop.
    for (const Row& row : {Row{0, 1000, 500, false, 0, 0}, Row{1, 1000, 500, true, SampleLoop::forward, 1500},
                           Row{2, 10, 90, true, SampleLoop::alternating, 100},
                           Row{3, 0, 2000, true, SampleLoop::notPlayed, 1800}, Row{1, 1900, 0, false, 0, 0}})
    {
        BankSample s;
        s.frames = 1800;
        s.playEnd = 1800;
        s.loopMode = row.mode;
        s.loopStart = row.start;
        s.loopLength = row.length;
        const SampleInfo info = infoOf(*reader(bankSample(s)));
        ASSERT_EQ(info.playback.hasLoop, row.hasLoop) << row.mode;
        if (!row.hasLoop)
            continue;
        EXPECT_EQ(info.playback.loop.mode, row.loopMode);
        EXPECT_EQ(info.playback.loop.start, row.start);
        // A loop reaching past the sample ends with it.
        EXPECT_EQ(info.playback.loop.end, row.loopEnd);
        EXPECT_EQ(info.playback.playRelease, 1u);
    }
}

TEST(Zeq1SampleReader, StereoKeepsItsRightChannelAfterASpareSlot)
{
    BankSample s;
    s.channels = 2;
    s.frames = 10;
    const std::string prefix(300, 'x');
    const std::string bytes = prefix + bankSample(s);
    const auto r = reader(bytes, 300);
    // The offset is where the header begins, so the data starts at 300 + 212.
    EXPECT_EQ(r->dataStart, 512);
    // The right channel's first sample stands 22 bytes after the data start.
    EXPECT_EQ((uint8_t)bytes[512 + 22], (uint8_t)((uint16_t)rightValue(0) >> 8));
    // Ten left samples of 2 bytes and the 2-byte spare slot make the 22; the value 5 is stored
    // high byte first, as 00 05.
    EXPECT_EQ((uint8_t)bytes[512 + 23], (uint8_t)rightValue(0));
    std::unique_ptr<MemorySample> sample(r->loadToMemory());
    // The checked cast has to come first: the static_cast below is valid only if the data was
    // loaded as shorts.
    ASSERT_NE(dynamic_cast<MemorySampleImpl<short>*>(sample.get()), nullptr);
    const short* frames = static_cast<MemorySampleImpl<short>*>(sample.get())->frameData();
    for (uint32_t f = 0; f < 10; ++f)
    {
        EXPECT_EQ(frames[2 * f], leftValue(f)) << f;
        EXPECT_EQ(frames[2 * f + 1], rightValue(f)) << f;
    }
}

TEST(Zeq1SampleReader, ReadsFromAnywhereAndStopsAtTheEnd)
{
    for (uint32_t channels : {1u, 2u})
    {
        BankSample s;
        s.channels = channels;
        s.frames = 40000; // more than one block of the stereo read
        const auto r = reader(bankSample(s));
        ScratchArena arena(1 << 20);
        // The same reads run once without an arena and once with one, and must give the same
        // frames.
        for (ScratchArena* a : {static_cast<ScratchArena*>(nullptr), &arena})
        {
            // The filler shows which slots a read left alone.
            std::vector<int16_t> buffer(2 * 50000, 0x7777);
            r->seek(39990);
            // Asking for more than remains gives what remains.
            EXPECT_EQ(r->readFrames(buffer.data(), 50, a), 10u);
            for (uint32_t i = 0; i < 10; ++i)
                EXPECT_EQ(buffer[i * channels], leftValue(39990 + i));
            EXPECT_EQ(buffer[10 * channels], 0x7777) << "nothing past the frames read";
            EXPECT_EQ(r->readFrames(buffer.data(), 5, a), 0u);
            r->seek(50000);
            EXPECT_EQ(r->readFrames(buffer.data(), 5, a), 0u);
            // Consecutive reads carry on where the last one stopped.
            r->seek(100);
            ASSERT_EQ(r->readFrames(buffer.data(), 35000, a), 35000u);
            ASSERT_EQ(r->readFrames(buffer.data() + 35000 * channels, 3, a), 3u);
            // The ends of both reads and the seam between them, where the second read has to begin
            // with frame 100 + 35000.
            for (uint32_t f : {0u, 1u, 34999u, 35000u, 35002u})
            {
                EXPECT_EQ(buffer[f * channels], leftValue(100 + f)) << channels << " " << f;
                if (channels == 2)
                    EXPECT_EQ(buffer[f * 2 + 1], rightValue(100 + f)) << f;
            }
            if (a != nullptr)
                EXPECT_EQ(arena.getUsedInCurrentBlock(), 0u) << "the arena is given back";
        }
        // The position is now frame 35103 of 40000, so the zero comes from the null channel
        // pointers and not from the end of the data.
        void* none[2] = {};
        EXPECT_EQ(r->readChannels(none, 4, nullptr), 0u);
    }
}

TEST(Zeq1SampleReader, DataIsSixteenBitWhateverTheHeaderClaims)
{
    BankSample s;
    s.bits = 24;
    s.frames = 6;
    const auto r = reader(bankSample(s));
    EXPECT_EQ(infoOf(*r).wordSize, 16u);
    EXPECT_EQ(r->bitsPerSample, 16u);
    std::vector<int16_t> buffer(6);
    // At 2 bytes a frame this is byte 6 of the data; going by the header's 24 bits would lead to
    // byte 9.
    r->seek(3);
    ASSERT_EQ(r->readFrames(buffer.data(), 3, nullptr), 3u);
    EXPECT_EQ(buffer[0], leftValue(3));
    EXPECT_EQ(buffer[2], leftValue(5));
}

TEST(Zeq1SampleReader, DamagedHeadersAreRefused)
{
    BankSample good;
    good.channels = 2;
    good.frames = 100;
    const std::string whole = bankSample(good);
    // The unchanged sample must be accepted, or the refusals below would prove nothing about the
    // field each row damages.
    ASSERT_NO_THROW(reader(whole));

    struct Row
    {
        const char* what;
        std::string bytes;
        int64_t offset;
    };
    std::vector<Row> rows;
    auto with = [&](const char* what, auto change)
    {
        // Each row changes one field of a copy. For a channel count other than 2, bankSample()
        // writes the left run alone.
        BankSample s = good;
        change(s);
        rows.push_back({what, bankSample(s), 0});
    };
    with("no channels", [](BankSample& s) { s.channels = 0; });
    with("three channels", [](BankSample& s) { s.channels = 3; });
    with("a huge channel count", [](BankSample& s) { s.channels = 0xFFFFFFFF; });
    with("no rate", [](BankSample& s) { s.rate = std::string(4, '\0'); });
    // 7FC00000 is the bit pattern of a quiet NaN.
    with("a rate that is no number", [](BankSample& s) { s.rate = std::string("\x7F\xC0\x00\x00", 4); });
    // The pattern of 44100 with the sign bit set: 47 becomes C7.
    with("a negative rate", [](BankSample& s) { s.rate = std::string("\xC7\x2C\x44\x00", 4); });
    // The header is made on its own because bankSample() would write over four billion frames for
    // this count; the data behind it is that of 100 frames.
    rows.push_back({"more frames than the stream holds",
                    header(
                        [&]
                        {
                            BankSample s = good;
                            s.frames = 0xFFFFFFF0;
                            return s;
                        }()) +
                        whole.substr(212),
                    0});
    // The whole is 212 + 200 + 2 + 200 = 614 bytes; one byte less leaves right frame 99
    // incomplete.
    rows.push_back({"the right run cut short", whole.substr(0, whole.size() - 1), 0});
    rows.push_back({"a header cut short", whole.substr(0, 100), 0});
    rows.push_back({"an offset past the end", whole, (int64_t)whole.size() + 10});
    // Starts at byte 514 and leaves 100 bytes where a header takes 212.
    rows.push_back({"an offset inside the last header bytes", whole, (int64_t)whole.size() - 100});
    rows.push_back({"an empty stream", std::string(), 0});
    for (const Row& row : rows)
        EXPECT_THROW(reader(row.bytes, row.offset), SampleException) << row.what;
}
