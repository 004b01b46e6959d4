// Each built tape product's bundle loaded through JUCE's VST3 host, as a DAW would: what the host
// lists, the parameters it sees, the latency it is told, the layouts and block sizes it plays,
// automation reaching the sound, states handed back and refused, and the NKS extension objects.
// One suite, run for every product; the figures come from the product's record.

#include "TapeLatencyFigures.h"
#include "TapeVst3Rig.h"

#include "OmblixExportedNames.h"
#include "SavrinExportedNames.h"
#include "WendrelExportedNames.h"
#include "YelmorExportedNames.h"

#include "products/Omblix/OmblixRecord.h"
#include "products/Savrin/SavrinRecord.h"
#include "products/Wendrel/WendrelRecord.h"
#include "products/Yelmor/YelmorRecord.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// A host parameter set to a value, by the name the host shows.
struct Setting
{
    const char* name;
    float value;
};

// One product as the suite drives it: its record and bundle, the names its host sees in host order,
// and what of it the tests move.
struct BundleCase
{
    const zeq::TapeProductRecord* record;
    const char* bundle;
    std::vector<std::string> shownNames;
    const char* lowLatency;         // the low-latency switch, or null where there is none
    std::vector<Setting> automated; // moved besides Mix by the automation test
    std::vector<Setting> restored;  // set besides Mix before a state is handed over
    bool monoOut;                   // plays mono in, mono out too
    bool monoInCentred;             // mono in comes out the same on both sides
};

void PrintTo(const BundleCase& c, std::ostream* os)
{
    *os << c.record->name;
}

template <typename Names> std::vector<std::string> namesOf(const Names& names)
{
    return std::vector<std::string>(std::begin(names), std::end(names));
}

std::vector<std::string> savrinShownNames()
{
    std::vector<std::string> names;
    for (const auto& n : savrintest::exportedNames)
        names.emplace_back(n.shown);
    return names;
}

const BundleCase cases[] = {
    {&zeq::wendrelRecord,
     ZEQ_WENDREL_VST3,
     namesOf(wendreltest::exportedNames),
     "ApplyLowLatency",
     {{"FlangeMode", 1.0f}},
     {},
     false,
     false},
    {&zeq::omblixRecord,
     ZEQ_OMBLIX_VST3,
     namesOf(omblixtest::shownNames),
     nullptr,
     {{"Ping-Pong Mode", 1.0f}},
     {{"Delay 2", 0.4f}},
     false,
     true},
    {&zeq::savrinRecord, ZEQ_SAVRIN_VST3, savrinShownNames(), "Low Latency Mode", {}, {}, false, false},
    {&zeq::yelmorRecord,
     ZEQ_YELMOR_VST3,
     namesOf(yelmortest::shownNames),
     "Low Latency Mode",
     {{"Voices", 0.0f}},
     {{"Voices", 0.5f}},
     true,
     false},
};

constexpr double rate = 44100.0;

float input(int c, long n)
{
    return 0.25f * std::sin(0.01f * float(n + 1) * float(c + 1));
}

class TapeBundleHost : public ::testing::TestWithParam<BundleCase>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load(double at = rate, int block = 512)
    {
        const tapevst3::Product product{GetParam().record->name, GetParam().bundle, 0};
        auto plugin = tapevst3::load(product, at, block);
        EXPECT_NE(plugin, nullptr) << GetParam().bundle;
        return plugin;
    }

    static juce::AudioProcessorParameter* parameter(juce::AudioPluginInstance& p, const char* name)
    {
        auto* found = tapevst3::findParameter(p, {name});
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    int latencyAt(double at, bool low) const
    {
        const int latency = taperecord::latencyOf(*GetParam().record, at, low);
        EXPECT_GE(latency, 0) << at;
        return latency;
    }

    // One block of the test signal from frame `from` on, in and out of the plug-in; every output
    // sample is finite.
    static juce::AudioBuffer<float> process(juce::AudioPluginInstance& p, int channels, int frames,
                                            int inputs, long from = 0)
    {
        juce::AudioBuffer<float> buffer(channels, frames);
        buffer.clear();
        for (int c = 0; c < inputs; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, input(c, from + i));
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                EXPECT_TRUE(std::isfinite(buffer.getSample(c, i))) << frames << " " << c << " " << i;
        return buffer;
    }

    // Waits, pumping the message loop, until the host's copy of the value is expected.
    static bool valueArrives(juce::AudioProcessorParameter& p, float expected)
    {
        return tapevst3::waitFor([&] { return std::abs(p.getValue() - expected) <= 1e-4f; }, 10000);
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P(TapeBundleHost, IsListedUnderItsNameByZeq)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, GetParam().bundle);
    ASSERT_EQ(types.size(), 1);
    // Hosts list name and vendor apart: the product's own name, made by "ZEQ".
    EXPECT_EQ(types[0]->name, GetParam().record->name);
    EXPECT_EQ(types[0]->manufacturerName, "ZEQ");
    EXPECT_EQ(juce::File(types[0]->fileOrIdentifier).getFileName(),
              "Zeq " + juce::String(GetParam().record->name) + ".vst3");
}

