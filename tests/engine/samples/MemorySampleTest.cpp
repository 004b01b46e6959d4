/*
 * Checks in-memory samples of 16-bit and float frames, then streamed samples, through their public
 * calls. Most memory tests build a sample with a known ramp of values, edit it, and read back both
 * the frames and the guard frames around them: one before the first frame and two after the last,
 * which follow the loop settings. Other tests cover change announcements, cutting and copying,
 * 16-bit conversion, and the windowed overview of peaks. The streamed tests check block lengths
 * and the block request handler, which is installed globally and reports into variables shared at
 * namespace scope, so the test has to clear both when it is done.
 */
#include "engine/samples/MemorySample.h"
#include "engine/samples/StreamedSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zeq;

namespace
{
// A sample of the given type whose frame f, channel c holds (f + 1) * 0.001 * (c + 1) (or the
// values given).
template <typename T>
std::unique_ptr<MemorySampleImpl<T>> makeSample(uint32_t channels, uint32_t frames,
                                                const PlaybackOptions* play = nullptr)
{
    // The bit depth follows the element type: 16 for short, 32 for float.
    SampleInfo info(sampleFormatWav, channels, frames, sizeof(T) == 2 ? 16 : 32, 44100.0f);
    if (play != nullptr)
        info.playback = *play;
    // The buffer is one interleaved run of frames + 3 frames: a leading guard, the frames
    // themselves, then two trailing guards. The sample is handed this pointer and the helper does
    // not free it.
    T* buffer = allocateFrameBuffer<T>(channels, frames);
    // Frame f sits at f + 1 because of the leading guard. In a stereo sample, frame 0 channel 1 is
    // element 3 and holds 0.002.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            buffer[(f + 1) * channels + c] = MemorySampleImpl<T>::fromFloat((f + 1) * 0.001f * (c + 1));
    // Garbage in the trailing guard frames: the sample must set them itself.
    for (uint32_t i = 0; i < 2 * channels; ++i)
        buffer[(frames + 1) * channels + i] = MemorySampleImpl<T>::fromFloat(0.5f);
    return std::make_unique<MemorySampleImpl<T>>(info, buffer);
}

// Reads one value as float, relative to frame 0. Frame -1 reaches the leading guard, and
// info.frames and info.frames + 1 reach the trailing ones, which is why the index is signed.
template <typename T> float at(const MemorySampleImpl<T>& s, int64_t frame, uint32_t channel)
{
    return MemorySampleImpl<T>::toFloat(s.frameData()[frame * (int64_t)s.info.channels + channel]);
}

// Builds options that play all the frames with one loop, whose end is exclusive: 100 means the
// loop runs through frame 99. A release of 0 is the case in which the guards do not wrap.
PlaybackOptions loopOptions(uint32_t mode, uint32_t start, uint32_t end, uint32_t frames,
                            uint32_t release = 1)
{
    PlaybackOptions play(0, frames);
    play.hasLoop = true;
    play.playRelease = release;
    play.loop = SampleLoop(mode, start, end);
    return play;
}

// Records the modifications a sample announces.
struct Listener
{
    // Keeps the latest sender and appends each modification, so a test can check both their number
    // and their order.
    void onModified(Sample* s, Sample::SampleModification m)
    {
        sender = s;
        received.push_back(m);
    }
    Sample* sender = nullptr;
    std::vector<Sample::SampleModification> received;
};

// Expects a silent leading guard and trailing guards of g0 and g1, each scaled by channel number
// plus one, like the ramp that makeSample writes.
template <typename T> void expectGuards(const MemorySampleImpl<T>& s, float g0, float g1, const char* what)
{
    const uint32_t n = s.info.frames;
    for (uint32_t c = 0; c < s.info.channels; ++c)
    {
        EXPECT_EQ(at(s, -1, c), 0.0f) << what;
        EXPECT_FLOAT_EQ(at(s, n, c), g0 * (c + 1)) << what;
        EXPECT_FLOAT_EQ(at(s, n + 1, c), g1 * (c + 1)) << what;
    }
}
} // namespace

