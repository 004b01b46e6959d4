/*
 * Plays BowGesture sample by sample and compares its force and velocity with curves worked out by
 * hand, for single strokes, wandering legs, bounces, a hand-moved bow and periodic modes. Settings
 * holds one set of parameters, started() turns it into a running gesture through prepare, update
 * and start in that order, and play() collects what next() hands out in a Trace. A gesture keeps
 * its place between calls, so a second play() on the same object goes on where the first stopped;
 * the release and bounce tests depend on that.
 */
#include "engine/oscillators/modal/BowGesture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace zeq;

namespace
{

constexpr double rate = 48000.0;

struct Trace
{
    std::vector<double> force, velocity;
};

struct Settings
{
    // The defaults are shared by the tests below, whose sample numbers are worked out from them: a
    // length of 1000 puts the end of a stroke at sample 1000 and its velocity peak at 250.
    std::int32_t mode = BowGesture::Constant;
    double length = 1000.0;
    double increment = 2.0 / rate;
    double pulseWidth = 0.25;
    double offset = 0.0;
    double attackSlope = 1.0;
    double releaseSlope = 1.0;
    double damp = 0.1;
    double manual = 0.0;
};

void update(BowGesture& g, const Settings& s)
{
    // The arguments after the mode are plain doubles, so two swapped ones would still compile;
    // this is the one place that spells out their order.
    g.update(s.mode, s.length, s.increment, s.pulseWidth, s.offset, s.attackSlope, s.releaseSlope, s.damp,
             s.manual);
}

Trace play(BowGesture& g, std::size_t samples)
{
    Trace t;
    for (std::size_t i = 0; i < samples; ++i)
    {
        // Both start at -1 so that a next() that left its outputs unwritten would show up as a
        // negative force in the trace.
        double f = -1.0, v = -1.0;
        g.next(f, v);
        t.force.push_back(f);
        t.velocity.push_back(v);
    }
    return t;
}

// The settings go in before start(), so the first sample played already follows them.
BowGesture started(const Settings& s)
{
    BowGesture g;
    g.prepare(rate);
    update(g, s);
    g.start();
    return g;
}

} // namespace

TEST(BowGesture, FastMarteleRisesOverTheAttackShareAndFallsOverTheRest)
{
    Settings s;
    s.mode = BowGesture::FastMartele;
    BowGesture g = started(s);
    const Trace t = play(g, 1500);
    EXPECT_NEAR(t.velocity[0], 0.0, 1e-9);
    for (std::size_t i = 1; i <= 250; ++i)
        EXPECT_GT(t.velocity[i], t.velocity[i - 1]) << i;
    EXPECT_NEAR(t.velocity[250], 1.0, 1e-9);
    for (std::size_t i = 251; i <= 1000; ++i)
        EXPECT_LT(t.velocity[i], t.velocity[i - 1]) << i;
    EXPECT_NEAR(t.velocity[1000], 0.0, 1e-6);
    // A quarter cosine at slope 1: half way up the attack at sin(pi/4).
    EXPECT_NEAR(t.velocity[125], std::cos(-125.0 * (3.141592653589793 / 2.0) / 250.0), 1e-9);

    // These three points fix the ends and the middle of the fall but not its curve; the loop below
    // adds that the force does not rise anywhere on the way.
    EXPECT_NEAR(t.force[0], 1.0, 1e-12);
    EXPECT_NEAR(t.force[500], 0.5, 1e-9);
    EXPECT_NEAR(t.force[1000], 0.0, 1e-9);
    for (std::size_t i = 1; i <= 1000; ++i)
        EXPECT_LE(t.force[i], t.force[i - 1]) << i;
    // Sample 1000 is the stroke's last point and only zero within rounding. From 1001 on the
    // stroke is over and both outputs have to be exactly 0.
    for (std::size_t i = 1001; i < 1500; ++i)
    {
        EXPECT_EQ(t.force[i], 0.0) << i;
        EXPECT_EQ(t.velocity[i], 0.0) << i;
    }
}

