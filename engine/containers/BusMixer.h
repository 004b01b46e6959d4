#pragma once

#include <cstdint>

namespace zeq
{

class Bus;
class ScratchArena;

// A gain or a pan of one mix: one value for the whole mix, or one value per frame (read from
// frame 0 of the mix on).
struct MixValue
{
    float value = 0.0f;
    const float* perFrame = nullptr;

    static MixValue constant(float v) noexcept { return {v, nullptr}; }
    static MixValue frames(const float* values) noexcept { return {0.0f, values}; }
    bool isConstant() const noexcept { return perFrame == nullptr; }
    float at(std::uint32_t frame) const noexcept { return perFrame != nullptr ? perFrame[frame] : value; }
};

// How a bus is mixed into another; a gain or pan that is off counts as 1 or as no placement.
struct BusMix
{
    bool panOn = false;
    MixValue pan = MixValue::constant(0.0f); // -1 left .. 1 right
    bool gainOn = false;
    MixValue gain = MixValue::constant(1.0f);
    // Off: the layouts are converted without their level correction, so the pan law alone sets
    // the level (the voice path: a centred mono source reaches each side of a stereo bus at 0.5).
    bool layoutCorrection = true;
};

// Adds frames frames of the source bus into the destination bus (as many as both hold).
//
// Layouts: equal layouts go channel by channel. Otherwise the conversion matrix of the pair
// (channelLayoutPosition) routes the channels, every weight times the pair's level correction
// (channelLayoutPositionGain, 0.70710677 for mono into stereo); a pair without a matrix, or with a
// correction of 0, mixes nothing.
//
// Pan: placed on stereo destinations only; on any other layout the pan is ignored.
//   mono source:  left (1 - sin(pan pi/2)) / 2, right (1 + sin(pan pi/2)) / 2
//   other source: balance of the converted pair: pan > 0 scales left by (cos(pan pi) + 1) / 2,
//                 pan < 0 scales right by the same, the other side keeps 1
// The pan is held to -1 .. 1.
//
// Where a layout conversion and the pan meet they compose: the conversion's correction first,
// then the pan law, then the gain. A mono source panned to the centre of a stereo bus therefore
// reaches each side at 0.70710677 x 0.5 of its level, and at 0.70710677 without pan. With
// layoutCorrection off the correction is left out (0.5 and 1 in those two cases); a pair
// without a matrix still mixes nothing.
//
// A silent source mixes nothing. A destination flagged silent is written rather than added to
// (its other frames are zero) and is then no longer silent. Per-frame gains and pans take their
// working memory from the arena and give it back before returning. Audio thread: allocates and
// locks nothing.
void mixBusInto(const BusMix& mix, Bus& source, Bus& destination, std::uint32_t frames, ScratchArena& arena);

// The pan law's factor for one destination channel (1 wherever the pan does not place).
float busMixPanGain(std::int32_t sourceLayout, std::int32_t destinationLayout, std::uint32_t destinationChannel,
                    float pan);

} // namespace zeq
