// The width-and-rotation delays on the effect bench.
#include "support/effectbench/EffectBench.h"

#include <cmath>

namespace
{

using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// The repeats of a 0.125 s delay falling by 90 dB at a feedback of 0.3.
std::int32_t dualDelayDefaultTail(float rate)
{
    // The 90 dB fall is 4.5 decades of amplitude, and each repeat multiplies the level by 0.3, so
    // 4.5 / 0.5229 gives about 8.61 repeats. At 48000 Hz that is 8.606 x 0.125 x 48000 = 51637
    // frames once the cast drops the fraction. The literals are floats widened to double, so they
    // keep the rounding a float parameter has.
    return static_cast<std::int32_t>(-4.5 / std::log10(double(0.3f)) * double(0.125f) * double(rate));
}

// One more delay time for the first echo.
std::int32_t tavrickDefaultTail(float rate)
{
    // The added 1.0 makes 9.606 delay times, which is 57637 frames at 48000 Hz. It is added before
    // the single truncation, not to a frame count already cut to an integer.
    return static_cast<std::int32_t>((1.0 - 4.5 / std::log10(double(0.3f))) * double(0.125f) * double(rate));
}

// Feedback 0.5 with 0.3 s, plus a 20 ms diffusion pattern at a new element's 0.3 falling by 450 dB.
std::int32_t tavrickDiffusedTail(float rate)
{
    // About 14.95 repeats, as halving takes longer to lose 4.5 decades than a factor of 0.3 does.
    const double k = -4.5 / std::log10(double(0.5f));
    // 450 dB is 22.5 decades, so the pattern is counted for about 43.03 rounds at 0.3 each.
    const double k2 = -22.5 / std::log10(double(0.3f));
    // Both parts get one extra round and are summed before the cast: 15.95 x 0.3 s plus 44.03 x
    // 0.02 s is about 5.67 s. The factor 0.001 turns the 20 ms into seconds.
    return static_cast<std::int32_t>((k + 1.0) * double(0.3f) * double(rate) + (k2 + 1.0) * double(20.0f) * 0.001 * double(rate));
}

// Designated initialisers must follow the member order of EffectBenchRow. The tail functions
// repeat numbers from these rows: "every stage" sets Feedback 0.5 and DelayTime 0.3, which
// tavrickDiffusedTail has written in, so the two change together. Feedback 1.0 needs the endless
// rule because log10(1) is 0 and the quotient has no finite value; the positive peak gains are
// listed as endless too. Several settings go outside an index range on purpose, on both sides,
// such as Interpolation 7 and -3.
const EffectBenchRow rows[] = {
    {.typeKey = "DualDelay",
     .displayName = "Dual Delay",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDelay,
     .instanceName = "Dual Delay",
     .aliases = {"DelayTime", "DelayRatio", "Feedback", "FeedbackRatio", "LowCut", "HighCut", "Rotation",
                 "InputWidth", "InputRotation", "OutputWidth", "OutputRotation", "ModDepth", "ModRate",
                 "ModChannelOffset", "Interpolation", "Mix", "PeakFreq", "PeakGain", "PeakQ"},
     .tail = TailRule::computed(&dualDelayDefaultTail),
     .settings = {{"no feedback", {{"Feedback", 0.0}}, TailRule::after(0.125)},
                  {"endless", {{"Feedback", 1.0}}, TailRule::endless()},
                  {"peak boost", {{"PeakGain", 6.0}, {"PeakFreq", 3000.0}}, TailRule::endless()},
                  {"peak cut", {{"PeakGain", -12.0}, {"PeakQ", 4.0}}},
                  {"wobbling, rotated",
                   {{"ModDepth", 20.0}, {"ModRate", 10.0}, {"Rotation", 90.0}, {"InputRotation", -1.0},
                    {"OutputRotation", 1.0}, {"InputWidth", 0.0}, {"OutputWidth", 0.3}}},
                  {"shortest, split", {{"DelayTime", 0.001}, {"DelayRatio", -0.9}, {"FeedbackRatio", 0.9}}},
                  {"drop and cubic reads", {{"Interpolation", 0}, {"ModDepth", 10.0}}},
                  {"cubic, synced", {{"Interpolation", 2}, {"SyncToHost", 1}}},
                  {"interpolation out of range", {{"Interpolation", 7}}},
                  {"interpolation below range", {{"Interpolation", -3}}}},
     .blockSplitTolerance = 1e-6f,
     .cloneTakesNoHeap = false}, // a prepared state makes its two lines on the heap
    {.typeKey = "Tavrick",
     .displayName = "Tavrick",
     .group = zeq::EffectGroupDelay,
     .instanceName = "Tavrick",
     .aliases = {"DelayTime", "DelayRatio", "Feedback", "FeedbackRatio", "LowCut", "HighCut", "Rotation",
                 "InputWidth", "InputRotation", "OutputWidth", "OutputRotation", "Modulation", "ModDepth", "ModRate",
                 "ModChannelOffset", "Interpolation", "Mix", "Filtering", "PeakFreq", "PeakGain", "PeakQ",
                 "PeakCompensation", "TapeSaturation", "TapeDrive", "TapeWarmth", "Reflection", "Dispersion",
                 "DispersionFreq", "DispersionSpread", "Diffusion", "DiffusionAmount", "DiffusionSpread", "Crusher",
                 "CrusherFreq", "CrusherBits"},
     // A new state holds a diffusion amount of its own until the registered default is applied.
     .constructed = {{"DiffusionAmount", 0.3}},
     .tail = TailRule::computed(&tavrickDefaultTail),
     .settings = {{"every stage",
                   {{"TapeSaturation", 1}, {"TapeDrive", 0.7}, {"Dispersion", 1}, {"Diffusion", 1}, {"Crusher", 1},
                    {"CrusherFreq", 3}, {"CrusherBits", 6}, {"PeakGain", -6.0}, {"ModDepth", 10.0},
                    {"Reflection", 1}, {"Rotation", 30.0}, {"DuckerBypass", 0}, {"Feedback", 0.5},
                    {"DelayTime", 0.3}},
                   TailRule::computed(&tavrickDiffusedTail)},
                  {"endless", {{"Feedback", 1.0}}, TailRule::endless()},
                  {"peak boost", {{"PeakGain", 10.0}, {"PeakCompensation", 0.5}}, TailRule::endless()},
                  {"lowest converter", {{"Crusher", 1}, {"CrusherFreq", 0}, {"CrusherBits", 4}}},
                  {"converter index out of range", {{"Crusher", 1}, {"CrusherFreq", 40}}},
                  {"converter index below range", {{"Crusher", 1}, {"CrusherFreq", -4}}},
                  {"interpolation out of range", {{"Interpolation", 5}, {"ModDepth", 20.0}}},
                  {"shortest, ducked", {{"DelayTime", 0.001}, {"DuckerBypass", 0}, {"DuckerThreshold", -60.0}}},
                  {"hot tape", {{"TapeSaturation", 1}, {"TapeDrive", 1.0}, {"TapeWarmth", 1.0}, {"Feedback", 0.95}}},
                  {"no filtering, wide spread",
                   {{"Filtering", 0}, {"Dispersion", 1}, {"DispersionSpread", 100.0}, {"DispersionFreq", 20000.0}}}},
     .blockSplitTolerance = -1.0f, // the ducker's gate follows the sub-blocks of each block
     .cloneTakesNoHeap = false},    // the diffusion lines and crusher rings are heap vectors
};

} // namespace

// The table sits in the unnamed namespace and cannot be reached from another source file, so it is
// handed to the bench here.
ZEQ_EFFECT_BENCH_ROWS(MatrixDelay, rows)
