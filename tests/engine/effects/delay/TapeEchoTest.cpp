/*
 * Tests the tape echo from its registered parameters down to single slots of its tape. Most tests
 * follow one path: an element is created and given its values, a BenchRig prepares it for a rate,
 * channel count and block size, and rendered noise or an impulse is then compared with numbers
 * worked out by hand. The state behind the element is read directly where the output alone would
 * not show the cause, as with head spacing, erased slots or the convolution engine. Values set
 * after the rig exists are followed by a render before the state is examined. The later tests run
 * voice states placed in an arena, which have to leave the rig before they are destroyed.
 */
#include "engine/effects/delay/TapeEcho.h"

#include "support/AllocationCounter.h"
#include "support/effectbench/EffectBench.h"
#include "tests/support/TempFolder.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/FloatWav.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked and the pointer is dereferenced at once, so the element must be a tape
// echo that already has its shared state; the tests call this after building the rig.
TapeEcho::State& stateOf(ProcessingElement& e)
{
    return static_cast<TapeEcho::State&>(*e.getProcessingSharedState());
}

TapeEcho& echoOf(BasicProcessingElement& e)
{
    return static_cast<TapeEcho&>(e);
}

// Values go in before any rig exists, so the first preparation already lays the heads from them.
// The result is null if the effect cannot be created.
std::unique_ptr<BasicProcessingElement> tapeEcho(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("TapeEcho");
    if (e)
        applyValues(*e, values);
    return e;
}

// Head i trails the record head by this many slots (mod the tape length).
float spacingOf(const TapeEcho::State& s, int head)
{
    const auto n = static_cast<float>(s.tape.size());
    float d = s.recordPosition - s.heads[static_cast<std::size_t>(head)];
    // The tape is a ring, so a record head that has wrapped lies at a lower index than the head
    // behind it. With 33610 slots, a record position of 100 and a head at 27710, the difference of
    // -27610 becomes 6000 slots, or 0.125 s at 48000 Hz.
    if (d < 0.0f)
        d += n;
    return d;
}

Channels impulse(unsigned frames, float height)
{
    Channels c(1, std::vector<float>(frames, 0.0f));
    // Needs at least one frame, as the first sample is written without a check.
    c[0][0] = height;
    return c;
}

