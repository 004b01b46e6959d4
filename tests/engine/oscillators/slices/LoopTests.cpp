/*
 * Checks how a Loop turns a sample into tempo, markers and playable slices, and how edits reach
 * those slices. Construction settles tempo and markers, taking the file's transients if there are
 * some and detecting onsets otherwise, and cuts the slices. After that, fields written directly
 * take effect only through the matching call, such as tempoChanged(), renderSettingsChanged() or
 * rebuild(), while setLoopData() hands over everything at once. Samples with marked transients
 * keep detection out of most tests; click trains bring it in. Expected frame counts mostly follow
 * from times at 44100 Hz.
 */
#include "engine/oscillators/slices/Loop.h"
#include "engine/oscillators/slices/OnsetDetection.h"
#include "SliceFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

using namespace zeq;
using namespace zeq::VarizoZedavor;
using slicetest::constant;
using slicetest::makeSample;
using slicetest::markedSample;

namespace
{

std::vector<std::uint32_t> starts(const Loop& loop)
{
    std::vector<std::uint32_t> s;
    for (const Slice& slice : loop.slices)
        s.push_back(slice.start);
    return s;
}

// Both positions start out equal, as for a marker nobody has moved.
ZozuDozData::Marker marker(std::int32_t kind, std::uint32_t position, float strength, bool forced = false,
                           bool excluded = false, bool removed = false)
{
    ZozuDozData::Marker m;
    m.kind = kind;
    m.position = m.detectedPosition = position;
    m.strength = strength;
    m.forced = forced;
    m.excluded = excluded;
    m.removed = removed;
    return m;
}

} // namespace

TEST(Loop, TempoComesFromTheRegionAndTheMeter)
{
    // The want fields differ from the input where beats exceed a bar: 7 beats in 4/4 must come out
    // as 1 bar and 3 beats.
    struct Row
    {
        float seconds;
        std::uint32_t bars, beats, beatsPerBar, beatUnit;
        std::uint32_t wantBars, wantBeats;
        float tempo;
    };
    // The tempo is all beats times 60 over the seconds: one 4/4 bar in 2 s gives 120, one 6/8 bar
    // in 2 s gives 180, and 1 bar and 2 beats in 3 s is 6 beats, so 120.
    for (const Row& r : {Row{2.0f, 1, 0, 4, 4, 1, 0, 120.0f}, Row{4.0f, 2, 0, 4, 4, 2, 0, 120.0f},
                         Row{2.0f, 1, 0, 6, 8, 1, 0, 180.0f}, Row{3.0f, 1, 2, 4, 4, 1, 2, 120.0f},
                         Row{2.0f, 0, 7, 4, 4, 1, 3, 210.0f}})
    {
        // The single marked transient keeps onset detection out of a test about tempo.
        auto sample = markedSample(static_cast<std::uint32_t>(r.seconds * 44100), 44100.0f, {1000}, constant(0.1f));
        sample->info.bars = r.bars;
        sample->info.beats = r.beats;
        sample->info.beatsPerBar = r.beatsPerBar;
        sample->info.beatUnit = r.beatUnit;
        Loop loop(*sample, true);
        EXPECT_EQ(loop.timing.bars, r.wantBars) << r.seconds;
        EXPECT_EQ(loop.timing.beats, r.wantBeats) << r.seconds;
        EXPECT_EQ(loop.timing.beatsPerBar, r.beatsPerBar);
        EXPECT_EQ(loop.timing.beatUnit, r.beatUnit);
        EXPECT_FLOAT_EQ(loop.timing.tempo, r.tempo) << r.seconds;
        EXPECT_FLOAT_EQ(loop.stretchRatio, 1.0f);
    }
}

