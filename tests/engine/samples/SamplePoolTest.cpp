/*
 * Runs the sample pool against real sound files written to a temporary folder. Acquiring a path
 * gives the one shared reference for it, which counts uses separately for memory and streaming,
 * and the reference leaves the pool when its last use is released. The pool is a single instance
 * for the whole process, so a test must release what it acquires, in the same mode, and the
 * fixture checks this after each one. Slices of loops are produced by a renderer function that the
 * tests register. The last tests cover SampleLock alone, without the pool.
 */
#include "engine/samples/SamplePool.h"
#include "SampleFiles.h"
#include "engine/samples/SampleException.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace zeq;
using namespace samplefiles;

namespace
{
class PoolTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The renderer is global as well. Clearing it here keeps one test's renderer out of the
        // next, and the test without a renderer depends on that.
        setSliceRenderer(nullptr);
        EXPECT_EQ(SamplePool::instance().size(), 0u) << "a test left references in the pool";
    }

    Path write(const std::string& name, uint32_t frames = 1000, uint32_t channels = 2,
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        const std::string file = folder.file(name);
        // Names may contain folders, such as loops/beat.wav, which must exist before the file is
        // written.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in
        // a function that returns a Path.
        EXPECT_TRUE(writeSoundFile(file, {format, channels, frames}));
        return Path(file.c_str());
    }

    TempFolder folder;
};

// Records the signals of a SampleRef, so that a test can check who sent them, what they carried
// and how many came.
struct Modifications
{
    void onModified(SampleRef* ref, Sample::SampleModification m)
    {
        sender = ref;
        last = m;
        ++count;
    }
    // Keeps the address for a later comparison only; the object is going away, so it must not be
    // used through this pointer.
    void onDestroyed(SampleRef* ref) { destroyed = ref; }
    SampleRef* sender = nullptr;
    SampleRef* destroyed = nullptr;
    Sample::SampleModification last;
    int count = 0;
};

// Renders slice n of a loop as n / 10 in every frame of n x 10 frames, the source's own channels.
bool constantSlices(MemorySample& source, uint32_t slice, std::vector<std::vector<float>>& channels,
                    float& rate)
{
    // The output is one vector per channel, not interleaved. Slice 2 gives 20 frames of 0.2.
    channels.assign(source.info.channels, std::vector<float>(slice * 10, slice / 10.0f));
    // Slice 7 also starts with both full-scale values, one beyond the range and a half, to test
    // the conversion to 16 bits.
    if (slice == 7)
        for (auto& c : channels)
        {
            c[0] = 1.0f;
            c[1] = -1.0f;
            c[2] = 2.0f;
            c[3] = 0.5f;
        }
    // Double the source's rate, so a test can tell whether the slice took its rate from the
    // renderer or from the loop.
    rate = source.info.sampleRate * 2;
    return true;
}

// Slices that tell which source they came from: one frame per 100 frames of it.
bool sourceSlices(MemorySample& source, uint32_t, std::vector<std::vector<float>>& channels, float& rate)
{
    // A loop of 500 frames gives 5 and one of 700 gives 7, so the length alone names the source.
    channels.assign(1, std::vector<float>(source.info.frames / 100, 0.25f));
    rate = source.info.sampleRate;
    return true;
}
} // namespace

TEST_F(PoolTest, OneReferencePerPathLoadedOnce)
{
    const Path path = write("a.wav");
    SampleRef* a = acquireSample(path, sampleInMemory);
    SampleRef* b = acquireSample(path, sampleInMemory);
    ASSERT_EQ(a, b);
    EXPECT_TRUE(a->isLoaded());
    MemorySample* sample = a->getMemorySample();
    ASSERT_NE(sample, nullptr);
    // Both calls returned the same pointer, but each one counts as a use and needs its own
    // release.
    EXPECT_EQ(a->getMemoryUses(), 2u);
    EXPECT_EQ(a->getInfo().frames, 1000u);
    // 1000 frames of 2 channels at 2 bytes each are 4000 bytes, or about 0.0038 MB.
    EXPECT_FLOAT_EQ(a->getMemoryUsageMb(), 1000.0f * 2 * 2 / 1048576.0f);
    EXPECT_TRUE(SamplePool::instance().contains(path));
    releaseSample(a, sampleInMemory);
    EXPECT_EQ(b->getMemorySample(), sample); // still the one load
    releaseSample(b, sampleInMemory);
    EXPECT_FALSE(SamplePool::instance().contains(path));
}

