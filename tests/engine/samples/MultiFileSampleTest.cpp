/*
 * Tests that several sound files, listed in one path, are read, loaded, streamed and written as a
 * single sample. The fixture writes real files through libsndfile, and their values come from one
 * formula, so a test can work out what a frame must hold. A set is named by its files one after
 * another, each with an asterisk in front, and is opened directly or through the sample pool.
 * Other tests cover the speaker suffixes, the search for sets in a folder, and the writer, whose
 * output is read back through the same kind of set. Whatever a fixture test acquires from the pool
 * it must release.
 */
#include "SampleBuilders.h"
#include "SampleFiles.h"
#include "engine/dsp/core/ChannelLayouts.h"
#include "engine/samples/MultiFileSampleReader.h"
#include "engine/samples/MultiFileSampleWriter.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SplitSampleNames.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace samplefiles;

namespace
{
// The 16-bit value file number `file` holds at frame f, channel c: every file and channel tells
// itself apart.
int16_t valueOf(int file, uint32_t f, uint32_t c)
{
    // In file 0, channel 0 runs from 850 to 1138 and channel 1 from 1150 to 1438, while file 1
    // starts at 1850, so up to three channels a file never share a value. The result fits 16 bits
    // for files 0 to 31 with that many channels. The pattern repeats after 97 frames: frames 0 and
    // 97 both hold 850.
    return (int16_t)((file + 1) * 1000 + (int)c * 300 + (int)(f % 97) * 3 - 150);
}

class MultiFileTest : public ::testing::Test
{
protected:
    // Runs after each test of the fixture and fails it if a reference is still held, so every
    // acquire needs its matching release, even when the sample could not be loaded.
    void TearDown() override { EXPECT_EQ(SamplePool::instance().size(), 0u); }

    // A file through libsndfile holding valueOf(file, ...) in each channel.
    Path write(const std::string& name, int file, uint32_t channels = 1, uint32_t frames = 300,
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        const std::string path = folder.file(name);
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = (int)channels;
        info.format = format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        // An ASSERT macro returns without a value and so compiles only in void functions; this one
        // returns a Path, hence EXPECT.
        EXPECT_NE(out, nullptr) << name;
        std::vector<short> values((size_t)frames * channels);
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                values[(size_t)f * channels + c] = valueOf(file, f, c);
        // The count is in frames, not single values: 300 stereo frames take 600 shorts from the
        // buffer.
        sf_writef_short(out, values.data(), frames);
        // libsndfile completes the header on closing, so this has to happen before a reader opens
        // the file.
        sf_close(out);
        return Path(path.c_str());
    }

    // The whole list becomes one child of the folder, so the folder stands once in front and the
    // asterisks part the file names, as in "*p.L.wav*p.R.wav".
    Path split(const std::string& names) const
    {
        return Path(folder.path().c_str()).child(Path(names.c_str()));
    }

    // The caller owns the reader. For a set that cannot be read, the SampleException passes
    // through to the test.
    std::unique_ptr<SampleReader> open(const std::string& names) const
    {
        return std::unique_ptr<SampleReader>(split(names).openSampleReader());
    }

    // googletest makes a new fixture object for each test, so this member is made anew as well and
    // tests can use the same file names.
    TempFolder folder;
};

// What both read paths deliver, as interleaved 16-bit frames.
struct BothPaths
{
    // Both hold frame after frame with the channels side by side, so the two vectors can be
    // compared as they are; value c of frame f is at f * channels + c.
    std::vector<short> interleaved, planar;
    uint32_t frames = 0;
};

// Reads the same frames once interleaved and once into one buffer per channel, and checks that
// both calls report the same count. The channel count must be that of the reader, since it sizes
// the buffers. The arena may be null.
BothPaths readBoth(SampleReader& reader, uint32_t channels, uint32_t frames, ScratchArena* arena)
{
    BothPaths out;
    // The two paths start from different fill values, 0x1111 here and 0x2222 below. A frame that
    // neither path writes then differs between the results instead of passing as equal.
    out.interleaved.assign((size_t)frames * channels, 0x1111);
    reader.seek(0);
    out.frames = reader.readFrames(out.interleaved.data(), frames, arena);
    std::vector<std::vector<short>> buffers(channels, std::vector<short>(frames, 0x2222));
    std::vector<void*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    // The first read moved the position on, so without this the second path would start behind the
    // frames it is compared with.
    reader.seek(0);
    EXPECT_EQ(reader.readChannels(pointers.data(), frames, arena), out.frames);
    out.planar.resize((size_t)frames * channels);
    // Weaves the channel buffers together: with two channels, frame 3 of channel 1 goes to index
    // 7.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            out.planar[(size_t)f * channels + c] = buffers[c][f];
    return out;
}
} // namespace

