/*
 * Checks how two starts of one program share a socket file: the first channel listens, a later one
 * fails to listen and sends its command line instead, and a new start can take over once the
 * listener is gone.
 */
#include "host/standalone/InstanceChannel.h"

#include "support/MessageLoop.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{

class InstanceChannelTest : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder = zeq::test::makeUniqueTempFolder("zeq-instances");
    juce::File socket = folder.getChildFile("Test.socket");
};

TEST_F(InstanceChannelTest, LaterStartHandsItsCommandLineToTheRunningInstance)
{
    juce::StringArray received;
    auto first = std::make_unique<zeq::InstanceChannel>(socket);
    ASSERT_TRUE(first->listen([&](const juce::String& line) { received.add(line); }));

    zeq::InstanceChannel second(socket);
    EXPECT_FALSE(second.listen([](const juce::String&) { ADD_FAILURE() << "the second start listens"; }));
    EXPECT_TRUE(second.send("\"/some/where/a bank.zfb\""));
    EXPECT_TRUE(second.send("second.state"));
    // The lines need not have arrived when send() returns, so the message loop is pumped until
    // both are in. The checks below also fix their order and that the quotes come through
    // unchanged.
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], "\"/some/where/a bank.zfb\"");
    EXPECT_EQ(received[1], "second.state");

    // Once the running instance ends, the next start runs (over the socket file left behind).
    first.reset();
    zeq::InstanceChannel third(socket);
    EXPECT_FALSE(third.send("nobody listens"));
    EXPECT_TRUE(third.listen([](const juce::String&) {}));
}

} // namespace
