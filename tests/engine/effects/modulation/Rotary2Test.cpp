/*
 * Checks the second rotary speaker model from its geometry up to whole renders. The geometry tests
 * call static functions and tables directly, while the others render noise through a BenchRig and
 * read speeds, directions and ramps from the element's shared state. That state is advanced by the
 * renders, so tests on moving parts depend on the order and total length of their renders.
 * renderRotary builds a new element per call, which gives signal comparisons the same starting
 * point. The older model is included for its cabinet table, whose names and heights must agree
 * with this one.
 */
#include "engine/effects/modulation/Rotary.h"
#include "engine/effects/modulation/Rotary2.h"

#include "support/effectbench/EffectBench.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr double pi = 3.141592653589793;

// Returns the live state, so a reference taken once shows the new values after later renders.
Rotary2::State& stateOf(Rotary2& e)
{
    return static_cast<Rotary2::State&>(*e.getSharedState());
}

// Accumulated in double, so that thousands of small float squares are not lost to rounding.
double energy(const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x)
        e += static_cast<double>(v) * v;
    return e;
}

TEST(Rotary2Geometry, ImageListsPerOrder)
{
    // These are the whole-number triples with |a| + |b| + |c| up to the order and c not negative.
    // For order 2 that is 13 with c = 0, 5 with c = 1 and 1 with c = 2, which makes 19.
    const std::size_t counts[4] = {1, 6, 19, 44};
    // Both values of m must give lists of the same size and order.
    for (int m = 0; m < 2; ++m)
        for (int o = 0; o < 4; ++o)
        {
            const std::vector<ImageTriple>& list = Rotary2::imageSources(m, o);
            ASSERT_EQ(list.size(), counts[o]) << "order " << o;
            EXPECT_EQ(list[0].a, 0);
            EXPECT_EQ(list[0].b, 0);
            EXPECT_EQ(list[0].c, 0);
            int previous = 0;
            for (const ImageTriple& t : list)
            {
                const int sum = std::abs(t.a) + std::abs(t.b) + std::abs(t.c);
                EXPECT_GE(t.c, 0) << "no image beyond the open front";
                EXPECT_LE(sum, o);
                // The direct path comes first and reflections follow by count, so a list of lower
                // order has its triples before those with more reflections.
                EXPECT_GE(sum, previous) << "sorted by reflection count";
                previous = sum;
            }
        }
}

TEST(Rotary2Geometry, CabinetTableRowByRow)
{
    struct Row
    {
        const char* name;
        double width, height, depth;
    };
    // The heights are the cabinets' own, as the older model's table gives them.
    const Row rows[] = {
        {"122", 0.655, 1.0414, 0.465},  {"145", 0.7112, 0.8382, 0.5334}, {"30", 0.66, 1.52, 0.506},
        {"722", 0.7874, 1.0668, 0.5334}, {"760", 0.7112, 1.0922, 0.5842}, {"950", 0.9144, 1.7272, 0.5842},
        {"16", 0.5334, 0.7366, 0.3556},
    };
    const auto& cabinets = rotary2Cabinets();
    // The sizes must match before the rows are compared by index.
    ASSERT_EQ(cabinets.size(), std::size(rows));
    for (std::size_t i = 0; i < cabinets.size(); ++i)
    {
        const Rotary2Cabinet& c = cabinets[i];
        EXPECT_STREQ(c.name, rows[i].name);
        // Exact comparison is right here: both sides are table literals, with no arithmetic
        // between them.
        EXPECT_EQ(c.width, rows[i].width) << rows[i].name;
        EXPECT_EQ(c.height, rows[i].height) << rows[i].name;
        EXPECT_EQ(c.depth, rows[i].depth) << rows[i].name;
        EXPECT_EQ(c.rotorRadius, 0.175) << rows[i].name;
        EXPECT_EQ(c.hornBoxHeight, 0.142) << rows[i].name;
        // The same cabinet as the older model's row of that index.
        EXPECT_STREQ(c.name, rotaryCabinets()[i].name);
        EXPECT_EQ(c.height, rotaryCabinets()[i].height) << rows[i].name;
    }
}

