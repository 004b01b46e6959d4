// The classic LFO: its ten waveforms at a table of phases, phase offsets, polarity and depth,
// delay, rise and smoothing, the sample-and-hold generator, tempo sync and its conversions, the
// song lock, the manual trigger, the parameter ids and its XML forms.

#include "engine/processing/modulation/LFO.h"

#include "SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zeq::test
{
namespace
{

constexpr double pi = 3.141592653589793;

// The shared tables as the waveforms are defined: 256 points and a guard point.
std::vector<double> referenceTable(int waveform)
{
    // The extra point lets the interpolation read entry i + 1 for i = 255 without a special case.
    std::vector<double> t(257);
    for (int i = 0; i < 256; ++i)
    {
        switch (waveform)
        {
        case LFO::Sinus:
            t[i] = std::sin(2.0 * pi * i / 256.0);
            break;
        case LFO::Square:
            t[i] = i < 128 ? 1.0 : -1.0;
            break;
        case LFO::Triangle:
            // The pieces join at 1 for i = 64, at 0 for i = 128 and at -1 for i = 192.
            t[i] = i < 64    ? i / 64.0
                   : i < 128 ? (128.0 - i) / 64.0
                   : i < 192 ? -(i - 128.0) / 64.0
                             : (i - 256.0) / 64.0;
            break;
        case LFO::RampUp:
            // Dividing by 255 and not 256 puts the last regular point exactly on 1, the other end
            // of the ramp.
            t[i] = 2.0 * i / 255.0 - 1.0;
            break;
        case LFO::RampDown:
            t[i] = 1.0 - 2.0 * i / 255.0;
            break;
        case LFO::AnalogSquare:
        {
            double sum = 0.0;
            // The first nine odd harmonics of a square wave, each weighted by 1 / k; k stops at
            // 17.
            for (int k = 1; k <= 17; k += 2)
                sum += std::sin(2.0 * pi * k * i / 256.0) / k;
            t[i] = 0.8 * sum;
            break;
        }
        default: // the default user table
            t[i] = std::tanh(3.0 * std::sin(2.0 * pi * i / 256.0));
            break;
        }
    }
    // The guard point decides what happens in the last 256th of a cycle. Sine, triangle and the
    // user table lead back to their first point. The square, the ramps and the analog square hold
    // their end value, so the jump to the next cycle stays sharp instead of turning into a slope.
    t[256] = waveform == LFO::Sinus          ? 0.0
             : waveform == LFO::Square       ? -1.0
             : waveform == LFO::Triangle     ? 0.0
             : waveform == LFO::RampUp       ? 1.0
             : waveform == LFO::RampDown     ? -1.0
             : waveform == LFO::AnalogSquare ? t[255]
                                             : t[0];
    return t;
}

// The upper 8 bits of the phase choose the point and the lower 24 bits are the fraction towards
// the next one. A phase of 0.3 gives 0.3 * 256 = 76.8, so point 76 with a weight of 0.2 and point
// 77 with 0.8.
double tableAt(const std::vector<double>& t, std::uint32_t p)
{
    const std::uint32_t i = p >> 24;
    const double f = static_cast<double>(p & 0xFFFFFFu) / 16777216.0;
    return (1.0 - f) * t[i] + f * t[i + 1];
}

LFOState& stateOf(SourceRig<LFO>& rig)
{
    // The cast is unchecked and holds because the rig's source is an LFO, whose shared state is an
    // LFOState.
    return static_cast<LFOState&>(rig.shared());
}

void restart(SourceRig<LFO>& rig)
{
    // This only leaves a request, which is why the tests set their parameters first, then call it,
    // then render.
    stateOf(rig).restartRequest = 1;
}

struct Lfo : ::testing::Test
{
    Lfo() { modulation::installModulation(); }
};

TEST_F(Lfo, TableWaveformsReadTheirTablesAtEachPhase)
{
    // Sample-and-hold and the two attractors are left out: they compute their values and have
    // tests of their own.
    const int waveforms[] = {LFO::Sinus,    LFO::Square,       LFO::Triangle, LFO::RampUp,
                             LFO::RampDown, LFO::AnalogSquare, LFO::User};
    const float phases[] = {0.0f, 0.1f, 0.25f, 0.3f, 0.5f, 0.625f, 0.77f, 0.999f};
    for (int waveform : waveforms)
    {
        const std::vector<double> table = referenceTable(waveform);
        for (float phase : phases)
        {
            // A new rig for each phase, so that no state of the previous one carries over.
            SourceRig<LFO> rig;
            rig.source->setIntParameter(LFO::waveformId(), waveform);
            rig.source->setFloatParameter(LFO::freqId(), 0.0f); // the phase stands still
            rig.source->setFloatParameter(LFO::phaseId(), phase);
            restart(rig);
            const std::vector<float> v = rig.block(64);
            // Two sub-blocks and the boundary after them. With the phase at rest all three must
            // show the same point of the table.
            ASSERT_EQ(v.size(), 3u);
            // A full cycle is 2^32, so a phase of 0.25 becomes 2^30. The multiplication runs in
            // double because a float could not hold all 32 bits.
            const auto p = static_cast<std::uint32_t>(static_cast<double>(phase) * 4294967296.0);
            for (float x : v)
                EXPECT_NEAR(x, tableAt(table, p), 2e-6) << "waveform " << waveform << " phase " << phase;
        }
    }
}

TEST_F(Lfo, ThePhaseMovesByTheRateBetweenControlValues)
{
    SourceRig<LFO> rig(44100.0f);
    rig.source->setFloatParameter(LFO::freqId(), 1.0f);
    restart(rig);
    const std::vector<float> v = rig.series(40, 256);
    const std::vector<double> sine = referenceTable(LFO::Sinus);
    // 2^32 / 44100 is about 97391.55 and the fraction is dropped. The reference below therefore
    // multiplies this integer; working from 1 Hz directly would drift away from the rendered
    // phase.
    EXPECT_EQ(stateOf(rig).table.increment, 97391u);
    for (std::size_t k = 0; k < v.size(); ++k)
        EXPECT_NEAR(v[k], tableAt(sine, static_cast<std::uint32_t>(32u * k * 97391u)), 2e-6) << k;
    // A quarter-cycle phase starts a sine at its peak.
    SourceRig<LFO> peak(44100.0f);
    peak.source->setFloatParameter(LFO::phaseId(), 0.25f);
    restart(peak);
    // A quarter of the cycle is exactly point 64 of the sine, with nothing to interpolate.
    EXPECT_FLOAT_EQ(peak.block(64)[0], 1.0f);
}

TEST_F(Lfo, DepthAndPolarityMapTheWave)
{
    // Bipolar, the wave is multiplied by the depth. Unipolar, it becomes (w + 1) / 2 * depth, so
    // -1 lands on 0 at any depth and +1 on the depth itself.
    struct Case
    {
        bool bipolar;
        float depth;
        float high, low; // what +1 and -1 become
    } cases[] = {{true, 1.0f, 1.0f, -1.0f},
                 {true, 0.5f, 0.5f, -0.5f},
                 {false, 1.0f, 1.0f, 0.0f},
                 {false, 0.5f, 0.5f, 0.0f},
                 {false, 0.0f, 0.0f, 0.0f}};
    // Phase 0.1 lies in the square's upper half and 0.6 in the lower; a rate of 0 holds it there.
    for (const Case& c : cases)
        for (float phase : {0.1f, 0.6f})
        {
            SourceRig<LFO> rig;
            rig.source->setIntParameter(LFO::waveformId(), LFO::Square);
            rig.source->setBoolParameter(LFO::bipolarId(), c.bipolar);
            rig.source->setFloatParameter(LFO::depthId(), c.depth);
            rig.source->setFloatParameter(LFO::freqId(), 0.0f);
            rig.source->setFloatParameter(LFO::phaseId(), phase);
            restart(rig);
            EXPECT_EQ(rig.source->isBipolar(), c.bipolar);
            EXPECT_FLOAT_EQ(rig.block(32)[0], phase < 0.5f ? c.high : c.low) << c.bipolar << " " << c.depth;
        }
}

TEST_F(Lfo, SampleAndHoldDrawsFromTheLinearCongruentialSeed)
{
    SourceRig<LFO> rig(44100.0f);
    rig.source->setIntParameter(LFO::waveformId(), LFO::RandomHold);
    rig.source->setFloatParameter(LFO::freqId(), 1.0f);
    // A fixed seed makes the sequence repeatable, so the test can run the same generator beside
    // it.
    rig.source->setRandomSeed(12345u);
    restart(rig);
    const std::vector<float> v = rig.series(700, 256); // a little more than four seconds
    std::uint32_t seed = 12345u;
    const auto draw = [&seed]
    {
        // The unsigned arithmetic wraps at 2^32, and that wrap is the generator's modulus; a wider
        // type would give other numbers.
        seed = seed * 1664525u + 1013904223u;
        // The seed is scaled to 0 to 1 and then stretched to -1 to 1.
        return static_cast<float>(static_cast<double>(seed) / 4294967296.0) * 2.0f - 1.0f;
    };
    // The first frame after the restart draws; then one value per wrap of the 2^32 phase, at
    // 97391 a frame.
    float held = draw();
    std::uint64_t phase = 0;
    std::size_t changes = 0;
    for (std::size_t k = 0; k < v.size(); ++k)
    {
        for (int f = 0; f < 32; ++f)
        {
            // The restart begins at phase 0, which would pass for a wrap as well. That draw has
            // already been made, so the very first frame is left out.
            if (k > 0 || f > 0)
                if ((phase & 0xffffffffu) < 97391u)
                {
                    // A phase below one increment means that it wrapped on the step just taken,
                    // which happens on one frame per cycle.
                    held = draw();
                    ++changes;
                }
            phase += 97391u;
        }
        // Compared after the step's 32 frames, because a draw anywhere among them already shows in
        // this step's value.
        ASSERT_FLOAT_EQ(v[k], held) << k;
    }
    // 179200 frames at 97391 each make about 4.06 cycles, hence four wraps.
    EXPECT_EQ(changes, 4u);
}

TEST_F(Lfo, AttractorsTakeOneEulerStepPerControlStep)
{
    const float rate = 2.0f;
    const float sr = 44100.0f;
    struct Case
    {
        int waveform;
        // scale brings the x coordinate down to the output range, and stepFactor sets how fast
        // each attractor runs relative to the rate.
        double scale, stepFactor;
    } cases[] = {{LFO::ChaosLorenz, 0.05107, 1.0}, {LFO::ChaosRossler, 0.05757, 2.91}};
    for (const Case& c : cases)
    {
        SourceRig<LFO> rig(sr);
        rig.source->setIntParameter(LFO::waveformId(), c.waveform);
        rig.source->setFloatParameter(LFO::freqId(), rate);
        restart(rig);
        const std::vector<float> v = rig.block(96);
        double x = 1.0, y = 1.0, z = 1.0; // the rest point for phase 0
        // The time step per frame. Over 32 frames at 2 Hz it comes to about 0.00145 for Lorenz and
        // 0.0042 for Rossler.
        const double h = c.stepFactor * rate / sr;
        for (int k = 0; k < 3; ++k)
        {
            const double dt = 32.0 * h;
            // All three slopes are taken from the old point before any coordinate moves. Updating
            // x first would feed the new x into the slope of y and give a different path.
            double dx, dy, dz;
            if (c.waveform == LFO::ChaosLorenz)
            {
                dx = 10.0 * (y - x);
                dy = (28.0 - z) * x - y;
                dz = x * y - 2.666 * z;
            }
            else
            {
                dx = -y - z;
                dy = x + 0.15 * y;
                dz = 0.2 + z * (x - 10.0);
            }
            x += dt * dx;
            y += dt * dy;
            z += dt * dz;
            // The first output is already one step away from the rest point, unlike the table
            // waveforms, whose first value is the starting phase.
            EXPECT_NEAR(v[static_cast<std::size_t>(k)], x * c.scale, 1e-5) << c.waveform << " " << k;
        }
        EXPECT_NEAR(v[3], x * c.scale, 1e-5); // a whole number of steps: nothing to carry on
    }
}

TEST_F(Lfo, AttractorsStayWithinTheRangeAtAnyRate)
{
    for (int waveform : {LFO::ChaosLorenz, LFO::ChaosRossler})
    {
        SourceRig<LFO> rig(8000.0f);
        rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
        // While synced the number means beats per cycle, so at the tempo below it asks for 300 /
        // 60 / 0.0001 = 50000 cycles a second.
        rig.source->setFloatParameter(LFO::freqId(), 0.0001f); // a huge synced rate
        rig.source->setIntParameter(LFO::waveformId(), waveform);
        restart(rig);
        rig.context.transport.tempo = 300.0f;
        const std::vector<float> v = rig.series(200, 512);
        for (float x : v)
        {
            // An Euler step that grows with the rate runs away once it is too long, so the values
            // are checked for infinity and NaN as well as for the range.
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LE(std::fabs(x), 1.0f);
        }
    }
}

TEST_F(Lfo, TheDelayIsExactlyZeroInBothPolaritiesThenTheWaveStarts)
{
    for (bool bipolar : {true, false})
    {
        SourceRig<LFO> rig(44100.0f);
        rig.source->setBoolParameter(LFO::bipolarId(), bipolar);
        rig.source->setIntParameter(LFO::waveformId(), LFO::Square);
        rig.source->setFloatParameter(LFO::delayTimeId(), 0.01f); // 441 frames, 448 rounded up
        restart(rig);
        // Whole blocks inside the delay are one constant 0.
        for (int b = 0; b < 7; ++b)
        {
            const std::vector<float> v = rig.block(64);
            ASSERT_EQ(v.size(), 1u) << b;
            // The silence is a true 0 and not the wave's midpoint, which would be 0.5 in unipolar
            // form.
            EXPECT_EQ(v[0], 0.0f);
            EXPECT_EQ(rig.shared().constant, 1);
        }
        const std::vector<float> after = rig.block(64);
        // 7 * 64 = 448 frames have passed, so the wave starts exactly with this block, and a
        // varying wave brings two values and the boundary.
        ASSERT_EQ(after.size(), 3u);
        EXPECT_FLOAT_EQ(after[0], 1.0f) << bipolar; // the square's first half, unipolar 1 as well
    }
    // Slice by slice the delay is written out value by value, still exactly 0.
    SourceRig<LFO> sliced(44100.0f);
    sliced.source->setIntParameter(LFO::waveformId(), LFO::Square);
    sliced.source->setBoolParameter(LFO::bipolarId(), false);
    sliced.source->setFloatParameter(LFO::delayTimeId(), 0.01f);
    restart(sliced);
    const std::vector<float> v = sliced.series(20, 32, false);
    // 448 frames are 14 steps of 32, so values 0 to 13 belong to the delay and value 14 is the
    // first of the wave.
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(v[static_cast<std::size_t>(k)], 0.0f) << k;
    EXPECT_FLOAT_EQ(v[14], 1.0f);
}

TEST_F(Lfo, TheRiseIsAStraightLineOverTheRoundedRiseTime)
{
    SourceRig<LFO> rig(44100.0f);
    rig.source->setIntParameter(LFO::waveformId(), LFO::Square);
    rig.source->setFloatParameter(LFO::freqId(), 0.0f); // holds the square at +1
    rig.source->setFloatParameter(LFO::riseTimeId(), 1.0f);
    restart(rig);
    const std::vector<float> v = rig.series(200, 256); // 51200 frames
    EXPECT_EQ(v[0], 0.0f);
    for (std::size_t k = 0; k < v.size(); ++k)
    {
        // One second is 44100 frames, rounded up to 1379 steps of 32, or 44128 frames. The line
        // gains 1 / 1379 per step and then stays at 1, which the 51200 rendered frames reach.
        const double expected = std::min(1.0, 32.0 * static_cast<double>(k) / 44128.0);
        ASSERT_NEAR(v[k], expected, 1e-4) << k;
    }
}

TEST_F(Lfo, TheSmootherCoversTwoThirdsOfAStepInTheSmoothingTime)
{
    SourceRig<LFO> rig(44100.0f);
    rig.source->setIntParameter(LFO::waveformId(), LFO::Square);
    rig.source->setFloatParameter(LFO::freqId(), 0.0f);
    rig.source->setFloatParameter(LFO::smoothId(), 0.1f); // 4410 frames
    restart(rig);
    const std::vector<float> v = rig.series(40, 256);
    // From 0 (the smoother after a restart) towards the square's 1, w^32 per control step.
    const double w32 = std::pow(1.0 / 3.0, 32.0 / 4410.0);
    double smoothed = 0.0;
    for (std::size_t k = 0; k < v.size(); ++k)
    {
        // The step comes before the comparison: the first value has already moved off 0, to about
        // 0.008.
        smoothed = (smoothed - 1.0) * w32 + 1.0;
        ASSERT_NEAR(v[k], smoothed, 1e-5) << k;
    }
    // After 4416 frames (138 steps) two thirds of the way are covered.
    EXPECT_NEAR(v[137], 1.0 - std::pow(1.0 / 3.0, 4416.0 / 4410.0), 1e-4);
}

TEST_F(Lfo, SyncConvertsTheRateBothWaysWithTheClamp)
{
    struct Case
    {
        float tempo;
        float hz;
    } cases[] = {{120.0f, 1.0f}, {90.0f, 0.75f}, {140.0f, 4.0f}, {60.0f, 0.25f}};
    for (const Case& c : cases)
    {
        SourceRig<LFO> rig;
        rig.context.transport.tempo = c.tempo;
        rig.block(32); // the element takes the tempo
        EXPECT_FLOAT_EQ(rig.source->getTempo(), c.tempo);
        // The rate goes in as Hz before sync is switched on, since from then on the same parameter
        // holds beats per cycle.
        rig.source->setFloatParameter(LFO::freqId(), c.hz);
        rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
        const float beats = rig.source->getFloatParameter(LFO::freqId());
        // tempo / 60 / Hz gives the beats, which are then snapped to a sync value. 90 BPM at 0.75
        // Hz is 1.5 / 0.75 = 2 beats, but 140 BPM at 4 Hz is about 0.583 and has to move.
        EXPECT_FLOAT_EQ(beats, snapRateToSyncValue(c.hz, c.tempo)) << c.tempo;
        rig.source->setBoolParameter(ProcessingElement::syncToHostId(), false);
        // The way back starts from the snapped beats, so it need not return the Hz that went in,
        // and it is capped at 20.
        EXPECT_FLOAT_EQ(rig.source->getFloatParameter(LFO::freqId()),
                        std::min(20.0f, c.tempo / 60.0f / beats));
    }
    SourceRig<LFO> rig;
    rig.source->setFloatParameter(LFO::freqId(), 1.0f);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
    EXPECT_FLOAT_EQ(rig.source->getFloatParameter(LFO::freqId()), 2.0f);   // 120 BPM: 1 Hz is 2 beats
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true); // no change, no conversion
    // A second conversion would have taken the 2 for Hz and turned it into 120 / 60 / 2 = 1.
    EXPECT_FLOAT_EQ(rig.source->getFloatParameter(LFO::freqId()), 2.0f);
    rig.source->setFloatParameter(LFO::freqId(), 0.01f);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(rig.source->getFloatParameter(LFO::freqId()), 20.0f); // 200 Hz, held to the range
}

TEST_F(Lfo, SyncedRatesFollowTheTempoAndStayFinite)
{
    SourceRig<LFO> rig(44100.0f);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
    rig.source->setFloatParameter(LFO::freqId(), 2.0f); // two beats a cycle
    rig.context.transport.tempo = 120.0f;
    rig.block(32);
    // Two beats at 120 BPM last one second, so the increment must equal that of a free 1 Hz.
    EXPECT_EQ(stateOf(rig).table.increment, phaseIncrement(1.0f, 44100.0f));
    EXPECT_FLOAT_EQ(rig.source->cycleRate(2.0f), 1.0f);
    // "Freq" 0 while synced: the fastest rate the parameter allows; a tempo of 0: standing still.
    EXPECT_FLOAT_EQ(rig.source->cycleRate(0.0f), 20.0f);
    rig.context.transport.tempo = 0.0f;
    // The element takes the tempo from the transport while rendering, so the new 0 counts only
    // after this block.
    rig.block(32);
    EXPECT_FLOAT_EQ(rig.source->cycleRate(2.0f), 0.0f);
    // NaN fails every comparison and could slip through a clamp, and no phase increment can be
    // made from it; the rate becomes 0 instead.
    EXPECT_EQ(rig.source->cycleRate(std::nanf("")), 0.0f);
    // Runs the ten waveforms through each mix of zero and ordinary tempo and rate, the places
    // where tempo / 60 / beats could divide by zero. Blocks of 100 frames also end inside a
    // sub-block.
    for (int waveform = 0; waveform <= LFO::User; ++waveform)
        for (float tempo : {0.0f, 120.0f})
            for (float freq : {0.0f, 2.0f})
            {
                SourceRig<LFO> r(44100.0f);
                r.source->setIntParameter(LFO::waveformId(), waveform);
                r.source->setIntParameter(LFO::triggerModeId(), Song);
                r.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
                r.source->setFloatParameter(LFO::freqId(), freq);
                r.context.transport.tempo = tempo;
                r.context.transport.songPosition = 5.0;
                // Marks the position as new, so that the song lock really computes a phase from
                // it.
                r.context.transport.positionChanged = 1;
                EXPECT_TRUE(allFinite(r.series(20, 100))) << waveform << " " << tempo << " " << freq;
            }
}

TEST_F(Lfo, SongModeLocksThePhaseToTheTransport)
{
    SourceRig<LFO> rig(44100.0f);
    rig.source->setIntParameter(LFO::triggerModeId(), Song); // requests a restart
    rig.source->setFloatParameter(LFO::freqId(), 1.0f);      // 2 beats a cycle at 120 BPM
    EXPECT_FALSE(rig.source->isPerVoice());
    rig.context.transport.tempo = 120.0f;
    rig.context.transport.songPosition = 3.0;
    rig.block(32);
    // The phase the block started from is half a cycle (it then moved on by 32 frames).
    EXPECT_EQ(stateOf(rig).table.phase, (1u << 31) + 32u * 97391u);
    // 3 beats at 120 BPM are 1.5 seconds, or 66150 frames. Counting them as elapsed lets delay and
    // rise stand where they would be had the song played from its start.
    EXPECT_EQ(stateOf(rig).elapsedFrames, 66150 + 32);
    // Without a jump the phase runs on; a jump locks it again.
    rig.context.transport.songPosition = 10.0;
    rig.block(32);
    // The position says 10, but nothing has marked it as a jump, so the phase just adds another 32
    // frames to the last block.
    EXPECT_EQ(stateOf(rig).table.phase, (1u << 31) + 64u * 97391u);
    rig.context.transport.positionChanged = 1;
    rig.block(32);
    EXPECT_EQ(stateOf(rig).table.phase, 32u * 97391u); // 10 beats: 5 whole cycles
    // Before the song start the phase still wraps into a cycle.
    rig.context.transport.songPosition = -0.5; // a quarter cycle before 0
    rig.block(32);
    // A quarter cycle before 0 wraps to three quarters, 3 * 2^30.
    EXPECT_EQ(stateOf(rig).table.phase, 3u * (1u << 30) + 32u * 97391u);
    // The position alone would give -11025 frames. The count starts from 0 instead, so it holds
    // just the block rendered since.
    EXPECT_EQ(stateOf(rig).elapsedFrames, 32);
}

TEST_F(Lfo, TheManualTriggerRestartsOnARisingEdgeOncePrepared)
{
    LFO unprepared;
    // Before it is prepared, the LFO must store the value without asking for a restart.
    unprepared.setFloatParameter(LFO::manualTriggerId(), 1.0f);
    EXPECT_EQ(static_cast<LFOState*>(unprepared.getSharedState())->restartRequest, 0);

    SourceRig<LFO> rig;
    LFOState& s = stateOf(rig);
    rig.source->setFloatParameter(LFO::manualTriggerId(), 0.7f);
    EXPECT_EQ(s.restartRequest, 1);
    // Cleared by hand, as no block is rendered here to use up the request.
    s.restartRequest = 0;
    rig.source->setFloatParameter(LFO::manualTriggerId(), 0.9f); // still high: no edge
    EXPECT_EQ(s.restartRequest, 0);
    // Going low re-arms the trigger; the 1 that follows is a rising edge again.
    rig.source->setFloatParameter(LFO::manualTriggerId(), 0.0f);
    rig.source->setFloatParameter(LFO::manualTriggerId(), 1.0f);
    EXPECT_EQ(s.restartRequest, 1);
    // The trigger is not saved.
    EXPECT_FALSE(ParameterRegistry::instance().findFloat(LFO::manualTriggerId()).isSaved());
}

TEST_F(Lfo, TriggerModesDecideWhetherVoicesRunTheirOwnState)
{
    LFO lfo;
    RenderContext context;
    const struct
    {
        int mode;
        bool perVoice, voices;
    } cases[] = {
        {NoRetrigger, false, false}, {Retrigger, true, true}, {Legato, false, true}, {Song, false, false}};
    for (const auto& c : cases)
    {
        lfo.setIntParameter(LFO::triggerModeId(), c.mode);
        EXPECT_EQ(lfo.isPerVoice(), c.perVoice) << c.mode;
        EXPECT_EQ(lfo.wantsVoiceStart(context), c.voices) << c.mode;
        EXPECT_EQ(lfo.wantsVoiceEnd(context), c.voices) << c.mode;
    }
}

TEST_F(Lfo, ValueTextsNameTheirValuesAndNumberTheRest)
{
    const ParameterRegistry& registry = ParameterRegistry::instance();
    LFO lfo;
    const auto& waveform = registry.findInt(LFO::waveformId());
    const char* names[] = {"Sinus",        "Square",     "Triangle",     "RampUp",        "RampDown",
                           "AnalogSquare", "Random S&H", "Chaos Lorenz", "Chaos Rossler", "User"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(waveform.valueToText(&lfo, i), String(names[i]));
    // Numbers on either side of the list, even negative ones, are shown as digits and must not be
    // used to index the names.
    EXPECT_EQ(waveform.valueToText(&lfo, 10), String("10"));
    EXPECT_EQ(waveform.valueToText(&lfo, -1), String("-1"));
    const auto& mode = registry.findInt(LFO::triggerModeId());
    EXPECT_EQ(mode.valueToText(&lfo, 0), String("No Retrigger"));
    EXPECT_EQ(mode.valueToText(&lfo, 3), String("Song"));
    EXPECT_EQ(mode.valueToText(&lfo, 4), String("4"));
    EXPECT_EQ(mode.displayName, String("Trigger Mode"));
    // Out-of-range settings are held to the lists.
    lfo.setIntParameter(LFO::waveformId(), 42);
    // Too high a setting ends on the last entry, and too low a one, as with the trigger mode
    // below, on the first.
    EXPECT_EQ(lfo.getIntParameter(LFO::waveformId()), LFO::User);
    lfo.setIntParameter(LFO::triggerModeId(), -3);
    EXPECT_EQ(lfo.getIntParameter(LFO::triggerModeId()), NoRetrigger);
}

TEST_F(Lfo, GenericParameterIdsMapToItsParameters)
{
    LFO lfo;
    // Generic id k stands for entry k, so this order has to stay the same for anything that
    // addresses the LFO by position.
    const unsigned expected[] = {LFO::delayTimeId(), LFO::riseTimeId(),    LFO::freqId(),
                                 LFO::depthId(),     LFO::waveformId(),    LFO::phaseId(),
                                 LFO::bipolarId(),   LFO::triggerModeId(), LFO::smoothId()};
    for (unsigned k = 0; k < 9; ++k)
        EXPECT_EQ(lfo.toParameterId(Element::genericParameterId(k)), expected[k]) << k;
    EXPECT_EQ(lfo.toParameterId(Element::genericParameterId(9)), Element::genericParameterId(9));
    EXPECT_EQ(lfo.toParameterId(LFO::freqId()), LFO::freqId());
    // The older attribute name still leads to the current parameter.
    EXPECT_EQ(lfo.getParameterIdByName("LfoEnvelopeFreq"), LFO::freqId());
    EXPECT_EQ(lfo.getParameterIdByName("Smooth"), LFO::smoothId());
}

// ----- XML -----------------------------------------------------------------------------------------------

std::string write(Element& element, bool exportForm = false)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext context;
    // Chooses between the current form and the older one that the export test reads.
    context.exportForm = exportForm;
    element.writeXml(*root, context);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// Reads the first element under the root (or under the named parent) into the element.
bool read(Element& element, const std::string& text, int version, const char* under = nullptr)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    tinyxml2::XMLElement* node = document.RootElement();
    // The node stays inside its parent while it is read, which is how an LFO under a Keygroup can
    // get a different default.
    if (under != nullptr)
        node = node->FirstChildElement(under);
    // A missing parent and a parent without children both end in null here, so the caller gets
    // false instead of a crash.
    node = node != nullptr ? node->FirstChildElement() : nullptr;
    if (node == nullptr)
        return false;
    XmlLoadContext context;
    return element.readXml(*node, context, version);
}

TEST_F(Lfo, TheCurrentFormRoundTrips)
{
    LFO lfo(String("Vibrato"));
    lfo.setFloatParameter(LFO::delayTimeId(), 0.25f);
    lfo.setFloatParameter(LFO::riseTimeId(), 1.5f);
    lfo.setFloatParameter(LFO::freqId(), 6.5f);
    lfo.setFloatParameter(LFO::depthId(), 0.4f);
    lfo.setFloatParameter(LFO::phaseId(), 0.125f);
    lfo.setFloatParameter(LFO::smoothId(), 0.05f);
    // Set on purpose: it must be missing from the text, and the LFO read back must have it at 0.
    lfo.setFloatParameter(LFO::manualTriggerId(), 1.0f);
    lfo.setIntParameter(LFO::waveformId(), LFO::ChaosRossler);
    lfo.setIntParameter(LFO::triggerModeId(), Legato);
    lfo.setBoolParameter(LFO::bipolarId(), false);
    const std::string text = write(lfo);
    EXPECT_EQ(text.find("ManualTrigger"), std::string::npos);
    // The table is written only when the LFO has one of its own.
    EXPECT_EQ(text.find("UserTable"), std::string::npos);

    LFO back;
    ASSERT_TRUE(read(back, text, 0));
    EXPECT_EQ(back.getName(), String("Vibrato"));
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::delayTimeId()), 0.25f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::riseTimeId()), 1.5f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::freqId()), 6.5f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::depthId()), 0.4f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::phaseId()), 0.125f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::smoothId()), 0.05f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::manualTriggerId()), 0.0f);
    EXPECT_EQ(back.getIntParameter(LFO::waveformId()), LFO::ChaosRossler);
    EXPECT_EQ(back.getIntParameter(LFO::triggerModeId()), Legato);
    EXPECT_FALSE(back.getBoolParameter(LFO::bipolarId()));
    EXPECT_FALSE(back.isBipolar());
    // Comparing the two texts also covers whatever is saved but not checked one by one above.
    EXPECT_EQ(write(back), text);

    // Synced, the beats come back as they were, not read as Hz.
    LFO synced;
    // Sync first, so that 0.75 is stored as beats and not converted on the way in.
    synced.setBoolParameter(ProcessingElement::syncToHostId(), true);
    synced.setFloatParameter(LFO::freqId(), 0.75f);
    LFO syncedBack;
    ASSERT_TRUE(read(syncedBack, write(synced), 0));
    EXPECT_TRUE(syncedBack.isSynced());
    // Loading must not pass through the conversion: read as Hz at 120 BPM, 0.75 would turn into
    // about 2.67 beats before snapping.
    EXPECT_FLOAT_EQ(syncedBack.getFloatParameter(LFO::freqId()), 0.75f);
}