TEST(SplitSampleNames, SuffixesAndStrippedNames)
{
    struct Row
    {
        const char* name;
        int32_t speaker;
        const char* stripped;
    };
    // A suffix follows a dot or a dash or stands in brackets, and the extension after it may be
    // missing. It counts in capitals, in small letters or with only the first letter large, so
    // "Fr" is found but "lS" is not. Stripping drops the extension along with the suffix, while a
    // name without a suffix gives 0 and comes back whole, as "plain.wav" does.
    const Row rows[] = {
        {"piano.L.wav", SpeakerLeft, "piano"},
        {"piano.l", SpeakerLeft, "piano"},
        {"pad(R).wav", SpeakerRight, "pad"},
        {"kit-C.aif", SpeakerCenter, "kit"},
        {"mix.FL.wav", SpeakerLeft, "mix"},
        {"mix.Fr.wav", SpeakerRight, "mix"},
        {"mix.fc.wav", SpeakerCenter, "mix"},
        {"mix.Ls.wav", SpeakerLeftSurround, "mix"},
        {"mix(RL).wav", SpeakerLeftSurround, "mix"},
        {"mix.Rs.wav", SpeakerRightSurround, "mix"},
        {"mix-rr.wav", SpeakerRightSurround, "mix"},
        {"mix.S.wav", SpeakerCenterSurround, "mix"},
        {"mix(rc).wav", SpeakerCenterSurround, "mix"},
        {"mix.LFE.wav", SpeakerLfe, "mix"},
        {"mix-lfe.wav", SpeakerLfe, "mix"},
        {"mix.Lf", SpeakerLfe, "mix"},
        {"amb.W.wav", SpeakerW, "amb"},
        {"amb.x", SpeakerX, "amb"},
        {"amb.Y.aif", SpeakerY, "amb"},
        {"amb.z.wav", SpeakerZ, "amb"},
        {"plain.wav", 0, "plain.wav"},
        {"noextension", 0, "noextension"},
        {"wave.wav", 0, "wave.wav"},
        {"mix.lS.wav", 0, "mix.lS.wav"},
        {"", 0, ""},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(splitSuffixSpeaker(String(row.name)), row.speaker) << row.name;
        EXPECT_EQ(stripSplitSuffix(String(row.name)), row.stripped) << row.name;
    }
}