TEST(Rotary2Geometry, CabinetTableAndDirectivityRows)
{
    const auto& cabinets = rotary2Cabinets();
    EXPECT_STREQ(cabinets[0].name, "122");
    EXPECT_DOUBLE_EQ(cabinets[0].width, 0.655);
    EXPECT_DOUBLE_EQ(cabinets[0].depth, 0.465);
    EXPECT_STREQ(cabinets[5].name, "950");
    EXPECT_DOUBLE_EQ(cabinets[5].width, 0.9144);
    EXPECT_STREQ(cabinets[6].name, "16");
    EXPECT_DOUBLE_EQ(cabinets[6].depth, 0.3556);
    for (const Rotary2Cabinet& c : cabinets)
    {
        EXPECT_DOUBLE_EQ(c.rotorRadius, 0.175);
        EXPECT_DOUBLE_EQ(c.hornBoxHeight, 0.142);
    }
    Rotary2::DirectivityRecord r;
    Rotary2::directivityCoefficients(0.5, r);
    EXPECT_DOUBLE_EQ(r.coefficients[0], 0.570181785749);
    Rotary2::directivityCoefficients(0.02, r);
    EXPECT_DOUBLE_EQ(r.coefficients[5], 0.090157807888);
    EXPECT_DOUBLE_EQ(Rotary2::directivityCoefficients(3.0, r), 0.0301342293742);
    // The position between rows is linear in the argument, since 0.75 counts as halfway between
    // 0.5 and 1, while the coefficients are blended geometrically: sqrt(0.1234 x 0.1116) is about
    // 0.1174.
    Rotary2::directivityCoefficients(0.75, r); // halfway between the 0.5 and 1 rows: geometric mean
    EXPECT_NEAR(r.coefficients[1], std::sqrt(0.12340453883 * 0.111645765949), 1e-12);
    // The coefficients are left at zero here, so the gain follows from the record's first field.
    // For 0.5 the expected 0.75 equals (1 + 0.5) / 2.
    Rotary2::DirectivityRecord cardio{2, {}};
    EXPECT_DOUBLE_EQ(Rotary2::directivityGain(cardio, 0.5), 0.75);
    Rotary2::DirectivityRecord drum{6, {}};
    EXPECT_DOUBLE_EQ(Rotary2::directivityGain(drum, -0.5), 1.0 / 3.0);
    // For an argument of 1 the series reduces to the plain sum of its eleven coefficients, about
    // 0.9594.
    EXPECT_NEAR(Rotary2::hornLengthModulation(1.0), 0.929698 - 0.017375 + 0.012602 + 0.019914 + 0.005217 + 0.01586 +
                                                        0.004065 - 0.002939 + 0.002464 - 0.008955 - 0.001131,
                1e-12);
}

TEST(Rotary2Geometry, MicrophonesAtTheDefaultsAndDelayCompensation)
{
    for (float rate : {44100.0f, 192000.0f})
    {
        Rotary2 e;
        BenchRig rig(e, rate, 2, 64);
        rig.render(benchSilence(2, 64), {});
        Rotary2::State& s = stateOf(e);
        // The front lies at 0.6 of the default cabinet's depth, 0.279 in front of the origin.
        // Microphones one unit away and 45 degrees to each side add 0.7071 in x and z.
        const double front = -0.6 * 0.465;
        EXPECT_NEAR(s.microphones[0].x, 0.70710678, 1e-7);
        EXPECT_NEAR(s.microphones[1].x, -0.70710678, 1e-7);
        EXPECT_NEAR(s.microphones[0].z, front - 0.70710678, 1e-7);
        EXPECT_DOUBLE_EQ(s.microphones[0].y, 0.0);
        // One metre at 340 m/s lasts rate / 340 frames, about 129.7 at 44.1 kHz and 564.7 at 192
        // kHz, before the 128 are taken off.
        const double expected = rate / 340.0 - 128.0; // 1.7 at 44.1 kHz, 436.7 at 192 kHz
        EXPECT_NEAR(s.delayCompensation(64), expected, 1e-3) << rate;
        s.delayCompensationOn = false;
        EXPECT_EQ(s.delayCompensation(64), 0.0);
    }
}