TEST_F(Lfo, TheLegacyFormIsRead)
{
    // The older type counts from 1, so "1" is Sinus and "5" RampDown. Any of the flags other than
    // 0 seen here, such as "2", means Retrigger. A rate or rise that does not parse keeps its
    // default (2 Hz, 0 s), and 500 Hz is held to 20.
    struct Case
    {
        const char* text;
        int waveform, mode;
        float freq, rise, delay;
    } cases[] = {
        {"<ZEQ4><LfoEnvelope Name=\"L\" LfoEnvelopeType=\"1\" LfoEnvelopeFreq=\"3.5\" "
         "LfoEnvelopeRiseTime=\"0.5\" "
         "LfoEnvelopePreDelay=\"0.2\"/></ZEQ4>",
         LFO::Sinus, NoRetrigger, 3.5f, 0.5f, 0.2f},
        {"<ZEQ4><LfoEnvelope Name=\"L\" LfoEnvelopeType=\"5\"/></ZEQ4>", LFO::RampDown, NoRetrigger, 2.0f,
         0.0f, 0.0f},
        {"<ZEQ4><LfoEnvelope Name=\"L\" LfoEnvelopeFreq=\"x\" EnableReTrigger=\"2\"/></ZEQ4>", LFO::Sinus,
         Retrigger, 2.0f, 0.0f, 0.0f},
        {"<ZEQ4><LfoEnvelope Name=\"L\" LfoEnvelopeFreq=\"500\" LfoEnvelopeRiseTime=\"junk\"/></ZEQ4>",
         LFO::Sinus, NoRetrigger, 20.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        LFO lfo;
        // The version -1 selects the older attribute names; the current form is read with 0.
        ASSERT_TRUE(read(lfo, c.text, -1)) << c.text;
        EXPECT_EQ(lfo.getIntParameter(LFO::waveformId()), c.waveform) << c.text;
        EXPECT_EQ(lfo.getIntParameter(LFO::triggerModeId()), c.mode) << c.text;
        EXPECT_FLOAT_EQ(lfo.getFloatParameter(LFO::freqId()), c.freq) << c.text;
        EXPECT_FLOAT_EQ(lfo.getFloatParameter(LFO::riseTimeId()), c.rise) << c.text;
        EXPECT_FLOAT_EQ(lfo.getFloatParameter(LFO::delayTimeId()), c.delay) << c.text;
    }
    // Under a keygroup the trigger flag is on unless the element says otherwise.
    const char* underKeygroup = "<ZEQ4><Keygroup><LfoEnvelope Name=\"L\"/></Keygroup></ZEQ4>";
    LFO retriggered;
    ASSERT_TRUE(read(retriggered, underKeygroup, -1, "Keygroup"));
    EXPECT_EQ(retriggered.getIntParameter(LFO::triggerModeId()), Retrigger);
    LFO free;
    ASSERT_TRUE(read(free,
                     "<ZEQ4><Keygroup><LfoEnvelope Name=\"L\" EnableReTrigger=\"0\"/></Keygroup></ZEQ4>", -1,
                     "Keygroup"));
    // An explicit 0 wins over the keygroup's default.
    EXPECT_EQ(free.getIntParameter(LFO::triggerModeId()), NoRetrigger);
    // The older tag makes an LFO through the registry.
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("LfoEnvelope")));
    ASSERT_NE(dynamic_cast<LFO*>(made.get()), nullptr);
}

