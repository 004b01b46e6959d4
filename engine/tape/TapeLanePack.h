#pragma once

#include <cstddef>
#include <cstdint>

namespace zeq
{

// Independent tape stages (the machines of a channel, the channels, voices or heads of a
// product) run side by side as the lanes of one vector. A pack holds their per-sample state in
// one array per field, lane after lane; it is filled from the stage objects before a block and
// written back after it, so the objects stay the only lasting state.

inline constexpr std::size_t maxTapeLanes = 4;
// Read heads per machine a pack can hold (the chorus layout's eight groups of two).
inline constexpr std::size_t maxTapeLaneHeads = 16;
// Samples whose per-lane inputs are laid out at a time.
inline constexpr std::uint32_t tapeLaneSubBlock = 64;

struct alignas(32) LaneValues
{
    double v[maxTapeLanes] = {};
};

struct RecordStageLanes
{
    LaneValues magnetisation;
    LaneValues step;
    LaneValues envelope;
    LaneValues noiseGain;
    LaneValues sampleRate;
    LaneValues resistance;
    LaneValues damping; // sample rate / resistance
    LaneValues k2;      // hardness / 2 - 0.427861251
    LaneValues k2d;     // hardness - 0.855722502
    LaneValues envelopeCoefficient;
    bool enabled = true;
    bool noiseGate = true;
};

struct FifthOrderLanes
{
    LaneValues b[6];
    LaneValues a[5];
    LaneValues x[5];
    LaneValues y[5];
};

struct PlaybackHeadLanes
{
    FifthOrderLanes spacing;
    FifthOrderLanes width;
    LaneValues thicknessB0;
    LaneValues thicknessB1;
    LaneValues thicknessA1;
    LaneValues thicknessX1;
    LaneValues thicknessY1;
    LaneValues c0;
    LaneValues c1;
    LaneValues c2;
    LaneValues a1;
    LaneValues a2;
    LaneValues input;
    LaneValues delayed;
    LaneValues delayedMore;
    LaneValues y1;
    LaneValues y2;
    double* ring[maxTapeLanes] = {};
    // Lanes that carry a head; the others copy lane 0.
    std::size_t used = maxTapeLanes;
    // Ring positions of the next write and of the input floor(L) + 1 samples back.
    std::uint32_t writeIndex[maxTapeLanes] = {};
    std::uint32_t readIndex[maxTapeLanes] = {};
    bool enabled = true;
};

struct EmphasisLanes
{
    LaneValues x1;
    LaneValues x;
    LaneValues y1;
    LaneValues y;
    LaneValues b0;
    LaneValues b1;
    LaneValues a0;
    LaneValues a1;
};

struct DetectorLanes
{
    LaneValues s;
    LaneValues v;
    LaneValues a;
    LaneValues b;
    LaneValues k;
};

struct CurveLanes
{
    LaneValues c0;
    LaneValues c1;
    LaneValues c2;
    LaneValues c3;
    LaneValues lowerKnee;
    LaneValues upperKnee;
    LaneValues ceiling;
    LaneValues topSlope;
    DetectorLanes detector;
};

struct BandLanes
{
    LaneValues b0;
    LaneValues b1;
    LaneValues b2;
    LaneValues a1;
    LaneValues a2;
    LaneValues x0;
    LaneValues x1;
    LaneValues x2;
    LaneValues y0;
    LaneValues y1;
    LaneValues y2;
};

struct TypeALanes
{
    BandLanes bands[3];
    CurveLanes curves[3];
    LaneValues lastDecoded; // decoders only
};

struct TypeBLanes
{
    LaneValues lastSolution;
    CurveLanes curve;
    EmphasisLanes sliding;
    LaneValues slidingCorner; // the sliding filter's p0
    LaneValues slidingGain;   // its p1
    LaneValues slidingRate;   // its sample rate
    EmphasisLanes control;
    DetectorLanes controlDetector;
};

// Everything one call of a lane kernel reads and writes. Per-sample inputs and outputs are
// laid out sample after sample, maxTapeLanes values each (lanes beyond the kernel's width
// unused); pointers address the sub-block being processed.
struct TapeLanePack
{
    // Stages.
    RecordStageLanes record;
    PlaybackHeadLanes head;
    EmphasisLanes preEmphasis;
    EmphasisLanes deEmphasis;
    TypeALanes typeAEncoder;
    TypeALanes typeADecoder;
    TypeBLanes typeBEncoder;
    TypeBLanes typeBDecoder;

    // Machine: constants of the block.
    LaneValues inputGain;
    LaneValues noiseGain;    // the machine's hiss level before compensation
    LaneValues feedbackGain; // feedback / sqrt(groups) x feedback compensation
    LaneValues outputGain;
    double groupRoot = 1.0;

    // Lanes that carry a machine; the others copy lane 0 and store nothing.
    std::size_t used = maxTapeLanes;

    // Machine: tape, output history and the write position.
    double* tape[maxTapeLanes] = {};
    double* history[maxTapeLanes] = {};
    std::uint64_t length[maxTapeLanes] = {};
    std::uint64_t write[maxTapeLanes] = {};

    // Machine: the heads as visited per sample, for the current control step.
    std::size_t headCount = 0;
    LaneValues headDelta[maxTapeLaneHeads];  // end distance - start distance
    LaneValues headStart[maxTapeLaneHeads];  // (start distance + 1) x 32
    LaneValues headGain[maxTapeLaneHeads];   // the head's gain
    LaneValues headLevel[maxTapeLaneHeads];  // its level x the head scale
    LaneValues headFeedback[maxTapeLaneHeads]; // 1 where the head's reading feeds back
    // Heads whose tape reading some lane hears (gain and level not 0), and those whose reading
    // of the output history some lane needs (feeding back with a feedback gain, or ping-pong);
    // a head neither marks is not read at all.
    bool headHeard[maxTapeLaneHeads] = {};
    bool headFeedsBack[maxTapeLaneHeads] = {};
    // Samples every head reads nearer the write position, and the farthest distance it reads at.
    LaneValues headLead;
    LaneValues headFarthest;
    // Sample counter mod 32 at the first sample of the call.
    std::uint32_t stepPhase = 0;

    // Ping-pong: the feedback reads the ping-pong history, which takes the feedback head's
    // reading of the output history (the echo); the output weighs the tape's result and the echo.
    bool pingPong = false;
    double* pingPongHistory[maxTapeLanes] = {};
    LaneValues tapeWeight;
    LaneValues echoWeight;

    // Per-sample inputs and outputs of the sub-block.
    const double* input = nullptr;
    const double* dropoutGain = nullptr;
    const double* hiss = nullptr;
    const double* compensation = nullptr;
    const double* drive = nullptr; // the drive ramp
    double* output = nullptr;
};

} // namespace zeq
