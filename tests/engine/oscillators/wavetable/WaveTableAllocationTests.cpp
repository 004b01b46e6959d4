// The wavetable voices on the audio thread take nothing from the heap: eight stereo unison copies
// with phase modulation, notes starting and ending, and a table replaced between blocks that the
// sounding voices take over.
#include "../OneKeygroupProgram.h"
#include "WavetableTestSupport.h"

#include "engine/events/EventTypes.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "engine/synth/SynthTypes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>


namespace
{

using namespace zeq;

TEST(WaveTableAllocation, UnisonVoicesAndTableChangesAllocateNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    registerSynthTypes();
    auto* wave = new WaveTableOscillator(String("sine"));
    wave->setIntParameter(WaveTableOscillator::numOscsId(), 8);
    wave->setBoolParameter(WaveTableOscillator::stereoId(), true);
    wave->setBoolParameter(WaveTableOscillator::enableFmId(), true);
    wave->setBoolParameter(WaveTableOscillator::fadeMipMapId(), true);
    wave->setIntParameter(WaveTableOscillator::distortionModeId(), 6);
    {
        osctest::OneKeygroupProgram rig(wave, 48000.0f);
        const auto on = osctest::OneKeygroupProgram::on;
        const auto off = osctest::OneKeygroupProgram::off;
        rig.playFirstRound();
        zeqtest::AllocationCounter::clear();
        {
            zeqtest::AllocationCounter::Scope counting;
            rig.render({on(60, 0), on(67, 17)});
            rig.renderSilence(4);
        }
        // A new table arrives between blocks (the loader's work is not the audio thread's).
        wavetabletest::Folder folder;
        wave->loadWavetable(String(folder.wav("saw.wav", wavetabletest::saw(2048)).c_str()));
        ASSERT_NE(wave->getMipMap()->key, String("sine"));
        {
            zeqtest::AllocationCounter::Scope counting;
            rig.renderSilence(4);
            rig.render({on(72, 5), off(60, 20)});
            rig.render({off(67, 0), off(72, 33)});
            rig.renderSilence(4);
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    }
    MipMapFactory::instance().runReturnPass();
}

} // namespace
