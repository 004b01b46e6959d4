/*
 * Drives a plug-in built on a test gain element through the calls a host makes, from queries and
 * preparation to audio, MIDI, reset and saved state. Signals come from a ramp helper, state is
 * read as text or raw bytes, and a lock holder keeps the render lock busy from a second thread.
 * The test body runs on the message thread, so work that another thread hands over is done only
 * when the body pumps messages. In the tests with threads, the order of join, pump and compare is
 * therefore part of what is checked.
 */
#include "HostTestSupport.h"

#include "engine/elements/ReferencedFiles.h"
#include "host/plugin/ExportedPluginParameter.h"
#include "host/plugin/StateChunk.h"
#include "ui/widgets/AlertRunner.h"

#include "support/FailedFileCopy.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

using zeq::hosttest::GainElement;
using zeq::hosttest::TestPlugin;

namespace
{
class PluginFixture : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so JUCE's message manager starts before the
    // body and ends after the body's locals, plug-ins included, are destroyed. The thread that
    // creates it becomes the message thread.
    juce::ScopedJuceInitialiser_GUI gui;
};

// No sample is zero, so a block that was cleared, skipped or scaled differs from its input.
// Channel 0 runs from 0.01 to 0.97 and the others from -0.02 to -1.94. The period of 97 frames
// shares no factor with 64 or 512, so a sub-block written one place too far shows as wrong values.
juce::AudioBuffer<float> ramp(int channels, int frames)
{
    juce::AudioBuffer<float> b(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample(c, i, float((i % 97) + 1) * (c == 0 ? 0.01f : -0.02f));
    return b;
}

// Decodes the saved chunk, so that states are compared as XML and not as compressed bytes. A chunk
// the reader refuses would give an empty string here.
std::string stateText(zeq::Plugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    const auto decoded = zeq::StateChunk::read(block.getData(), block.getSize());
    return decoded.text;
}

// Keeps the raw bytes, header included, for tests that restore them elsewhere or damage them
// first.
juce::MemoryBlock stateBlock(zeq::Plugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Holds the plug-in's render lock on another thread until released.
class LockHolder
{
public:
    // The thread works on the caller's lock by reference, so the lock has to outlive the holder.
    explicit LockHolder(zeq::CriticalSection& lock)
        : thread(
              [this, &lock]
              {
                  // Entered and left on the same thread, because a critical section belongs to the
                  // thread that entered it.
                  lock.enter();
                  held = true;
                  while (!release)
                      std::this_thread::yield();
                  lock.exit();
              })
    {
        // The constructor returns only when the other thread owns the lock, so whatever the test
        // does next finds it taken.
        while (!held)
            std::this_thread::yield();
    }
    ~LockHolder()
    {
        // The flag has to be set before the join, or the thread would spin on it and the join
        // would never return.
        release = true;
        thread.join();
    }

private:
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // Declared last because members are initialised in this order: the thread starts at once and
    // reads both flags.
    std::thread thread;
};
} // namespace

TEST_F(PluginFixture, HostQueries)
{
    // The count is compared with its value on entry, so the test does not depend on how many
    // instances exist at that moment.
    const auto before = zeq::Plugin::getInstanceCount();
    {
        TestPlugin p;
        EXPECT_EQ(zeq::Plugin::getInstanceCount(), before + 1);
        EXPECT_EQ(p.getNumPrograms(), 1);
        // The index plays no part: 5 reads the single program, renaming 3 changes it and 0 reads
        // the new name.
        EXPECT_EQ(p.getProgramName(5), "Default");
        p.changeProgramName(3, "Mine");
        EXPECT_EQ(p.getProgramName(0), "Mine");
        EXPECT_EQ(p.getTailLengthSeconds(), 1.0);
        EXPECT_TRUE(p.acceptsMidi());
        EXPECT_FALSE(p.producesMidi());
        EXPECT_TRUE(p.canQuit());
        EXPECT_EQ(p.getAAXPluginIDForMainBusConfig(juce::AudioChannelSet::mono(),
                                                   juce::AudioChannelSet::stereo(), false),
                  0x43);
        EXPECT_TRUE(p.checkBusesLayoutSupported(p.getBusesLayout()));
        EXPECT_EQ(p.getNumExportedParameters(), 3);
        EXPECT_EQ(p.findExportedParameterIndex(zeq::String("/Gain"), zeq::hosttest::gainIds().mode), 1);
        // Path and id have to match together; a known id under another path finds nothing.
        EXPECT_FALSE(p.findExportedParameterIndex(zeq::String("/Other"), zeq::hosttest::gainIds().mode));
    }
    EXPECT_EQ(zeq::Plugin::getInstanceCount(), before);
}

TEST_F(PluginFixture, PrepareIgnoresUnusableRatesAndSizes)
{
    TestPlugin p;
    // NaN and infinity are listed beside zero and negative values because a plain "rate <= 0" test
    // is false for both and would let them through. One plug-in takes all five pairs, so a refused
    // call must also leave nothing behind for the next.
    for (auto [rate, size] : {std::pair{0.0, 512},
                              {48000.0, 0},
                              {-48000.0, 512},
                              {std::nan(""), 512},
                              {std::numeric_limits<double>::infinity(), 512}})
    {
        p.prepareToPlay(rate, size);
        EXPECT_FALSE(p.engine->isPrepared()) << rate << " " << size;
        EXPECT_EQ(p.getPreparedBlockSize(), 0);
    }
    p.prepareToPlay(48000.0, 256);
    EXPECT_TRUE(p.engine->isPrepared());
    EXPECT_EQ(p.getPreparedBlockSize(), 256);
    EXPECT_EQ(p.engine->getSampleRate(), 48000.0f);
    // Beyond the engine's 16-bit block size the engine is prepared for the largest it takes.
    p.prepareToPlay(48000.0, 100000);
    // The size is clamped, not cut to 16 bits, which would turn 100000 into 34464.
    EXPECT_EQ(p.getPreparedBlockSize(), 65535);
    EXPECT_EQ(p.engine->getBlockSize(), 65535);
}

TEST_F(PluginFixture, ProcessesBlocksOfEverySizeInPreparedSubBlocks)
{
    TestPlugin p;
    p.setRateAndBufferSizeDetails(44100.0, 512);
    p.prepareToPlay(44100.0, 512);
    p.getExportedParameter(0)->setValue(0.25f); // gain 0.5
    // 1 and 64 are shorter than the prepared 512, which itself fits exactly; 4096 splits into
    // eight full sub-blocks and 1500 into 512, 512 and 476.
    for (int frames : {1, 64, 512, 4096, 1500})
    {
        auto buffer = ramp(2, frames);
        // Processing happens in place, so the input has to be copied before the call.
        const auto input = buffer;
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_FLOAT_EQ(buffer.getSample(c, i), input.getSample(c, i) * 0.5f)
                    << frames << " " << c << " " << i;
    }
    // The largest run of frames the element was given in one call: a 4096-frame block handed on
    // whole would break the limit.
    EXPECT_LE(p.currentGain()->maxFrames.load(), 512u);
    EXPECT_GT(p.currentGain()->processed.load(), 0);
}

TEST_F(PluginFixture, MidiInputReachesTheEngineInItsSubBlock)
{
    TestPlugin p;
    p.prepareToPlay(48000.0, 64);
    // With 64 frames prepared, 200 frames split into sub-blocks starting at 0, 64, 128 and 192,
    // the last with 8 frames.
    auto buffer = ramp(2, 200);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, uint8_t(0)), 10); // arrives as a note-off
    midi.addEvent(juce::MidiMessage::noteOn(2, 62, uint8_t(90)), 130);
    const uint8_t sysex[] = {0xF0, 0x7E, 0x01, 0xF7};
    midi.addEvent(sysex, 4, 20);
    p.processBlock(buffer, midi);
    // The host's buffer carries input and output, so the consumed input must be gone from it, or
    // the host would take it for MIDI from the plug-in.
    EXPECT_TRUE(midi.isEmpty());
    const auto& seen = p.currentGain()->seenEvents;
    // Two of the three events arrive: the four-byte system exclusive message is left out.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, 0x80);
    EXPECT_EQ(seen[0].data1, 60);
    EXPECT_EQ(seen[0].time, 10u);
    EXPECT_EQ(seen[1].type, 0x90);
    // JUCE counts channels from 1 and the engine from 0, so channel 2 arrives as 1.
    EXPECT_EQ(seen[1].channel, 1);
    EXPECT_EQ(seen[1].time, 2u); // 130 lies 2 frames into the third sub-block of 64
}