// Empty fixture that carries the element type, so each typed test runs once for short and once for
// float. Exact comparisons in those tests therefore have to hold after 16-bit conversion too.
template <typename T> class MemorySampleTyped : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<short, float>;
TYPED_TEST_SUITE(MemorySampleTyped, SampleTypes);

TYPED_TEST(MemorySampleTyped, GuardFramesFollowTheLoop)
{
    using T = TypeParam;
    // Passes the ramp value through T and back, so that the expectation carries the same rounding
    // as the stored frame. For short, 0.011 becomes 360 / 32768.
    auto value = [&](uint32_t frame)
    {
        return MemorySampleImpl<T>::toFloat(MemorySampleImpl<T>::fromFloat((frame + 1) * 0.001f));
    };
    {
        auto s = makeSample<T>(2, 100);
        expectGuards(*s, 0.0f, 0.0f, "no loop");
    }
    {
        // A forward loop that ends at the last frame continues at its start, so the trailing
        // guards repeat frames 10 and 11. The leading guard stays silent even with a loop.
        const PlaybackOptions play = loopOptions(SampleLoop::forward, 10, 100, 100);
        auto s = makeSample<T>(2, 100, &play);
        for (uint32_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ(at(*s, 100, c), at(*s, 10, c));
            EXPECT_EQ(at(*s, 101, c), at(*s, 11, c));
            EXPECT_EQ(at(*s, -1, c), 0.0f);
        }
        EXPECT_NEAR(at(*s, 100, 0), value(10), 1e-4);
    }
    {
        // An alternating loop turns round at the end, so the guards mirror the last two frames: 99
        // first, then 98.
        const PlaybackOptions play = loopOptions(SampleLoop::alternating, 10, 100, 100);
        auto s = makeSample<T>(2, 100, &play);
        for (uint32_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ(at(*s, 100, c), at(*s, 99, c));
            EXPECT_EQ(at(*s, 101, c), at(*s, 98, c));
        }
    }
    // Four reasons not to wrap: no play on release, a loop that is not played, a loop that ends at
    // 90 rather than at the last frame, and an unknown mode. The trailing guards are then silent.
    for (const PlaybackOptions& play :
         {loopOptions(SampleLoop::forward, 10, 100, 100, 0), loopOptions(SampleLoop::notPlayed, 10, 100, 100),
          loopOptions(SampleLoop::forward, 10, 90, 100), loopOptions(7, 10, 100, 100)})
    {
        auto s = makeSample<T>(2, 100, &play);
        expectGuards(*s, 0.0f, 0.0f, "no wrap");
    }
}

