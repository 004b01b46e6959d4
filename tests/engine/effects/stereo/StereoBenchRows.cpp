// The stereo family on the effect bench.
#include "support/effectbench/EffectBench.h"

#include <string>

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// The generic names reach the first 128 matrix cells, row by row.
std::vector<std::string> matrixAliases()
{
    // The order matters, as a name's place in the list stands for its generic id. Cell n = 127
    // gives 127 / 12 + 1 = 11 and 127 % 12 + 1 = 8, so the list ends with Gain_11_8.
    std::vector<std::string> names;
    for (int n = 0; n < 128; ++n)
        names.push_back("Gain_" + std::to_string(n / 12 + 1) + "_" + std::to_string(n % 12 + 1));
    return names;
}

// Designated initializers must follow the order in which the row's fields are declared, and fields
// left out keep their defaults. "HighSelfGainSide" is the parameter's real name, so the spelling
// has to stay or the values find no parameter. The Widener's tail of 0.015 s equals its longest
// delay setting, 15 ms. Its second stored text shows that a width that isn't a number reads as 0.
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
    {.typeKey = "Gain",
     .displayName = "Gain",
     .group = zeq::EffectGroupAmpStereo,
     .aliases = {"Volume"},
     .tail = TailRule::after(0.0),
     .settings = {{"silent", {{"Volume", 0}}}, {"+12 dB", {{"Volume", 3.98107}}}, {"-6 dB", {{"Volume", 0.5}}}},
     .legacyXml = {{R"(<Gain Volume="0.25"/>)", {{"Volume", 0.25}}}},
     .monoBusTolerance = 0.0f,
     .addedChannels = AddedChannels::Processed},
    {.typeKey = "GainMatrix",
     .displayName = "Gain Matrix",
     .group = zeq::EffectGroupAmpStereo,
     .aliases = matrixAliases(),
     .tail = TailRule::after(0.0),
     .settings = {{"swapped pair", {{"Gain_1_1", 0}, {"Gain_2_2", 0}, {"Gain_1_2", 1}, {"Gain_2_1", 1}}},
                  {"all into the first", {{"Gain_2_1", -1}, {"Gain_12_1", 0.5}, {"Gain_1_1", 0.25}}},
                  {"last cell", {{"Gain_12_12", 0}, {"Gain_11_12", 1}}}},
     .legacyXml = {{R"(<GainMatrix Gain_1_2="0.5" Gain_12_12="0"/>)", {{"Gain_1_2", 0.5}, {"Gain_12_12", 0}, {"Gain_1_1", 1}}}},
     .addedChannels = AddedChannels::Processed},
};

} // namespace

// Takes the finished table, so it has to come after the array's definition.
ZEQ_EFFECT_BENCH_ROWS(Stereo, stereoRows)
