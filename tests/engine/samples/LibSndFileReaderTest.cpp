/*
 * Checks what the libsndfile-backed reader makes of WAV, AIFF and CAF files: frames, loops, tempo,
 * meter, keys, comments and private chunks. A test writes a small file with chosen chunks into a
 * temporary folder, or builds its bytes in memory, opens it through readerOfFile or readerOver,
 * and compares the resulting SampleInfo or the loaded frames with what was put in. Behaviour that
 * depends on the library version is reached by replacing the version text for one scope. The last
 * tests feed truncated, oversized and non-numeric data.
 */
#include "SampleFiles.h"
#include "engine/samples/LibSndFileSampleReader.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/ZozuDozData.h"
#include "utils/files/Path.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <memory>

using namespace zeq;
using namespace samplefiles;

namespace
{
// Kept outside LibraryVersion because setVersionText is given a plain function, which cannot carry
// an object with it.
std::string versionText;
std::string testVersion()
{
    return versionText;
}

// Runs the readers as if the library were of another version for one scope.
struct LibraryVersion
{
    // The text is stored before testVersion is installed, so that function does not hand out an
    // earlier one. Just the text changes; the linked library still does the reading.
    explicit LibraryVersion(const char* text)
    {
        versionText = text;
        LibSndFileSampleReader::setVersionText(&testVersion);
    }
    // nullptr brings back the linked library's own text, not that of an enclosing scope, so these
    // objects are not meant to be nested.
    ~LibraryVersion() { LibSndFileSampleReader::setVersionText(nullptr); }
};

} // namespace

TEST(LibSndFileReader, WavFormatsAndFrames)
{
    TempFolder folder;
    struct Case
    {
        int subtype;
        // Bits of one stored value; it also names the file.
        uint32_t wordSize;
        uint32_t channels;
    };
    for (const Case& c :
         {Case{SF_FORMAT_PCM_16, 16, 2}, Case{SF_FORMAT_PCM_24, 24, 2}, Case{SF_FORMAT_PCM_U8, 8, 1},
          Case{SF_FORMAT_FLOAT, 32, 3}, Case{SF_FORMAT_PCM_32, 32, 1}})
    {
        // Both 32-bit cases use f32.wav. The second write replaces the first file after its
        // readers are gone.
        const std::string file = folder.file("f" + std::to_string(c.wordSize) + ".wav");
        ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | c.subtype, c.channels, 1500, 48000}));
        // Once from disk and once from the same bytes in memory; both ways must give the same info
        // and frames.
        for (bool viaPath : {true, false})
        {
            auto reader = viaPath ? readerOfFile(file) : readerOver(readFile(file), "memory.wav");
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->kind, libSndFileReaderKind);
            const SampleInfo info = infoOf(*reader);
            EXPECT_EQ(info.formatCode, sampleFormatWav);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(info.frames, 1500u);
            EXPECT_EQ(info.wordSize, c.wordSize);
            EXPECT_EQ(info.sampleRate, 48000.0f);
            EXPECT_EQ(info.playback.end, 1500u);
            EXPECT_FALSE(info.playback.hasLoop);

            std::unique_ptr<MemorySample> sample(reader->loadToMemory());
            ASSERT_NE(sample, nullptr);
            // 16-bit files stay short in memory and the other word sizes must not. getSample hides
            // the difference by giving a float either way.
            EXPECT_EQ(dynamic_cast<MemorySampleImpl<short>*>(sample.get()) != nullptr, c.wordSize == 16);
            // One 8-bit step is 1/128 of full scale, so a value may be off by that much. The wider
            // formats are held to 1e-6.
            const float tolerance = c.wordSize == 8 ? 1.0f / 128 : 1e-6f;
            // The first two frames, one in the middle and the last of the 1500.
            for (uint32_t f : {0u, 1u, 777u, 1499u})
                for (uint32_t ch = 0; ch < c.channels; ++ch)
                {
                    float v;
                    sample->getSample(f, ch, v);
                    ASSERT_NEAR(v, fixtureValue(f, ch), tolerance) << c.wordSize << " " << f;
                }
        }
    }
}

