/*
 * Drives an AudioMeter against a real engine that holds one probe element, and checks its layout,
 * its levels and how it follows changes of bus and element. Most tests render ten blocks of sines
 * so that the element's monitor has something to read, then call timerCallback() by hand, which
 * carries the levels from the monitor into the bars. Meters made without a path have no monitor
 * behind them and get their levels set directly. The engine is given plain pointers to buses the
 * tests own, so a test that puts in a bus of its own puts the fixture's back before that bus goes.
 */
#include "ui/displays/AudioMeter.h"

#include "engine/processing/MonitoringHelper.h"
#include "engine/proxy/ProxyTestSupport.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace zeq;
using zeq::proxytest::ProbeElement;

namespace
{

constexpr std::uint32_t blockSize = 512;
constexpr float sampleRate = 48000.0f;

// Caller-owned channels behind one bus.
struct Channels
{
    // Every channel's vector gets its full size here and is not resized afterwards, so the
    // pointers taken below stay valid for as long as the object lives.
    explicit Channels(std::uint32_t count) : samples(count, std::vector<float>(blockSize)), pointers(count)
    {
        for (std::uint32_t c = 0; c < count; ++c)
            pointers[c] = samples[c].data();
        bus = std::make_unique<Bus>(count, blockSize, pointers.data());
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    std::unique_ptr<Bus> bus;
};

class AudioMeterTest : public ::testing::Test
{
protected:
    // The probe joins the engine before the tree is prepared, and the proxy comes last because it
    // points to the engine. Each test therefore starts with "/Fx" in place on a stereo bus.
    AudioMeterTest()
    {
        probe = new ProbeElement(String("Fx"));
        engine.addElement(probe);
        context.setSampleRate(sampleRate);
        engine.prepareTree(sampleRate, static_cast<int>(blockSize));
        engine.setBus(0, stereo.bus.get());
        proxy = std::make_unique<EngineProxy>(nullptr, &engine, false);
    }
    // The proxy refers to the engine, so it goes first; the members then go in reverse order, the
    // engine before its stereo bus and JUCE last of all.
    ~AudioMeterTest() override { proxy.reset(); }

    // Sines of the given amplitudes, one per channel, through the engine for 100 ms.
    void render(Channels& into, std::vector<float> amplitudes)
    {
        // Ten blocks of 512 frames are 5120 frames, about 107 ms at 48 kHz. The amplitudes are
        // indexed without a check, so there must be one for each channel of the bus.
        for (int block = 0; block < 10; ++block)
        {
            for (std::size_t c = 0; c < into.samples.size(); ++c)
                for (std::uint32_t i = 0; i < blockSize; ++i)
                    into.samples[c][i] =
                        amplitudes[c] * std::sin(0.05f * static_cast<float>(block * blockSize + i));
            into.bus->setNumFrames(blockSize);
            into.bus->setChannelPointers(into.pointers.data());
            engine.render(context, blockSize);
            context.endBlock(blockSize);
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Channels stereo{2}; // buses outlive the engine
    Engine engine{String("")};
    // A plain pointer for comparing with what the meter found; the fixture never deletes it.
    ProbeElement* probe = nullptr;
    RenderContext context;
    std::unique_ptr<EngineProxy> proxy;
};

// The RMS of a full sine is its amplitude over the square root of two: 0.5 gives about 0.354. The
// rendered sines do not end on a whole period, which the tests' tolerances allow for.
float sineRms(float amplitude)
{
    return amplitude / std::sqrt(2.0f);
}

} // namespace

TEST_F(AudioMeterTest, BindsToTheElementsBusAndLaysOutItsBars)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setShowScale(false);
    // Without the scale the bars have the whole width to themselves: 11 pixels are two bars of 5
    // and the gap of 1.
    meter.setBounds(0, 0, 11, 264);
    EXPECT_EQ(meter.getMeteredElement(), probe);
    ASSERT_EQ(meter.getBars().size(), 2u);
    EXPECT_EQ(meter.getBars()[0]->getBounds(), juce::Rectangle<int>(0, 0, 5, 264));
    EXPECT_EQ(meter.getBars()[1]->getBounds(), juce::Rectangle<int>(6, 0, 5, 264)); // 1 pixel apart
    // Mark 1 is where a level of 1.0 lands, as the unbound meter's test shows, so 13 of the 264
    // pixels lie above it as headroom.
    EXPECT_EQ(meter.getMarkPosition(1), 251);
    EXPECT_EQ(meter.positionForDb(-20.0f), 125);
    ASSERT_TRUE(meter.getMonitor());
    EXPECT_TRUE(meter.getMonitor()->hasUsers(0));
    EXPECT_TRUE(meter.getMonitor()->isInputMonitor());
    EXPECT_TRUE(meter.isTimerRunning());
    EXPECT_EQ(meter.getTimerInterval(), 40);

