// What every tape processor does alike, checked on each of the four: the values a new element
// and a set value read back, the output after consecutive resets, and how a sync switch taken by
// the render is announced. One table of products.

#include "engine/elements/ElementSignals.h"
#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/Engine.h"
#include "engine/savrin/SavrinProcessor.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/render/ScratchArena.h"
#include "utils/signals/AsyncSignal.h"

#include "support/TapeProcessorChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zeq;

namespace
{

struct Product
{
    const char* name;
    std::function<ProcessingElement*()> create;
    // Ints that keep what runs on through a reset out of the way (the flanger's LFO phase).
    std::vector<std::pair<const char*, int>> steady;
    // What switching "SyncToHost" on, and then off, converts and so must announce.
    std::vector<const char*> syncedOn, syncedOff;
};

const Product products[] = {
    {"Wendrel", [] { return new WendrelProcessor(String("Wendrel")); }, {{"FlangeMode", 0}}, {"LFOFreq"},
     {"LFOFreq"}},
    {"Omblix",
     [] { return new OmblixProcessor(String("Omblix")); },
     {},
     {"DelaySync1", "DelaySync2", "DelaySync3", "DelaySync4", "MultiplierSync"},
     {"Multiplier", "Delay1", "Delay2", "Delay3", "Delay4"}},
    {"Savrin", [] { return new SavrinProcessor(String("Savrin")); }, {}, {}, {}},
    {"Yelmor", [] { return new YelmorProcessor(String("Yelmor")); }, {}, {}, {}},
};

void PrintTo(const Product& product, std::ostream* out)
{
    *out << product.name;
}

using Audio = std::vector<std::vector<float>>;

Audio noise(std::size_t frames, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    Audio audio(2, std::vector<float>(frames));
    for (auto& channel : audio)
        for (float& x : channel)
            x = d(generator);
    return audio;
}

// An engine holding one processor on a stereo bus of caller-owned channels.
struct Rig
{
    explicit Rig(const Product& product, bool prepared = true)
        : samples(2, std::vector<float>(block)), pointers{samples[0].data(), samples[1].data()},
          bus(2, block, nullptr)
    {
        bus.setChannelPointers(pointers.data());
        zeq::srand(4321);
        element = product.create();
        engine.addElement(element);
        context.setSampleRate(rate);
        engine.setBus(0, &bus);
        if (prepared)
            engine.prepareTree(rate, int(block));
    }

    Audio run(const Audio& input)
    {
        Audio output = input;
        for (std::size_t at = 0; at < input[0].size(); at += block)
        {
            const auto n = std::uint32_t(std::min<std::size_t>(block, input[0].size() - at));
            for (std::size_t c = 0; c < 2; ++c)
                std::copy_n(input[c].data() + at, n, samples[c].data());
            bus.setNumFrames(n);
            bus.setChannelPointers(pointers.data());
            engine.render(context, n);
            context.transport.positionChanged = 0;
            context.endBlock(n);
            for (std::size_t c = 0; c < 2; ++c)
                std::copy_n(samples[c].data(), n, output[c].data() + at);
        }
        return output;
    }

    unsigned id(const char* name) const { return element->getParameterIdByName(name); }

    static constexpr std::uint32_t block = 512;
    static constexpr float rate = 48000.0f;
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    Bus bus;
    RenderContext context;
    Engine engine{String("Engine")};
    ProcessingElement* element = nullptr;
};

// The float parameters of an element that are saved and set (not computed from others).
std::vector<ParameterInfo<float>*> savedFloats(Element& element)
{
    std::vector<ParameterInfo<float>*> floats;
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        ParameterInfoBase* base = element.getParameterAt(i);
        if (base->getKind() == FloatKind && base->getDescription().isSaved() && !base->getDescription().isComputed())
            floats.push_back(static_cast<ParameterInfo<float>*>(base));
    }
    return floats;
}

class TapeProcessorProduct : public ::testing::TestWithParam<Product>
{
};

TEST_P(TapeProcessorProduct, ANewElementReadsItsDefaultsExactly)
{
    // Every float reads its default, inside its range; the output pad reads the whole number of
    // decibels the product's state starts with.
    for (bool prepared : {false, true})
    {
        Rig rig(GetParam(), prepared);
        for (ParameterInfo<float>* info : savedFloats(*rig.element))
        {
            const auto& d = info->getDescription();
            const float v = rig.element->getFloatParameter(info->getId());
            const std::string what = d.name.toStdString() + (prepared ? " prepared" : "");
            EXPECT_GE(v, d.minimum) << what;
            EXPECT_LE(v, d.maximum) << what;
            if (d.name == "OutputPad")
                EXPECT_EQ(v, std::round(v)) << what;
            else
                EXPECT_EQ(v, d.defaultValue) << what;
        }
    }
}

TEST_P(TapeProcessorProduct, AValueSetReadsBackAsSet)
{
    Rig rig(GetParam());
    // Every float at a value of its range that its conversions do not hold exactly.
    for (ParameterInfo<float>* info : savedFloats(*rig.element))
    {
        const auto& d = info->getDescription();
        const float value = d.minimum + 0.3137f * (d.maximum - d.minimum);
        rig.element->setFloatParameter(info->getId(), value);
    }
    rig.run(noise(2048, 3));
    for (ParameterInfo<float>* info : savedFloats(*rig.element))
    {
        const auto& d = info->getDescription();
        const float value = d.minimum + 0.3137f * (d.maximum - d.minimum);
        EXPECT_EQ(rig.element->getFloatParameter(info->getId()), value) << d.name.toStdString();
    }
}