TEST_F(MultiFileTest, MonoPairReadsAsOneStereoSample)
{
    // The right file is the shorter one: its missing frames read as silence.
    write("piano.L.wav", 0, 1, 300);
    // The two files also differ in container, WAV and AIFF, so the format codes checked below must
    // be kept per file.
    write("piano.R.wav", 1, 1, 250, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    const auto reader = open("*piano.L.wav*piano.R.wav");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->kind, multiFileReaderKind);
    EXPECT_EQ(reader->path, "*piano.L.wav*piano.R.wav");
    // The set as a whole has no stream of its own.
    EXPECT_EQ(reader->stream, nullptr);
    const SampleInfo info = infoOf(*reader);
    EXPECT_EQ(info.formatCode, sampleFormatMultiFile);
    EXPECT_EQ(info.channels, 2u);
    // The longer file sets the length: 300 frames, not 250.
    EXPECT_EQ(info.frames, 300u);
    EXPECT_EQ(info.playback.end, 300u);
    EXPECT_EQ(info.wordSize, 16u);
    EXPECT_EQ(info.partFormatCodes, (std::vector<uint32_t>{sampleFormatWav, sampleFormatAiff}));
    EXPECT_FALSE(info.stereoPairs);

    ScratchArena arena(1 << 16);
    // Reading must give the same result with scratch memory from the arena and without an arena.
    for (ScratchArena* a : {static_cast<ScratchArena*>(nullptr), &arena})
    {
        const BothPaths both = readBoth(*reader, 2, 300, a);
        EXPECT_EQ(both.frames, 300u);
        EXPECT_EQ(both.interleaved, both.planar);
        // Frame 249 is the last one of the right file and 250 the first that has to be silent; the
        // others cover the start and the end of the set.
        for (uint32_t f : {0u, 1u, 249u, 250u, 299u})
        {
            EXPECT_EQ(both.interleaved[2 * f], valueOf(0, f, 0)) << f;
            EXPECT_EQ(both.interleaved[2 * f + 1], f < 250 ? valueOf(1, f, 0) : 0) << f;
        }
        // Scratch memory taken for a read must be given back by the time the read returns.
        if (a != nullptr)
            EXPECT_EQ(arena.getUsedInCurrentBlock(), 0u);
    }

    // Listed the other way round, the right file comes first.
    const auto swapped = open("*piano.R.wav*piano.L.wav");
    std::vector<short> frames(4);
    swapped->seek(10);
    // For a pair the listing order decides, not the suffix. At frame 10 the first value is 2000 +
    // 30 - 150 = 1880 from the right file, the second 880 from the left.
    ASSERT_EQ(swapped->readFrames(frames.data(), 2, nullptr), 2u);
    EXPECT_EQ(frames[0], valueOf(1, 10, 0));
    EXPECT_EQ(frames[1], valueOf(0, 10, 0));
}

TEST_F(MultiFileTest, StereoFilesLeftAndRightGiveFourChannels)
{
    write("pad(L).wav", 0, 2, 200);
    write("pad(R).wav", 1, 2, 200);
    const auto reader = open("*pad(L).wav*pad(R).wav");
    ASSERT_NE(reader, nullptr);
    const SampleInfo info = infoOf(*reader);
    EXPECT_EQ(info.channels, 4u);
    EXPECT_TRUE(info.stereoPairs);
    // Beyond the two files, the channels answer the first file's format.
    EXPECT_EQ(info.partFormatCodes, std::vector<uint32_t>(4, sampleFormatWav));
    // The channels of one file stay together, so frame 0 is 850, 1150 from the left file and then
    // 1850, 2150 from the right.
    const BothPaths both = readBoth(*reader, 4, 200, nullptr);
    EXPECT_EQ(both.interleaved, both.planar);
    for (uint32_t f : {0u, 77u, 199u})
    {
        EXPECT_EQ(both.interleaved[4 * f], valueOf(0, f, 0));
        EXPECT_EQ(both.interleaved[4 * f + 1], valueOf(0, f, 1));
        EXPECT_EQ(both.interleaved[4 * f + 2], valueOf(1, f, 0));
        EXPECT_EQ(both.interleaved[4 * f + 3], valueOf(1, f, 1));
    }
}

