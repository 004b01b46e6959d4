// Loads the built "Zeq Omblix.vst3" through JUCE's VST3 host, as a DAW would.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
// Drives the built plug-in purely as a host does, through its parameter list, audio blocks,
// reported latency and state chunks. The tests get instances from load and check them for null,
// and the ones that render go through process, which also checks that the output is finite.
// Parameters are addressed by position, so the name table and the indexes used in the tests have
// to agree. No dispatch loop runs here, so pump drains the message queue by hand wherever a test
// waits for something that arrives on the message thread.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{

// The names the host shows, in host order.
const char* const expectedNames[] = {
    "Synchronize to host tempo",
    "Apply Tape Simulation",
    "Magnetic Hardness",
    "Magnetic Resistance",
    "Noise Gain",
    "Apply Noise Gate",
    "Demagnetization Depth",
    "Demagnetization Rate",
    "Apply Playback Filter",
    "Spacing",
    "Thickness",
    "Azimuth",
    "Width",
    "Tape Speed",
    "Apply Transport Modulations",
    "Wow Depth",
    "Wow Rate",
    "Flutter Depth",
    "Flutter Rate",
    "Random Channel Unsync",
    "Random Depth",
    "Random Rate",
    "Ping-Pong Mode",
    "Stereo Spread",
    "Delay 1",
    "Delay 2",
    "Delay 3",
    "Delay 4",
    "Delay 1 Sync",
    "Delay 2 Sync",
    "Delay 3 Sync",
    "Delay 4 Sync",
    "Level 1",
    "Level 2",
    "Level 3",
    "Level 4",
    "Pan 1",
    "Pan 2",
    "Pan 3",
    "Pan 4",
    "Multiplier",
    "Multiplier Sync",
    "Feedback Head",
    "Feedback",
    "Compensate Feedback",
    "Drive",
    "Input Gain",
    "Output Gain",
    "Mix",
    "Apply Compander",
    "Noise Reduction Encoder",
    "Noise Reduction Decoder",
    "Link NR Encoder and Decoder",
    "Output Pad",
};
// The order test reads entries 0 to 53, so a name added or dropped here stops the build instead of
// going unchecked or being read past the end.
static_assert(std::size(expectedNames) == 54);

// Counted from 0, "Mix" is entry 48 of the table above; a parameter inserted ahead of it would
// leave this constant pointing at a neighbour.
constexpr int mixIndex = 48;

// Handles what is already queued and returns once nothing is pending, since true asks the call not
// to wait. The cap of 1000 keeps a message that reposts itself from hanging the test.
void pump()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

class OmblixVst3Host : public ::testing::Test
{
protected:
    // Scans the bundle afresh and creates an instance from its single description. The checks here
    // are non-fatal, because a function that returns a value cannot use ASSERT, so callers must
    // test the pointer themselves.
    std::unique_ptr<juce::AudioPluginInstance> load(double rate = 44100.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, ZEQ_OMBLIX_VST3);
        EXPECT_EQ(types.size(), 1);
        if (types.isEmpty())
            return nullptr;
        EXPECT_EQ(types[0]->name, "Omblix");
        EXPECT_EQ(types[0]->manufacturerName, "ZEQ");
        EXPECT_EQ(juce::File(types[0]->fileOrIdentifier).getFileName(), "Zeq Omblix.vst3");
        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    static juce::MemoryBlock stateOf(juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block;
    }

    // A state set from outside the plug-in's message thread is applied a little later.
    static bool waitForState(juce::AudioPluginInstance& p, const juce::MemoryBlock& expected)
    {
        // Each round compares before it pumps, so a state that already matches returns at once.
        // 2000 rounds of 5 ms give a late state at least ten seconds.
        for (int i = 0; i < 2000; ++i)
        {
            if (stateOf(p) == expected)
                return true;
            pump();
            juce::Thread::sleep(5);
        }
        // Catches a state that arrived during the last round's pump or sleep.
        return stateOf(p) == expected;
    }

    // Depends on channel and index alone, so the dry comparison can recompute what went in without
    // keeping a copy. Channel 1 runs at twice the frequency of channel 0, which makes swapped or
    // merged channels show. With i + 1 even a block of one frame carries a sample that is not
    // zero.
    static float input(int c, int i) { return 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1)); }

    static juce::AudioBuffer<float> process(juce::AudioPluginInstance& p, int channels, int frames,
                                            int inputChannels)
    {
        juce::AudioBuffer<float> buffer(channels, frames);
        // AudioBuffer does not zero its samples when constructed; with mono input the second
        // channel would otherwise hold leftover memory.
        buffer.clear();
        for (int c = 0; c < inputChannels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, input(c, i));
        juce::MidiBuffer midi;
        // Processing is in place: the buffer that carried the input comes back as the output.
        p.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                EXPECT_TRUE(std::isfinite(buffer.getSample(c, i))) << frames << " " << c << " " << i;
        return buffer;
    }

    // Keeps JUCE's message manager alive for the whole test. Instances are locals of the test
    // body, so they are destroyed before this member.
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace

TEST_F(OmblixVst3Host, SeesFiftyFourParametersInOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    // The product's 54, then the wrapper's own bypass switch.
    ASSERT_EQ(params.size(), 55);
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(params[i]->getName(100), juce::String(expectedNames[i])) << i;
    EXPECT_EQ(params[54]->getName(100), "Bypass");
    EXPECT_TRUE(p->hasEditor());
}