// Compares magnitudes, so a negative echo counts as well. The strict comparison keeps the earliest
// of equal peaks, and a silent signal gives back the starting index.
std::size_t peakIndex(const std::vector<float>& v, std::size_t from = 0)
{
    std::size_t best = from;
    for (std::size_t i = from; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}

const ParameterDescription<float>& floatDescription(unsigned id)
{
    return ParameterRegistry::instance().findFloat(id);
}

TEST(TapeEcho, ParameterTable)
{
    auto e = tapeEcho();
    ASSERT_TRUE(e);
    EXPECT_EQ(std::string(e->getDisplayType().toStdString()), "Tape Echo");

    struct Row
    {
        unsigned id;
        const char* name;
        float defaultValue, low, high;
        ParameterUnit unit;
        const char* display;
    };
    const Row rows[] = {
        {TapeEcho::speedId(), "Speed", 2.0f, 1.0f, 3.0f, NormalizedPercent, "Repeat Rate"},
        {TapeEcho::feedbackId(), "Feedback", 0.5f, 0.0f, 2.0f, NormalizedPercent, "Intensity"},
        {TapeEcho::bassId(), "Bass", 0.0f, -10.0f, 10.0f, NoUnit, "Bass"},
        {TapeEcho::trebleId(), "Treble", 0.0f, -10.0f, 10.0f, NoUnit, "Treble"},
        {TapeEcho::delayId(0), "Delay1", 0.165f, 0.05f, 0.5f, SyncSeconds, "Delay 1"},
        {TapeEcho::delayId(1), "Delay2", 0.324f, 0.05f, 0.5f, SyncSeconds, "Delay 2"},
        {TapeEcho::delayId(2), "Delay3", 0.487f, 0.05f, 0.5f, SyncSeconds, "Delay 3"},
        {TapeEcho::mixId(), "Mix", 0.5f, 0.0f, 1.0f, NormalizedPercent, "Mix"},
        {TapeEcho::reverbGainId(), "ReverbGain", 1.0f, 0.0f, 1.0f, NormalizedPercent, "ReverbGain"},
        {TapeEcho::noiseLevelId(), "NoiseLevel", 1e-4f, 0.0f, 0.001f, Gain, "Noise floor"},
    };
    for (const Row& r : rows)
    {
        const ParameterDescription<float>& d = floatDescription(r.id);
        EXPECT_EQ(d.name.toStdString(), r.name);
        EXPECT_EQ(d.displayName.toStdString(), r.display) << r.name;
        EXPECT_EQ(d.defaultValue, r.defaultValue) << r.name;
        EXPECT_EQ(d.minimum, r.low) << r.name;
        EXPECT_EQ(d.maximum, r.high) << r.name;
        EXPECT_EQ(d.unit, r.unit) << r.name;
        EXPECT_EQ(d.modulationResolution, 32) << r.name;
        // The unit alone marks the three delays; the display option, smoothing and mapper checks
        // below all hang on it.
        const bool delay = r.unit == SyncSeconds;
        EXPECT_EQ(d.displayOption, delay ? 7 : 0) << r.name;
        EXPECT_EQ(d.smoothed, !delay) << r.name; // the heads are re-laid, not glided
        // A failed dynamic_cast gives null, so one line demands the mapper on the delays and its
        // absence on the rest.
        EXPECT_EQ(dynamic_cast<const SyncLogMapper*>(d.mapper.get()) != nullptr, delay) << r.name;
    }

    const auto& mode = ParameterRegistry::instance().findInt(TapeEcho::modeId());
    EXPECT_EQ(mode.defaultValue, 1);
    EXPECT_EQ(mode.minimum, 1);
    EXPECT_EQ(mode.maximum, 12);
    const char* texts[] = {"Head 1",
                           "Head 2",
                           "Head 3",
                           "Head 2 and 3",
                           "Head 1 with reverb",
                           "Head 2 with reverb",
                           "Head 3 with reverb",
                           "Head 1 and 2 with reverb",
                           "Head 2 and 3 with reverb",
                           "Head 1 and 3 with reverb",
                           "Head 1, 2 & 3 with reverb",
                           "Reverb only"};
    // Modes count from 1 and the texts from 0, hence the shift by one.
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(mode.valueToText(e.get(), m).toStdString(), texts[m - 1]) << m;

    const auto& stop = ParameterRegistry::instance().findBool(TapeEcho::tapeStopId());
    EXPECT_EQ(stop.name.toStdString(), "TapeStop");
    EXPECT_EQ(stop.displayName.toStdString(), "Tape Stop");

    // Registered in the local order but for the noise floor, which comes before the tape stop.
    const unsigned registered[] = {TapeEcho::speedId(),   TapeEcho::feedbackId(),   TapeEcho::modeId(),
                                   TapeEcho::bassId(),    TapeEcho::trebleId(),     TapeEcho::delayId(0),
                                   TapeEcho::delayId(1),  TapeEcho::delayId(2),     TapeEcho::mixId(),
                                   TapeEcho::reverbGainId(), TapeEcho::noiseLevelId(), TapeEcho::tapeStopId()};
    // Consecutive ids pin the registration order: a parameter inserted between two of these breaks
    // the chain at its place.
    for (std::size_t i = 1; i < std::size(registered); ++i)
        EXPECT_EQ(registered[i], registered[i - 1] + 1) << i;
}

TEST(TapeEcho, HeadWeightsOfEveryMode)
{
    struct Row
    {
        int mode;
        float w1, w2, w3;
        bool reverb;
    };
    // The float nearest to one third, so the weights of mode 11 can be compared exactly.
    const float third = 0.33333334f;
    // The chosen heads share a total weight of 1, so two heads get 0.5 each. Mode 12 has reverb
    // but no head, and 0 and 13 lie just outside the range and must give neither.
    const Row rows[] = {{1, 1, 0, 0, false},     {2, 0, 1, 0, false},     {3, 0, 0, 1, false},
                        {4, 0, 0.5f, 0.5f, false}, {5, 1, 0, 0, true},     {6, 0, 1, 0, true},
                        {7, 0, 0, 1, true},       {8, 0.5f, 0.5f, 0, true}, {9, 0, 0.5f, 0.5f, true},
                        {10, 0.5f, 0, 0.5f, true}, {11, third, third, third, true}, {12, 0, 0, 0, true},
                        {0, 0, 0, 0, false},      {13, 0, 0, 0, false}};
    for (const Row& r : rows)
    {
        const std::array<float, 3> w = TapeEcho::headWeights(r.mode);
        EXPECT_EQ(w[0], r.w1) << r.mode;
        EXPECT_EQ(w[1], r.w2) << r.mode;
        EXPECT_EQ(w[2], r.w3) << r.mode;
        EXPECT_EQ(TapeEcho::modeHasReverb(r.mode), r.reverb) << r.mode;
    }
}

// A new element holds its State's Mix of 1; read from XML without the attribute it takes the
// registered 0.5.
TEST(TapeEcho, NewElementKeepsItsStateValuesAndXmlTakesTheDefaults)
{
    auto made = tapeEcho();
    ASSERT_TRUE(made);
    EXPECT_EQ(*readValue(*made, "Mix"), 1.0);
    // The XML names the element but carries no parameter attributes, so what is read back
    // afterwards comes from the defaults applied by loading.
    auto read = tapeEcho();
    const std::string text = "<ZEQ4><TapeEcho Name=\"e\"/></ZEQ4>";
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(*read, std::vector<char>(text.begin(), text.end()), load));
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*read, "Mix")), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*read, "Delay3")), 0.487f);
    EXPECT_EQ(*readValue(*read, "Mode"), 1.0);
}