TEST_F(PoolTest, UsesPerMode)
{
    const Path path = write("b.wav");
    SampleRef* ref = acquireSample(path, sampleInMemory);
    ASSERT_EQ(acquireSample(path, sampleStreaming), ref);
    ASSERT_NE(ref->getStreamedSample(), nullptr);
    EXPECT_EQ(ref->getStreamedSample()->blockLength, 4096u);
    EXPECT_EQ(ref->getStreamedSample()->path, path);
    // A weak pointer adds no owner, so it can show below when the streamed sample is really gone.
    std::weak_ptr<StreamedSample> streamed = ref->getStreamedSample();

    // Ends the last memory use only. The memory sample goes at once, while the streaming use keeps
    // the reference in the pool.
    releaseSample(ref, sampleInMemory);
    EXPECT_TRUE(SamplePool::instance().contains(path));
    EXPECT_EQ(ref->getMemorySample(), nullptr);
    EXPECT_NE(ref->getStreamedSample(), nullptr);
    EXPECT_EQ(ref->getInfo().frames, 1000u); // from the streamed sample now
    EXPECT_EQ(ref->getMemoryUsageMb(), 0.0f);

    // A use of another mode counts nothing.
    EXPECT_TRUE(ref->acquire(7));
    EXPECT_EQ(ref->getStreamUses(), 1u);
    EXPECT_EQ(ref->getMemoryUses(), 0u);

    // Someone still holding the streamed sample keeps it; the reference does not.
    std::shared_ptr<StreamedSample> held = streamed.lock();
    // The reference leaves the pool now, but held still owns the streamed sample. It expires only
    // when held is reset.
    releaseSample(ref, sampleStreaming);
    EXPECT_FALSE(SamplePool::instance().contains(path));
    EXPECT_EQ(streamed.lock(), held);
    held.reset();
    EXPECT_TRUE(streamed.expired());
}

TEST_F(PoolTest, MissingFilesAndRetries)
{
    const Path path(folder.file("missing.wav").c_str());
    SampleRef* ref = acquireSample(path, sampleInMemory);
    // A missing file is not an error for the caller: the reference exists, counts the use and must
    // be released, but has no sample and an empty info.
    ASSERT_NE(ref, nullptr);
    EXPECT_FALSE(ref->isLoaded());
    EXPECT_EQ(ref->getMemorySample(), nullptr);
    EXPECT_EQ(ref->getMemoryUses(), 1u);
    EXPECT_EQ(ref->getInfo().channels, 0u);
    // The file appears: the next use loads it.
    write("missing.wav");
    ASSERT_EQ(acquireSample(path, sampleInMemory), ref);
    EXPECT_TRUE(ref->isLoaded());
    EXPECT_NE(ref->getMemorySample(), nullptr);
    // Two releases, as the use from the failed first load counted too.
    releaseSample(ref, sampleInMemory);
    releaseSample(ref, sampleInMemory);
    EXPECT_FALSE(SamplePool::instance().contains(path));

    SampleRef* streaming = acquireSample(Path(folder.file("nothing.wav").c_str()), sampleStreaming);
    EXPECT_FALSE(streaming->isLoaded());
    EXPECT_EQ(streaming->getStreamedSample(), nullptr);
    releaseSample(streaming, sampleStreaming);
}

TEST_F(PoolTest, ALoadThatThrowsLeavesNothingBehind)
{
    const Path broken(folder.file("broken.wav").c_str());
    // The file exists and starts like a FLAC stream, but cannot be decoded. Unlike a missing file,
    // that makes the load throw.
    writeFile(folder.file("broken.wav"), "fLaC and nothing a decoder takes");
    // No reference comes back from a call that throws, so the caller has nothing to release; the
    // pool must take back the new entry by itself.
    EXPECT_THROW(acquireSample(broken, sampleInMemory), SampleException);
    EXPECT_FALSE(SamplePool::instance().contains(broken));

    // A reference with uses of its own stays when a later load throws.
    SampleRef* streaming = acquireSample(broken, sampleStreaming);
    EXPECT_THROW(acquireSample(broken, sampleInMemory), SampleException);
    EXPECT_TRUE(SamplePool::instance().contains(broken));
    EXPECT_EQ(streaming->getMemoryUses(), 0u);
    releaseSample(streaming, sampleStreaming);

    SampleFrames frames;
    // readSampleFrames reports the same failure as false instead of letting the exception out, and
    // leaves no entry either.
    EXPECT_FALSE(readSampleFrames(broken, frames));
    EXPECT_FALSE(SamplePool::instance().contains(broken));
}