// Starting from one 4/4 bar, the bars double while the tempo is under 60. 5 s gives 48, then 96
// with 2 bars; 12 s gives 20, 40, then 80 with 4 bars. Bars are never halved, so half a second
// stays at 480.
TEST(Loop, TheTempoHeuristicDoublesTheBarsUpToSixtyBeatsPerMinute)
{
    struct Row
    {
        float seconds;
        bool heuristic;
        std::uint32_t bars;
        float tempo;
    };
    for (const Row& r : {Row{2.0f, true, 1, 120.0f}, Row{5.0f, true, 2, 96.0f}, Row{12.0f, true, 4, 80.0f},
                         Row{5.0f, false, 1, 48.0f}, Row{0.5f, true, 1, 480.0f}})
    {
        auto sample = markedSample(static_cast<std::uint32_t>(r.seconds * 44100), 44100.0f, {22050}, constant(0.0f));
        Loop loop(*sample, r.heuristic);
        EXPECT_EQ(loop.timing.bars, r.bars) << r.seconds;
        EXPECT_EQ(loop.timing.beatsPerBar, 4u);
        EXPECT_EQ(loop.timing.beatUnit, 4u);
        EXPECT_FLOAT_EQ(loop.timing.tempo, r.tempo) << r.seconds;
    }
}

TEST(Loop, ARegionWithoutTempoKeepsOneBarAndEnds)
{
    // A rate of 0 and an empty sample have no tempo however many bars: setup must end.
    auto run = [](std::unique_ptr<MemorySample> sample)
    {
        // Setup runs on its own thread so that the wait below can have a limit. The sample moves
        // into the task, because the loop works on a reference to it.
        return std::async(std::launch::async,
                          [s = std::move(sample)]
                          {
                              Loop loop(*s, true);
                              return loop.timing.bars;
                          });
    };
    std::vector<std::future<std::uint32_t>> runs;
    runs.push_back(run(makeSample(1, 1000, 0.0f, constant(0.5f))));
    runs.push_back(run(makeSample(1, 0, 44100.0f, {})));
    for (auto& r : runs)
    {
        ASSERT_EQ(r.wait_for(std::chrono::minutes(2)), std::future_status::ready);
        EXPECT_EQ(r.get(), 1u);
    }
    auto empty = makeSample(1, 0, 44100.0f, {});
    Loop loop(*empty, true);
    EXPECT_TRUE(loop.slices.empty());
    EXPECT_EQ(loop.outputLength, 0u);
    // An output rate is reported even without a usable source: both the empty sample and the one
    // with a rate of 0 give 44100.
    EXPECT_EQ(loop.getOutputSampleRate(), 44100.0f);
    auto rateless = makeSample(1, 1000, 0.0f, constant(0.5f));
    Loop noRate(*rateless, true);
    EXPECT_EQ(noRate.getOutputSampleRate(), 44100.0f);
    // The sample holds 1000 frames, but without a rate they have no duration, so there is no
    // output.
    EXPECT_EQ(noRate.outputLength, 0u);
}

TEST(Loop, FileTransientsBecomeForcedMarkersWithoutDetection)
{
    // Deliberately out of order and with one position beyond the 88200 frames, to show that the
    // markers are sorted and limited to the sample.
    auto sample = markedSample(88200, 44100.0f, {30000, 1000, 200000, 60000}, constant(0.25f));
    Loop loop(*sample, true);
    EXPECT_FALSE(loop.analysed);
    EXPECT_TRUE(loop.data.useFileMarkers);
    EXPECT_TRUE(loop.data.useDetectedMarkers);
    EXPECT_TRUE(loop.data.useOtherMarkers);
    ASSERT_EQ(loop.data.markers.size(), 3u); // the one past the end is dropped
    const std::uint32_t want[] = {1000, 30000, 60000};
    for (int i = 0; i < 3; ++i)
    {
        const ZozuDozData::Marker& m = loop.data.markers[i];
        EXPECT_EQ(m.kind, ZozuDozData::fileMarker);
        EXPECT_EQ(m.position, want[i]);
        EXPECT_EQ(m.detectedPosition, want[i]);
        EXPECT_TRUE(m.forced);
        EXPECT_FALSE(m.excluded);
        EXPECT_FALSE(m.removed);
        EXPECT_EQ(m.strength, 0.75f);
    }
    // The region's start always opens a slice, so three markers make four slices.
    EXPECT_EQ(starts(loop), (std::vector<std::uint32_t>{0, 1000, 30000, 60000}));
    EXPECT_EQ(loop.slices.back().length, 88200u - 60000u);
    EXPECT_FLOAT_EQ(loop.data.sensitivity, 0.5f);
    const LoopRenderSettings defaults;
    EXPECT_EQ(loop.settings.decay, defaults.decay);
    EXPECT_TRUE(loop.settings.autoSliceExtension);
}

