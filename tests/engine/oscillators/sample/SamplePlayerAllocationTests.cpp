#include "SamplePlayerFixtures.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "support/AllocationCounter.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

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
        constexpr unsigned block = 64;
        Program program;
        program.setIntParameter(Program::polyphonyId(), 4);
        auto* layer = new Layer(String(""));
        program.addLayer(layer);
        auto* keygroup = new Keygroup(String(""));
        layer->addKeygroup(keygroup);
        auto* player = new SamplePlayer();
        player->followsSample = false;
        player->playbackOptions = c.options;
        player->setInterpolationMode(c.interpolation);
        keygroup->setOscillator(player);
        program.setStreaming(c.streams);
        player->loadSample(String(file.c_str()));
        ASSERT_EQ(player->isStreamingActive(), c.streams) << c.name;
        program.initialize();
        std::array<float, block> left{}, right{};
        float* pointers[2] = {left.data(), right.data()};
        Bus out(Bus::mainOut, 2, block, pointers);
        program.setBus(0, &out);
        program.prepareTree(48000.0f, static_cast<int>(block));
        RenderContext context;
        context.setSampleRate(48000.0f);
        // Streamed notes wait for their blocks as an offline render does, so whether they sound
        // does not depend on how soon the disk thread reads.
        context.transport.offline = c.streams ? 1 : 0;
        float peak = 0.0f;
        const auto render = [&](std::initializer_list<EngineEvent> events)
        {
            EngineEventList list(context.getBlockArena());
            for (const EngineEvent& e : events)
                list.push_back(e);
            program.handleEventBlock(context, list, block);
            out.setChannelPointers(pointers);
            out.prepare(nullptr, block);
            program.render(context, block);
            for (float v : left)
                peak = std::max(peak, std::fabs(v));
            context.endBlock(block);
        };
        const auto on = [](int key, std::uint64_t at)
        {
            return fromMidi(at, NoteOnEvent, -1, -1, key, 100);
        };
        const auto off = [](int key, std::uint64_t at)
        {
            return fromMidi(at, NoteOffEvent, -1, -1, key, 0);
        };
        // A first round, so that whatever is made once per process exists.
        render({on(60, 0), on(64, 10)});
        render({off(60, 3), off(64, 40)});
        for (int i = 0; i < 4; ++i)
            render({});
        zeqtest::AllocationCounter::clear();
        peak = 0.0f;
        {
            zeqtest::AllocationCounter::Scope counting;
            render({on(60, 0), on(67, 17)});
            for (int i = 0; i < 40; ++i)
                render({});
            render({on(72, 5), off(60, 20)});
            render({off(67, 0), off(72, 33)});
            for (int i = 0; i < 4; ++i)
                render({});
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << c.name;
        EXPECT_GT(peak, 0.01f) << c.name << ": the notes sound";
        program.setBus(0, nullptr);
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
    player->loadSample(String(stereo.c_str()));
    ASSERT_NE(player->getBus(0), nullptr);
    EXPECT_EQ(player->getBus(0)->getChannelCount(), 2u);
    player->loadSample(String(mono.c_str()));
    EXPECT_EQ(player->getBus(0)->getChannelCount(), 1u);
    program.setBus(0, nullptr);
}