TEST_P(TapeBundleHost, SeesItsParametersInOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    const int count = GetParam().record->hostParameters;
    ASSERT_EQ(int(GetParam().shownNames.size()), count);
    // The product's own, then the wrapper's bypass switch.
    ASSERT_EQ(params.size(), count + 1);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(params[i]->getName(100), juce::String(GetParam().shownNames[size_t(i)])) << i;
    EXPECT_EQ(params[count]->getName(100), "Bypass");
    EXPECT_TRUE(p->hasEditor());
}

TEST_P(TapeBundleHost, ReportsItsLatencyAtFourRates)
{
    for (const double at : taperecord::latencyRates)
        for (const bool low : {false, true})
        {
            if (low && GetParam().lowLatency == nullptr)
                continue;
            auto p = load(at, 512);
            ASSERT_NE(p, nullptr);
            const int expected = latencyAt(at, low);
            if (low)
            {
                parameter(*p, GetParam().lowLatency)->setValueNotifyingHost(1.0f);
                process(*p, 2, 64, 2); // delivers the change
            }
            p->prepareToPlay(at, 512);
            process(*p, 2, 512, 2);
            for (int i = 0; i < 1000 && p->getLatencySamples() != expected; ++i)
            {
                tapevst3::pump();
                juce::Thread::sleep(5);
                p->releaseResources();
                p->prepareToPlay(at, 512);
            }
            EXPECT_EQ(p->getLatencySamples(), expected) << at << " " << low;
            p->releaseResources();
        }
}

// Where a stretch of the output should be the input exactly, `latency` samples late: the output
// frames from..frames of a render against the input stream it continues (earlier renders' input
// ahead of this one's, each frames long, one channel after the other).
void expectAlignedWith(const std::vector<float>& out, const std::vector<std::vector<float>>& inputs, int frames,
                       int latency, int from)
{
    const long rendered = long(inputs.size() - 1) * frames;
    const auto inputAt = [&](int c, long t) -> float
    {
        if (t < 0)
            return 0.0f;
        return inputs[std::size_t(t / frames)][std::size_t(c * frames + t % frames)];
    };
    int wrong = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < frames; ++i)
            if (std::abs(out[std::size_t(c * frames + i)] - inputAt(c, rendered + i - latency)) > 1e-6f && wrong++ < 3)
                ADD_FAILURE() << "latency " << latency << " channel " << c << " frame " << i << ": "
                              << out[std::size_t(c * frames + i)] << " for " << inputAt(c, rendered + i - latency);
}

// A host that never runs its message loop between its calls (a batch renderer): it gives the rate
// and block size, reads the latency, activates and renders, switches the low-latency mode, reads
// the latency again and renders on, and finds the output where the latency it read puts it.
TEST_P(TapeBundleHost, ReportsTheLatencyOfItsOutputToAHostWithoutAMessageLoop)
{
    for (const double at : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(at);
        auto p = load(at, 512);
        ASSERT_NE(p, nullptr);
        // The dry path alone: the output is the input where the latency puts it.
        parameter(*p, "Mix")->setValueNotifyingHost(0.0f);
        p->prepareToPlay(at, 512);
        EXPECT_EQ(p->getLatencySamples(), latencyAt(at, false));
        const int frames = int(at / 8);
        std::vector<std::vector<float>> inputs{tapevst3::noiseInput(frames, 3)};
        expectAlignedWith(tapevst3::render(*p, inputs.back(), frames, 512), inputs, frames, p->getLatencySamples(),
                          0);
        if (GetParam().lowLatency != nullptr)
        {
            parameter(*p, GetParam().lowLatency)->setValueNotifyingHost(1.0f);
            EXPECT_EQ(p->getLatencySamples(), latencyAt(at, true));
            inputs.push_back(tapevst3::noiseInput(frames, 4));
            // From the block after the switch has passed through the shorter path on.
            expectAlignedWith(tapevst3::render(*p, inputs.back(), frames, 512), inputs, frames,
                              p->getLatencySamples(), 1024);
        }
        p->releaseResources();
    }
}

