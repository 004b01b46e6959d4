#include "utils/monitoring/SignalMonitoringLink.h"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

namespace zeq
{
namespace
{

// The feed runs while a display holds the FIFO, and the FIFO outlives the display's last
// reference until the message thread changes the link: a push on the audio thread is never what
// frees it.
TEST(SignalMonitoringLink, FeedsWhileADisplayHoldsTheFifoAndNeverFreesItOnAPush)
{
    SignalMonitoringLink link;
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    link.push(values, 4); // nothing to feed: no crash, nothing made

    boost::shared_ptr<SignalMonitoringFIFO> display = link.getOrCreate(64);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(link.getOrCreate(64), display) << "a held FIFO is handed out again";
    link.push(values, 4);
    link.pushConstant(0.5f, 2);
    EXPECT_EQ(display->available(), 6u);

    boost::weak_ptr<SignalMonitoringFIFO> watch = display;
    display.reset();
    EXPECT_FALSE(watch.expired()) << "the display's last reference going must not free the FIFO";
    EXPECT_EQ(link.get(), nullptr) << "nobody holds it: the feed has lapsed";
    link.push(values, 4);
    EXPECT_FALSE(watch.expired());

    // A new display gets a new FIFO; the old one goes here, on this thread.
    boost::shared_ptr<SignalMonitoringFIFO> next = link.getOrCreate(64);
    EXPECT_TRUE(watch.expired());
    link.push(values, 4);
    EXPECT_EQ(next->available(), 4u);
    link.clear();
    EXPECT_EQ(link.get(), nullptr);
    EXPECT_EQ(next.use_count(), 1);
}

} // namespace
} // namespace zeq
