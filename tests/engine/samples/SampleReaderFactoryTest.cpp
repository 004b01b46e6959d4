/*
 * Checks how SampleReader::create picks a reader for a stream, who deletes that stream afterwards,
 * and how a path on a volume leads to a reader. Samples are written to a temporary folder and
 * mostly read back into memory, so a test can present the same bytes under a misleading name or
 * behind a prefix. The streams handed over count their deletions, which shows whether the reader
 * or the caller owned them.
 */
#include "SampleFiles.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/WindowsMediaSampleReader.h"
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
// Counts its deletions.
class CountedStream : public DefaultInputStream
{
public:
    // The memory stream copies the bytes, so the string may be a temporary; the counter is only
    // referenced and has to outlive the stream.
    CountedStream(const std::string& bytes, int& deletions)
        : DefaultInputStream(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), true),
          count(deletions)
    {
    }
    ~CountedStream() override { ++count; }

private:
    int& count;
};

int kindOf(const std::string& bytes, const char* name)
{
    // Declared before the reader, because destroying the reader deletes the stream, whose
    // destructor writes to this counter.
    int deletions = 0;
    std::unique_ptr<SampleReader> r(
        SampleReader::create(String(name), new CountedStream(bytes, deletions), 0, true));
    return r ? (int)r->kind : -1;
}
} // namespace

TEST(SampleReaderFactory, ChoosesByContentNotByName)
{
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    ASSERT_TRUE(writeSoundFile(wav, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100}));
    const std::string flac = folder.file("a.flac");
    FlacFile f;
    f.frames = 100;
    ASSERT_TRUE(writeFlacFile(flac, f));
    const std::string aiff = folder.file("a.aif");
    ASSERT_TRUE(writeSoundFile(aiff, {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 100}));
    const std::string caf = folder.file("a.caf");
    ASSERT_TRUE(writeSoundFile(caf, {SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1, 100}));

    EXPECT_EQ(kindOf(readFile(flac), "named.wav"), (int)flacReaderKind);
    EXPECT_EQ(kindOf(readFile(wav), "named.flac"), (int)libSndFileReaderKind);
    EXPECT_EQ(kindOf(readFile(aiff), "named.rex"), (int)libSndFileReaderKind); // no REX library here
    EXPECT_EQ(kindOf(readFile(caf), "named"), (int)libSndFileReaderKind);
    // The four-byte marker is enough to choose the FLAC reader: creation does not check that a
    // valid stream follows.
    EXPECT_EQ(kindOf("fLaC but not really", "x.aif"), (int)flacReaderKind);
    EXPECT_EQ(kindOf("", "empty.wav"), -1);
    EXPECT_EQ(kindOf("RIFF", "short.wav"), -1);
}

TEST(SampleReaderFactory, RefusedStreamsAreDeletedOnce)
{
    int deletions = 0;
    // 300 bytes of 0x77 match no format, so create has to delete the owned stream itself before it
    // returns null.
    EXPECT_EQ(SampleReader::create(String("x.wav"), new CountedStream(std::string(300, '\x77'), deletions), 0,
                                   true),
              nullptr);
    EXPECT_EQ(deletions, 1);

    // Not owned: the caller keeps it.
    auto kept = std::make_unique<CountedStream>(std::string(300, '\x77'), deletions);
    EXPECT_EQ(SampleReader::create(String("x.wav"), kept.get(), 0, false), nullptr);
    // Still 1: a refused stream that is not owned must survive, as kept deletes it at the end of
    // the test.
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(SampleReader::create(String("x.wav"), nullptr, 0, true), nullptr);

    // An accepted stream goes with its reader.
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    ASSERT_TRUE(writeSoundFile(wav, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100}));
    SampleReader* reader =
        SampleReader::create(String("a.wav"), new CountedStream(readFile(wav), deletions), 0, true);
    ASSERT_NE(reader, nullptr);
    // Success adds no deletion, since the reader still needs the stream; deleting the reader then
    // raises the count to 2.
    EXPECT_EQ(deletions, 1);
    delete reader;
    EXPECT_EQ(deletions, 2);
}

TEST(SampleReaderFactory, SamplesInsideALargerStream)
{
    TempFolder folder;
    const std::string flac = folder.file("a.flac");
    FlacFile f;
    f.frames = 300;
    ASSERT_TRUE(writeFlacFile(flac, f));
    // The FLAC data starts at byte 1000, after zeros, so both the format check and the later
    // decoding must count from the start offset and not from byte 0.
    const std::string bank = std::string(1000, '\0') + readFile(flac);
    int deletions = 0;
    std::unique_ptr<SampleReader> r(
        SampleReader::create(String("in.bank"), new CountedStream(bank, deletions), 1000, true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, flacReaderKind);
    EXPECT_EQ(r->startOffset, 1000);
    std::unique_ptr<MemorySample> sample(r->loadToMemory());
    EXPECT_EQ(sample->info.frames, 300u);
}

TEST(SampleReaderFactory, WindowsMediaFindsNoAudioHere)
{
    juce::MemoryInputStream bytes("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, false);
    DefaultInputStream stream(&bytes, false);
    EXPECT_FALSE(WindowsMediaSampleReader::canDecode(&stream, 0));
    EXPECT_FALSE(WindowsMediaSampleReader::canDecode(nullptr, 0));
    // Constructed directly although canDecode refuses the stream: the reader must then report no
    // channels and no frames.
    WindowsMediaSampleReader reader(String("x.wma"), &stream, 0, false);
    EXPECT_EQ(reader.kind, windowsMediaReaderKind);
    // Filled with other values first, so the checks below prove that getInfo overwrites them.
    SampleInfo info(sampleFormatWav, 1, 1, 16, 1.0f);
    reader.getInfo(info);
    EXPECT_EQ(info.formatCode, sampleFormatOther);
    EXPECT_EQ(info.channels, 0u);
    int16_t frames[4];
    EXPECT_EQ(reader.readFrames(frames, 2, nullptr), 0u);
}

TEST(SampleReaderFactory, VolumesOpenReadersThroughIt)
{
    TempFolder folder;
    const std::string wav = folder.file("kick.wav");
    ASSERT_TRUE(writeSoundFile(wav, {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 640}));
    std::unique_ptr<SampleReader> r(Path(wav.c_str()).openSampleReader());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->path, String("kick.wav"));
    EXPECT_TRUE(r->ownsStream);
    SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
    r->getInfo(info);
    EXPECT_EQ(info.path, String("kick.wav"));
    EXPECT_EQ(info.frames, 640u);
    EXPECT_EQ(Path(folder.file("missing.wav").c_str()).openSampleReader(), nullptr);
    EXPECT_EQ(Path(folder.path().string().c_str()).openSampleReader(), nullptr); // a folder
}
