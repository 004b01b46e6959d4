/*
 * Plays the same signals through a convolution engine and through a voice copied from a second
 * engine built with the same arguments, and requires equal output sample for sample. runBlocks
 * drives both, and the test goes on to reset, restart and an arena too small for a copy. The
 * second engine is never played itself, so it can also supply the new copies that a restarted
 * voice is compared with.
 */
#include "engine/dsp/fft/ConvolutionVoice.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"

#include <cstring>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

// Channel signals through any processor in blocks of varying length.
template <class Processor>
std::vector<std::vector<float>> runBlocks(Processor& processor, const std::vector<std::vector<float>>& x)
{
    const std::size_t channels = x.size();
    std::vector<std::vector<float>> y(channels, std::vector<float>(x[0].size(), 0.0f));
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    // The cycle starts from the first length on every call, so two processors see the same block
    // boundaries and can be compared exactly. The last block is cut to fit: for 30000 samples,
    // five cycles of 5517 and five more blocks leave 994.
    const std::uint32_t lengths[] = {1, 64, 77, 256, 1023, 4096};
    for (std::size_t at = 0, k = 0; at < x[0].size(); ++k)
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(lengths[k % 6], x[0].size() - at));
        for (std::size_t c = 0; c < channels; ++c)
        {
            in[c] = x[c].data() + at;
            out[c] = y[c].data() + at;
        }
        processor.process(out.data(), in.data(), n);
        at += n;
    }
    return y;
}

struct Case
{
    bool useNew;
    bool matrix;
    std::uint32_t channels;
};

// The convolver's plan (head and two segments), the reverbs' plan with its worker segment, and a
// matrix pair: a voice's copy plays what the engine plays, from its arena alone.
TEST(ConvolutionVoice, PlaysTheEngineOutputFromItsArena)
{
    for (const Case c : {Case{false, false, 2}, Case{true, false, 1}, Case{true, true, 2}})
    {
        const std::uint32_t length = 20000;
        std::vector<std::vector<float>> irs;
        // A matrix takes a response for every pairing of channels, so two channels need four;
        // otherwise there is one per channel.
        for (std::uint32_t r = 0; r < c.channels * (c.matrix ? c.channels : 1); ++r)
            irs.push_back(noise(length, 10 + r));
        std::vector<const float*> pointers;
        for (const auto& ir : irs)
            pointers.push_back(ir.data());
        const auto make = [&]
        {
            return c.useNew ? ConvolutionEngine::createNew(c.channels, length, pointers.data(), 6, 12, 10, 0, true,
                                                           c.matrix)
                            : ConvolutionEngine::create(c.channels, length, pointers.data(), 8, 13, true, c.matrix);
        };
        auto reference = make();
        auto shared = make();
        ASSERT_TRUE(reference && shared);
        std::vector<std::vector<float>> x;
        for (std::uint32_t ch = 0; ch < c.channels; ++ch)
            x.push_back(noise(30000, 40 + ch));

        // Declared before the voice so that it is destroyed after it, since the voice's memory
        // lies in this arena.
        ScratchArena arena(8 << 20, ScratchArena::Growth::Fixed);
        ArenaUniquePtr<ConvolutionVoice> voice = ConvolutionVoice::create(*shared, arena);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(arena.getBlockCount(), 1u);
        EXPECT_EQ(runBlocks(*voice, x), runBlocks(*reference, x)) << c.useNew << c.matrix;

        // Both have played 30000 samples by now, so history left in either one would make the
        // second run differ.
        voice->reset();
        reference->reset();
        EXPECT_EQ(runBlocks(*voice, x), runBlocks(*reference, x)) << "after a reset";

        // A restart reads nothing written before it: the same bits as a new copy, from a
        // position within a segment's block and at the end of the signal.
        for (const std::size_t played : {std::size_t{1000}, x[0].size()})
        {
            std::vector<std::vector<float>> head;
            for (const auto& channel : x)
                head.emplace_back(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(played));
            runBlocks(*voice, head);
            voice->restart();
            ScratchArena other(8 << 20, ScratchArena::Growth::Fixed);
            // Made anew for each position, because the comparison needs a copy that has never
            // processed a block.
            ArenaUniquePtr<ConvolutionVoice> fresh = ConvolutionVoice::create(*shared, other);
            ASSERT_NE(fresh, nullptr);
            const auto restarted = runBlocks(*voice, x);
            const auto expected = runBlocks(*fresh, x);
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as floats
            // but differ here.
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                EXPECT_EQ(std::memcmp(restarted[ch].data(), expected[ch].data(), x[ch].size() * sizeof(float)), 0)
                    << "restarted after " << played << " frames, channel " << ch;
        }

        ScratchArena small(4096, ScratchArena::Growth::Fixed);
        EXPECT_EQ(ConvolutionVoice::create(*shared, small), nullptr) << "a full arena makes no copy";
    }
}

} // namespace
} // namespace zeq