TEST_F(Lfo, TheExportFormIsTheLegacyOne)
{
    LFO lfo(String("E"));
    lfo.setIntParameter(LFO::waveformId(), LFO::Square);
    lfo.setFloatParameter(LFO::freqId(), 4.0f);
    lfo.setFloatParameter(LFO::riseTimeId(), 0.5f);
    lfo.setFloatParameter(LFO::delayTimeId(), 0.125f);
    lfo.setIntParameter(LFO::triggerModeId(), Legato);
    const std::string text = write(lfo, true);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Name(), "LfoEnvelope");
    // Square is 1 in the current list and 2 in the older one, which counts from 1.
    EXPECT_STREQ(node->Attribute("LfoEnvelopeType"), "2");
    EXPECT_STREQ(node->Attribute("Version"), "1");
    // The flag carries the number of the mode, 2 for Legato, although a reader of this form takes
    // it only as on or off.
    EXPECT_STREQ(node->Attribute("EnableReTrigger"), "2");
    EXPECT_FLOAT_EQ(node->FloatAttribute("LfoEnvelopeFreq"), 4.0f);
    EXPECT_FLOAT_EQ(node->FloatAttribute("LfoEnvelopeRiseTime"), 0.5f);
    EXPECT_FLOAT_EQ(node->FloatAttribute("LfoEnvelopePreDelay"), 0.125f);
    // The current names must be gone and not stand beside the older ones.
    for (const char* gone : {"Freq", "RiseTime", "DelayTime", "WaveFormType", "Retrigger"})
        EXPECT_EQ(node->Attribute(gone), nullptr) << gone;
    // Read back as the older form, it is the same LFO (its trigger flag on: "Retrigger").
    LFO back;
    ASSERT_TRUE(read(back, text, -1));
    EXPECT_EQ(back.getIntParameter(LFO::waveformId()), LFO::Square);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::freqId()), 4.0f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::riseTimeId()), 0.5f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(LFO::delayTimeId()), 0.125f);
    EXPECT_EQ(back.getIntParameter(LFO::triggerModeId()), Retrigger);
}