// Two milliseconds at 44100 Hz are 88.2 frames, hence the limit of 88; the click at frame 20 lies
// inside it.
TEST(Loop, DetectionCutsAtOnsetsAndDropsOneInTheFirstTwoMilliseconds)
{
    const float rate = 44100.0f;
    const std::vector<std::uint32_t> at{20, 11000, 22050, 33075};
    auto sample = makeSample(1, 44100, rate, slicetest::clickTrain(at, rate));
    // The analysis itself reports the first click inside the first 2 ms (88 frames).
    std::vector<float> mono(44100);
    for (std::uint32_t f = 0; f < 44100; ++f)
        sample->getSample(f, 0, mono[f]);
    const float* channels[] = {mono.data()};
    // Detection is run separately on the same audio to learn how many onsets to expect. The loop
    // must then keep all but the first.
    const auto onsets = detectOnsets(44100, 1, 44100, channels, 75.0f);
    ASSERT_FALSE(onsets.empty());
    ASSERT_LT(onsets.front().first, 88u);

    Loop loop(*sample, true);
    EXPECT_TRUE(loop.analysed);
    EXPECT_FALSE(loop.data.useFileMarkers);
    EXPECT_EQ(loop.data.markers.size(), onsets.size() - 1);
    for (const ZozuDozData::Marker& m : loop.data.markers)
    {
        EXPECT_EQ(m.kind, ZozuDozData::detectedMarker);
        EXPECT_GE(m.position, 88u);
        EXPECT_FALSE(m.forced);
    }
    // Three cuts near the later clicks, so four slices.
    ASSERT_EQ(loop.slices.size(), 4u);
    // Detection doesn't hit a click to the frame, so each cut may be off by 32 frames, about 0.7
    // ms.
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(static_cast<double>(loop.slices[i].start), static_cast<double>(at[i]), 32.0) << i;
}

TEST(Loop, MarkerRulesDecideTheCuts)
{
    auto sample = markedSample(100000, 44100.0f, {50}, constant(0.1f));
    Loop loop(*sample, true);
    // A copy is edited and handed back through setLoopData(), which cuts the slices anew each
    // time.
    ZozuDozData data = loop.data;
    data.regionStart = 0;
    data.regionEnd = 100000;
    data.markers = {marker(1, 10000, 0.2f),                    // below (1 - 0.5)^2
                    marker(1, 20000, 0.3f),                    // above
                    marker(1, 30000, 0.0f, true),              // forced
                    marker(0, 40000, 1.0f, true, false, true), // removed, though forced
                    marker(1, 50000, 0.9f, false, true),       // excluded
                    marker(2, 60000, 0.1f),                    // other kinds ignore strength
                    marker(7, 70000, 1.0f)};                   // unknown kind
    // The threshold is (1 - sensitivity) squared, here 0.25, so a strength of 0.3 cuts and 0.2
    // doesn't. The marker of unknown kind is ignored even at full strength.
    data.sensitivity = 0.5f;
    loop.setLoopData(data, loop.timing, loop.settings);
    EXPECT_EQ(starts(loop), (std::vector<std::uint32_t>{0, 20000, 30000, 60000}));
    // The threshold falls to 0, so the marker of strength 0.2 cuts too. The removed and excluded
    // ones still don't.
    data.sensitivity = 1.0f;
    loop.setLoopData(data, loop.timing, loop.settings);
    EXPECT_EQ(starts(loop), (std::vector<std::uint32_t>{0, 10000, 20000, 30000, 60000}));
    // The threshold rises to 1 and the other kinds are switched off, which leaves the forced
    // marker as the only cut.
    data.sensitivity = 0.0f;
    data.useOtherMarkers = false;
    loop.setLoopData(data, loop.timing, loop.settings);
    EXPECT_EQ(starts(loop), (std::vector<std::uint32_t>{0, 30000}));
    // A region cuts the walk: only markers inside it, the slices within it.
    data.sensitivity = 1.0f;
    data.useOtherMarkers = true;
    data.regionStart = 15000;
    data.regionEnd = 55000;
    loop.setLoopData(data, loop.timing, loop.settings);
    EXPECT_EQ(starts(loop), (std::vector<std::uint32_t>{15000, 20000, 30000}));
    // The last slice ends with the region, not with the sample: 55000 - 30000.
    EXPECT_EQ(loop.slices.back().length, 25000u);
}