TEST(BowGesture, SlopeZeroBendsTheAttackIntoAHalfCosine)
{
    Settings s;
    s.mode = BowGesture::FastMartele;
    s.attackSlope = 0.0;
    BowGesture g = started(s);
    const Trace t = play(g, 300);
    EXPECT_NEAR(t.velocity[0], 0.0, 1e-9);
    // Half way up, a half cosine gives (1 - cos(pi/2)) / 2 = 0.5, where the quarter cosine of
    // slope 1 gives 0.707. The ends are the same for both slopes, so this sample is the one that
    // tells them apart.
    EXPECT_NEAR(t.velocity[125], 0.5, 1e-9);
    EXPECT_NEAR(t.velocity[250], 1.0, 1e-9);
}

TEST(BowGesture, StaccatoHoldsHalfForceToTheStrokesEndThenLifts)
{
    Settings s;
    s.mode = BowGesture::Staccato;
    s.attackSlope = 0.0; // staccato keeps its own slopes
    BowGesture g = started(s);
    const Trace t = play(g, 1200);
    EXPECT_NEAR(t.force[0], 1.0, 1e-12);
    EXPECT_NEAR(t.force[500], 0.75, 1e-9);
    // A straight line from 1 to 0.5 would still be at 0.5005 here, outside the tolerance, so the
    // force has to level off before the end.
    EXPECT_NEAR(t.force[999], 0.5, 1e-4);
    // Still 0.707, the value of slope 1, although the attack slope was set to 0; a slope that got
    // through would give 0.5.
    EXPECT_NEAR(t.velocity[125], std::sin(3.141592653589793 / 4.0), 1e-9);
    for (std::size_t i = 1001; i < 1200; ++i)
        EXPECT_EQ(t.force[i], 0.0) << i;
}

TEST(BowGesture, AReleasedStrokeLiftsWithin128Samples)
{
    for (std::int32_t mode : {BowGesture::FastMartele, BowGesture::Staccato})
    {
        Settings s;
        s.mode = mode;
        // A stroke of a whole second is only 100 samples old at the release, so the zeros below
        // come from the release and not from the stroke's own end.
        s.length = 48000.0;
        BowGesture g = started(s);
        play(g, 100);
        g.release();
        const Trace t = play(g, 300);
        // The lift has to start from the present force; a drop straight to 0 would click.
        EXPECT_GT(t.force[0], 0.9);
        for (std::size_t i = 129; i < 300; ++i)
            EXPECT_EQ(t.force[i], 0.0) << "mode " << mode << " sample " << i;
    }
}

TEST(BowGesture, TheWanderingBowFadesInMovesInLegsAndStopsWhenReleased)
{
    for (std::int32_t mode : {BowGesture::Detache, BowGesture::Accentue})
    {
        SCOPED_TRACE(mode);
        Settings s;
        s.mode = mode;
        BowGesture g = started(s);
        const Trace t = play(g, 3 * 48000);
        // The force fades in over 64 samples and settles at 1 plus a little noise.
        EXPECT_LT(t.force[10], 0.2);
        // Sample 4800 is a tenth of a second in, long after the fade.
        EXPECT_NEAR(t.force[4800], 1.005, 0.01);
        // The first leg starts low (detaché) or high (accentue) and reaches the other end after a second.
        const double early = t.velocity[2400], second = t.velocity[47000];
        if (mode == BowGesture::Detache)
        {
            EXPECT_NEAR(early, 0.78, 0.03);
            EXPECT_NEAR(second, 1.25, 0.03);
        }
        else
        {
            EXPECT_NEAR(early, 1.23, 0.03);
            EXPECT_NEAR(second, 0.75, 0.03);
        }
        // Later legs stay between 0.9 and 1.1 (plus noise).
        for (std::size_t i = 2 * 48000 + 2400; i < t.velocity.size(); ++i)
            ASSERT_TRUE(t.velocity[i] > 0.88 && t.velocity[i] < 1.13) << i << " " << t.velocity[i];
        // The noise goes on after the release, so the outputs are held to a small band instead of
        // to 0, once a tenth of a second has passed.
        g.release();
        const Trace r = play(g, 48000);
        for (std::size_t i = 4800; i < r.force.size(); ++i)
        {
            ASSERT_LT(std::fabs(r.force[i]), 0.011) << i;
            ASSERT_LT(std::fabs(r.velocity[i]), 0.011) << i;
        }
    }
}

