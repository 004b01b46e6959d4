// The delay family on the effect bench.
#include "support/effectbench/EffectBench.h"

#include <cmath>

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// One second plus the time the repeats of the longest spacing take to fall by 100 dB.
std::int32_t tapeEchoTail(float feedback, float longest, float sampleRate)
{
    const double rate = sampleRate;
    return static_cast<std::int32_t>(
        std::trunc(rate + std::trunc(-5.0 * double(longest) * rate / std::log10(double(feedback)))));
}

std::int32_t defaultTail(float sampleRate)
{
    return tapeEchoTail(0.5f, 0.487f, sampleRate);
}

std::int32_t shortTail(float sampleRate)
{
    return tapeEchoTail(0.25f, 0.2f, sampleRate);
}

const EffectBenchRow delayRows[] = {
    {.typeKey = "TapeEcho",
     .displayName = "Tape Echo",
     .group = zeq::EffectGroupDelay,
     .aliases = {"Speed", "Feedback", "Mode", "Bass", "Treble", "Delay1", "Delay2", "Delay3", "Mix",
                 "ReverbGain", "TapeStop", "NoiseLevel"},
     .constructed = {{"Mix", 1.0}},
     .tail = TailRule::computed(&defaultTail),
     .settings = {{"no feedback", {{"Feedback", 0}}, TailRule::after(1.0)},
                  {"short spacing", {{"Feedback", 0.25}, {"Delay1", 0.1}, {"Delay2", 0.15}, {"Delay3", 0.2}},
                   TailRule::computed(&shortTail)},
                  {"endless", {{"Feedback", 1.0}}, TailRule::endless()},
                  {"all heads with the stage", {{"Mode", 11}, {"Bass", 10}, {"Treble", -10}}},
                  {"stopping, saturated", {{"TapeStop", 1}, {"Feedback", 2.0}, {"Speed", 3}}, TailRule::endless()},
                  {"slow and noisy", {{"Speed", 1}, {"NoiseLevel", 0.001}, {"Mode", 12}}}},
     .monoBusTolerance = -1.0f,
     .addedChannels = AddedChannels::Processed,
     .cloneTakesNoHeap = false},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(Delay, delayRows)
