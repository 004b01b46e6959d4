#include "TestElements.h"

#include "engine/processing/MonitoringHelper.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeq::test;

namespace
{

struct MonitorRig
{
    MonitorRig() : bus(480), element(0.5f)
    {
        element.prepareTree(48000.0f, 480);
        element.setBus(0, &bus.bus);
    }
    // One block of full-scale samples, rendered with no display reading the levels.
    void renderFullScaleBlock()
    {
        bus.samples.assign(480, 1.0f);
        bus.sounding(480);
        element.render(context, 480);
    }
    MonoBus bus; // outlives the element
    GainElement element;
    RenderContext context;
};

} // namespace

TEST(MonitoringHelper, SizesAtFortyEightKilohertz)
{
    MonitorRig rig;
    auto monitor = rig.element.getInputMonitor();
    EXPECT_TRUE(monitor->isInputMonitor());
    EXPECT_EQ(monitor->getRingLength(), 48000u);
    EXPECT_EQ(monitor->getBusCount(), 1u);
    EXPECT_EQ(monitor->getChannelCount(0), 0u); // nothing until acquired
    monitor->acquireBus(0);
    EXPECT_EQ(monitor->getChannelCount(0), 1u);
    EXPECT_TRUE(monitor->isSilent(0));
}

TEST(MonitoringHelper, UnacquiredBusIsNeverWrittenAndReadsZero)
{
    MonitorRig rig;
    auto monitor = rig.element.getOutputMonitor();
    rig.renderFullScaleBlock();
    float rms = -1.0f, peak = -1.0f;
    monitor->acquireBus(0);
    monitor->readRms(&rms, 0);
    monitor->readPeak(&peak, 0);
    EXPECT_EQ(rms, 0.0f);
    EXPECT_EQ(peak, 0.0f);
    EXPECT_EQ(monitor->getWritePosition(0), 0);
}

TEST(MonitoringHelper, BusNoDisplayAcquiredReadsZeroForEachOfItsChannels)
{
    MonitorRig rig;
    auto monitor = rig.element.getOutputMonitor();
    rig.renderFullScaleBlock();
    // The mono bus has one channel: one value is written, the slot after it is left alone.
    float rms[2] = {-1.0f, -1.0f};
    float peak[2] = {-1.0f, -1.0f};
    monitor->readRms(rms, 0);
    monitor->readPeak(peak, 0);
    EXPECT_EQ(rms[0], 0.0f);
    EXPECT_EQ(peak[0], 0.0f);
    EXPECT_EQ(rms[1], -1.0f);
    EXPECT_EQ(peak[1], -1.0f);
}

TEST(MonitoringHelper, SquareWaveLevelsThenSilenceAfterOneSecond)
{
    MonitorRig rig;
    auto input = rig.element.getInputMonitor();
    auto output = rig.element.getOutputMonitor();
    input->acquireBus(0);
    output->acquireBus(0);
    // 100 ms of a full-scale square wave (period 48 samples), in ten blocks.
    for (int b = 0; b < 10; ++b)
    {
        for (unsigned i = 0; i < 480; ++i)
            rig.bus.samples[i] = ((b * 480 + i) / 24) % 2 == 0 ? 1.0f : -1.0f;
        rig.bus.sounding(480);
        rig.element.render(rig.context, 480);
    }
    float rms = 0.0f, peak = 0.0f;
    input->readRms(&rms, 0);
    input->readPeak(&peak, 0);
    EXPECT_FLOAT_EQ(rms, 1.0f);
    EXPECT_EQ(peak, 1.0f);
    output->readRms(&rms, 0);
    output->readPeak(&peak, 0);
    EXPECT_FLOAT_EQ(rms, 0.5f); // after the gain
    EXPECT_EQ(peak, 0.5f);
    EXPECT_EQ(input->getWritePosition(0), 4800);

    // One second of silent blocks: silent at once after the last, reading 0.
    for (int b = 0; b < 99; ++b)
    {
        input->feed(0, 480, nullptr, true);
        EXPECT_FALSE(input->isSilent(0)) << b;
    }
    input->feed(0, 480, nullptr, true);
    EXPECT_TRUE(input->isSilent(0));
    input->readRms(&rms, 0);
    EXPECT_EQ(rms, 0.0f);
    const std::int32_t position = input->getWritePosition(0);
    input->feed(0, 480, nullptr, true); // a silent ring is not written any more
    EXPECT_EQ(input->getWritePosition(0), position);
}

TEST(MonitoringHelper, RingWrapsAndReleasingFreesTheBuffers)
{
    MonitoringHelper monitor(nullptr, false);
    monitor.setRate(1000.0f); // ring 1000, window 50
    monitor.setBusCount(1);
    monitor.acquireBus(0);
    EXPECT_EQ(monitor.getChannelCount(0), 0u); // no owner: no layout, no channels
    monitor.releaseBus(0);

    MonitorRig rig;
    auto m = rig.element.getOutputMonitor();
    m->setRate(1000.0f);
    m->acquireBus(0);
    std::vector<float> block(700);
    float* pointers[1] = {block.data()};
    for (unsigned i = 0; i < 700; ++i)
        block[i] = static_cast<float>(i);
    m->feed(0, 700, pointers, false);
    m->feed(0, 700, pointers, false); // wraps: position 400
    EXPECT_EQ(m->getWritePosition(0), 400);
    float peak = 0.0f;
    m->readPeak(&peak, 0); // the last 50 written: 650..699
    EXPECT_EQ(peak, 699.0f);
    float rms = 0.0f;
    m->readRms(&rms, 0);
    double sum = 0.0;
    for (int v = 650; v < 700; ++v)
        sum += double(v) * v;
    EXPECT_NEAR(rms, std::sqrt(sum / 50.0), 1e-3);

    m->acquireBus(0); // a second user
    m->releaseBus(0);
    EXPECT_EQ(m->getChannelCount(0), 1u);
    m->releaseBus(0);
    EXPECT_EQ(m->getChannelCount(0), 0u);
    EXPECT_FALSE(m->hasUsers(0));
    m->releaseBus(0); // no user left: nothing
    m->acquireBus(0);
    m->readPeak(&peak, 0);
    EXPECT_EQ(peak, 0.0f); // fresh, zeroed and silent
}

TEST(MonitoringHelper, OutlivingItsElementIsSafe)
{
    boost::shared_ptr<MonitoringHelper> kept;
    {
        MonitorRig rig;
        kept = rig.element.getOutputMonitor();
    }
    kept->setRate(48000.0f);
    kept->acquireBus(0);
    EXPECT_EQ(kept->getChannelCount(0), 0u);
}
