/*
 * Keeps one whole-number display scale that image loading reads: recompute takes the raw scale
 * from the installed source or the desktop, rounds it up and stores it, and current returns the
 * stored value without taking sourceLock.
 */
#include "ui/resources/DisplayScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace zeq
{

namespace
{
std::atomic<double> lastScale{1.0};
std::mutex sourceLock;
std::function<double()> source;

double desktopScale()
{
    double largest = 1.0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        largest = juce::jmax(largest, display.scale * 1.0);
    return largest;
}
} // namespace

double DisplayScale::current()
{
    return lastScale.load(std::memory_order_relaxed);
}

double DisplayScale::roundUp(double largestDisplayScale)
{
    return std::ceil(juce::jmax(1.0, largestDisplayScale));
}

double DisplayScale::recompute()
{
    // The source is copied under the lock and called after it is released, so a source that calls
    // setSource cannot deadlock.
    std::function<double()> from;
    {
        std::lock_guard<std::mutex> l(sourceLock);
        from = source;
    }
    const double scale = roundUp(from ? from() : desktopScale());
    lastScale.store(scale, std::memory_order_relaxed);
    return scale;
}

void DisplayScale::setSource(std::function<double()> largestDisplayScale)
{
    std::lock_guard<std::mutex> l(sourceLock);
    source = std::move(largestDisplayScale);
}

} // namespace zeq