    // The last constructor argument picks the side of the element: false watches its input, true
    // its output.
    AudioMeter output(*proxy, String("/Fx"), 0, 0, true);
    ASSERT_TRUE(output.getMonitor());
    EXPECT_FALSE(output.getMonitor()->isInputMonitor());
}

TEST_F(AudioMeterTest, ReadsRmsAndInPeakModePeaks)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setBounds(0, 0, 40, 264);
    render(stereo, {0.5f, 0.25f});
    meter.timerCallback();
    ASSERT_GE(meter.getLevels().size(), 2u);
    EXPECT_NEAR(meter.getLevels()[0], sineRms(0.5f), 0.01f);
    EXPECT_NEAR(meter.getLevels()[1], sineRms(0.25f), 0.01f);
    const int rmsPosition = meter.getBars()[0]->getState().barPosition;
    EXPECT_EQ(rmsPosition, meter.positionForDb(meter::levelToDb(meter.getLevels()[0])));

    // Nothing is rendered in between: the same audio is read again, now as its peak of 0.5 rather
    // than its RMS of 0.354, and the bar has to stand higher.
    meter.setPeakMode(true);
    meter.timerCallback();
    EXPECT_NEAR(meter.getLevels()[0], 0.5f, 0.01f);
    EXPECT_GT(meter.getBars()[0]->getState().barPosition, rmsPosition);
}

TEST_F(AudioMeterTest, OutputSideReadsWhatTheElementMade)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, true);
    meter.setBounds(0, 0, 40, 264);
    render(stereo, {0.5f, 0.5f});
    meter.timerCallback();
    // The input side would read about 0.354 here and the output side about 0.177, far enough apart
    // for the tolerance to tell which one was metered.
    EXPECT_NEAR(meter.getLevels()[0], sineRms(0.25f), 0.01f); // the probe halves its input
}

TEST_F(AudioMeterTest, SingleBarShowsTheLouderChannelUnlessOneIsChosen)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setBounds(0, 0, 20, 264);
    meter.setSingleBar(true);
    ASSERT_EQ(meter.getBars().size(), 1u);
    // The channels differ by a factor of four, so the one bar shows either about 0.283 (the
    // louder) or about 0.071 (channel 0), never a value that could be both.
    render(stereo, {0.1f, 0.4f});
    meter.timerCallback();
    EXPECT_NEAR(meter.getBars()[0]->getState().level, sineRms(0.4f), 0.01f);

    meter.setSingleBarChannel(0);
    meter.timerCallback();
    EXPECT_NEAR(meter.getBars()[0]->getState().level, sineRms(0.1f), 0.01f);
    meter.setSingleBarChannel(7); // no such channel: silence, not a read past the levels
    meter.timerCallback();
    EXPECT_EQ(meter.getBars()[0]->getState().barPosition, 0);
}