TEST_F(MultiFileTest, AmbisonicSetsGiveFourSpeakers)
{
    write("x.W.wav", 0);
    write("x.X.wav", 1);
    write("x.Y.wav", 2);
    write("x.Z.wav", 3);
    // Keeps the result of the first listing order, for the second to be compared with; a frame
    // count of 0 marks it as not yet filled.
    BothPaths reference;
    // In any listing order the set is converted by its suffixes.
    for (const char* names : {"*x.W.wav*x.X.wav*x.Y.wav*x.Z.wav", "*x.Z.wav*x.Y.wav*x.W.wav*x.X.wav"})
    {
        const auto reader = open(names);
        ASSERT_NE(reader, nullptr) << names;
        EXPECT_EQ(infoOf(*reader).channels, 4u);
        const BothPaths both = readBoth(*reader, 4, 300, nullptr);
        EXPECT_EQ(both.interleaved, both.planar);
        for (uint32_t f : {0u, 50u, 299u})
        {
            // The values are taken by file number, which follows the suffixes W, X and Y, and not
            // by place in the list. Z has no part in the expected output.
            const float w = valueOf(0, f, 0), x = valueOf(1, f, 0), y = valueOf(2, f, 0);
            const float g = 0.3536f;
            // At frame 0, w, x and y are 850, 1850 and 2850, so the first speaker gets 0.3536 x
            // 5550 = 1962.48. The cast cuts towards zero, giving 1962; the last speaker's -1361.36
            // becomes -1361. Rounding instead would fail on some frames.
            EXPECT_EQ(both.interleaved[4 * f], (short)(g * (w + x + y))) << names << " " << f;
            EXPECT_EQ(both.interleaved[4 * f + 1], (short)(g * (w + x - y)));
            EXPECT_EQ(both.interleaved[4 * f + 2], (short)(g * (w - x + y)));
            EXPECT_EQ(both.interleaved[4 * f + 3], (short)(g * (w - x - y)));
        }
        if (reference.frames == 0)
            reference = both;
        else
            EXPECT_EQ(both.interleaved, reference.interleaved);
    }
}

TEST_F(MultiFileTest, SurroundSetsGiveSixChannels)
{
    write("s.L.wav", 0);
    write("s.R.wav", 1);
    write("s.C.wav", 2);
    write("s.S.wav", 3);
    const auto reader = open("*s.L.wav*s.R.wav*s.C.wav*s.S.wav");
    ASSERT_NE(reader, nullptr);
    const SampleInfo info = infoOf(*reader);
    EXPECT_EQ(info.channels, 6u);
    EXPECT_EQ(info.partFormatCodes.size(), 6u);
    const BothPaths both = readBoth(*reader, 6, 300, nullptr);
    EXPECT_EQ(both.interleaved, both.planar);
    for (uint32_t f : {0u, 3u, 299u})
    {
        const short* frame = &both.interleaved[6 * f];
        EXPECT_EQ(frame[0], valueOf(0, f, 0));
        EXPECT_EQ(frame[1], valueOf(1, f, 0));
        EXPECT_EQ(frame[2], valueOf(2, f, 0));
        EXPECT_EQ(frame[3], 0) << "no LFE";
        // The single surround file feeds both surround channels at half level, with the fraction
        // cut off: at frame 3 it holds 3859, and each channel gets 1929.
        EXPECT_EQ(frame[4], valueOf(3, f, 0) / 2);
        EXPECT_EQ(frame[5], valueOf(3, f, 0) / 2);
    }
}

TEST_F(MultiFileTest, FilesOfOtherWordSizesAreConverted)
{
    // A 24-bit right file in a 16-bit set: read in its own type, then converted.
    write("m.L.wav", 0, 1, 100);
    write("m.R.wav", 1, 1, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const auto reader = open("*m.L.wav*m.R.wav");
    ASSERT_NE(reader, nullptr);
    std::unique_ptr<MemorySample> sample(reader->loadToMemory());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->info.channels, 2u);
    const std::vector<float> frames = framesOf(*sample);
    for (uint32_t f = 0; f < 100; ++f)
    {
        // 16-bit values divided by 32768 are exact in a float, so the left channel has to match
        // exactly. The right one goes through a conversion from 24 bits and may be off by one
        // 16-bit step.
        EXPECT_EQ(frames[2 * f], valueOf(0, f, 0) / 32768.0f);
        EXPECT_NEAR(frames[2 * f + 1], valueOf(1, f, 0) / 32768.0f, 1.0f / 32768) << f;
    }
}

