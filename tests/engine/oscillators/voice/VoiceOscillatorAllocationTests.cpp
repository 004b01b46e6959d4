// The pluck (two strings, streamed sample excitation), VOSIM and Klatt voices inside a program:
// triggering, rendering and releasing take nothing from the heap.
#include "../OneKeygroupProgram.h"
#include "../OscillatorTestSupport.h"
#include "../synthesis/TextureFixtures.h"

#include "engine/events/EventTypes.h"
#include "engine/oscillators/voice/KlattOscillator.h"
#include "engine/oscillators/voice/PluckOscillator.h"
#include "engine/oscillators/voice/VosimOscillator.h"
#include "engine/synth/SynthTypes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using namespace zeq;

// Counting starts after a first round of notes, so what the oscillator allocates while it is built
// or first played is outside the claim; the claim covers notes played after that round.
TEST(VoiceOscillators, TriggerRenderAndReleaseAllocateNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    registerSynthTypes();
    registerOscillatorTypes();
    texturetest::TextureFolder folder;
    const std::string excitation = folder.file("excitation", 2, 3000);
    struct Case
    {
        const char* name;
        // A factory rather than a ready object, so an oscillator is built when its turn in the
        // loop comes. The first lambda captures excitation by reference, so that string has to
        // outlive the calls to make.
        std::function<Oscillator*()> make;
    };
    const Case cases[] = {
        {"pluck, two strings, sample",
         [&excitation]
         {
             auto* p = new PluckOscillator();
             p->setIntParameter(PluckOscillator::idOf("NumStrings"), 2);
             p->setIntParameter(PluckOscillator::idOf("DecayType"), PluckOscillator::Shelf);
             p->setIntParameter(PluckOscillator::idOf("CouplingMode"), PluckOscillator::Bridge);
             p->setFloatParameter(PluckOscillator::idOf("NoiseVolume"), 0.3f);
             p->setBoolParameter(PluckOscillator::idOf("Stretch"), true);
             p->setFloatParameter(PluckOscillator::idOf("HarmonicRatio"), 2.0f);
             p->setBoolParameter(PluckOscillator::idOf("Stereo"), true);
             p->loadSample(String(excitation.c_str()));
             return p;
         }},
        {"vosim, phonemes",
         []
         {
             auto* v = new VosimOscillator();
             v->setIntParameter(VosimOscillator::idOf("Mode"), 1);
             v->setIntParameter(VosimOscillator::idOf("ModType"), 0);
             return v;
         }},
        {"klatt", [] { return new KlattOscillator(); }},
    };
    for (const Case& c : cases)
    {
        osctest::OneKeygroupProgram rig(c.make(), 48000.0f);
        rig.context.transport.offline = 1;
        const auto on = osctest::OneKeygroupProgram::on;
        const auto off = osctest::OneKeygroupProgram::off;
        rig.playFirstRound();
        zeqtest::AllocationCounter::clear();
        // Cleared so that the loudness check further down has to be met by the counted notes and
        // not by the first round.
        rig.peak = 0.0f;
        {
            zeqtest::AllocationCounter::Scope counting;
            // Note 72 comes on in the call that releases 48 while 67 is still held, so a start and
            // a release fall into one render call with voices overlapping.
            rig.render({on(48, 0), on(67, 17)});
            rig.renderSilence(40);
            rig.render({on(72, 5), off(48, 20)});
            rig.render({off(67, 0), off(72, 33)});
            rig.renderSilence(4);
        }
        // The scope has closed by here, so the expectations and their messages are not counted. A
        // count of zero would also come from a voice that stayed silent, hence the peak check
        // beside it.
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << c.name;
        EXPECT_GT(rig.peak, 0.001f) << c.name << ": the notes sound";
        EXPECT_TRUE(rig.finite) << c.name;
    }
}

} // namespace