// The host's bypass switched at random between blocks: a block bypassed like the one before it is
// the input delayed by the latency, a block played like the one before it is the product's sound,
// whatever came before (a quick off and on leaves nothing stuck); the first block of a switch
// crossfades.
TEST_P(TapeBundleHost, ABypassSwitchedAtRandomNeverSticks)
{
    auto p = load(48000.0, 256);
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 256);
    auto* bypass = p->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    const int latency = latencyAt(48000.0, false);
    constexpr int frames = 256, blocks = 160;
    std::vector<std::vector<float>> inputs;
    std::uint32_t seed = 5;
    bool was = false;
    int bypassedLikeBefore = 0, playedLikeBefore = 0;
    for (int b = 0; b < blocks; ++b)
    {
        seed = seed * 1664525u + 1013904223u;
        const bool bypassed = (seed >> 16) % 2 == 1;
        bypass->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
        inputs.push_back(tapevst3::noiseInput(frames, unsigned(b + 10)));
        const auto out = tapevst3::render(*p, inputs.back(), frames, frames);
        // Against the input stream delayed by the latency.
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
            {
                const long t = long(b) * frames + i - latency;
                const float in = t < 0 ? 0.0f : inputs[std::size_t(t / frames)][std::size_t(c * frames + t % frames)];
                worst = std::max(worst, double(std::abs(out[std::size_t(c * frames + i)] - in)));
            }
        // Nothing to tell apart before the input has come through the latency.
        const bool heard = long(b) * frames > latency + frames;
        if (heard && bypassed && was)
        {
            ++bypassedLikeBefore;
            EXPECT_EQ(worst, 0.0) << "block " << b << " bypassed like the one before";
        }
        if (heard && !bypassed && !was)
        {
            ++playedLikeBefore;
            EXPECT_GT(worst, 1e-3) << "block " << b << " played like the one before";
        }
        was = bypassed;
    }
    EXPECT_GT(bypassedLikeBefore, 10);
    EXPECT_GT(playedLikeBefore, 10);
    p->releaseResources();
}

TEST_P(TapeBundleHost, ProcessesBlocksOfEverySizeInItsLayouts)
{
    struct Layout
    {
        juce::AudioChannelSet in;
        juce::AudioChannelSet out;
    };
    std::vector<Layout> layouts = {{juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()},
                                   {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()}};
    if (GetParam().monoOut)
        layouts.push_back({juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()});
    for (const Layout& l : layouts)
    {
        auto p = load();
        ASSERT_NE(p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(l.in);
        layout.outputBuses.add(l.out);
        ASSERT_TRUE(p->setBusesLayout(layout)) << l.in.size() << " " << l.out.size();
        p->prepareToPlay(rate, 4096);
        for (int frames : {1, 7, 64, 512, 4096})
        {
            const auto out = process(*p, l.out.size(), frames, l.in.size());
            if (GetParam().monoInCentred && l.in.size() == 1 && l.out.size() == 2)
            {
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ(out.getSample(0, i), out.getSample(1, i)) << frames << " " << i;
            }
        }
        p->releaseResources();
    }
    // Stereo in, mono out is refused.
    auto p = load();
    ASSERT_NE(p, nullptr);
    juce::AudioProcessor::BusesLayout bad;
    bad.inputBuses.add(juce::AudioChannelSet::stereo());
    bad.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(p->checkBusesLayoutSupported(bad));
}

TEST_P(TapeBundleHost, AutomationReachesTheSound)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(rate, 512);
    auto* mix = parameter(*p, "Mix");
    ASSERT_NE(mix, nullptr);
    const auto before = tapevst3::stateOf(*p);
    mix->setValueNotifyingHost(0.2f);
    for (const Setting& s : GetParam().automated)
        parameter(*p, s.name)->setValueNotifyingHost(s.value);
    long at = 0;
    for (int i = 0; i < 2; ++i, at += 512)
        process(*p, 2, 512, 2, at);
    EXPECT_NEAR(mix->getValue(), 0.2f, 1e-4);
    for (const Setting& s : GetParam().automated)
        EXPECT_NEAR(parameter(*p, s.name)->getValue(), s.value, 1e-4) << s.name;
    EXPECT_FALSE(tapevst3::stateOf(*p) == before);

    // With the wet signal in the mix the output is not the input delayed by the latency; once Mix
    // has glided to 0 it is exactly that, on both sides.
    const int latency = latencyAt(rate, false);
    std::vector<float> in[2], out[2];
    const auto run = [&](int blocks)
    {
        for (auto* v : {in, out})
            v[0].clear(), v[1].clear();
        for (int b = 0; b < blocks; ++b, at += 512)
        {
            const auto block = process(*p, 2, 512, 2, at);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    in[c].push_back(input(c, at + i));
                    out[c].push_back(block.getSample(c, i));
                }
        }
    };
    const auto dryError = [&]
    {
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = std::size_t(latency); i < out[c].size(); ++i)
                worst = std::max(worst, double(std::abs(out[c][i] - in[c][i - std::size_t(latency)])));
        return worst;
    };
    mix->setValueNotifyingHost(1.0f);
    run(100);
    run(10);
    EXPECT_GT(dryError(), 1e-3);
    mix->setValueNotifyingHost(0.0f);
    run(200);
    run(10);
    EXPECT_LT(dryError(), 1e-6);
}

