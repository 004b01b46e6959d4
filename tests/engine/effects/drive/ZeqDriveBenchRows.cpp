// The legacy drive of the bipolar filter on the effect bench.
#include "support/effectbench/EffectBenchConcurrent.h"

namespace
{

using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// Settings give just the controls they move; the rest keep their defaults. Each legacyXml entry
// pairs old markup with the values expected after reading it: Volume lands in Gain, and a Volume
// that is no number, such as "x", must give Gain 1.
const EffectBenchRow legacyDriveRows[] = {
    {.typeKey = "ZeqDrive",
     .displayName = "ZEQ Drive",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDriveDistortion,
     .aliases = {"Drive", "Cutoff", "Q", "Gain"},
     .tail = TailRule::after(0.0),
     .settings = {{"full drive, resonant low-pass", {{"Drive", 1}, {"Cutoff", -0.6}, {"Q", 1}}},
                  {"high-pass at the top", {{"Drive", 0.4}, {"Cutoff", 1}, {"Q", 0.5}, {"Gain", 0.5}}},
                  {"next to off", {{"Cutoff", -0.002}, {"Q", 0.3}}}},
     .legacyXml = {{R"(<ZeqDrive ZeqDriveFreq="-0.3" Volume="0.5"/>)", {{"Cutoff", -0.3}, {"Gain", 0.5}}},
                   {R"(<ZeqDrive ZeqDriveQ="0.7" ZeqDriveDrive="0.25" Volume="x"/>)",
                    {{"Q", 0.7}, {"Drive", 0.25}, {"Gain", 1}}}},
     .filterKnobs = {"Cutoff", "Q"}},
};

} // namespace

// Both benches take the same array, so a new row is needed just once.
ZEQ_EFFECT_BENCH_ROWS(LegacyDrives, legacyDriveRows)
ZEQ_EFFECT_BENCH_CONCURRENT_ROWS(LegacyDrives, legacyDriveRows)
