/*
 * Checks the tape read head and the flanger, echo and chorus builds of the tape machine against
 * closed formulas, written-out reference code or a second machine. The lower-level tests follow
 * the control path by hand: computeSpeedModulation writes a step of the speed ring, locate adds
 * speeds back from that step until the head's distance is covered, and rampPosition turns the
 * result into samples. One control step lasts 32 samples, so expected values keep switching
 * between the two clocks. The other tests set fields directly, call prepare, and play through
 * processBlock. Exact comparisons are deliberate wherever two paths must perform the same
 * arithmetic in the same order.
 */
#include "engine/tape/TapeMachine.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace zeq;

namespace
{

// The phase offset array for calls that run a single voice; it has one element, so it must not be
// passed with a larger voice count.
constexpr float noOffset[1] = {0.0f};
constexpr double unitLevels[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

// Expected head distance in control steps for a window ending at step a: W whole steps plus the
// fraction of the next older step that completes the distance c.
double expectedDistance(const std::vector<double>& ring, std::uint64_t a, double c)
{
    // On a ring of ones with c = 10.5, ten whole steps fit, half of the next is needed, and the
    // result is 10 - 1 + 0.5 = 9.5.
    const std::uint64_t d = ring.size();
    double sum = 0.0;
    std::uint64_t whole = 0;
    while (whole < d - 1)
    {
        // Adding d before subtracting keeps the unsigned index from wrapping below zero, since
        // whole stays under d.
        const double next = ring[(a + d - whole) % d];
        // The comparison is strict, so a sum that lands exactly on c still counts its step as
        // whole: c = 10 on a ring of ones gives whole = 10 and a result of 9.
        if (sum + next > c)
            break;
        sum += next;
        ++whole;
    }
    // The distance was not covered within d - 1 steps, so the result is pinned there instead of
    // searching round the ring again.
    if (whole == d - 1)
        return static_cast<double>(d - 1);
    const double older = ring[(a + d - whole) % d];
    // The tiny addend in the divisor shifts the result far less than the 1e-9 the caller
    // tolerates.
    return static_cast<double>(whole) - 1.0 + (c - sum) / (older + 1e-16);
}

} // namespace

TEST(TapeReadHead, DistanceJumpsUntilFlagClearedThenRamps)
{
    // A head starts with a delay of 0.25, and its jump flag makes each change of delay or speed
    // take effect at once. The distance is the delay times the speed: 0.1 at speed 2 gives 0.2.
    TapeReadHead head;
    EXPECT_EQ(head.getDelay(), 0.25);
    EXPECT_EQ(head.getTargetDistance(), 0.25);
    head.setControlRate(1500.0);
    EXPECT_EQ(head.getDistance(), 0.25f);
    head.setDelay(0.1);
    EXPECT_FLOAT_EQ(head.getDistance(), 0.1f);
    head.setSpeed(2.0);
    EXPECT_EQ(head.getTargetDistance(), 0.2);
    EXPECT_FLOAT_EQ(head.getDistance(), 0.2f);

    // With the flag cleared, setDelay moves just the target, to 0.3 * 2 = 0.6. The distance stays
    // at 0.2 until locate advances the ramp, one control step per call.
    head.setJumpOnChange(false);
    head.setDelay(0.3);
    EXPECT_FLOAT_EQ(head.getDistance(), 0.2f);
    // The ramp lasts half a second, 750 steps at a control rate of 1500. After 375 calls it has
    // covered half of 0.2 to 0.6, which is 0.4.
    std::vector<double> ring(100, 1.0);
    for (int k = 0; k < 375; ++k)
        head.locate(k, ring);
    EXPECT_FLOAT_EQ(head.getDistance(), 0.4f); // 750 steps: half way
    for (int k = 375; k < 750; ++k)
        head.locate(k, ring);
    EXPECT_FLOAT_EQ(head.getDistance(), 0.6f);

    // A reset raises the jump flag again, so the next delay set on the head is not approached by a
    // glide.
    head.reset();
    EXPECT_TRUE(head.jumpsOnChange());
    EXPECT_EQ(head.getTravel(), 0.0);
    EXPECT_EQ(head.getTravelIndex(), 1u);
}

TEST(TapeReadHead, LocateMatchesDirectSearchOnAVaryingRing)
{
    // The ring is longer than any window used here: the delay stays at or below 0.35 s, or 35
    // nominal steps, and the speeds lie between 0.4 and 1.6.
    const std::uint64_t d = 200;
    std::vector<double> ring(d, 0.0);
    TapeReadHead head;
    head.setControlRate(100.0);
    head.setDelay(0.3);
    for (std::uint64_t a = 0; a < 3000; ++a)
    {
        // The newest speed has to be in the ring before locate(a) runs, because the window ends at
        // step a.
        ring[a % d] = 1.0 + 0.5 * std::sin(0.05 * static_cast<double>(a)) + 0.1 * std::cos(0.9 * a);
        // 97 shares no factor with 200, so the delay changes fall on different places of the ring
        // from one lap to the next.
        if (a % 97 == 0)
            head.setDelay(0.2 + 0.15 * std::sin(static_cast<double>(a))); // jumps: the flag stays set
        // The distance is read back from the head in single precision, so the reference search
        // starts from the same rounded value and the tolerance covers the search alone.
        const double c = static_cast<double>(head.getDistance()) * 100.0;
        head.locate(a, ring);
        // Early windows can reach steps that still hold their initial zeros, so the comparison
        // waits until the windows lie within written speeds.
        if (a > 100)
        {
            ASSERT_NEAR(head.getEndDistance(), expectedDistance(ring, a, c), 1e-9) << a;
        }
    }
}

TEST(TapeReadHead, DelayLongerThanTapeReadsOldestStep)
{
    std::vector<double> ring(50, 1.0);
    TapeReadHead head;
    head.setControlRate(100.0);
    head.setDelay(10.0); // 1000 steps on a ring of 50
    for (std::uint64_t a = 0; a < 500; ++a)
    {
        head.locate(a, ring);
        // The end distance is capped at one less than the ring size, the same limit
        // expectedDistance applies.
        ASSERT_EQ(head.getEndDistance(), 49.0) << a;
        // A window of 49 whole steps ending at a begins at a - 48, which is a + 2 modulo 50.
        ASSERT_EQ(head.getTravelIndex(), (a + 2) % 50);
    }
    // Both ends of the ramp are 49 steps here, so the place of sample 1234 within its control step
    // does not matter: 49 * 32 + 31 = 1599 samples.
    EXPECT_EQ(head.rampPosition(1234, 32), 49.0 * 32.0 + 31.0);
}

TEST(TapeReadHead, StoppedTapeStaysFinite)
{
    // With every speed at zero no number of steps adds up to the distance, so the search has to
    // end at the ring's limit and the interpolation must not divide its way to infinity or NaN.
    std::vector<double> ring(64, 0.0);
    TapeReadHead head;
    head.setControlRate(100.0);
    head.setDelay(0.1);
    for (std::uint64_t a = 0; a < 200; ++a)
    {
        head.locate(a, ring);
        ASSERT_TRUE(std::isfinite(head.getEndDistance()));
    }
}

TEST(TapeMachine, PrepareSizesAndSeeds)
{
    // At 48 kHz the tape holds 8 s, 384000 samples. The speed ring covers the same time at one
    // entry per 32 samples, 12000 entries at a control rate of 1500.
    FlangerTapeMachine m;
    m.prepare(48000.0);
    EXPECT_EQ(m.sampleRate, 48000.0);
    EXPECT_EQ(m.bufferLength, 384000u);
    EXPECT_EQ(m.tape.size(), 384000u);
    EXPECT_EQ(m.outputHistory.size(), 384000u);
    EXPECT_TRUE(m.pingPongHistory.empty());
    EXPECT_EQ(m.speedRing[0].size(), 12000u);
    EXPECT_EQ(m.readHeads[0].getControlRate(), 1500.0);
    EXPECT_EQ(m.dropoutEventLength, 4800);
    EXPECT_EQ(m.dropoutEventStart, 0);
    // The generators start from fixed states, so drift and dropouts repeat from one prepared
    // machine to the next; tests that compare two machines depend on this.
    EXPECT_EQ(m.driftStateA, 0x10d67b56);
    EXPECT_EQ(m.dropoutStateB, 0x10d63af1);
    EXPECT_EQ(m.driveCompensation.current(), 1.0f);
    EXPECT_EQ(m.feedbackHead, 2u);
    EXPECT_EQ(m.headGains[0], 1.0);
    EXPECT_EQ(m.headGains[1], 0.0);
    EXPECT_FLOAT_EQ(m.feedbackCompensation, 1.0f / dbToGain(5.088003f));

    // The rate is taken in single precision.
    FlangerTapeMachine odd;
    // Floats near 44100 are 1/256 apart, so an excess of 0.000001 rounds away and leaves exactly
    // 44100.
    odd.prepare(44100.000001);
    EXPECT_EQ(odd.sampleRate, 44100.0);

    // The echo build allocates a ping-pong history, which stays empty in the flanger build. Its
    // default feedbackHead of 4 is one past the last head index and asks for automatic choice, as
    // selectFeedbackHead shows.
    EchoTapeMachine echo;
    echo.prepare(44100.0);
    EXPECT_EQ(echo.bufferLength, 352800u);
    EXPECT_EQ(echo.speedRing[0].size(), 11025u);
    EXPECT_EQ(echo.pingPongHistory.size(), 352800u);
    EXPECT_EQ(echo.feedbackHead, 4u);
    EXPECT_EQ(echo.readHeads.size(), 4u);

    // The chorus has two heads for each of eight voices, and each voice has a speed ring of its
    // own, since phase offsets give the voices different speeds.
    ChorusTapeMachine chorus;
    chorus.prepare(48000.0);
    EXPECT_EQ(chorus.readHeads.size(), 16u);
    for (const auto& ring : chorus.speedRing)
        EXPECT_EQ(ring.size(), 12000u);
}

TEST(TapeMachine, SteadyTransportSettlesAtDelayTimesRateMinusOne)
{
    FlangerTapeMachine m;
    // Wow and flutter depths are set above zero on purpose: with the transport off they must leave
    // no trace in the flanger's speed.
    m.transportEnabled = false;
    m.wowDepth = 0.3;
    m.flutterDepth = 0.05;
    m.prepare(48000.0);
    m.readHeads[0].setDelay(0.007);
    for (std::uint64_t k = 0; k < 100; ++k)
    {
        // For each control step the speed is written first and the head located second; the other
        // way round, locate would read a stale entry at step k.
        m.computeSpeedModulation(k, noOffset, m.speed, 1);
        ASSERT_EQ(m.speedRing[0][k], m.speed);
        m.readHeads[0].locate(k, m.speedRing[0]);
    }
    // A delay of 0.007 s is 10.5 control steps, giving an end distance of 9.5, and 9.5 * 32 + 31 =
    // 335, one less than 0.007 * 48000 = 336. The position is level across the whole step because
    // both ramp ends agree.
    for (std::uint64_t n = 3200; n < 3232; ++n)
        EXPECT_NEAR(m.readHeads[0].rampPosition(n, 32), 335.0, 1e-4); // 0.007 in single precision
    EXPECT_EQ(m.transportDeviation, 0.0f);
}

TEST(TapeMachine, ZeroDepthsGiveExactSpeedWhateverThePhases)
{
    // No depth is set here, so the test also relies on a new flanger machine starting without wow,
    // flutter or drift.
    FlangerTapeMachine m;
    m.prepare(44100.0);
    // Neither the speed nor the phases are special values, so a sine that leaked in with any
    // weight would break the exact comparison.
    m.speed = 0.37;
    m.wowPhase = 0.123;
    m.flutterPhase = 7.9;
    for (std::uint64_t k = 0; k < 500; ++k)
    {
        m.computeSpeedModulation(k, noOffset, m.speed, 1);
        ASSERT_EQ(m.speedRing[0][k % m.speedRing[0].size()], 0.37);
    }
}

// Without flutter depth the flutter's sine is left out: the ring holds the sum with its zero
// term, bit for bit, for every voice's phase offset.
TEST(TapeMachine, NoFlutterDepthGivesTheSumWithItsZeroTerm)
{
    ChorusTapeMachine m;
    m.prepare(48000.0);
    m.wowDepth = 0.03;
    m.driftDepth = 0.02;
    m.flutterDepth = 0.0;
    m.wowRate = 0.7;
    m.flutterRate = 9.0;
    const float offsets[3] = {0.0f, 0.37f, 0.81f};
    constexpr double twoPi = 6.283185307179586;
    for (std::uint64_t k = 0; k < 2000; ++k)
    {
        // The phases are saved before the call because computeSpeedModulation advances them after
        // using them; driftValue is read afterwards because the call brings it up to date.
        const double wowPhase = m.wowPhase;
        const double flutterPhase = m.flutterPhase;
        m.computeSpeedModulation(k, offsets, 0.9, 3);
        for (std::size_t i = 0; i < 3; ++i)
        {
            // The offsets are widened from float, as 0.37f and the double 0.37 differ and would
            // change the last bits of the sine.
            const double o = static_cast<double>(offsets[i]);
            const double wow = 1.0 + m.wowDepth * std::sin(twoPi * (o + wowPhase));
            // The order of the sum is part of the check: wow, then the flutter term, then drift,
            // and the speed multiplied in last. Grouping it otherwise can round differently and
            // fail the exact comparison.
            const double g = wow + 0.0 * std::sin(twoPi * (o + flutterPhase)) + m.driftDepth * m.driftValue;
            ASSERT_EQ(m.speedRing[i][k % m.speedRing[i].size()], g * 0.9) << k << " " << i;
        }
    }
}

TEST(TapeMachine, WowSurvivesTransportSwitchOnlyInTheChorusBuild)
{
    const float offsets[2] = {0.0f, 0.25f};
    // The flutter depth is also above zero, yet the expected speeds have no flutter term: the
    // switch stills flutter in the chorus build and leaves wow running.
    ChorusTapeMachine chorus;
    chorus.prepare(48000.0);
    chorus.transportEnabled = false;
    chorus.wowDepth = 0.03;
    chorus.flutterDepth = 0.05;
    chorus.wowPhase = 0.1;
    chorus.computeSpeedModulation(0, offsets, 1.0, 2);
    EXPECT_DOUBLE_EQ(chorus.speedRing[0][0], 1.0 + 0.03 * std::sin(2.0 * 3.141592653589793 * 0.1));
    // The voice's offset is added to the shared phase, so voice 1 stands at 0.1 + 0.25 = 0.35 of a
    // cycle.
    EXPECT_DOUBLE_EQ(chorus.speedRing[1][0], 1.0 + 0.03 * std::sin(2.0 * 3.141592653589793 * 0.35));
    EXPECT_FLOAT_EQ(chorus.transportDeviation, static_cast<float>(chorus.speedRing[1][0] - 1.0));

    EchoTapeMachine echo;
    echo.prepare(48000.0);
    echo.transportEnabled = false;
    echo.wowDepth = 0.03;
    echo.wowPhase = 0.1;
    echo.computeSpeedModulation(0, offsets, 1.0, 1);
    // The same wow settings in the echo build leave exactly the base speed.
    EXPECT_EQ(echo.speedRing[0][0], 1.0);
}

TEST(TapeMachine, DriftIsASmoothStepWithFlatEnds)
{
    FlangerTapeMachine m;
    // 32768 / 32 gives a control rate of 1024, and a drift rate of 16 then takes 64 steps. The
    // phase increment 1/64 is exact in binary, so segment boundaries fall exactly on multiples of
    // 64.
    m.prepare(32768.0);
    m.driftDepth = 1.0;
    m.driftRate = 16.0; // 64 control steps per segment, phases exact
    std::vector<double> values;
    std::vector<double> phases;
    for (std::uint64_t k = 0; k < 64 * 5; ++k)
    {
        // The phase is taken, and wrapped, before the call that advances it. The segment's start
        // and target are read after the call, which may just have begun a new segment.
        const double phi = m.driftPhase >= 1.0 ? std::fmod(m.driftPhase, 1.0) : m.driftPhase;
        m.computeSpeedModulation(k, noOffset, 1.0, 1);
        values.push_back(m.driftValue);
        const double t = m.driftTarget - m.driftStart;
        // The curve 3p^2 - 2p^3 runs from 0 to 1 with zero slope at both ends; at p = 0.5 it is
        // 0.25 * 3 - 0.125 * 2 = 0.5.
        ASSERT_NEAR(m.driftValue, m.driftStart + t * (3.0 * phi * phi - 2.0 * phi * phi * phi), 1e-12);
        phases.push_back(phi);
    }
    // The first step starts a segment at once, from 0 towards the first draw of the seeds.
    EXPECT_EQ(values[0], 0.0);
    EXPECT_DOUBLE_EQ(m.speedRing[0][0], 1.0);
    // The constant is the sum of the two generator states 0x10d67b56 and 0x10d63af1 pinned in
    // PrepareSizesAndSeeds. Divided by 2^32 it is about 0.1315, rounded to float because the draw
    // is single precision.
    const double firstTarget = static_cast<double>(static_cast<float>(0x21acb647 / 4294967296.0));
    // At step 63 the phase is 63/64, where the curve still lacks about 0.0007 of the span, hence a
    // relative tolerance of 0.001.
    EXPECT_NEAR(values[63], firstTarget, 1e-3 * std::fabs(firstTarget) + 1e-6);
    // The loop stops one segment short because values[s + 64], the first step of the following
    // segment, is read below.
    for (std::size_t seg = 0; seg + 1 < 5; ++seg)
    {
        const std::size_t s = seg * 64;
        const double span = std::fabs(values[s + 63] - values[s]) + 1e-12;
        // Flat at both ends: the first and last steps move far less than the middle ones.
        EXPECT_LT(std::fabs(values[s + 1] - values[s]), 0.01 * span);
        EXPECT_LT(std::fabs(values[s + 64] - values[s + 63]), 0.01 * span + 1e-9);
        // Around the middle the curve climbs by about 1.5/64 = 0.023 of the span per step, against
        // about 0.0007 at the ends.
        EXPECT_GT(std::fabs(values[s + 33] - values[s + 32]), 0.02 * span);
    }
    // Draws lie within half a unit of zero, and the curve between two of them never leaves their
    // range.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_LE(std::fabs(values[i]), 0.5);
}

TEST(TapeMachine, DropoutGainLimitsAndGaps)
{
    FlangerTapeMachine m;
    m.prepare(48000.0);
    m.dropoutRate = 100.0; // 480 samples per segment
    // The schedule is laid out again after the rate changes, so its first event is counted in the
    // new segments of 480 samples and not in those of the rate prepare used.
    m.restartDropouts();
    m.dropoutDepth = 0.0;
    for (std::uint64_t n = 0; n < 48000; ++n)
        ASSERT_EQ(m.nextDropoutGain(n), 1.0);

    FlangerTapeMachine deep;
    deep.prepare(48000.0);
    deep.dropoutRate = 100.0;
    deep.restartDropouts();
    deep.dropoutDepth = 1.0;
    const std::int64_t P = 480;
    // The event bounds are kept from one sample to the next, because the call that reaches the end
    // of an event overwrites them with those of the next event.
    double lowest = 1.0;
    std::int64_t lastStart = deep.dropoutEventStart;
    std::int64_t lastEnd = deep.dropoutEventStart + deep.dropoutEventLength;
    int events = 0;
    double previous = 1.0;
    for (std::uint64_t n = 0; n < 48000 * 4; ++n)
    {
        const double g = deep.nextDropoutGain(n);
        ASSERT_GE(g, 0.0);
        ASSERT_LE(g, 1.0);
        lowest = std::fmin(lowest, g);
        // The smooth step leaves no jumps.
        ASSERT_LT(std::fabs(g - previous), 0.01) << n;
        previous = g;
        if (deep.dropoutEventStart != lastStart)
        {
            // Gap and event length are each a whole number of segments, at least 2 and at most 9
            // for the length.
            ASSERT_GE(deep.dropoutEventStart - lastEnd, 2 * P);
            ASSERT_EQ((deep.dropoutEventStart - lastEnd) % P, 0);
            ASSERT_GE(deep.dropoutEventLength, 2 * P);
            ASSERT_LE(deep.dropoutEventLength, 9 * P);
            ASSERT_EQ(deep.dropoutEventLength % P, 0);
            lastStart = deep.dropoutEventStart;
            lastEnd = deep.dropoutEventStart + deep.dropoutEventLength;
            ++events;
        }
        // The bounds are tested after the call, so at the first sample past an event they already
        // describe the next one, and the gain there must be exactly 1.
        const bool inside = static_cast<std::int64_t>(n) >= deep.dropoutEventStart &&
                            static_cast<std::int64_t>(n) < deep.dropoutEventStart + deep.dropoutEventLength;
        if (!inside)
        {
            ASSERT_EQ(g, 1.0);
        }
    }
    // 192000 samples hold 400 segments. Even if every event and every gap took 9 segments, that
    // would make room for about 22 events.
    EXPECT_GT(events, 10);
    EXPECT_LT(lowest, 0.5);
}

// The dropout schedule written out as it reads, with the remainder at every sample of an event:
// the machine finds segment starts without it (and skips the curve at depth 0), and must give the
// same gains and leave the same state, through changes of rate and depth and a restart; so must
// its gains of whole runs (dropoutGains) in pieces of any length.
TEST(TapeMachine, DropoutScheduleMatchesItsPlainForm)
{
    // Keeps its state in a machine's own dropout fields, so it can start from a copy and be
    // compared field by field. It must be asked for consecutive samples: the next event is
    // scheduled only when n equals the end of the current one.
    struct Plain
    {
        FlangerTapeMachine m; // only its dropout fields
        std::int64_t period() const
        {
            const double q = m.sampleRate / m.dropoutRate;
            // Writing the test as !(q >= 1.0) also sends NaN and negative quotients to a period of
            // 1. A rate of 0 gives infinity, which the upper limit catches before the conversion
            // to an integer would overflow.
            return !(q >= 1.0) ? 1 : q > 9.0e15 ? static_cast<std::int64_t>(9.0e15) : static_cast<std::int64_t>(q);
        }
        // A draw of 0.25 gives 7.5, cut to 7 segments; a draw of -0.45 gives 0.5, cut to 0 and
        // raised to 2 by the caller.
        int segments() { return static_cast<int>(xorAddDrawUnit(m.dropoutStateA, m.dropoutStateB) * 10.0f + 5.0f); }
        double next(std::int64_t n)
        {
            const std::int64_t P = period();
            if (n == m.dropoutEventStart + m.dropoutEventLength)
            {
                // The gap is drawn before the length. Swapping the two draws would give a
                // different schedule from the same generator state.
                const int k1 = segments();
                const int k2 = segments();
                // The start moves past the old event by its old length, so this line has to run
                // before the length is replaced.
                m.dropoutEventStart += m.dropoutEventLength + static_cast<std::int64_t>(k1 < 2 ? 2 : k1) * P;
                m.dropoutEventLength = static_cast<std::int64_t>(k2 < 2 ? 2 : k2) * P;
            }
            double depth = 0.0;
            if (n >= m.dropoutEventStart && n < m.dropoutEventStart + m.dropoutEventLength)
            {
                if ((n - m.dropoutEventStart) % P == 0)
                {
                    // Each segment starts from the last one's target, which joins the pieces. The
                    // event's last segment aims at 0 without a draw, so the gain is led back
                    // towards 1 and the generator is left alone.
                    m.dropoutStart = m.dropoutTarget;
                    m.dropoutTarget = n == m.dropoutEventStart + m.dropoutEventLength - P
                                          ? 0.0
                                          : static_cast<double>(xorAddDrawUnit(m.dropoutStateA, m.dropoutStateB)) + 0.5;
                    const double rate3 = m.dropoutRate * m.dropoutRate * m.dropoutRate;
                    // The curve is start + (target - start) * rate^3 * t^2 * (3T - 2t), with t in
                    // seconds and T the segment's length. At rate 100, T = 0.01: halfway, t =
                    // 0.005 gives 10^6 * 0.000025 * 0.02 = 0.5, and at t = T the factor reaches 1.
                    m.dropoutCurve[0] = m.dropoutStart;
                    m.dropoutCurve[1] = (m.dropoutTarget - m.dropoutStart) * rate3;
                    m.dropoutCurve[2] = 3.0 * static_cast<double>(P) / m.sampleRate;
                    m.dropoutCurve[3] = static_cast<double>(n);
                }
                const double tau = (static_cast<double>(n) - m.dropoutCurve[3]) / m.sampleRate;
                depth = m.dropoutCurve[0] + m.dropoutCurve[1] * tau * tau * (m.dropoutCurve[2] - 2.0 * tau);
            }
            const double gain = 1.0 - m.dropoutDepth * depth;
            return gain < 0.0 ? 0.0 : gain < 1.0 ? gain : 1.0;
        }
    };
    FlangerTapeMachine m;
    m.prepare(48000.0);
    m.dropoutRate = 100.0;
    m.restartDropouts();
    // The reference, the per-sample machine and the one for runs all begin as copies of the same
    // state, generator included.
    Plain plain{m};
    FlangerTapeMachine runs = m;
    // The lengths include a single sample, exactly one segment of 480, and runs long enough to
    // span several segments, so cuts fall inside, on and across boundaries.
    const std::uint32_t pieces[] = {1, 7, 480, 300, 2, 512, 33, 4000, 129};
    std::size_t piece = 0;
    std::vector<double> strided;
    std::uint64_t n = 0;
    // Depth, rate (a period that does not divide the last), a restart at the counter.
    const struct
    {
        double depth;
        double rate;
        bool restart;
        std::uint64_t samples;
    } stretches[] = {{0.0, 100.0, false, 30000}, {0.8, 100.0, false, 30000}, {0.8, 70.0, false, 30000},
                     {0.0, 70.0, false, 20000}, {0.5, 160.0, true, 30000}, {0.5, 48000.0, false, 3000},
                     {0.3, 33.0, false, 30000}};
    for (const auto& stretch : stretches)
    {
        m.dropoutDepth = plain.m.dropoutDepth = stretch.depth;
        m.dropoutRate = plain.m.dropoutRate = stretch.rate;
        runs.dropoutDepth = stretch.depth;
        runs.dropoutRate = stretch.rate;
        if (stretch.restart)
        {
            // The restart lays out the schedule from sampleCounter. These calls pass n by hand, so
            // all three counters are set to it first.
            m.sampleCounter = plain.m.sampleCounter = runs.sampleCounter = n;
            m.restartDropouts();
            plain.m.restartDropouts();
            runs.restartDropouts();
        }
        const std::uint64_t first = n;
        std::vector<double> gains;
        for (std::uint64_t end = n + stretch.samples; n < end; ++n)
        {
            gains.push_back(plain.next(static_cast<std::int64_t>(n)));
            ASSERT_EQ(m.nextDropoutGain(n), gains.back()) << n;
        }
        // The third machine replays the same stretch through dropoutGains. The piece index carries
        // on between stretches, so each one meets the lengths in a different order.
        for (std::uint64_t at = first; at < n; ++piece)
        {
            const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(pieces[piece % 9], n - at));
            // No gain can be -1, so a slot that dropoutGains fails to write shows up in the
            // comparison. The stride of 4 checks that gains are written to every fourth element.
            strided.assign(length * 4, -1.0);
            runs.dropoutGains(at, length, strided.data(), 4);
            for (std::uint32_t k = 0; k < length; ++k)
                ASSERT_EQ(strided[k * 4], gains[at - first + k]) << at + k;
            at += length;
        }
        EXPECT_EQ(runs.dropoutEventStart, plain.m.dropoutEventStart);
        EXPECT_EQ(runs.dropoutEventLength, plain.m.dropoutEventLength);
        // Equal generator states after every stretch show that no draw was added or lost, which
        // equal gains at depth 0 could not reveal.
        EXPECT_EQ(runs.dropoutStateB, plain.m.dropoutStateB);
        EXPECT_EQ(runs.dropoutTarget, plain.m.dropoutTarget);
        EXPECT_EQ(m.dropoutEventStart, plain.m.dropoutEventStart);
        EXPECT_EQ(m.dropoutEventLength, plain.m.dropoutEventLength);
        EXPECT_EQ(m.dropoutStateB, plain.m.dropoutStateB);
        EXPECT_EQ(m.dropoutTarget, plain.m.dropoutTarget);
        EXPECT_EQ(m.dropoutCurve[3], plain.m.dropoutCurve[3]);
    }
}

