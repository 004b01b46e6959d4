/*
 * Tests the edit commands on samples in memory, both directly through apply() and undo() and
 * through a SampleEditor that keeps the undo history. A table pairs each command with a model that
 * works out the expected frames from the original ones, and the same table runs on 16-bit and on
 * float data. Further tests cover edge values, the loop's position, the signal that announces
 * edits and references without a sample. The last two run an edit against a thread that reads
 * under the reference's sampleLock.
 */
#include "engine/samples/SampleCommands.h"
#include "SampleBuilders.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SampleRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace zeq;
using namespace samplefiles;

namespace
{
// f + 1 keeps the first frame from being zero, and the sign tells channel 0 from the others, so
// shifted frames and swapped channels both show.
float ramp(uint32_t f, uint32_t c)
{
    return (float)(f + 1) * 0.01f * (c == 0 ? 1.0f : -1.0f);
}

// A reference around a sample of type T (held by the test, not the pool).
template <typename T>
std::unique_ptr<SampleRef> referenceOver(uint32_t frames, uint32_t channels = 2,
                                         const std::function<float(uint32_t, uint32_t)>& value = ramp,
                                         const PlaybackOptions* play = nullptr)
{
    // The element size picks the bit depth: 16 for two-byte elements, otherwise 32.
    SampleInfo info(sampleFormatWav, channels, frames, sizeof(T) == 2 ? 16 : 32, 44100.0f);
    if (play != nullptr)
        info.playback = *play;
    // release() gives up the unique_ptr's hold, so from here on the sample is reached through the
    // reference.
    return std::make_unique<SampleRef>(buildSample<T>(info, value).release());
}

std::vector<float> framesOfRef(SampleRef& ref)
{
    return framesOf(*ref.getMemorySample());
}

// The frames a command leaves, worked out on the original frames.
using Model = std::function<std::vector<float>(const std::vector<float>& frames, uint32_t channels)>;

// Works on its own copy and scales each frame from start by one gain, the same for all channels;
// start plus the number of gains must not exceed the frame count.
std::vector<float> gained(std::vector<float> frames, uint32_t channels, uint32_t start,
                          const std::vector<float>& gains)
{
    for (size_t i = 0; i < gains.size(); ++i)
        for (uint32_t c = 0; c < channels; ++c)
            frames[(start + i) * channels + c] *= gains[i];
    return frames;
}

struct CommandCase
{
    const char* name;
    SampleEditor::CommandType type;
    uint32_t start, end;
    Model model;
};

const std::vector<CommandCase>& commandCases()
{
    // Ranges are half-open and apply to samples of 10 frames; the models count in frames and
    // multiply by ch to get an index into the interleaved values.
    static const std::vector<CommandCase> cases = {
        {"Silence", SampleEditor::silenceCommand, 2, 5,
         [](std::vector<float> f, uint32_t ch)
         {
             // End 5 is not included, so frames 2, 3 and 4 are cleared.
             std::fill(f.begin() + 2 * ch, f.begin() + 5 * ch, 0.0f);
             return f;
         }},
        {"Reverse", SampleEditor::reverseCommand, 1, 6,
         [](std::vector<float> f, uint32_t ch)
         {
             // Reads from f and writes to a copy, because in one vector the second half would read
             // values already replaced. Frame 1 takes frame 5, 2 takes 4, and 3 keeps its place.
             std::vector<float> out = f;
             for (uint32_t i = 0; i < 5; ++i)
                 for (uint32_t c = 0; c < ch; ++c)
                     out[(1 + i) * ch + c] = f[(5 - i) * ch + c];
             return out;
         }},
        {"FadeIn", SampleEditor::fadeInCommand, 0, 4,
         [](std::vector<float> f, uint32_t ch)
         {
             // The gain is i / 4 over 4 frames, so it starts at 0 and the full gain of 1 would
             // fall on the first frame after the range.
             return gained(f, ch, 0, {0.0f, 0.25f, 0.5f, 0.75f});
         }},
        {"FadeOut", SampleEditor::fadeOutCommand, 6, 10,
         [](std::vector<float> f, uint32_t ch)
         {
             // The mirror of the fade in, 1 - i / 4: the range begins at full gain and ends at
             // 0.25, not at 0.
             return gained(f, ch, 6, {1.0f, 0.75f, 0.5f, 0.25f});
         }},
        {"Crop", SampleEditor::cropCommand, 2, 6,
         [](std::vector<float> f, uint32_t ch)
         {
             return std::vector<float>(f.begin() + 2 * ch, f.begin() + 6 * ch);
         }},
        {"Delete", SampleEditor::deleteCommand, 2, 5,
         [](std::vector<float> f, uint32_t ch)
         {
             f.erase(f.begin() + 2 * ch, f.begin() + 5 * ch);
             return f;
         }},
        // The range reaches past the end: it is clipped to the sample.
        {"Delete", SampleEditor::deleteCommand, 7, 4000,
         [](std::vector<float> f, uint32_t ch)
         {
             f.resize(7 * ch);
             return f;
         }},
        // A range starting past the end is empty and changes nothing.
        {"Silence", SampleEditor::silenceCommand, 12, 20,
         [](std::vector<float> f, uint32_t)
         {
             return f;
         }},
    };
    return cases;
}

template <typename T> void runCommandTable()
{
    for (const CommandCase& c : commandCases())
    {
        SCOPED_TRACE(c.name);
        SampleEditor editor;
        auto ref = referenceOver<T>(10);
        const std::vector<float> original = framesOfRef(*ref);
        // The expectation comes from the frames as stored, so for 16-bit data the rounding done
        // while building the sample is already in it.
        const std::vector<float> expected = c.model(original, 2);
        // 16-bit frames are rounded by the conversion; floats are exact up to the fade's gains.
        const float tolerance = sizeof(T) == 2 ? 1.0f / 32768 : 1e-7f;
        auto expectFrames = [&](const std::vector<float>& want, const char* when)
        {
            const std::vector<float> got = framesOfRef(*ref);
            // An ASSERT leaves just this lambda, which is enough to keep the loop below from
            // indexing past the shorter vector.
            ASSERT_EQ(got.size(), want.size()) << when;
            EXPECT_EQ(ref->getMemorySample()->info.frames, want.size() / 2) << when;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], tolerance) << when << " " << i;
        };
        ASSERT_TRUE(editor.createCommand(ref.get(), c.type, c.start, c.end));
        expectFrames(expected, "applied");
        std::vector<String> names;
        editor.undoNames(ref.get(), names);
        // Exactly one entry, also for the range that is empty: a command that changes no frame
        // still enters the history.
        EXPECT_EQ(names, std::vector<String>{String(c.name)});
        editor.undo(ref.get());
        // Undone, the frames are the original ones exactly.
        EXPECT_EQ(framesOfRef(*ref), original);
        editor.redo(ref.get());
        expectFrames(expected, "redone");
        editor.undo(ref.get());
        // Compared without tolerance, since undo has to bring back saved frames; dividing by a
        // fade's gain could not restore a frame multiplied by 0.
        EXPECT_EQ(framesOfRef(*ref), original);
    }
}
} // namespace

