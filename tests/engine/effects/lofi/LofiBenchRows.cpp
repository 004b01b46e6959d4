// The lo-fi family on the effect bench.
#include "engine/dsp/cabinets/BoxModels.h"
#include "engine/effects/lofi/ReducerSeeds.h"
#include "support/effectbench/EffectBench.h"

namespace
{

// The reducers seed their generators from the processor clock; the bench compares elements built
// at different moments, so this program gives every new state the same seeds.
std::uint32_t benchSeed()
{
    // A constant makes every state start from the same seed whenever it is built, so two renders
    // of a jittered or dithered reducer can be compared sample by sample.
    return 0x2545f491u;
}
// The comma expression installs the source while namespace variables are initialised, so it is in
// place before the tests build their elements. The flag itself is never read, hence maybe_unused.
// The source is a single program-wide setting: code that swaps it has to put it back, or later
// comparisons lose their common seeds.
[[maybe_unused]] const bool seedsFixed = (zeq::setReducerSeedSource(&benchSeed), true);

// The response lengths at 44100 Hz, resampled to the rate.
std::int32_t boxTail(float rate, int model, int mic)
{
    // Counting the taps the loader really produces keeps the expected tail in step with its
    // resampling and rounding, with no scaled constant to maintain. Model 13 with microphone 1,
    // for example, has 1954 taps at 44100 Hz and about 4254 at 96000 Hz.
    std::vector<float> taps;
    zeq::loadBoxModel(taps, rate, model, mic);
    return static_cast<std::int32_t>(taps.size());
}
std::int32_t boxModelerTail(float rate)
{
    // Model 0 with microphone 0 is the default pair, so this serves the row as a whole and also
    // the half-mix setting, which changes neither. TailRule::computed takes a function of the rate
    // alone, so each pair needs its own wrapper.
    return boxTail(rate, 0, 0);
}
std::int32_t electricShockTail(float rate)
{
    // Has to match the Model and MicType of the setting that uses it; the two are not linked by
    // code.
    return boxTail(rate, 13, 1);
}
std::int32_t cheapRadioTail(float rate)
{
    // The setting using this gives only Model 9, so the microphone stays at its default of 0 and
    // the length is 111 taps at 44100 Hz.
    return boxTail(rate, 9, 0);
}

using zeqtest::AddedChannels;
using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

// Alias order is significant: the entry at index n answers to genericAliasBase() + n, so
// BandLimitFreq, the thirteenth for Redux2, sits at offset 12. A tail is given in seconds plus
// frames: 0.01 s is 480 frames at 48000 Hz, while (0.0, 20) is 20 frames at any rate. A tolerance
// of -1 marks a comparison the effect can't meet, as when its hold restarts at every call. Legacy
// WetMix accepts percent or fraction, so 50 loads as 0.5 and 0.25 stays 0.25; unreadable text
// gives the listed fallback. Designated initialisers must follow the field order of
// EffectBenchRow.
const EffectBenchRow lofiRows[] = {
    {.typeKey = "BitCrusher",
     .displayName = "ZEQ Destructor",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupMiscellaneous,
     .aliases = {"BitSize", "EffectiveSampleRate", "Drive", "Cutoff", "Mix"},
     .tail = TailRule::after(0.01),
     .settings = {{"one bit, full drive", {{"BitSize", 1}, {"Drive", 1}}},
                  {"low-pass at the bottom", {{"Cutoff", -1}, {"EffectiveSampleRate", 2000}}},
                  {"high-pass at the top, half mix", {{"Cutoff", 1}, {"Mix", 0.5}, {"BitSize", 7.5}}},
                  {"hold rate above the host's", {{"EffectiveSampleRate", 48000}, {"BitSize", 24}}}},
     .legacyXml = {{R"(<BitCrusher WetMix="50" CutOff="-0.5" EffectSampleRate="8000"/>)",
                    {{"Mix", 0.5}, {"Cutoff", -0.5}, {"EffectiveSampleRate", 8000}}},
                   {R"(<BitCrusher WetMix="0.25"/>)", {{"Mix", 0.25}}},
                   {R"(<BitCrusher WetMix="x" CutOff="y"/>)", {{"Mix", 1}, {"Cutoff", 0}}}},
     .blockSplitTolerance = -1.0f, // the hold counter restarts at every call
     .monoBusTolerance = 0.0f,
     .addedChannels = AddedChannels::Processed},
    {.typeKey = "Redux2",
     .displayName = "Redux",
     .group = zeq::EffectGroupMiscellaneous,
     .aliases = {"Frequency", "Type", "Bits", "Jitter", "Dither", "QuantizeLaw", "Antialiasing", "FilterMode",
                 "FilterPosition", "FilterFreq", "FilterRes", "Mix", "BandLimitFreq"},
     .tail = TailRule::after(0.0, 20),
     .settings = {{"decimate, mu-law, jitter", {{"Type", 0}, {"QuantizeLaw", 1}, {"Jitter", 1}, {"Frequency", 3000}}},
                  {"pre band-pass, dither", {{"FilterPosition", 1}, {"FilterMode", 1}, {"FilterRes", 1}, {"Dither", 2}, {"Bits", 4}}},
                  {"post high-pass, no anti-aliasing, half mix",
                   {{"FilterPosition", 2}, {"FilterMode", 2}, {"Antialiasing", 0}, {"Mix", 0.5}, {"Frequency", 200}}},
                  {"narrow band limit", {{"BandLimitFreq", 200}, {"Bits", 1}}}},
     .blockSplitTolerance = 1e-6f,
     .monoBusTolerance = -1.0f,
     .addedChannels = AddedChannels::Processed},
    {.typeKey = "Redux",
     .displayName = "Redux",
     .category = zeq::CategoryLegacy,
     .group = zeq::EffectGroupMiscellaneous,
     .aliases = {"Frequency", "Type", "Bits", "Jitter", "Dither", "QuantizeLaw", "Antialiasing", "FilterMode",
                 "FilterPosition", "FilterFreq", "FilterRes", "Mix"},
     .tail = TailRule::after(0.0, 32),
     .settings = {{"decimate, mu-law, jitter", {{"Type", 0}, {"QuantizeLaw", 1}, {"Jitter", 1}, {"Frequency", 3000}}},
                  {"pre band-pass, dither", {{"FilterPosition", 1}, {"FilterMode", 1}, {"FilterRes", 1}, {"Dither", 1}, {"Bits", 4}}},
                  {"post high-pass, no anti-aliasing, half mix",
                   {{"FilterPosition", 2}, {"FilterMode", 2}, {"Antialiasing", 0}, {"Mix", 0.5}, {"Frequency", 200}}},
                  {"one bit at the top rate", {{"Bits", 1}, {"Frequency", 44100}}}},
     .blockSplitTolerance = -1.0f, // one jittered period and one anti-alias design per call
     .monoBusTolerance = -1.0f,
     .addedChannels = AddedChannels::Processed},
    {.typeKey = "BoxModeler",
     .displayName = "Guitar Boxes",
     .group = zeq::EffectGroupDriveDistortion,
     .aliases = {"Mix", "Separation", "Spread", "Model", "MicType"},
     .tail = TailRule::computed(&boxModelerTail),
     .settings = {{"longest response", {{"Model", 13}, {"MicType", 1}}, TailRule::computed(&electricShockTail)},
                  {"shortest response, wide offset", {{"Model", 9}, {"Separation", -30}, {"Spread", 0}},
                   TailRule::computed(&cheapRadioTail)},
                  {"half mix", {{"Mix", 0.5}, {"Separation", 12}}}},
     .legacyXml = {{R"(<BoxModeler BoxModelerMix="50" BoxModelerMicSeparation="-4" BoxModelerMicSpread="0.25" BoxModelerModel="7" BoxModelerMicType="2"/>)",
                    {{"Mix", 0.5}, {"Separation", -4}, {"Spread", 0.25}, {"Model", 7}, {"MicType", 2}}}},
     .blockSplitTolerance = 1e-5f,
     .monoBusTolerance = -1.0f,
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false}, // a clone is prepared with every response
    {.typeKey = "Vinyl",
     .displayName = "ZEQnyl",
     .group = zeq::EffectGroupMiscellaneous,
     .aliases = {"MechanicalNoiseGain", "Wear", "ElectricalNoiseGain", "DustGain", "DustAmount", "ScratchGain",
                 "ScratchAmount", "Year", "RPMType", "MixToMono"},
     .tail = TailRule::endless(),
     .settings = {{"worn 1930 record, every noise loud",
                   {{"Wear", 100}, {"Year", 0}, {"MechanicalNoiseGain", 20}, {"ElectricalNoiseGain", 20},
                    {"DustGain", 20}, {"DustAmount", 100}, {"ScratchGain", 40}, {"ScratchAmount", 100}}},
                  {"78 to mono, some dust", {{"RPMType", 2}, {"MixToMono", 1}, {"DustAmount", 60}, {"DustGain", 0},
                                             {"ScratchAmount", 30}, {"ScratchGain", 0}, {"Wear", 45}}},
                  {"1960 at 45, quiet loops", {{"Year", 2}, {"RPMType", 1}, {"MechanicalNoiseGain", -29},
                                               {"ElectricalNoiseGain", -29}}}},
     .legacyXml = {{R"(<Vinyl VinylMechNoiseGain="-10" VinylWear="55" VinylElecNoiseGain="-20" VinylDustGain="3" VinylDustAmount="40" VinylScratchGain="-12" VinylScratchAmount="20" VinylYear="1" VinylRPMType="2"/>)",
                    {{"MechanicalNoiseGain", -10}, {"Wear", 55}, {"ElectricalNoiseGain", -20}, {"DustGain", 3},
                     {"DustAmount", 40}, {"ScratchGain", -12}, {"ScratchAmount", 20}, {"Year", 1}, {"RPMType", 2}}},
                   {R"(<Vinyl VinylWear="x" VinylYear="y" VinylRPMType=""/>)", {{"Wear", 0}, {"Year", 5}, {"RPMType", 0}}}},
     .blockSplitTolerance = 1e-6f,
     .monoBusTolerance = -1.0f, // scratches take their left and right sides, the mono sum mixes channels
     .addedChannels = AddedChannels::Untouched,
     .cloneTakesNoHeap = false}, // a prepared state holds filter objects of its own
};

} // namespace

// Hands the whole table to the bench under the name Lofi, so a new lo-fi effect gets the shared
// checks by adding a row above. It has to come after the table, which is visible only within this
// source file.
ZEQ_EFFECT_BENCH_ROWS(Lofi, lofiRows)
