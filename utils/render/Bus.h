#pragma once

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

class ScratchArena;

// One block of float channel buffers: either someone else's (the host's, a parent's) or taken
// from a scratch arena at every prepare. The silent flag says nothing has been written in this
// block, so every consumer can skip the bus; clear-on-access defers zero-filling until someone
// asks for the channels to write.
//
// Layout codes name a speaker arrangement and a channel count: 13 and 14 are four channels,
// every other code is its own count (0 none). See channelSetForLayout for the arrangements.
class Bus
{
public:
    enum Flag : std::uint8_t
    {
        Owned = 0x01,         // channel storage comes from the arena at every prepare
        ClearOnAccess = 0x02, // a silent bus is zero-filled when its channels are asked for
        Silent = 0x04,        // nothing written in this block
    };

    struct MainOutTag
    {
    };
    static constexpr MainOutTag mainOut{};

    // Over external buffers (null until setChannelPointers is fine): unnamed, silent only.
    Bus(std::uint32_t layout, std::uint32_t frames, float** channels);
    // The same, named "Main Out": the plug-in layer's output buses.
    Bus(MainOutTag, std::uint32_t layout, std::uint32_t frames, float** channels);
    // Arena-fed: no channels until the first prepare; "Main Out", owned, clear-on-access, silent.
    Bus(std::uint32_t layout, std::uint32_t frames);
    ~Bus() = default;

    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    static std::uint32_t channelCountForLayout(std::uint32_t layout)
    {
        return layout == 13 || layout == 14 ? 4 : layout;
    }
    std::uint32_t getChannelCount() const { return channelCountForLayout(layout); }

    // Start of a block: silent, frames set; an owned bus takes its pointer array and one buffer
    // per channel from the arena (an owned bus prepared without an arena has no channels).
    void prepare(ScratchArena* arena, std::uint32_t frames);
    // Adopts external buffers; the bus is then not silent.
    void setChannelPointers(float** newChannels);
    // For writing: a silent clear-on-access bus is zero-filled first; never silent afterwards.
    float** getChannels();

    void setNumFrames(std::uint32_t frames) { numFrames = frames; }
    std::uint32_t getNumFrames() const { return numFrames; }
    void addUser() { ++useCount; }
    void removeUser() { --useCount; }
    std::int32_t getUseCount() const { return useCount; }
    const String& getName() const { return name; }
    bool isSilent() const { return (flags & Silent) != 0; }
    bool isOwned() const { return (flags & Owned) != 0; }
    bool clearsOnAccess() const { return (flags & ClearOnAccess) != 0; }
    void setSilent(bool silent) { flags = silent ? (flags | Silent) : (flags & ~Silent); }

    // Zero-fills every channel over the frame count; flags unchanged.
    void clear();
    // Mix or copy frames samples of this bus into another, over the channels both have; a silent
    // source does nothing and a silent destination is copied into, not added to. frames is cut
    // to what fits both buses after their offsets.
    void addTo(Bus& destination, std::uint32_t frames, std::uint32_t dstOffset, std::uint32_t srcOffset);
    void copyTo(Bus& destination, std::uint32_t frames, std::uint32_t dstOffset, std::uint32_t srcOffset);
    // Gain ramps over the first frames samples: out from 1 down by 1/frames per sample, in from 0
    // up by 1/frames. Nothing for a silent bus or 0 frames.
    void fadeOut(std::uint32_t frames);
    void fadeIn(std::uint32_t frames);

    std::uint32_t layout;
    std::int32_t useCount = 0; // processing elements with this bus as their first output
    float** channels = nullptr;
    std::uint32_t numFrames;
    String name;
    std::uint8_t flags;

private:
    std::uint32_t framesThatFit(const Bus& destination, std::uint32_t frames, std::uint32_t dstOffset,
                                std::uint32_t srcOffset) const;
    void fade(std::uint32_t frames, float startGain, float step);
};

} // namespace zeq