TEST(Rotary2Geometry, SkewsAreClamped)
{
    // The four numbers are distance, width in degrees, angle skew and distance skew. A full
    // distance skew moves one microphone out to 2.0 and holds the other at 0.1, so a distance
    // never reaches zero.
    const Rotary2::Polar d = Rotary2::placementToPolar({1.0, 90.0, 0.0, 1.0});
    EXPECT_DOUBLE_EQ(d.d0, 0.1);
    EXPECT_DOUBLE_EQ(d.d1, 2.0);
    const Rotary2::Polar a = Rotary2::placementToPolar({1.0, 90.0, 1.0, 0.0});
    EXPECT_NEAR(a.theta0, pi / 2.0, 1e-12);
    EXPECT_NEAR(a.theta1, pi, 1e-12);
    // A width of 180 degrees already fills the range from 0 to pi, so an angle skew on top of it
    // has to be clamped at the ends.
    const Rotary2::Polar wide = Rotary2::placementToPolar({1.0, 180.0, -1.0, -1.0});
    EXPECT_GE(wide.theta0, 0.0);
    EXPECT_LE(wide.theta1, pi);
    EXPECT_DOUBLE_EQ(wide.d0, 2.0);
    EXPECT_DOUBLE_EQ(wide.d1, 0.1);
    // Converting to Cartesian and back must return the same placement, within rounding.
    const Rotary2::Placement back = Rotary2::cartesianToPlacement(Rotary2::placementToCartesian({1.0, 90.0, 0.0, 0.0}));
    EXPECT_NEAR(back.distance, 1.0, 1e-9);
    EXPECT_NEAR(back.width, 90.0, 1e-9);
    EXPECT_NEAR(back.angleSkew, 0.0, 1e-9);
}

Channels renderRotary(const BenchValues& values, unsigned width, const Channels& in, float rate = 44100.0f)
{
    Rotary2 e;
    // Applied before the rig prepares the element, so the render starts with these values and
    // doesn't move towards them.
    applyValues(e, values);
    BenchRig rig(e, rate, width, 512);
    return rig.render(in, {});
}

TEST(Rotary2, MicAngleZeroGivesEqualChannelsAndItsSignSwapsTheMicrophones)
{
    Channels in = benchNoise(2, 8192, 21);
    const Channels zero = renderRotary({{"MicAngle", 0}}, 2, in);
    // At angle zero both microphones stand at the same point, so the channels must be equal bit
    // for bit.
    EXPECT_EQ(zero[0], zero[1]);
    const Channels plus = renderRotary({{"MicAngle", 90}}, 2, in);
    const Channels minus = renderRotary({{"MicAngle", -90}}, 2, in);
    EXPECT_NE(plus[0], plus[1]);
    for (unsigned i = 0; i < 8192; ++i)
    {
        ASSERT_NEAR(plus[0][i], minus[1][i], 1e-6f) << i;
        ASSERT_NEAR(plus[1][i], minus[0][i], 1e-6f) << i;
    }
}

TEST(Rotary2, AMonoBusGivesMicrophoneZeroAndAThirdChannelIsLeftAlone)
{
    const BenchValues plain{{"EnableSaturation", 0}, {"BoxReverb", 0}};
    const Channels x = benchNoise(1, 4096, 22);
    // The right side is silent, so the stereo render hears the same source as the mono one and its
    // left channel can be compared directly.
    Channels stereoIn = {x[0], std::vector<float>(4096, 0.0f)};
    const Channels mono = renderRotary(plain, 1, x);
    const Channels stereo = renderRotary(plain, 2, stereoIn);
    for (unsigned i = 0; i < 4096; ++i)
        ASSERT_NEAR(mono[0][i], stereo[0][i], 1e-5f) << i;
    Channels threeIn = benchNoise(3, 4096, 23);
    const Channels three = renderRotary({}, 3, threeIn);
    const Channels two = renderRotary({}, 2, {threeIn[0], threeIn[1]});
    // The third channel is neither processed nor mixed in: it comes out as it went in, and the
    // first two match a plain stereo render.
    EXPECT_EQ(three[2], threeIn[2]);
    EXPECT_EQ(three[0], two[0]);
    EXPECT_EQ(three[1], two[1]);
}

// A render of so many seconds of noise in blocks of 64 frames (silence would end in the tail).
void run(Rotary2&, BenchRig& rig, double seconds)
{
    // The frame count assumes a rig at 44.1 kHz and is rounded down, so the tests keep a margin
    // around the moments they look for.
    const auto frames = static_cast<unsigned>(seconds * 44100.0);
    rig.render(benchNoise(1, frames, 40), {});
}

