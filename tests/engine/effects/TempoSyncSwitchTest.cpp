/*
 * Checks the switch that turns an effect's rate or delay time between free units and beats of the
 * host tempo. The first tests call the static conversions with tables of values. The next ones
 * flip the sync parameter on a Tremolo and watch the stored value and the change signal, then
 * render through a bench rig to see which tempo is used and what rate the LFO gets. The last uses
 * the switch alone for delay times. Order matters in them: flipping the switch converts the value
 * held at that moment, at the last tempo noted.
 */
#include "engine/effects/TempoSyncSwitch.h"

#include "engine/effects/modulation/Phaser.h"
#include "engine/effects/modulation/Tremolo.h"
#include "engine/elements/ElementSignals.h"
#include "engine/processing/ProcessingElement.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zeq;

namespace
{

struct HertzToBeats
{
    float hz;
    float tempo;
    float beats;
};

// A cycle's length in beats, snapped down to the table (from its largest value on).
const HertzToBeats hertzToBeats[] = {
    {5.0f, 120.0f, 0.375f},  // 0.4 beats
    {1.0f, 120.0f, 2.0f},    // exactly 1/2
    {0.8f, 90.0f, 1.5f},     // 1.875 beats
    {3.0f, 140.0f, 0.75f},   // 0.777 beats
    {0.01f, 120.0f, 128.0f}, // 200 beats: the largest value
    {2.0f, 60.0f, 0.5f},
};

TEST(TempoSyncSwitch, RatesBecomeBeatsSnappedDown)
{
    for (const HertzToBeats& c : hertzToBeats)
        EXPECT_FLOAT_EQ(TempoSyncSwitch::hertzToBeats(c.hz, c.tempo), c.beats) << c.hz << " Hz at " << c.tempo;
}

// The way back is tempo / 60 / beats, held between minimum and maximum, which are in hertz.
struct BeatsToHertz
{
    float beats;
    float tempo;
    float minimum;
    float maximum;
    float hz;
};

// The first row gives 2 / 0.375 = 5.3333 Hz. The two odd inputs end at opposite limits: zero beats
// at the maximum, NaN at the minimum.
const BeatsToHertz beatsToHertz[] = {
    {0.375f, 120.0f, 0.0f, 20.0f, 5.3333335f},
    {1.0f / 24.0f, 300.0f, 0.0f, 20.0f, 20.0f},   // 120 Hz held to the range
    {128.0f, 60.0f, 0.01f, 10.0f, 0.01f},         // 0.0078 Hz held to the range
    {0.0f, 120.0f, 0.0f, 10.0f, 10.0f},           // an endless rate
    {std::numeric_limits<float>::quiet_NaN(), 120.0f, 0.01f, 10.0f, 0.01f},
    {2.0f, 90.0f, 0.0f, 20.0f, 0.75f},
};

TEST(TempoSyncSwitch, BeatsBecomeRatesHeldToTheRange)
{
    for (const BeatsToHertz& c : beatsToHertz)
        EXPECT_FLOAT_EQ(TempoSyncSwitch::beatsToHertz(c.beats, c.tempo, c.minimum, c.maximum), c.hz)
            << c.beats << " beats at " << c.tempo;
}

// Keeps the id of each announced change in the order of arrival, so a test can ask whether a
// certain parameter was among them.
struct Counter
{
    std::vector<unsigned> ids;
    void changed(const Element&, unsigned id) { ids.push_back(id); }
};

TEST(TempoSyncSwitch, SwitchingConvertsTheRateAndAnnouncesIt)
{
    Tremolo t;
    Counter counter;
    t.getSignals().parameterChanged.connect(&counter, &Counter::changed);
    const unsigned sync = ProcessingElement::syncToHostId();
    // Nothing has been rendered yet, so this is the starting tempo, and the conversions below are
    // worked out with it.
    EXPECT_FLOAT_EQ(t.getSync().getTempo(), 120.0f);

    t.setBoolParameter(sync, true);
    EXPECT_TRUE(t.getBoolParameter(sync));
    EXPECT_FLOAT_EQ(t.getFloatParameter(Tremolo::freqId()), 0.375f);
    // Searches the list instead of comparing all of it, as the flip may announce other ids too,
    // such as that of the switch itself.
    EXPECT_NE(std::find(counter.ids.begin(), counter.ids.end(), Tremolo::freqId()), counter.ids.end());

    // The same value again changes nothing.
    counter.ids.clear();
    t.setBoolParameter(sync, true);
    EXPECT_FLOAT_EQ(t.getFloatParameter(Tremolo::freqId()), 0.375f);
    EXPECT_EQ(std::find(counter.ids.begin(), counter.ids.end(), Tremolo::freqId()), counter.ids.end());

    t.setBoolParameter(sync, false);
    // The way back starts from the snapped beats, 2 / 0.375, so switching on and off again need
    // not restore the rate from before.
    EXPECT_FLOAT_EQ(t.getFloatParameter(Tremolo::freqId()), 5.3333335f);
    EXPECT_NE(std::find(counter.ids.begin(), counter.ids.end(), Tremolo::freqId()), counter.ids.end());
}

TEST(TempoSyncSwitch, ConvertsAtTheLastTempoARenderSaw)
{
    Tremolo t;
    zeqtest::BenchRig rig(t, 48000.0f, 1, 64);
    // Set before the render, because the effect learns the tempo from the context while rendering
    // and keeps it for later flips of the switch.
    rig.context.transport.tempo = 300.0f;
    rig.render(zeqtest::benchNoise(1, 64, 1), {});
    EXPECT_FLOAT_EQ(t.getSync().getTempo(), 300.0f);
    t.setFloatParameter(Tremolo::freqId(), 10.0f);
    t.setBoolParameter(ProcessingElement::syncToHostId(), true); // 0.5 beats at 300 BPM
    EXPECT_FLOAT_EQ(t.getFloatParameter(Tremolo::freqId()), 0.5f);
    t.setFloatParameter(Tremolo::freqId(), 1.0f / 24.0f);
    t.setBoolParameter(ProcessingElement::syncToHostId(), false); // 120 Hz
    // The 120 Hz are held to 20 Hz, the top of the range that the conversion is given for this
    // parameter.
    EXPECT_FLOAT_EQ(t.getFloatParameter(Tremolo::freqId()), 20.0f);
}

struct SyncedLfo
{
    float beats;
    float tempo;
    float hz;
};

TEST(TempoSyncSwitch, ASyncedLfoRunsAtTheTempo)
{
    const SyncedLfo cases[] = {{1.0f, 120.0f, 2.0f}, {0.5f, 90.0f, 3.0f}, {4.0f, 60.0f, 0.25f}};
    for (const SyncedLfo& c : cases)
    {
        Tremolo t;
        // Sync goes on before the beats are set. The other way round, the flip would take c.beats
        // for hertz and convert it.
        t.setBoolParameter(ProcessingElement::syncToHostId(), true);
        t.setFloatParameter(Tremolo::freqId(), c.beats);
        zeqtest::BenchRig rig(t, 44100.0f, 1, 64);
        rig.context.transport.tempo = c.tempo;
        rig.render(zeqtest::benchNoise(1, 64, 2), {});
        // Read after the render, which works out the LFO's rate from the beats and the tempo. The
        // cast relies on a Tremolo's shared state being a TremoloState.
        const auto& s = static_cast<const TremoloState&>(*t.getProcessingSharedState());
        EXPECT_NEAR(s.lfo.frequency, c.hz, 1e-6f) << c.beats << " beats at " << c.tempo;
        // The phase is a 32-bit counter that wraps once a cycle, so the step per sample is 2^32 /
        // rate * hz, about 194783 for 2 Hz at 44100. The tolerance allows one whole step for
        // rounding to an integer, plus a small relative error.
        const double steps = 4294967296.0 / 44100.0 * c.hz;
        EXPECT_NEAR(static_cast<double>(s.lfo.increment), steps, steps * 1e-6 + 1.0);
    }
}

TEST(TempoSyncSwitch, APhaserLfoStaysAtTenHertzWhileSynced)
{
    Phaser p;
    p.setBoolParameter(ProcessingElement::syncToHostId(), true);
    p.setFloatParameter(Phaser::parameterIds().speed, 1.0f / 24.0f); // 48 Hz at 120 BPM
    zeqtest::BenchRig rig(p, 44100.0f, 2, 64);
    rig.render(zeqtest::benchNoise(2, 64, 3), {});
    const auto& s = static_cast<const PhaserState&>(*p.getProcessingSharedState());
    // The limit shows in the LFO's own frequency, while the parameter was set in beats.
    EXPECT_FLOAT_EQ(s.lfo.frequency, 10.0f);
}

// The cap is in the unit of the result, here seconds, and not in beats.
struct DelayCase
{
    float beats;
    float tempo;
    float cap;
    float seconds;
};

TEST(TempoSyncSwitch, DelaySwitchGivesSecondsAtTheTempoUpToTheCap)
{
    EXPECT_FLOAT_EQ(TempoSyncSwitch::secondsToBeats(0.5f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ(TempoSyncSwitch::secondsToBeats(0.8f, 120.0f), 1.5f); // 1.6 beats
    // The expected value is the float just below 0.5. EXPECT_FLOAT_EQ accepts a distance of four
    // such steps, so it does not tell the two apart.
    EXPECT_FLOAT_EQ(TempoSyncSwitch::beatsToSeconds(1.0f, 120.0f), 0.49999997f);
    EXPECT_FLOAT_EQ(TempoSyncSwitch::beatsToSeconds(1.5f, 120.0f), 0.74999994f);
    EXPECT_FLOAT_EQ(TempoSyncSwitch::beatsToSeconds(2.0f, 90.0f), 1.3333333f);
    EXPECT_FLOAT_EQ(TempoSyncSwitch::beatsToMilliseconds(1.0f, 120.0f), 499.99997f);

    const DelayCase cases[] = {
        {1.0f, 120.0f, 5.0f, 0.49999997f},
        {16.0f, 120.0f, 5.0f, 5.0f}, // 8 s capped
        {4.0f, 60.0f, 10.0f, 3.9999998f},
        {128.0f, 30.0f, 10.0f, 10.0f},
    };
    for (const DelayCase& c : cases)
    {
        TempoSyncSwitch sync(TempoSyncSwitch::Kind::DelaySeconds);
        sync.noteTempo(c.tempo);
        // While the switch is off neither the tempo nor the cap applies: 16 comes back as 16
        // although the cap is 5.
        EXPECT_FLOAT_EQ(sync.delayTime(c.beats, c.cap), c.beats) << "off: the value itself";
        sync.set(true);
        EXPECT_FLOAT_EQ(sync.delayTime(c.beats, c.cap), c.seconds) << c.beats << " beats at " << c.tempo;
    }
    // No tempo is noted here, so the starting 120 BPM counts. The cap is now in milliseconds: 8
    // beats would be about 4000 ms and are held to 2000.
    TempoSyncSwitch ms(TempoSyncSwitch::Kind::DelayMilliseconds);
    ms.set(true);
    EXPECT_FLOAT_EQ(ms.delayTime(1.0f, 2000.0f), 499.99997f);
    EXPECT_FLOAT_EQ(ms.delayTime(8.0f, 2000.0f), 2000.0f);
}

} // namespace