TYPED_TEST(MemorySampleTyped, GuardFramesAfterEveryEdit)
{
    using T = TypeParam;
    const PlaybackOptions play = loopOptions(SampleLoop::forward, 10, 100, 100);
    auto s = makeSample<T>(2, 100, &play);
    const std::vector<float> two = {0.25f, -0.25f, 0.125f, -0.125f};

    // Compares the guards with the current loop start rather than a fixed frame, since the edits
    // below shift the loop. The ASSERT macros leave only this lambda, so the test itself goes on
    // after one fails.
    auto expectWrap = [&](const char* what)
    {
        const uint32_t n = s->info.frames;
        ASSERT_TRUE(s->info.playback.hasLoop) << what;
        ASSERT_EQ(s->info.playback.loop.end, n) << what;
        const uint32_t ls = s->info.playback.loop.start;
        for (uint32_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ(at(*s, -1, c), 0.0f) << what;
            EXPECT_EQ(at(*s, n, c), at(*s, ls, c)) << what;
            EXPECT_EQ(at(*s, n + 1, c), at(*s, ls + 1, c)) << what;
        }
    };

    // The setters below touch frames 10 and 11, the two that the trailing guards copy. An edit
    // that left the guards alone would show up as a mismatch.
    s->setSample(10, 0, 0.75f);
    expectWrap("setSample");
    s->setChannelSamples(11, 1, two.data(), 2);
    expectWrap("setChannelSamples");
    s->setFrame(10, two.data());
    expectWrap("setFrame");
    s->setFrames(10, two.data(), 2);
    expectWrap("setFrames");
    const int16_t raw[4] = {1000, -1000, 2000, -2000};
    s->setFrame16(10, raw);
    expectWrap("setFrame16");
    s->setFrames16(10, raw, 2);
    expectWrap("setFrames16");
    // From here the frame count changes, and the loop end has to keep up with it: 102 after this
    // insert, then 107, 104, 102 and 101.
    s->insertFrames(100, two.data(), 2); // at the loop end: the loop grows to the new end
    expectWrap("insertFrames at the end");
    s->insertSilence(0, 5); // before the loop: both points move
    expectWrap("insertSilence");
    s->removeFrames(0, 3);
    expectWrap("removeFrames");
    MemorySample* cut = nullptr;
    s->cut(1, 3, cut);
    // The cut frames come back as a new sample through the reference argument, and the caller owns
    // it.
    std::unique_ptr<MemorySample> owned(cut);
    expectWrap("cut");
    s->cutToBuffer(0, 1, nullptr);
    expectWrap("cutToBuffer");
    // The visitor writes straight into the frame data, past the setters, so accept has to refresh
    // the guards after the visit. The loop start has by now moved from 10 to 15, 12, 10 and 9, so
    // element 20, which is frame 10 channel 0, is the source of the second guard.
    struct Negate : SampleVisitor
    {
        void visit(MemorySampleImpl<short>& x) override { x.frameData()[20] = -x.frameData()[20]; }
        void visit(MemorySampleImpl<float>& x) override { x.frameData()[20] = -x.frameData()[20]; }
    } negate;
    s->accept(negate);
    expectWrap("accept");
}

TYPED_TEST(MemorySampleTyped, EditsAnnounceTheirModification)
{
    using T = TypeParam;
    auto s = makeSample<T>(1, 50);
    Listener listener;
    s->signal.connect(&listener, &Listener::onModified);
    const float three[3] = {0.1f, 0.2f, 0.3f};
    // Three frames inserted into 50 give 53. The removal takes the half-open range from 5 to 9,
    // which is four frames, and leaves 49.
    s->insertFrames(10, three, 3);
    s->removeFrames(5, 9);
    struct Nothing : SampleVisitor
    {
        void visit(MemorySampleImpl<short>&) override {}
        void visit(MemorySampleImpl<float>&) override {}
    } nothing;
    // A visit is announced even if it changes nothing, because accept reports a modification with
    // no range: all its numbers are 0 and both flags are false.
    s->accept(nothing);
    s->setSample(0, 0, 0.5f); // setters announce nothing
    // The listener is declared after the sample and so is destroyed first. Disconnecting keeps the
    // signal from holding a pointer to it beyond that.
    s->signal.disconnect(&listener, &Listener::onModified);
    ASSERT_EQ(listener.received.size(), 3u);
    EXPECT_EQ(listener.sender, s.get());
    const auto& ins = listener.received[0];
    EXPECT_TRUE(ins.resized);
    EXPECT_EQ(ins.position, 10u);
    EXPECT_EQ(ins.count, 3u);
    EXPECT_EQ(ins.newLength, 53u);
    EXPECT_TRUE(ins.inserted);
    const auto& rem = listener.received[1];
    EXPECT_TRUE(rem.resized);
    EXPECT_EQ(rem.position, 5u);
    EXPECT_EQ(rem.count, 4u);
    EXPECT_EQ(rem.newLength, 49u);
    EXPECT_FALSE(rem.inserted);
    const auto& visit = listener.received[2];
    EXPECT_FALSE(visit.resized);
    EXPECT_EQ(visit.position, 0u);
    EXPECT_EQ(visit.count, 0u);
    EXPECT_EQ(visit.newLength, 0u);
    EXPECT_FALSE(visit.inserted);
}

