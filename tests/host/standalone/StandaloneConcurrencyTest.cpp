/*
 * Stresses the plug-in holder from three threads at once while the offline device plays. The test
 * checks that the device accepts each new buffer size and that blocks keep being processed; races
 * would show up mainly under a thread checker.
 */
#include "StandaloneTestSupport.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zeq::standalonetest
{
namespace
{

// The offline device runs the callback on its own thread while the message thread rewrites the
// routing, flips the input muting and changes the device's buffer size, and a MIDI thread sends
// clock messages.
TEST(StandaloneConcurrency, RoutingAndDeviceChangesWhileCallbackRunsConcurrent)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TestSettings settings;
    selectOfflineDevice(*settings.properties, 128);
    StandalonePluginHolder holder(settings.properties.get(), false, {}, nullptr, testConfigurations(), false);
    ASSERT_NE(holder.deviceManager.getCurrentAudioDevice(), nullptr);
    auto* probe = probeOf(holder);
    // Waiting for a few blocks makes sure the callback is already running when the changes begin.
    ASSERT_TRUE(zeqtest::pumpUntil([probe] { return probe->processedBlocks.load() > 2; }));

    std::atomic<bool> stop{false};
    // The thread uses holder and stop by reference and must be joined before they go. Keep ASSERT
    // macros out of the code up to the join: they return early, and destroying a joinable
    // std::thread ends the program.
    std::thread midi(
        [&]
        {
            while (!stop.load())
            {
                holder.handleIncomingMidiMessage(nullptr,
                                                 juce::MidiMessage::midiClock().withTimeStamp(
                                                     juce::Time::getMillisecondCounterHiRes() * 0.001));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    const int before = probe->processedBlocks.load();
    for (int round = 0; round < 40; ++round)
    {
        // Alternates between two entries and one, so the routing changes in length as well as in
        // content.
        holder.outputConnections.assign(round % 2 == 0 ? std::vector<int32_t>{1, 0}
                                                       : std::vector<int32_t>{0});
        holder.inputConnections.setUnconnected(round % 3);
        holder.inputConnections.setIdentity(2);
        holder.shouldMuteInput = (round % 2) == 0;
        // True in rounds 5, 15, 25 and 35, which gives four device changes; an empty string from
        // setAudioDeviceSetup() means success.
        if (round % 10 == 5)
        {
            auto setup = holder.deviceManager.getAudioDeviceSetup();
            setup.bufferSize = setup.bufferSize == 128 ? 256 : 128;
            EXPECT_EQ(holder.deviceManager.setAudioDeviceSetup(setup, true), juce::String());
        }
        zeqtest::pumpFor(10);
    }
    stop = true;
    midi.join();
    EXPECT_GT(probe->processedBlocks.load(), before);
}

} // namespace
} // namespace zeq::standalonetest