TEST(LibSndFileReader, SeekAndRead)
{
    TempFolder folder;
    const std::string file = folder.file("s.wav");
    ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000}));
    auto reader = readerOfFile(file);
    ASSERT_NE(reader, nullptr);
    // 200 values hold 100 frames of two channels, so after the read from 2900 frames[199] is
    // channel 1 of the last frame, 2999.
    std::vector<int16_t> frames(200);
    reader->seek(2900);
    EXPECT_EQ(reader->readFrames(frames.data(), 100, nullptr), 100u);
    EXPECT_EQ(frames[0], (int16_t)(fixtureValue(2900, 0) * 32768));
    EXPECT_EQ(frames[199], (int16_t)(fixtureValue(2999, 1) * 32768));
    EXPECT_EQ(reader->readFrames(frames.data(), 100, nullptr), 0u); // at the end
    // Seeking back must make reading work again after the end was reached.
    reader->seek(10);
    EXPECT_EQ(reader->readFrames(frames.data(), 1, nullptr), 1u);
    EXPECT_EQ(frames[1], (int16_t)(fixtureValue(10, 1) * 32768));
    // Reading into separate channel buffers is not offered for this file: 0 frames come back
    // although many are left after frame 10.
    void* channels[2] = {frames.data(), frames.data() + 100};
    EXPECT_EQ(reader->readChannels(channels, 10, nullptr), 0u);
}

TEST(LibSndFileReader, InstrumentLoopsAndTheirVersionQuirk)
{
    TempFolder folder;
    const std::string wav = folder.file("loop.wav");
    SoundFile f{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000};
    // The end lies just past the last frame of the loop, so 100 to 200 is a loop of 100 frames.
    f.loops = {{SF_LOOP_FORWARD, 100, 200}};
    f.baseNote = 48;
    ASSERT_TRUE(writeSoundFile(wav, f));
    {
        const SampleInfo info = infoOf(*readerOfFile(wav));
        ASSERT_TRUE(info.playback.hasLoop);
        EXPECT_EQ(info.playback.loop.mode, SampleLoop::forward);
        EXPECT_EQ(info.playback.loop.start, 100u);
        EXPECT_EQ(info.playback.loop.end, 200u);
        EXPECT_EQ(info.rootKey, 48);
    }
    {
        // The file and the linked library are unchanged, so the extra frame in the end comes from
        // the version text alone.
        LibraryVersion old("libsndfile-1.0.19");
        const SampleInfo info = infoOf(*readerOfFile(wav));
        EXPECT_EQ(info.playback.loop.end, 201u); // the last frame of the loop, reported as its end
    }
    f.loops = {{SF_LOOP_ALTERNATING, 300, 1200}};
    ASSERT_TRUE(writeSoundFile(wav, f));
    {
        const SampleInfo info = infoOf(*readerOfFile(wav));
        ASSERT_TRUE(info.playback.hasLoop);
        EXPECT_EQ(info.playback.loop.mode, SampleLoop::alternating);
        EXPECT_EQ(info.playback.loop.end, 1000u); // clamped to the frames
    }
    f.loops = {{SF_LOOP_FORWARD, 500, 502}};
    ASSERT_TRUE(writeSoundFile(wav, f));
    EXPECT_FALSE(infoOf(*readerOfFile(wav)).playback.hasLoop); // two frames are no loop

    // An AIFF loop (instrument and markers) is taken as reported, whatever the version.
    const std::string aiff = folder.file("loop.aif");
    // Two markers with the ids 1 and 2 at frames 100 and 200. A name is a length byte and three
    // letters, an even size that needs no padding. AIFF numbers are big-endian.
    const std::string mark =
        Bytes(true).u16(2).u16(1).u32(100).u8(3).raw("beg").u16(2).u32(200).u8(3).raw("end").text;
    // INST names markers, not frames. The sustain loop has play mode 1 and runs from marker 1 to
    // marker 2, which gives 100 to 200; the three closing zeros mean no release loop.
    const std::string inst = Bytes(true)
                                 .u8(60)
                                 .u8(0)
                                 .u8(0)
                                 .u8(127)
                                 .u8(1)
                                 .u8(127)
                                 .u16(0)
                                 .u16(1)
                                 .u16(1)
                                 .u16(2)
                                 .u16(0)
                                 .u16(0)
                                 .u16(0)
                                 .text;
    ASSERT_TRUE(writeSoundFile(
        aiff, {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 1000, 44100, {{"MARK", mark}, {"INST", inst}}}));
    // Under this same text the WAV loop above ended one frame later; here the end must stay at
    // 200.
    LibraryVersion old("libsndfile-1.0.19");
    const SampleInfo info = infoOf(*readerOfFile(aiff));
    ASSERT_TRUE(info.playback.hasLoop);
    EXPECT_EQ(info.playback.loop.start, 100u);
    EXPECT_EQ(info.playback.loop.end, 200u);
}