TYPED_TEST(MemorySampleTyped, InsertRemoveMoveTheFrames)
{
    using T = TypeParam;
    auto s = makeSample<T>(2, 20);
    std::vector<float> before(40);
    s->getFrames(0, before.data(), 20);
    // These values are exact multiples of 1/32768, so they can be compared for equality in the
    // 16-bit run as well.
    const float frames[4] = {0.5f, -0.5f, 0.25f, -0.25f};
    s->insertFrames(5, frames, 2);
    ASSERT_EQ(s->info.frames, 22u);
    std::vector<float> after(44);
    s->getFrames(0, after.data(), 22);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(after[i], before[i]);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(after[10 + i], frames[i]);
    // Two stereo frames were inserted at frame 5, so the ten values before it stay put and the
    // later ones move up by four.
    for (uint32_t i = 10; i < 40; ++i)
        EXPECT_EQ(after[i + 4], before[i]);
    // The playback end grows with the sample, from 20 to 22.
    EXPECT_EQ(s->info.playback.end, 22u);

    s->removeFrames(5, 7);
    std::vector<float> back(40);
    ASSERT_EQ(s->info.frames, 20u);
    s->getFrames(0, back.data(), 20);
    EXPECT_EQ(back, before);

    s->insertFrames(20, frames, 2); // at the end: appends
    ASSERT_EQ(s->info.frames, 22u);
    float last[2];
    s->getFrame(21, last);
    EXPECT_EQ(last[0], 0.25f);
    EXPECT_EQ(last[1], -0.25f);

    // Emptying the sample is allowed, and it must still accept an insert afterwards. The loop
    // below covers the leading guard, the three silent frames and both trailing guards.
    s->removeFrames(0, s->info.frames);
    EXPECT_EQ(s->info.frames, 0u);
    s->refreshGuardFrames(); // nothing to do for an empty sample
    s->insertSilence(0, 3);
    ASSERT_EQ(s->info.frames, 3u);
    for (int64_t f = -1; f < 5; ++f)
        EXPECT_EQ(at(*s, f, 0), 0.0f) << f;
}

TYPED_TEST(MemorySampleTyped, CutAndCopyMakeSamplesOfTheSameType)
{
    using T = TypeParam;
    const PlaybackOptions play = loopOptions(SampleLoop::forward, 10, 100, 100);
    auto s = makeSample<T>(2, 100, &play);
    std::vector<float> expected(20);
    s->getFrames(30, expected.data(), 10);

    MemorySample* copied = nullptr;
    s->copy(30, 40, copied);
    std::unique_ptr<MemorySample> copy(copied);
    ASSERT_NE(dynamic_cast<MemorySampleImpl<T>*>(copy.get()), nullptr);
    EXPECT_EQ(copy->info.frames, 10u);
    EXPECT_EQ(copy->info.channels, 2u);
    // The copy gives up the loop but keeps the playback end of 100 although it has only 10 frames,
    // so code that uses a copy must not assume that the end lies within its frames.
    EXPECT_FALSE(copy->info.playback.hasLoop);
    EXPECT_EQ(copy->info.playback.end, 100u); // copied unchanged
    std::vector<float> got(20);
    copy->getFrames(0, got.data(), 10);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(s->info.frames, 100u);
    expectGuards(static_cast<MemorySampleImpl<T>&>(*copy), 0.0f, 0.0f, "copy");

    MemorySample* cutOut = nullptr;
    s->cut(30, 40, cutOut);
    std::unique_ptr<MemorySample> cut(cutOut);
    EXPECT_EQ(s->info.frames, 90u);
    cut->getFrames(0, got.data(), 10);
    EXPECT_EQ(got, expected);

    std::vector<float> buffer(20);
    std::vector<float> next(20);
    // The copy has to come before the cut. Once the cut closes the gap, other frames stand at 30
    // to 40.
    s->copyToBuffer(30, 40, next.data());
    s->cutToBuffer(30, 40, buffer.data());
    EXPECT_EQ(buffer, next);
    EXPECT_EQ(s->info.frames, 80u);
}

