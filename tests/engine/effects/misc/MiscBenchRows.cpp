// The miscellaneous family on the effect bench.
#include "support/effectbench/EffectBench.h"

// Declared at global scope because a declaration inside the unnamed namespace would have internal
// linkage, and the address taken in the Dispersor row would then name a function without a
// definition.
std::int32_t dispersorTail(float sampleRate);

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// The designated initializers must follow the member order of EffectBenchRow. Dispersor takes its
// tail from a function of the sample rate, but its one-section setting replaces that rule with a
// fixed 2 x 64 x 241 / 48000, about 0.643.
const EffectBenchRow miscRows[] = {
    {.typeKey = "Dispersor",
     .displayName = "Dispersor",
     .group = zeq::EffectGroupMiscellaneous,
     .aliases = {"Spread", "Freq", "Order", "Stages"},
     .constructed = {{"Freq", 200}},
     .tail = TailRule::computed(&dispersorTail),
     .settings = {{"second order at 1 kHz", {{"Order", 2}, {"Freq", 1000}}},
                  {"one long section", {{"Stages", 1}, {"Spread", 5}}, TailRule::after(2.0 * 64.0 * 241.0 / 48000.0)},
                  {"second order at the top", {{"Order", 2}, {"Freq", 20000}, {"Stages", 3}}}},
     .legacyXml = {{R"(<Dispersor Order="2" Stages="12"/>)", {{"Order", 2}, {"Stages", 12}}}},
     .monoBusTolerance = 0.0f,
     .addedChannels = AddedChannels::Processed},
    {.typeKey = "Swell",
     .displayName = "Swell [Internal]",
     .group = zeq::EffectGroupMiscellaneous,
     .displayType = "Swell",
     .aliases = {"RiseTime"},
     .tail = TailRule::endless(),
     .settings = {{"fastest", {{"RiseTime", 0.05}}, TailRule::endless()},
                  {"slowest", {{"RiseTime", 4}}, TailRule::endless()}},
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(Misc, miscRows)
