// A voice of either granular player takes its grain buffer and ring from the voice's arena and
// renders without touching the heap: clone, prepare, note start, pitch and render.
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/granular/PSOLAOscillator.h"
#include "GranularTestSupport.h"
#include "support/AllocationCounter.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// Returns the allocations counted from clone to the last render, or -1 when the arena gave no
// state, which cannot pass for the expected 0. The highest level of the left channel goes to peak,
// so the caller can tell that the voice sounded and the count is not that of a silent one.
template <typename Player> long allocationsOfAVoice(Player& player, const std::string& sample, float& peak)
{
    player.prepareTree(48000.0f, 128);
    player.loadSample(zeq::String(sample.c_str()));
    player.prepareTree(48000.0f, 128);
    // Has to come before the clone below, which starts from the prototype state.
    player.applyPendingToPrototype();
    // The arena and the output vectors are created before counting begins, so their own
    // allocations stay out of the result.
    zeq::ScratchArena arena(player.getVoiceArenaBytes() + 65536, zeq::ScratchArena::Growth::Fixed);
    zeq::RenderContext context;
    std::vector<float> left(128), right(128);
    float* out[2] = {left.data(), right.data()};
    peak = 0.0f;
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        auto* state = static_cast<zeq::OscillatorState*>(player.getPrototypeState()->clone(arena));
        if (state == nullptr)
            return -1;
        state->prepare(48000.0f, 128);
        player.triggerState(*state, context);
        player.setPitch(*state, context, 67.0f);
        // 400 blocks of 128 frames are 51200 frames, a little over a second at 48000.
        for (int b = 0; b < 400; ++b)
        {
            player.render(context, *state, 128, out);
            for (float v : left)
                peak = std::max(peak, std::fabs(v));
        }
    }
    EXPECT_FALSE(arena.isExhausted());
    return zeqtest::AllocationCounter::count();
}

TEST(GranularAllocation, VoicesRenderWithoutTheHeap)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted under a sanitizer only";
    zeq::registerOscillatorTypes();
    granulartest::Folder folder;
    std::vector<float> stereo;
    for (float v : granulartest::tone(220.0, 48000, 48000))
    {
        // Interleaved stereo, with the right channel the negative of the left.
        stereo.push_back(v);
        stereo.push_back(-v);
    }
    const std::string sample = folder.wav("s.wav", stereo, 2, 48000);
    float peak = 0.0f;
    zeq::GranularOscillator granular;
    EXPECT_EQ(allocationsOfAVoice(granular, sample, peak), 0);
    EXPECT_GT(peak, 0.1f);
    zeq::PSOLAOscillator psola;
    EXPECT_EQ(allocationsOfAVoice(psola, sample, peak), 0);
    EXPECT_GT(peak, 0.1f);
}

} // namespace