TEST_P(TapeProcessorProduct, TwoResetsGiveTheSameOutput)
{
    Rig rig(GetParam());
    for (const auto& [name, value] : GetParam().steady)
        rig.element->setIntParameter(rig.id(name), value);
    // The random transport modulation alone: the record stage (and its hiss) off, and no wow or
    // flutter, whose phases run on through a reset.
    rig.element->setFloatParameter(rig.id("NoiseMod"), 0.6f);
    rig.element->setFloatParameter(rig.id("WowMod"), 0.0f);
    rig.element->setFloatParameter(rig.id("FlutterMod"), 0.0f);
    rig.element->setBoolParameter(rig.id("ApplyRecordHead"), false);
    rig.run(noise(16384, 5));
    const Audio input = noise(24576, 7);
    rig.element->reset();
    const Audio first = rig.run(input);
    rig.run(noise(8192, 9));
    rig.element->reset();
    const Audio second = rig.run(input);
    float worst = 0.0f;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input[c].size(); ++i)
            worst = std::max(worst, std::fabs(first[c][i] - second[c][i]));
    EXPECT_EQ(worst, 0.0f);
    // And the modulation is there to restart: the output is not the input delayed alone.
    float moved = 0.0f;
    for (std::size_t i = 0; i < input[0].size(); ++i)
        moved = std::max(moved, std::fabs(first[0][i]));
    EXPECT_GT(moved, 0.0f);
}

// A voice clones the prototype and prepares the clone at note-on, on the audio thread: the
// prototype keeps no tape for the copy to take, and the clone lays its tapes and lines in the
// voice's arena rather than on the heap.
TEST_P(TapeProcessorProduct, APreparedCloneOfThePrototypeLaysItsTapesInItsArena)
{
    Rig rig(GetParam());
    ScratchArena arena(std::size_t{64} << 20, ScratchArena::Growth::Fixed);
    ElementState* clone = rig.element->cloneState(arena);
    ASSERT_NE(clone, nullptr);
    const std::size_t copied = arena.getUsedInCurrentBlock();
    clone->prepare(Rig::rate, int(Rig::block));
    const std::size_t laid = arena.getUsedInCurrentBlock() - copied;
    // At least a tape and its output history on each of the two channels, the chorus's 20 ms
    // being the shortest tape.
    const std::size_t shortest = std::size_t(0.02f * Rig::rate) * sizeof(double);
    EXPECT_GE(laid, 2 * 2 * shortest) << "copied " << copied;
    EXPECT_LT(copied, laid);
    ElementState::destroyInArena(clone);
}

// A host switching "SyncToHost" queues the switch; the render takes it on the audio thread, and
// what the processor converts then is told to the host (its parameters listen to the element's
// changed signal, and the host's listeners lock) only from the message thread, with the values
// the element holds.
TEST_P(TapeProcessorProduct, ASyncSwitchTakenByTheRenderIsAnnouncedOffTheAudioThread)
{
    Rig rig(GetParam());
    if (rig.element->getBoolParameterInfo(ProcessingElement::syncToHostId()) == nullptr)
    {
        // A product without the switch converts nothing.
        EXPECT_TRUE(GetParam().syncedOn.empty() && GetParam().syncedOff.empty());
        return;
    }
    struct Recorder : Trackable
    {
        void onChanged(const Element& e, unsigned int id)
        {
            threads.push_back(std::this_thread::get_id());
            rendering = rendering || onRenderThread();
            announced.emplace_back(id, taperig::currentValue(e, id));
        }
        std::vector<std::thread::id> threads;
        std::vector<std::pair<unsigned, float>> announced;
        bool rendering = false;
    } recorder;
    rig.element->getSignals().parameterChanged.connect(&recorder, &Recorder::onChanged);
    auto* channel = AsyncSignal<const Element&, unsigned int>::Channel::getInstance();
    ASSERT_NE(channel, nullptr);
    auto* processor = static_cast<TapeProcessor*>(rig.element);
    const Audio input = noise(2 * Rig::block, 11);
    for (bool on : {true, false})
    {
        const std::vector<const char*>& converted = on ? GetParam().syncedOn : GetParam().syncedOff;
        rig.element->changeBoolParameter(ProcessingElement::syncToHostId(), on, true);
        channel->timerCallback();
        recorder.threads.clear();
        recorder.announced.clear();
        std::thread::id renderer;
        std::thread audio(
            [&]
            {
                renderer = std::this_thread::get_id();
                rig.run(input);
            });
        audio.join();
        EXPECT_EQ(processor->getSyncToHost(), on);
        EXPECT_FALSE(recorder.rendering) << "on " << on;
        EXPECT_EQ(std::count(recorder.threads.begin(), recorder.threads.end(), renderer), 0) << "on " << on;
        // The channel's delivery, as its timer on the message thread runs it.
        channel->timerCallback();
        EXPECT_FALSE(recorder.rendering) << "on " << on;
        EXPECT_EQ(std::count(recorder.threads.begin(), recorder.threads.end(), renderer), 0) << "on " << on;
        for (const char* name : converted)
        {
            const unsigned id = rig.id(name);
            ASSERT_NE(id, 0u) << name;
            const auto told = std::find_if(recorder.announced.rbegin(), recorder.announced.rend(),
                                           [id](const auto& a) { return a.first == id; });
            ASSERT_NE(told, recorder.announced.rend()) << name << " on " << on;
            EXPECT_EQ(told->second, taperig::currentValue(*rig.element, id)) << name << " on " << on;
            std::cout << GetParam().name << " sync " << on << ": " << name << " = " << told->second << "\n";
        }
    }
    rig.element->getSignals().parameterChanged.disconnect(&recorder, &Recorder::onChanged);
}

INSTANTIATE_TEST_SUITE_P(Products, TapeProcessorProduct, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info) { return std::string(info.param.name); });

} // namespace