TEST_F(MultiFileTest, SetsThatCannotBeReadAreRefused)
{
    write("a.L.wav", 0);
    // Two channels here against one in a.L.wav. The set b has no right file at all, so each of the
    // two sets fails for its own reason.
    write("a.R.wav", 1, 2);
    write("b.L.wav", 0);
    try
    {
        open("*b.L.wav*b.R.wav");
        // Reached only when opening did not throw, as otherwise the catch block takes over.
        ADD_FAILURE() << "a missing file was accepted";
    }
    catch (const SampleException& e)
    {
        // The texts are compared letter for letter, so a change of wording in the reader has to be
        // made here too.
        EXPECT_EQ(e.getMessage(), "Could not found file in splitted sample");
    }
    try
    {
        open("*a.L.wav*a.R.wav");
        ADD_FAILURE() << "a stereo file among mono files was accepted";
    }
    catch (const SampleException& e)
    {
        EXPECT_EQ(e.getMessage(), "Splitted files are not mono");
    }
    // Through the pool a set that fails loads nothing, and nothing stays behind.
    SampleRef* ref = acquireSample(split("*a.L.wav*a.R.wav"), sampleInMemory);
    // The pool does not pass the exception on: it returns a reference without a sample. That
    // reference still has to be released, or the check in TearDown fails.
    EXPECT_EQ(ref->getMemorySample(), nullptr);
    releaseSample(ref, sampleInMemory);
}

TEST_F(MultiFileTest, ThePoolLoadsAndStreamsSplitSamples)
{
    write("p.L.wav", 0);
    write("p.R.wav", 1);
    const Path path = split("*p.L.wav*p.R.wav");
    SampleRef* ref = acquireSample(path, sampleInMemory);
    ASSERT_NE(ref->getMemorySample(), nullptr);
    EXPECT_EQ(ref->getInfo().channels, 2u);
    float frame[2];
    ref->getMemorySample()->getFrame(7, frame);
    EXPECT_EQ(frame[0], valueOf(0, 7, 0) / 32768.0f);
    EXPECT_EQ(frame[1], valueOf(1, 7, 0) / 32768.0f);
    // The same reference now serves a second use next to the first. Each use is released by
    // itself, streaming first and then the memory sample that acquireSample asked for.
    EXPECT_TRUE(ref->acquire(sampleStreaming));
    ASSERT_NE(ref->getStreamedSample(), nullptr);
    EXPECT_EQ(ref->getStreamedSample()->info.formatCode, sampleFormatMultiFile);
    ref->release(sampleStreaming);
    releaseSample(ref, sampleInMemory);
}

TEST_F(MultiFileTest, DetectionGroupsTheSetsOfAFolder)
{
    const Path left = write("a.L.wav", 0);
    const Path right = write("a.R.wav", 1);
    const Path plain = write("b.wav", 2);
    const Path stereo = write("c.L.wav", 3, 2);
    write("c.R.wav", 4, 2);
    const Path lonely = write("d.L.wav", 5);
    const Path folderPath(folder.path().c_str());
    // The pair a becomes one entry although both its files are passed in, and it takes the place
    // of the first. The stereo file c.L.wav stays single even with c.R.wav beside it, and d.L.wav
    // stays single for want of a partner.
    const std::vector<Path> found = detectSplitSamples({left, right, plain, stereo, lonely});
    const std::vector<Path> expected = {folderPath.child(Path("*a.L.wav*a.R.wav")), plain, stereo, lonely};
    EXPECT_EQ(found, expected);
}

TEST_F(MultiFileTest, DetectionOrdersSurroundAndAmbisonicSets)
{
    std::vector<Path> surround;
    // Goes on counting through all three sets, so no two files hold the same values.
    int i = 0;
    // Written in a mixed order, so that the order expected below cannot come from the order in
    // which the files were made.
    for (const char* name : {"m.Rs.wav", "m.C.wav", "m.LFE.wav", "m.R.wav", "m.Ls.wav", "m.L.wav"})
        surround.push_back(write(name, i++));
    std::vector<Path> ambisonic;
    for (const char* name : {"amb.Z.wav", "amb.X.wav", "amb.W.wav", "amb.Y.wav"})
        ambisonic.push_back(write(name, i++));
    std::vector<Path> quad;
    for (const char* name : {"q.S.wav", "q.C.wav", "q.R.wav", "q.L.wav"})
        quad.push_back(write(name, i++));
    const Path folderPath(folder.path().c_str());
    // One file is enough: the others are found in its folder. The list comes out in speaker order,
    // L, R, C, LFE, Ls, Rs, even though the search starts from the right surround file.
    EXPECT_EQ(
        detectSplitSamples({surround[0]}),
        (std::vector<Path>{folderPath.child(Path("*m.L.wav*m.R.wav*m.C.wav*m.LFE.wav*m.Ls.wav*m.Rs.wav"))}));
    EXPECT_EQ(detectSplitSamples({ambisonic[0]}),
              (std::vector<Path>{folderPath.child(Path("*amb.W.wav*amb.X.wav*amb.Y.wav*amb.Z.wav"))}));
    // With a single S file the set has four files, yet it reads as six channels.
    EXPECT_EQ(detectSplitSamples({quad[0]}),
              (std::vector<Path>{folderPath.child(Path("*q.L.wav*q.R.wav*q.C.wav*q.S.wav"))}));
    // What detection names, the reader reads: the surround set converted to six channels.
    const auto reader = std::unique_ptr<SampleReader>(detectSplitSamples({quad[0]})[0].openSampleReader());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(infoOf(*reader).channels, 6u);
}

