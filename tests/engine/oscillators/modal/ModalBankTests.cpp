/*
 * Holds the modal bank to four yardsticks: a closed formula for one mode, the scalar family for
 * the vector ones, frame by frame processors for the ones that work in passes, and silence or a
 * smaller bank after the mode count changes. Most tests loop over the families this processor runs
 * and over the channel layouts, with a trace naming the combination that failed. Banks keep their
 * ringing from one run to the next, so the order of setNumModes, load and run is part of what is
 * tested. The storage tests go below the bank class and read the lane arrays of the processors.
 */
#include "engine/oscillators/modal/ModalBank.h"
#include "engine/oscillators/modal/ModalBankFamilies.h"
#include "engine/oscillators/modal/SimdProcessorBase.h"
#include "ModalBankTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace zeq;
using namespace modaltest;

namespace
{

struct Layout
{
    unsigned inputs;
    unsigned outputs;
};
// One or two channels on either side, the four shapes the tests loop over.
constexpr Layout layouts[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};

} // namespace

TEST(ModalBank, OneModeWithARealPoleRingsAsPowersOfThePole)
{
    for (ModalBankFamily family : runnableFamilies())
    {
        SCOPED_TRACE(ModalBank::familyName(family));
        ModalBank bank(1, 1, 16, family);
        bank.setNumModes(1);
        const double pole[2] = {0.9, 0.0};
        bank.setModeCoefficients(0, pole);
        bank.setInputGain(0, 0, 1.0);
        bank.setOutputGain(0, 0, 1.0);
        std::vector<std::vector<float>> x(1, std::vector<float>(40, 0.0f));
        x[0][0] = 1.0f;
        const auto y = run(bank, x, 1, 16);
        for (std::size_t n = 0; n < 40; ++n)
            EXPECT_NEAR(y[0][n], std::pow(0.9, static_cast<double>(n)), 1e-5) << n;
    }
}

TEST(ModalBank, ANewBankAndABankWithoutModesAreSilent)
{
    for (ModalBankFamily family : runnableFamilies())
        for (const Layout& l : layouts)
        {
            SCOPED_TRACE(std::string(ModalBank::familyName(family)) + " " + std::to_string(l.inputs) + "x" +
                         std::to_string(l.outputs));
            // This bank gets neither a count nor modes, so it shows what the constructor alone
            // leaves behind.
            ModalBank fresh(l.inputs, l.outputs, 40, family);
            const auto x = noise(l.inputs, 300, 3);
            for (const auto& ch : run(fresh, x, l.outputs, 64))
                EXPECT_EQ(maxAbs(ch), 0.0);

            ModalBank bank(l.inputs, l.outputs, 40, family);
            bank.setNumModes(40);
            load(bank, randomModes(40, 4), l.inputs, l.outputs);
            const auto rung = run(bank, x, l.outputs, 64);
            // The bank must have sounded first, or the silence after setNumModes(0) would prove
            // nothing.
            EXPECT_GT(maxAbs(rung[l.outputs - 1]), 1e-3);
            bank.setNumModes(0);
            for (const auto& ch : run(bank, x, l.outputs, 64))
                EXPECT_EQ(maxAbs(ch), 0.0);
        }
}

TEST(ModalBank, ZeroFramesWriteNothing)
{
    for (ModalBankFamily family : runnableFamilies())
    {
        ModalBank bank(1, 1, 8, family);
        bank.setNumModes(4);
        load(bank, randomModes(4, 1), 1, 1);
        // The output starts at 7, a value that stays only if a call with zero frames leaves the
        // buffer alone.
        float out = 7.0f;
        const float in = 1.0f;
        float* outs[1] = {&out};
        const float* ins[1] = {&in};
        bank.process(outs, ins, 0);
        EXPECT_EQ(out, 7.0f) << ModalBank::familyName(family);
    }
}