TEST(TapeMachine, DropoutRateAtOrAboveSampleRateIsSafe)
{
    FlangerTapeMachine m;
    m.prepare(8000.0);
    m.dropoutDepth = 1.0;
    // The quotients are 1, far below 1, infinite and negative: the cases the period has to bring
    // into range before it is used as a divisor or a length.
    for (double rate : {8000.0, 1e9, 0.0, -5.0})
    {
        m.dropoutRate = rate;
        m.restartDropouts();
        for (std::uint64_t n = m.sampleCounter; n < 1000; ++n)
        {
            const double g = m.nextDropoutGain(n);
            ASSERT_TRUE(g >= 0.0 && g <= 1.0);
        }
    }
}

TEST(TapeMachine, DriveCompensationTargetAndRamp)
{
    FlangerTapeMachine m;
    m.drive = 10.0;
    m.recordStage.setHardness(2.0);
    m.recordStage.setResistance(10000.0);
    m.updateDriveCompensation(); // not prepared: jumps
    // The exponent is 1 - 0.6 * 9900 / 199800, about 0.970, and the base is 100 * tanh(10 / 100),
    // about 9.97, so the target is about 9.31.
    const double e = 1.0 - (1.0 - 0.4) * (10000.0 - 100.0) / 199800.0;
    const double target = std::pow(100.0 * std::tanh(0.1), e);
    EXPECT_DOUBLE_EQ(m.driveCompensationTarget, target);
    EXPECT_EQ(m.driveCompensation.current(), static_cast<float>(target));

    // Prepared, before a block has played: still jumps, drive and compensation alike.
    m.prepare(1000.0);
    m.drive = 4.0;
    m.updateDriveCompensation();
    EXPECT_EQ(m.driveCompensation.getLength(), 0);
    EXPECT_EQ(m.driveCompensation.current(), static_cast<float>(m.driveCompensationTarget));
    EXPECT_EQ(m.driveLevel.current(), 4.0f);

    // Once it has sounded, the drive and its compensation ramp together over 0.1 s.
    float block[32] = {};
    const double levels[2] = {1.0, 0.0};
    const float phases[1] = {0.0f};
    // Playing one block is what turns later updates from jumps into ramps.
    m.processBlock(block, 32, levels, nullptr, phases, 1);
    m.drive = 1.0;
    m.updateDriveCompensation();
    EXPECT_EQ(m.driveCompensation.getLength(), 100);
    EXPECT_EQ(m.driveLevel.getLength(), 100);
    EXPECT_EQ(m.driveLevel.current(), 4.0f);
    m.driveCompensation.advance(50);
    m.driveLevel.advance(50);
    // Half way from 4 to 1 is 2.5.
    EXPECT_FLOAT_EQ(m.driveLevel.current(), 2.5f);
    m.driveCompensation.advance(50);
    m.driveLevel.advance(50);
    EXPECT_FLOAT_EQ(m.driveCompensation.current(), static_cast<float>(m.driveCompensationTarget));
    EXPECT_EQ(m.driveLevel.current(), 1.0f);
}

