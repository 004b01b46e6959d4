// Pitch-mark files over arbitrary bytes: a read either refuses the text and leaves nothing, or
// gives at least three marks, every value finite and the times rising; what it gives is written
// and read back to the same marks, and a grain engine schedules on them without leaving the
// source or its ring.
#include "engine/oscillators/granular/GrainEngine.h"
#include "engine/oscillators/granular/PsolaAnalysis.h"
#include "support/ByteStream.h"
#include "support/FuzzSeeds.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pitch-mark file: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"five.psola", "0.000000\t441.000000\t0.990000\t1\t0.000015\n"
                                          "0.002268\t441.000000\t0.990000\t1\t0.000015\n"
                                          "0.004535\t441.000000\t0.990000\t1\t0.000015\n"
                                          "0.006803\t10.766602\t0.100000\t0\t0.000001\n"},
                           {"four.psola", "0.0\t100\t0.9\t1\n0.01\t100\t0.9\t1\n0.02\t100\t0.9\t0\n"},
                           {"mixed.psola", "0.0\t100\t0.9\n0.01\t100\t0.9\t1\t2\t3\r\n0.02\t1e3\t-1\t7\t0\n"
                                           "0.03\t100\t0.9\t1\t5\n"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zeq::PsolaAnalysis a;
    zeq::test::ByteStream stream(std::string(reinterpret_cast<const char*>(data), size));
    if (!a.readMarkers(stream))
    {
        if (!a.times.empty() || !a.f0.empty() || !a.voiced.empty() || !a.energy.empty())
            fail("a refused text left marks");
        return 0;
    }
    if (!a.isUsable())
        fail("accepted marks that are not usable");

    juce::MemoryOutputStream bytes;
    {
        zeq::DefaultOutputStream out(&bytes, false);
        if (!a.writeMarkers(out))
            fail("writing failed");
    }
    zeq::PsolaAnalysis back;
    zeq::test::ByteStream again(bytes.toString().toStdString());
    // Written with six decimals: marks closer than that may merge and be refused.
    if (back.readMarkers(again))
    {
        if (back.times.size() != a.times.size())
            fail("the written marks read back to another count");
        for (std::size_t i = 0; i < a.times.size(); ++i)
            if (std::fabs(back.times[i] - a.times[i]) > 1e-6 * std::max(1.0, std::fabs(a.times[i])))
                fail("a written mark moved");
    }

    // Schedule a few blocks on the marks (times in seconds at a low rate keep the grains short).
    std::vector<double> marks;
    std::vector<float> voicing;
    a.copyMarks(marks);
    a.copyVoicing(voicing);
    const int frames = 2000;
    std::vector<float> source(frames, 0.5f);
    const int maxGrain = 256, block = 32;
    std::vector<float> grain(zeq::GrainEngine::grainStorageFloats(maxGrain, 1));
    std::vector<float> ring(static_cast<std::size_t>(zeq::GrainEngine::ringFramesFor(maxGrain, 16.0, block, maxGrain / 2)));
    zeq::GrainEngine engine;
    engine.prepare(grain.data(), ring.data(), maxGrain, 1, 1, 16.0, maxGrain / 2, block, 1000.0);
    // prepare seeds the unvoiced jitter from the clock: a fixed seed makes every input reproducible.
    zeq::GrainEngine::seedRandom(1);
    engine.setLookahead(-0.5);
    engine.setSource(0, source.data(), frames, 1);
    engine.setMarks(0, marks.data(), 1, static_cast<int>(marks.size()));
    engine.setVoicing(0, voicing.data(), 1);
    engine.setRegionStart(0.0);
    engine.setRegionEnd(frames);
    engine.setLoopMode(1);
    engine.setSpeed(7.0);
    engine.setOffsetRelative(1.0);
    engine.setGrainSizeRelative(1.0);
    engine.setPeriodTranspose(700.0);
    std::vector<float> out(block);
    float* p = out.data();
    for (int b = 0; b < 8; ++b)
    {
        engine.renderPitchSynchronous(&p, block);
        for (float v : out)
            if (!std::isfinite(v))
                fail("a grain gave a value that is not finite");
    }
    return 0;
}
