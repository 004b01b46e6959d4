// The legacy and internal filter and resonator elements on the effect bench.
#include "support/effectbench/EffectBench.h"

namespace
{

using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

const EffectBenchRow legacyFilterRows[] = {
    {.typeKey = "TalkBox",
     .displayName = "TalkBox",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupFilter,
     .aliases = {"FilterMode", "VowelMode", "Freq", "Q"},
     .constructed = {{"Q", 0.2}},
     .tail = TailRule::after(0.1),
     .settings = {{"resonant high-pass on O", {{"FilterMode", 1}, {"VowelMode", 3}, {"Freq", 300}, {"Q", 1}}},
                  {"band-pass on U at the top", {{"FilterMode", 2}, {"VowelMode", 4}, {"Freq", 20000}, {"Q", 0.9}}}},
     .legacyXml = {{R"(<TalkBox TalkBoxFilterMode="1"/>)", {{"FilterMode", 1}, {"Freq", 1000}}},
                   {R"(<TalkBox TalkBoxFreq="440" TalkBoxResonance="0.5" TalkBoxVowelMode="2"/>)",
                    {{"Freq", 440}, {"Q", 0.5}, {"VowelMode", 2}}},
                   {R"(<TalkBox TalkBoxFreq="abc" TalkBoxVowelMode="x"/>)", {{"Freq", 1000}, {"VowelMode", 0}}},
                   // Older files do not limit the modes: no ladder, and the first vowel row.
                   {R"(<TalkBox TalkBoxFilterMode="7" TalkBoxVowelMode="9"/>)", {{"FilterMode", 7}, {"VowelMode", 9}}}}},
    {.typeKey = "AutoWah",
     .displayName = "Auto Wah",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupFilter,
     .aliases = {"Gain", "Sensitivity", "Q", "Drive"},
     .tail = TailRule::after(0.1),
     .settings = {{"full drive", {{"Drive", 1}, {"Sensitivity", 0.9}, {"Gain", 2}}},
                  {"slow and open", {{"Sensitivity", 0.1}, {"Q", 0}}}},
     .legacyXml = {{R"(<AutoWah AutoWahGain="0.5" AutoWahQ="0.3"/>)", {{"Gain", 2}, {"Q", 0.3}}},
                   {R"(<AutoWah AutoWahGain="10" AutoWahDrive="0.5" AutoWahSensitivity="0.2"/>)",
                    {{"Gain", 0.125}, {"Drive", 0.5}, {"Sensitivity", 0.2}}}},
     // The section is designed at the first frame of every call and every 32 frames after.
     .blockSplitTolerance = -1.0f},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(LegacyFilters, legacyFilterRows)