TEST(Loop, OutputLengthAndPositionsFollowTheStretch)
{
    auto sample = markedSample(88200, 44100.0f, {11025, 44100, 66150}, constant(0.2f));
    Loop loop(*sample, true);
    ASSERT_FLOAT_EQ(loop.timing.tempo, 120.0f);
    EXPECT_FLOAT_EQ(loop.stretchRatio, 1.0f);
    EXPECT_EQ(loop.outputLength, 88200u);
    for (const Slice& s : loop.slices)
        EXPECT_EQ(s.outputPosition, s.start);
    // Copied, because the changes below recompute the loop's slices in place.
    std::vector<Slice> before = loop.slices;

    // Writing the tempo alone changes nothing yet; tempoChanged() works out stretch, length and
    // positions. Half the tempo means twice the length.
    loop.timing.tempo = 60.0f;
    loop.tempoChanged();
    EXPECT_FLOAT_EQ(loop.stretchRatio, 2.0f);
    EXPECT_EQ(loop.outputLength, 176400u);
    for (std::size_t i = 0; i < loop.slices.size(); ++i)
    {
        const Slice& s = loop.slices[i];
        EXPECT_EQ(s.start, before[i].start);
        EXPECT_EQ(s.length, before[i].length);
        EXPECT_EQ(s.activeEnd, before[i].activeEnd);
        // The last source frame maps to the last output frame, so the factor is slightly above 2:
        // frame 44100 lands at 88200.500006 and rounds to 88201, not 88200.
        const double t = static_cast<double>(s.start) / 88199.0 * 176399.0;
        EXPECT_EQ(s.outputPosition, static_cast<std::uint32_t>(std::round(t))) << i;
        EXPECT_GT(s.gateBody + s.gateIn + s.gateOut, before[i].gateBody + before[i].gateIn + before[i].gateOut);
    }
    // An output rate twice the source's doubles the frames again.
    loop.setOutputSampleRate(88200.0f);
    // Four seconds at 88200 Hz. The ratio of 0.5 is the number of source frames read per output
    // frame.
    EXPECT_EQ(loop.outputLength, 352800u);
    EXPECT_FLOAT_EQ(static_cast<float>(loop.slices[0].ratio), 0.5f);
    // A tempo of 0 leaves no length; the slices keep their places.
    loop.timing.tempo = 0.0f;
    loop.tempoChanged();
    EXPECT_EQ(loop.outputLength, 0u);
    EXPECT_EQ(loop.slices[1].start, before[1].start);
}