TEST_F(PluginFixture, EngineMidiOutputReachesTheHostAtItsPlace)
{
    TestPlugin p;
    p.prepareToPlay(48000.0, 64);
    // The element now sends back what it receives, so each message makes the whole trip from host
    // to engine and back.
    p.currentGain()->echoEvents = true;
    auto buffer = ramp(2, 200);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(2, 62, uint8_t(90)), 130); // third sub-block of 64
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 5);
    midi.addEvent(juce::MidiMessage::programChange(1, 3), 6); // stays inside
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 7);
    p.processBlock(buffer, midi);

    std::vector<std::pair<int, juce::MidiMessage>> out;
    for (const auto meta : midi)
        out.emplace_back(meta.samplePosition, meta.getMessage());
    // Three of four: the program change does not come back. The note was added first but is listed
    // last, since a MidiBuffer is ordered by sample position.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, 5);
    EXPECT_TRUE(out[0].second.isControllerOfType(7));
    EXPECT_EQ(out[0].second.getControllerValue(), 100);
    EXPECT_EQ(out[1].first, 7);
    EXPECT_TRUE(out[1].second.isPitchWheel());
    // 8192 is the wheel's centre, sent as the 7-bit halves 0 and 64 (64 * 128 = 8192), so swapped
    // halves would give 64 instead.
    EXPECT_EQ(out[1].second.getPitchWheelValue(), 8192);
    // The engine sees the note at frame 2 of the sub-block that starts at 128, and the host gets
    // it back at 128 + 2.
    EXPECT_EQ(out[2].first, 130);
    EXPECT_TRUE(out[2].second.isNoteOn());
    EXPECT_EQ(out[2].second.getChannel(), 2);
    EXPECT_EQ(out[2].second.getNoteNumber(), 62);
    EXPECT_EQ(out[2].second.getVelocity(), 90);
    // The engine's list has to be emptied once copied, or the same events would go out again with
    // the next block.
    EXPECT_TRUE(p.renderContext->getOutputEvents().empty());

    // The next block carries only its own output.
    juce::MidiBuffer quiet;
    p.processBlock(buffer, quiet);
    EXPECT_TRUE(quiet.isEmpty());
}

