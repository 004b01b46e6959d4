// The circuit models (the passive equaliser and the magnetic bass shaper) on the effect bench.
#include "support/effectbench/EffectBench.h"

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// One row per circuit model, each setting being a label and a list of parameter names with values;
// each name used there also stands in the row's aliases. Going by the labels, the Pultec
// frequencies are choice indices (LowFreq 0 is 20 Hz, 3 is 100 Hz), while HighPass takes hertz.
// Designated initialisers must keep the member order of EffectBenchRow, and a member left out,
// such as displayType in the second row, takes its default.
const EffectBenchRow circuitRows[] = {
    {.typeKey = "Pultec",
     .displayName = "Pultec [Internal]",
     .group = zeq::EffectGroupEqualizer,
     .displayType = "Pultec",
     .aliases = {"BoostLow", "CutLow", "BoostHi", "CutHi", "HiCutFreq", "LowFreq", "HiBoostQ", "HiBoostFreq"},
     .tail = TailRule::endless(),
     .settings = {{"everything up and down", {{"BoostLow", 1}, {"CutLow", 1}, {"BoostHi", 1}, {"CutHi", 1}, {"HiBoostQ", 0}}},
                  {"narrow 12k boost", {{"HiBoostFreq", 5}, {"HiBoostQ", 0}, {"BoostHi", 1}}},
                  {"20 Hz boost, 5k cut", {{"LowFreq", 0}, {"BoostLow", 1}, {"HiCutFreq", 0}, {"CutHi", 1}}},
                  {"3k boost, 100 Hz cut", {{"HiBoostFreq", 0}, {"BoostHi", 0.5}, {"LowFreq", 3}, {"CutLow", 0.7}}}},
     .monoBusTolerance = 0.0f,
     .addedChannels = AddedChannels::Untouched,
     .extraWidths = {6}},
    {.typeKey = "HighpassFilterRL",
     .displayName = "Magnetic Bass Shaper",
     .group = zeq::EffectGroupDriveDistortion,
     .aliases = {"InputGain", "Drive", "HighPass", "Model", "Inductor", "OutputGain"},
     .tail = TailRule::after(0.0),
     .settings = {{"full drive, hyperbolic law", {{"Drive", 30}, {"InputGain", 30}, {"Model", 2}, {"HighPass", 500}}},
                  {"saturating law, low cut-off", {{"Model", 1}, {"HighPass", 1}, {"OutputGain", 6}}},
                  {"yellow core, 100 Hz", {{"Inductor", 3}, {"HighPass", 100}, {"Drive", 12}, {"InputGain", -6}}},
                  {"quiet in, loud out", {{"InputGain", -30}, {"OutputGain", 30}}}},
     .monoBusTolerance = 0.0f,
     .addedChannels = AddedChannels::Processed,
     .extraWidths = {6, 16}},
};

} // namespace

// The table has internal linkage, so this line has to stay in the same file, below the array.
ZEQ_EFFECT_BENCH_ROWS(CircuitModels, circuitRows)