// std::to_string prints six decimals, which is why the comparisons with this table allow 1e-6.
std::string userTableText(int count, double scale)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(std::sin(2.0 * pi * i / 256.0) * scale) + " ";
    return text;
}

TEST_F(Lfo, TheUserTableRoundTripsAndResets)
{
    const std::string table = userTableText(256, 0.5);
    const std::string withTable =
        "<ZEQ4><LFO Name=\"U\" WaveFormType=\"9\"><UserTable>" + table + "</UserTable></LFO></ZEQ4>";
    LFO lfo;
    ASSERT_TRUE(read(lfo, withTable, 0));
    ASSERT_TRUE(lfo.hasUserTable());
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(lfo.getUserTable()[i], std::sin(2.0 * pi * i / 256.0) * 0.5, 1e-6) << i;
    // The guard point follows the table's own point 0, so a cycle closes without a step.
    EXPECT_EQ(lfo.getUserTable()[256], lfo.getUserTable()[0]);

    // Written and read back, to the precision of the number text.
    LFO back;
    ASSERT_TRUE(read(back, write(lfo), 0));
    ASSERT_TRUE(back.hasUserTable());
    for (int i = 0; i <= 256; ++i)
        EXPECT_NEAR(back.getUserTable()[i], lfo.getUserTable()[i], 1e-6) << i;

    // Rendered, the waveform reads it.
    SourceRig<LFO> rig(44100.0f);
    ASSERT_TRUE(read(*rig.source, withTable, 0));
    rig.source->setFloatParameter(LFO::freqId(), 0.0f);
    rig.source->setFloatParameter(LFO::phaseId(), 0.25f);
    restart(rig);
    // Phase 0.25 is point 64, the peak of the half-height sine.
    EXPECT_NEAR(rig.block(32)[0], 0.5, 1e-6);

    // An element without a table brings the default back.
    ASSERT_TRUE(read(back, "<ZEQ4><LFO Name=\"U\"/></ZEQ4>", 0));
    EXPECT_FALSE(back.hasUserTable());
    // Point 64 of the default table is tanh(3 * 1), which tells it apart from the 0.5 that was
    // loaded before.
    EXPECT_NEAR(back.getUserTable()[64], std::tanh(3.0), 1e-6);
    EXPECT_EQ(write(back).find("UserTable"), std::string::npos);
}

