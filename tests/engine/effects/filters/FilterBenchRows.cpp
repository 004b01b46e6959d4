// The filter family on the effect bench.
#include "support/effectbench/EffectBench.h"

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// Paired and per-channel paths agree within float rounding.
constexpr float pathRounding = 1e-5f;

// Designated initialisers must follow the member order of EffectBenchRow. A legacy tag decides the
// mode over a stored attribute: HPFBiQuad with Mode="1" is expected to load as mode 0. Missing or
// unreadable cutoffs give 20 Hz in the biquad row, while One Pole falls back to 1000, and 99999 is
// limited to 20000. The comb settings carry their own tail rules because feedback becomes endless
// between Q 0.59 and Q 0.6. Rows with a mono bus tolerance of 0 demand exact agreement; the others
// allow float rounding.
const EffectBenchRow filterRows[] = {
    {.typeKey = "BiquadFilter",
     .displayName = "Biquad Filter",
     .group = zeq::EffectGroupFilter,
     .legacyKeys = {"LPFBiQuad", "HPFBiQuad", "BandBiQuad"},
     .aliases = {"Mode", "Freq", "Q", "KeyTracking"},
     .tail = TailRule::after(1.0),
     .settings = {{"resonant high-pass", {{"Mode", 0}, {"Freq", 150}, {"Q", 1}}},
                  {"narrow band-pass", {{"Mode", 2}, {"Freq", 5000}, {"Q", 1}}},
                  {"notch at the top", {{"Mode", 3}, {"Freq", 20000}, {"Q", 0.5}, {"KeyTracking", 1}}},
                  {"low-pass at the bottom", {{"Mode", 1}, {"Freq", 20}, {"Q", 1}}}},
     .legacyXml = {{R"(<LPFBiQuad Name="a" Q="0.25"/>)", {{"Mode", 1}, {"Freq", 20}, {"Q", 0.25}}},
                   {R"(<HPFBiQuad Freq="abc" Mode="1"/>)", {{"Mode", 0}, {"Freq", 20}}},
                   {R"(<BandBiQuad Freq="2500"/>)", {{"Mode", 2}, {"Freq", 2500}}},
                   {R"(<NotchBiQuad Freq="800" Q="1"/>)", {{"Mode", 3}, {"Freq", 800}, {"Q", 1}}, "BiquadFilter"},
                   {R"(<BiquadFilter Mode="2" Freq="99999"/>)", {{"Mode", 2}, {"Freq", 20000}}}},
     .monoBusTolerance = pathRounding},
    {.typeKey = "OnePole",
     .displayName = "One Pole",
     .group = zeq::EffectGroupFilter,
     .aliases = {"Mode", "Freq", "KeyTracking"},
     .tail = TailRule::after(0.0),
     .settings = {{"high-pass", {{"Mode", 1}, {"Freq", 300}}},
                  {"tracked to the top", {{"Freq", 20000}, {"KeyTracking", 1}}}},
     .legacyXml = {{R"(<OnePole Mode="1" Freq="440"/>)", {{"Mode", 1}, {"Freq", 440}}},
                   {R"(<OnePole/>)", {{"Mode", 0}, {"Freq", 1000}}}},
     .blockSplitTolerance = pathRounding, // the stereo path steps four samples at a time
     .monoBusTolerance = pathRounding,
     .addedChannels = AddedChannels::Processed},
    {.typeKey = "IIRLFOFilter",
     .displayName = "LowPass 12",
     .group = zeq::EffectGroupFilter,
     .aliases = {"Freq", "Q", "KeyTracking"},
     .tail = TailRule::after(0.01),
     .settings = {{"full resonance", {{"Freq", 400}, {"Q", 1}}},
                  {"tracked to the top", {{"Freq", 20000}, {"Q", 0.5}, {"KeyTracking", 1}}}},
     .legacyXml = {{R"(<IIRLFOFilter Q="0.5"/>)", {{"Freq", 20}, {"Q", 0.5}}}},
     .monoBusTolerance = 0.0f},
    {.typeKey = "MoogFilter",
     .displayName = "LowPass 24",
     .group = zeq::EffectGroupFilter,
     .aliases = {"Freq", "Q", "KeyTracking"},
     .tail = TailRule::after(0.1),
     .settings = {{"full resonance", {{"Freq", 300}, {"Q", 1}}},
                  {"tracked to the top", {{"Freq", 20000}, {"Q", 0.9}, {"KeyTracking", 1}}}},
     .legacyXml = {{R"(<MoogFilter KeyTracking="1"/>)", {{"Freq", 20}, {"KeyTracking", 1}}}},
     .monoBusTolerance = pathRounding},
    {.typeKey = "CombFilter",
     .displayName = "Comb Filter",
     .group = zeq::EffectGroupFilter,
     .legacyKeys = {"PlusCombFilter", "MinusCombFilter"},
     .aliases = {"Mode", "Freq", "Q", "KeyTracking"},
     .tail = TailRule::after(1.0),
     .settings = {{"ringing short of endless", {{"Q", 0.59}, {"Freq", 220}}, TailRule::after(1.0)},
                  {"endless plus", {{"Q", 0.6}, {"Freq", 20}}, TailRule::endless()},
                  {"endless minus", {{"Mode", 1}, {"Q", 1}, {"Freq", 20000}, {"KeyTracking", 1}}, TailRule::endless()}},
     .legacyXml = {{R"(<MinusCombFilter Q="0.5"/>)", {{"Mode", 1}, {"Freq", 20}, {"Q", 0.5}}},
                   {R"(<PlusCombFilter Mode="1" Freq="500"/>)", {{"Mode", 0}, {"Freq", 500}}}},
     .monoBusTolerance = 0.0f},
};

} // namespace

// Hands the whole table to the bench under the name Filters. The array sits in an unnamed
// namespace and so is visible in this source file only, which is why this line has to stay here
// with it. A further filter of the family needs just another row above, with its tail, settings,
// legacy XML and tolerances filled in; this line stays as it is.
ZEQ_EFFECT_BENCH_ROWS(Filters, filterRows)