TEST(Loop, ActiveEndMarksWhereASliceStopsSounding)
{
    // Slice 0: loud for 2000 frames, then quiet; slice 1: 800 frames (under 20 ms); slice 2: even.
    const auto value = [](std::uint32_t, std::uint32_t f)
    {
        if (f < 2000)
            return 0.8f;
        if (f < 10000)
            return 0.01f;
        return 0.3f;
    };
    auto sample = markedSample(20000, 44100.0f, {10000, 10800}, value);
    Loop loop(*sample, true);
    ASSERT_EQ(loop.slices.size(), 3u);
    // The last loud frame. A slice under 20 ms (882 frames) and one of even level both report
    // their own start instead.
    EXPECT_EQ(loop.slices[0].activeEnd, 1999u);
    EXPECT_EQ(loop.slices[1].activeEnd, loop.slices[1].start);
    EXPECT_EQ(loop.slices[2].activeEnd, loop.slices[2].start);
    EXPECT_EQ(findActiveEnd(0, 20000, loop.getSource()), 1999u);
    // The result is a position in the sample, not an offset into the range searched.
    EXPECT_EQ(findActiveEnd(12000, 8000, loop.getSource()), 12000u);
    // With the automatic extension a slice loops from its active end.
    EXPECT_EQ(loop.slices[0].loopStart, 1999u);
    // The loop start, by contrast, counts from the slice's own start: slice 1 begins at frame
    // 10000 and gets 0.
    EXPECT_EQ(loop.slices[1].loopStart, 0u);
    loop.settings.autoSliceExtension = false;
    loop.settings.extensionTime = 0.25f;
    loop.renderSettingsChanged();
    // With the automatic extension off, the last quarter of the slice loops: 10000 * 0.75 = 7500,
    // and 800 * 0.75 = 600 for slice 1.
    EXPECT_EQ(loop.slices[0].loopStart, 7500u);
    EXPECT_EQ(loop.slices[1].loopStart, 600u);
    EXPECT_EQ(loop.slices[0].crossfade, 221u); // 5 ms
}

TEST(Loop, SliceGatesAtThreeStretches)
{
    struct Row
    {
        float stretch;
        std::uint32_t in, body, out;
    };
    // A 100 ms slice: fade-in 0.2 ms, fade-out 4 ms, 100 ms in all at stretch 1; 200 ms with a
    // 104 ms fade-out at 2; cut at 51.5 ms with a 1.5 ms fade-out at 0.5.
    for (const Row& r : {Row{1.0f, 9, 4410 - 176 - 9, 176}, Row{2.0f, 9, 8820 - 4586 - 9, 4586},
                         Row{0.5f, 9, 2271 - 66 - 9, 66}, Row{0.0f, 9, 0, 66}})
    {
        const SliceGate g = computeSliceGate(0.0f, 4410, 44100.0f, 44100.0f, r.stretch, 1.0f);
        EXPECT_EQ(g.in, r.in) << r.stretch;
        EXPECT_EQ(g.body, r.body) << r.stretch;
        EXPECT_EQ(g.out, r.out) << r.stretch;
    }
    // The same through a loop's tempo.
    auto sample = markedSample(88200, 44100.0f, {4410}, constant(0.2f));
    Loop loop(*sample, true);
    // The marker at 4410 makes slice 0 the same 100 ms. From 1 to 2 the body stays at 4225 and
    // only the fade-out grows. The stretch of 0 is left out, since the tempo is found by dividing
    // by it.
    for (const Row& r : {Row{1.0f, 9, 4225, 176}, Row{2.0f, 9, 4225, 4586}, Row{0.5f, 9, 2196, 66}})
    {
        // The source is 120 beats per minute, so a tempo of 60 gives a stretch of 2 and one of 240
        // a stretch of 0.5.
        loop.timing.tempo = 120.0f / r.stretch;
        loop.tempoChanged();
        EXPECT_EQ(loop.slices[0].gateIn, r.in) << r.stretch;
        EXPECT_EQ(loop.slices[0].gateBody, r.body) << r.stretch;
        EXPECT_EQ(loop.slices[0].gateOut, r.out) << r.stretch;
    }
}