TEST_F(PluginFixture, BusyRenderLockSkipsBlocksThreaded)
{
    TestPlugin p;
    p.prepareToPlay(48000.0, 128);
    p.getExportedParameter(0)->setValue(0.25f);
    {
        // One block is rendered with the lock free, so the count taken next comes from a plug-in
        // that is already running.
        juce::MidiBuffer first;
        auto warm = ramp(2, 128);
        p.processBlock(warm, first);
    }
    const int processedBefore = p.currentGain()->processed.load();
    {
        LockHolder holder(p.renderLock);
        auto buffer = ramp(2, 128);
        const auto input = buffer;
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 64, uint8_t(100)), 3);
        p.processBlock(buffer, midi);
        // A skipped block leaves the audio as it came. Had the gain of 0.5 been applied, the first
        // sample would be 0.005 and not 0.01.
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(buffer.getSample(0, i), input.getSample(0, i));
        // The audio is skipped but its MIDI is kept, or a lost note-off could leave a note
        // hanging.
        EXPECT_EQ(p.getPendingEvents().size(), 1u);

        // While skipped, pending events never grow beyond the reserved room.
        const size_t room = p.getPendingEvents().capacity();
        juce::MidiBuffer flood;
        // Velocities run from 1 to 100, never 0, so no event turns into a note-off, and the
        // positions stay within the 128 frames.
        for (int i = 0; i < 3000; ++i)
            flood.addEvent(juce::MidiMessage::noteOn(1, 1 + i % 120, uint8_t(1 + i % 100)), i % 128);
        auto again = ramp(2, 128);
        p.processBlock(again, flood);
        EXPECT_EQ(p.getPendingEvents().size(), room);
        // Equal capacity shows that the storage was not reallocated, which would mean a heap call
        // on the audio thread.
        EXPECT_EQ(p.getPendingEvents().capacity(), room);
        EXPECT_EQ(p.currentGain()->processed.load(), processedBefore);
    }
    auto buffer = ramp(2, 128);
    juce::MidiBuffer none;
    p.processBlock(buffer, none);
    EXPECT_GT(p.currentGain()->processed.load(), processedBefore);
    // The note held back while the lock was busy is rendered now, in time order with the rest.
    const auto& seen = p.currentGain()->seenEvents;
    // The room is 1024 events: the held note and the first 1023 of the flood, with the rest
    // dropped.
    EXPECT_EQ(seen.size(), 1024u);
    // No flood event can match. Note 64 needs i % 120 to be 63 and velocity 100 needs i % 100 to
    // be 99, but the first leaves 3 when divided by 20 and the second 19. The single match is the
    // note held back first.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const zeq::EngineEvent& e)
                            { return e.data1 == 64 && e.data2 == 100 && e.time == 3; }),
              1);
    // The note at frame 3 arrived before flood events at frame 0, so events passed on in order of
    // arrival would fail here.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(),
                               [](const zeq::EngineEvent& a, const zeq::EngineEvent& b)
                               { return a.time < b.time; }));
    EXPECT_TRUE(p.getPendingEvents().empty());
}