TEST(LibSndFileReader, AcidMeterAndItsVersionQuirk)
{
    TempFolder folder;
    const std::string wav = folder.file("acid.wav");
    // libsndfile reports this 3/4 loop with numerator 4 and denominator 3.
    ASSERT_TRUE(writeSoundFile(wav, {SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                     1,
                                     44100 * 3,
                                     44100,
                                     {{"acid", acidChunk(0, 60, 6, 3, 4, 90.0f)}}}));
    {
        // With this version text the two numbers are swapped back to 3/4, so six beats make two
        // full bars. The tempo comes from the beats and the length, 132300 / 44100 = 3 seconds,
        // and not from the 90 stored in the chunk.
        LibraryVersion old("libsndfile-1.0.25");
        const SampleInfo info = infoOf(*readerOfFile(wav));
        EXPECT_EQ(info.beatsPerBar, 3u);
        EXPECT_EQ(info.beatUnit, 4u);
        EXPECT_EQ(info.bars, 2u);
        EXPECT_EQ(info.beats, 0u);
        EXPECT_FLOAT_EQ(info.tempo, 120.0f); // six beats in three seconds
    }
    // 1.0.9 goes with the newer version because the texts are compared as strings, where its 9
    // sorts after the 2 of 1.0.25. The reported 4 and 3 are then kept, so six beats are one bar of
    // four and two beats more.
    for (const char* version : {"libsndfile-1.0.28", "libsndfile-1.0.9"})
    {
        LibraryVersion current(version);
        const SampleInfo info = infoOf(*readerOfFile(wav));
        EXPECT_EQ(info.beatsPerBar, 4u) << version;
        EXPECT_EQ(info.beatUnit, 3u) << version;
        EXPECT_EQ(info.bars, 1u) << version;
        EXPECT_EQ(info.beats, 2u) << version;
    }
    // The linked library's own version sorts after both thresholds.
    EXPECT_GT(LibSndFileSampleReader::versionText(), std::string("libsndfile-1.0.28"));
    EXPECT_EQ(infoOf(*readerOfFile(wav)).beatsPerBar, 4u);

    // Without beats the loop's tempo and a forward loop over the whole sample.
    ASSERT_TRUE(writeSoundFile(
        wav,
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, 44100, {{"acid", acidChunk(2, 64, 0, 4, 4, 96.5f)}}}));
    // With a beat count of 0 no tempo can be worked out from the length, so the stored 96.5
    // counts. The 4/4 in the chunk does not make a meter without beats.
    const SampleInfo info = infoOf(*readerOfFile(wav));
    EXPECT_FLOAT_EQ(info.tempo, 96.5f);
    EXPECT_EQ(info.rootKey, 64);
    ASSERT_TRUE(info.playback.hasLoop);
    EXPECT_EQ(info.playback.loop.start, 0u);
    EXPECT_EQ(info.playback.loop.end, 1000u);
    EXPECT_FALSE(info.hasMeter());
}

