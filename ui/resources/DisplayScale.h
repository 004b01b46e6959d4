#pragma once

#include <functional>

namespace zeq
{

// The process-wide display scale the "@2x" rule reads: the largest scale of the connected displays,
// rounded up to a whole number, 1.0 until first computed. Only message-thread loads recompute it.
class DisplayScale
{
public:
    // The last computed value.
    static double current();
    // Asks the displays again (through the source, when one is set) and keeps the result.
    static double recompute();

    // Where the raw display scales come from: tests force 1.0 or 1.5 without a display. An empty
    // function restores the desktop's display list.
    static void setSource(std::function<double()> largestDisplayScale);

    // The rounding rule: 1.25 becomes 2, 2.0 stays 2, anything up to 1 is 1.
    static double roundUp(double largestDisplayScale);
};

} // namespace zeq
