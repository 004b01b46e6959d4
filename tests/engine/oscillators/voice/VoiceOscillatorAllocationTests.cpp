// The pluck (two strings, streamed sample excitation), VOSIM and Klatt voices inside a program:
// triggering, rendering and releasing take nothing from the heap.
#include "../OscillatorTestSupport.h"
#include "../synthesis/TextureFixtures.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/voice/KlattOscillator.h"
#include "engine/oscillators/voice/PluckOscillator.h"
#include "engine/oscillators/voice/VosimOscillator.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "support/AllocationCounter.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace
{

using namespace zeq;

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
        constexpr unsigned block = 64;
        Program program;
        program.setIntParameter(Program::polyphonyId(), 4);
        auto* layer = new Layer(String(""));
        program.addLayer(layer);
        auto* keygroup = new Keygroup(String(""));
        layer->addKeygroup(keygroup);
        keygroup->setOscillator(c.make());
        program.initialize();
        std::array<float, block> left{}, right{};
        float* pointers[2] = {left.data(), right.data()};
        Bus out(Bus::mainOut, 2, block, pointers);
        program.setBus(0, &out);
        program.prepareTree(48000.0f, static_cast<int>(block));
        RenderContext context;
        context.setSampleRate(48000.0f);
        context.transport.offline = 1;
        float peak = 0.0f;
        bool finite = true;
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
            {
                peak = std::max(peak, std::fabs(v));
                finite = finite && std::isfinite(v);
            }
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
        render({on(60, 0), on(64, 10)});
        render({off(60, 3), off(64, 40)});
        for (int i = 0; i < 4; ++i)
            render({});
        zeqtest::AllocationCounter::clear();
        peak = 0.0f;
        {
            zeqtest::AllocationCounter::Scope counting;
            render({on(48, 0), on(67, 17)});
            for (int i = 0; i < 40; ++i)
                render({});
            render({on(72, 5), off(48, 20)});
            render({off(67, 0), off(72, 33)});
            for (int i = 0; i < 4; ++i)
                render({});
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << c.name;
        EXPECT_GT(peak, 0.001f) << c.name << ": the notes sound";
        EXPECT_TRUE(finite) << c.name;
        program.setBus(0, nullptr);
    }
}

} // namespace