TEST(TapeMachine, FeedbackCompensationInvertsHeadResponse)
{
    FlangerTapeMachine m;
    m.playbackHead.setSpeed(0.19);
    m.playbackHead.setWidthRatio(1.5);
    m.updateFeedbackCompensation();
    // The compensation is the reciprocal of the head's gain at its present speed and width ratio,
    // so a gain of 2 would give 0.5 and the product stays 1.
    const float db = tapeHeadResponseDb(20.0f, 0.19f, 1e-5f, 5e-6f, 1e-4f, 1.5f);
    EXPECT_FLOAT_EQ(m.feedbackCompensation, 1.0f / dbToGain(db));
}

TEST(TapeMachine, NoiseReductionSwitchClearsOnlyTheNewStage)
{
    FlangerTapeMachine m;
    m.prepare(48000.0);
    // All three encoders are driven first, so each holds a state that is not zero and a clearing
    // can be told from a state that never moved.
    for (int n = 0; n < 50; ++n)
    {
        m.encodeStep<NoiseReductionType::TypeA>(0.3);
        m.encodeStep<NoiseReductionType::TypeB>(0.3);
        m.encodeStep<NoiseReductionType::BasicPreEmphasis>(0.3);
    }
    const double aState = m.typeAEncoder.bands[0].y1;
    const double bState = m.typeBEncoder.slidingFilter.y1;
    const double preState = m.preEmphasis.y1;
    // Setting 0 selects no encoder and clears nothing. The steps below pick 2, 3 and 1 in turn,
    // and each clears the stage it switches to, so no old signal rings out of it.
    m.setNoiseReductionEncoder(0);
    EXPECT_EQ(m.encoderType, NoiseReductionType::None);
    EXPECT_EQ(m.typeAEncoder.bands[0].y1, aState);
    EXPECT_EQ(m.typeBEncoder.slidingFilter.y1, bState);
    EXPECT_EQ(m.preEmphasis.y1, preState);
    m.setNoiseReductionEncoder(2);
    EXPECT_EQ(m.typeAEncoder.bands[0].y1, 0.0);
    EXPECT_EQ(m.typeBEncoder.slidingFilter.y1, bState);
    m.setNoiseReductionEncoder(3);
    EXPECT_EQ(m.typeBEncoder.slidingFilter.y1, 0.0);
    EXPECT_EQ(m.preEmphasis.y1, preState);
    m.setNoiseReductionEncoder(1);
    EXPECT_EQ(m.preEmphasis.y1, 0.0);
    m.setNoiseReductionDecoder(3);
    EXPECT_EQ(m.decoderType, NoiseReductionType::TypeB);
}