TEST_F(PoolTest, PathsCompareByteForByte)
{
    const Path lower = write("case.wav");
    const Path upper(folder.file("CASE.wav").c_str());
    // Where the file system ignores case, this writes the same file again. The pool compares only
    // the path's bytes, so it still keeps two references with a sample each.
    write("CASE.wav");
    SampleRef* a = acquireSample(lower, sampleInMemory);
    SampleRef* b = acquireSample(upper, sampleInMemory);
    EXPECT_NE(a, b);
    EXPECT_NE(a->getMemorySample(), b->getMemorySample());
    EXPECT_EQ(SamplePool::instance().size(), 2u);
    releaseSample(a, sampleInMemory);
    releaseSample(b, sampleInMemory);
}

TEST_F(PoolTest, ForwardsEditsAndCountsVersions)
{
    const Path path = write("edit.wav", 100, 1);
    SampleRef* ref = acquireSample(path, sampleInMemory);
    Modifications seen;
    ref->sampleModified.connect(&seen, &Modifications::onModified);
    ref->destroyed.connect(&seen, &Modifications::onDestroyed);
    EXPECT_EQ(ref->getEditVersion(), 0u);
    // Returns the version after the increase, not the one before.
    EXPECT_EQ(ref->bumpEditVersion(), 1u);
    EXPECT_EQ(ref->bumpEditVersion(), 2u);
    // The edit is made on the sample, but the signal arrives through the reference with the
    // reference as sender, so listeners need not know the sample. 5 frames added to 100 give the
    // 105 below.
    ref->getMemorySample()->insertSilence(10, 5);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.sender, ref);
    EXPECT_TRUE(seen.last.resized);
    EXPECT_EQ(seen.last.position, 10u);
    EXPECT_EQ(seen.last.newLength, 105u);
    releaseSample(ref, sampleInMemory);
    EXPECT_EQ(seen.destroyed, ref);
}

TEST_F(PoolTest, AReferenceAroundAnExistingSample)
{
    SampleInfo info(sampleFormatWav, 1, 4, 16, 44100.0f);
    // The test never deletes this sample: the reference takes it over with one use already
    // counted, and drops it when that use is released.
    auto* sample = new MemorySampleImpl<short>(info, allocateFrameBuffer<short>(1, 4));
    auto ref = std::make_unique<SampleRef>(sample);
    EXPECT_TRUE(ref->isLoaded());
    EXPECT_EQ(ref->getMemorySample(), sample);
    EXPECT_EQ(ref->getMemoryUses(), 1u);
    EXPECT_TRUE(ref->getPath().isNull());
    Modifications seen;
    ref->sampleModified.connect(&seen, &Modifications::onModified);
    sample->removeFrames(0, 1);
    EXPECT_EQ(seen.count, 1);
    // The answer is false as no use is left.
    EXPECT_FALSE(ref->release(sampleInMemory));
    EXPECT_EQ(ref->getMemorySample(), nullptr);
    EXPECT_EQ(SamplePool::instance().size(), 0u); // never in the pool
}

TEST_F(PoolTest, SlicesOfALoop)
{
    const Path loop = write("loops/beat.wav", 2000, 2);
    setSliceRenderer(&constantSlices);
    const Path folderPath = loop.parent();
    // A slice is named by its number, a question mark and the file name of its loop in the same
    // folder. No such file exists on disk.
    SampleRef* one = acquireSample(folderPath.child(Path("1?beat.wav")), sampleInMemory);
    SampleRef* two = acquireSample(folderPath.child(Path("2?beat.wav")), sampleInMemory);
    ASSERT_NE(one->getMemorySample(), nullptr);
    ASSERT_NE(two->getMemorySample(), nullptr);
    // The loop is held once for both.
    ASSERT_TRUE(SamplePool::instance().contains(loop));
    // The two slices and the loop they were cut from, which holds its own entry while a slice
    // needs it.
    EXPECT_EQ(SamplePool::instance().size(), 3u);

    const MemorySample& s2 = *two->getMemorySample();
    // Checked first, because the static_cast below relies on the slice being stored as 16-bit
    // samples.
    ASSERT_NE(dynamic_cast<const MemorySampleImpl<short>*>(&s2), nullptr);
    EXPECT_EQ(s2.info.frames, 20u);
    EXPECT_EQ(s2.info.channels, 2u);
    EXPECT_EQ(s2.info.wordSize, 16u);
    EXPECT_EQ(s2.info.sampleRate, 88200.0f);
    // 0.2 times 32767 is 6553.4, which is cut to 6553.
    EXPECT_EQ(static_cast<const MemorySampleImpl<short>&>(s2).frameData()[3], (short)(0.2f * 32767.0f));

    releaseSample(one, sampleInMemory);
    EXPECT_TRUE(SamplePool::instance().contains(loop));
    releaseSample(two, sampleInMemory);
    EXPECT_FALSE(SamplePool::instance().contains(loop)); // the last slice released the loop
}

