// The reverb family on the effect bench.
#include "support/effectbench/EffectBench.h"

std::int32_t diffusionTail(float sampleRate);
std::int32_t diffusionTailLongestStart(float sampleRate);

namespace
{

using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

const EffectBenchRow reverbRows[] = {
    {.typeKey = "Smear",
     .displayName = "Smear",
     .group = zeq::EffectGroupReverb,
     .aliases = {"Delay", "Spread", "Damping", "FeedForwardDepth", "NumStages", "Order", "Distribution", "Feedback",
                 "ModDepth", "Mix"},
     .constructed = {{"ModDepth", 0}}, // the state starts unmodulated
     .tail = TailRule::endless(),
     .settings = {{"largest, fed back", {{"Order", 4}, {"NumStages", 8}, {"Feedback", 0.7}, {"ModDepth", 50}}},
                  {"exponential, damped, half allpass", {{"Distribution", 1}, {"Damping", 1}, {"FeedForwardDepth", 0.5}, {"Delay", 1}}},
                  {"two lines, short", {{"Order", 1}, {"Delay", 0.05}, {"Spread", 0.01}, {"Mix", 0.5}}}},
     // The modulation steps once per 32-frame sub-block, and sub-blocks restart with every block.
     .blockSplitTolerance = 1e-2f,
     .addedChannels = zeqtest::AddedChannels::Processed, // channels up to the line count join the network
     .cloneTakesNoHeap = false, // the network's lines are heap buffers, copied with their contents
     .rebuildTakesHeap = true,  // a new delay, spread, damping, order, stage count or distribution sizes its lines
     .extraWidths = {8}},
    {.typeKey = "Corvane",
     .displayName = "Corvane",
     .group = zeq::EffectGroupReverb,
     .aliases = {"RoomSize", "Shape", "Quality", "DecayTime", "DecayLow", "FreqLow", "HiCut", "DecayHigh", "FreqHigh",
                 "LowCut", "Freeze", "ModDepth", "ModRate", "Mode", "DiffusionOnOff", "Diffusion", "DiffusionStart",
                 "Rolloff", "Mix", "Width", "PreDelay"},
     .readWithoutAttributes = {{"MixMode", 0}}, // documents from before the version attribute
     .tail = TailRule::after(4.0),
     .settings = {{"frozen", {{"Freeze", 1}}, TailRule::endless()},
                  {"diffused and rolled off", {{"DiffusionOnOff", 1}, {"DiffusionStart", 10}, {"Rolloff", 5000}}},
                  {"small, sparse, lo-fi", {{"RoomSize", 4}, {"Quality", 2}, {"Mode", 0}, {"PreDelay", 100}}, TailRule::after(0.9)},
                  {"large, dense, bright", {{"RoomSize", 50}, {"Shape", 1}, {"Quality", 4}, {"Mode", 2}, {"DecayLow", 2}, {"HiCut", 1}},
                   TailRule::after(20.0)}},
     // One modulation step per chunk of at most 64 frames, and chunks restart with every block.
     .blockSplitTolerance = 1e-3f,
     .cloneTakesNoHeap = false, // the network's lines are heap buffers, copied with their contents
     .extraWidths = {3, 5, 6}},
    {.typeKey = "PlainReverb",
     .displayName = "Plain Reverb",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupReverb,
     .aliases = {"DecayTime", "HighDamp", "Mix"},
     .tail = TailRule::after(3.0),
     .settings = {{"short and damped", {{"DecayTime", 0.5}, {"HighDamp", 1}}, TailRule::after(0.75)},
                  {"longest", {{"DecayTime", 10}, {"Mix", 1}}, TailRule::after(15.0)}},
     .legacyXml = {{R"(<PlainReverb WetMix="30" ReverbDecayTime="25" ReverbHighDamp="0.5"/>)",
                    {{"Mix", 0.3}, {"DecayTime", 10}, {"HighDamp", 0.5}}},
                   {R"(<PlainReverb WetMix="0.25"/>)", {{"Mix", 0.25}}},
                   {R"(<PlainReverb ReverbDecayTime="1"/>)", {{"Mix", 1}, {"DecayTime", 1}}}},
     .addedChannels = zeqtest::AddedChannels::Processed, // the network has no per-channel storage
     .cloneTakesNoHeap = false}, // the state's buffers are heap vectors, copied with their contents
    {.typeKey = "FilteredReverb",
     .displayName = "Simple Reverb",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupReverb,
     .aliases = {"Cutoff", "DecayTime", "HighDamp", "Mix"},
     .tail = TailRule::after(3.0),
     .settings = {{"low-pass", {{"Cutoff", -0.7}}}, {"high-pass", {{"Cutoff", 0.6}}}},
     .legacyXml = {{R"(<FilteredReverb WetMix="50" ReverbFilter="-0.5" ReverbHighDamp="0.25"/>)",
                    {{"Mix", 0.5}, {"Cutoff", -0.5}, {"HighDamp", 0.25}}}},
     .addedChannels = zeqtest::AddedChannels::Processed,
     .cloneTakesNoHeap = false},
    {.typeKey = "DelayedReverb",
     .displayName = "Predelay Verb",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupReverb,
     .aliases = {"PreDelay", "DecayTime", "HighDamp", "Mix"},
     .tail = TailRule::after(3.0),
     .settings = {{"longest pre-delay", {{"PreDelay", 2}}}, {"synced", {{"SyncToHost", 1}, {"PreDelay", 0.5}}}},
     .legacyXml = {{R"(<DelayedReverb ReverbPreDelay="0.2"/>)", {{"Mix", 1}, {"PreDelay", 0.2}}}},
     .addedChannels = zeqtest::AddedChannels::Processed,
     .cloneTakesNoHeap = false},
    {.typeKey = "GateReverb",
     .displayName = "Gate Reverb",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupReverb,
     .aliases = {"PreDelay", "DecayTime", "GateTime", "HighDamp", "Mix"},
     .tail = TailRule::after(3.0),
     .settings = {{"short gate", {{"GateTime", 0.05}, {"PreDelay", 0.01}}}},
     .legacyXml = {{R"(<GateReverb WetMix="100" ReverbPreDelay="0.1" ReverbGateTime="0.2"/>)",
                    {{"Mix", 1}, {"PreDelay", 0.1}, {"GateTime", 0.2}}}},
     .addedChannels = zeqtest::AddedChannels::Processed,
     .cloneTakesNoHeap = false},
    {.typeKey = "Diffusion",
     .displayName = "Diffusion",
     .group = zeq::EffectGroupReverb,
     .aliases = {"Diffusion", "DiffusionStart", "Mix"},
     .tail = TailRule::computed(&diffusionTail),
     .settings = {{"half dry, longest start", {{"Mix", 0.5}, {"DiffusionStart", 20}}, TailRule::computed(&diffusionTailLongestStart)},
                  {"no diffusion", {{"Diffusion", 0}}, TailRule::after(0.0)},
                  {"endless", {{"Diffusion", 1}, {"DiffusionStart", 0.1}}, TailRule::endless()}},
     .legacyXml = {{R"(<Diffusion Mix="0.25" DiffusionStart="2"/>)", {{"Mix", 0.25}, {"DiffusionStart", 2}}}},
     .cloneTakesNoHeap = false}, // the network's buffers are heap vectors
    {.typeKey = "Plate",
     .displayName = "Plate [Internal]",
     .group = zeq::EffectGroupReverb,
     .displayType = "Plate",
     .aliases = {"Area", "AspectRatio", "Tension", "Gain", "StereoWidth", "Mix",
                 "Material", "LeftMicrophoneX", "LeftMicrophoneY", "RightMicrophoneX", "RightMicrophoneY", "LeftInputX",
                 "LeftInputY", "RightInputX", "RightInputY", "EnablePorousDamp", "PorousDamp", "Decay",
                 "PorousFreq", "EnableViscousDamp", "ViscousDamp", "ThermalDampMult", "ThermalFreqMult", "EnableRadiationDamp",
                 "RadiationDamp", "RadiationMult", "RadiationFreqMult", "EnableBandDamp", "BandDamp", "PreDelay",
                 "Anisotropy", "Modulation", "Drive", "EnableLowcut", "LowCutGain", "LowCutFreq",
                 "Fmin", "Fmax", "ModesCutoff", "ModeTruncationThreshold", "Quality", "EnableEQ",
                 "GeometryLock", "EnableDecayCompensation", "EnableSpatialAA", "BandDecay0", "BandDecay1", "BandDecay2",
                 "BandDecay3", "BandDecay4", "BandDecay5", "BandDecay6", "BandDecay7", "BandDecay8",
                 "BandDecay9", "BandDecay10", "BandDecay11", "BandGain0", "BandGain1", "BandGain2",
                 "BandGain3", "BandGain4", "BandGain5", "BandGain6", "BandGain7", "BandGain8",
                 "BandGain9", "BandGain10", "BandGain11"},
     .constructed = {{"Tension", 0}, {"RightMicrophoneY", 0.57}, {"LeftInputY", 0.615}, {"RightInputX", 0.55},
                     {"RightInputY", 0.615}, {"ModesCutoff", 18000}, {"Quality", 2}, {"LowCutFreq", 100}},
     .tail = TailRule::endless(),
     .settings = {{"modulated, driven, low cut", {{"Modulation", 1}, {"Drive", 1}, {"LowCutGain", -20}, {"Quality", 0}}},
                  {"small gold plate, anti-aliased", {{"Material", 1}, {"Area", 0.6}, {"AspectRatio", 0.05}, {"EnableSpatialAA", 1}, {"Quality", 0}}},
                  {"undamped, uncompensated", {{"EnablePorousDamp", 0}, {"EnableViscousDamp", 0}, {"EnableRadiationDamp", 0},
                                               {"EnableBandDamp", 0}, {"EnableDecayCompensation", 0}, {"Quality", 0}}},
                  {"band decays and gains", {{"BandDecay0", 0.1}, {"BandDecay11", 0.1}, {"BandGain5", -40}, {"BandGain6", 20}, {"Decay", 10000}}}},
     .legacyXml = {{R"(<Plate Width="3" Height="1"/>)", {{"Area", 3}, {"AspectRatio", 3}, {"Quality", 1}}},
                   {R"(<Plate Width="10" Height="1" NumModes="15000"/>)", {{"Area", 6}, {"AspectRatio", 10}, {"Quality", 4}}},
                   {R"(<Plate NumModes="many"/>)", {{"Area", 2}, {"AspectRatio", 2}, {"Quality", 1}}}},
     .blockSplitTolerance = 1e-4f, // the bank sums its slices per block
     .repeatTolerance = 1e-5f,     // the bank's threads add their slices in the order they finish
     .cloneTakesNoHeap = false,   // a clone copies its filter vectors and band curves
     .renderedAt192k = false,     // thousands of modes: one run at 192 kHz is not worth its time
     .extraWidths = {6},
     // The fewest modes: the turns take the same paths. The bank wakes its worker threads every
     // block: turns in blocks of 1 would take a second per parameter.
     .knobTurnWith = {{"Quality", 0}},
     .knobTurnBlocks = {64, 512}},
    {.typeKey = "Convolver",
     .displayName = "Convolver",
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"Wet", "Dry"},
     .tail = TailRule::after(0.0), // no impulse
     .settings = {{"dry and not normalised", {{"Dry", 0.5}, {"Wet", 0.5}, {"NormalizePower", 0}}}},
     .cloneTakesNoHeap = false}, // a clone's preparation sizes its buffers and builds its engine
    {.typeKey = "SampledReverb",
     .displayName = "Soltane",
     .group = zeq::EffectGroupReverb,
     .instanceName = "Soltane",
     .aliases = {"PreDelay", "Time", "DampingLow", "DampingHigh", "Width", "Wet", "Dry"},
     .readWithoutAttributes = {{"UseWindowAtOriginalSize", 1}, {"NormalizePower", 0}}, // documents before version 1
     .tail = TailRule::after(0.0), // no impulse
     .settings = {{"shaped", {{"Time", 0.5}, {"DampingLow", 0.3}, {"DampingHigh", -0.3}, {"Width", 0.5}, {"PreDelay", 10}}}},
     .legacyXml = {{R"(<SampledReverb SampledReverbDry="80"/>)",
                    {{"Dry", 0.8}, {"Wet", 0}, {"UseWindowAtOriginalSize", 1}, {"NormalizePower", 0}}},
                   {R"(<SampledReverb SampledReverbWet="40" SampledReverbTime="0.5" SampledReverbWidth="-0.25"/>)",
                    {{"Dry", 1}, {"Wet", 0.4}, {"Time", 0.5}, {"Width", -0.25}}}},
     .clonePassesAudio = true}, // only the element's own state holds an engine
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(Reverb, reverbRows)
