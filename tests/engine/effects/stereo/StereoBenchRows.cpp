// The stereo family on the effect bench.
#include "support/effectbench/EffectBench.h"

namespace
{

using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

const EffectBenchRow stereoRows[] = {
    {.typeKey = "Widener",
     .displayName = "ZEQ Wide",
     .group = zeq::EffectGroupAmpStereo,
     .aliases = {"Width", "Delay", "HighShelfFreqSide", "HighSelfGainSide"},
     .tail = TailRule::afterRoundedUp(0.015),
     .settings = {{"wide, right late, bright side", {{"Width", 1}, {"Delay", 15}, {"HighSelfGainSide", 15}}},
                  {"mono sum, left late", {{"Width", -1}, {"Delay", -7.5}, {"HighShelfFreqSide", 2000}}},
                  {"narrow, dark side", {{"Width", -0.5}, {"HighSelfGainSide", -15}, {"HighShelfFreqSide", 20000}}}},
     .legacyXml = {{R"(<Widener WidenerWidth="0.5" WidenerDelay="-3"/>)", {{"Width", 0.5}, {"Delay", -3}}},
                   {R"(<Widener WidenerWidth="abc"/>)", {{"Width", 0}, {"Delay", 0}}},
                   {R"(<Widener Width="0.25" HighSelfGainSide="6"/>)", {{"Width", 0.25}, {"HighSelfGainSide", 6}}}}},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(Stereo, stereoRows)
