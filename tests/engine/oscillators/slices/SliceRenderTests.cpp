/*
 * Tests slice playback from the smallest part up: one envelope segment, the envelope built of such
 * stages, the player that reads a slice and crossfades its tail, and the LoopRenderer that places
 * slices in time. Sources are constant levels or a ramp, so the output shows a gain or a read
 * position directly. A renderer is prepared, given its source, then started with startLoop or
 * playSlice and rendered in blocks. After a tempo write the loop needs tempoChanged, and a
 * renderer already playing then needs syncLength.
 */
#include "engine/oscillators/slices/Loop.h"
#include "engine/oscillators/slices/LoopRenderer.h"
#include "engine/oscillators/slices/SliceEnvelope.h"
#include "engine/oscillators/slices/SlicePlayer.h"
#include "SliceFixtures.h"
#include "support/AllocationCounter.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zeq;
using namespace zeq::VarizoZedavor;
using slicetest::constant;
using slicetest::markedSample;

namespace
{

// Renders a fresh segment in one call. A count above length shows what follows the segment's end.
std::vector<float> segmentValues(double a, double b, double curve, std::uint32_t length, std::uint32_t count)
{
    EnvelopeSegment s;
    s.set(a, b, curve, length);
    std::vector<float> v(count);
    s.render(count, v.data());
    return v;
}

// A whole loop rendered in blocks of block frames (one channel).
std::vector<float> renderFrames(LoopRenderer& r, std::uint32_t frames, std::uint32_t block)
{
    // The buffer starts at 0 because an idle renderer leaves its output as it finds it. The last
    // block may be shorter: 2000 frames in blocks of 300 end with one of 200. The renderer keeps
    // its place, so the results of successive calls join up.
    std::vector<float> out(frames, 0.0f);
    for (std::uint32_t at = 0; at < frames; at += block)
    {
        float* p = out.data() + at;
        r.render(std::min(block, frames - at), &p, 1);
    }
    return out;
}

} // namespace

TEST(EnvelopeSegment, LinearAndCurvedValues)
{
    // Frame i holds i / 100, so the end value comes at frame 100, one past the ramp's last frame.
    const std::vector<float> linear = segmentValues(0.0, 1.0, 0.0, 100, 120);
    EXPECT_FLOAT_EQ(linear[0], 0.0f);
    EXPECT_FLOAT_EQ(linear[50], 0.5f);
    EXPECT_FLOAT_EQ(linear[99], 0.99f);
    EXPECT_FLOAT_EQ(linear[100], 1.0f);
    EXPECT_FLOAT_EQ(linear[119], 1.0f);

    // The curve bends the path, not its ends: halfway, (1 - curve) / 2 of the change is done, here
    // 0.25.
    const std::vector<float> curved = segmentValues(0.0, 1.0, 0.5, 100, 101);
    EXPECT_NEAR(curved[50], 0.25f, 1e-5);
    EXPECT_FLOAT_EQ(curved[100], 1.0f);
    for (std::size_t i = 1; i < curved.size(); ++i)
        EXPECT_GT(curved[i], curved[i - 1]);

    // The same rule with a negative curve: (1 + 0.97) / 2 = 0.985 of the fall is done halfway,
    // which leaves 0.015.
    const std::vector<float> decay = segmentValues(1.0, 0.0, -0.97, 200, 201);
    EXPECT_NEAR(decay[100], 1.0f - 0.985f, 1e-4);
    EXPECT_FLOAT_EQ(decay[200], 0.0f);

    // A segment reaching its end within a call: the rest is the end value.
    EnvelopeSegment s;
    s.set(0.2, 0.8, 0.5, 10);
    std::vector<float> v(16);
    // The split falls inside the ramp: 6 frames here, then the 4 left and 6 of the end value. The
    // second call must carry on from the first one's state.
    s.render(6, v.data());
    s.render(10, v.data() + 6);
    const std::vector<float> whole = segmentValues(0.2, 0.8, 0.5, 10, 16);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(v[i], whole[i], 1e-6) << i;
    for (int i = 10; i < 16; ++i)
        EXPECT_FLOAT_EQ(v[i], 0.8f);
    EXPECT_NEAR(s.getCurrent(), 0.8, 1e-9);

    // Constant and zero-length segments.
    EXPECT_EQ(segmentValues(0.5, 0.5, 0.3, 10, 4), std::vector<float>(4, 0.5f));
    // A length of 0 has no ramp, so the first frame is already the end value.
    EXPECT_EQ(segmentValues(0.0, 0.7, 0.0, 0, 3), std::vector<float>(3, 0.7f));
}