TEST(MemorySample, InsertSampleMapsChannels)
{
    auto stereo = makeSample<float>(2, 4);
    auto mono = makeSample<float>(1, 3);
    stereo->insertSample(2, mono.get());
    ASSERT_EQ(stereo->info.frames, 7u);
    for (uint32_t f = 0; f < 3; ++f)
    {
        float frame[2];
        stereo->getFrame(2 + f, frame);
        EXPECT_FLOAT_EQ(frame[0], (f + 1) * 0.001f); // the mono channel in both channels
        EXPECT_FLOAT_EQ(frame[1], (f + 1) * 0.001f);
    }

    auto target = makeSample<float>(1, 2);
    auto source = makeSample<float>(2, 2);
    target->insertSample(0, source.get());
    ASSERT_EQ(target->info.frames, 4u);
    float v;
    target->getSample(1, 0, v);
    EXPECT_FLOAT_EQ(v, 0.002f); // the left channel kept

    auto same = makeSample<short>(2, 2);
    auto other = makeSample<float>(2, 1);
    same->insertSample(1, other.get());
    float frame[2];
    same->getFrame(1, frame);
    // The conversion to 16 bits truncates: 0.001 x 32768 = 32.77 becomes 32, which is less than
    // one step off.
    EXPECT_NEAR(frame[0], 0.001f, 1.0f / 32768);
    EXPECT_NEAR(frame[1], 0.002f, 1.0f / 32768);
}

TEST(MemorySample, SixteenBitConversion)
{
    auto s = makeSample<short>(1, 4);
    // Input and expected result. Values scale by 32768, truncate towards zero and clamp to
    // -32768..32767, so 1.0 reads back as 32767 / 32768, while -1.0 is exact. NaN becomes 0.
    const float cases[][2] = {{0.5f, 0.5f},
                              {-0.00001f, 0.0f},
                              {-1.0f, -1.0f},
                              {1.0f, 32767.0f / 32768.0f},
                              {3.0f, 32767.0f / 32768.0f},
                              {-3.0f, -1.0f},
                              {std::nanf(""), 0.0f}};
    for (const auto& c : cases)
    {
        s->setSample(1, 0, c[0]);
        float v;
        s->getSample(1, 0, v);
        EXPECT_EQ(v, c[1]) << c[0];
    }
    s->setSample(1, 0, 0.00004f); // 1.31 x 2^-15 truncates to 1
    EXPECT_EQ(s->frameData()[1], 1);
    s->setSample(1, 0, -0.00004f);
    EXPECT_EQ(s->frameData()[1], -1);
    const int16_t raw[1] = {-16384};
    s->setFrame16(2, raw);
    EXPECT_EQ(s->frameData()[2], -16384);
    // A float sample scales raw 16-bit input on the way in: -16384 / 32768 = -0.5.
    auto f = makeSample<float>(1, 4);
    f->setFrame16(2, raw);
    EXPECT_EQ(f->frameData()[2], -0.5f);
}

TEST(MemorySample, ChannelRunsAndFrames)
{
    auto s = makeSample<float>(3, 10);
    std::vector<float> run(4);
    // Reads one channel over consecutive frames, stepping over the other two channels. The first
    // value is frame 2 channel 1: 3 x 0.002 = 0.006.
    s->getChannelSamples(2, 1, run.data(), 4);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(run[i], (2 + i + 1) * 0.002f);
    const float values[3] = {0.1f, 0.2f, 0.3f};
    s->setChannelSamples(5, 2, values, 3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        float v;
        s->getSample(5 + i, 2, v);
        EXPECT_EQ(v, values[i]);
    }
}

TEST(MemorySample, MemoryUsage)
{
    auto s = makeSample<short>(2, 1000);
    // Counts only the real frames, not the three guards: 1000 frames x 2 channels x 2 bytes = 4000
    // bytes.
    EXPECT_FLOAT_EQ(s->getMemoryUsageMb(), 1000.0f * 2 * 2 / 1048576.0f);
    auto f = makeSample<float>(1, 1000);
    EXPECT_FLOAT_EQ(f->getMemoryUsageMb(), 1000.0f * 4 / 1048576.0f);
}