// The first echo of an impulse arrives after Delay / Speed on the head the mode selects.
TEST(TapeEcho, EchoArrivalsPerHead)
{
    // These repeat the registered defaults, since the elements below are made without setting any
    // delay.
    const float delays[3] = {0.165f, 0.324f, 0.487f};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float speed : {2.0f, 1.0f})
            for (int head = 0; head < 3; ++head)
            {
                // Without feedback there is a single echo per head, and without the noise floor
                // the stretch before it can be held to silence.
                auto e = tapeEcho({{"Mode", head + 1}, {"Speed", speed}, {"Feedback", 0}, {"NoiseLevel", 0}, {"Mix", 1}});
                ASSERT_TRUE(e);
                BenchRig rig(*e, rate, 1, 512);
                // For the first head at speed 2 and 48000 Hz this is 0.165 / 2 x 48000 = 3960
                // frames. The render then lasts 6752 frames, and the first 3920 must be silent.
                const double expected = double(delays[head]) / speed * rate;
                const auto frames = static_cast<unsigned>(expected * 1.2) + 2000;
                const Channels out = rig.render(impulse(frames, 0.5f), {});
                const std::size_t early = static_cast<std::size_t>(expected * 0.99);
                float before = 0.0f;
                for (std::size_t i = 0; i < early; ++i)
                    before = std::max(before, std::fabs(out[0][i]));
                const std::size_t peak = peakIndex(out[0]);
                EXPECT_LT(before, 1e-6f) << rate << " " << speed << " " << head;
                // Without this check a silent output would only show up as a peak at index 0.
                EXPECT_GT(std::fabs(out[0][peak]), 0.01f) << rate << " " << speed << " " << head;
                // Wow and flutter move the speed by half a percent at most.
                EXPECT_NEAR(double(peak), expected + 0.001 * rate, expected * 0.01 + 0.002 * rate)
                    << rate << " " << speed << " " << head;
                std::printf("rate %.0f speed %.0f head %d: echo at %zu, expected %.0f\n", rate, speed, head + 1,
                            peak, expected);
            }
}