TEST_F(PluginFixture, ResetWhileLockedIsDeferredThreaded)
{
    TestPlugin p;
    p.prepareToPlay(48000.0, 64);
    const int before = p.currentGain()->resets.load();
    {
        // The lock is released only at the end of this scope, so a reset that waited for it would
        // hang the test.
        LockHolder holder(p.renderLock);
        p.reset();                                         // must not wait for the lock
        EXPECT_EQ(p.currentGain()->resets.load(), before); // not yet: the lock is held
    }
    // Releasing the lock does not carry out the reset by itself; the request waits for a block.
    EXPECT_EQ(p.currentGain()->resets.load(), before);
    auto buffer = ramp(2, 64);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.currentGain()->resets.load(), before + 1); // at the next rendered block
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.currentGain()->resets.load(), before + 1); // once
    // Without the lock held, a reset happens at once.
    p.reset();
    EXPECT_EQ(p.currentGain()->resets.load(), before + 2);
}

TEST_F(PluginFixture, StateRoundTripsToIdenticalXml)
{
    TestPlugin a;
    a.prepareToPlay(48000.0, 256);
    a.getExportedParameter(0)->setValue(0.8f);
    // The mode is an integer parameter: the host value 0.49 selects mode 1, which the restored
    // element has to report.
    a.getExportedParameter(1)->setValue(0.49f);
    a.getExportedParameter(2)->setValue(1.0f);
    const auto block = stateBlock(a);
    // The header alone takes 12 bytes, for tag, version and text length, so a larger block holds
    // compressed text too.
    ASSERT_GT(block.getSize(), 12u);
    EXPECT_EQ(std::memcmp(block.getData(), "ZEQ4", 4), 0);
    const std::string text = stateText(a);
    EXPECT_NE(text.find("<ZEQ4>"), std::string::npos);
    EXPECT_NE(text.find("<Engine"), std::string::npos);
    EXPECT_NE(text.find("HostTestGain"), std::string::npos);

    TestPlugin b;
    b.prepareToPlay(48000.0, 256);
    GainElement* old = b.currentGain();
    b.setStateInformation(block.getData(), int(block.getSize()));
    // Restoring builds a new element, so a pointer taken from currentGain() before it must not be
    // followed afterwards.
    EXPECT_NE(b.currentGain(), old);
    EXPECT_EQ(stateText(b), text);
    // The exported parameters follow the new element.
    EXPECT_FLOAT_EQ(b.getExportedParameter(0)->getValue(), 0.8f);
    EXPECT_EQ(b.currentGain()->getIntParameter(zeq::hosttest::gainIds().mode), 1);
    EXPECT_TRUE(b.getExportedParameter(2)->isBound());
    EXPECT_EQ(b.getExportedParameter(1)->getName(100), "HostMode");
    // Writing after the restore shows that the parameter drives the new element and does not
    // merely report the loaded value.
    b.getExportedParameter(0)->setValue(0.25f);
    EXPECT_FLOAT_EQ(b.currentGain()->getFloatParameter(zeq::hosttest::gainIds().gain), 0.5f);
    // And the new engine renders.
    auto buffer = ramp(2, 256);
    juce::MidiBuffer midi;
    b.processBlock(buffer, midi);
    EXPECT_GT(b.currentGain()->processed.load(), 0);
}