TEST(SliceEnvelope, AGateRampsHoldsRampsAndSilencesTheRest)
{
    SliceEnvelope gate;
    // A fade-in of 9 frames, 4000 at full level and a fade-out of 176: the gate is over after 4185
    // frames.
    gate.configure(9, 4000, 176, false, 0.0f, true, true);
    gate.trigger();
    std::vector<float> block(4400, 1.0f);
    float* p = block.data();
    gate.apply(&p, 1, 4400, 0);
    // The ramp starts at 0 and would reach 1 at frame 9, where the hold takes over.
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(block[i], i / 9.0f) << i;
    for (int i = 9; i < 4009; ++i)
        ASSERT_FLOAT_EQ(block[i], 1.0f) << i;
    for (int i = 0; i < 176; ++i)
        EXPECT_NEAR(block[4009 + i], 1.0f - i / 176.0f, 1e-6) << i;
    for (int i = 4185; i < 4400; ++i)
        ASSERT_EQ(block[i], 0.0f) << i;
    // A finished gate silences only the rest of the block it ends in. Whoever uses it must stop
    // the source too, as later blocks are no longer muted.
    EXPECT_FALSE(gate.isActive());
    // Off: the next block passes untouched.
    std::vector<float> next(64, 0.5f);
    p = next.data();
    gate.apply(&p, 1, 64, 0);
    EXPECT_EQ(next, std::vector<float>(64, 0.5f));
}

TEST(SliceEnvelope, SustainHoldsItsLevelAndADisabledEnvelopePasses)
{
    SliceEnvelope env;
    // No fade-in and no hold: the level falls from 1 to 0.25 over 10 frames and stays there.
    env.configure(0, 0, 10, true, 0.25f, true, true);
    env.trigger();
    std::vector<float> b(40, 1.0f);
    float* p = b.data();
    // In passes across the stage changes, from an offset.
    env.apply(&p, 1, 7, 0);
    // The last argument is an offset into the same buffer: p still points at its start, and this
    // pass covers frames 7 to 39.
    env.apply(&p, 1, 33, 7);
    EXPECT_FLOAT_EQ(b[0], 1.0f);
    // Halfway through the fall of 0.75: 1 - 0.375 = 0.625.
    EXPECT_FLOAT_EQ(b[5], 1.0f - 0.75f * 0.5f);
    for (int i = 10; i < 40; ++i)
        EXPECT_FLOAT_EQ(b[i], 0.25f) << i;
    // The held level has no length of its own, so time alone does not end the envelope.
    EXPECT_TRUE(env.isActive());

    SliceEnvelope off;
    // With both closing flags false, trigger has no audible effect and the samples keep their
    // level.
    off.configure(100, 100, 100, true, 0.5f, false, false);
    off.trigger();
    std::vector<float> c(16, 0.3f);
    p = c.data();
    off.apply(&p, 1, 16, 0);
    EXPECT_EQ(c, std::vector<float>(16, 0.3f));
}

TEST(SlicePlayer, PingPongTailGeometryAndCrossfades)
{
    // Frame f holds f / 1000: the heads' positions show in what they read.
    auto sample = slicetest::makeSample(1, 1000, 44100.0f, [](std::uint32_t, std::uint32_t f) { return f / 1000.0f; });
    LoopSource source(*sample);
    SlicePlayer player;
    player.setSource(&source);
    // The tail loop spans the whole slice, with fades of 220 frames: the forward pass starts to
    // fade at 1000 - 220 = 780, the backward one at 0 + 220 = 220.
    player.start(0, 1000, 0, 220, 1.0);
    EXPECT_EQ(player.getCrossfade(), 220u);
    EXPECT_EQ(player.getCrossfadeStart(), 780u);
    EXPECT_EQ(player.getLoopEnd(), 220u);
    std::vector<float> out(1000);
    float* p = out.data();
    std::int32_t position = 0;
    player.render(1000, &p, &position);
    for (int i = 0; i < 780; ++i)
        ASSERT_NEAR(out[i], i / 1000.0f, 1e-6) << i;
    // The forward head fades out over [780, 1000) while the backward one fades in from 1000 down.
    for (int k = 0; k < 220; k += 20)
    {
        // At k = 100 the gain is 0.4545: 0.5455 x 0.880 + 0.4545 x 0.900 = 0.889.
        const float g = k / 220.0f;
        const float forward = (780 + k) / 1000.0f;
        // The backward head starts at 1000, one past the last frame, so the read is held to frame
        // 999.
        const float backward = std::min(1000 - k, 999) / 1000.0f;
        EXPECT_NEAR(out[780 + k], (1.0f - g) * forward + g * backward, 1e-5) << k;
    }
    EXPECT_EQ(player.getState(), SlicePlayer::backward);
    EXPECT_EQ(position, 1000);

    // On a level source every crossfade keeps the level: the gains add up to 1, both ends.
    auto level = slicetest::makeSample(1, 1000, 44100.0f, constant(0.5f));
    LoopSource flat(*level);
    player.setSource(&flat);
    // 20000 output frames run far past the 1000-frame slice at each ratio, so the tail turns round
    // many times in both directions. Gains that did not add up to 1 would show as a dip or a bump.
    for (double ratio : {1.0, 0.37, 2.5})
    {
        player.start(0, 1000, 300, 220, ratio);
        std::vector<float> longer(20000);
        p = longer.data();
        player.render(20000, &p, nullptr);
        for (float v : longer)
            ASSERT_NEAR(v, 0.5f, 1e-5) << ratio;
        // A slice with a tail loop goes on until something else stops it.
        EXPECT_NE(player.getState(), SlicePlayer::stopped);
    }
}

