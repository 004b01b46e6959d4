// The designed filters and equalisers, the console equaliser, the frequency shifter and the
// formant crusher on the effect bench.
#include "support/effectbench/EffectBench.h"

#include "engine/elements/ElementRegistry.h"

#include <string>
#include <vector>

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// The order is part of what is tested, because the numbered aliases are handed out in it: the
// first band's nine fields follow directly after the global parameters. Inserting or moving a
// field shifts the alias of every name behind it.
const char* const bandFields[] = {"Enabled", "Visible", "Type", "Slope", "Channels", "Freq", "Q", "Gain", "Bandwidth"};

// The names "Param0".."Param127" reach: the five global parameters, then the bands' in order.
std::vector<std::string> equaliserAliases()
{
    // Five global names leave 123 places for bands of nine fields each. Thirteen bands fill 117 of
    // them, and the last six go to Enabled14, Visible14, Type14, Slope14, Channels14 and Freq14.
    // The rest of band 14 and all of bands 15 and 16 therefore have no numbered alias.
    std::vector<std::string> names{"StereoMode", "Transpose", "KeyTracking", "OverallGain", "GainScale"};
    // The outer condition is tested only between bands, so the inner one has to stop the list in
    // the middle of band 14; without it the list would grow to 131 names.
    for (int band = 1; names.size() < 128; ++band)
        for (const char* field : bandFields)
            if (names.size() < 128)
                names.push_back(field + std::to_string(band));
    return names;
}

// A new equaliser has every band disabled and hidden; its descriptions say enabled and visible.
zeqtest::BenchValues equaliserConstructed()
{
    // Needed because the two sets of defaults part ways: a new element starts with these zeros,
    // but loading XML that leaves the fields out sets them to 1. The legacy row of this equaliser
    // checks that with Enabled1 and Visible1, while Enabled3="0" stays off.
    zeqtest::BenchValues values;
    for (int band = 1; band <= 16; ++band)
    {
        values.push_back({"Enabled" + std::to_string(band), 0});
        values.push_back({"Visible" + std::to_string(band), 0});
    }
    return values;
}

// Fields that a row leaves out take the defaults of EffectBenchRow, and those it names must stand
// in the order in which the struct declares them. Where a row has a constructed list, its values
// belong to a new element and not to one loaded from XML: the formant crusher starts with Bite
// 0.2, yet its legacy row, which has no Bite, expects 0. The frequency shifter's tail ignores the
// argument of its lambda and is 32768 in every case.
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
    {.typeKey = "DigitalEq",
     .displayName = "Digital Eq",
     .group = zeq::EffectGroupEqualizer,
     .aliases = equaliserAliases(),
     .constructed = equaliserConstructed(),
     .tail = TailRule::after(1.0),
     .settings = {{"three bands", {{"Enabled1", 1}, {"Type1", 6}, {"Gain1", 30}, {"Slope1", 7}, {"Freq1", 100},
                                   {"Enabled2", 1}, {"Type2", 1}, {"Slope2", 2}, {"Freq2", 22000}, {"Transpose", 10},
                                   {"Enabled16", 1}, {"Type16", 3}, {"Bandwidth16", 0.01}, {"OverallGain", 30}}},
                  {"every band a low pass", {{"Enabled1", 1}, {"Enabled5", 1}, {"Enabled9", 1}, {"Enabled16", 1},
                                             {"Slope9", 0}, {"GainScale", -2}, {"KeyTracking", -1}}}},
     .legacyXml = {{R"(<DigitalEq Enabled3="0" Freq3="250" GainScale="0.5"/>)",
                    {{"Enabled3", 0}, {"Freq3", 250}, {"GainScale", 0.5}, {"Enabled1", 1}, {"Visible1", 1}}}},
     .monoBusTolerance = 0.0f,
     .extraWidths = {6}},
    {.typeKey = "Trident80B",
     .displayName = "Trident80B [Internal]",
     .group = zeq::EffectGroupEqualizer,
     .displayType = "Trident 80B",
     .aliases = {"Low", "LowFreq", "High", "HighFreq", "HP", "LowMid", "FreqLowMid", "HighMid", "FreqHighMid"},
     .tail = TailRule::after(0.1),
     .settings = {{"everything up", {{"Low", 15}, {"High", 15}, {"LowMid", 15}, {"HighMid", 15}, {"HP", 1},
                                     {"LowFreq", 1}, {"HighFreq", 1}, {"FreqHighMid", 15000}}},
                  {"everything down", {{"Low", -15}, {"High", -15}, {"LowMid", -15}, {"HighMid", -15},
                                       {"FreqLowMid", 100}, {"FreqHighMid", 1000}}}},
     .legacyXml = {{R"(<Trident80B Low="3" HP="1" FreqHighMid="8000"/>)", {{"Low", 3}, {"HP", 1}, {"FreqHighMid", 8000}}}},
     .monoBusTolerance = 0.0f,
     .extraWidths = {6}},
    {.typeKey = "FreqShifter",
     .displayName = "Freq Shifter",
     .group = zeq::EffectGroupModulation,
     .aliases = {"CoarseFreq", "FineFreq", "ChannelSpread", "PreHighPassFreq", "CrossoverFreq", "Mix", "WetGain",
                 "Mirror", "PreHighPassEnabled", "CrossoverEnabled"},
     .tail = TailRule::computed([](float) { return std::int32_t{32768}; }),
     .settings = {{"up, mirrored, everything on", {{"CoarseFreq", 10000}, {"FineFreq", 200}, {"Mirror", 1},
                                                   {"PreHighPassEnabled", 1}, {"PreHighPassFreq", 20000},
                                                   {"CrossoverEnabled", 1}, {"CrossoverFreq", 500}, {"WetGain", 12}}},
                  {"down, half mixed", {{"CoarseFreq", -10000}, {"FineFreq", -200}, {"Mix", 0.5}, {"WetGain", -12}}}},
     .legacyXml = {{R"(<FreqShifter CoarseFreq="250" Mirror="1"/>)", {{"CoarseFreq", 250}, {"Mirror", 1}, {"Mix", 1}}}},
     // The carrier and shift phases are single-precision sums wrapped at block ends, and a new
     // shift ramps in over one block: the samples follow the block split.
     .blockSplitTolerance = -1.0f,
     .monoBusTolerance = 0.0f,
     .extraWidths = {6}},
    {.typeKey = "FormantCrusher",
     .displayName = "Formant Crusher",
     .group = zeq::EffectGroupFilter,
     .aliases = {"Morph", "Formant", "Bite", "FilterA", "FilterB", "Mix", "Q"},
     .constructed = {{"Bite", 0.2}, {"FilterB", 1}},
     .tail = TailRule::after(1.0),
     .settings = {{"high, stepped", {{"FilterA", 10}, {"FilterB", 7}, {"Morph", 1}, {"Formant", 1}, {"Bite", 1}, {"Q", 20}}},
                  {"low, smooth, half mixed", {{"FilterA", 4}, {"Formant", -1}, {"Bite", 0}, {"Mix", 0.5}}}},
     .legacyXml = {{R"(<FormantCrusher Morph="0.5" FilterB="9"/>)", {{"Morph", 0.5}, {"FilterB", 9}, {"Bite", 0}, {"Q", 10}}}},
     .monoBusTolerance = 0.0f,
     .addedChannels = AddedChannels::Processed,
     .extraWidths = {6, 16}},
};

} // namespace

// Stands outside the unnamed namespace but in the same source file, since studioRows is visible
// only here.
ZEQ_EFFECT_BENCH_ROWS(StudioEq, studioRows)