TEST_F(PluginFixture, PlainXmlRestoresLikeAChunk)
{
    // Neither plug-in is prepared: saving and restoring state need no sample rate.
    TestPlugin a;
    a.getExportedParameter(0)->setValue(0.1f);
    const std::string text = stateText(a);
    TestPlugin b;
    b.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(stateText(b), text);
}

TEST_F(PluginFixture, RefusedStatesKeepThePreviousState)
{
    TestPlugin p;
    p.getExportedParameter(0)->setValue(0.3f);
    const auto good = stateBlock(p);
    const std::string before = stateText(p);
    GainElement* element = p.currentGain();

    // The same pointer shows that the engine was not rebuilt, and the same text that no value
    // moved. All cases run on one plug-in, so damage left by one would also show in the next.
    auto expectUnchanged = [&](const void* data, size_t size, const char* what)
    {
        p.setStateInformation(data, int(size));
        EXPECT_EQ(p.currentGain(), element) << what;
        EXPECT_EQ(stateText(p), before) << what;
    };

    // Another version.
    juce::MemoryBlock other(good);
    // Byte 4 is the low byte of the version, which is stored little-endian, so this turns 1 into
    // 2.
    static_cast<uint8_t*>(other.getData())[4] = 2;
    expectUnchanged(other.getData(), other.getSize(), "version 2");

    // Corrupt compressed text.
    juce::MemoryBlock corrupt(good);
    // Starting at 20 spares the 12-byte header and the first 8 bytes of the stream, so the damage
    // is met while inflating and not in the header checks.
    for (size_t i = 20; i < corrupt.getSize(); i += 3)
        static_cast<uint8_t*>(corrupt.getData())[i] ^= 0x5A;
    expectUnchanged(corrupt.getData(), corrupt.getSize(), "corrupt stream");

    // Truncated chunk and absurd lengths.
    expectUnchanged(good.getData(), 14, "truncated");
    juce::MemoryBlock huge(good);
    const int32_t big = 0x7fffffff;
    // The text length sits at offset 8, after tag and version.
    std::memcpy(static_cast<uint8_t*>(huge.getData()) + 8, &big, 4);
    expectUnchanged(huge.getData(), huge.getSize(), "huge length");
    juce::MemoryBlock negative(good);
    const int32_t neg = -5;
    std::memcpy(static_cast<uint8_t*>(negative.getData()) + 8, &neg, 4);
    expectUnchanged(negative.getData(), negative.getSize(), "negative length");

    // A root that is not an engine, another root name, an unknown type, garbage.
    const std::string notEngine = "<ZEQ4><HostTestGain Name=\"Gain\" HostGain=\"0.1\"/></ZEQ4>";
    expectUnchanged(notEngine.data(), notEngine.size(), "root not an engine");
    const std::string otherRoot = "<Other><Engine Name=\"Engine\"/></Other>";
    expectUnchanged(otherRoot.data(), otherRoot.size(), "other root");
    const std::string unknown = "<ZEQ4><NoSuchType/></ZEQ4>";
    expectUnchanged(unknown.data(), unknown.size(), "unknown type");
    const std::string garbage = "not xml at all";
    expectUnchanged(garbage.data(), garbage.size(), "garbage");
}

TEST_F(PluginFixture, StateSetOffTheMessageThreadIsReturnedUntilAppliedThreaded)
{
    TestPlugin a;
    a.getExportedParameter(0)->setValue(0.9f);
    const auto block = stateBlock(a);
    const std::string text = stateText(a);

    TestPlugin b;
    const std::string original = stateText(b);
    // This thread waits in join and pumps nothing, so the new state cannot be applied before the
    // checks that follow.
    std::thread([&] { b.setStateInformation(block.getData(), int(block.getSize())); }).join();
    // Not applied yet: the pending document is what the host gets back.
    EXPECT_EQ(stateText(b), text);
    // Shows that the two states differ, without which the comparison above would prove nothing.
    EXPECT_NE(stateText(b), original);
    zeq::hosttest::pumpMessages();
    EXPECT_EQ(stateText(b), text);
    EXPECT_FLOAT_EQ(b.getExportedParameter(0)->getValue(), 0.9f);

    // Two in a row from another thread: only the second is applied.
    a.getExportedParameter(0)->setValue(0.2f);
    const auto second = stateBlock(a);
    const std::string secondText = stateText(a);
    std::thread(
        [&]
        {
            // Both calls are made before any message is pumped, so the second finds the first
            // still pending.
            b.setStateInformation(block.getData(), int(block.getSize()));
            b.setStateInformation(second.getData(), int(second.getSize()));
        })
        .join();
    zeq::hosttest::pumpMessages();
    EXPECT_EQ(stateText(b), secondText);
}

