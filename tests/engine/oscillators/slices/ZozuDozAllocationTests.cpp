#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "SlicePlayerFixtures.h"
#include "support/AllocationCounter.h"
#include "utils/render/Bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace zeq;
using namespace slicetest;

// Loop notes in each sync mode and a tagged slice note, inside a program: starting a voice (its
// renderer and buffers come from the voice's arena), rendering with tempo changes and ending take
// nothing from the heap.
TEST(ZozuDozVoices, StartRenderAndEndAllocateNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    registerSynthTypes();
    Folder folder;
    const std::string file = folder.loop("heap.wav", 88200, 44100, 2);
    for (int mode : {0, 1, 2})
    {
        constexpr unsigned block = 64;
        Program program;
        program.setIntParameter(Program::polyphonyId(), 4);
        auto* layer = new Layer(String(""));
        program.addLayer(layer);
        auto* keygroup = new Keygroup(String(""));
        layer->addKeygroup(keygroup);
        auto* player = new ZozuDozOscillator();
        keygroup->setOscillator(player);
        player->loadSample(String(file.c_str()));
        ASSERT_TRUE(player->isReady());
        player->setIntParameter(ZozuDozOscillator::syncModeId(), mode);
        player->setFloatParameter(ZozuDozOscillator::tempoMultiplicatorId(), 1.5f);
        program.initialize();
        std::array<float, block> left{}, right{};
        float* pointers[2] = {left.data(), right.data()};
        Bus out(Bus::mainOut, 2, block, pointers);
        program.setBus(0, &out);
        program.prepareTree(44100.0f, static_cast<int>(block));
        RenderContext context;
        context.setSampleRate(44100.0f);
        float peak = 0.0f;
        long blocks = 0;
        const auto render = [&](std::initializer_list<EngineEvent> events)
        {
            EngineEventList list(context.getBlockArena());
            for (const EngineEvent& e : events)
                list.push_back(e);
            context.transport.tempo = (++blocks / 8) % 2 == 0 ? 120.0f : 97.0f;
            context.transport.positionChanged = blocks % 16 == 0 ? 1 : 0;
            context.transport.songPosition = blocks * 0.03;
            program.handleEventBlock(context, list, block);
            out.setChannelPointers(pointers);
            out.prepare(nullptr, block);
            program.render(context, block);
            for (float v : left)
                peak = std::max(peak, std::fabs(v));
            context.endBlock(block);
        };
        const auto on = [](int key, std::uint64_t at) { return fromMidi(at, NoteOnEvent, -1, -1, key, 100); };
        const auto off = [](int key, std::uint64_t at) { return fromMidi(at, NoteOffEvent, -1, -1, key, 0); };
        EngineEvent slice = on(62, 9);
        slice.noteKind = 3;
        slice.writeAt<std::int32_t>(76, 1);
        // A first round, so that whatever is made once per process exists.
        render({on(60, 0), slice});
        render({off(60, 3)});
        for (int i = 0; i < 4; ++i)
            render({});
        zeqtest::AllocationCounter::clear();
        peak = 0.0f;
        {
            zeqtest::AllocationCounter::Scope counting;
            render({on(60, 0), on(67, 17)});
            for (int i = 0; i < 60; ++i)
                render({});
            render({slice, off(60, 20)});
            for (int i = 0; i < 400; ++i)
                render({});
            render({off(67, 0)});
            for (int i = 0; i < 4; ++i)
                render({});
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << mode;
        EXPECT_GT(peak, 0.05f) << mode << ": the notes sound";
        program.setBus(0, nullptr);
    }
}
