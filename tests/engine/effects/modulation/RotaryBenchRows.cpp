// The rotary speakers on the effect bench.
#include "support/effectbench/EffectBench.h"

#include "engine/elements/ElementRegistry.h"

namespace
{

using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// Each row gives one effect's key, names, settings to render and, in some rows, old XML beside the
// values it has to load as. A third member in an XML case repeats the old key used as the root
// tag. The WetMix cases pin two scales: 40 must load as a Mix of 0.4, while 0.3 stays 0.3. Text
// that is no number must not stop the load: a Depth of abc comes out as 0.27, and a WetMix of x as
// a Mix of 1, even with Mix at 0.2 beside it. The designated initialisers must follow the member
// order of EffectBenchRow.
const EffectBenchRow rotaryRows[] = {
    {.typeKey = "TwoWayRotarySpeaker",
     .displayName = "Rotary Speaker",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupAmpStereo,
     .legacyKeys = {"RotarySpeaker"},
     .aliases = {"LowSpeed", "HighSpeed", "Depth", "MicDistance", "CrossFrequency"},
     .tail = TailRule::endless(),
     .settings = {{"standing rotors", {{"LowSpeed", 0}, {"HighSpeed", 0}}},
                  {"fastest, deepest, farthest", {{"LowSpeed", 20}, {"HighSpeed", 20}, {"Depth", 1}, {"MicDistance", 20}}},
                  {"lowest crossover", {{"CrossFrequency", 20}}}},
     .legacyXml = {{R"(<TwoWayRotarySpeaker TwoWayRotarySpeakerLowSpeed="3" TwoWayRotarySpeakerHighSpeed="4"
                        TwoWayRotarySpeakerDepth="0.5" TwoWayRotarySpeakerDistance="2"
                        TwoWayRotarySpeakerCutoff="800"/>)",
                    {{"LowSpeed", 3}, {"HighSpeed", 4}, {"Depth", 0.5}, {"MicDistance", 2}, {"CrossFrequency", 800}}},
                   {R"(<RotarySpeaker TwoWayRotarySpeakerDepth="abc" LowSpeed="2"/>)",
                    {{"LowSpeed", 2}, {"Depth", 0.27f}},
                    "RotarySpeaker"}},
     // Every preparation makes the rotors, lines and sections anew.
     .cloneTakesNoHeap = false},
    {.typeKey = "OneWayRotarySpeaker",
     .displayName = "Rotary Simple",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupAmpStereo,
     .legacyKeys = {"RotarySimple"},
     .aliases = {"Speed", "Depth", "MicDistance", "Mix"},
     .tail = TailRule::endless(),
     .settings = {{"dry", {{"Mix", 0}}}, {"fastest, deepest", {{"Speed", 20}, {"Depth", 1}, {"MicDistance", 20}}}},
     .legacyXml = {{R"(<OneWayRotarySpeaker WetMix="40" OneWayRotarySpeakerSpeed="5" OneWayRotarySpeakerDepth="0.5"
                        OneWayRotarySpeakerDistance="3"/>)",
                    {{"Mix", 0.4f}, {"Speed", 5}, {"Depth", 0.5}, {"MicDistance", 3}}},
                   {R"(<OneWayRotarySpeaker WetMix="0.3"/>)", {{"Mix", 0.3f}}},
                   {R"(<RotarySimple Mix="0.2" WetMix="x"/>)", {{"Mix", 1}}, "RotarySimple"}},
     .cloneTakesNoHeap = false},
    {.typeKey = "Rotary",
     .displayName = "Rotary",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupModulation,
     .legacyKeys = {"Leslie"},
     .aliases = {"SpeedMode", "ChoraleSpeed", "TremoloSpeed", "Drive", "MicAngle", "MicDistance", "Order",
                 "Reflection", "BoxReverb", "HornFilter", "HornVolume", "DrumVolume", "Model", "Radius", "DrumHP",
                 "DrumCrossover"},
     .tail = TailRule::after(1.0),
     .settings = {{"order 3, largest cabinet, far", {{"Order", 3}, {"Model", 5}, {"MicDistance", 10}, {"Drive", 1}}},
                  {"order 0, brake, no box", {{"Order", 0}, {"SpeedMode", 0}, {"BoxReverb", 0}}},
                  {"horn B, no crossover", {{"HornFilter", 2}, {"DrumCrossover", 0}, {"DrumHP", 0}}},
                  {"no filter, no crossover", {{"HornFilter", 0}, {"DrumCrossover", 0}, {"SpeedMode", 1}}},
                  {"silent drum, no radius", {{"DrumVolume", 0}, {"Radius", 0}, {"MicAngle", 180}}}},
     .legacyXml = {{R"(<Leslie SpeedMode="1" Model="3" MicDistance="2.5"/>)",
                    {{"SpeedMode", 1}, {"Model", 3}, {"MicDistance", 2.5}},
                    "Leslie"}},
     .blockSplitTolerance = -1.0f,
     // Every preparation sizes the horn and box lines anew.
     .cloneTakesNoHeap = false},
    {.typeKey = "Rotary2",
     .displayName = "Rotary",
     .group = zeq::EffectGroupModulation,
     .aliases = {"SpeedMode", "ChoraleSpeed", "TremoloSpeed", "HornAccelerationTime", "HornDecelerationTime",
                 "DrumAccelerationTime", "DrumDecelerationTime", "Drive", "MicAngle", "MicDistance", "AngleSkew",
                 "DistanceSkew", "Order", "Reflection", "HornFilter", "DrumFilter", "HornVolume", "DrumVolume",
                 "OutputGain", "Model", "Radius", "DrumHP", "EnableCrossover", "HornDirectivity", "DrumDirectivity",
                 "DelayCompensation", "BoxReverb", "ReverbGain", "ReverbType", "HornLengthMod", "SphericalDamp",
                 "PreemphasisDepth", "EnablePreemphasis", "EnableSaturation"},
     // The state starts from its own values, not the descriptions'.
     .constructed = {{"DrumDecelerationTime", 2.6f}, {"ReverbType", 1}},
     .tail = TailRule::after(1.0),
     .settings = {{"order 3, largest cabinet, far and skewed",
                   {{"Order", 3}, {"Model", 5}, {"MicDistance", 2}, {"AngleSkew", 1}, {"DistanceSkew", -1}, {"Drive", 1}}},
                  {"order 0, no reflection, open reverb", {{"Order", 0}, {"Reflection", 0}, {"ReverbType", 0}}},
                  {"filters off, no emphasis", {{"HornFilter", 0}, {"DrumFilter", 0}, {"EnablePreemphasis", 0}}},
                  {"filters off with emphasis", {{"HornFilter", 0}, {"DrumFilter", 0}, {"SpeedMode", 0}}},
                  {"horn B, no crossover, brake", {{"HornFilter", 2}, {"EnableCrossover", 0}, {"SpeedMode", 1}}},
                  {"every directivity", {{"HornDirectivity", 3}, {"DrumDirectivity", 8}, {"Radius", 0}}},
                  {"plain", {{"EnableSaturation", 0}, {"BoxReverb", 0}, {"DelayCompensation", 0}, {"HornLengthMod", 0},
                             {"SphericalDamp", 0}, {"HornVolume", 0}, {"OutputGain", 4}}},
                  {"narrow, reversed", {{"MicAngle", -180}, {"ReverbGain", 1}, {"DrumHP", 0}}}},
     // Sub-blocks of 64 frames start anew in every call, so a different split ramps differently.
     .blockSplitTolerance = -1.0f,
     // Every preparation makes new convolution engines.
     .cloneTakesNoHeap = false},
};

} // namespace

// The macro is used outside the unnamed namespace but in the same source file, because rotaryRows
// has internal linkage and can't be named from another one. It is given the array by name, so a
// row added to the table needs no change here. One use covers all four rotary effects, under the
// single word Rotary.
ZEQ_EFFECT_BENCH_ROWS(Rotary, rotaryRows)
