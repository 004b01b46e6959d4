#pragma once

#include <cstdint>

namespace zeq
{

// The speaker that one channel of a bus layout feeds.
enum SpeakerType : std::int32_t
{
    SpeakerMono = 0,
    SpeakerLeft = 1,
    SpeakerRight = 2,
    SpeakerCenter = 3,
    SpeakerLeftCenter = 4,
    SpeakerRightCenter = 5,
    SpeakerLfe = 6,
    SpeakerLeftLfe = 7,
    SpeakerRightLfe = 8,
    SpeakerLeftHigh = 9,
    SpeakerRightHigh = 10,
    SpeakerCenterSurround = 11,
    SpeakerLeftSurround = 12,
    SpeakerRightSurround = 13,
    SpeakerW = 14,
    SpeakerX = 15,
    SpeakerY = 16,
    SpeakerZ = 17,
    SpeakerUnknown = 18 // a layout code without a channel order
};

// Channel orders of the bus layout codes:
//   1 M | 2 L R | 3 L R C | 4 L R Ls Rs | 5 L R C Ls Rs | 6 L R C LFE Ls Rs
//   7 L R C LFE Ls Rs Cs | 8 L R C LFE Ls Rs Lc Rc
//   12 L R C LeftLFE RightLFE Ls Rs Cs Lc Rc LH RH | 13 L R C Cs | 14 W X Y Z
// A channel past the end of its layout reads as L (W for 14); layout 1 is M on every channel and
// layout 2 is R on channel 1 and L on every other one. Other codes give SpeakerUnknown.
SpeakerType channelLayoutSpeaker(std::int32_t layout, std::uint32_t channel);

// "L" / "Left" and so on; "" for SpeakerUnknown and anything above it.
const char* speakerName(std::int32_t type, bool shortName);
const char* channelLayoutSpeakerName(std::int32_t layout, std::uint32_t channel, bool shortName);

// Conversion of audio from one layout into another, for the layouts 1 to 8 and 12. The matrix has
// one row per source channel with one 0/1 weight per destination channel (row-major), null for a
// pair without one. A source channel goes into the destination channel of the same speaker; a
// mono source goes into L and R of the stereo and quad layouts and into C of the others; every
// channel goes into a mono destination; the rest are fold-downs of the surround channels into the
// front (Ls into L, LH into L, LFE into C and so on, mirrored on the right). The left and right
// channels of the 12-channel layout always land on their own side, and a surround channel that
// both layouts have stays on its own speaker; whatever no rule routes is dropped.
const float* channelLayoutPosition(std::int32_t sourceLayout, std::int32_t destinationLayout);

// The level correction every weight of the pair's matrix is multiplied by (1 / sqrt of how many
// channels the conversion folds together, e.g. 0.70710677 for mono into stereo); 0 for a pair
// without a matrix. A mixer skips a pair whose matrix is missing or whose correction is 0.
float channelLayoutPositionGain(std::int32_t sourceLayout, std::int32_t destinationLayout);

// Gains for one source at the angle pi p around the speakers of a bus of that many channels (p in
// -1..1: 0 front, 0.5 right, -0.5 left, +-1 rear). The quad corners take (1 +- c)/2 x (1 -+ s)/2
// with s = clamp(sqrt 2 sin(pi p), -1, 1) and c = clamp(sqrt 2 cos(pi p), -1, 1). Wider buses
// share them, in the speaker order of their layout: a centre takes twice the smaller of the two
// front shares (the centre surround twice the smaller rear share), the left and right centre
// speakers of 8 and 12 channels twice the smaller of the front and rear share of their side;
// the LFE and the height channels (12 channels, and the 13th of 13) get 0. The shares sum to 1,
// and each gain is their square root (constant power). Defined for 4, 5, 6, 7, 8, 12 and 13
// channels; other counts leave the gains as they were. Returns 0.
int computeSurroundPanGains(float p, std::int32_t channels, float* gains);

} // namespace zeq