// The expected values fit (size / lanes + 1) * lanes with whole number division: 128 modes in
// eight lanes give 17 blocks, 136 slots, and 7 modes in four lanes give 2 blocks, 8 slots. A size
// that already fills its blocks still gets one more.
TEST(ModalBank, ModeSlotsArePaddedToOneBlockMoreThanTheSize)
{
    EXPECT_EQ(detail::EightLaneBase::paddedModesFor(128), 136);
    EXPECT_EQ(detail::FourLaneBase::paddedModesFor(128), 132);
    EXPECT_EQ(detail::OneLaneBase::paddedModesFor(128), 129);
    EXPECT_EQ(detail::EightLaneBase::paddedModesFor(3), 8);
    EXPECT_EQ(detail::FourLaneBase::paddedModesFor(7), 8);
    std::unique_ptr<IModalBank> sse(modalbank::sse::makeProcessor(2, 2, 128));
    std::unique_ptr<IModalBank> scalar(modalbank::scalar::makeProcessor(1, 2, 128));
    EXPECT_EQ(dynamic_cast<detail::FourLaneBase&>(*sse).getPaddedModes(), 132);
    EXPECT_EQ(dynamic_cast<detail::OneLaneBase&>(*scalar).getPaddedModes(), 129);
    // Three inputs are not a supported layout, and the maker answers with null, so a caller has to
    // test the pointer.
    EXPECT_EQ(modalbank::scalar::makeProcessor(3, 1, 8), nullptr);
}

// Four lanes store four real parts and then the four imaginary parts, so mode m has its real part
// at 8 * (m / 4) + m % 4. The indices below depend on this layout and would be wrong for another
// lane count.
TEST(ModalBank, PolesAndStatesLieBlockByBlockAndLoweringTheCountClearsTheBlocksTail)
{
    std::unique_ptr<IModalBank> bank(modalbank::sse::makeProcessor(1, 1, 20));
    auto& base = dynamic_cast<detail::FourLaneBase&>(*bank);
    bank->setNumModes(10);
    for (std::uint32_t m = 0; m < 10; ++m)
    {
        const double pole[2] = {0.5 + m * 0.01, -0.25 - m * 0.01};
        bank->setModeCoefficients(m, pole);
        bank->setInputGain(m, 0, m + 1.0);
    }
    // Mode 5 sits in block 1, lane 1: real part at 8 + 1, imaginary part 4 later.
    EXPECT_FLOAT_EQ(base.getCoefficients()[9], 0.55f);
    EXPECT_FLOAT_EQ(base.getCoefficients()[13], -0.3f);
    // Going from 10 modes to 3 leaves block 0 in use with one lane too many. That lane, mode 3,
    // has its pole at indices 3 and 7, while mode 2 beside it must keep 0.5 + 0.02.
    bank->setNumModes(3);
    // Lane 3 of block 0 is cleared; block 1 is not processed and keeps its pole.
    EXPECT_EQ(base.getCoefficients()[3], 0.0f);
    EXPECT_EQ(base.getCoefficients()[7], 0.0f);
    EXPECT_FLOAT_EQ(base.getCoefficients()[2], 0.52f);
    EXPECT_FLOAT_EQ(base.getCoefficients()[9], 0.55f);
    // Their gains stay.
    EXPECT_EQ(base.getInputGains()[3], 4.0f);
}

// The scalar bank sets the expected output and is itself among the families compared. 37 modes
// leave five in the last block of eight lanes and one in the last block of four.
TEST(ModalBank, AllFamiliesAgreeForEveryChannelLayout)
{
    // 37 modes: a partial last block for every vector width.
    const auto modes = randomModes(37, 11);
    for (const Layout& l : layouts)
    {
        const auto x = noise(l.inputs, 2000, 12);
        ModalBank reference(l.inputs, l.outputs, 64, ModalBankFamily::Scalar);
        reference.setNumModes(37);
        load(reference, modes, l.inputs, l.outputs);
        const auto expected = run(reference, x, l.outputs, 100);
        for (ModalBankFamily family : runnableFamilies())
        {
            SCOPED_TRACE(std::string(ModalBank::familyName(family)) + " " + std::to_string(l.inputs) + "x" +
                         std::to_string(l.outputs));
            ModalBank bank(l.inputs, l.outputs, 64, family);
            // A family asked for by name must be the one used, or the comparison could pit the
            // scalar code against itself.
            EXPECT_EQ(bank.getFamily(), family);
            bank.setNumModes(37);
            load(bank, modes, l.inputs, l.outputs);
            const auto got = run(bank, x, l.outputs, 100);
            for (unsigned c = 0; c < l.outputs; ++c)
            {
                const double peak = maxAbs(expected[c]);
                // The bound below scales with the peak, so a nearly silent reference would make it
                // meaningless.
                ASSERT_GT(peak, 0.01);
                // Rounding only: the families order their additions differently.
                EXPECT_LE(maxDifference(expected[c], got[c]), 1e-4 * peak) << "output " << c;
            }
        }
    }
    // The second input reaches the modes and the second output carries them: a bank that
    // ignored either would match a one-channel bank.
    const auto x2 = noise(2, 500, 5);
    ModalBank two(2, 2, 64, ModalBankFamily::Scalar);
    two.setNumModes(37);
    load(two, modes, 2, 2);
    const auto y2 = run(two, x2, 2, 100);
    // This bank has the same modes but reads just the first channel of x2, so the second input is
    // what sets y2[0] apart from y1[0].
    ModalBank one(1, 1, 64, ModalBankFamily::Scalar);
    one.setNumModes(37);
    load(one, modes, 1, 1);
    const auto y1 = run(one, x2, 1, 100);
    EXPECT_GT(maxDifference(y2[0], y1[0]), 1e-3);
    // Both outputs sum the same modes and differ only in their output gains.
    EXPECT_GT(maxDifference(y2[1], y2[0]), 1e-3);
}

