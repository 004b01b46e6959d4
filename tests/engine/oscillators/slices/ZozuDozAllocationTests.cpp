#include "../OneKeygroupProgram.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "SlicePlayerFixtures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>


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
        auto* player = new ZozuDozOscillator();
        osctest::OneKeygroupProgram rig(player, 44100.0f,
                                        [&](Program&)
                                        {
                                            player->loadSample(String(file.c_str()));
                                            player->setIntParameter(ZozuDozOscillator::syncModeId(), mode);
                                            player->setFloatParameter(ZozuDozOscillator::tempoMultiplicatorId(), 1.5f);
                                        });
        ASSERT_TRUE(player->isReady());
        rig.beforeBlock = [](RenderContext& context, long blocks)
        {
            context.transport.tempo = (blocks / 8) % 2 == 0 ? 120.0f : 97.0f;
            context.transport.positionChanged = blocks % 16 == 0 ? 1 : 0;
            context.transport.songPosition = blocks * 0.03;
        };
        const auto on = osctest::OneKeygroupProgram::on;
        const auto off = osctest::OneKeygroupProgram::off;
        EngineEvent slice = on(62, 9);
        slice.noteKind = 3;
        slice.writeAt<std::int32_t>(76, 1);
        // A first round, so that whatever is made once per process exists.
        rig.render({on(60, 0), slice});
        rig.render({off(60, 3)});
        rig.renderSilence(4);
        zeqtest::AllocationCounter::clear();
        rig.peak = 0.0f;
        {
            zeqtest::AllocationCounter::Scope counting;
            rig.render({on(60, 0), on(67, 17)});
            rig.renderSilence(60);
            rig.render({slice, off(60, 20)});
            rig.renderSilence(400);
            rig.render({off(67, 0)});
            rig.renderSilence(4);
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << mode;
        EXPECT_GT(rig.peak, 0.05f) << mode << ": the notes sound";
    }
}