TEST_F(MultiFileTest, WriterSplitsASampleIntoMonoFiles)
{
    SampleInfo info(sampleFormatWav, 2, 100000, 16, 48000.0f);
    // The loop has to survive the way through the files, so it is set to values that differ from
    // the start and end of the sample.
    info.playback.hasLoop = true;
    info.playback.loop = SampleLoop(SampleLoop::forward, 100, 90000);
    // Channel c gets the values of file c, so a swap of the two channels would show when the set
    // is read back.
    const auto sample =
        buildSample<short>(info, [](uint32_t f, uint32_t c) { return valueOf((int)c, f, 0) / 32768.0f; });
    const Path folderPath(folder.path().c_str());
    {
        MultiFileSampleWriter writer({{folderPath.child(Path("out.L.wav")), sampleFileWav},
                                      {folderPath.child(Path("out.R.aif")), sampleFileAiff}});
        EXPECT_EQ(writer.writerType, SampleWriter::multiFileWriterType);
        ASSERT_TRUE(writer.writeSample(*sample));
        // Closed and out of scope before the files are read back, so the reader finds them
        // complete.
        ASSERT_TRUE(writer.close());
    }
    const auto reader = open("*out.L.wav*out.R.aif");
    ASSERT_NE(reader, nullptr);
    const SampleInfo back = infoOf(*reader);
    EXPECT_EQ(back.frames, 100000u);
    EXPECT_EQ(back.partFormatCodes, (std::vector<uint32_t>{sampleFormatWav, sampleFormatAiff}));
    EXPECT_TRUE(back.playback.hasLoop);
    EXPECT_EQ(back.playback.loop.end, 90000u);
    std::unique_ptr<MemorySample> loaded(reader->loadToMemory());
    // Exact equality holds because the sample and both files have 16 bits, so nothing is rounded
    // on the way.
    EXPECT_EQ(framesOf(*loaded), framesOf(*sample));
    for (const char* name : {"out.L.wav", "out.R.aif"})
    {
        auto mono = readerOfFile(folder.file(name));
        ASSERT_NE(mono, nullptr);
        EXPECT_EQ(infoOf(*mono).channels, 1u);
        EXPECT_EQ(infoOf(*mono).frames, 100000u);
    }
}

