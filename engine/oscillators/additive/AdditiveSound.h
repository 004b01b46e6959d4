#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class InputStream;
class Path;

// An analysed sound as a partials file holds it: frames in file order, each with the time it
// stands at and the numbered partials sounding then. Read-only once read.
//
// Two text forms: the keyword form ("par-text-frame-format", then the point type, the partial and
// frame counts, "frame-data" and one line per frame: time, n, then n triples of index, frequency
// and amplitude, single blanks between words) and the tab-separated form (a header "time<TAB>n",
// then n lines "frequency<TAB>amplitude<TAB>third", the index being the line's place in the frame).
//
// What the reader refuses or drops, so that no file can make it write out of place or allocate
// without bound:
// - a keyword-form "frame-count" above kMaxFrames fails the read, and so does a tab-separated
//   file with more frames than that: the frames a short file claims take at most 32 MB (32 bytes
//   an empty frame), its points at most a few times the file's size;
// - points with a negative index, or one at or above kMaxTracks, are skipped;
// - tab-separated lines with fewer columns than the form needs, or whose columns are no finite
//   numbers, are skipped;
// - a keyword-form word that is no (finite) number fails the read; the tab-separated form skips
//   such a point line, and reads a header time that is none as 0.
struct AdditiveSound
{
    static constexpr std::int64_t kMaxFrames = 1000000;
    static constexpr std::int32_t kMaxTracks = 4096;

    struct Point
    {
        std::int32_t index = 0;
        double frequency = 0.0; // Hz
        double amplitude = 0.0; // linear
        double extra = 0.0;     // unused by playback
    };

    struct Frame
    {
        double time = 0.0; // seconds
        std::vector<Point> points;
    };

    std::vector<Frame> frames;

    // The sound the stream holds, or null when it breaks the keyword form's rules. The
    // tab-separated form reads from the stream's start again.
    static std::unique_ptr<AdditiveSound> read(InputStream& in);
    // Null also when the file cannot be opened.
    static std::unique_ptr<AdditiveSound> readFile(const Path& path);
};

} // namespace zeq
