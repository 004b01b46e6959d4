// Every LFO, macro, random and script source over randomised settings, tempi, song positions,
// restarts and block lengths: no value is ever infinite or not a number.

#include "engine/processing/modulation/ConstantModulation.h"
#include "engine/processing/modulation/Drunk.h"
#include "engine/processing/modulation/LFO.h"
#include "engine/processing/modulation/MultiLFO.h"
#include "engine/processing/modulation/ParametricLFO.h"
#include "engine/processing/modulation/RestartableSource.h"
#include "engine/processing/modulation/ScriptEventModulation.h"
#include "engine/processing/modulation/StdRandom.h"

#include "SourceRig.h"

#include "engine/events/EngineEventList.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/ParameterInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace zeq::test
{
namespace
{

// A value of the parameter's range, its ends now and then.
float anyValue(std::mt19937& random, float low, float high)
{
    // One draw in ten gives the lower end and one in ten the upper end. The ends need their own
    // cases because the real distribution hits them hardly ever, and its upper bound is by
    // definition excluded.
    std::uniform_int_distribution<int> pick(0, 9);
    const int p = pick(random);
    if (p == 0)
        return low;
    if (p == 1)
        return high;
    return std::uniform_real_distribution<float>(low, high)(random);
}

// Walks the element's parameters and gives each float, int and bool a random value by its kind.
// Parameters without a range and other kinds, such as strings, keep what they have.
void randomise(Element& element, std::mt19937& random)
{
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        ParameterInfoBase* base = element.getParameterAt(i);
        const unsigned id = base->getId();
        switch (base->getKind())
        {
        case FloatKind:
        {
            // The cast relies on the kind just switched on; a FloatKind entry is read as
            // ParameterInfo<float>.
            const auto& d = static_cast<ParameterInfo<float>*>(base)->getDescription();
            if (d.hasRange())
                element.setFloatParameter(id, anyValue(random, d.minimum, d.maximum));
            break;
        }
        case IntKind:
        {
            const auto& d = static_cast<ParameterInfo<int>*>(base)->getDescription();
            // The integer distribution includes both bounds, so the ends need no special case
            // here.
            if (d.hasRange())
                element.setIntParameter(id, std::uniform_int_distribution<int>(d.minimum, d.maximum)(random));
            break;
        }
        case BoolKind:
            // Bypass keeps its value, so that the sweep does not switch the source off at random.
            if (id != Element::bypassId())
                element.setBoolParameter(id, std::uniform_int_distribution<int>(0, 1)(random) == 1);
            break;
        default:
            break;
        }
    }
}

// Renders 60 rigs of 120 blocks each and changes settings and transport along the way while the
// source keeps its state. The seed is fixed, so a failure repeats with the same standard library;
// the engine's output is standardised, but that of the distributions is not.
template <typename Source> void sweep(unsigned seed)
{
    std::mt19937 random(seed);
    for (int run = 0; run < 60; ++run)
    {
        const float rates[] = {8000.0f, 22050.0f, 44100.0f, 96000.0f};
        // A new rig per run means a fresh source and state. The rates take turns, so each of the
        // four gets 15 of the 60 runs.
        SourceRig<Source> rig(rates[run % 4]);
        randomise(*rig.source, random);
        for (int b = 0; b < 120; ++b)
        {
            TransportInfo& t = rig.context.transport;
            const int tempoPick = std::uniform_int_distribution<int>(0, 5)(random);
            // One block in six has tempo 0, which a conversion from beats to time must not divide
            // by.
            t.tempo = tempoPick == 0 ? 0.0f : std::uniform_real_distribution<float>(20.0f, 300.0f)(random);
            // The range begins below zero, so positions before the song's start occur as well.
            t.songPosition = std::uniform_real_distribution<double>(-20.0, 2000.0)(random);
            t.positionChanged =
                static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 3)(random) == 0);
            // About one block in sixteen changes the settings in the middle of a run, so the
            // source goes on with a state built up under the old ones.
            if (std::uniform_int_distribution<int>(0, 15)(random) == 0)
                randomise(*rig.source, random);
            // Must be decided at compile time: only sources derived from RestartableSource have a
            // state that may be cast to RestartableState.
            if constexpr (std::is_base_of_v<RestartableSource, Source>)
                if (std::uniform_int_distribution<int>(0, 7)(random) == 0)
                    static_cast<RestartableState&>(rig.shared()).restartRequest = 1;
            // Lengths run from a single frame to 512, the block size the rig prepared the source
            // for. Most are no multiple of 32, so the last sub-block is often a partial one.
            const int frames = std::uniform_int_distribution<int>(1, 512)(random);
            // The script source moves only on events, so it gets one in each block, passed to
            // handleEvents() ahead of the render.
            if constexpr (std::is_same_v<Source, ScriptEventModulation>)
            {
                EngineEventList list;
                ScriptModulationEvent e;
                // The id is read back from the source because randomise() may have changed it, and
                // an event with another id would be ignored.
                e.eventId = rig.source->getEventId();
                // The last valid frame is frames - 1; in a block of one frame the event can only
                // sit at frame 0.
                e.frame =
                    static_cast<std::uint64_t>(std::uniform_int_distribution<int>(0, frames - 1)(random));
                // Values and start values reach beyond -1..1, and the time may be negative, so
                // clamping and the jump case are exercised too.
                e.value = std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
                e.timeMs = std::uniform_real_distribution<float>(-5.0f, 500.0f)(random);
                e.startValue = std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
                e.hasStart = std::uniform_int_distribution<int>(0, 1)(random) == 1;
                list.push_back(e.toEvent());
                rig.source->handleEvents(rig.context, list, static_cast<unsigned>(frames));
            }
            const bool wholeSpan = std::uniform_int_distribution<int>(0, 1)(random) == 1;
            const std::vector<float> v = rig.block(frames, wholeSpan);
            for (float x : v)
                ASSERT_TRUE(std::isfinite(x)) << "run " << run << " block " << b;
        }
    }
}