TEST(MemorySample, OneFrameSampleHasThreeGuardFrames)
{
    auto s = makeSample<float>(1, 1);
    EXPECT_EQ(s->rawBuffer()[0], 0.0f);
    EXPECT_FLOAT_EQ(s->rawBuffer()[1], 0.001f);
    EXPECT_EQ(s->rawBuffer()[2], 0.0f);
    EXPECT_EQ(s->rawBuffer()[3], 0.0f);
    // With a single frame, the mirrored loop has no second frame to repeat, so the last guard
    // takes its value from the leading guard, which is 0.
    const PlaybackOptions play = loopOptions(SampleLoop::alternating, 0, 1, 1);
    auto looped = makeSample<float>(1, 1, &play);
    EXPECT_FLOAT_EQ(looped->rawBuffer()[2], 0.001f); // the last frame
    EXPECT_EQ(looped->rawBuffer()[3], 0.0f);         // the frame before it: the leading guard
}

TEST(MemorySample, OverviewWindows)
{
    // Overview windows are 128 frames long, so 300 frames give two full windows and a rest of 44.
    // In the first, the left channel falls from 0.5 to 0.373 and the right one rises from -0.5 to
    // -0.373.
    SampleInfo info(sampleFormatWav, 2, 300, 32, 44100.0f);
    float* buffer = allocateFrameBuffer<float>(2, 300);
    for (uint32_t f = 0; f < 300; ++f)
    {
        buffer[(f + 1) * 2] = f < 128 ? 0.5f - f * 0.001f : -0.25f; // second window all negative
        buffer[(f + 1) * 2 + 1] = f < 128 ? -0.5f + f * 0.001f : 0.75f;
    }
    MemorySampleImpl<float> s(info, buffer);
    float max[2], min[2];
    s.getOverview(0, max, min);
    EXPECT_FLOAT_EQ(max[0], 0.5f);
    EXPECT_FLOAT_EQ(min[0], 0.5f - 127 * 0.001f);
    // The first window starts from real frame values rather than 0, so an all-negative channel
    // keeps a negative maximum here.
    EXPECT_FLOAT_EQ(max[1], -0.5f + 127 * 0.001f);
    EXPECT_FLOAT_EQ(min[1], -0.5f);
    // After the first window the running values restart at 0: an all-negative window peaks at 0.
    s.getOverview(128, max, min);
    EXPECT_FLOAT_EQ(max[0], 0.0f);
    EXPECT_FLOAT_EQ(min[0], -0.25f);
    EXPECT_FLOAT_EQ(max[1], 0.75f);
    EXPECT_FLOAT_EQ(min[1], 0.0f);
    // Halfway between windows 0 and 1.
    s.getOverview(64, max, min);
    EXPECT_FLOAT_EQ(max[0], 0.5f * 0.5f + 0.5f * 0.0f);
    EXPECT_FLOAT_EQ(min[0], 0.5f * (0.5f - 127 * 0.001f) + 0.5f * -0.25f);
    // The last, shorter window is not summarised.
    s.getOverview(270, max, min);
    EXPECT_EQ(max[0], 0.0f);
    EXPECT_EQ(min[0], 0.0f);
    EXPECT_EQ(max[1], 0.0f);
    // Past the end: nothing.
    s.getOverview(300, max, min);
    EXPECT_EQ(max[0], 0.0f);
    // An edit drops the overview; it is rebuilt from the new frames.
    s.setSample(0, 0, 0.9f);
    // The new 0.9 exceeds the old peak of 0.5, so an overview kept from before the edit would be
    // noticed.
    s.getOverview(0, max, min);
    EXPECT_FLOAT_EQ(max[0], 0.9f);
}

TEST(MemorySample, AnalysesAreHeldWeakly)
{
    auto s = makeSample<float>(1, 4);
    // A new sample has no analysis attached, so both weak handles start out expired.
    EXPECT_TRUE(s->getLoopAnalysis().expired());
    EXPECT_TRUE(s->getOmegaAnalysis().expired());
}