TEST_P(TapeBundleHost, StateRoundTripsAndRefusalsKeepIt)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    std::vector<Setting> settings = {{"Mix", 0.3f}};
    settings.insert(settings.end(), GetParam().restored.begin(), GetParam().restored.end());
    for (const Setting& s : settings)
        parameter(*a, s.name)->setValueNotifyingHost(s.value);
    process(*a, 2, 64, 2);
    const auto saved = tapevst3::stateOf(*a);
    ASSERT_GT(saved.getSize(), 12u);

    auto b = load();
    ASSERT_NE(b, nullptr);
    const auto sameState = [&]
    {
        return tapevst3::stateOf(*b) == saved;
    };
    b->setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_TRUE(tapevst3::waitFor(sameState, 10000));

    // Another version, a corrupt chunk and a root that is not an engine restore nothing.
    juce::MemoryBlock other(saved);
    static_cast<std::uint8_t*>(other.getData())[4] = 2;
    juce::MemoryBlock corrupt(saved);
    for (std::size_t i = 16; i < corrupt.getSize(); i += 2)
        static_cast<std::uint8_t*>(corrupt.getData())[i] ^= 0xA5;
    const juce::String name = GetParam().record->name;
    const juce::String notEngine = "<ZEQ4><" + name + " Name=\"" + name + "\" Mix=\"0.9\"/></ZEQ4>";
    for (const auto* block : {&other, &corrupt})
    {
        b->setStateInformation(block->getData(), int(block->getSize()));
        EXPECT_TRUE(tapevst3::waitFor(sameState, 10000));
    }
    b->setStateInformation(notEngine.toRawUTF8(), int(notEngine.getNumBytesAsUTF8()));
    EXPECT_TRUE(tapevst3::waitFor(sameState, 10000));
    // The host's copy of the values follows the restored state.
    for (const Setting& s : settings)
        EXPECT_TRUE(valueArrives(*parameter(*b, s.name), parameter(*a, s.name)->getValue())) << s.name;

    // An engine without the product is taken and survived: blocks still render.
    const juce::String empty = "<ZEQ4><Engine Name=\"Engine\"/></ZEQ4>";
    b->setStateInformation(empty.toRawUTF8(), int(empty.getNumBytesAsUTF8()));
    for (int i = 0; i < 50; ++i)
    {
        tapevst3::pump();
        juce::Thread::sleep(2);
    }
    b->prepareToPlay(rate, 512);
    process(*b, 2, 512, 2);
    parameter(*b, "Mix")->setValueNotifyingHost(0.7f);
    process(*b, 2, 512, 2);
    EXPECT_GT(tapevst3::stateOf(*b).getSize(), 12u);
    b->releaseResources();
}