TEST(Rotary2, RotorsSlewAtTheirTimesFromBrakeToTremolo)
{
    Rotary2 e;
    applyValues(e, {{"SpeedMode", 1}});
    BenchRig rig(e, 44100.0f, 1, 64);
    run(e, rig, 0.1);
    Rotary2::State& s = stateOf(e);
    EXPECT_EQ(s.hornSlewedSpeed, 0.0f);
    applyValues(e, {{"SpeedMode", 2}});
    // The horn gains 6.8 per second: after 0.98 s it stands near 6.66, and after 1.01 s it has
    // arrived and is held at 6.8.
    run(e, rig, 0.98);
    EXPECT_LT(s.hornSlewedSpeed, 6.8f);
    EXPECT_GT(s.hornSlewedSpeed, 6.5f);
    run(e, rig, 0.03);
    EXPECT_FLOAT_EQ(s.hornSlewedSpeed, 6.8f);
    // Brings the time since the change to 5.622 s. The drum needs 5.652 s for -6.12, so it is
    // still near -6.09 here and has arrived 0.06 s later.
    run(e, rig, 5.652 - 1.01 - 0.03);
    EXPECT_GT(s.drumSlewedSpeed, -6.12f);
    EXPECT_LT(s.drumSlewedSpeed, -6.0f);
    run(e, rig, 0.06);
    EXPECT_FLOAT_EQ(s.drumSlewedSpeed, -6.12f);
    run(e, rig, 1.0); // the smoothing has caught up
    // hornSpeed and drumSpeed trail the slewed values through a smoother, hence the extra second
    // and the tolerance.
    EXPECT_NEAR(s.hornSpeed, 6.8f, 1e-3f);
    EXPECT_NEAR(s.drumSpeed, -6.12f, 1e-3f);
    // Braking loses the tremolo speed per deceleration time.
    applyValues(e, {{"SpeedMode", 1}});
    run(e, rig, 0.25);
    // Braking takes the horn down at 13.6 per second, twice as fast as it rises: 0.25 s removes
    // 3.4 of the 6.8.
    EXPECT_NEAR(s.hornSlewedSpeed, 3.4f, 0.05f);
}

TEST(Rotary2, FromStandstillToChoraleTheHornReachesItsSpeedAtTheTremoloRate)
{
    Rotary2 e;
    applyValues(e, {{"SpeedMode", 0}});
    BenchRig rig(e, 44100.0f, 1, 64);
    run(e, rig, 0.11);
    Rotary2::State& s = stateOf(e);
    // 0.11 s at 6.8 per second gives about 0.75, just short of the target of 0.8.
    EXPECT_LT(s.hornSlewedSpeed, 0.8f);
    EXPECT_GT(s.hornSlewedSpeed, 0.7f);
    run(e, rig, 0.02); // 0.8 / 6.8 s = 0.1176 s
    EXPECT_FLOAT_EQ(s.hornSlewedSpeed, 0.8f);
}

TEST(Rotary2, TheHornFreezesAtVolumeZeroAndResumes)
{
    Rotary2 e;
    BenchRig rig(e, 44100.0f, 2, 64);
    Rotary2::State& s = stateOf(e);
    rig.render(benchNoise(2, 4410, 24), {});
    applyValues(e, {{"HornVolume", 0}});
    // One short block lets the new volume take effect before the direction is copied as the frozen
    // one.
    rig.render(benchNoise(2, 64, 25), {});
    const Vec3 frozen = s.hornDirection;
    const Vec3 drumBefore = s.drumDirection;
    rig.render(benchNoise(2, 22050, 26), {});
    EXPECT_EQ(s.hornDirection.x, frozen.x);
    EXPECT_EQ(s.hornDirection.z, frozen.z);
    EXPECT_NE(s.drumDirection.x, drumBefore.x) << "the drum keeps turning";
    applyValues(e, {{"HornVolume", 1}});
    // The horn must turn again after the volume returns, so the freeze depends on the current
    // volume and leaves no lasting stop.
    rig.render(benchNoise(2, 640, 27), {});
    EXPECT_NE(s.hornDirection.x, frozen.x);
}

TEST(Rotary2, TheDrumVolumeActsTwice)
{
    const Channels in = benchNoise(2, 16384, 28);
    // With the horn muted and the box reverb off, the drum path alone is measured.
    const Channels full = renderRotary({{"HornVolume", 0}, {"BoxReverb", 0}}, 2, in);
    const Channels half = renderRotary({{"HornVolume", 0}, {"BoxReverb", 0}, {"DrumVolume", 0.5}}, 2, in);
    const double db = 10.0 * std::log10(energy(half[0]) / energy(full[0]));
    std::printf("drum volume 0.5: %.2f dB\n", db);
    // Applied twice, 0.5 becomes an amplitude of 0.25 and an energy of 1/16, which is -12.04 dB;
    // applied once it would be about -6.02 dB.
    EXPECT_NEAR(db, -12.04, 0.05);
}