TEST(BowGesture, BouncesShrinkByTheDampAndStopBelowOneSample)
{
    Settings s;
    s.mode = BowGesture::Bouncing;
    s.increment = 0.01;
    s.damp = 0.1;
    BowGesture g = started(s);
    std::vector<std::size_t> ends;
    double amplitude = g.getBounceAmplitude();
    std::size_t i = 0;
    // The limit of 5000 only ends the loop if the amplitude fails to reach 0. Bounces of 100, 90,
    // 81 and so on samples add up to less than 100 / (1 - 0.9) = 1000.
    for (; i < 5000 && g.getBounceAmplitude() > 0.0; ++i)
    {
        double f, v;
        g.next(f, v);
        EXPECT_LE(f, amplitude + 1e-12);
        if (g.getBounceAmplitude() != amplitude)
        {
            // The amplitude changes between bounces, so a change seen after sample i means that
            // the bounce took its last sample there, with i + 1 samples played so far.
            ends.push_back(i + 1);
            amplitude = g.getBounceAmplitude();
        }
    }
    ASSERT_GT(ends.size(), 10u);
    EXPECT_EQ(g.getBounceAmplitude(), 0.0);
    EXPECT_NEAR(static_cast<double>(ends[0]), 100.0, 1.0);
    // Starts at 2 because a ratio needs two complete gaps between ends, and stops at bounces of 20
    // samples or fewer, where rounding to whole samples would swamp the ratio.
    for (std::size_t k = 2; k + 1 < ends.size() && ends[k] - ends[k - 1] > 20; ++k)
    {
        const double previous = static_cast<double>(ends[k - 1] - ends[k - 2]);
        const double length = static_cast<double>(ends[k] - ends[k - 1]);
        // Bounce ends fall on whole samples, so the allowance is 2.5 samples expressed as a share
        // of the previous length: about 0.028 for a bounce of 90.
        EXPECT_NEAR(length / previous, 0.9, 2.5 / previous) << k;
    }
    // The last bounce would have lasted less than a sample: the amplitude was below the increment.
    const Trace after = play(g, 100);
    for (std::size_t k = 0; k < 100; ++k)
    {
        EXPECT_EQ(after.force[k], 0.0);
        EXPECT_EQ(after.velocity[k], 0.0);
    }
}

TEST(BowGesture, TheManualBowFollowsTheSpeedOfItsPosition)
{
    struct Case
    {
        double speed; // position change per second
        double velocity;
        double minimumForce;
    };
    // The last case moves five times faster than the bow may go, so its velocity has to stop at 1.
    const Case cases[] = {{0.0, 0.0, 0.0}, {0.2, 0.2, 0.99}, {-0.5, -0.5, 0.99}, {5.0, 1.0, 0.99}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speed);
        Settings s;
        s.mode = BowGesture::Manual;
        s.manual = 0.5;
        // The gesture starts at the same position as the loop below, so the first update brings no
        // jump that would read as speed.
        BowGesture g = started(s);
        double position = 0.5;
        Trace t;
        for (int block = 0; block < 1500; ++block)
        {
            // One block's share of the movement: at speed 0.2 it is 0.2 * 64 / 48000, about
            // 0.00027. The 1500 blocks last two seconds, time enough for the velocity to settle.
            position += c.speed * 64.0 / rate;
            s.manual = position;
            update(g, s);
            const Trace b = play(g, 64);
            t.force.insert(t.force.end(), b.force.begin(), b.force.end());
            t.velocity.insert(t.velocity.end(), b.velocity.begin(), b.velocity.end());
        }
        const std::size_t end = t.velocity.size() - 1;
        EXPECT_NEAR(t.velocity[end], c.velocity, 0.01 + 0.02 * std::fabs(c.velocity));
        // A bow that does not move must lose its force, while a moving one presses almost fully at
        // whatever speed.
        if (c.speed == 0.0)
            EXPECT_LT(t.force[end], 1e-3);
        else
            EXPECT_GE(t.force[end], c.minimumForce);
        for (double v : t.velocity)
            ASSERT_LE(std::fabs(v), 1.0);
    }
}

