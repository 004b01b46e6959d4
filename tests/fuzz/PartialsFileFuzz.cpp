// Partials files over arbitrary bytes, in both text forms: a read gives a sound or nothing,
// never more frames than the cap, no point without a slot; the tracks built from it have rising
// times and sorted slots within the played ones.
#include "engine/oscillators/additive/AdditiveSound.h"
#include "engine/oscillators/additive/AdditiveSoundTracks.h"
#include "support/ByteStream.h"
#include "support/FuzzSeeds.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Reports a broken rule on stderr and aborts, which is how the fuzzer learns that an input failed.
// Each input's bytes become a stream, the stream a sound, and the sound is checked before tracks
// are built from it and checked in turn. Text that gives no sound ends the input early and counts
// as a pass. Nothing is kept from one input to the next.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "partials file: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Some seeds disagree with themselves: keyword.txt announces three frames but holds two, and
    // keyword-sparse.txt has a point at index -1.
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"keyword.txt", "par-text-frame-format\npoint-type index frequency amplitude\n"
                                           "partials-count 3\nframe-count 3\nframe-data\n"
                                           "0 2 0 100 0.5 2 300 0.25\n0.5 1 1 200 1\n"},
                           {"keyword-sparse.txt", "par-text-frame-format\npoint-type index frequency amplitude\n"
                                                  "partials-count 9\nframe-count 2\nframe-data\n"
                                                  "0.1 3 -1 5 5 8 800 0.1 4095 1 1\n"},
                           {"tabs.txt", "0.5\t2\n100\t0.5\t1\n200\t0.25\t2\n\n-1\t1\n300\t1\t0\n"},
                           {"tabs-short.txt", "x\n0.1\t3\n1\t2\n3\t4\t5\n0.05\t0\n"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The size is passed along, so zero bytes inside the input reach the reader instead of ending
    // the text.
    zeq::test::ByteStream stream(std::string(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<zeq::AdditiveSound> sound = zeq::AdditiveSound::read(stream);
    if (sound == nullptr)
        return 0;
    if (static_cast<std::int64_t>(sound->frames.size()) > zeq::AdditiveSound::kMaxFrames)
        fail("more frames than the cap");
    for (const auto& frame : sound->frames)
        for (const auto& p : frame.points)
            if (p.index < 0 || p.index >= zeq::AdditiveSound::kMaxTracks || !std::isfinite(p.frequency) ||
                !std::isfinite(p.amplitude))
                fail("a point without a slot or a number");
    auto tracks = zeq::AdditiveSoundTracks::build(*sound);
    // Both must be empty or neither: a sound with one frame may not give empty tracks.
    if (sound->frames.empty() != tracks->frames.empty())
        fail("tracks lost or made frames");
    for (std::size_t f = 0; f < tracks->frames.size(); ++f)
    {
        // The negated comparison also catches equal times and NaN, which a plain "less than" would
        // let through.
        if (f > 0 && !(tracks->frames[f].time > tracks->frames[f - 1].time))
            fail("track times do not rise");
        const auto& points = tracks->frames[f].points;
        for (std::size_t k = 0; k < points.size(); ++k)
        {
            if (points[k].index >= zeq::AdditiveSoundTracks::kPlayedSlots || points[k].index >= tracks->trackCount)
                fail("a slot out of place");
            // Strictly rising, so a slot held twice in one frame fails too: 2, 2 is refused like
            // 3, 2.
            if (k > 0 && !(points[k].index > points[k - 1].index))
                fail("slots not sorted");
        }
    }
    return 0;
}