// The outputs are compared as bytes, with no tolerance: working through several frames in one pass
// must keep the very order of operations that the frame by frame processor uses.
TEST(ModalBank, PassesOfFramesGiveTheFrameByFrameBits)
{
    using Maker = IModalBank* (*)(std::uint32_t, std::uint32_t, std::uint32_t, ScratchArena*);
    using PlainMaker = IModalBank* (*)(std::uint32_t, std::uint32_t, std::uint32_t);
    struct Pair
    {
        ModalBankFamily family;
        Maker processor;
        PlainMaker frameByFrame;
    };
    const Pair pairs[] = {
        {ModalBankFamily::Scalar, &modalbank::scalar::makeProcessor, &modalbank::scalar::makeFrameByFrameProcessor},
        {ModalBankFamily::Sse, &modalbank::sse::makeProcessor, &modalbank::sse::makeFrameByFrameProcessor},
        {ModalBankFamily::Avx, &modalbank::avx::makeProcessor, &modalbank::avx::makeFrameByFrameProcessor},
        {ModalBankFamily::Avx2, &modalbank::avx2::makeProcessor, &modalbank::avx2::makeFrameByFrameProcessor},
    };
    // Mode counts with whole and partial last blocks; blocks of odd lengths leave frames after
    // the last whole pass, and a block of one frame has no whole pass at all.
    const auto modes = randomModes(43, 21);
    int compared = 0;
    for (const Pair& pair : pairs)
    {
        // The makers are called directly here, past the choice the bank makes, so a family this
        // processor cannot run has to be skipped first.
        if (!ModalBank::runs(pair.family))
            continue;
        for (const Layout& l : layouts)
            for (std::uint32_t count : {1u, 8u, 43u})
                for (std::size_t block : {1u, 7u, 64u})
                {
                    SCOPED_TRACE(std::string(ModalBank::familyName(pair.family)) + " " + std::to_string(l.inputs) +
                                 "x" + std::to_string(l.outputs) + " modes " + std::to_string(count) + " block " +
                                 std::to_string(block));
                    const std::unique_ptr<IModalBank> bank(pair.processor(l.inputs, l.outputs, 48, nullptr));
                    const std::unique_ptr<IModalBank> plain(pair.frameByFrame(l.inputs, l.outputs, 48));
                    const std::vector<Mode> some(modes.begin(), modes.begin() + count);
                    for (IModalBank* b : {bank.get(), plain.get()})
                    {
                        b->setNumModes(count);
                        load(*b, some, l.inputs, l.outputs);
                    }
                    const auto x = noise(l.inputs, 333, 22);
                    const auto got = run(*bank, x, l.outputs, block);
                    const auto expected = run(*plain, x, l.outputs, block);
                    for (unsigned c = 0; c < l.outputs; ++c)
                    {
                        // Two silent outputs would match bit for bit and prove nothing.
                        ASSERT_GT(maxAbs(expected[c]), 0.0);
                        EXPECT_EQ(0, std::memcmp(got[c].data(), expected[c].data(), got[c].size() * sizeof(float)))
                            << "output " << c;
                    }
                    ++compared;
                }
    }
    // One family gives 4 layouts * 3 mode counts * 3 block lengths = 36 comparisons, so fewer
    // means that no family went through the whole set.
    EXPECT_GE(compared, 36);
}