TEST(LibSndFileReader, EnginePrivateSamplerDataAndInst)
{
    TempFolder folder;
    const std::string wav = folder.file("private.wav");
    // The stored loop end 2999 is the last frame of the loop, so it is read as 3000. The private
    // block adds the playback range, direction, release and crossfade, for which the standard
    // chunk has no fields.
    const std::string smpl = samplerChunk("ZOT ", "ZEQ ", {{0, 1000, 2999}},
                                          privateBlock(false, 50, 3500, 1, 0, true, 400, 0.25f, 0.75f));
    // Root key, fine tune, gain, low and high key, low and high velocity, then a zero that brings
    // the seven bytes to an even size. The tune -12 is stored as the byte 244 and must come back
    // signed.
    const std::string inst = Bytes().u8(57).u8((uint8_t)-12).u8(1).u8(36).u8(84).u8(10).u8(120).u8(0).text;
    // The "clm " text is given with its length, 18, so that its two closing zeros get into the
    // file. The comment has to end before them, after 16 characters.
    ASSERT_TRUE(writeSoundFile(
        wav, {SF_FORMAT_WAV | SF_FORMAT_PCM_24,
              2,
              4000,
              44100,
              {{"smpl", smpl}, {"inst", inst}, {"clm ", std::string("<!>2048 01000000\0\0", 18)}}}));
    const SampleInfo info = infoOf(*readerOfFile(wav));
    ASSERT_TRUE(info.playback.hasLoop);
    EXPECT_EQ(info.playback.loop.start, 1000u);
    EXPECT_EQ(info.playback.loop.end, 3000u);
    EXPECT_EQ(info.playback.start, 50u);
    EXPECT_EQ(info.playback.end, 3500u);
    EXPECT_EQ(info.playback.playDirection, 1u);
    EXPECT_EQ(info.playback.playRelease, 0u);
    EXPECT_TRUE(info.playback.loop.crossFade);
    EXPECT_EQ(info.playback.loop.crossFadeX, 0.25f);
    EXPECT_EQ(info.playback.loop.crossFadeY, 0.75f);
    EXPECT_EQ(info.playback.loop.crossFadeLength, 400u);
    // The table holds one gain for each frame of the crossfade.
    EXPECT_EQ(info.playback.loop.fadeIn.size(), 400u);
    EXPECT_EQ(info.rootKey, 57);
    EXPECT_EQ(info.fineTune, -12);
    EXPECT_EQ(info.lowKey, 36);
    EXPECT_EQ(info.highKey, 84);
    EXPECT_EQ(info.lowVelocity, 10);
    EXPECT_EQ(info.highVelocity, 120);
    EXPECT_EQ(info.comment, String("<!>2048 01000000"));
}