TEST_F(MultiFileTest, WriterTakesEveryWordSizeAndSeveralRuns)
{
    const Path folderPath(folder.path().c_str());
    for (uint32_t bits : {8u, 24u, 32u})
    {
        SampleInfo info(sampleFormatWav, 2, 5000, bits, 48000.0f);
        // The right channel is the left one turned over, so swapped channels would show here as
        // well.
        const auto sample = buildSample<float>(info, [](uint32_t f, uint32_t c)
                                               { return std::sin(0.01f * f) * (c ? -0.5f : 0.5f); });
        // The word size is part of the names, which keeps the three rounds of the loop from
        // writing to the same files.
        const std::string l = "w" + std::to_string(bits) + ".L.wav",
                          r = "w" + std::to_string(bits) + ".R.wav";
        MultiFileSampleWriter writer({{folderPath.child(Path(l.c_str())), sampleFileWav},
                                      {folderPath.child(Path(r.c_str())), sampleFileWav}});
        ASSERT_TRUE(writer.writeHeader(sample->info));
        // Two runs: the second continues each file where the first stopped.
        const float* data = static_cast<const MemorySampleImpl<float>*>(sample.get())->frameData();
        // Length and position count single values, not frames: 3000 stereo frames are 6000 values,
        // so the second run starts at 6000 and brings the other 4000.
        ASSERT_TRUE(writer.writeFrames(data, 2 * 3000, 0));
        ASSERT_TRUE(writer.writeFrames(data + 2 * 3000, 2 * 2000, 2 * 3000));
        ASSERT_TRUE(writer.close());
        const auto reader = open("*" + l + "*" + r);
        ASSERT_NE(reader, nullptr);
        std::unique_ptr<MemorySample> loaded(reader->loadToMemory());
        const std::vector<float> expected = framesOf(*sample), got = framesOf(*loaded);
        ASSERT_EQ(got.size(), expected.size()) << bits;
        // 8 bits allow an error of about 0.016, two steps of 1/127. At 24 bits a step is about
        // 0.00000012, well inside the limit of 0.000001 used for the two larger sizes.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], bits == 8 ? 2.0f / 127 : 1e-6f) << bits << " " << i;
    }
}

TEST_F(MultiFileTest, AWriterWithAFileThatCannotBeWrittenFailsWhole)
{
    const Path folderPath(folder.path().c_str());
    // The targets exist beforehand with known text, so the end of the test can tell whether a
    // failed writer touched them.
    writeFile(folder.file("keep.L.wav"), "earlier left");
    writeFile(folder.file("keep.R.wav"), "earlier right");
    // A plain file under this name makes the path "blocker/keep.C.wav" impossible to create, on
    // every platform and whatever the user's rights.
    writeFile(folder.file("blocker"), "a file, not a folder");
    SampleInfo info(sampleFormatWav, 3, 100, 16, 48000.0f);
    const auto sample = buildSample<short>(info, [](uint32_t, uint32_t) { return 0.25f; });
    {
        // The middle file cannot be created: no channel moves into the wrong file, and the files
        // that could be written keep what they held.
        MultiFileSampleWriter writer({{folderPath.child(Path("keep.L.wav")), sampleFileWav},
                                      {folderPath.child(Path("blocker/keep.C.wav")), sampleFileWav},
                                      {folderPath.child(Path("keep.R.wav")), sampleFileWav}});
        EXPECT_FALSE(writer.writeSample(*sample));
        // After a failure close has to report it too, so a caller who checks only the last call
        // still learns of it.
        EXPECT_FALSE(writer.close());
    }
    {
        // A format without a writer fails the same way.
        MultiFileSampleWriter writer({{folderPath.child(Path("keep.L.wav")), sampleFileWav},
                                      {folderPath.child(Path("keep.R.wav")), 7}});
        SampleInfo stereo(sampleFormatWav, 2, 100, 16, 48000.0f);
        EXPECT_FALSE(
            writer.writeSample(*buildSample<short>(stereo, [](uint32_t, uint32_t) { return 0.25f; })));
        EXPECT_FALSE(writer.close());
    }
    {
        // A sample of another channel count than the files is refused too.
        MultiFileSampleWriter writer({{folderPath.child(Path("keep.L.wav")), sampleFileWav},
                                      {folderPath.child(Path("keep.R.wav")), sampleFileWav}});
        // Three channels for two files: neither dropping the third nor writing just two is
        // accepted.
        EXPECT_FALSE(writer.writeSample(*sample));
        EXPECT_FALSE(writer.close());
    }
    EXPECT_EQ(readFile(folder.file("keep.L.wav")), "earlier left");
    EXPECT_EQ(readFile(folder.file("keep.R.wav")), "earlier right");
    // The full listing of the folder also catches leftovers under names the test does not know,
    // such as temporary files. It is sorted because directory_iterator gives no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocker", "keep.L.wav", "keep.R.wav"}))
        << "no file left behind";
}