TEST(SlicePlayer, WithoutALoopPartASlicePlaysOnceAndStops)
{
    auto level = slicetest::makeSample(2, 2000, 44100.0f, constant(0.5f));
    LoopSource source(*level);
    SlicePlayer player;
    player.setSource(&source);
    // The third argument equals the slice length, which leaves no tail to loop: frames 500 to 1499
    // play once.
    player.start(500, 1000, 1000, 220, 1.0);
    std::vector<float> l(1500), r(1500);
    float* p[] = {l.data(), r.data()};
    player.render(1500, p, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(l[i], 0.5f) << i;
    for (int i = 1000; i < 1500; ++i)
        ASSERT_EQ(r[i], 0.0f) << i;
    EXPECT_EQ(player.getState(), SlicePlayer::stopped);
}

TEST(LoopRenderer, RenderersAlternateAndSlicesStartAtTheirExactFrame)
{
    // Three slices of 1000 frames on a level source, played at half the tempo without
    // lengthening: each sounds 1000 frames, then silence until the next one's place.
    auto sample = markedSample(3000, 3000.0f, {1000, 2000}, constant(1.0f));
    Loop loop(*sample, false);
    loop.settings.sliceExtension = 0.0f;
    loop.timing.tempo *= 0.5f;
    // Lengths and slice positions are worked out here from the tempo. Half the tempo doubles 3000
    // frames to 6000 and moves the second slice from 1000 to 2000.
    loop.tempoChanged();
    ASSERT_EQ(loop.outputLength, 6000u);
    ASSERT_EQ(loop.slices.size(), 3u);
    const std::uint32_t second = loop.slices[1].outputPosition;
    EXPECT_EQ(second, 2000u);
    LoopRenderer r(loop);
    ASSERT_TRUE(r.prepare(300, 1));
    r.setSource(&loop.getSource());
    r.startLoop(0);
    EXPECT_EQ(r.getState(), LoopRenderer::looping);

    std::vector<float> out = renderFrames(r, 1500, 300);
    // After 1500 frames only slice 0 has begun. Slices take the two renderers in turn, so the
    // second one has had none yet.
    EXPECT_EQ(*r.getRenderer(0).getSliceStart(), 0u);
    EXPECT_FALSE(r.getRenderer(1).getSliceStart().has_value());
    std::vector<float> more = renderFrames(r, 2000, 300);
    out.insert(out.end(), more.begin(), more.end());
    // getSliceStart gives the place in the source, 1000, not the output position 2000 where the
    // slice began to sound.
    EXPECT_EQ(*r.getRenderer(1).getSliceStart(), 1000u);
    more = renderFrames(r, 2000, 300);
    out.insert(out.end(), more.begin(), more.end());
    // Slice 2 began at output frame 4000 and went back to renderer 0, so renderer 1 is next.
    EXPECT_EQ(*r.getRenderer(0).getSliceStart(), 2000u);
    EXPECT_EQ(r.getNextRenderer(), 1u);

    // The gate opens from 0 on the slice's own frame, inside a block.
    EXPECT_EQ(out[second - 1], 0.0f);
    // Frame 2000 lies 200 frames into the block that began at 1800. The fade-in is a single frame
    // at this rate: 0 here, full level on the next.
    EXPECT_EQ(out[second], 0.0f);
    EXPECT_FLOAT_EQ(out[second + 1], 1.0f);
    EXPECT_FLOAT_EQ(out[second + 100], 1.0f);
    // Slice 0 closed after its 1000 frames; silence until slice 1.
    EXPECT_FLOAT_EQ(out[500], 1.0f);
    for (std::uint32_t i = 1001; i < second; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(LoopRenderer, ALoopOfOneSliceRestartsEveryLoopLength)
{
    auto sample = markedSample(2000, 2000.0f, {}, constant(0.5f));
    // A list that is not empty keeps detection off, and a position beyond the 2000 frames cuts
    // nothing.
    sample->info.slicePositions = {5000}; // no detection, one slice
    Loop loop(*sample, false);
    ASSERT_EQ(loop.slices.size(), 1u);
    loop.settings.sliceExtension = 0.0f;
    loop.timing.tempo *= 0.5f;
    loop.tempoChanged();
    LoopRenderer r(loop);
    r.prepare(256, 1);
    r.setSource(&loop.getSource());
    r.startLoop(0);
    // Three rounds of 4000 frames. 256 does not divide 4000, so the restarts fall inside blocks.
    const std::vector<float> out = renderFrames(r, 12000, 256);
    // The slice sounds its 2000 frames (its fade-in rounds to none), then the loop is silent.
    for (std::uint32_t start : {0u, 4000u, 8000u})
    {
        // The first start has no frame before it to look at.
        if (start > 0)
        {
            EXPECT_EQ(out[start - 1], 0.0f) << start;
        }
        EXPECT_FLOAT_EQ(out[start], 0.5f) << start;
        EXPECT_FLOAT_EQ(out[start + 500], 0.5f) << start;
        EXPECT_EQ(out[start + 2000], 0.0f) << start;
        EXPECT_EQ(out[start + 3000], 0.0f) << start;
    }
}

TEST(LoopRenderer, SyncLengthKeepsThePlaceAfterATempoChange)
{
    auto sample = markedSample(8000, 4000.0f, {2000, 4000, 6000}, constant(0.5f));
    Loop loop(*sample, false);
    LoopRenderer r(loop);
    r.prepare(128, 1);
    r.setSource(&loop.getSource());
    r.startLoop(0);
    ASSERT_EQ(r.getLoopLength(), 8000u);
    renderFrames(r, 3000, 128);
    ASSERT_EQ(r.getLoopPosition(), 3000u);
    // The slices at 0 and 2000 have started; the next one is at 4000.
    ASSERT_EQ(r.getNextSlice(), 2u);

    loop.timing.tempo *= 0.5f;
    loop.tempoChanged();
    // Call it after tempoChanged, since it takes over the loop's new length and scales the
    // renderer's place to it.
    r.syncLength();
    EXPECT_EQ(r.getLoopLength(), 16000u);
    // The place is scaled to the last frame of the new loop: 15999 x 3000 / 8000 = 5999.6, rounded
    // to 6000.
    EXPECT_EQ(r.getLoopPosition(), static_cast<std::uint32_t>(std::round(15999.0 * 3000.0 / 8000.0)));
    // The first slice at or after the new place: slice 2 now starts at 8000.
    EXPECT_EQ(r.getNextSlice(), 2u);
    // Rendering on starts slice 2 at its new place.
    renderFrames(r, 2100, 128);
    // 6000 + 2100 passes 8000, so slice 2 has started. It is the third slice played and so uses
    // renderer 0 again; its source frame is still 4000.
    EXPECT_EQ(*r.getRenderer(0).getSliceStart(), 4000u);
}

TEST(LoopRenderer, SeekAndStartTakeAnySliceIndex)
{
    auto sample = markedSample(8000, 4000.0f, {2000, 4000, 6000}, constant(0.5f));
    Loop loop(*sample, false);
    LoopRenderer r(loop);
    r.prepare(128, 1);
    r.setSource(&loop.getSource());
    struct Row
    {
        std::int64_t offset, index;
        std::uint32_t position, next;
    };
    // Index and position both wrap. With 4 slices, index 7 is slice 3 at 6000; adding 3000 gives
    // 9000, which is 1000 in a loop of 8000, and the next slice is 1. A place exactly on a slice
    // makes that slice the next one, as in the first and last rows.
    for (const Row& row : {Row{0, 1, 2000, 1}, Row{500, 2, 4500, 3}, Row{-500, 0, 7500, 0}, Row{3000, 7, 1000, 1},
                           Row{100, -1, 6100, 0}, Row{-8100, 4, 7900, 0}, Row{16000, 2, 4000, 2}})
    {
        r.startLoop(row.index);
        EXPECT_EQ(r.getState(), LoopRenderer::looping);
        r.seek(row.offset, row.index);
        EXPECT_EQ(r.getLoopPosition(), row.position) << row.offset << " " << row.index;
        EXPECT_EQ(r.getNextSlice(), row.next) << row.offset << " " << row.index;
    }
    r.startLoop(-3);
    // -3 wraps to 1 among 4 slices, so playback starts at frame 2000.
    EXPECT_EQ(r.getNextSlice(), 1u);
    EXPECT_EQ(r.getLoopPosition(), 2000u);
}

TEST(LoopRenderer, ASingleSlicePlaysOnceThenTheRendererIsIdle)
{
    auto sample = markedSample(8000, 4000.0f, {2000, 4000, 6000}, constant(0.5f));
    Loop loop(*sample, false);
    LoopRenderer r(loop);
    r.prepare(512, 1);
    r.setSource(&loop.getSource());
    // The argument is the slice's first source frame, not its index.
    r.playSlice(4000);
    EXPECT_EQ(r.getState(), LoopRenderer::singleSlice);
    EXPECT_EQ(*r.getPosition(), 4000);
    // The slice is 2000 frames long, so it ends inside the fourth block of 512, and the renderer
    // turns idle by itself.
    const std::vector<float> out = renderFrames(r, 2560, 512);
    EXPECT_FLOAT_EQ(out[1000], 0.5f);
    EXPECT_EQ(out[2100], 0.0f);
    EXPECT_EQ(r.getState(), LoopRenderer::idle);
    EXPECT_FALSE(r.getPosition().has_value());
    std::vector<float> after(512, 0.25f);
    float* p = after.data();
    r.render(512, &p, 1);
    // An idle renderer neither clears nor adds, so the caller's 0.25 stays.
    EXPECT_EQ(after, std::vector<float>(512, 0.25f));

    // A frame that starts no slice stops what sounds but keeps the state.
    r.startLoop(0);
    renderFrames(r, 100, 100);
    // 1234 is none of the slice starts 0, 2000, 4000 and 6000.
    r.playSlice(1234);
    EXPECT_EQ(r.getState(), LoopRenderer::looping);
    EXPECT_FALSE(r.getRenderer(0).isActive());
    EXPECT_FALSE(r.getRenderer(1).isActive());
}

TEST(LoopRenderer, ASliceListRebuiltWhilePlayingIsClampedAndNothingAllocates)
{
    auto sample = markedSample(8000, 4000.0f, {1000, 2000, 3000, 4000, 5000, 6000, 7000}, constant(0.5f));
    Loop loop(*sample, false);
    // A fixed arena, so the size given by arenaBytes, plus 64 spare bytes, has to be enough for
    // prepare.
    ScratchArena arena(LoopRenderer::arenaBytes(64, 1) + 64, ScratchArena::Growth::Fixed);
    LoopRenderer r(loop);
    ASSERT_TRUE(r.prepare(64, 1, &arena));
    r.setSource(&loop.getSource());
    r.startLoop(6);
    std::vector<float> out(4096);
    {
        // The count is cleared before the scope opens, so it covers just the loop below:
        // rendering, tempo changes and syncLength.
        zeqtest::AllocationCounter::clear();
        zeqtest::AllocationCounter::Scope counting;
        for (std::uint32_t at = 0; at < 4096; at += 1024)
        {
            float* p = out.data() + at;
            // 1024 frames are sixteen times the prepared block of 64, so render has to work
            // through them in smaller parts.
            r.render(1024, &p, 1);
            loop.timing.tempo += 7.0f;
            loop.tempoChanged();
            r.syncLength();
        }
    }
    // Without a working counter in the build, only the allocation check is left out.
    if (zeqtest::AllocationCounter::available())
    {
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    }
    // Fewer slices now than the index the renderer holds.
    ZozuDozData data = loop.data;
    // One marker leaves two slices: the one from frame 0 and the one at the marker.
    data.markers.resize(1);
    loop.setLoopData(data, loop.timing, loop.settings);
    ASSERT_EQ(loop.slices.size(), 2u);
    float* p = out.data();
    // syncLength is not called after the rebuild, so render itself must bring a stale index back
    // into range before it reads the slice list.
    r.render(1024, &p, 1);
    EXPECT_LT(r.getNextSlice(), 2u);
    // An arena without room refuses.
    ScratchArena small(64, ScratchArena::Growth::Fixed);
    LoopRenderer tight(loop);
    // Running out of room is reported by the return value, so callers have to check it before they
    // render.
    EXPECT_FALSE(tight.prepare(4096, 2, &small));
}