TEST(SampleCommands, EveryCommandAppliesUndoesAndRedoesOn16BitData)
{
    runCommandTable<short>();
}

TEST(SampleCommands, EveryCommandAppliesUndoesAndRedoesOnFloatData)
{
    runCommandTable<float>();
}

TEST(SampleCommands, ReverseLeavesTheMiddleFrame)
{
    auto ref = referenceOver<float>(5, 1, [](uint32_t f, uint32_t) { return (float)f; });
    // Used without an editor: the command takes the reference and range itself and can be applied
    // directly.
    SampleReverseCommand reverse(ref.get(), 0, 5);
    EXPECT_EQ(reverse.name(), "Reverse");
    reverse.apply();
    EXPECT_EQ(framesOfRef(*ref), (std::vector<float>{4, 3, 2, 1, 0}));
}

TEST(SampleCommands, NormalizeEdgeCases)
{
    {
        // The peak is the largest magnitude, here 0.5 from a negative value, so the gain is 2 and
        // the sign is kept.
        auto ref = referenceOver<float>(4, 1, [](uint32_t f, uint32_t) { return f == 2 ? -0.5f : 0.125f; });
        SampleNormalizeCommand normalize(ref.get(), 0, 4);
        normalize.apply();
        EXPECT_EQ(framesOfRef(*ref), (std::vector<float>{0.25f, 0.25f, -1.0f, 0.25f}));
    }
    {
        auto ref = referenceOver<float>(4, 2, [](uint32_t, uint32_t) { return 0.0f; });
        // Silence has a peak of 0, for which no gain exists; the frames must stay 0 and not become
        // the result of a division by zero.
        SampleNormalizeCommand(ref.get(), 0, 4).apply();
        EXPECT_EQ(framesOfRef(*ref), std::vector<float>(8, 0.0f));
    }
    {
        // A range holding values that are no numbers or endless is left alone.
        auto ref = referenceOver<float>(3, 1, [](uint32_t f, uint32_t) { return f == 1 ? INFINITY : 0.5f; });
        SampleNormalizeCommand(ref.get(), 0, 3).apply();
        const std::vector<float> frames = framesOfRef(*ref);
        EXPECT_EQ(frames[0], 0.5f);
        EXPECT_TRUE(std::isinf(frames[1]));
    }
    {
        auto ref = referenceOver<short>(
            3, 1, [](uint32_t f, uint32_t) { return f == 0 ? 0.5f : (f == 1 ? -0.5f : 0.25f); });
        SampleNormalizeCommand(ref.get(), 0, 3).apply();
        // Looks at the stored integers, which the conversion to float would hide. The cast holds
        // because the sample was built with short.
        const short* data = static_cast<MemorySampleImpl<short>*>(ref->getMemorySample())->frameData();
        EXPECT_EQ(data[0], 32767);
        EXPECT_EQ(data[1], -32767);
        // 0.25 is stored as 8192, and 8192 * 32767 / 16384 is 16383.5, which is cut to 16383.
        EXPECT_EQ(data[2], 16383);
    }
    {
        auto ref = referenceOver<short>(
            3, 1, [](uint32_t f, uint32_t) { return f == 0 ? 32767.0f / 32768 : -0.25f; });
        const std::vector<float> before = framesOfRef(*ref);
        // The peak is 32767 already, so the gain is 1 and no frame may move, not even by rounding.
        SampleNormalizeCommand(ref.get(), 0, 3).apply();
        EXPECT_EQ(framesOfRef(*ref), before);
    }
    {
        // -32768 counts as a peak of 32768.
        auto ref = referenceOver<short>(2, 1, [](uint32_t f, uint32_t) { return f == 0 ? -1.0f : 0.5f; });
        SampleNormalizeCommand(ref.get(), 0, 2).apply();
        const short* data = static_cast<MemorySampleImpl<short>*>(ref->getMemorySample())->frameData();
        // The gain is 32767 / 32768, so the loudest frame becomes -32767 and 16384 becomes
        // 16383.5, cut to 16383.
        EXPECT_EQ(data[0], -32767);
        EXPECT_EQ(data[1], 16383);
    }
}