TEST_F(AudioMeterTest, ABusChangeRebuildsAndKeepsRunning)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setShowScale(false);
    meter.setBounds(0, 0, 30, 264);
    ASSERT_EQ(meter.getBars().size(), 2u);

    Channels mono(1);
    engine.setBus(0, mono.bus.get()); // on the message thread: at once
    // The bars are already rebuilt when setBus returns, so no messages are pumped before this
    // check.
    ASSERT_EQ(meter.getBars().size(), 1u);
    EXPECT_EQ(meter.getNumChannels(), 1u);
    EXPECT_TRUE(meter.isTimerRunning());
    ASSERT_TRUE(meter.getMonitor());
    EXPECT_TRUE(meter.getMonitor()->hasUsers(0));
    render(mono, {0.5f});
    meter.timerCallback();
    EXPECT_NEAR(meter.getBars()[0]->getState().level, sineRms(0.5f), 0.01f);

    Channels six(6);
    engine.setBus(0, six.bus.get());
    ASSERT_EQ(meter.getBars().size(), 6u);
    // Six bars share 30 pixels, 5 for each, so bar i starts at i * 5.
    for (std::size_t i = 0; i < 6; ++i) // no gap from five channels on
        EXPECT_EQ(meter.getBars()[i]->getBounds(), juce::Rectangle<int>(static_cast<int>(i) * 5, 0, 5, 264));
    // Each channel has an amplitude of its own, so the last bar can only match if it reads the
    // last channel.
    render(six, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    meter.timerCallback();
    EXPECT_NEAR(meter.getBars()[5]->getState().level, sineRms(0.6f), 0.01f);
    // The mono and six-channel buses end with this test while the engine lives on in the fixture,
    // so the engine must be handed the stereo bus again first.
    engine.setBus(0, stereo.bus.get());
}

TEST_F(AudioMeterTest, ABusChangeFromAnotherThreadArrivesLater)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setBounds(0, 0, 30, 264);
    Channels mono(1);
    std::thread host([&] { engine.setBus(0, mono.bus.get()); });
    // Joining first means that setBus has returned before the bars are counted; what is still to
    // come is work for the message thread, which runs only once messages are pumped below.
    host.join();
    EXPECT_EQ(meter.getBars().size(), 2u); // not yet
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return meter.getBars().size() == 1u; }));
    EXPECT_TRUE(meter.isTimerRunning());
    EXPECT_TRUE(meter.getMonitor()->hasUsers(0));
    engine.setBus(0, stereo.bus.get());
}

TEST_F(AudioMeterTest, StopsWhenTheElementGoesAndResumesWhenItReturns)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setBounds(0, 0, 30, 264);
    render(stereo, {0.5f, 0.5f});
    meter.timerCallback();
    const int shown = meter.getBars()[0]->getState().barPosition;
    ASSERT_GT(shown, 0);
    // A shared pointer of the test's own keeps the monitor alive after the meter drops it, so that
    // its users can still be asked for.
    const boost::shared_ptr<MonitoringHelper> held = meter.getMonitor();

    engine.removeElement(probe);
    probe = nullptr;
    EXPECT_EQ(meter.getMeteredElement(), nullptr);
    EXPECT_FALSE(meter.isTimerRunning());
    EXPECT_FALSE(meter.getMonitor());
    EXPECT_FALSE(held->hasUsers(0)); // released
    meter.timerCallback();           // frozen: nothing to read
    EXPECT_EQ(meter.getBars()[0]->getState().barPosition, shown);

    // This is a new object under the old name. The meter finds it again by its path "/Fx", not by
    // the earlier pointer.
    probe = new ProbeElement(String("Fx"));
    engine.addElement(probe);
    EXPECT_EQ(meter.getMeteredElement(), probe);
    EXPECT_TRUE(meter.isTimerRunning());
    ASSERT_TRUE(meter.getMonitor());
    EXPECT_TRUE(meter.getMonitor()->hasUsers(0));
    render(stereo, {0.1f, 0.1f});
    // The bar last stood at the louder 0.5 level, so it gets twelve ticks to come down before its
    // exact position is compared.
    for (int t = 0; t < 12; ++t)
        meter.timerCallback();
    EXPECT_EQ(meter.getBars()[0]->getState().barPosition,
              meter.positionForDb(meter::levelToDb(sineRms(0.1f))));
}

