// The wavetable voices on the audio thread take nothing from the heap: eight stereo unison copies
// with phase modulation, notes starting and ending, and a table replaced between blocks that the
// sounding voices take over.
#include "WavetableTestSupport.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "support/AllocationCounter.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

namespace
{

using namespace zeq;

TEST(WaveTableAllocation, UnisonVoicesAndTableChangesAllocateNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    registerSynthTypes();
    constexpr unsigned block = 64;
    Program program;
    program.setIntParameter(Program::polyphonyId(), 4);
    auto* layer = new Layer(String(""));
    program.addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* wave = new WaveTableOscillator(String("sine"));
    wave->setIntParameter(WaveTableOscillator::numOscsId(), 8);
    wave->setBoolParameter(WaveTableOscillator::stereoId(), true);
    wave->setBoolParameter(WaveTableOscillator::enableFmId(), true);
    wave->setBoolParameter(WaveTableOscillator::fadeMipMapId(), true);
    wave->setIntParameter(WaveTableOscillator::distortionModeId(), 6);
    keygroup->setOscillator(wave);
    program.initialize();
    std::array<float, block> left{}, right{};
    float* pointers[2] = {left.data(), right.data()};
    Bus out(Bus::mainOut, 2, block, pointers);
    program.setBus(0, &out);
    program.prepareTree(48000.0f, static_cast<int>(block));
    RenderContext context;
    context.setSampleRate(48000.0f);
    const auto render = [&](std::initializer_list<EngineEvent> events)
    {
        EngineEventList list(context.getBlockArena());
        for (const EngineEvent& e : events)
            list.push_back(e);
        program.handleEventBlock(context, list, block);
        out.setChannelPointers(pointers);
        out.prepare(nullptr, block);
        program.render(context, block);
        context.endBlock(block);
    };
    const auto on = [](int key, std::uint64_t at) { return fromMidi(at, NoteOnEvent, -1, -1, key, 100); };
    const auto off = [](int key, std::uint64_t at) { return fromMidi(at, NoteOffEvent, -1, -1, key, 0); };
    render({on(60, 0), on(64, 10)});
    render({off(60, 3), off(64, 40)});
    for (int i = 0; i < 4; ++i)
        render({});
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        render({on(60, 0), on(67, 17)});
        for (int i = 0; i < 4; ++i)
            render({});
    }
    // A new table arrives between blocks (the loader's work is not the audio thread's).
    wavetabletest::Folder folder;
    wave->loadWavetable(String(folder.wav("saw.wav", wavetabletest::saw(2048)).c_str()));
    ASSERT_NE(wave->getMipMap()->key, String("sine"));
    {
        zeqtest::AllocationCounter::Scope counting;
        for (int i = 0; i < 4; ++i)
            render({});
        render({on(72, 5), off(60, 20)});
        render({off(67, 0), off(72, 33)});
        for (int i = 0; i < 4; ++i)
            render({});
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    program.setBus(0, nullptr);
    MipMapFactory::instance().runReturnPass();
}

} // namespace