TEST(LibSndFileReader, SiblingSamplerDataCodesTheLoopMode)
{
    TempFolder folder;
    struct Case
    {
        // The loop type stored in the chunk. The other sampler data is the same in each case, so
        // the type decides the five values that follow.
        uint32_t type;
        bool loop;
        // Checked just for the types with a loop; for type 35 the 0 is a filler.
        uint32_t mode;
        uint32_t release;
        uint32_t direction;
        bool crossFade;
    };
    const Case cases[] = {{32, true, 2, 1, 0, false}, {34, true, 1, 1, 0, false}, {35, false, 0, 1, 1, false},
                          {36, true, 0, 0, 0, false}, {37, true, 0, 1, 0, true},  {38, true, 1, 1, 0, true},
                          {41, true, 1, 0, 0, false}, {50, true, 0, 1, 0, false}};
    for (const Case& c : cases)
    {
        // 64 is the crossfade length and 123 the playback start. The start counts for each type
        // listed, while the length has to be ignored except by 37 and 38, the types with a
        // crossfade.
        const std::string data = Bytes().u32(0).u32(64).f32(0.4f).f32(0.7f).u32(123).text;
        const std::string file = folder.file("sibling.wav");
        // The codes stored byte-reversed are the same sibling.
        const bool reversed = c.type % 2 == 0;
        // Even types are written with the reversed codes and odd types with the plain ones, so
        // both spellings are covered: 32 has " QEZ" and "xloT", 35 has "ZEQ " and "Tolx".
        const std::string smpl = reversed ? samplerChunk(" QEZ", "xloT", {{(int)c.type, 500, 900}}, data)
                                          : samplerChunk("ZEQ ", "Tolx", {{(int)c.type, 500, 900}}, data);
        ASSERT_TRUE(
            writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, 44100, {{"smpl", smpl}}}));
        const SampleInfo info = infoOf(*readerOfFile(file));
        EXPECT_EQ(info.playback.start, 123u) << c.type;
        EXPECT_EQ(info.playback.playRelease, c.release) << c.type;
        EXPECT_EQ(info.playback.playDirection, c.direction) << c.type;
        if (c.loop)
        {
            ASSERT_TRUE(info.playback.hasLoop) << c.type;
            EXPECT_EQ(info.playback.loop.mode, c.mode) << c.type;
            EXPECT_EQ(info.playback.loop.end, 900u) << c.type; // as stored, no +1
            EXPECT_EQ(info.playback.loop.crossFade, c.crossFade) << c.type;
            if (c.crossFade)
            {
                EXPECT_EQ(info.playback.loop.crossFadeLength, 64u);
            }
        }
    }
}

TEST(LibSndFileReader, PrivateChunksAndTheirOrder)
{
    TempFolder folder;
    const std::string blob = zozuDozBlob(88200, 2, 2);
    const std::string omega(64, '\x5a');
    const std::string first = folder.file("llab-first.wav");
    ASSERT_TRUE(writeSoundFile(
        first, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 88200, 44100, {{"LLab", blob}, {"Omga", omega}}}));
    SampleInfo info = infoOf(*readerOfFile(first));
    EXPECT_TRUE(info.zozuDozFirst);
    // Compared as whole byte strings built from the iterators, so zero bytes inside the data count
    // too.
    EXPECT_EQ(std::string(info.zozuDozData.begin(), info.zozuDozData.end()), blob);
    EXPECT_EQ(std::string(info.omegaData.begin(), info.omegaData.end()), omega);
    EXPECT_EQ(info.bars, 2u);
    // Two bars of four beats over 88200 / 44100 seconds: 8 / 2 * 60 = 240.
    EXPECT_FLOAT_EQ(info.tempo, 240.0f); // eight beats in two seconds

    // The same two chunks the other way round. The flag must follow the order in the file, and the
    // "LLab" data must still arrive at its full size.
    const std::string second = folder.file("omga-first.wav");
    ASSERT_TRUE(writeSoundFile(
        second, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 88200, 44100, {{"Omga", omega}, {"LLab", blob}}}));
    info = infoOf(*readerOfFile(second));
    EXPECT_FALSE(info.zozuDozFirst);
    EXPECT_EQ(info.zozuDozData.size(), blob.size());
}

TEST(LibSndFileReader, TheFirstChunkIsNotRead)
{
    TempFolder folder;
    const std::string pcm(200, '\0');
    // PrivateChunksAndTheirOrder reads the same blob in full, so an empty result here comes from
    // its place in the file alone.
    const std::string blob = zozuDozBlob(88200, 2, 2);
    // "LLab" before "fmt ": the walk starts after it. Odd chunks are padded as they should be.
    const std::string early =
        wavFile({{"LLab", blob}, {"fmt ", pcmFormat(1, 44100, 16)}, {"clm ", "odd"}, {"data", pcm}});
    const std::string file = folder.file("early.wav");
    writeFile(file, early);
    const SampleInfo info = infoOf(*readerOfFile(file));
    EXPECT_TRUE(info.zozuDozData.empty());
    EXPECT_EQ(info.comment, String("odd"));
    // 200 bytes of 16-bit mono are 100 frames, so the chunk ahead of the format does not disturb
    // the audio.
    EXPECT_EQ(info.frames, 100u);
}

