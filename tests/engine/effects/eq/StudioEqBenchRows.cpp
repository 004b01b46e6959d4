// The designed filters and equalisers, the console equaliser, the frequency shifter and the
// formant crusher on the effect bench.
#include "support/effectbench/EffectBench.h"

#include "engine/elements/ElementRegistry.h"

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

const EffectBenchRow studioRows[] = {
    {.typeKey = "DigitalFilter",
     .displayName = "Digital Filter",
     .group = zeq::EffectGroupFilter,
     .aliases = {"Type", "Slope", "Freq", "KeyTracking", "Spread", "Q", "Gain", "Bandwidth"},
     .tail = TailRule::after(1.0),
     .settings = {{"steep resonant high pass", {{"Type", 1}, {"Slope", 7}, {"Freq", 22000}, {"Q", 28.2843}}},
                  {"odd narrow peak", {{"Type", 6}, {"Slope", 2}, {"Gain", 30}, {"Bandwidth", 0.01}}},
                  {"low shelf tracking", {{"Type", 4}, {"Slope", 6}, {"Gain", -30}, {"KeyTracking", 1}, {"Freq", 10}}},
                  {"notch, wide", {{"Type", 3}, {"Slope", 5}, {"Bandwidth", 10}, {"Q", 0.0176777}}}},
     .legacyXml = {{R"(<DigitalFilter Type="2" Slope="4" Freq="300"/>)", {{"Type", 2}, {"Slope", 4}, {"Freq", 300}}}},
     // Spread moves the channels apart on purpose (its own tests); without it each channel is alone.
     .monoBusTolerance = 0.0f,
     .extraWidths = {6}},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(StudioEq, studioRows)
