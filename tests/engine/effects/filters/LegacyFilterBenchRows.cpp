// The legacy and internal filter and resonator elements on the effect bench.
#include "support/effectbench/EffectBench.h"

#include <cmath>
#include <cstdint>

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
    {.typeKey = "Resonators",
     .displayName = "Resonators [Internal]",
     .group = zeq::EffectGroupEqualizer,
     .displayType = "Resonators",
     .aliases = {"Enable1", "Freq1", "Gain1", "Decay1", "Enable2", "Freq2", "Gain2", "Decay2", "Enable3", "Freq3",
                 "Gain3", "Decay3", "Enable4", "Freq4", "Gain4", "Decay4", "Enable5", "Freq5", "Gain5", "Decay5",
                 "Enable6", "Freq6", "Gain6", "Decay6", "Enable7", "Freq7", "Gain7", "Decay7", "Enable8", "Freq8",
                 "Gain8", "Decay8", "GainScaling"},
     // A new element rings every band for 100 ms.
     .constructed = {{"Decay2", 100}, {"Decay3", 100}, {"Decay4", 100}, {"Decay5", 100}, {"Decay6", 100},
                     {"Decay7", 100}, {"Decay8", 100}},
     .tail = TailRule::computed(+[](float rate) { return static_cast<std::int32_t>(100.0 * rate * 3.0 * std::log(10.0) / (1000.0 * M_PI)); }),
     .settings = {{"long and loud", {{"Decay1", 2000}, {"Gain1", 40}, {"GainScaling", 2}, {"Freq8", 20000}},
                   TailRule::computed(+[](float rate) { return static_cast<std::int32_t>(2000.0 * rate * 3.0 * std::log(10.0) / (1000.0 * M_PI)); })},
                  {"unscaled and short", {{"GainScaling", 0}, {"Gain3", -40}, {"Decay1", 1}, {"Decay2", 1},
                                          {"Decay3", 1}, {"Decay4", 1}, {"Decay5", 1}, {"Decay6", 1}, {"Decay7", 1},
                                          {"Decay8", 1}, {"Freq1", 10}},
                   TailRule::computed(+[](float rate) { return static_cast<std::int32_t>(rate * 3.0 * std::log(10.0) / (1000.0 * M_PI)); })},
                  {"all off", {{"Enable1", 0}, {"Enable2", 0}, {"Enable3", 0}, {"Enable4", 0}, {"Enable5", 0},
                               {"Enable6", 0}, {"Enable7", 0}, {"Enable8", 0}},
                   TailRule::after(0.0)}},
     .peakLimit = 1.0e6f},
    {.typeKey = "HarmonicResonators",
     .displayName = "Harmonic Resonators",
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"BandEnable1", "BandCoarse1", "BandFine1", "BandGain1", "BandCoupling1",
                 "BandEnable2", "BandCoarse2", "BandFine2", "BandGain2", "BandCoupling2",
                 "BandEnable3", "BandCoarse3", "BandFine3", "BandGain3", "BandCoupling3",
                 "BandEnable4", "BandCoarse4", "BandFine4", "BandGain4", "BandCoupling4",
                 "BandEnable5", "BandCoarse5", "BandFine5", "BandGain5", "BandCoupling5",
                 "BandEnable6", "BandCoarse6", "BandFine6", "BandGain6", "BandCoupling6",
                 "Note", "Tone", "Decay", "DecayScaling", "Gain", "Mix", "ModDepth", "CouplingMode", "KeyTracking"},
     // A new element rings all six bands.
     .constructed = {{"BandEnable2", 1}, {"BandEnable3", 1}, {"BandEnable4", 1}, {"BandEnable5", 1},
                     {"BandEnable6", 1}},
     .tail = TailRule::after(0.2),
     .settings = {{"reflected and long",
                   {{"CouplingMode", 1}, {"BandCoupling1", 0.5}, {"BandCoupling3", 1}, {"BandCoarse2", 7},
                    {"BandFine4", -50}, {"Decay", 2000}, {"DecayScaling", 1}, {"Tone", 0.3}},
                   TailRule::after(4.0)},
                  {"rotated at the lowest pitch",
                   {{"CouplingMode", 2}, {"BandCoupling2", 0.3}, {"BandCoupling5", 0.8}, {"Note", 12},
                    {"BandCoarse1", -24}, {"BandCoarse2", -24}, {"BandFine2", -50}, {"Gain", 20}}},
                  {"at the top, half dry", {{"Note", 84}, {"BandCoarse6", 24}, {"BandFine6", 50}, {"Mix", 0.5},
                                            {"Decay", 20}, {"KeyTracking", 1}},
                   TailRule::after(0.04)}},
     // The renders compared here run one after the other on the process-wide random source, so no
     // setting drifts: the drift has tests of its own, with the source seeded.
     .blockSplitTolerance = 1e-5f,
     // Twelve channels of six lines, copied and then sized again by the preparation, outgrow the
     // bench's voice arena, which then grows: the lines themselves are arena storage.
     .cloneTakesNoHeap = false},
    {.typeKey = "PolyMoogResonator",
     .displayName = "PolyMoog Resonator [Internal]",
     .group = zeq::EffectGroupEqualizer,
     .displayType = "Polymoog Resonator",
     .instanceName = "PolyMoogResonator",
     .aliases = {"Gain0", "Freq0", "Q0", "Mode0", "Gain1", "Freq1", "Q1", "Mode1", "Gain2", "Freq2", "Q2", "Mode2"},
     // A new element's filters are band-passes at 1000 Hz without resonance.
     .constructed = {{"Freq0", 1000}, {"Freq1", 1000}, {"Freq2", 1000}, {"Q0", 0}, {"Q1", 0}, {"Q2", 0},
                     {"Mode0", 2}, {"Mode1", 2}, {"Mode2", 2}},
     .tail = TailRule::after(1.0),
     .settings = {{"the three bands of the defaults", {{"Freq0", 150}, {"Freq1", 500}, {"Freq2", 2000}, {"Q0", 0.5},
                                                      {"Q1", 0.5}, {"Q2", 0.5}, {"Mode0", 1}, {"Mode1", 1}, {"Mode2", 1}}},
                  {"resonant and loud", {{"Gain0", 4}, {"Gain1", 3}, {"Q0", 1}, {"Q1", 1}, {"Q2", 1}, {"Mode2", 3},
                                         {"Mode0", 0}, {"Freq0", 60}, {"Freq2", 7500}}},
                  {"silent", {{"Gain0", 0}, {"Gain1", 0}, {"Gain2", 0}}}},
     .peakLimit = 1.0e5f, // full resonance times a gain of 4
     .addedChannels = zeqtest::AddedChannels::Processed,
     .cloneTakesNoHeap = false}, // the frame's state lists of inner states are heap vectors
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(LegacyFilters, legacyFilterRows)