TEST(LibSndFileReader, BroadcastDescriptionIsTheComment)
{
    TempFolder folder;
    const std::string file = folder.file("bext.wav");
    SoundFile f{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100};
    // No "clm " chunk is added here, so the comment has to come from this description.
    f.broadcastDescription = "field recording";
    ASSERT_TRUE(writeSoundFile(file, f));
    EXPECT_EQ(infoOf(*readerOfFile(file)).comment, String("field recording"));
}

TEST(LibSndFileReader, AiffApplicationBeatsAndSlices)
{
    TempFolder folder;
    // This block gives start 10, end 800 and direction 1. The "Tolx" chunk, written last, replaces
    // the start with 77 and leaves the end and the direction as they are.
    const std::string appl = "ZEQ " + privateBlock(true, 10, 800, 1, 1, false, 0, 0.0f, 0.0f);
    // States 7 beats in 3/8, which the reader splits into bars and a remainder: 7 = 2 * 3 + 1, so
    // 2 bars and 1 beat.
    const std::string basc =
        Bytes(true).u32(1).u16(0).u16(7).u16(0).u16(3).u16(3).u16(8).u16(1).zeros(66).text;
    // Builds a slice chunk: a fixed header, the number of slices, then 24 bytes for each slice
    // with its position 4 bytes in.
    auto trns = [](std::vector<uint32_t> positions)
    {
        Bytes b(true);
        b.u16(1).u16(50).u16(4).u16(0).u32(0).zeros(60).u32((uint32_t)positions.size());
        for (uint32_t p : positions)
            b.u16(1).u16(0).u32(p).zeros(16);
        return b.text;
    };
    const std::string file = folder.file("loop.aif");
    ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                      2,
                                      1000,
                                      44100,
                                      {{"APPL", appl},
                                       {"basc", basc},
                                       {"trns", trns({0, 250, 500})},
                                       {"trns", trns({1, 2})},
                                       {"APPL", "Tolx" + Bytes(true).code("xFad").u32(77).zeros(16).text}}}));
    const SampleInfo info = infoOf(*readerOfFile(file));
    EXPECT_EQ(info.formatCode, sampleFormatAiff);
    EXPECT_EQ(info.playback.start, 77u); // the later "Tolx" block
    EXPECT_EQ(info.playback.end, 800u);
    EXPECT_EQ(info.playback.playDirection, 1u);
    EXPECT_EQ(info.beatsPerBar, 3u);
    EXPECT_EQ(info.beatUnit, 8u);
    EXPECT_EQ(info.bars, 2u);
    EXPECT_EQ(info.beats, 1u);
    EXPECT_EQ(info.slicePositions, (std::vector<uint32_t>{0, 250, 500})); // the first "trns" only
}

