// Groove text files over arbitrary bytes: a read either fails and leaves the template as it was,
// or gives at most the bounded number of steps, each with finite shifts, and a template that
// interpolates to finite shifts everywhere.
#include "engine/eventprocessors/GrooveTemplate.h"
#include "support/ByteStream.h"
#include "support/FuzzSeeds.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"swing.groove", "VERSION=1\nMAX=16\nSTEP=2(0.5,0.1)\nSTEP=4(0.5,0.1)\nSTEP=6(0.5,0.1)\n"
                          "STEP=8(0.5,0.1)\nSTEP=10(0.5,0)\nSTEP=12(0.5,0)\nSTEP=14( 0.5 , -0.1 )\n"
                          "STEP=16(0.5,-0.1)\n"},
         {"crlf.groove", "VERSION=2\r\nMAX=8\r\nSTEP=1(-0.25,1e-2)\r\nSTEP=8(0.125,0.5)\r\nMAX=4\r\n"},
         {"order.groove", "MAX=4\nVERSION=1\nSTEP=1(1,1)\n"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zeq::GrooveTemplate t(3, 8.0);
    t.setTimeShift(1, 0.25);
    const zeq::GrooveTemplate before = t;
    zeq::test::ByteStream stream(std::string(reinterpret_cast<const char*>(data), size));
    if (!t.readText(stream))
    {
        if (!(t == before))
            std::abort();
        return 0;
    }
    if (t.getNumSteps() < 0 || t.getNumSteps() > zeq::GrooveTemplate::maxSteps || t.getResolution() != 16.0)
        std::abort();
    for (const zeq::GrooveStep& s : t.getSteps())
        if (!std::isfinite(s.timeShift) || !std::isfinite(s.velocityShift))
            std::abort();
    for (const double beats : {0.0, 0.3, -5.5, 1e9, 123.456})
        if (!std::isfinite(t.applyTimeShift(beats, 1.0)) || !std::isfinite(t.getVelocityShift(beats)))
            std::abort();
    return 0;
}