TEST(TapeEcho, TailFromTheStoredDelays)
{
    struct Row
    {
        float feedback;
        std::int32_t frames;
    };
    // 48000 + trunc(-5 x 0.487 x 48000 / log10 0.5) = 48000 + 388266.
    const Row rows[] = {{0.0f, 48000}, {0.5f, 436266}, {1.0f, -1}, {1.5f, -1}};
    // The rule is one second plus the time the longest delay needs to fall by five decades. With
    // no feedback only the second remains, and from a feedback of 1 on there is no end, reported
    // as -1. The same -1 stands for an element that is not prepared yet, so it is checked before
    // the rig is built.
    for (const Row& r : rows)
    {
        auto e = tapeEcho({{"Feedback", r.feedback}});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->getTailLength(), -1) << "not prepared";
        BenchRig rig(*e, 48000.0f, 2, 64);
        EXPECT_EQ(e->getTailLength(), r.frames) << r.feedback;
    }
    // The values as stored: synchronised beats are not converted.
    auto e = tapeEcho({{"Feedback", 0.5f}, {"Delay3", 0.2f}, {"Delay1", 0.4f}});
    BenchRig rig(*e, 48000.0f, 1, 64);
    // Delay1 is now the longest, which shows that the maximum is used and not simply the third
    // head: 48000 + 318905 = 366905 frames.
    EXPECT_EQ(e->getTailLength(), 48000 + static_cast<std::int32_t>(std::trunc(-5.0 * double(0.4f) * 48000.0 / std::log10(0.5))));
}

TEST(TapeEcho, SyncSnapsToBeatsAndBackAndTheRenderingStateFollows)
{
    auto e = tapeEcho();
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 1, 256);
    // The element learns the tempo while rendering, so a block has to run at 120 BPM before the
    // switch to beats can convert with it.
    rig.context.transport.tempo = 120.0f;
    rig.render(benchNoise(1, 512, 3), {});
    TapeEcho& echo = echoOf(*e);
    EXPECT_EQ(echo.getLastTempo(), 120.0f);

    applyValues(*e, {{"SyncToHost", 1}});
    EXPECT_TRUE(echo.isSynced());
    // 0.33, 0.648 and 0.974 beats snap down to 1/4, 1/2 and 3/4.
    EXPECT_EQ(*readValue(*e, "Delay1"), 0.25);
    EXPECT_EQ(*readValue(*e, "Delay2"), 0.5);
    EXPECT_EQ(*readValue(*e, "Delay3"), 0.75);
    // The switch changed the element's values; this render lets the state take them over and lay
    // its heads again.
    rig.render(benchNoise(1, 256, 4), {});
    // The reference is kept through the later renders and switches, so it relies on the same state
    // staying in use.
    TapeEcho::State& s = stateOf(*e);
    EXPECT_EQ(s.delays[0], 0.25f);
    EXPECT_EQ(s.delays[2], 0.75f);
    // Beats at 120 BPM: 0.125 s, 0.25 s, and 0.375 s.
    EXPECT_NEAR(spacingOf(s, 0), 0.125f * 48000.0f, 0.5f);
    EXPECT_NEAR(spacingOf(s, 1), 0.25f * 48000.0f, 0.5f);
    EXPECT_NEAR(spacingOf(s, 2), 0.375f * 48000.0f, 0.5f);

    // A length in beats beyond the tape is laid at the longest spacing and clamped on the way back.
    applyValues(*e, {{"Delay3", 2.0}});
    // Two beats at 120 BPM are 1 s, twice the longest spacing, so the head is laid at 24000 slots.
    rig.render(benchNoise(1, 64, 5), {});
    EXPECT_NEAR(spacingOf(s, 2), 0.5f * 48000.0f, 0.5f);
    // Going back multiplies by 60 / 120: 0.25 beats become 0.125 s, while Delay3 would be 1 s and
    // is held at 0.5 s.
    applyValues(*e, {{"SyncToHost", 0}});
    EXPECT_FALSE(echo.isSynced());
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*e, "Delay1")), 0.125f);
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*e, "Delay2")), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*e, "Delay3")), 0.5f);
    rig.render(benchNoise(1, 64, 6), {});
    EXPECT_FLOAT_EQ(s.delays[0], 0.125f);
    EXPECT_NEAR(spacingOf(s, 0), 0.125f * 48000.0f, 0.5f);
    EXPECT_NEAR(spacingOf(s, 2), 0.5f * 48000.0f, 0.5f);

    // Switching to the value it has changes nothing.
    applyValues(*e, {{"SyncToHost", 0}});
    // A second conversion would take the 0.125 s for beats and turn it into 0.0625 s.
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*e, "Delay1")), 0.125f);
}

