// The equalisers, tone filters, bipolar filter effects and the legacy drive on the effect bench.
// The alias lists are the generic-id maps of the nine effects, in their public order.
#include "support/effectbench/EffectBenchConcurrent.h"

#include "engine/elements/ElementRegistry.h"

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// One row describes one effect. Designators must keep the member order of EffectBenchRow, and a
// member left out takes its default, as peakLimit does in every row but ToneStack. Each legacyXml
// entry pairs a node with the values expected after reading it, which covers more than plain
// names: the unreadable EQHighFreq "abc" leaves HighFreq at 10000, Volume "x" leaves Gain at 1,
// and ZeqFilter ends in MappingMode 2 even when its node says 0. The settings lean on the ends of
// the ranges, such as gains of 24 and -24 or cutoffs of -1 and 1.
const EffectBenchRow eqRows[] = {
    {.typeKey = "TwoBandEq",
     .displayName = "2 Band EQ",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"LowFreq", "LowGain", "HighFreq", "HighGain"},
     .tail = TailRule::after(0.1),
     .settings = {{"full boost", {{"LowGain", 24}, {"HighGain", 24}, {"LowFreq", 1200}, {"HighFreq", 4000}}},
                  {"full cut at the ends", {{"LowGain", -24}, {"HighGain", -24}, {"LowFreq", 20}, {"HighFreq", 20000}}}},
     .legacyXml = {{R"(<TwoBandEq EQLowGain="6" EQLowFreq="200" EQHighGain="-3" EQHighFreq="8000"/>)",
                    {{"LowGain", 6}, {"LowFreq", 200}, {"HighGain", -3}, {"HighFreq", 8000}}},
                   {R"(<TwoBandEq LowGain="3" EQHighFreq="abc"/>)",
                    {{"LowGain", 3}, {"LowFreq", 80}, {"HighGain", 0}, {"HighFreq", 10000}}}},
     .monoBusTolerance = 0.0f},
    {.typeKey = "ThreeBandShelves",
     .displayName = "3 Band Shelf",
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"GainLow", "FreqLowMid", "GainMid", "FreqMidHigh", "GainHigh"},
     .tail = TailRule::after(0.1),
     .settings = {{"wide boost", {{"GainLow", 24}, {"GainMid", -24}, {"GainHigh", 24}, {"FreqLowMid", 20}, {"FreqMidHigh", 20000}}},
                  {"narrow mid", {{"GainMid", 24}, {"FreqLowMid", 1000}, {"FreqMidHigh", 2000}}}},
     .legacyXml = {{R"(<ThreeBandShelves GainLow="12" FreqLowMid="300"/>)", {{"GainLow", 12}, {"FreqLowMid", 300}}}},
     .monoBusTolerance = 0.0f},
    {.typeKey = "ThreeBandEq",
     .displayName = "3 Band EQ",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"LowGain", "MidFreq", "MidGain", "MidQ", "HighGain"},
     .tail = TailRule::after(0.1),
     .settings = {{"narrow peak", {{"MidGain", 18}, {"MidQ", 1}, {"MidFreq", 120}}},
                  {"everything cut", {{"LowGain", -24}, {"MidGain", -18}, {"HighGain", -24}, {"MidFreq", 12000}}}},
     .legacyXml = {{R"(<ThreeBandEq MidGain="4" MidQ="0.5"/>)", {{"MidGain", 4}, {"MidQ", 0.5}, {"MidFreq", 2500}}}},
     .monoBusTolerance = 0.0f},
    {.typeKey = "DoubleDrive",
     .displayName = "Double Drive",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDriveDistortion,
     .aliases = {"PreDrive", "HighFreq", "LowFreq", "PostDrive", "Gain"},
     .tail = TailRule::after(0.01),
     .settings = {{"everything on", {{"PreDrive", 1}, {"PostDrive", 1}, {"LowFreq", -0.5}, {"HighFreq", 0.3}}},
                  {"filters at their ends", {{"LowFreq", -1}, {"HighFreq", 1}, {"Gain", 0.25}}}},
     .legacyXml = {{R"(<DoubleDrive DoubleDriveLowFreq="-0.5" DoubleDriveHighFreq="0.25" DoubleDrivePreDrive="0.5" DoubleDrivePostDrive="0.75" Volume="0.5"/>)",
                    {{"LowFreq", -0.5}, {"HighFreq", 0.25}, {"PreDrive", 0.5}, {"PostDrive", 0.75}, {"Gain", 0.5}}},
                   {R"(<DoubleDrive PreDrive="0.2" Volume="x"/>)", {{"PreDrive", 0.2}, {"Gain", 1}}}},
     .monoBusTolerance = 0.0f,
     .filterKnobs = {"LowFreq", "HighFreq"}},
    {.typeKey = "BigMuffTone",
     .displayName = "Big Pi Tone",
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"Tone", "Gain"},
     .tail = TailRule::after(0.001),
     .settings = {{"dark", {{"Tone", 0}, {"Gain", 0}}}, {"bright and loud", {{"Tone", 10}, {"Gain", 10}}}},
     .legacyXml = {{R"(<BigMuffTone Tone="2"/>)", {{"Tone", 2}, {"Gain", 6}}}},
     .monoBusTolerance = 0.0f},
    {.typeKey = "ToneStack",
     .displayName = "Tone Stack",
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"Model", "Bass", "Mid", "Treble", "Gain"},
     .tail = TailRule::after(0.001),
     .settings = {{"last model, knobs up", {{"Model", 25}, {"Bass", 1}, {"Mid", 1}, {"Treble", 1}, {"Gain", 1}}},
                  {"knobs down, no gain", {{"Model", 9}, {"Bass", 0}, {"Mid", 0}, {"Treble", 0}, {"Gain", 0}}}},
     .legacyXml = {{R"(<ToneStack Model="3" Bass="0.2"/>)", {{"Model", 3}, {"Bass", 0.2}, {"Gain", 0.3}}}},
     // A knob or model jump while it runs keeps the third-order histories, and the recursion rings
     // through its pole next to DC: at 96 kHz and a gain of 10 that reaches a few thousand before
     // it dies away. Finite and bounded all the same.
     .peakLimit = 1.0e5f,
     .monoBusTolerance = 0.0f},
    {.typeKey = "ZeqFilter",
     .displayName = "ZEQ Filter",
     .group = zeq::EffectGroupFilter,
     .aliases = {"Cutoff", "Q", "MappingMode"},
     .readWithoutAttributes = {{"MappingMode", 2}},
     .tail = TailRule::after(0.1),
     .settings = {{"resonant low-pass", {{"Cutoff", -0.5}, {"Q", 1}}},
                  {"high-pass, curves", {{"Cutoff", 0.8}, {"Q", 0.5}, {"MappingMode", 1}}},
                  {"table top", {{"Cutoff", -0.0015}, {"MappingMode", 2}}}},
     .legacyXml = {{R"(<ZeqFilter ZeqFreq="-0.5"/>)", {{"Cutoff", -0.5}, {"MappingMode", 2}}},
                   {R"(<ZeqFilter Cutoff="0.3" MappingMode="0" Q="0.25"/>)", {{"Cutoff", 0.3}, {"Q", 0.25}, {"MappingMode", 2}}}},
     .monoBusTolerance = 0.0f,
     .filterKnobs = {"Cutoff", "Q"}},
    {.typeKey = "FxFilter",
     .displayName = "FX Filter",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupFilter,
     .aliases = {"LowFreq", "LowQ", "HighFreq", "HighQ"},
     .tail = TailRule::after(0.1),
     .settings = {{"band", {{"LowFreq", -0.3}, {"HighFreq", 0.2}, {"LowQ", 1}, {"HighQ", 1}}},
                  {"ends", {{"LowFreq", -1}, {"HighFreq", 1}}}},
     .legacyXml = {{R"(<FxFilter LowFreq="-0.4" HighQ="0.5"/>)", {{"LowFreq", -0.4}, {"HighQ", 0.5}, {"HighFreq", 0}}}},
     .monoBusTolerance = 0.0f,
     .filterKnobs = {"LowFreq", "LowQ", "HighFreq", "HighQ"}},
    {.typeKey = "Tilt",
     .displayName = "Tilt",
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"Tilt", "Freq"},
     .tail = TailRule::after(1.0),
     .settings = {{"bright", {{"Tilt", 6}, {"Freq", 20000}}}, {"dark", {{"Tilt", -6}, {"Freq", 20}}}},
     .legacyXml = {{R"(<Tilt Tilt="2" Freq="500"/>)", {{"Tilt", 2}, {"Freq", 500}}}},
     .monoBusTolerance = 0.0f,
     .addedChannels = AddedChannels::Processed},
};

} // namespace

// Both macros take the same table, so a row added above enters the plain bench and the concurrent
// one together. The table has to stand before these lines, and the name Eq is shared by the two
// sets.
ZEQ_EFFECT_BENCH_ROWS(Eq, eqRows)
ZEQ_EFFECT_BENCH_CONCURRENT_ROWS(Eq, eqRows)
