// The eight-band legacy equaliser on the effect bench.
#include "support/effectbench/EffectBench.h"

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// Band numbers in the old XML count from zero and the parameters count from one, so EQFreq3="900"
// is expected back in Freq4. The expected values also pin the loader's edge cases: a quality that
// the XML leaves out reads 0.2, EQEnable3="2" becomes a plain 1, and text that is no number, such
// as EQGain7="x", gives gain 0, quality 0.2 and a disabled band. The "edges" setting puts the
// outer bands at the wrong ends on purpose, the high pass at 20000 Hz and the low pass at 10 Hz,
// with the qualities 12 and 0.2.
const EffectBenchRow parametricRows[] = {
    {.typeKey = "ParametricEQ",
     .displayName = "8 Band EQ",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupEqualizer,
     .legacyKeys = {"Parametric", "EQ"},
     .aliases = {"Enable1", "Freq1", "Enable2", "Freq2", "Gain2", "Q2", "Enable3", "Freq3", "Gain3", "Q3",
                 "Enable4", "Freq4", "Gain4", "Q4", "Enable5", "Freq5", "Gain5", "Q5", "Enable6", "Freq6",
                 "Gain6", "Q6", "Enable7", "Freq7", "Gain7", "Q7", "Enable8", "Freq8"},
     .tail = TailRule::after(1.0),
     .settings = {{"every band", {{"Enable1", 1}, {"Enable2", 1}, {"Gain2", 6}, {"Enable3", 1}, {"Gain3", -12},
                                  {"Enable4", 1}, {"Gain4", 20}, {"Q4", 12}, {"Enable5", 1}, {"Gain5", 3},
                                  {"Enable6", 1}, {"Gain6", -30}, {"Q6", 0.2}, {"Enable7", 1}, {"Gain7", -6},
                                  {"Enable8", 1}}},
                  {"edges", {{"Enable1", 1}, {"Freq1", 20000}, {"Q1", 12}, {"Enable8", 1}, {"Freq8", 10},
                             {"Q8", 0.2}, {"Enable2", 1}, {"Gain2", 20}, {"Q2", 0.2}, {"Freq2", 10}}}},
     .legacyXml = {{R"(<EQ EQFreq0="100" EQEnable0="1"/>)",
                    {{"Freq1", 100}, {"Enable1", 1}, {"Q1", 0.2}, {"Q2", 0.2}, {"Q5", 0.2}, {"Q8", 0.2}}},
                   {R"(<Parametric EQFreq3="900" EQGain3="-4.5" EQQ3="3" EQEnable3="2" EQEnable4="0"/>)",
                    {{"Freq4", 900}, {"Gain4", -4.5}, {"Q4", 3}, {"Enable4", 1}, {"Enable5", 0}, {"Q1", 0.2}}},
                   {R"(<ParametricEQ EQGain7="x" EQQ7="y" EQEnable7="z"/>)", {{"Gain8", 0}, {"Q8", 0.2}, {"Enable8", 0}}}},
     .monoBusTolerance = 0.0f, // the stereo kernel gives the values of the channel-by-channel one
     .addedChannels = AddedChannels::Processed},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(ParametricEq, parametricRows)