TEST(TapeMachine, ResetKeepsRateTimingAndCompensations)
{
    FlangerTapeMachine m;
    m.prepare(48000.0);
    m.dropoutDepth = 0.5;
    m.drive = 3.0;
    m.updateDriveCompensation();
    // Playing first moves the phases, the counter, the tape and the record stage away from their
    // starting values, so the checks can tell what reset clears from what it keeps.
    std::vector<float> block(4000, 0.5f);
    m.processBlock(block.data(), 4000, unitLevels, nullptr, noOffset, 1);
    const std::int64_t eventStart = m.dropoutEventStart;
    const float compensation = m.driveCompensation.current();
    const double wow = m.wowPhase;
    m.reset();
    EXPECT_EQ(m.sampleCounter, 0u);
    EXPECT_EQ(m.sampleRate, 48000.0);
    EXPECT_EQ(m.bufferLength, 384000u);
    // The counter returns to 0 while the dropout event, the wow phase and the compensation keep
    // their values; laying out the dropouts afresh is the job of restartDropouts.
    EXPECT_EQ(m.dropoutEventStart, eventStart);
    EXPECT_EQ(m.driveCompensation.current(), compensation);
    EXPECT_EQ(m.wowPhase, wow);
    EXPECT_EQ(m.recordStage.getMagnetisation(), 0.0);
    EXPECT_TRUE(m.readHeads[0].jumpsOnChange());
    for (double v : m.tape)
        ASSERT_EQ(v, 0.0);
    for (double v : m.speedRing[0])
        ASSERT_EQ(v, 0.0);
}