// Dropped lanes in a block still in use lose their pole but may keep their gains. A mode with pole
// 0 answers an impulse at once with the product of its gains and then stops, which would add a
// scaled copy of the input. The bank that never held more than three modes has no such copy to
// hide it.
TEST(ModalBank, LoweringTheCountGivesTheSmallerBankWithNoDryPath)
{
    const auto modes = randomModes(8, 21);
    const std::vector<Mode> first(modes.begin(), modes.begin() + 3);
    for (ModalBankFamily family : runnableFamilies())
        for (const Layout& l : layouts)
        {
            SCOPED_TRACE(std::string(ModalBank::familyName(family)) + " " + std::to_string(l.inputs) + "x" +
                         std::to_string(l.outputs));
            const auto x = noise(l.inputs, 600, 22);
            ModalBank lowered(l.inputs, l.outputs, 8, family);
            lowered.setNumModes(8);
            load(lowered, modes, l.inputs, l.outputs);
            lowered.setNumModes(3);
            ModalBank small(l.inputs, l.outputs, 8, family);
            small.setNumModes(3);
            load(small, first, l.inputs, l.outputs);
            const auto a = run(lowered, x, l.outputs, 64);
            const auto b = run(small, x, l.outputs, 64);
            for (unsigned c = 0; c < l.outputs; ++c)
                EXPECT_LE(maxDifference(a[c], b[c]), 1e-6 * maxAbs(b[c])) << "output " << c;
        }
}

TEST(ModalBank, RaisingTheCountSilencesTheRingingAndLoweringItKeepsIt)
{
    const auto modes = randomModes(12, 31);
    for (ModalBankFamily family : runnableFamilies())
    {
        SCOPED_TRACE(ModalBank::familyName(family));
        ModalBank bank(1, 1, 16, family);
        bank.setNumModes(6);
        load(bank, modes, 1, 1);
        const auto x = noise(1, 256, 32);
        // The output is ignored; this run is here to set the modes ringing.
        run(bank, x, 1, 256);
        // With silent input, whatever comes out can come only from state left by the run before.
        const std::vector<std::vector<float>> silence(1, std::vector<float>(256, 0.0f));
        bank.setNumModes(5);
        EXPECT_GT(maxAbs(run(bank, silence, 1, 256)[0]), 1e-4);
        // More modes start from cleared states, the five that were still ringing included, so the
        // output must be exactly 0.
        bank.setNumModes(12);
        EXPECT_EQ(maxAbs(run(bank, silence, 1, 256)[0]), 0.0);
    }
}

// Each level is held in a block of its own, so one scoped object is gone before the next is made.
TEST(ModalBank, TheFamilyFollowsTheEngineSimdLevel)
{
    {
        ScopedSimdLevel level(SimdLevel::Scalar);
        EXPECT_EQ(ModalBank(1, 1, 8).getFamily(), ModalBankFamily::Scalar);
    }
    {
        ScopedSimdLevel level(SimdLevel::Baseline);
        // Baseline leads to AVX only where Baseline is the highest level the machine supports and
        // AVX is present. A machine with AVX2 that is held down to Baseline gets SSE.
        const ModalBankFamily expected = supportedSimdLevel() == SimdLevel::Baseline && cpuHasAvx()
                                             ? ModalBankFamily::Avx
                                             : ModalBankFamily::Sse;
        EXPECT_EQ(ModalBank(1, 1, 8).getFamily(), expected);
    }
    if (supportedSimdLevel() == SimdLevel::Avx2)
    {
        ScopedSimdLevel level(SimdLevel::Avx2);
        // Without FMA the AVX2 level falls back to the AVX family.
        EXPECT_EQ(ModalBank(1, 1, 8).getFamily(), cpuHasFma() ? ModalBankFamily::Avx2 : ModalBankFamily::Avx);
    }
    // The fused family needs FMA besides AVX2.
    EXPECT_EQ(ModalBank::runs(ModalBankFamily::Avx2), supportedSimdLevel() == SimdLevel::Avx2 && cpuHasFma());
}