TEST_F(PluginFixture, StateAskedOffTheMessageThreadThreaded)
{
    TestPlugin p;
    p.getExportedParameter(0)->setValue(0.6f);
    const std::string expected = stateText(p); // also the last good state

    // Served by the message thread while it runs.
    std::atomic<bool> done{false};
    std::string got;
    std::thread asker(
        [&]
        {
            got = stateText(p);
            done = true;
        });
    // The asker waits for a job that only this thread can run, so the messages are pumped before
    // the join.
    while (!done)
        zeq::hosttest::pumpMessages();
    asker.join();
    EXPECT_EQ(got, expected);

    // With the message thread busy, the wait ends and the last good state is returned.
    p.getExportedParameter(0)->setValue(0.1f);
    std::string late;
    // Waiting in join keeps the message thread from serving the request, so the call can return
    // only by giving up.
    std::thread([&] { late = stateText(p); }).join();
    EXPECT_EQ(late, expected);
    zeq::hosttest::pumpMessages(); // the late job still runs harmlessly
}

// A host automating from its audio thread while the message thread restores states: every
// call reaches a living element (an engine replaced meanwhile is freed only afterwards).
TEST_F(PluginFixture, HostAutomationDuringStateRestoresThreaded)
{
    TestPlugin p;
    p.prepareToPlay(48000.0, 64);
    const auto state = stateBlock(p);
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread host(
        [&]
        {
            auto buffer = ramp(2, 64);
            juce::MidiBuffer midi;
            float x = 0.0f;
            while (!stop)
            {
                for (int i = 0; i < 3; ++i)
                {
                    p.getExportedParameter(i)->setValue(x);
                    (void)p.getExportedParameter(i)->getValue();
                }
                // Sweeps the host value upwards in steps of 0.01 and starts again at 0 after
                // passing 0.9.
                x = x > 0.9f ? 0.0f : x + 0.01f;
                p.processBlock(buffer, midi);
                calls.fetch_add(1);
            }
        });
    // Restores run on the message thread and take effect at once, so each round replaces the
    // engine under the running host thread.
    for (int round = 0; round < 200; ++round)
        p.setStateInformation(state.getData(), int(state.getSize()));
    stop = true;
    host.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_TRUE(p.getExportedParameter(0)->isBound());
}

// A plug-in shows the engine's warnings to the user as message boxes.
TEST_F(PluginFixture, EngineWarningsBecomeMessageBoxes)
{
    struct Recorder : zeq::AlertRunner
    {
        // Only records the request and returns, so no modal box holds up the test.
        void show(const zeq::AlertRequest& request) override { shown.push_back(request); }
        std::vector<zeq::AlertRequest> shown;
    } recorder;
    zeq::ScopedAlertRunner scoped(recorder);
    // With the handler cleared first, a message seen below cannot come from one set by an earlier
    // test.
    zeq::setReferencedFileWarningHandler({});
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq_plugin_alerts");
    ASSERT_TRUE(folder.isDirectory());
    {
        TestPlugin p;
        const std::string expected = zeq::test::provokeFailedFileCopy(folder);
        // The warning reaches the alert runner by way of the message loop, so the test pumps until
        // it arrives.
        EXPECT_TRUE(zeqtest::pumpUntil([&] { return !recorder.shown.empty(); }));
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_EQ(recorder.shown[0].title.toStdString(), "Error");
        EXPECT_EQ(recorder.shown[0].message.toStdString(), expected);
    }
    // Runs after the plug-in is destroyed, so no handler set during its life stays behind for
    // later tests.
    zeq::setReferencedFileWarningHandler({});
    folder.deleteRecursively();
}