TEST(TapeMachine, BlockRunsTheStagesInOrder)
{
    // Transparent path: record stage and playback head off, no transport modulation, no hiss.
    FlangerTapeMachine m;
    m.transportEnabled = false;
    m.recordStage.setEnabled(false);
    m.playbackHead.setEnabled(false);
    m.prepare(48000.0);
    m.readHeads[0].setDelay(0.007);
    m.readHeads[1].setDelay(0.007);
    // Head 1 has the same delay as head 0 and supplies the feedback. With the compensation at 1,
    // each repeat is half the one before it, apart from the tape curve.
    m.feedback = 0.5;
    m.feedbackHead = 1;
    m.feedbackCompensation = 1.0f;
    std::vector<float> block(2048, 0.0f);
    block[100] = 0.01f;
    std::vector<float> display(2048);
    m.processBlock(block.data(), 2048, unitLevels, display.data(), noOffset, 1);
    // The tanh curve stays in the path even with the record stage off. At these levels it is
    // almost a straight line: 0.01 comes back as 0.01 to within rounding of the test's tolerance.
    auto tapePath = [](double x)
    {
        return 100.0 * std::tanh(x * 0.01);
    };
    // Once the heads have travelled their 10.5 steps (at sample 320) they read 335 samples back:
    // the echo of the impulse appears 335 samples later, its repeat through the feedback 335 later.
    std::vector<double> expected(2048, 0.0);
    double level = tapePath(0.01);
    // The impulse at 100 returns at 435, 770, 1105 and so on, with levels of about 0.01, 0.005 and
    // 0.0025.
    for (int n = 435; n < 2048; n += 335)
    {
        expected[n] = level;
        level = tapePath(0.5 * level);
    }
    for (int n = 0; n < 2048; ++n)
    {
        ASSERT_NEAR(block[n], expected[n], 1e-6) << n;
        ASSERT_EQ(display[n], 0.0f);
    }
    EXPECT_EQ(m.sampleCounter, 2048u);
    // Playing a block clears the jump flag, so delay changes made after this point glide.
    EXPECT_FALSE(m.readHeads[0].jumpsOnChange());
    EXPECT_FALSE(m.readHeads[1].jumpsOnChange());
}

