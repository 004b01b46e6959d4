// The grain pitch family on the effect bench.
#include "support/effectbench/EffectBench.h"

#include <cmath>

namespace
{

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// ((repeats + 1) x Delay + 2 x Period) x rate, repeats the feedback passes to fall by 90 dB.
std::int32_t granulizerTail(float feedback, float delay, float period, float rate)
{
    const double repeats = feedback > 0.0f ? -4.5 / std::log10(double(feedback)) : 0.0;
    return static_cast<std::int32_t>(std::trunc(((repeats + 1.0) * delay + 2.0 * double(period)) * rate));
}

std::int32_t granulizerDefaultTail(float rate)
{
    return granulizerTail(0.0f, 0.001f, 0.05f, rate);
}

std::int32_t granulizerHalfFeedbackTail(float rate)
{
    return granulizerTail(0.5f, 0.001f, 0.05f, rate);
}

std::int32_t granulizerDenseTail(float rate)
{
    return granulizerTail(0.0f, 0.001f, 0.01f, rate);
}

const EffectBenchRow pitchRows[] = {
    // Each channel holds about two minutes of history: twelve channels at 96 kHz take some
    // 0.6 GB per prepared element, so the row skips the run at 192 kHz.
    {.typeKey = "Granulizer",
     .displayName = "Granulizer",
     .group = zeq::EffectGroupModulation,
     .aliases = {"CoarseTune", "FineTune", "DetuneSpread", "Delay", "DelaySpread", "Period", "Jitter", "Density",
                 "Mix", "Direction", "Feedback", "DensityCompensation"},
     .tail = TailRule::computed(&granulizerDefaultTail),
     .settings = {{"half feedback", {{"Feedback", 0.5}}, TailRule::computed(&granulizerHalfFeedbackTail)},
                  {"full feedback", {{"Feedback", 1}}, TailRule::endless()},
                  {"backward an octave down, detuned", {{"Direction", 1}, {"CoarseTune", -12}, {"DetuneSpread", 100}}},
                  {"random, dense, jittered",
                   {{"Direction", 3}, {"Density", 10}, {"Jitter", 1}, {"Period", 0.01}, {"Mix", 0.5}},
                   TailRule::computed(&granulizerDenseTail)}},
     // Chunks end at block ends too: grain delay ramps are recomputed per chunk in single
     // precision and the dry path ramps per chunk to the glide's value at the chunk's end.
     .blockSplitTolerance = -1.0f,
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false,
     .renderedAt192k = false},
    {.typeKey = "PrismFX",
     .displayName = "Prism [Internal]",
     .group = zeq::EffectGroupModulation,
     .displayType = "Prism",
     .aliases = {"Detune", "GrainSize", "PositionVariation", "FeedbackDelay", "Feedback", "Density", "NumStages"},
     .constructed = {{"FeedbackDelay", 20.0}},
     .tail = TailRule::endless(),
     .settings = {{"one branch", {{"Density", 0}}, TailRule::endless()},
                  {"sixteen branches, one stage, short loop",
                   {{"Density", 4}, {"NumStages", 1}, {"Feedback", 0.9}, {"FeedbackDelay", 4}},
                   TailRule::endless()},
                  {"shortest grains, widest detune", {{"GrainSize", 1}, {"PositionVariation", 0.1}, {"Detune", 40}},
                   TailRule::endless()}},
     .blockSplitTolerance = -1.0f, // grain phases advance per block in single precision
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false},
    {.typeKey = "PitchShifterFX",
     .displayName = "PitchShifter [Internal]",
     .group = zeq::EffectGroupPitch,
     .displayType = "Pitch Shifter",
     .aliases = {"Detune", "GrainSize", "PositionVariation", "NumVoices", "Mix"},
     .constructed = {{"PositionVariation", 0.0}},
     .tail = TailRule::after(1.0),
     .settings = {{"octave up in four grains", {{"Detune", 1200}, {"NumVoices", 4}, {"PositionVariation", 0.1}}},
                  {"octave down, short grains, half dry",
                   {{"Detune", -1200}, {"GrainSize", 20}, {"Mix", 0.5}, {"NumVoices", 3}}},
                  {"longest grains", {{"Detune", 700}, {"GrainSize", 200}, {"PositionVariation", 0.05}}}},
     .blockSplitTolerance = -1.0f, // the grain phase advances per block in single precision
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false},
    // The grain delay ramps are rounded per step, and the steps follow the block ends.
    {.typeKey = "Shifter",
     .displayName = "Shifter",
     .group = zeq::EffectGroupPitch,
     .aliases = {"Detune", "FineTune", "QuantizeTune", "GrainSize", "Mix"},
     .tail = TailRule::after(1.0),
     .settings = {{"fifth up", {{"Detune", 7}}},
                  {"octave down, longest grains, half dry", {{"Detune", -12}, {"GrainSize", 60}, {"Mix", 0.5}}},
                  {"snapped and fine tuned, shortest grains",
                   {{"Detune", 4.6}, {"QuantizeTune", 1}, {"FineTune", -70}, {"GrainSize", 10}}}},
     .blockSplitTolerance = 1e-3f,
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false,
     .extraWidths = {6}},
    {.typeKey = "Harmonizer",
     .displayName = "Harmonizer",
     .group = zeq::EffectGroupPitch,
     .aliases = {"Enabled0", "Enabled1", "Enabled2", "Enabled3", "Enabled4", "Detune0", "Detune1", "Detune2",
                 "Detune3", "Detune4", "Gain0", "Gain1", "Gain2", "Gain3", "Gain4", "GrainSize"},
     .constructed = {{"Enabled1", 1}, {"Detune1", 4}},
     .tail = TailRule::after(1.0),
     .settings = {{"five voices", {{"Enabled2", 1}, {"Enabled3", 1}, {"Enabled4", 1}, {"Detune2", -12},
                                   {"Detune3", 12}, {"Detune4", 7}, {"Gain4", -40}}},
                  {"all off", {{"Enabled0", 0}, {"Enabled1", 0}}},
                  {"longest grains", {{"GrainSize", 60}, {"Detune0", -5}}}},
     .blockSplitTolerance = 1e-3f,
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false,
     .renderedAt192k = false, // five cores of half a second of history and scratch per channel
     .extraWidths = {6}},
    // The random shapes are seeded from the processor clock, so two elements differ there: their
    // own tests set the seed.
    {.typeKey = "Phasor",
     .displayName = "Phasor",
     .group = zeq::EffectGroupModulation,
     .aliases = {"Speed", "MinFreq", "MaxFreq", "Depth", "Feedback", "Order", "Spread", "LFOSHape"},
     .tail = TailRule::after(0.1),
     .settings = {{"endless feedback", {{"Feedback", 0.95}}, TailRule::endless()},
                  {"negative endless feedback", {{"Feedback", -0.95}, {"Order", 12}}, TailRule::endless()},
                  {"half feedback, sine", {{"Feedback", 0.5}, {"LFOSHape", 1}, {"Order", 1}}},
                  {"sweep reversed", {{"MinFreq", 5000}, {"MaxFreq", 100}, {"Spread", 0.3}}},
                  {"synced", {{"SyncToHost", 1}, {"Speed", 0.25}}}},
     .addedChannels = AddedChannels::Untouched,
     .extraWidths = {6}},
    {.typeKey = "PhasorFilter",
     .displayName = "Phasor Filter",
     .group = zeq::EffectGroupFilter,
     .aliases = {"Freq", "Depth", "Feedback", "Spread", "Order", "KeyTracking", "CutoffMode"},
     .tail = TailRule::after(0.1),
     .settings = {{"endless feedback", {{"Feedback", 0.95}}, TailRule::endless()},
                  {"symmetric, spread, tracking", {{"CutoffMode", 1}, {"Spread", -12}, {"KeyTracking", 1}}},
                  {"twelve notches, negative feedback", {{"Order", 12}, {"Feedback", -0.5}, {"Freq", 20000}}}},
     .addedChannels = AddedChannels::Untouched,
     .extraWidths = {6}},
    {.typeKey = "WhiteChorus",
     .displayName = "Pellix",
     .typeName = "WhiteChorus",
     .group = zeq::EffectGroupModulation,
     .displayType = "Pellix",
     .aliases = {"Speed", "Depth", "Edge", "Tone", "Crossover", "LowGain", "Mode", "NumVoices", "Mix", "Trim"},
     .tail = TailRule::after(0.1),
     .settings = {{"ringing edge", {{"Edge", 1}}, TailRule::after(10.0)},
                  {"just below the long tail", {{"Edge", 0.59}, {"NumVoices", 8}, {"Mode", 1}}},
                  {"open loop, deep and fast", {{"Edge", -1}, {"Depth", 40}, {"Speed", 1}}},
                  {"half dry, trimmed, bass kept", {{"Mix", 0.5}, {"Trim", -12}, {"Crossover", 5000}, {"LowGain", 2},
                                                    {"Tone", 2000}, {"NumVoices", 2}}}},
     // Chunks end at block ends too, and the glides and the voices' delay ramps move per chunk.
     .blockSplitTolerance = -1.0f,
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false,
     .extraWidths = {6}},
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(Pitch, pitchRows)