TEST_F(PoolTest, SliceValuesUseFullScale32767)
{
    write("loops/hit.wav", 100, 1);
    setSliceRenderer(&constantSlices);
    SampleRef* ref = acquireSample(Path(folder.file("loops/7?hit.wav").c_str()), sampleInMemory);
    ASSERT_NE(ref->getMemorySample(), nullptr);
    const short* data = static_cast<MemorySampleImpl<short>*>(ref->getMemorySample())->frameData();
    EXPECT_EQ(data[0], 32767);
    // Multiplying -1 by 32767 would give -32767; the lowest short is expected instead. The 2.0
    // after it is clipped to 32767, and 0.5 gives 16383.5, cut to 16383.
    EXPECT_EQ(data[1], -32768);
    EXPECT_EQ(data[2], 32767);
    EXPECT_EQ(data[3], 16383);
    releaseSample(ref, sampleInMemory);
}

TEST_F(PoolTest, LoopsOfOneNameInTwoFoldersGiveTheirOwnSlices)
{
    // Two loops called "loop.wav" of different lengths.
    const std::string a = folder.file("kitA/loop.wav");
    const std::string b = folder.file("kitB/loop.wav");
    std::filesystem::create_directories(folder.path() / "kitA");
    std::filesystem::create_directories(folder.path() / "kitB");
    ASSERT_TRUE(writeSoundFile(a, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 500}));
    SoundFile other{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 700};
    ASSERT_TRUE(writeSoundFile(b, other));
    setSliceRenderer(&sourceSlices);
    SampleRef* fromA = acquireSample(Path(folder.file("kitA/1?loop.wav").c_str()), sampleInMemory);
    SampleRef* fromB = acquireSample(Path(folder.file("kitB/1?loop.wav").c_str()), sampleInMemory);
    ASSERT_NE(fromA->getMemorySample(), nullptr);
    ASSERT_NE(fromB->getMemorySample(), nullptr);
    // Each slice came from the loop of its own folder: the second load changed the source.
    EXPECT_TRUE(SamplePool::instance().contains(Path(b.c_str())));
    // Only one loop is held as the source at a time, so loading a slice from kitB let go of kitA's
    // loop. The slice from kitA keeps its 5 frames, as it has data of its own.
    EXPECT_FALSE(SamplePool::instance().contains(Path(a.c_str())));
    EXPECT_EQ(fromA->getMemorySample()->info.frames, 5u);
    EXPECT_EQ(fromB->getMemorySample()->info.frames, 7u);
    releaseSample(fromA, sampleInMemory);
    releaseSample(fromB, sampleInMemory);
    EXPECT_EQ(SamplePool::instance().size(), 0u);
}

TEST_F(PoolTest, SlicesWithoutASourceOrRenderer)
{
    SampleRef* orphan = acquireSample(Path(folder.file("3?nowhere.wav").c_str()), sampleInMemory);
    // A slice whose loop is missing behaves like a missing file: a reference without a sample,
    // which still has to be released.
    EXPECT_EQ(orphan->getMemorySample(), nullptr);
    releaseSample(orphan, sampleInMemory);
    write("there.wav", 100, 1);
    SampleRef* unrendered = acquireSample(Path(folder.file("3?there.wav").c_str()), sampleInMemory);
    EXPECT_EQ(unrendered->getMemorySample(), nullptr); // no slice renderer registered
    releaseSample(unrendered, sampleInMemory);
}