TEST(TapeMachine, SlicedBlocksEqualOneBlock)
{
    auto make = []()
    {
        FlangerTapeMachine m;
        m.prepare(44100.0);
        m.wowDepth = 0.01;
        m.flutterDepth = 0.002;
        m.driftDepth = 0.01;
        m.dropoutDepth = 0.3;
        m.readHeads[1].setDelay(0.02);
        m.feedbackHead = 1;
        m.setNoiseReductionEncoder(3);
        m.setNoiseReductionDecoder(2);
        return m;
    };
    // The hiss seeds come from the shared generator at prepare, so compare with the hiss off.
    std::vector<float> a(3000), b(3000);
    FlangerTapeMachine whole = make();
    FlangerTapeMachine sliced = make();
    whole.noiseGain = 0.0;
    sliced.noiseGain = 0.0;
    for (int n = 0; n < 3000; ++n)
        a[n] = b[n] = static_cast<float>(0.3 * std::sin(0.05 * n));
    whole.processBlock(a.data(), 3000, unitLevels, nullptr, noOffset, 1);
    // Slices of 7 never line up for long with the 32-sample control steps, and the last one holds
    // 4 samples. Equal output shows that control steps follow the running sample counter and not
    // the start of a block.
    for (int start = 0; start < 3000; start += 7)
        sliced.processBlock(b.data() + start, static_cast<std::uint32_t>(std::min(7, 3000 - start)),
                            unitLevels, nullptr, noOffset, 1);
    for (int n = 0; n < 3000; ++n)
        ASSERT_EQ(a[n], b[n]) << n;
}

TEST(TapeMachine, NoiseReductionRoundTripThroughTransparentTape)
{
    // Record stage off: a matched encoder and decoder give the programme back.
    for (int type = 1; type <= 3; ++type)
    {
        FlangerTapeMachine m;
        m.transportEnabled = false;
        m.recordStage.setEnabled(false);
        m.playbackHead.setEnabled(false);
        m.prepare(48000.0);
        m.readHeads[0].setDelay(0.001);
        m.feedback = 0.0;
        m.setNoiseReductionEncoder(type);
        m.setNoiseReductionDecoder(type);
        std::vector<float> x(4000);
        for (int n = 0; n < 4000; ++n)
            x[n] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 1000.0 * n / 48000.0));
        std::vector<float> y = x;
        m.processBlock(y.data(), 4000, unitLevels, nullptr, noOffset, 1);
        // The lag has to be exact: one sample off would shift this tone by up to 0.3 * 2 * pi /
        // 48, about 0.04, more than either bound allows.
        const int lag = 47; // 0.001 s at 48 kHz, less one
        double worst = 0.0;
        // The first 1000 samples are left out to let the delay fill and the encoder and decoder
        // settle.
        for (int n = 1000; n < 4000; ++n)
            worst = std::fmax(worst, std::fabs(y[n] - 100.0 * std::tanh(0.01 * x[n - lag])));
        EXPECT_LT(worst, type == 3 ? 1e-2 : 1e-4) << type;
    }
}

