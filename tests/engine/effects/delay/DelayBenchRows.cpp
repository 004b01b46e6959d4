// The delay family on the effect bench.
#include "support/effectbench/EffectBench.h"

#include <cmath>

// Defined in DiffuseDelayTest.cpp, outside its unnamed namespace, so that the table below can take
// the address. The parameter list must match the definition there, or the program fails to link.
std::int32_t diffuseDelayTail(float rate);
// Shared with the same test source in the same way. It covers the default settings, while the two
// velvet functions below cover changed ones.
std::int32_t velvetDelayTail(float rate);

namespace
{

using zeqtest::AddedChannels;

// Feedback 0.5 without diffusion: one delay time plus the repeats falling by 90 dB.
std::int32_t diffuseDelayNoSpreadTail(float rate)
{
    // A drop of 90 dB takes 4.5 / -log10(feedback) repeats, as each loses 20 log10(feedback) dB.
    // For 0.5 that is 14.95 repeats, plus the first delay: 15.95 x 0.125 s = 1.99 s, or 95692
    // frames at 48000 Hz.
    return static_cast<std::int32_t>((1.0 - 4.5 / std::log10(double(0.5f))) * double(0.125f) * double(rate));
}

// Belongs to the setting with a 1 ms delay, which leaves Diffusion at its default of 0.1.
std::int32_t velvetShortTail(float rate)
{
    // With 0.1 the bracket comes to 45 + 10 = 55 delays, so 55 ms or 2640 frames at 48000 Hz. The
    // constants are floats widened to double because 0.1f is not quite 0.1, and a tiny difference
    // can move the truncated result by one frame.
    return static_cast<std::int32_t>((-45.0 / std::log10(double(0.1f)) + 10.0) * double(0.001f) * double(rate));
}

// Belongs to the dense setting, where the delay is one second and so needs no factor of its own in
// the product.
std::int32_t velvetLongTail(float rate)
{
    // A Diffusion of 0.9 loses under 1 dB per step: 45 / 0.04576 + 10 is about 993 delays, here
    // 993 seconds. At 48000 Hz that is some 47.7 million frames, which still fits 32 bits.
    return static_cast<std::int32_t>((-45.0 / std::log10(double(0.9f)) + 10.0) * double(rate));
}
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// One second plus the time the repeats of the longest spacing take to fall by 100 dB.
std::int32_t tapeEchoTail(float feedback, float longest, float sampleRate)
{
    // Widened first so that the products below run in double; a float has 24 significant bits, too
    // few for exact frame counts beyond about 16.7 million.
    const double rate = sampleRate;
    // The repeats are cut to whole frames before the second is added, then the sum is cut again,
    // so the order of the steps can decide the last frame. The feedback must lie below 1: at 1 the
    // logarithm is 0 and the quotient infinite, which cannot be cast to an integer. Settings at or
    // above 1 use TailRule::endless() instead.
    return static_cast<std::int32_t>(
        std::trunc(rate + std::trunc(-5.0 * double(longest) * rate / std::log10(double(feedback)))));
}

// The time for repeats losing 20 log10(feedback + trash) dB each to fall by 90 dB.
std::int32_t buzzDefaultTail(float sampleRate)
{
    // The two defaults are added as floats and widened afterwards. Adding them as doubles would
    // round differently and could shift the truncated frame count.
    const float sum = 0.2f + 0.25f;
    // The sum 0.45 needs 12.98 repeats of 0.2 s each, about 2.6 s. A sum of 1 would divide by
    // zero, which is why the row with Feedback 0.5 and Trash 0.5 is endless.
    return static_cast<std::int32_t>(std::trunc(-4.5 / std::log10(double(sum)) * double(0.2f) * double(sampleRate)));
}

// Repeats of a feedback falling by 90 dB.
std::int32_t feedbackTail(double seconds, double feedback, float sampleRate)
{
    // Valid for a feedback strictly between 0 and 1. At 0 the logarithm is minus infinity and the
    // result 0 frames, although one delay still has to sound, so rows without feedback use
    // TailRule::after. At 1 the division is by zero, and those rows are endless.
    return static_cast<std::int32_t>(std::trunc(seconds * (-4.5 / std::log10(feedback)) * double(sampleRate)));
}

// Serves the StereoDelay setting with 0.5 s on the left and 0.1 s on the right: the longer side
// decides the tail.
std::int32_t halfFeedbackHalfSecond(float sampleRate)
{
    // Half feedback takes 14.95 repeats, so this is about 7.47 s. With the left time doubled to 1
    // s it would be 14.95 s, and the table expects that setting to be endless.
    return feedbackTail(double(0.5f), 0.5, sampleRate);
}

// Also used by FatDelay's "repeats" setting, which has the same feedback of 0.5 and a 0.1 s delay.
std::int32_t pingPongDefaultTail(float sampleRate)
{
    // 14.95 repeats of 0.1 s are about 1.49 s, or 71753 frames at 48000 Hz.
    return feedbackTail(double(0.1f), 0.5, sampleRate);
}

// One delay with no repeats, for the synced FatDelay setting of a quarter beat.
std::int32_t quarterBeatAt120(float sampleRate)
{
    // The product stays in float up to the cast, and 59.999996f is just below 60, so the delay is
    // just below 0.125 s. At 48000 Hz that gives 5999.9996 and truncates to 5999, not 6000;
    // writing 60 here would be one frame off.
    return static_cast<std::int32_t>(std::trunc(double(59.999996f * 0.25f / 120.0f) * double(sampleRate)));
}

// TapeEcho's tail at its defaults. The spacing is the longest of the three heads, as the slowest
// repeats end last.
std::int32_t defaultTail(float sampleRate)
{
    // 5 x 0.487 / 0.30103 is 8.09 s of repeats, and 9.09 s with the added second.
    return tapeEchoTail(0.5f, 0.487f, sampleRate);
}

// Matches the "short spacing" setting, whose largest delay is 0.2 s.
std::int32_t shortTail(float sampleRate)
{
    // 5 x 0.2 / 0.60206 is 1.66 s of repeats, so 2.66 s in all.
    return tapeEchoTail(0.25f, 0.2f, sampleRate);
}

// One row per effect: names, expected tail, settings with tails of their own where given, old XML
// with the values it must load as, and what the bench has to tolerate. Members must keep this
// order, since designated initialisers follow the declaration order. A tail rule has to agree with
// its setting: a changed Feedback or delay needs a new function or endless(). The old XML covers
// both scales of WetMix, where "50" and "0.5" style values both load as fractions, as well as
// renamed types (FilteredDelay loads as SimpleDelay) and unreadable numbers, which leave the
// default, as with "x" and 0.2.
const EffectBenchRow delayRows[] = {
    {.typeKey = "DiffuseDelay",
     .displayName = "Diffuse Delay",
     .group = zeq::EffectGroupDelay,
     .aliases = {"DelayTime", "Diffusion", "TimeSpread", "Feedback", "Mix", "Damp", "CrossTalk", "Randomness"},
     .tail = TailRule::computed(&diffuseDelayTail),
     .settings = {{"endless feedback", {{"Feedback", 0.95}}, TailRule::endless()},
                  {"no spread", {{"TimeSpread", 0}, {"Diffusion", 0}, {"Feedback", 0.5}}, TailRule::computed(&diffuseDelayNoSpreadTail)},
                  {"random, damped, crossed", {{"Randomness", 0.5}, {"Damp", 1}, {"CrossTalk", -1}, {"Diffusion", 1}}, TailRule::endless()},
                  {"longest, synced", {{"SyncToHost", 1}, {"DelayTime", 1}, {"Diffusion", 0}}, TailRule::after(0.5)}},
     .cloneTakesNoHeap = false}, // the chains are heap vectors, copied with their contents
    {.typeKey = "DiffuseDelayNested",
     .displayName = "Velvet Delay",
     .group = zeq::EffectGroupDelay,
     .aliases = {"DelayTime", "Diffusion", "TimeSpread", "Shape", "Mix"},
     .tail = TailRule::computed(&velvetDelayTail),
     .settings = {{"shortest, exponential", {{"DelayTime", 0.001}, {"Shape", 2}, {"TimeSpread", 0.1}}, TailRule::computed(&velvetShortTail)},
                  {"longest, dense", {{"DelayTime", 1}, {"Diffusion", 0.9}, {"Shape", 5}, {"Seed", 100}, {"Mix", 0.5}}, TailRule::computed(&velvetLongTail)}},
     .cloneTakesNoHeap = false}, // the tap lines are heap vectors, copied with their histories
    {.typeKey = "TapeEcho",
     .displayName = "Tape Echo",
     .group = zeq::EffectGroupDelay,
     .aliases = {"Speed", "Feedback", "Mode", "Bass", "Treble", "Delay1", "Delay2", "Delay3", "Mix",
                 "ReverbGain", "TapeStop", "NoiseLevel"},
     .constructed = {{"Mix", 1.0}},
     .tail = TailRule::computed(&defaultTail),
     .settings = {{"no feedback", {{"Feedback", 0}}, TailRule::after(1.0)},
                  {"short spacing", {{"Feedback", 0.25}, {"Delay1", 0.1}, {"Delay2", 0.15}, {"Delay3", 0.2}},
                   TailRule::computed(&shortTail)},
                  {"endless", {{"Feedback", 1.0}}, TailRule::endless()},
                  {"all heads with the stage", {{"Mode", 11}, {"Bass", 10}, {"Treble", -10}}},
                  {"stopping, saturated", {{"TapeStop", 1}, {"Feedback", 2.0}, {"Speed", 3}}, TailRule::endless()},
                  {"slow and noisy", {{"Speed", 1}, {"NoiseLevel", 0.001}, {"Mode", 12}}}},
     .monoBusTolerance = -1.0f,
     .addedChannels = AddedChannels::Processed,
     .cloneTakesNoHeap = false,
     .soundFromSilence = "the tape's hiss at its noise floor",
     .silentWith = {{"NoiseLevel", 0}}},
    {.typeKey = "TrackDelay",
     .displayName = "Track Delay",
     .group = zeq::EffectGroupDelay,
     .aliases = {"DelayTime"},
     .tail = TailRule::afterRoundedUp(5.0),
     .settings = {{"a second", {{"DelayTime", 1.0}}},
                  {"a beat", {{"SyncToHost", 1}, {"DelayTime", 1.0}}},
                  {"sixteen beats", {{"SyncToHost", 1}, {"DelayTime", 16.0}}}},
     .monoBusTolerance = 0.0f,
     .cloneTakesNoHeap = false},
    {.typeKey = "BeatRepeat",
     .displayName = "Beat Repeat",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupMiscellaneous,
     .aliases = {"Active", "Time", "Mix"},
     .tail = TailRule::endless(),
     .settings = {{"active", {{"Active", 1}}},
                  {"short slices, all repeat", {{"Active", 1}, {"Time", 0.001}, {"Mix", 1.0}}},
                  {"synced", {{"SyncToHost", 1}, {"Active", 1}, {"Time", 0.25}}}},
     .legacyXml = {{R"(<BeatRepeat BeatRepeat::Time="0.5" WetMix="0.3"/>)", {{"Time", 0.5}, {"Mix", 0.3}}}},
     .monoBusTolerance = 0.0f,
     .cloneTakesNoHeap = false},
    {.typeKey = "Buzz",
     .displayName = "Analog Omblix",
     .group = zeq::EffectGroupDelay,
     .aliases = {"Delay", "Feedback", "Trash", "Spread", "DistortionMode", "InterpolationTime", "Dry", "Wet"},
     .tail = TailRule::computed(&buzzDefaultTail),
     .settings = {{"no feedback", {{"Feedback", 0}, {"Delay", 500}}, TailRule::after(0.5)},
                  {"endless", {{"Feedback", 1.0}}, TailRule::endless()},
                  {"trash fills the loop", {{"Feedback", 0.5}, {"Trash", 0.5}}, TailRule::endless()},
                  {"tape and tube", {{"DistortionMode", 1}, {"Trash", 1.0}, {"Spread", 2.0}}},
                  {"analog", {{"DistortionMode", 2}, {"Feedback", 0.8}, {"Trash", 0.3}, {"Spread", 0.0}},
                   TailRule::endless()},
                  {"synced", {{"SyncToHost", 1}, {"Delay", 0.5}}}},
     .legacyXml = {{R"(<Buzz BuzzFeedback="50" BuzzWetOut="80" BuzzDryOut="100" BuzzDelay="300" BuzzSpread="0.5" BuzzTrash="0.1" BuzzDistortionMode="2"/>)",
                    {{"Feedback", 0.5}, {"Wet", 0.8}, {"Dry", 1.0}, {"Delay", 300}, {"Spread", 0.5}, {"Trash", 0.1},
                     {"DistortionMode", 2}}},
                   {R"(<Buzz BuzzFeedback="x"/>)", {{"Feedback", 0.2}}}},
     .monoBusTolerance = -1.0f,
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false},
    {.typeKey = "SimpleDelay",
     .displayName = "Simple Delay",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDelay,
     .legacyKeys = {"FilteredDelay"},
     .aliases = {"DelayTime", "Feedback", "Cutoff", "Mix"},
     .tail = TailRule::endless(),
     .settings = {{"filtered repeats", {{"Feedback", 0.7}, {"Cutoff", -0.5}, {"DelayTime", 0.05}}},
                  {"high-passed", {{"Feedback", 0.9}, {"Cutoff", 0.5}, {"Mix", 0.5}}},
                  {"no time", {{"DelayTime", 0.0}, {"Feedback", 0.5}}},
                  {"synced", {{"SyncToHost", 1}, {"DelayTime", 0.25}}}},
     .legacyXml = {{R"(<FilteredDelay WetMix="50" Filter="-0.25"/>)", {{"Mix", 0.5}, {"Cutoff", -0.25}},
                    "SimpleDelay"},
                   {R"(<SimpleDelay/>)", {{"Mix", 1.0}}}},
     .monoBusTolerance = 0.0f,
     .cloneTakesNoHeap = false},
    {.typeKey = "StereoDelay",
     .displayName = "Stereo Delay",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDelay,
     .aliases = {"LeftDelayTime", "RightDelayTime", "Feedback", "Cutoff", "Mix"},
     .tail = TailRule::after(0.8),
     .settings = {{"repeats", {{"Feedback", 0.5}, {"LeftDelayTime", 0.5}, {"RightDelayTime", 0.1}},
                   TailRule::computed(&halfFeedbackHalfSecond)},
                  {"past ten seconds", {{"Feedback", 0.5}, {"LeftDelayTime", 1.0}}, TailRule::endless()},
                  {"endless", {{"Feedback", 1.0}, {"Cutoff", 0.3}}, TailRule::endless()}},
     .legacyXml = {{R"(<StereoDelay WetMix="0.4" Filter="0.5"/>)", {{"Mix", 0.4}, {"Cutoff", 0.5}}}},
     .addedChannels = AddedChannels::Processed, // two lines serve every layout
     .cloneTakesNoHeap = false,
     .extraWidths = {4, 6, 7, 8}},
    {.typeKey = "PingPongDelay",
     .displayName = "Ping Pong Delay",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDelay,
     .aliases = {"DelayTime", "Feedback", "Cutoff", "Spread", "Mix"},
     .tail = TailRule::computed(&pingPongDefaultTail),
     .settings = {{"spread right", {{"Spread", 1.0}, {"Cutoff", -0.3}}, TailRule::computed(&pingPongDefaultTail)},
                  {"centred", {{"Spread", 0.0}, {"Feedback", 0.0}}, TailRule::after(0.1)},
                  {"endless", {{"Feedback", 1.0}}, TailRule::endless()}},
     .legacyXml = {{R"(<PingPongDelay WetMix="30" Spread="0.5"/>)", {{"Mix", 0.3}, {"Spread", 0.5}}},
                   {R"(<PingPongDelay/>)", {{"Mix", 1.0}, {"Spread", 0.0}}}},
     .cloneTakesNoHeap = false,
     .extraWidths = {4, 6, 7, 8}},
    {.typeKey = "FatDelay",
     .displayName = "Fat Delay",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDelay,
     .aliases = {"DelayTime", "Feedback", "Diffusion", "Cutoff", "Mix"},
     .tail = TailRule::after(0.1),
     .settings = {{"repeats", {{"Feedback", 0.5}, {"Diffusion", 0.5}, {"Cutoff", -0.4}},
                   TailRule::computed(&pingPongDefaultTail)},
                  {"no diffusion", {{"Diffusion", 0.0}, {"Feedback", 1.0}}, TailRule::endless()},
                  {"synced", {{"SyncToHost", 1}, {"DelayTime", 0.25}}, TailRule::computed(&quarterBeatAt120)}},
     .legacyXml = {{R"(<FatDelay WetMix="25" Filter="0.2"/>)", {{"Mix", 0.25}, {"Cutoff", 0.2}}},
                   {R"(<FatDelay/>)", {{"Mix", 1.0}}}},
     .addedChannels = AddedChannels::Processed, // the lines serve channels 0 and 1 on every width
     .cloneTakesNoHeap = false,
     .extraWidths = {4, 6, 7, 8}},
    {.typeKey = "FxDelay",
     .displayName = "FX Delay",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupDelay,
     .aliases = {"DelayTime", "Feedback", "Cutoff", "Speed", "Mix"},
     .tail = TailRule::endless(),
     .settings = {{"driven", {{"Cutoff", 1.0}, {"Feedback", 0.8}, {"DelayTime", 0.05}}},
                  {"drive bypassed", {{"Cutoff", -1.0}, {"BypassDrive", 1}, {"Feedback", 0.9}}},
                  {"fast", {{"Speed", 20.0}, {"DelayTime", 0.01}}},
                  {"synced", {{"SyncToHost", 1}, {"DelayTime", 0.5}, {"Speed", 2.0}}}},
     .legacyXml = {{R"(<FxDelay WetMix="60" Filter="-0.5"/>)", {{"Mix", 0.6}, {"Cutoff", -0.5}}}},
     .blockSplitTolerance = -1.0f, // the surround pan gains step every 32 frames from the block start
     .addedChannels = AddedChannels::Processed, // one line serves every width
     .cloneTakesNoHeap = false,
     .extraWidths = {4, 6, 7, 8}},
    {.typeKey = "FeedbackMachine",
     .displayName = "Feedback Machine",
     .group = zeq::EffectGroupEffectRack,
     .aliases = {"DelayTime", "Feedback", "Mix"},
     .tail = TailRule::endless(),
     .settings = {{"dry only", {{"Mix", 0.0}}},
                  {"wet only, long loop", {{"Mix", 1.0}, {"DelayTime", 1.0}, {"Feedback", 1.0}}},
                  {"shortest loop", {{"DelayTime", 0.002}}}},
     .addedChannels = AddedChannels::Processed,
     .cloneTakesNoHeap = false}, // preparing a copy gives it loop lines of its own
};

} // namespace

// Hands the table to the bench under the name Delay. It names the array, so it must come after the
// definition and in this same source, because delayRows has internal linkage.
ZEQ_EFFECT_BENCH_ROWS(Delay, delayRows)