TEST(StreamedSample, BlockLengths)
{
    const Path path("/x.wav");
    // The lengths for plain wav agree with 16384 bytes divided by the frame size and rounded down
    // to a power of two. Stereo 24-bit gives 16384 / 6 = 2730, hence 2048, whereas the same layout
    // in flac gets 4096.
    EXPECT_EQ(StreamedSample(SampleInfo(sampleFormatWav, 2, 10, 16, 44100.0f), path, true).blockLength,
              4096u);
    EXPECT_EQ(StreamedSample(SampleInfo(sampleFormatWav, 2, 10, 24, 44100.0f), path, true).blockLength,
              2048u);
    EXPECT_EQ(StreamedSample(SampleInfo(sampleFormatWav, 1, 10, 32, 44100.0f), path, true).blockLength,
              4096u);
    EXPECT_EQ(StreamedSample(SampleInfo(sampleFormatFlac, 2, 10, 24, 44100.0f), path, false).blockLength,
              4096u);
    SampleInfo split(sampleFormatMultiFile, 2, 10, 16, 44100.0f);
    split.partFormatCodes = {sampleFormatFlac, sampleFormatFlac};
    EXPECT_EQ(StreamedSample(split, path, false).blockLength, 4096u);
    split.partFormatCodes = {sampleFormatWav, sampleFormatWav};
    EXPECT_EQ(StreamedSample(split, path, false).blockLength, 4096u);
    // Zero channels must not lead to a division by zero. The result is the one that a single
    // 16-bit channel would give.
    EXPECT_EQ(StreamedSample(SampleInfo(sampleFormatWav, 0, 10, 16, 44100.0f), path, true).blockLength,
              8192u);

    StreamedSample s(SampleInfo(sampleFormatWav, 2, 10, 16, 48000.0f), path, true);
    EXPECT_EQ(s.kind, streamedSampleKind);
    EXPECT_EQ(s.channels, 2u);
    EXPECT_EQ(s.frames, 10u);
    EXPECT_EQ(s.wordSize, 16u);
    EXPECT_EQ(s.sampleRate, 48000.0f);
    EXPECT_EQ(s.getMemoryUsageMb(), 0.0f);
    // An explicit block length is taken as it is, without rounding to a power of two.
    s.setBlockLength(100);
    EXPECT_EQ(s.blockLength, 100u);
}

namespace
{
// The handler is a free function with no state of its own, so it leaves what it received here. The
// shared pointer also keeps the sample alive until it is reset.
std::shared_ptr<StreamedSample> requested;
uint64_t requestedFrame = 0;
void recordRequest(const std::shared_ptr<StreamedSample>& sample, StreamingRequest*, uint64_t start, uint64_t)
{
    requested = sample;
    requestedFrame = start;
}
} // namespace

TEST(StreamedSample, BlockRequestsNeedASharedHandle)
{
    StreamedSample loose(SampleInfo(sampleFormatWav, 1, 10, 16, 44100.0f), Path("/x.wav"), true);
    // A request passes on a shared handle to the sample. An object on the stack has no shared
    // owner, so asking for one throws.
    EXPECT_THROW(loose.requestBlock(nullptr, 0, 1), std::bad_weak_ptr);

    auto held = std::make_shared<StreamedSample>(SampleInfo(sampleFormatWav, 1, 10, 16, 44100.0f),
                                                 Path("/x.wav"), true);
    // Without a handler the request is refused and returns false, so callers can tell that nothing
    // was queued.
    setBlockRequestHandler(nullptr);
    EXPECT_FALSE(held->requestBlock(nullptr, 0, 1));
    setBlockRequestHandler(&recordRequest);
    EXPECT_TRUE(held->requestBlock(nullptr, 4096, 1));
    // The handler is global, so it is removed again before other tests run.
    setBlockRequestHandler(nullptr);
    EXPECT_EQ(requested, held);
    EXPECT_EQ(requestedFrame, 4096u);
    // Releases the handle held at namespace scope, which would otherwise keep the sample alive
    // after the test.
    requested.reset();
}