// A host that sets a switch or a menu between two of its steps reads back the step the plug-in
// holds right after its set, with no message-loop pass in between, whether the plug-in is idle,
// prepared or playing with the transport running, and a state saved then brings those steps back
// into another instance whose steps the host had set elsewhere.
TEST_P(TapeBundleHost, SteppedParametersReportTheStepTheyHold)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    auto b = load();
    ASSERT_NE(b, nullptr);
    const int count = GetParam().record->hostParameters;
    std::vector<int> stepped;
    for (int i = 0; i < count; ++i)
        if (a->getParameters()[i]->isDiscrete() && a->getParameters()[i]->getNumSteps() >= 2)
            stepped.push_back(i);
    ASSERT_FALSE(stepped.empty());
    std::printf("%zu stepped host parameters\n", stepped.size());

    // 0.3 of a step above the first is held at the first; 0.3 below the last at the last. Each
    // value is read back at once, as a strict host does.
    const auto setBetween = [&](juce::AudioPluginInstance& p, bool toLast, std::vector<float>& held)
    {
        held.assign(std::size_t(count), 0.0f);
        for (const int i : stepped)
        {
            juce::AudioProcessorParameter& param = *p.getParameters()[i];
            const float span = float(param.getNumSteps() - 1);
            param.setValue(toLast ? (span - 0.3f) / span : 0.3f / span);
            held[std::size_t(i)] = toLast ? 1.0f : 0.0f;
            EXPECT_NEAR(param.getValue(), held[std::size_t(i)], 1e-4f) << "read back at once: " << param.getName(100);
        }
    };
    const auto holds = [&](juce::AudioPluginInstance& p, const std::vector<float>& held)
    {
        return std::all_of(stepped.begin(), stepped.end(), [&](int i)
                           { return std::abs(p.getParameters()[i]->getValue() - held[std::size_t(i)]) <= 1e-4f; });
    };
    const auto expectHeld = [&](juce::AudioPluginInstance& p, const std::vector<float>& held)
    {
        EXPECT_TRUE(tapevst3::waitFor([&] { return holds(p, held); }, 10000));
        for (const int i : stepped)
            EXPECT_NEAR(p.getParameters()[i]->getValue(), held[std::size_t(i)], 1e-4f)
                << p.getParameters()[i]->getName(100);
    };

    struct RunningTransport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setTimeInSamples(0);
            position.setBpm(120.0);
            position.setIsPlaying(true);
            return position;
        }
    } transport;

    std::vector<float> held;
    {
        SCOPED_TRACE("idle");
        setBetween(*a, false, held);
        expectHeld(*a, held);
    }
    a->prepareToPlay(rate, 512);
    {
        SCOPED_TRACE("prepared");
        setBetween(*a, true, held);
        process(*a, 2, 512, 2);
        expectHeld(*a, held);
    }
    {
        SCOPED_TRACE("playing");
        a->setPlayHead(&transport);
        process(*a, 2, 512, 2); // the plug-in learns that the transport runs
        setBetween(*a, false, held);
        process(*a, 2, 512, 2);
        expectHeld(*a, held);
        a->setPlayHead(nullptr);
        process(*a, 2, 512, 2);
    }

    SCOPED_TRACE("restored");
    std::vector<float> elsewhere;
    setBetween(*b, true, elsewhere);
    expectHeld(*b, elsewhere);
    const auto saved = tapevst3::stateOf(*a);
    b->setStateInformation(saved.getData(), int(saved.getSize()));
    expectHeld(*b, held);
    a->releaseResources();
}

TEST_P(TapeBundleHost, HandsOutTheNksExtensionObjects)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*>(client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    p->getExtensions(visitor);
    auto* component = visitor.component;
    ASSERT_NE(component, nullptr);
    // The interface ids in their registry byte order.
    const Steinberg::TUID nks1 = INLINE_UID(0x4E93AF45, 0xA4904C68, 0xBF41B535, 0x443028AE);
    const Steinberg::TUID metadata = INLINE_UID(0x5F2E1675, 0x46C24B61, 0x87684487, 0x53E4FD07);
    const Steinberg::TUID other = INLINE_UID(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    for (const auto* iid : {&nks1, &metadata})
    {
        void* obj = nullptr;
        ASSERT_EQ(component->queryInterface(*iid, &obj), Steinberg::kResultOk);
        ASSERT_NE(obj, nullptr);
        auto* unknown = static_cast<Steinberg::FUnknown*>(obj);
        EXPECT_EQ(unknown->addRef(), 2u);
        EXPECT_EQ(unknown->release(), 1u);
        EXPECT_EQ(unknown->release(), 0u);
    }
    void* none = nullptr;
    EXPECT_NE(component->queryInterface(other, &none), Steinberg::kResultOk);
    EXPECT_EQ(none, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bundle, TapeBundleHost, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<BundleCase>& info)
                         { return std::string(info.param.record->name); });

} // namespace