TEST_F(OmblixVst3Host, ReportsNoLatency)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        auto p = load(rate, 512);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getLatencySamples(), 0) << rate;
        p->prepareToPlay(rate, 512);
        process(*p, 2, 512, 2);
        // Lets a latency change posted to the message thread arrive, so that the second check
        // would see it.
        pump();
        EXPECT_EQ(p->getLatencySamples(), 0) << rate;
        p->releaseResources();
    }
}

TEST_F(OmblixVst3Host, ProcessesStereoAndMonoToStereoBlocks)
{
    for (bool mono : {false, true})
    {
        auto p = load();
        ASSERT_NE(p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(p->setBusesLayout(layout)) << mono;
        // Announces the largest block of the loop below; a longer one added there needs a larger
        // number here.
        p->prepareToPlay(44100.0, 4096);
        for (int frames : {1, 64, 512, 4096})
        {
            const auto out = process(*p, 2, frames, mono ? 1 : 2);
            // One input channel must give bit-identical outputs, so the samples are compared
            // exactly and not within a tolerance.
            if (mono)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ(out.getSample(0, i), out.getSample(1, i)) << frames << " " << i;
        }
        p->releaseResources();
    }
    auto p = load();
    ASSERT_NE(p, nullptr);
    juce::AudioProcessor::BusesLayout bad;
    bad.inputBuses.add(juce::AudioChannelSet::stereo());
    bad.outputBuses.add(juce::AudioChannelSet::mono());
    // Only asks whether stereo to mono would be accepted; the layout is never applied.
    EXPECT_FALSE(p->checkBusesLayoutSupported(bad));
}

TEST_F(OmblixVst3Host, AutomatesParameters)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(44100.0, 512);
    auto* mix = p->getParameters()[mixIndex];
    auto* pingPong = p->getParameters()[22];
    // Taken before the changes, so the comparison below shows that automation reaches the saved
    // state and not just getValue.
    const auto before = stateOf(*p);
    mix->setValueNotifyingHost(0.2f);
    pingPong->setValueNotifyingHost(1.0f);
    process(*p, 2, 512, 2);
    process(*p, 2, 512, 2);
    EXPECT_NEAR(mix->getValue(), 0.2f, 1e-4);
    EXPECT_NEAR(pingPong->getValue(), 1.0f, 1e-4);
    EXPECT_FALSE(stateOf(*p) == before);

    // With echoes in the mix the output differs from the input; with Mix at 0 it is the input,
    // undelayed (the echo reports and adds no latency).
    const auto dryError = [](const juce::AudioBuffer<float>& out)
    {
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                worst = std::max(worst, double(std::abs(out.getSample(c, i) - input(c, i))));
        return worst;
    };
    mix->setValueNotifyingHost(1.0f);
    // 100 blocks of 512 are 51200 frames, about 1.2 s at 44100 Hz, in which the echoes can build
    // up.
    for (int i = 0; i < 100; ++i)
        process(*p, 2, 512, 2);
    EXPECT_GT(dryError(process(*p, 2, 512, 2)), 1e-3);
    mix->setValueNotifyingHost(0.0f);
    // About 2.3 s for the mix to settle at 0 before the far tighter limit of 1e-6 applies.
    for (int i = 0; i < 200; ++i)
        process(*p, 2, 512, 2);
    EXPECT_LT(dryError(process(*p, 2, 512, 2)), 1e-6);
}

TEST_F(OmblixVst3Host, StateRoundTripsAndRefusalsKeepIt)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    a->getParameters()[mixIndex]->setValueNotifyingHost(0.7f);
    a->getParameters()[25]->setValueNotifyingHost(0.4f); // Delay 2
    process(*a, 2, 64, 2);
    const auto saved = stateOf(*a);
    // Byte 4 is overwritten below, so the chunk must reach that far.
    ASSERT_GT(saved.getSize(), 12u);

    auto b = load();
    ASSERT_NE(b, nullptr);
    b->setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_TRUE(waitForState(*b, saved));

    // Another version, a corrupt chunk and a root that is not an engine restore nothing.
    juce::MemoryBlock other(saved);
    static_cast<uint8_t*>(other.getData())[4] = 2;
    juce::MemoryBlock corrupt(saved);
    // Changes every second byte from 16 on and leaves the start as saved, so the damage lies
    // behind an intact beginning.
    for (size_t i = 16; i < corrupt.getSize(); i += 2)
        static_cast<uint8_t*>(corrupt.getData())[i] ^= 0xA5;
    const juce::String notEngine = "<ZEQ4><Omblix Name=\"Omblix\" Mix=\"0.9\"/></ZEQ4>";
    for (const auto* block : {&other, &corrupt})
    {
        b->setStateInformation(block->getData(), int(block->getSize()));
        EXPECT_TRUE(waitForState(*b, saved));
    }
    b->setStateInformation(notEngine.toRawUTF8(), int(notEngine.getNumBytesAsUTF8()));
    EXPECT_TRUE(waitForState(*b, saved));
    // The values the host shows are polled apart from the state chunk, since they may follow it
    // later through the message queue.
    for (int index : {mixIndex, 25})
    {
        const float expected = a->getParameters()[index]->getValue();
        for (int i = 0; i < 2000 && std::abs(b->getParameters()[index]->getValue() - expected) > 1e-4f; ++i)
        {
            pump();
            juce::Thread::sleep(5);
        }
        EXPECT_NEAR(b->getParameters()[index]->getValue(), expected, 1e-4) << index;
    }
}
