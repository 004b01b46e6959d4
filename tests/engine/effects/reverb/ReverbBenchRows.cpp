// The reverb family on the effect bench.
#include "support/effectbench/EffectBench.h"

std::int32_t diffusionTail(float sampleRate);
std::int32_t diffusionTailLongestStart(float sampleRate);

namespace
{

using zeqtest::EffectBenchRow;
using zeqtest::TailRule;

const EffectBenchRow reverbRows[] = {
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
    {.typeKey = "Convolver",
     .displayName = "Convolver",
     .group = zeq::EffectGroupEqualizer,
     .aliases = {"Wet", "Dry"},
     .tail = TailRule::after(0.0), // no impulse
     .settings = {{"dry and not normalised", {{"Dry", 0.5}, {"Wet", 0.5}, {"NormalizePower", 0}}}},
     .cloneTakesNoHeap = false}, // a clone's preparation sizes its buffers and builds its engine
};

} // namespace

ZEQ_EFFECT_BENCH_ROWS(Reverb, reverbRows)
