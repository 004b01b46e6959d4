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
    return static_cast<std::int32_t>(-4.5 / std::log10(double(0.3f)) * double(0.125f) * double(rate));
}

// One more delay time for the first echo.
std::int32_t tavrickDefaultTail(float rate)
{
    return static_cast<std::int32_t>((1.0 - 4.5 / std::log10(double(0.3f))) * double(0.125f) * double(rate));
}

// Feedback 0.5 with 1 s, plus a 20 ms diffusion pattern at 0.2 falling by 450 dB.
std::int32_t tavrickDiffusedTail(float rate)
{
    const double k = -4.5 / std::log10(double(0.5f));
    const double k2 = -22.5 / std::log10(double(0.2f));
    return static_cast<std::int32_t>((k + 1.0) * 1.0 * double(rate) + (k2 + 1.0) * double(20.0f) * 0.001 * double(rate));
}

const EffectBenchRow rows[] = {
    {.typeKey = "DualDelay",
     .displayName = "Dual Delay",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDelay,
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
     .cloneTakesNoHeap = true},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(MatrixDelay, rows)