TEST_F(Lfo, AUserTableKeepsItsFirst256NumbersAndSkipsBadPieces)
{
    std::string text = userTableText(256, 0.25) + "9 9 9";
    // Replaces the first number, up to its space, and leaves the other 255 in their places.
    text.replace(0, text.find(' '), "junk"); // point 0 does not parse
    LFO lfo;
    ASSERT_TRUE(read(lfo, "<ZEQ4><LFO Name=\"U\"><UserTable>" + text + " nan</UserTable></LFO></ZEQ4>", 0));
    // The default table's point 0 stays (and is the guard point), the others are read, the
    // surplus is ignored.
    EXPECT_FLOAT_EQ(lfo.getUserTable()[0], 0.0f);
    EXPECT_EQ(lfo.getUserTable()[256], lfo.getUserTable()[0]);
    // A piece that does not parse still uses up its position. If it were dropped altogether, the
    // later numbers would each slide down by one.
    for (int i = 1; i < 256; ++i)
        EXPECT_NEAR(lfo.getUserTable()[i], std::sin(2.0 * pi * i / 256.0) * 0.25, 1e-6) << i;
    // A short table changes the points it has.
    LFO shortTable;
    ASSERT_TRUE(
        read(shortTable, "<ZEQ4><LFO Name=\"U\"><UserTable>0.5 inf 0.25</UserTable></LFO></ZEQ4>", 0));
    EXPECT_FLOAT_EQ(shortTable.getUserTable()[0], 0.5f);
    // "inf" is refused although number parsers commonly accept it: point 1 keeps its default, and
    // 0.25 still goes to point 2.
    EXPECT_NEAR(shortTable.getUserTable()[1], std::tanh(3.0 * std::sin(2.0 * pi / 256.0)), 1e-6);
    EXPECT_FLOAT_EQ(shortTable.getUserTable()[2], 0.25f);
    // The guard point is taken after loading, so it follows the new point 0 and not the default's
    // 0.
    EXPECT_FLOAT_EQ(shortTable.getUserTable()[256], 0.5f);
}

TEST_F(Lfo, IsRegisteredAsAModulationSource)
{
    const ElementTypeInfo info = ElementRegistry::instance().getTypeInfo(String("LFO"));
    EXPECT_EQ(info.displayName, String("LFO"));
    EXPECT_EQ(info.category, CategoryModulation);
    EXPECT_EQ(info.subCategory, 11);
    EXPECT_FALSE(info.hidden);
    EXPECT_TRUE(info.extraFlag);
    LFO lfo;
    EXPECT_EQ(lfo.getTypeName(), String("LFO"));
    EXPECT_TRUE(lfo.isBipolar());
    // A new LFO runs per voice, which among the trigger modes is true of Retrigger alone. The
    // older form without its flag reads as NoRetrigger, so the reader has to set the mode and
    // cannot leave this default standing.
    EXPECT_TRUE(lfo.isPerVoice());
}

} // namespace
} // namespace zeq::test