TEST_F(PoolTest, SplitSamplesGoToTheSplitReader)
{
    write("left.wav", 100, 1);
    // A member file is missing: the reference stays without a sample.
    SampleRef* split = acquireSample(Path(folder.file("*left.wav*right.wav").c_str()), sampleInMemory);
    EXPECT_EQ(split->getMemorySample(), nullptr);
    releaseSample(split, sampleInMemory);
}

TEST_F(PoolTest, ReadSampleFrames)
{
    // 24 bits are needed for the tolerance below: a 16-bit step is about 0.00003, far more than
    // 0.000001, while a 24-bit step is about 0.0000001.
    const Path path = write("ir.wav", 300, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    SampleFrames frames;
    ASSERT_TRUE(readSampleFrames(path, frames));
    EXPECT_EQ(frames.channels, 1u);
    EXPECT_EQ(frames.frames, 300u);
    EXPECT_EQ(frames.sampleRate, 44100.0f);
    ASSERT_EQ(frames.interleaved.size(), 300u);
    EXPECT_NEAR(frames.interleaved[299], fixtureValue(299, 0), 1e-6);
    // The frames are copied out, so no reference has to stay in the pool for them.
    EXPECT_FALSE(SamplePool::instance().contains(path));
    EXPECT_FALSE(readSampleFrames(Path(folder.file("none.wav").c_str()), frames));
}

TEST_F(PoolTest, ConcurrentAcquireAndRelease)
{
    const Path path = write("shared.wav", 500, 2);
    // The threads only set this flag, and the check is made once they have all been joined.
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 25; ++i)
                {
                    // In each thread 9 of the 25 rounds stream and 16 load to memory. As the uses
                    // can drop to zero at any moment, references are removed and loaded again
                    // while other threads ask for the same path.
                    SampleRef* ref = acquireSample(path, i % 3 == 0 ? sampleStreaming : sampleInMemory);
                    if (!ref->isLoaded())
                        wrong = true;
                    // The mode must be the one acquired, or the wrong counter would go down and
                    // the fixture would find the pool not empty.
                    releaseSample(ref, i % 3 == 0 ? sampleStreaming : sampleInMemory);
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(wrong);
}

TEST(SampleLock, ReadersShareWritersExclude)
{
    SampleLock lock;
    ASSERT_TRUE(lock.tryEnterRead());
    ASSERT_TRUE(lock.tryEnterRead()); // readers do not exclude each other
    // Refused even though this thread holds the reads itself: a read cannot be turned into a
    // write.
    EXPECT_FALSE(lock.tryEnterWrite());
    lock.exitRead();
    lock.exitRead();
    ASSERT_TRUE(lock.tryEnterWrite());
    ASSERT_TRUE(lock.tryEnterWrite()); // the writer again
    EXPECT_TRUE(lock.tryEnterRead());  // and it may read
    lock.exitRead();
    // This needs a second thread, because the writing thread is allowed to read.
    std::thread other([&] { EXPECT_FALSE(lock.tryEnterRead()); });
    other.join();
    // The write was entered twice, so it takes two exits before others can enter.
    lock.exitWrite();
    lock.exitWrite();
    std::thread later(
        [&]
        {
            EXPECT_TRUE(lock.tryEnterRead());
            lock.exitRead();
        });
    later.join();
}

TEST(SampleLock, ConcurrentReadersNeverSeeAWriteInProgress)
{
    SampleLock lock;
    // The writer gives all 64 values the same number, so a reader that finds two different ones
    // has seen a write halfway. Plain ints are enough, as the lock is what keeps the threads
    // apart.
    std::vector<int> data(64, 0);
    std::atomic<bool> done{false};
    std::atomic<bool> torn{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back(
            [&]
            {
                while (!done)
                {
                    // Held for one pass only and released at the end of the block, also by the
                    // continue, so the writer gets its turn.
                    ScopedSampleRead read(lock);
                    // A read that did not enter gives no right to look at data, so the pass is
                    // skipped and tried again.
                    if (!read.isEntered())
                        continue;
                    for (int v : data)
                        if (v != data[0])
                            torn = true;
                }
            });
    for (int round = 1; round <= 200; ++round)
    {
        lock.enterWrite();
        for (int& v : data)
            v = round;
        lock.exitWrite();
    }
    // Must come before the joins, as the readers run until they see it.
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(torn);
}
