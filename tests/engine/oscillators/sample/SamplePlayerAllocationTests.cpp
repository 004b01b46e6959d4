/*
 * Plays a SamplePlayer inside a Program to check that note handling stays off the heap, and that
 * the player's bus takes the channel count of the loaded sample. The allocation test builds a rig
 * per case, plays one round uncounted, then clears the static counter and counts only inside a
 * scope. The bus test builds its program, layer and keygroup by hand, prepares the tree once, and
 * swaps samples without preparing it again. Both register the synth types before building
 * anything.
 */
#include "../OneKeygroupProgram.h"
#include "SamplePlayerFixtures.h"

#include "engine/events/EventTypes.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "support/AllocationCounter.h"
#include "utils/render/Bus.h"

#include <gtest/gtest.h>

#include <array>

using namespace zeq;
using namespace sampleplayertest;

// Notes on memory voices (a crossfaded loop among them) and on streamed voices, inside a
// program: triggering, rendering and releasing take nothing from the heap.
TEST(SamplePlayerVoices, TriggerRenderAndReleaseAllocateNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    registerSynthTypes();
    FixtureFolder folder;
    const std::string file = folder.file({"heap", 2, false, 60000});
    SamplePlaybackOptions crossfaded = looped(SampleLoop::forward, 2000, 40000);
    crossfaded.loop = SampleLoop(SampleLoop::forward, 2000, 40000, 0.5f, 0.6666f, 500);
    struct Case
    {
        const char* name;
        SamplePlaybackOptions options;
        int interpolation;
        bool streams;
    };
    const Case cases[] = {
        {"crossfaded loop, cubic", crossfaded, 2, false},
        {"alternating loop, linear", looped(SampleLoop::alternating, 2000, 40000), 1, false},
        {"streamed loop", looped(SampleLoop::forward, 2000, 40000), 1, true}};
    for (const Case& c : cases)
    {
        auto* player = new SamplePlayer();
        // With followsSample off, the case's own loop stays in force instead of the options stored
        // with the sample.
        player->followsSample = false;
        player->playbackOptions = c.options;
        player->setInterpolationMode(c.interpolation);
        osctest::OneKeygroupProgram rig(player, 48000.0f,
                                        [&](Program& program)
                                        {
                                            // Streaming is chosen before the sample is loaded, and
                                            // the assertion after the rig is built confirms that
                                            // the player took it up.
                                            program.setStreaming(c.streams);
                                            player->loadSample(String(file.c_str()));
                                        });
        ASSERT_EQ(player->isStreamingActive(), c.streams) << c.name;
        // Streamed notes wait for their blocks as an offline render does, so whether they sound
        // does not depend on how soon the disk thread reads.
        rig.context.transport.offline = c.streams ? 1 : 0;
        const auto on = osctest::OneKeygroupProgram::on;
        const auto off = osctest::OneKeygroupProgram::off;
        // Whatever this round allocates is wiped by clear() below, and resetting the peak keeps
        // its sound from satisfying the level check.
        rig.playFirstRound();
        zeqtest::AllocationCounter::clear();
        rig.peak = 0.0f;
        {
            zeqtest::AllocationCounter::Scope counting;
            rig.render({on(60, 0), on(67, 17)});
            rig.renderSilence(40);
            rig.render({on(72, 5), off(60, 20)});
            rig.render({off(67, 0), off(72, 33)});
            rig.renderSilence(4);
        }
        // Read after the scope has closed, so that what the checks themselves allocate is not
        // counted.
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << c.name;
        EXPECT_GT(rig.peak, 0.01f) << c.name << ": the notes sound";
    }
}

// A new sample with another channel count takes effect in a prepared keygroup at once.
TEST(SamplePlayerVoices, TheKeygroupBusFollowsTheSamplesChannels)
{
    registerSynthTypes();
    FixtureFolder folder;
    const std::string mono = folder.file({"busMono", 1, false, 1000});
    const std::string stereo = folder.file({"busStereo", 2, false, 1000});
    Program program;
    auto* layer = new Layer(String(""));
    program.addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* player = new SamplePlayer();
    keygroup->setOscillator(player);
    player->loadSample(String(mono.c_str()));
    program.initialize();
    std::array<float, 64> left{}, right{};
    float* pointers[2] = {left.data(), right.data()};
    Bus out(Bus::mainOut, 2, 64, pointers);
    program.setBus(0, &out);
    program.prepareTree(48000.0f, 64);
    ASSERT_NE(player->getBus(0), nullptr);
    EXPECT_EQ(player->getBus(0)->getChannelCount(), 1u);
    // There is no second prepareTree(), so the load itself has to change the bus. The bus is
    // fetched anew after each load, and going from one channel to two and back covers both growing
    // and shrinking.
    player->loadSample(String(stereo.c_str()));
    ASSERT_NE(player->getBus(0), nullptr);
    EXPECT_EQ(player->getBus(0)->getChannelCount(), 2u);
    player->loadSample(String(mono.c_str()));
    EXPECT_EQ(player->getBus(0)->getChannelCount(), 1u);
    // The bus and its buffers are declared after the program and so are destroyed before it;
    // detaching them here keeps the program from outliving a bus it still points to.
    program.setBus(0, nullptr);
}