int usedSlots(const TapeEcho::State& s)
{
    // Counts slots that are not exactly zero, so an erased slot must hold a true 0 and not just a
    // small value.
    return static_cast<int>(std::count_if(s.tape.begin(), s.tape.end(), [](float v) { return v != 0.0f; }));
}

TEST(TapeEcho, ATempoChangeWhileSynchronisedErasesTheTape)
{
    for (bool synced : {false, true})
    {
        auto e = tapeEcho({{"SyncToHost", synced ? 1 : 0}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 1, 256);
        rig.context.transport.tempo = 120.0f;
        rig.render(benchNoise(1, 4096, 7), {});
        const TapeEcho::State& s = stateOf(*e);
        EXPECT_GT(usedSlots(s), 2000);
        rig.context.transport.tempo = 90.0f;
        // One frame is enough for the element to see the new tempo, and it records so little that
        // an erased tape still counts as nearly empty.
        rig.render(benchNoise(1, 1, 8), {});
        EXPECT_EQ(echoOf(*e).getLastTempo(), 90.0f);
        if (synced)
        {
            // Only what the record head laid down in the one frame since.
            EXPECT_LE(usedSlots(s), 4);
            // Delay1 stays at a quarter beat while the tempo falls, so its spacing grows from 6000
            // slots to 0.25 x 60 / 90 x 48000 = 8000.
            EXPECT_NEAR(spacingOf(s, 0), 0.25f * 60.0f / 90.0f * 48000.0f, 0.5f);
        }
        else
            EXPECT_GT(usedSlots(s), 2000);
    }
}

TEST(TapeEcho, DelaysAreClampedWhenTheHeadsAreLaid)
{
    // One value of each kind: not a number and too short both end at 0.05 s (2205 slots at 44100
    // Hz), too long ends at 0.5 s (22050 slots). A NaN fails every ordered comparison, so it needs
    // its own expectation.
    auto e = tapeEcho({{"Delay1", std::nan("")}, {"Delay2", 0.01}, {"Delay3", 0.9}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 64);
    const TapeEcho::State& s = stateOf(*e);
    EXPECT_NEAR(spacingOf(s, 0), 0.05f * 44100.0f, 0.01f);
    EXPECT_NEAR(spacingOf(s, 1), 0.05f * 44100.0f, 0.01f);
    EXPECT_NEAR(spacingOf(s, 2), 0.5f * 44100.0f, 0.01f);
    // 0.7 s of tape rounded up plus 10 slots, which is 30880 here and leaves room beyond the
    // longest head spacing.
    EXPECT_EQ(s.tape.size(), static_cast<std::size_t>(std::ceil(0.7 * 44100.0)) + 10);
    const Channels out = rig.render(benchNoise(1, 30000, 9), {});
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
}

TEST(TapeEcho, MixZeroLeavesTheInputUnchanged)
{
    for (int mode : {1, 4, 11, 12})
    {
        auto e = tapeEcho({{"Mix", 0}, {"Mode", mode}, {"Feedback", 0.9}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 2, 128);
        const Channels in = benchNoise(2, 20000, 11);
        // The comparison is exact, so neither the echoes nor the reverb send may leave a trace,
        // and the dry signal may not be scaled. 20000 frames are long enough for the first head's
        // echo to have come in.
        EXPECT_EQ(rig.render(in, {}), in) << mode;
    }
}

// Before the first echo arrives the output is what the send adds: nothing in modes 1 to 4,
// 0.3 x sqrt(Mix) x ReverbGain x the mono input in the others (no response, so unconvolved).
TEST(TapeEcho, OnlyTheReverbModesAddTheSend)
{
    for (int mode = 1; mode <= 12; ++mode)
    {
        // Setting all three delays to 0.3 s keeps every head quiet for the 6000 frames compared,
        // so whatever is heard must be the send.
        auto e = tapeEcho({{"Mode", mode}, {"Mix", 1}, {"ReverbGain", 0.5}, {"Delay1", 0.3}, {"Delay2", 0.3}, {"Delay3", 0.3}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 2, 256);
        const Channels in = benchNoise(2, 6000, 12);
        const Channels out = rig.render(in, {});
        // With Mix at 1 the root is 1, leaving 0.3 x 0.5 = 0.15.
        const float gain = TapeEcho::modeHasReverb(mode) ? 0.3f * 0.5f : 0.0f;
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < 6000; ++i)
            {
                // Two channels are summed and scaled by 1 / sqrt(2), so 0.5 on both sides gives
                // 0.707 and an output of about 0.106.
                const float mono = (in[0][i] + in[1][i]) * (1.0f / std::sqrt(2.0f));
                ASSERT_NEAR(out[c][i], gain * mono, 1e-6f) << mode << " " << c << " " << i;
            }
    }
    // Reverb only: no head is heard, long after the echoes would have come.
    auto e = tapeEcho({{"Mode", 12}, {"Mix", 1}, {"ReverbGain", 0}, {"Feedback", 0.8}});
    // The send is muted by a ReverbGain of 0, so any sample other than zero in these two seconds
    // would have to come from a head.
    BenchRig rig(*e, 48000.0f, 1, 256);
    const Channels out = rig.render(benchNoise(1, 96000, 13), {});
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(TapeEcho, TwoInstancesRenderAlike)
{
    auto a = tapeEcho({{"Mode", 11}, {"Feedback", 0.7}, {"Bass", 4}, {"Treble", -3}});
    auto b = tapeEcho({{"Mode", 11}, {"Feedback", 0.7}, {"Bass", 4}, {"Treble", -3}});
    // Exact equality also requires both states' random generators to start from the same point, so
    // a seed that differs per instance would fail here.
    BenchRig ra(*a, 44100.0f, 2, 300), rb(*b, 44100.0f, 2, 300);
    const Channels in = benchNoise(2, 50000, 14);
    const Channels outA = ra.render(in, {});
    EXPECT_EQ(outA, rb.render(in, {}));
    // Two elements that merely passed the input through would agree as well, so the output must
    // differ from it.
    EXPECT_NE(outA, in);
}

// A clone copies the tape and the generator, and shares the convolution engine until prepared.
TEST(TapeEcho, ACloneCopiesTapeAndGenerator)
{
    auto e = tapeEcho();
    BenchRig rig(*e, 48000.0f, 1, 128);
    rig.render(benchNoise(1, 5000, 15), {});
    TapeEcho::State& s = stateOf(*e);
    ScratchArena arena(1 << 20);
    auto* copy = static_cast<TapeEcho::State*>(s.clone(arena));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tape, s.tape);
    // Equal contents in separate storage: what one state records later must not appear on the
    // other's tape.
    EXPECT_NE(copy->tape.data(), s.tape.data());
    EXPECT_EQ(copy->reverb.getEngine(), s.reverb.getEngine());
    EXPECT_EQ(copy->heads, s.heads);
    // Draws from a copy, so the generator inside the original state does not advance.
    MersenneTwister original = s.random;
    EXPECT_EQ(copy->random.next(), original.next());
    // The clone lives in the arena's memory, so it is ended through this call and not with delete.
    ElementState::destroyInArena(copy);
}

// A resource volume of its own holding the stage's response: energy 4, a delay of 3 samples (unit
// energy once normalised). Mounted while it lives.
class ResponseVolume
{
public:
    ResponseVolume()
    {
        VFSHolder& vfs = *VFSHolder::instance();
        vfs.mountDrives();
        folder = zeq::test::makeUniqueTempFolder("zeq-tapeecho");
        EXPECT_TRUE(folder.isDirectory());
        const juce::File file = folder.getChildFile("resource/irs/TapeEcho")
                                    .getChildFile("Roland - RE-201 Space Echo - Model A.wav");
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        // The energy is 2 squared, so normalising divides by 2 and leaves a single 1 at index 3.
        const std::vector<float> response = {0.0f, 0.0f, 0.0f, 2.0f};
        EXPECT_TRUE(zeqtest::writeSoundFile(file.getFullPathName().toStdString(), 1, response, 48000));
        // A volume already mounted under this name could answer the lookup in place of the
        // temporary folder.
        EXPECT_EQ(vfs.findVolumeByName(String("Resource")), nullptr) << "the test mounts a resource volume of its own";
        link = new Favorite(String("Resource"), Path(folder.getFullPathName().toRawUTF8()));
        EXPECT_TRUE(vfs.mount(link));
    }
    ~ResponseVolume()
    {
        // Unmounted before the folder goes, so the volume does not point at deleted files.
        VFSHolder::instance()->unmount(link);
        folder.deleteRecursively();
    }
    // A copy would unmount the same link and delete the same folder a second time.
    ResponseVolume(const ResponseVolume&) = delete;
    ResponseVolume& operator=(const ResponseVolume&) = delete;

private:
    juce::File folder;
    Favorite* link = nullptr;
};

// The stage reads its response from the resource volume when a State is prepared.
TEST(TapeEcho, ImpulseResponseStageWithAndWithoutAResponse)
{
    // Builds a new element on each call, because the response is looked up when the rig prepares
    // the state; what is mounted at that moment decides the result.
    const auto render = [](const char* label)
    {
        auto e = tapeEcho({{"Mode", 12}, {"Mix", 1}, {"ReverbGain", 1}});
        BenchRig rig(*e, 48000.0f, 1, 256);
        const bool hasEngine = stateOf(*e).reverb.getEngine() != nullptr;
        const Channels out = rig.render(impulse(2000, 1.0f), {});
        std::printf("%s: engine %d\n", label, hasEngine ? 1 : 0);
        return std::make_pair(hasEngine, out[0]);
    };

    // Without a file: the send passes unconvolved.
    const auto without = render("without a response");
    EXPECT_FALSE(without.first);
    // A single channel is not scaled by the mono sum, so the impulse of 1 leaves as 0.3 in the
    // same frame.
    EXPECT_NEAR(without.second[0], 0.3f, 1e-6f);
    for (std::size_t i = 1; i < without.second.size(); ++i)
        ASSERT_EQ(without.second[i], 0.0f) << i;

    // Declared outside the block so the result outlives the volume, which is unmounted at the
    // closing brace.
    std::pair<bool, std::vector<float>> with;
    {
        ResponseVolume volume;
        with = render("with a response");
    }
    EXPECT_TRUE(with.first);
    // The response only delays by three samples at unit energy, so the 0.3 moves from index 0 to
    // index 3.
    for (std::size_t i = 0; i < with.second.size(); ++i)
        ASSERT_NEAR(with.second[i], i == 3 ? 0.3f : 0.0f, 1e-6f) << i;
}

// A voice's clone reads no file and builds no engine: it runs a copy of the shared state's engine
// in its arena, and sounds as the shared state does.
TEST(TapeEcho, AVoiceRunsACopyOfTheSharedEngine)
{
    // Declared first, so it is mounted before the rig prepares the state and is destroyed after
    // both rig and element.
    ResponseVolume volume;
    auto e = tapeEcho({{"Mode", 12}, {"Mix", 1}, {"ReverbGain", 1}});
    BenchRig rig(*e, 48000.0f, 1, 256);
    const std::shared_ptr<ConvolutionEngine> engine = stateOf(*e).reverb.getEngine();
    ASSERT_NE(engine, nullptr);
    ScratchArena arena(1 << 22);
    AllocationCounter::clear();
    TapeEcho::State* voice = nullptr;
    {
        // The scope covers createState alone, leaving the allocations of the rig and the arena out
        // of the count.
        AllocationCounter::Scope counting;
        voice = static_cast<TapeEcho::State*>(e->createState(arena));
    }
    ASSERT_NE(voice, nullptr);
    if (AllocationCounter::available())
        EXPECT_EQ(AllocationCounter::count(), 0);
    // The voice keeps hold of the shared engine as its source and runs its own copy, while the
    // engine slot of its own reverb stays empty.
    EXPECT_EQ(voice->reverbSource, engine);
    ASSERT_NE(voice->voiceReverb.run, nullptr);
    EXPECT_EQ(voice->reverb.getEngine(), nullptr);
    rig.useState(voice);
    const Channels out = rig.render(impulse(2000, 1.0f), {});
    // Takes the voice out of the rig before it is destroyed below, so the rig is not left with a
    // dead state.
    rig.useState(nullptr);
    for (std::size_t i = 0; i < out[0].size(); ++i)
        ASSERT_NEAR(out[0][i], i == 3 ? 0.3f : 0.0f, 1e-6f) << i;
    ElementState::destroyInArena(voice);
}

} // namespace

namespace
{

// The prototype State is never rendered and gets no tape; a NaN in the input does not stay on
// the tape, so the echoes after it are numbers again.
TEST(TapeEcho, ThePrototypeSkipsTheTapeAndANaNInputIsNotRecorded)
{
    for (int mode : {1, 11})
    {
        auto e = tapeEcho({{"Feedback", 0.9}, {"Delay1", 0.05}, {"Mode", mode}});
        BenchRig rig(*e, 48000.0f, 1, 256);
        EXPECT_TRUE(static_cast<TapeEcho::State*>(e->getPrototypeState())->tape.empty());
        EXPECT_TRUE(stateOf(*e).hasTape());
        Channels in = benchNoise(1, 48000, 16);
        // The two bad samples go in early, leaving almost the whole second for a value that had
        // reached the tape to come round through the feedback of 0.9.
        in[0][100] = std::nanf("");
        in[0][200] = std::numeric_limits<float>::infinity();
        const Channels out = rig.render(in, {});
        for (float v : stateOf(*e).tape)
            ASSERT_TRUE(std::isfinite(v)) << mode;
        float late = 0.0f;
        // Starts after the last bad sample, since in mode 11 the send adds the input directly and
        // frames 100 and 200 may carry it through.
        for (std::size_t i = 201; i < out[0].size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(out[0][i])) << mode << " " << i;
            late = std::max(late, std::fabs(out[0][i]));
        }
        // Finite output could also mean a tape that fell silent, so an audible level is required
        // too.
        EXPECT_GT(late, 0.01f) << mode; // the echoes go on
    }
}

// A voice's state restarted after a note that went round the tape more than once renders what
// a freshly prepared one renders: the slots not erased since read silence.
TEST(TapeEcho, AVoiceRestartedAfterALongNoteRendersAsAFreshOne)
{
    // The shortest echo returns after 0.05 / 3 x 48000 = 800 frames, so the 96000 frames below
    // fill the tape with many generations of feedback.
    auto e = tapeEcho({{"Mode", 11}, {"Speed", 3}, {"Delay1", 0.05f}, {"Delay2", 0.06f}, {"Delay3", 0.07f},
                       {"Feedback", 0.9f}, {"Mix", 0.8f}});
    BenchRig rig(*e, 48000.0f, 1, 256);
    // Each voice gets an arena of its own because both are alive until the end of the test.
    ScratchArena usedArena(1 << 22);
    ScratchArena freshArena(1 << 22);
    auto* used = static_cast<TapeEcho::State*>(e->createState(usedArena));
    ASSERT_NE(used, nullptr);
    ASSERT_TRUE(used->restartable());
    rig.useState(used);
    rig.render(benchNoise(1, 96000, 3), {});
    // The prototype has no tape to copy from, so silence on the restarted tape has to come from
    // the state's own bookkeeping. Old slots left readable would be heard in the next render.
    ASSERT_TRUE(used->restartFrom(*e->getPrototypeState()));
    const Channels input = benchNoise(1, 24000, 5);
    const Channels restarted = rig.render(input, {});
    auto* fresh = static_cast<TapeEcho::State*>(e->createState(freshArena));
    ASSERT_NE(fresh, nullptr);
    // The fresh voice gets the same input under the same rig, so the earlier note is the only
    // difference between the two renders.
    rig.useState(fresh);
    const Channels expected = rig.render(input, {});
    rig.useState(nullptr);
    ASSERT_EQ(restarted[0].size(), expected[0].size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected[0].size(); ++i)
        differing += std::memcmp(&restarted[0][i], &expected[0][i], sizeof(float)) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    // Both voices are destroyed while their arenas still exist and after the rig has let go of
    // them.
    ElementState::destroyInArena(used);
    ElementState::destroyInArena(fresh);
}

} // namespace