TEST_F(AudioMeterTest, AnUnboundMeterHasItsBarsButNoTimer)
{
    AudioMeter meter(*proxy, 0, 3);
    meter.setShowScale(false);
    meter.setBounds(0, 0, 17, 100);
    EXPECT_EQ(meter.getBars().size(), 3u);
    EXPECT_FALSE(meter.isTimerRunning());
    meter.setLevel(0, 1.0f);
    meter.setLevel(9, 1.0f); // no such bar
    // Without a timer nothing refreshes the bar, so the new level reaches its drawn state only
    // through this call.
    meter.getBars()[0]->update();
    EXPECT_EQ(meter.getBars()[0]->getState().barPosition, meter.getMarkPosition(1));

    AudioMeter empty(*proxy, 0, 0);
    empty.setBounds(0, 0, 17, 100);
    EXPECT_TRUE(empty.getBars().empty());
    EXPECT_EQ(empty.getScale(), nullptr);
}

TEST_F(AudioMeterTest, SettersRebuildTheBars)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setBounds(0, 0, 50, 200);
    EXPECT_NE(meter.getScale(), nullptr);
    meter.setShowScale(false);
    EXPECT_EQ(meter.getScale(), nullptr);
    meter.setInverted(true);
    EXPECT_TRUE(meter.getBars()[0]->getState().inverted);
    EXPECT_EQ(meter.getBars()[0]->getState().level, 1.0f);
    EXPECT_FLOAT_EQ(meter.getLength(), 200.0f); // no headroom
    meter.setInverted(false);
    // The bar is fed and updated directly, so a peak stands without any audio being rendered.
    meter.getBars()[0]->setLevel(1.0f);
    meter.getBars()[0]->update();
    EXPECT_GT(meter.getBars()[0]->getState().peakPosition, 0);
    meter.resetPeaks();
    EXPECT_EQ(meter.getBars()[0]->getState().peakPosition, 0);
    // At the 40 ms timer interval, 16 ticks hold a peak for 640 ms.
    EXPECT_EQ(meter.getPeakHoldTicks(), 16);
}

// The audio thread feeds the monitor block after block while the meter reads it on its ticks.
TEST_F(AudioMeterTest, ConcurrentTicksWhileTheAudioThreadFeeds)
{
    AudioMeter meter(*proxy, String("/Fx"), 0, 0, false);
    meter.setBounds(0, 0, 30, 264);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // Nothing between this start and the join may return early, as a fatal assertion would:
    // destroying a std::thread that is still joinable ends the process.
    std::thread audio(
        [&]
        {
            RenderContext audioContext;
            audioContext.setSampleRate(sampleRate);
            std::uint32_t n = 0;
            while (!stop.load())
            {
                for (auto& channel : stereo.samples)
                    for (std::uint32_t i = 0; i < blockSize; ++i)
                        channel[i] = 0.5f * std::sin(0.05f * static_cast<float>(n + i));
                n += blockSize;
                stereo.bus->setNumFrames(blockSize);
                stereo.bus->setChannelPointers(stereo.pointers.data());
                engine.render(audioContext, blockSize);
                audioContext.endBlock(blockSize);
                blocks.fetch_add(1);
            }
        });
    // A block whose feed meets a read is not monitored, never waited for.
    while (blocks.load() < 40)
    {
        meter.timerCallback();
        std::this_thread::yield();
    }
    stop.store(true);
    // render() below writes the same stereo channels as the audio thread, so that thread must have
    // finished first.
    audio.join();
    render(stereo, {0.5f, 0.5f});
    meter.timerCallback();
    EXPECT_NEAR(meter.getLevels()[0], sineRms(0.5f), 0.02f);
}
