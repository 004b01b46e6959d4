/*
 * Tests the plug-in holder as audio callback, MIDI receiver and keeper of settings. makeHolder()
 * closes the device the holder opened and prepares it with one that never calls back by itself, so
 * run() can play single blocks at exact lengths. The probe plug-in records each block it is given,
 * with input sums, position and tempo, and writes a constant level per output channel. Tests
 * compare those records and the returned buffers with the routing, muting, clock messages or
 * stored settings they have set up.
 */
#include "StandaloneTestSupport.h"

#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zeq::standalonetest
{
namespace
{

// A holder on the offline device, stopped so that the test drives the callback itself.
class HolderTest : public ::testing::Test
{
protected:
    void makeHolder(int preparedSize = 256, double rate = 48000.0, int deviceInputs = 2,
                    int deviceOutputs = 2)
    {
        selectOfflineDevice(*settings.properties);
        holder = std::make_unique<StandalonePluginHolder>(settings.properties.get(), false, juce::String(),
                                                          nullptr, testConfigurations(), false);
        // Closed so that no device thread calls the holder at the same time as the test. The start
        // call below then prepares it for the test's own device, whose block size is the longest
        // the plug-in is given at once.
        holder->deviceManager.closeAudioDevice();
        device = openOfflineDevice(deviceInputs, deviceOutputs, rate, preparedSize);
        holder->audioDeviceAboutToStart(device.get());
        probe = probeOf(*holder);
        ASSERT_NE(probe, nullptr);
        // The position starts with the first block, whether or not the device got to play one.
        run(1);
        // Drops the record of that first block, so each test counts only its own.
        probe->blocks.clear();
    }

    // One device block: inputs hold the given constants, outputs come back.
    std::vector<std::vector<float>> run(int frames, std::vector<float> inputLevels = {1.0f, 2.0f},
                                        int outputs = 2)
    {
        std::vector<std::vector<float>> in(inputLevels.size());
        std::vector<std::vector<float>> out(static_cast<size_t>(outputs));
        std::vector<const float*> inPtr;
        std::vector<float*> outPtr;
        for (size_t c = 0; c < in.size(); ++c)
        {
            // A constant level makes the input sum of a block simply level times frames: 2.0 over
            // 256 frames gives 512.
            in[c].assign(size_t(frames), inputLevels[c]);
            inPtr.push_back(in[c].data());
        }
        for (auto& o : out)
        {
            o.assign(size_t(frames), 99.0f); // the callback clears what it does not write
            outPtr.push_back(o.data());
        }
        holder->audioDeviceIOCallbackWithContext(inPtr.data(), int(inPtr.size()), outPtr.data(),
                                                 int(outPtr.size()), frames, {});
        return out;
    }

    // Clock messages, 24 per quarter note, each quarter at its own spacing in samples; the
    // tempo the plug-in sees at the last clock of each quarter (-1: none yet).
    std::vector<double> playQuarters(const std::vector<int>& spacings)
    {
        std::vector<double> tempos;
        const int clocks = 24 * int(spacings.size());
        // Runs one clock past the last quarter, because a quarter ends with the first clock of the
        // next. Two quarters take 49 clocks, and the tempo is noted at j = 24 and j = 48.
        for (int j = 0; j <= clocks; ++j)
        {
            clock(j < clocks ? spacings[size_t(j / 24)] : 1000);
            if (j > 0 && j % 24 == 0)
                tempos.push_back(probe->blocks.back().hasBpm ? probe->blocks.back().bpm : -1.0);
        }
        return tempos;
    }

    // The block played after the message sets the distance to the next clock, so the spacing is
    // exact in samples and does not depend on real time.
    void clock(int frames)
    {
        holder->handleIncomingMidiMessage(nullptr, juce::MidiMessage::midiClock().withTimeStamp(0.0));
        run(frames);
    }

    // Unmutes the input through the switch's value, as the settings page does.
    void unmute()
    {
        holder->shouldMuteInput = false;
        // The callback reads the atomic muteInput, which follows the switch only once the message
        // loop has run.
        ASSERT_TRUE(zeqtest::pumpUntil([this] { return !holder->muteInput.load(); }));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    // Declared before holder and so destroyed after it, which is needed because the holder writes
    // to the settings when it is destroyed.
    TestSettings settings;
    std::unique_ptr<StandalonePluginHolder> holder;
    std::unique_ptr<juce::AudioIODevice> device;
    ProbePlugin* probe = nullptr;
};

TEST_F(HolderTest, RoutedOutputsAreSummedAndUnconnectedOnesUnheard)
{
    makeHolder();
    struct Case
    {
        std::vector<int32_t> routing;
        float expected0, expected1;
    };
    const float a = ProbePlugin::outputLevel(0), b = ProbePlugin::outputLevel(1);
    // Entry i names the device output for plug-in output i. With {0, 0} both add up in the first
    // device channel and the second is silent; -1 means unconnected, and 7 is past the two device
    // channels and is dropped in the same way.
    for (const Case& c : {Case{{0, 1}, a, b}, Case{{0, 0}, a + b, 0.0f}, Case{{1, -1}, 0.0f, a},
                          Case{{-1, 7}, 0.0f, 0.0f}, Case{{1, 0}, b, a}})
    {
        holder->outputConnections.assign(c.routing);
        const auto out = run(256);
        EXPECT_FLOAT_EQ(out[0][0], c.expected0);
        EXPECT_FLOAT_EQ(out[0][255], c.expected0);
        EXPECT_FLOAT_EQ(out[1][0], c.expected1);
        EXPECT_FLOAT_EQ(out[1][255], c.expected1);
    }
}

TEST_F(HolderTest, MutedInputGivesThePluginSilence)
{
    makeHolder();
    EXPECT_TRUE(holder->muteInput.load());
    run(256, {1.0f, 2.0f});
    ASSERT_EQ(probe->blocks.size(), 1u);
    EXPECT_EQ(probe->blocks[0].inputSums[0], 0.0f);
    EXPECT_EQ(probe->blocks[0].inputSums[1], 0.0f);

    unmute();
    // Entry i names the device input that plug-in input i reads, so {1, 0} swaps the two: the
    // first input gets level 2.0 and the second 1.0.
    holder->inputConnections.assign({1, 0});
    run(256, {1.0f, 2.0f});
    EXPECT_FLOAT_EQ(probe->blocks.back().inputSums[0], 2.0f * 256);
    EXPECT_FLOAT_EQ(probe->blocks.back().inputSums[1], 1.0f * 256);

    // Both plug-in inputs from one device input, and one from a channel the device lacks.
    holder->inputConnections.assign({0, 5});
    run(256, {1.0f, 2.0f});
    EXPECT_FLOAT_EQ(probe->blocks.back().inputSums[0], 256.0f);
    EXPECT_EQ(probe->blocks.back().inputSums[1], 0.0f);

    holder->shouldMuteInput = true;
    ASSERT_TRUE(zeqtest::pumpUntil([this] { return holder->muteInput.load(); }));
    run(256, {1.0f, 2.0f});
    EXPECT_EQ(probe->blocks.back().inputSums[0], 0.0f);
}

TEST_F(HolderTest, BlocksLongerThanPreparedArePlayedInPreparedParts)
{
    makeHolder(256);
    const auto out = run(1000);
    // 1000 frames split into 256 + 256 + 256 + 232. The indices checked below lie on both sides of
    // the joins, where a wrong offset into the buffers would show.
    ASSERT_EQ(probe->blocks.size(), 4u);
    int total = 0;
    for (const auto& b : probe->blocks)
    {
        EXPECT_LE(b.frames, 256);
        total += b.frames;
    }
    EXPECT_EQ(total, 1000);
    for (int i : {0, 255, 256, 767, 768, 999})
    {
        EXPECT_FLOAT_EQ(out[0][size_t(i)], ProbePlugin::outputLevel(0)) << i;
        EXPECT_FLOAT_EQ(out[1][size_t(i)], ProbePlugin::outputLevel(1)) << i;
    }
    // The parts follow each other in time.
    EXPECT_EQ(probe->blocks[1].timeInSamples - probe->blocks[0].timeInSamples, 256);
    EXPECT_EQ(probe->blocks[3].timeInSamples - probe->blocks[0].timeInSamples, 768);
}

TEST_F(HolderTest, CallbackNeitherAllocatesNorTouchesMissingDeviceChannels)
{
    makeHolder(256);
    unmute();
    run(256); // the first block settles what the plug-in and MIDI buffers need
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "no allocation hooks in this build";
    // The second device channel is null in both directions, and one buffer serves as input and
    // output. The 1000 frames exceed the prepared 256, so splitting the block is counted too.
    std::vector<float> left(1000, 0.0f);
    float* outs[] = {left.data(), nullptr};
    const float* ins[] = {left.data(), nullptr};
    // Queued before counting starts, so the count covers taking the message in the callback but
    // not handing it over.
    holder->handleIncomingMidiMessage(nullptr, juce::MidiMessage::midiClock().withTimeStamp(0.0));
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        holder->audioDeviceIOCallbackWithContext(ins, 2, outs, 2, 1000, {});
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
}

TEST_F(HolderTest, PluginWithMoreInputsThanOutputsGetsAllItsInputs)
{
    makeHolder();
    holder->setChannelConfiguration(3); // two inputs, one output
    // The layout has changed, so the holder is prepared again with the test's device, and any
    // device of its own is closed first.
    holder->deviceManager.closeAudioDevice();
    holder->audioDeviceAboutToStart(device.get());
    ASSERT_EQ(probe->getTotalNumInputChannels(), 2);
    ASSERT_EQ(probe->getTotalNumOutputChannels(), 1);
    unmute();
    probe->blocks.clear();
    const auto out = run(256, {1.0f, 3.0f});
    ASSERT_EQ(probe->blocks.size(), 1u);
    EXPECT_FLOAT_EQ(probe->blocks[0].inputSums[0], 256.0f);
    EXPECT_FLOAT_EQ(probe->blocks[0].inputSums[1], 3.0f * 256);
    EXPECT_FLOAT_EQ(out[0][0], ProbePlugin::outputLevel(0));
    EXPECT_EQ(out[1][0], 0.0f); // the plug-in's second buffer channel is an input only
}

TEST_F(HolderTest, MidiClockSetsTheTempoOncePerQuarterNote)
{
    makeHolder(1000);
    // At 48000 Hz a clock every 1000 samples is 120 BPM, every 857 is 140, 992 gives 121 (the
    // old tempo weighs e^-1), 997 (120.4) leaves 120; 12000 is 10 BPM, the slowest taken; 13334
    // (9 BPM) and 398 (301 BPM) change nothing, and the quarter after them is measured from
    // their last clock.
    const std::vector<int> spacings = {1000, 1000, 857, 1000, 992, 1000, 997, 12000, 1000, 13334, 398, 857};
    // Entry i is the tempo after quarter i, and the first is -1 as one quarter is not enough. The
    // tempo is 60 * 48000 / (24 * spacing), or 120000 / spacing, rounded: 857 gives 140.02, so
    // 140. A small change is smoothed: 992 gives 120.97, and with 120 weighing 0.37 this makes
    // 120.6, so 121. The jump to 140 is taken at once.
    const std::vector<double> expected = {-1, 120, 140, 120, 121, 120, 120, 10, 120, 120, 120, 140};
    const auto tempos = playQuarters(spacings);
    EXPECT_EQ(tempos, expected);
}

TEST_F(HolderTest, NoTempoBeforeTheFortyNinthClock)
{
    makeHolder(1000);
    for (int i = 1; i <= 48; ++i)
    {
        clock(1000);
        EXPECT_FALSE(probe->blocks.back().hasBpm) << "clock " << i;
    }
    // The 25th clock ends the first quarter and the 49th the second, which is the first one to set
    // a tempo.
    clock(1000);
    ASSERT_TRUE(probe->blocks.back().hasBpm);
    EXPECT_EQ(probe->blocks.back().bpm, 120.0);
}

TEST_F(HolderTest, TransportMessagesMoveThePositionThatKeepsAdvancing)
{
    makeHolder(1000);
    run(1000);
    EXPECT_FALSE(probe->blocks.back().playing);
    const int64_t t0 = probe->blocks.back().timeInSamples;

    auto send = [this](const juce::MidiMessage& m)
    {
        holder->handleIncomingMidiMessage(nullptr, juce::MidiMessage(m).withTimeStamp(0.0));
        run(1000);
        return probe->blocks.back();
    };
    const auto spp = send(juce::MidiMessage::songPositionPointer(16));
    // A song position counts sixteenth notes, four to a quarter, so 16 is quarter note 4.
    EXPECT_DOUBLE_EQ(spp.ppq, 4.0);
    const auto start = send(juce::MidiMessage::midiStart());
    EXPECT_DOUBLE_EQ(start.ppq, 0.0);
    EXPECT_TRUE(start.playing);
    const auto stop = send(juce::MidiMessage::midiStop());
    EXPECT_FALSE(stop.playing);
    // 1000 samples at 120 BPM and 48000 Hz are 1/24 of a quarter note, stopped or not.
    EXPECT_NEAR(stop.ppq, 1.0 / 24.0, 1e-9);
    run(1000);
    EXPECT_NEAR(probe->blocks.back().ppq, 2.0 / 24.0, 1e-9);
    const auto cont = send(juce::MidiMessage::midiContinue());
    EXPECT_TRUE(cont.playing);
    // Five blocks of 1000 have started since t0. The sample time just runs on, while song position
    // and start messages move only the musical position.
    EXPECT_EQ(cont.timeInSamples - t0, 5000);
}

TEST_F(HolderTest, StoredRoutingIsReadWithinThePluginsChannels)
{
    struct Case
    {
        int storedCount;
        std::vector<int> storedEntries;
        std::vector<int32_t> expected;
    };
    // A count of -1 stands for nothing stored and gives straight routing, as does a count whose
    // entries are missing. Too few entries are filled up with -1, surplus ones are cut off at the
    // plug-in's two outputs, and a count of 0 leaves both unconnected.
    for (const Case& c : {Case{-1, {}, {0, 1}}, Case{1, {1}, {1, -1}}, Case{5, {1, 0, 1, 1, 1}, {1, 0}},
                          Case{2, {}, {0, 1}}, Case{0, {}, {-1, -1}}})
    {
        // The old holder saves when it is destroyed, so it has to go before the settings are
        // cleared, or its routing would end up in the next case.
        holder.reset();
        settings.properties->clear();
        settings.properties->setValue("numOutputConnections", c.storedCount);
        for (size_t i = 0; i < c.storedEntries.size(); ++i)
            settings.properties->setValue("outputConnections" + juce::String(int(i)), c.storedEntries[i]);
        makeHolder();
        EXPECT_EQ(holder->outputConnections.toVector(), c.expected) << "stored " << c.storedCount;
        EXPECT_EQ(holder->inputConnections.toVector(), (std::vector<int32_t>{0, 1}));
    }
}

TEST_F(HolderTest, SettingsKeysRoundTripThroughTheSettingsFile)
{
    makeHolder();
    holder->outputConnections.assign({1, -1});
    holder->inputConnections.assign({1, 1});
    // The configuration has one input, so the input routing {1, 1} set above is cut to {1}; the
    // file then holds an input count of 1.
    holder->setChannelConfiguration(2); // mono in, stereo out
    holder->shouldMuteInput = false;
    holder->setLastFile(settings.folder.getChildFile("last.state"));
    holder.reset(); // saves

    auto reread = settings.reopen();
    // The fallback -5 is never an expected value, so a missing key makes the check fail.
    EXPECT_EQ(reread->getIntValue("defaultChannelConfiguration", -5), 2);
    EXPECT_EQ(reread->getIntValue("numOutputConnections", -5), 2);
    EXPECT_EQ(reread->getIntValue("numInputConnections", -5), 1);
    EXPECT_FALSE(reread->getBoolValue("shouldMuteInput", true));
    EXPECT_EQ(reread->getValue("lastStateFile"),
              settings.folder.getChildFile("last.state").getFullPathName());
    const auto setup = reread->getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), OfflineAudioIODeviceType::defaultTypeName);

    // The configuration, routing and muting come back in a new holder over the file.
    settings.properties = std::move(reread);
    holder = std::make_unique<StandalonePluginHolder>(settings.properties.get(), false, juce::String(),
                                                      nullptr, testConfigurations(), false);
    EXPECT_EQ(holder->getSelectedConfiguration(), 2);
    EXPECT_EQ(holder->processor->getTotalNumInputChannels(), 1);
    EXPECT_EQ(holder->processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(holder->outputConnections.toVector(), (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(holder->inputConnections.toVector(), (std::vector<int32_t>{1}));
    EXPECT_FALSE(bool(holder->shouldMuteInput.getValue()));
    EXPECT_EQ(holder->getLastFile(), settings.folder.getChildFile("last.state"));
}

TEST_F(HolderTest, UnknownStoredConfigurationMeansTheFirst)
{
    // The test configurations have the indices 0 to 4, so 17 matches none.
    settings.properties->setValue("defaultChannelConfiguration", 17);
    makeHolder();
    EXPECT_EQ(holder->getSelectedConfiguration(), 0);
    EXPECT_EQ(holder->processor->getTotalNumOutputChannels(), 2);
}

TEST_F(HolderTest, FeedbackLoopFollowsTheConfiguration)
{
    makeHolder();
    EXPECT_TRUE(holder->processorHasPotentialFeedbackLoop);
    EXPECT_EQ(holder->outputConnections.toVector(), (std::vector<int32_t>{0, 1}));
    // Index 1 is mono in and out. The routing shrinks with the plug-in's outputs, from {0, 1} to
    // {0}.
    holder->setChannelConfiguration(1);
    EXPECT_EQ(holder->processor->getTotalNumInputChannels(), 1);
    EXPECT_EQ(holder->outputConnections.toVector(), (std::vector<int32_t>{0}));
}

TEST_F(HolderTest, DefaultStateFileLiesBesideTheProgram)
{
    const auto program = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    EXPECT_EQ(StandalonePluginHolder::getDefaultStateFile(), program.getSiblingFile("Default.preset"));
}

TEST_F(HolderTest, LastFileAndFilePatterns)
{
    makeHolder();
    // With no file stored, the documents folder is the starting point.
    EXPECT_EQ(holder->getLastFile(), juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
    EXPECT_EQ(StandalonePluginHolder::getFilePatterns(""), "");
    // The suffix gives the same pattern with or without its dot, and an empty suffix gives no
    // pattern.
    EXPECT_EQ(StandalonePluginHolder::getFilePatterns(".preset"), "*.preset");
    EXPECT_EQ(StandalonePluginHolder::getFilePatterns("preset"), "*.preset");
}

TEST_F(HolderTest, WithoutPluginTheCallbackLeavesTheBuffers)
{
    makeHolder();
    // With no processor the callback must return without writing: the 5.0 stays, whereas a normal
    // call clears what the plug-in does not fill. The null input list goes with a channel count of
    // 0.
    holder->processor.reset();
    std::vector<float> out(64, 5.0f);
    float* outs[] = {out.data()};
    holder->audioDeviceIOCallbackWithContext(nullptr, 0, outs, 1, 64, {});
    EXPECT_EQ(out[10], 5.0f);
}

} // namespace
} // namespace zeq::standalonetest