struct SourceSweep : ::testing::Test
{
    SourceSweep() { modulation::installModulation(); }
};

// The sources use seeds 1 to 7, so a failure in one can be reproduced without running the others.
TEST_F(SourceSweep, LFO)
{
    sweep<LFO>(1);
}
TEST_F(SourceSweep, MultiLFO)
{
    sweep<MultiLFO>(2);
}
TEST_F(SourceSweep, ParametricLFO)
{
    sweep<ParametricLFO>(3);
}
TEST_F(SourceSweep, ConstantModulation)
{
    sweep<ConstantModulation>(4);
}
TEST_F(SourceSweep, Drunk)
{
    sweep<Drunk>(5);
}
TEST_F(SourceSweep, StdRandom)
{
    sweep<StdRandom>(6);
}
TEST_F(SourceSweep, ScriptEventModulation)
{
    sweep<ScriptEventModulation>(7);
}

// Takes a source with rate, phase and restart through two passes, with and without sync and in two
// trigger modes. First rate and phase are NaN; then the rate is 0 and the tempo NaN, while the
// phase stays NaN.
template <typename Source> void notANumberRates(unsigned freqId, unsigned phaseId)
{
    const float nan = std::nanf("");
    for (bool synced : {false, true})
        for (int mode : {NoRetrigger, Song})
        {
            // A rig per combination keeps a state that has met a NaN from carrying over into the
            // next case.
            SourceRig<Source> rig(44100.0f);
            rig.source->setTriggerMode(mode);
            rig.source->setSynced(synced);
            rig.source->setFloatParameter(freqId, nan);
            rig.source->setFloatParameter(phaseId, nan);
            // The position change and the restart request are both set before the first block, so
            // that block starts with a restart pending while the phase is NaN.
            rig.context.transport.positionChanged = 1;
            static_cast<RestartableState&>(rig.shared()).restartRequest = 1;
            // Eight blocks of 100 frames give four values each, 32 in all, enough to show a NaN
            // that lodges in the running phase.
            EXPECT_TRUE(allFinite(rig.series(8, 100))) << synced << " " << mode;
            rig.source->setFloatParameter(freqId, 0.0f);
            rig.context.transport.tempo = nan;
            EXPECT_TRUE(allFinite(rig.series(8, 100))) << synced << " " << mode;
        }
}

TEST_F(SourceSweep, RatesAndPhasesThatAreNoNumbersGiveNumbers)
{
    notANumberRates<LFO>(LFO::freqId(), LFO::phaseId());
    notANumberRates<MultiLFO>(MultiLFO::freqId(), MultiLFO::phaseId());
    notANumberRates<ParametricLFO>(ParametricLFO::freqId(), ParametricLFO::phaseId());
    // The bound is inclusive, so the user waveform is covered as well. Sync and trigger mode stay
    // at their defaults here.
    for (int waveform = 0; waveform <= LFO::User; ++waveform)
    {
        SourceRig<LFO> rig(44100.0f);
        rig.source->setIntParameter(LFO::waveformId(), waveform);
        rig.source->setFloatParameter(LFO::freqId(), std::nanf(""));
        rig.source->setFloatParameter(LFO::phaseId(), std::nanf(""));
        static_cast<RestartableState&>(rig.shared()).restartRequest = 1;
        EXPECT_TRUE(allFinite(rig.series(8, 100))) << waveform;
    }
}

} // namespace
} // namespace zeq::test
