// What every tape processor does alike, checked on each of the four: the values a new element
// and a set value read back, and the output after consecutive resets. One table of products.

#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/Engine.h"
#include "engine/savrin/SavrinProcessor.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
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
};

const Product products[] = {
    {"Wendrel", [] { return new WendrelProcessor(String("Wendrel")); }, {{"FlangeMode", 0}}},
    {"Omblix", [] { return new OmblixProcessor(String("Omblix")); }, {}},
    {"Savrin", [] { return new SavrinProcessor(String("Savrin")); }, {}},
    {"Yelmor", [] { return new YelmorProcessor(String("Yelmor")); }, {}},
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

INSTANTIATE_TEST_SUITE_P(Products, TapeProcessorProduct, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info) { return std::string(info.param.name); });

} // namespace