TEST(SampleCommands, FadeCurves)
{
    // A curve point away from the middle bends the fade: gain t^(ln y / ln x).
    auto ref = referenceOver<float>(4, 1, [](uint32_t, uint32_t) { return 1.0f; });
    // The curve passes through the point y = 0.25 at x = 0.5, an exponent of 2: the gains are 0,
    // 0.0625, 0.25 and 0.5625.
    SampleFadeCommand fade(ref.get(), true, 0.25f, 0.5f, 0, 4);
    EXPECT_EQ(fade.name(), "FadeIn");
    fade.apply();
    const std::vector<float> frames = framesOfRef(*ref);
    const float exponent = std::log(0.25f) / std::log(0.5f);
    for (uint32_t f = 0; f < 4; ++f)
        EXPECT_FLOAT_EQ(frames[f], (float)std::pow(f / 4.0, (double)exponent)) << f;
    fade.undo();
    EXPECT_EQ(framesOfRef(*ref), std::vector<float>(4, 1.0f));
    // undo() gives up the saved frames once they are back in the sample.
    EXPECT_EQ(fade.savedCopy, nullptr);

    // A curve point with no such curve fades linearly instead of writing values that are no numbers.
    SampleFadeCommand odd(ref.get(), false, 0.5f, 1.0f, 0, 4);
    EXPECT_EQ(odd.name(), "FadeOut");
    odd.apply();
    // x = 1 has a logarithm of 0, so the exponent would be a division by zero; the gains expected
    // are those of a straight line.
    EXPECT_EQ(framesOfRef(*ref), (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
}

TEST(SampleCommands, CropOfTheWholeSampleSavesNothing)
{
    auto ref = referenceOver<short>(10);
    const std::vector<float> original = framesOfRef(*ref);
    SampleCropCommand crop(ref.get(), 0, 10);
    EXPECT_EQ(crop.name(), "Crop");
    crop.apply();
    // No frame lies before 0 or after 10, so there is nothing to keep for either side, and undo()
    // has to cope with both copies being null.
    EXPECT_EQ(crop.savedCopy, nullptr);
    EXPECT_EQ(crop.tailCopy, nullptr);
    crop.undo();
    EXPECT_EQ(framesOfRef(*ref), original);
}

TEST(SampleCommands, DeleteAndUndoMoveTheLoopBack)
{
    PlaybackOptions play(0, 100);
    play.hasLoop = true;
    // The loop lies wholly behind the frames to be deleted, so it should move without changing its
    // length of 30.
    play.loop = SampleLoop(SampleLoop::forward, 60, 90);
    auto ref = referenceOver<float>(100, 1, ramp, &play);
    const std::vector<float> original = framesOfRef(*ref);
    std::vector<Sample::SampleModification> seen;
    struct Listener
    {
        std::vector<Sample::SampleModification>* seen;
        void onModified(SampleRef*, Sample::SampleModification m) { seen->push_back(m); }
    } listener{&seen};
    ref->sampleModified.connect(&listener, &Listener::onModified);
    SampleDeleteCommand remove(ref.get(), 10, 30);
    remove.apply();
    const SampleInfo& info = ref->getMemorySample()->info;
    EXPECT_EQ(info.frames, 80u);
    // 20 frames go away in front of the loop, which moves it from 60 to 40 and its end from 90 to
    // 70, keeping it on the same sound.
    EXPECT_EQ(info.playback.loop.start, 40u);
    EXPECT_EQ(info.playback.loop.end, 70u);
    remove.undo();
    // Asks the reference again and not info, which is good only as long as the sample it was taken
    // from.
    EXPECT_EQ(ref->getMemorySample()->info.frames, 100u);
    EXPECT_EQ(ref->getMemorySample()->info.playback.loop.start, 60u);
    EXPECT_EQ(ref->getMemorySample()->info.playback.loop.end, 90u);
    EXPECT_EQ(framesOfRef(*ref), original);
    // One announcement each for apply() and undo(); the first gives the position and count of the
    // frames removed, the second is marked as an insertion.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].resized);
    EXPECT_FALSE(seen[0].inserted);
    EXPECT_EQ(seen[0].position, 10u);
    EXPECT_EQ(seen[0].count, 20u);
    EXPECT_TRUE(seen[1].inserted);
    // The listener is declared after ref and so is destroyed before it; disconnecting keeps the
    // signal from holding a pointer to a dead object.
    ref->sampleModified.disconnect(&listener, &Listener::onModified);
}

TEST(SampleCommands, EditsInPlaceAnnounceAnAllZeroModification)
{
    auto ref = referenceOver<short>(10);
    struct Listener
    {
        int count = 0;
        bool allZero = true;
        void onModified(SampleRef*, Sample::SampleModification m)
        {
            ++count;
            // Stays false once a single announcement carried something, so one check at the end
            // covers them all.
            allZero =
                allZero && !m.resized && m.position == 0 && m.count == 0 && m.newLength == 0 && !m.inserted;
        }
    } listener;
    ref->sampleModified.connect(&listener, &Listener::onModified);
    SampleSilenceCommand silence(ref.get(), 0, 3);
    silence.apply();
    silence.undo();
    SampleFadeCommand fade(ref.get(), true, 0.5f, 0.5f, 0, 10);
    fade.apply();
    // Two from the silence, applied and undone, and one from the fade, which is only applied.
    EXPECT_EQ(listener.count, 3);
    EXPECT_TRUE(listener.allZero);
    ref->sampleModified.disconnect(&listener, &Listener::onModified);
}

TEST(SampleCommands, AReferenceWithoutSampleIsLeftAlone)
{
    // The path leads to no file, so the reference has no sample behind it.
    SampleRef empty(Path("/nowhere/none.wav"));
    SampleEditor editor;
    EXPECT_FALSE(editor.execute(new SampleReverseCommand(&empty, 0, 10)));
    EXPECT_FALSE(editor.createCommand(&empty, SampleEditor::cropCommand, 0, 10));
    // A refused command must leave no trace: no undo step and no mark of a change.
    EXPECT_FALSE(editor.canUndo(&empty));
    EXPECT_FALSE(editor.isModified(&empty));
    SampleDeleteCommand remove(&empty, 0, 4);
    // Applied past the editor's check, the command has to notice the absent sample itself, in
    // undo() as well.
    remove.apply();
    remove.undo();
    EXPECT_EQ(remove.savedCopy, nullptr);
}

TEST(SampleCommands, AnEditWaitsForTheVoicesReadingTheSample)
{
    auto ref = referenceOver<float>(1000, 1);
    std::atomic<bool> holding{false}, release{false}, applied{false};
    std::thread voice(
        [&]
        {
            // The lock is held until this lambda ends, which is after release is set.
            ScopedSampleRead read(ref->sampleLock);
            ASSERT_TRUE(read.isEntered());
            holding = true;
            while (!release)
                std::this_thread::yield();
        });
    // The edit may start only once the voice is inside the lock; otherwise it could finish first
    // and the test would show nothing.
    while (!holding)
        std::this_thread::yield();
    SampleDeleteCommand remove(ref.get(), 0, 500);
    std::thread editor(
        [&]
        {
            remove.apply();
            applied = true;
        });
    // Gives the other thread time to reach the lock. A slow start cannot make the test fail, since
    // applied is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Whatever the timing, the edit cannot have happened while the voice reads.
    EXPECT_FALSE(applied.load());
    // Has to come before the joins: the voice leaves only on this flag, and the edit cannot end
    // before the voice has left.
    release = true;
    voice.join();
    editor.join();
    EXPECT_TRUE(applied.load());
    EXPECT_EQ(ref->getMemorySample()->info.frames, 500u);
}

TEST(SampleCommands, ConcurrentRenderThroughTheReadLock)
{
    auto ref = referenceOver<float>(20000, 2);
    SampleEditor editor;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> rendered{0}, skipped{0};
    std::thread voice(
        [&]
        {
            double sum = 0.0;
            while (!stop)
            {
                // Taken anew for each pass, so that edits get their turn between two passes.
                ScopedSampleRead read(ref->sampleLock);
                // Entering can fail while an edit is under way; the pass is then dropped, as the
                // sample must not be touched without the lock.
                if (!read.isEntered())
                {
                    ++skipped;
                    continue;
                }
                // Fetched inside the lock on each pass, because an edit between passes may change
                // the length and the frames.
                auto* sample = static_cast<MemorySampleImpl<float>*>(ref->getMemorySample());
                // The interpolators read the guard frames around the sample as well.
                const int64_t channels = sample->info.channels;
                // The loop covers one guard frame before the sample and two after it, from frame
                // -1 to frames + 1. An edit that left these out of step with the new length would
                // have the voice read beyond the buffer.
                const int64_t last = (int64_t)sample->info.frames + 1;
                const float* data = sample->frameData();
                for (int64_t i = -channels; i < (last + 1) * channels; i += 7)
                    sum += data[i];
                ++rendered;
            }
            // Using the sum also keeps the reads from being optimised away.
            EXPECT_TRUE(std::isfinite(sum));
        });
    const SampleEditor::CommandType types[] = {SampleEditor::deleteCommand,    SampleEditor::cropCommand,
                                               SampleEditor::reverseCommand,   SampleEditor::fadeOutCommand,
                                               SampleEditor::normalizeCommand, SampleEditor::silenceCommand};
    for (int round = 0; round < 60; ++round)
    {
        // Read without the lock, which works because this thread makes all the edits, so the
        // length cannot change in between.
        const uint32_t frames = ref->getMemorySample()->info.frames;
        // The range is the second quarter of the current length. Crops and deletes shrink it
        // quickly: 20000 frames become 5000 after round 1, 3750 after round 6 and 938 after round
        // 7.
        editor.createCommand(ref.get(), types[round % 6], frames / 4, frames / 2);
        if (round % 3 == 0)
        {
            editor.undo(ref.get());
            editor.redo(ref.get());
        }
        if (round % 5 == 0)
            editor.undo(ref.get());
    }
    // Unwinds the history while the voice still reads, so the undo steps run against it too; all
    // must be undone for the 20000 frames to return.
    while (editor.canUndo(ref.get()))
        editor.undo(ref.get());
    stop = true;
    voice.join();
    EXPECT_EQ(ref->getMemorySample()->info.frames, 20000u);
    // How often the voice was turned away depends on timing, so the counts are printed and not
    // checked.
    std::printf("renders: %llu, skipped while edited: %llu\n", (unsigned long long)rendered.load(),
                (unsigned long long)skipped.load());
}