TEST(TapeMachine, FeedbackHeadSelection)
{
    EchoTapeMachine m;
    // The feedback head is left on automatic, which picks the longest delay among heads with a
    // gain above zero; with no such head the answer is -1.
    m.headGains = {0.0, 1.0, 1.0, 0.0};
    m.readHeads[1].setDelay(0.5);
    m.readHeads[2].setDelay(0.5);
    EXPECT_EQ(m.selectFeedbackHead(), 1); // equal delays: the lower head wins
    m.readHeads[2].setDelay(0.6);
    EXPECT_EQ(m.selectFeedbackHead(), 2);
    m.headGains = {0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(m.selectFeedbackHead(), -1);
    // A head named explicitly is returned even though its gain is 0.
    m.feedbackHead = 3;
    EXPECT_EQ(m.selectFeedbackHead(), 3);
    // The scale is 1 over the sum of the gains, 1/3 for a sum of 3; when all gains are 0 it falls
    // back to 1 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(m.headScale(), 1.0);
    m.headGains = {1.0, 1.0, 0.5, 0.5};
    EXPECT_DOUBLE_EQ(m.headScale(), 1.0 / 3.0);
}

TEST(TapeMachine, CopiesAreDeep)
{
    FlangerTapeMachine m;
    m.prepare(8000.0);
    std::vector<float> block(100, 0.2f);
    m.processBlock(block.data(), 100, unitLevels, nullptr, noOffset, 1);
    FlangerTapeMachine copy = m;
    EXPECT_NE(copy.tape.data(), m.tape.data());
    EXPECT_EQ(copy.tape, m.tape);
    // Writing through the copy must not reach the source; the move afterwards has to carry the
    // written value along.
    copy.tape[0] = 42.0;
    EXPECT_NE(m.tape[0], 42.0);
    FlangerTapeMachine moved = std::move(copy);
    EXPECT_EQ(moved.tape[0], 42.0);
}

TEST(TapeMachine, RuntimeDispatchRejectsUnknownSettings)
{
    FlangerTapeMachine m;
    m.prepare(8000.0);
    // A type outside the known settings makes processBlock return before it touches anything: the
    // counter stays at 0 and the input is left in the block.
    m.encoderType = static_cast<NoiseReductionType>(7);
    std::vector<float> block(64, 0.25f);
    m.processBlock(block.data(), 64, unitLevels, nullptr, noOffset, 1);
    EXPECT_EQ(m.sampleCounter, 0u);
    for (float v : block)
        EXPECT_EQ(v, 0.25f);
}

TEST(TapeMachine, EchoHeadsShareTheLevelSum)
{
    EchoTapeMachine m;
    m.transportEnabled = false;
    m.recordStage.setEnabled(false);
    m.playbackHead.setEnabled(false);
    m.prepare(48000.0);
    m.headGains = {1.0, 0.0, 1.0, 0.0};
    m.readHeads[0].setDelay(0.005);
    m.readHeads[2].setDelay(0.012);
    m.feedback = 0.0;
    std::vector<float> block(2048, 0.0f);
    // The impulse comes after sample 576, where the longer head has covered its 0.012 s, so both
    // echoes arrive at their final distances. The gains sum to 2, so each echo carries half the
    // impulse.
    block[700] = 0.02f;
    m.processBlock(block.data(), 2048, unitLevels, nullptr, noOffset, 1);
    const double half = 100.0 * std::tanh(0.5 * 0.02 * 0.01);
    for (int n = 0; n < 2048; ++n)
    {
        // 0.005 s and 0.012 s at 48 kHz read 239 and 575 samples back.
        const double expected = (n == 939 || n == 1275) ? half : 0.0;
        ASSERT_NEAR(block[n], expected, 2e-7) << n;
    }
}

TEST(TapeMachine, ChorusVoicesSumAndScaleByRootOfTheirCount)
{
    // Without modulation every voice reads the same delay: N voices give sqrt(N) times one voice.
    auto run = [](std::size_t voices, float gain)
    {
        ChorusTapeMachine m;
        m.transportEnabled = false;
        // Switching the transport off does not stop wow in the chorus build, so its depth must be
        // zeroed too, or the voices' offsets would spread their delays.
        m.wowDepth = 0.0;
        m.recordStage.setEnabled(false);
        m.playbackHead.setEnabled(false);
        m.prepare(44100.0);
        // Heads come in pairs per voice, so index g * 2 is the first head of voice g.
        for (std::size_t g = 0; g < 8; ++g)
            m.readHeads[g * 2].setDelay(0.003);
        m.feedback = 0.0;
        std::vector<float> block(1024);
        for (int n = 0; n < 1024; ++n)
            block[n] = gain * static_cast<float>(std::sin(0.01 * n));
        const float offsets[8] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
        m.processBlock(block.data(), 1024, unitLevels, nullptr, offsets, voices);
        return block;
    };
    const std::vector<float> four = run(4, 1.0f);
    const std::vector<float> one = run(1, 2.0f);
    // Four voices divided by sqrt(4) double the signal, like one voice at gain 2. The tolerance
    // also shows that the tanh curve acts on the sum: applied to each voice, 200 * tanh(0.01) and
    // 100 * tanh(0.02) would differ by about 0.0002.
    for (int n = 0; n < 1024; ++n)
        ASSERT_NEAR(four[n], one[n], 1e-6) << n;
}

TEST(TapeReadHead, NamesUsedByTheOtherProcessors)
{
    TapeReadHead head;
    // This prepare takes the sample rate and divides it by 32, where setControlRate takes the
    // control rate itself. The other names here set the delay, the speed and the jump flag.
    head.prepare(48000.0);
    EXPECT_EQ(head.getControlRate(), 1500.0);
    head.setTarget(0.06);
    EXPECT_EQ(head.getDelay(), 0.06);
    head.setScale(0.5);
    EXPECT_EQ(head.getSpeedScale(), 0.5);
    EXPECT_EQ(head.getTargetDistance(), 0.03);
    EXPECT_FLOAT_EQ(head.getDistance(), 0.03f);
    head.setFlag(false);
    EXPECT_FALSE(head.jumpsOnChange());
    head.setTarget(0.08); // now glides over half a second of control steps
    EXPECT_FLOAT_EQ(head.getDistance(), 0.03f);
    head.refreshTarget();
    EXPECT_EQ(head.getTargetDistance(), 0.04);
}

// Every head read and weighed, as the sum would be without leaving silent heads out.
template <TapeLayout L>
double everyHeadSum(const TapeMachine<L>& m, const double* levels, double scale, int fbHead, std::size_t groups)
{
    // The feedback is divided by the square root of the group count, as every group adds its own
    // feedback tap to the sum.
    const double feedbackGain = (m.feedback / std::sqrt(static_cast<double>(groups))) *
                                static_cast<double>(m.feedbackCompensation);
    double sum = 0.0;
    // Groups run upwards and the heads within each run downwards. This order and the brackets in
    // the products decide the rounding, so the exact comparison needs both. The loop tests j
    // before decrementing it, as an unsigned index cannot fall below 0.
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t j = TapeMachine<L>::headsPerGroup; j-- > 0;)
        {
            const auto tap = m.headTap(g * TapeMachine<L>::headsPerGroup + j);
            sum = sum + (tap.read(m.tape) * m.headGains[j]) * (levels[j] * scale);
            // The comparison is made in int so that -1, meaning no feedback head, matches none of
            // them.
            if (static_cast<int>(j) == fbHead)
                sum = sum + feedbackGain * tap.read(m.outputHistory);
        }
    return sum;
}

