#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

struct AdditiveSound;

// A sound's partials as tracks: slot k of every frame holds partial number k when that frame has
// one. Built once per load, off the audio thread, and shared read-only by every voice.
//
// The frame search of playback needs rising times: a frame whose time does not exceed the last
// kept one is dropped (the first frame always stays). Only the slots a voice can play (the first
// kPlayedSlots) are kept, as a sorted list of the present ones per frame, so a file with a few
// high indices over many frames costs memory in proportion to its points, not to frames x tracks.
struct AdditiveSoundTracks
{
    static constexpr std::uint32_t kPlayedSlots = 256;

    struct Entry
    {
        double frequency = 0.0;
        double amplitude = 0.0;
        bool present = false;
    };

    struct Point
    {
        std::uint32_t index = 0;
        double frequency = 0.0;
        double amplitude = 0.0;
    };

    struct Frame
    {
        double time = 0.0;
        std::vector<Point> points; // rising indices, each below kPlayedSlots
    };

    std::vector<Frame> frames;
    // The largest partial number of the sound + 1 (0 without points).
    std::uint32_t trackCount = 0;

    // Slot index of frame f: absent past the kept slots and outside the frames.
    Entry entry(std::size_t f, std::uint32_t index) const noexcept;

    static std::shared_ptr<const AdditiveSoundTracks> build(const AdditiveSound& sound);
};

} // namespace zeq