TEST(BowGesture, SautillePressureWithFullWidthIsARaisedCosine)
{
    Settings s;
    s.mode = BowGesture::Sautille;
    s.pulseWidth = 1.0;
    s.offset = 0.1;
    s.increment = 0.001;
    BowGesture g = started(s);
    const Trace t = play(g, 2000);
    const double pi = 3.141592653589793;
    for (std::size_t i = 0; i < 2000; ++i)
    {
        const double p = i * 0.001;
        // The force runs through two pulses per cycle of the velocity, and the offset counts in
        // turns of a pulse: with 0.1 the first peak comes at p = 0.05, where theta is 0.
        const double theta = 4.0 * pi * p - 2.0 * pi * 0.1;
        ASSERT_NEAR(t.force[i], (1.0 + std::cos(theta)) / 2.0, 1e-9) << i;
        ASSERT_NEAR(t.velocity[i], std::sin(2.0 * pi * p), 1e-9) << i;
    }
    // Narrower pulses are zero for the rest of each half cycle.
    s.pulseWidth = 0.25;
    BowGesture narrow = started(s);
    const Trace n = play(narrow, 1000);
    std::size_t zeros = 0;
    for (double f : n.force)
        zeros += f == 0.0 ? 1 : 0;
    // Each half cycle is 500 samples, of which a width of 0.25 fills 125. That leaves 375 zeros
    // twice, 750 in all, give or take the samples at the pulse edges.
    EXPECT_NEAR(static_cast<double>(zeros), 750.0, 4.0);
}

TEST(BowGesture, TremoloPressesHarderOnTheUpStroke)
{
    Settings s;
    s.mode = BowGesture::Tremolo;
    s.increment = 0.01;
    BowGesture g = started(s);
    const Trace t = play(g, 300);
    // A cycle is 100 samples, so 25 and 75 are the two velocity extremes. The force there lies 0.1
    // above and below 0.95.
    EXPECT_NEAR(t.force[25], 1.05, 1e-9);
    EXPECT_NEAR(t.force[75], 0.85, 1e-9);
    EXPECT_NEAR(t.velocity[25], 1.0, 1e-9);
    EXPECT_NEAR(t.velocity[275], -1.0, 1e-6);
}

TEST(BowGesture, ConstantModeAndTheNames)
{
    BowGesture g = started(Settings{});
    double f = 0.0, v = 0.0;
    g.next(f, v);
    EXPECT_EQ(f, 1.0);
    EXPECT_EQ(v, 1.0);
    // The names are UTF-8, with the accented letter written as its two bytes so that the test does
    // not depend on the encoding of the source.
    EXPECT_STREQ(BowGesture::modeName(1), "Sautill\xC3\xA9");
    EXPECT_STREQ(BowGesture::modeName(2), "Fast Martel\xC3\xA9");
    EXPECT_STREQ(BowGesture::modeName(5), "Detach\xC3\xA9");
    EXPECT_STREQ(BowGesture::modeName(8), "Manual");
    EXPECT_STREQ(BowGesture::modeName(9), "");
}