TEST(TapeMachine, SilentHeadsLeftOutOfTheSumChangeNoBit)
{
    struct Case
    {
        std::array<double, 4> gains;
        std::array<double, 4> levels;
        double feedback;
        std::uint64_t feedbackHead; // 4: the longest active head
    };
    const Case cases[] = {
        {{1.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0}, 0.2, 4},   // the echo's defaults
        {{0.7, 0.0, 0.4, 0.0}, {0.3, 0.9, 0.0, 0.5}, 0.6, 1},   // feeding back from a silent head
        {{0.7, 0.2, 0.4, 0.9}, {0.0, 0.0, 0.0, 0.0}, 0.0, 2},   // every level 0, no feedback
        {{0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0}, 0.8, 0},   // no gain, feedback only
    };
    for (const Case& c : cases)
    {
        EchoTapeMachine m;
        m.prepare(48000.0);
        for (std::size_t j = 0; j < 4; ++j)
        {
            m.headGains[j] = c.gains[j];
            m.readHeads[j].setDelay(0.01 * static_cast<double>(j + 1));
        }
        m.feedback = c.feedback;
        m.feedbackHead = c.feedbackHead;
        m.wowDepth = 0.3;
        std::vector<float> block(4000, 0.25f);
        // A block is played first so that the heads have travelled and read at modulated positions
        // rather than at the start of the tape.
        m.processBlock(block.data(), 4000, c.levels.data(), nullptr, noOffset, 1);
        // Distinct values on tape and in the history, so that every tap counts.
        for (std::size_t i = 0; i < m.tape.size(); ++i)
        {
            m.tape[i] = std::sin(0.001 * static_cast<double>(i));
            m.outputHistory[i] = std::cos(0.0007 * static_cast<double>(i));
        }
        const int fbHead = m.selectFeedbackHead();
        const double scale = m.headScale();
        // 64 samples cover two control steps, so the sums are compared across a change of ramp.
        // Both are taken before advanceSample, from the same state.
        for (int s = 0; s < 64; ++s)
        {
            EXPECT_EQ(m.readHeadsSum(c.levels.data(), scale, fbHead, 1), everyHeadSum(m, c.levels.data(), scale, fbHead, 1))
                << "sample " << s;
            m.advanceSample();
        }
    }
}

namespace
{

// Runs the machine over the signal in blocks of 64, in place.
void playInBlocks(FlangerTapeMachine& m, std::vector<float>& signal)
{
    // The last block is shortened to what is left, so signals of any length fit.
    for (std::size_t start = 0; start < signal.size(); start += 64)
        m.processBlock(signal.data() + start, static_cast<std::uint32_t>(std::min<std::size_t>(64, signal.size() - start)),
                       unitLevels, nullptr, noOffset, 1);
}

} // namespace

// A machine restarted from the settings it was made from, after a note shorter than its tape or
// one that went round it, plays what a freshly prepared one plays: what it wrote was zeroed.
TEST(TapeMachine, ARestartedMachinePlaysAsAFreshOne)
{
    constexpr double rate = 48000.0;
    constexpr std::uint64_t length = 4096;
    FlangerTapeMachine settings;
    settings.wowDepth = 0.01;
    settings.flutterDepth = 0.002;
    settings.driftDepth = 0.01;
    settings.dropoutDepth = 0.3;
    settings.feedback = 0.7;
    settings.feedbackHead = 1;
    // The hiss seeds come from the shared generator at prepare: the hiss off.
    settings.noiseGain = 0.0;
    settings.readHeads[0].setDelay(0.03);
    settings.readHeads[1].setDelay(0.02);
    // As a prototype: prepared, holding no tape.
    settings.prepareWithTape(rate, 0);
    // 1000 samples leave most of the tape unwritten; 3 * 4096 + 77 = 12365 go round it three times
    // and stop off the boundary.
    for (std::size_t played : {std::size_t{1000}, static_cast<std::size_t>(3 * length + 77)})
    {
        FlangerTapeMachine used = settings;
        used.prepareWithTape(rate, length);
        used.reset();
        std::vector<float> note(played);
        for (std::size_t n = 0; n < played; ++n)
            note[n] = static_cast<float>(0.5 * std::sin(0.031 * static_cast<double>(n)));
        playInBlocks(used, note);
        ASSERT_TRUE(used.restartFrom(settings, rate, length));

        FlangerTapeMachine fresh = settings;
        fresh.prepareWithTape(rate, length);
        fresh.reset();
        // 6000 samples exceed the tape's 4096, so the heads pass over the whole tape and anything
        // left from the earlier note would be heard.
        std::vector<float> a(6000);
        for (std::size_t n = 0; n < a.size(); ++n)
            a[n] = static_cast<float>(0.4 * std::sin(0.017 * static_cast<double>(n)));
        std::vector<float> b = a;
        playInBlocks(fresh, a);
        playInBlocks(used, b);
        std::size_t differing = 0;
        // Comparing bytes is stricter than ==, as it also tells +0 from -0. Counting the
        // differences shows how far two runs part instead of stopping at the first.
        for (std::size_t n = 0; n < a.size(); ++n)
            differing += std::memcmp(&a[n], &b[n], sizeof(float)) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "after a note of " << played << " samples";
    }
    // A machine whose tape has another length is not restarted.
    FlangerTapeMachine other = settings;
    // restartFrom answers false for a tape of half the length, so a caller has to check the result
    // before playing the machine.
    other.prepareWithTape(rate, length / 2);
    EXPECT_FALSE(other.restartFrom(settings, rate, length));
}