TEST(Loop, LoopDataAndSettingsRecomputeTheSlices)
{
    auto sample = markedSample(44100, 44100.0f, {22050}, constant(0.2f));
    Loop loop(*sample, true);
    loop.settings.attack = 0.01f;
    loop.settings.hold = 0.02f;
    loop.settings.decay = 0.1f;
    loop.settings.sustain = 0.5f;
    loop.settings.envelopeEnabled = true;
    loop.settings.transpose = 12.0f;
    loop.settings.sliceExtension = 0.0f;
    // One call applies all the settings written above.
    loop.renderSettingsChanged();
    const Slice& s = loop.slices[0];
    // Envelope times are seconds times the output rate: 0.01 * 44100 = 441.
    EXPECT_EQ(s.attackFrames, 441u);
    EXPECT_EQ(s.holdFrames, 882u);
    EXPECT_EQ(s.decayFrames, 4410u);
    EXPECT_EQ(s.sustain, 0.5f);
    EXPECT_TRUE(s.envelopeEnabled);
    // Twelve semitones double the ratio. In the next check twelve down halve it, while a source
    // rate of twice the output rate doubles it again, which makes 1.
    EXPECT_DOUBLE_EQ(s.ratio, 2.0);
    EXPECT_DOUBLE_EQ(slicePlaybackRatio(-12.0f, 44100.0f, 22050.0f), 1.0);
    // Transposed up an octave and not lengthened, a slice sounds half as long.
    EXPECT_EQ(s.gateIn + s.gateBody + s.gateOut, 11025u);
}

TEST(Loop, ReanalysisKeepsOtherMarkersAndLeavesTheSlicesUntilARebuild)
{
    const float rate = 44100.0f;
    auto sample = makeSample(1, 44100, rate, slicetest::clickTrain({11000, 22050, 33075}, rate));
    Loop loop(*sample, true);
    ASSERT_TRUE(loop.analysed);
    const std::size_t detected = loop.data.markers.size();
    ASSERT_GE(detected, 3u);
    ZozuDozData data = loop.data;
    // Appended behind the detected markers and so out of order, which the slice count depends on
    // further down.
    data.markers.push_back(marker(2, 5000, 1.0f));
    data.markers.push_back(marker(0, 40000, 0.75f, true));
    loop.setLoopData(data, loop.timing, loop.settings);
    const std::size_t slicesBefore = loop.slices.size();
    loop.reanalyse(false); // analysed already: nothing
    EXPECT_EQ(loop.data.markers.size(), detected + 2);
    // Moves a detected marker by hand. The forced reanalysis replaces detected markers, so this
    // position must be gone afterwards, while the two added ones stay.
    loop.data.markers[0].position = 123;
    loop.reanalyse(true);
    ASSERT_EQ(loop.data.markers.size(), detected + 2);
    for (std::size_t i = 1; i < loop.data.markers.size(); ++i)
        EXPECT_LE(loop.data.markers[i - 1].position, loop.data.markers[i].position);
    int others = 0;
    for (const ZozuDozData::Marker& m : loop.data.markers)
    {
        EXPECT_NE(m.position, 123u);
        others += m.kind != ZozuDozData::detectedMarker ? 1 : 0;
    }
    EXPECT_EQ(others, 2);
    EXPECT_EQ(loop.slices.size(), slicesBefore);
    // Unsorted, the marker at 5000 came after a later cut and was skipped; sorted, it cuts.
    loop.rebuild();
    EXPECT_EQ(loop.slices.size(), slicesBefore + 1);
    EXPECT_EQ(loop.slices[1].start, 5000u);
    // A new detection window detects again, and a whole reanalysis resets the region.
    loop.data.regionStart = 1000;
    // The test also moves the region's start, so that the reset done by reanalyseAndRebuild() can
    // be seen: the region again covers all 44100 frames.
    loop.setDetectionWindow(40.0f);
    EXPECT_EQ(loop.detectionWindow, 40.0f);
    loop.reanalyseAndRebuild();
    EXPECT_EQ(loop.data.regionStart, 0u);
    EXPECT_EQ(loop.data.regionEnd, 44100u);
}