TEST(Rotary2, TheOutputFadesInOverATenthOfASecond)
{
    Rotary2 e;
    BenchRig rig(e, 48000.0f, 2, 480);
    Rotary2::State& s = stateOf(e);
    rig.render(benchNoise(2, 480, 29), {}); // 10 ms
    // 480 of the 4800 frames that make up 0.1 s have passed, so the ramp stands at 0.1. The next
    // 4320 frames complete it.
    EXPECT_NEAR(s.outputRamp.current(), 0.1f, 1e-4f);
    rig.render(benchNoise(2, 4320, 30), {});
    EXPECT_FLOAT_EQ(s.outputRamp.current(), 1.0f);
    applyValues(e, {{"OutputGain", 2}});
    rig.render(benchNoise(2, 2400, 31), {});
    // A change of gain takes the same 0.1 s: 2400 frames are half of it, so the way from 1 to 2
    // has reached 1.5.
    EXPECT_NEAR(s.outputRamp.current(), 1.5f, 1e-3f);
}

TEST(Rotary2, AtAnUnlistedRateTheFiltersHaveNoTapsAndPassTheSignal)
{
    Rotary2 e;
    BenchRig rig(e, 22050.0f, 2, 256);
    Rotary2::State& s = stateOf(e);
    // No taps means no filtering, so the render below checks that the signal still gets through
    // and stays finite.
    EXPECT_EQ(s.hornC->getTapCount(), 0u);
    EXPECT_EQ(s.drumA->getTapCount(), 0u);
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(rig.render(benchNoise(2, 22050, 32), {}), peak));
    EXPECT_GT(peak, 0.01f);
    Rotary2 f;
    BenchRig rig48(f, 48000.0f, 2, 256);
    // A listed rate, for contrast: here the filters are loaded with their full length.
    EXPECT_EQ(stateOf(f).hornC->getTapCount(), 334u);
    EXPECT_EQ(stateOf(f).drumA->getTapCount(), 217u);
}

TEST(Rotary2, ClonesCopyTheLinesAndMakeTheirOwnFiltersAndCabinetRuns)
{
    // What a clone writes is its own: filters (their delay lines) and the cabinet's convolution
    // runs are made in its arena when it is prepared; the cabinet's engine is the element's, read.
    Rotary2 e;
    BenchRig rig(e, 48000.0f, 2, 256);
    rig.render(benchNoise(2, 4096, 33), {});
    Rotary2::State& s = stateOf(e);
    ScratchArena arena(1 << 22);
    auto* c = static_cast<Rotary2::State*>(s.clone(arena));
    ASSERT_NE(c, nullptr);
    // After clone the filters are null and the convolver has no engine, so prepare has to run
    // before the clone can process.
    EXPECT_EQ(c->hornA, nullptr);
    EXPECT_EQ(c->drumA, nullptr);
    EXPECT_EQ(c->openConvolver.getEngine(), nullptr);
    EXPECT_NE(c->hornLine.line.getData(), s.hornLine.line.getData());
    ASSERT_EQ(c->hornLine.line.getBufferSize(), s.hornLine.line.getBufferSize());
    for (std::uint32_t i = 0; i < s.hornLine.line.getBufferSize(); ++i)
        ASSERT_EQ(c->hornLine.line.getData()[i], s.hornLine.line.getData()[i]);
    EXPECT_EQ(c->hornDirection.x, s.hornDirection.x);
    EXPECT_EQ(c->previousHorn[1][3].delay, s.previousHorn[1][3].delay);
    // Counted after cloning and before prepare, so an extra block needed by prepare would show in
    // the comparison below.
    const std::size_t blocks = arena.getBlockCount();
    c->prepare(48000.0f, 256);
    ASSERT_NE(c->hornA, nullptr);
    EXPECT_NE(c->hornA.get(), s.hornA.get());
    EXPECT_EQ(c->hornA->getTapCount(), s.hornA->getTapCount());
    EXPECT_NE(c->drumA.get(), s.drumA.get());
    EXPECT_NE(c->openVoice.run, nullptr);
    EXPECT_NE(c->closedVoice.run, nullptr);
    // The clone points at the element's engine and doesn't own it, so the element has to outlive
    // the clone.
    EXPECT_EQ(c->cabinetSource, e.getCabinetEngine());
    EXPECT_EQ(arena.getBlockCount(), blocks) << "all of it in the arena's first block";
    ElementState::destroyInArena(c);
}

} // namespace