TEST(LibSndFileReader, CafBeatsTimeAndKey)
{
    TempFolder folder;
    const std::string uuid("\x29\x81\x92\x73\xB5\xBF\x4A\xEF\xB7\x8D\x62\xD1\xEF\x90\xBB\x2C", 16);
    // Builds the data of a "uuid" chunk: the 16-byte ID, a count of entries, then keys and values,
    // each closed by a zero. The count is passed apart from the entries so that a case can claim
    // more or fewer than there are.
    auto dictionary = [&](const std::vector<std::pair<std::string, std::string>>& entries, uint32_t stated)
    {
        Bytes b(true);
        b.raw(uuid).u32(stated);
        for (const auto& [k, v] : entries)
            b.raw(k).u8(0).raw(v).u8(0);
        // One more zero makes the size even. It lies behind the last entry, so a reader that keeps
        // to a correct count does not reach it.
        if (b.text.size() % 2 != 0)
            b.u8(0);
        return b.text;
    };
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> entries;
        // The count written to the file. With 0x7FFFFFFF the reader has to stop where the data
        // ends, after the two real entries. With 1 it must not go on to the time signature, and
        // without one the eight beats give no bars.
        uint32_t stated;
        uint32_t bars, beats, perBar, unit;
        uint8_t root;
    };
    // Seven beats in 3/4 are 2 bars and 1 beat. The key D gives 62 and A#2 gives 58, on either
    // side of the 60 that stands when no key is named. The second case starts with the key, as the
    // order of the entries must not matter.
    const Case cases[] = {
        {{{"beat count", "7"}, {"time signature", "3/4"}, {"key signature", "D"}}, 3, 2, 1, 3, 4, 62},
        {{{"key signature", "A#2"}, {"beat count", "8"}, {"time signature", "4/4"}}, 3, 2, 0, 4, 4, 58},
        {{{"beat count", "8"}}, 1, 0, 0, 0, 0, 60},                                     // no time signature
        {{{"beat count", "8"}, {"time signature", "4/4"}}, 0x7FFFFFFF, 2, 0, 4, 4, 60}, // a count far too big
        {{{"beat count", "8"}, {"time signature", "4/4"}}, 1, 0, 0, 0, 0, 60}, // the count ends it early
    };
    for (const Case& c : cases)
    {
        const std::string file = folder.file("loop.caf");
        ASSERT_TRUE(writeSoundFile(
            file,
            {SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, 1000, 44100, {{"uuid", dictionary(c.entries, c.stated)}}}));
        const SampleInfo info = infoOf(*readerOfFile(file));
        EXPECT_EQ(info.formatCode, sampleFormatCaf);
        EXPECT_EQ(info.bars, c.bars) << c.stated;
        EXPECT_EQ(info.beats, c.beats) << c.stated;
        EXPECT_EQ(info.beatsPerBar, c.perBar) << c.stated;
        EXPECT_EQ(info.beatUnit, c.unit) << c.stated;
        EXPECT_EQ(info.rootKey, c.root) << c.stated;
    }
}

TEST(LibSndFileReader, MalformedFilesAreReadWithinBounds)
{
    TempFolder folder;
    const std::string good = folder.file("good.wav");
    // Two 16-bit channels take 4 bytes a frame, so the 2000 frames are 8000 bytes of audio.
    SoundFile f{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 2000};
    f.chunks = {{"LLab", zozuDozBlob(88200, 2, 2)}};
    ASSERT_TRUE(writeSoundFile(good, f));
    const std::string bytes = readFile(good);

    // Truncated audio: what is there loads, nothing beyond it.
    {
        // Cutting 2000 bytes off the end removes 500 frames of 4 bytes and leaves 1500, while the
        // header still states the full length. Frame 1499 is then the last one that may be read.
        auto reader = readerOver(bytes.substr(0, bytes.size() - 2000), "memory.wav");
        ASSERT_NE(reader, nullptr);
        std::unique_ptr<MemorySample> sample(reader->loadToMemory());
        EXPECT_EQ(sample->info.frames, 1500u);
        float v;
        sample->getSample(1499, 1, v);
        EXPECT_NEAR(v, fixtureValue(1499, 1), 1e-6);
    }
    // A chunk whose size runs past the end of the file.
    {
        const std::string file = wavFile({{"fmt ", pcmFormat(1, 44100, 16)},
                                          {"data", std::string(200, '\0')},
                                          {"LLab", zozuDozBlob(88200, 2, 2)}});
        std::string broken = file;
        const size_t at = broken.find("LLab");
        // The size follows the four letters of the name, lowest byte first, so at + 6 is its third
        // byte. With 0x7f there the size is at least 127 * 65536 = 8323072 bytes, far more than
        // the file has.
        broken[at + 6] = '\x7f';
        auto reader = readerOver(broken, "memory.wav");
        ASSERT_NE(reader, nullptr);
        const SampleInfo info = infoOf(*reader);
        EXPECT_TRUE(info.zozuDozData.empty());
        EXPECT_EQ(info.frames, 100u);
        EXPECT_FALSE(infoOf(*readerOver(file, "memory.wav")).zozuDozData.empty()); // the same file intact
    }
    // A "smpl" whose loop count is larger than the chunk, and one cut inside its header.
    for (uint32_t stated : {1000000u, 0xFFFFFFFEu})
    {
        // A loop record takes 24 bytes, so the private block would be looked for 24 * stated bytes
        // further on. For 1000000 that is far outside the chunk. For 0xFFFFFFFE the product wraps
        // in 32 bits to 0xFFFFFFD0, which is 48 bytes backward, so a bounds check has to withstand
        // overflow as well.
        const std::string smpl = samplerChunk("ZOT ", "ZEQ ", {{0, 10, 20}},
                                              privateBlock(false, 5, 900, 0, 1, false, 0, 0, 0), stated);
        const std::string file =
            wavFile({{"fmt ", pcmFormat(1, 44100, 16)}, {"smpl", smpl}, {"data", std::string(2000, '\0')}});
        auto reader = readerOver(file, "memory.wav");
        ASSERT_NE(reader, nullptr);
        const SampleInfo info = infoOf(*reader);
        // If the block had been found after all, the start would be 5.
        EXPECT_EQ(info.playback.start, 0u); // the sampler data is not where the count says
        EXPECT_EQ(info.frames, 1000u);
    }
    // A crossfade length far beyond the loop allocates only what the loop can use.
    {
        // Frames 100 to 199 make a loop of 100 frames, which caps the stated length of 4294967280.
        // The gain tables must be sized after that cap, or one table would ask for over four
        // billion entries.
        const std::string smpl =
            samplerChunk("ZOT ", "ZEQ ", {{0, 100, 199}},
                         privateBlock(false, 0, 1000, 0, 1, true, 0xFFFFFFF0u, 0.5f, 0.6f));
        const std::string file =
            wavFile({{"fmt ", pcmFormat(1, 44100, 16)}, {"smpl", smpl}, {"data", std::string(2000, '\0')}});
        const SampleInfo info = infoOf(*readerOver(file, "memory.wav"));
        ASSERT_TRUE(info.playback.hasLoop);
        EXPECT_EQ(info.playback.loop.crossFadeLength, 100u);
        EXPECT_EQ(info.playback.loop.fadeOut.size(), 100u);
    }
    // Garbage is refused.
    EXPECT_EQ(readerOver(std::string(500, '\x13'), "memory.wav"), nullptr);
    // 30 bytes cannot hold a whole format: the RIFF header takes 12 and the smallest "fmt " chunk
    // 8 + 16, together 36. A refused file gives a null reader, not an exception.
    EXPECT_EQ(readerOver(bytes.substr(0, 30), "memory.wav"), nullptr);
}

TEST(LibSndFileReader, FloatFilesThatHoldNoNumbersPlaySilence)
{
    TempFolder folder;
    const std::string file = folder.file("nan.wav");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    const float values[4] = {0.5f, std::nanf(""), INFINITY, -0.25f};
    // Asks libsndfile not to scale the floats, so that they reach the file as given.
    sf_command(out, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    sf_writef_float(out, values, 4);
    // Closing completes the file, so it has to happen before the reader opens it.
    sf_close(out);
    std::unique_ptr<MemorySample> sample(readerOfFile(file)->loadToMemory());
    float v[4];
    sample->getFrames(0, v, 4);
    // The values that are no finite numbers become 0 and their neighbours stay exact. A NaN left
    // in v[1] would fail the check, since NaN equals nothing.
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[3], -0.25f);
}
