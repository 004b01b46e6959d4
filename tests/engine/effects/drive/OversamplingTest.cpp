/*
 * Drives runOversampled with a recording kernel and checks what that kernel is handed, what
 * happens to the channels and how the arena is left. Most tests build an arena, size the samplers
 * and go through runProbe, then compare the returned Probe with the caller's buffers and with
 * arena marks taken around the call. One of them uses the recorded samples to measure how far
 * upsampling suppresses a tone's image. The last test leaves the frame aside and checks the
 * "Oversampling" parameter that seven effects expose.
 */
#include "engine/effects/drive/Oversampling.h"

#include "DriveTestSupport.h"

#include "engine/dsp/resampling/Oversampler.h"
#include "engine/dsp/resampling/PolyphaseHalfbandOversampler.h"
#include "engine/parameters/ParameterInfo.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// What the kernel saw. The counts start at zero and the lists empty, so a Probe that comes back
// with samples == 0 shows that the kernel was not called.
struct Probe
{
    std::uint32_t count = 0;
    std::uint32_t samples = 0;
    // For comparing addresses only: where the work buffers came from the arena, that memory has
    // been given back by the time runProbe returns.
    std::vector<float*> pointers;
    std::vector<std::vector<float>> seen;
};

// Runs one frame with a kernel that records its arguments and then scales the work buffers. A gain
// of 0 is the marker for untouched data: a channel that still holds its old samples afterwards
// cannot have been through the kernel.
template <class Sampler>
Probe runProbe(ScratchArena& arena, OversamplerChannels<Sampler>& samplers, std::vector<std::vector<float>>& buffers,
               std::uint32_t frames, int n, float gain = 1.0f)
{
    std::vector<float*> channels;
    for (auto& b : buffers)
        channels.push_back(b.data());
    Probe probe;
    runOversampled(arena, samplers, channels.data(), static_cast<std::uint32_t>(channels.size()), frames, n,
                   [&](float** work, std::uint32_t count, std::uint32_t samples)
                   {
                       probe.count = count;
                       probe.samples = samples;
                       for (std::uint32_t c = 0; c < count; ++c)
                       {
                           probe.pointers.push_back(work[c]);
                           // The copy has to come before the gain loop, so that seen holds the
                           // upsampled input and not the kernel's own result.
                           probe.seen.emplace_back(work[c], work[c] + samples);
                           for (std::uint32_t i = 0; i < samples; ++i)
                               work[c][i] *= gain;
                       }
                       // What a kernel takes from the arena goes with the frame's buffers.
                       arena.allocate(4096);
                   });
    return probe;
}

} // namespace

TEST(OversamplingFrame, EachFactorRunsTheKernelOnTwoToTheNTimesTheFrames)
{
    struct Row
    {
        int exponent;       // as set
        std::uint32_t scale; // samples per frame the kernel sees
    };
    // The last two rows lie outside the range of exponents: 9 is held at 4, giving 16 samples per
    // frame, and -3 at 0, giving 1.
    const Row rows[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {9, 16}, {-3, 1}};
    for (const Row& r : rows)
        for (std::uint32_t frames : {1u, 7u, 32u, 512u})
        {
            ScratchArena arena(1 << 16);
            OversamplerChannels<Oversampler> samplers;
            samplers.resize(3);
            samplers.design(oversamplerEdge(48000.0), oversamplerAttenuationDb);
            std::vector<std::vector<float>> buffers(3, std::vector<float>(frames, 0.25f));
            const ScratchArena::Mark before = arena.getMark();
            const Probe p = runProbe(arena, samplers, buffers, frames, oversamplingExponent(r.exponent));
            const ScratchArena::Mark after = arena.getMark();
            EXPECT_EQ(p.count, 3u);
            EXPECT_EQ(p.samples, frames * r.scale) << r.exponent << " " << frames;
            // Comparing two booleans tests both directions: at scale 1 the kernel must get the
            // caller's own pointer, and at a higher scale it must not.
            for (std::uint32_t c = 0; c < p.count; ++c)
                EXPECT_EQ(p.pointers[c] == buffers[c].data(), r.scale == 1) << "in place only without oversampling";
            EXPECT_EQ(after.current, before.current);
            EXPECT_EQ(after.position, before.position) << "the frame leaves the arena where it found it";
        }
}

TEST(OversamplingFrame, TheSameRunsOverThePolyphaseOversampler)
{
    ScratchArena arena(1 << 16);
    OversamplerChannels<PolyphaseHalfbandOversampler> samplers;
    samplers.resize(2);
    std::vector<std::vector<float>> buffers(2, zeqtest::noise(64, 1));
    const ScratchArena::Mark before = arena.getMark();
    // Exponent 3 gives 64 x 8 = 512 samples per channel.
    const Probe p = runProbe(arena, samplers, buffers, 64, 3);
    EXPECT_EQ(p.samples, 512u);
    EXPECT_EQ(p.count, 2u);
    EXPECT_EQ(arena.getMark().position, before.position);
}

TEST(OversamplingFrame, AStateWithFewerOversamplersThanChannelsLeavesTheRestAlone)
{
    ScratchArena arena(1 << 16);
    OversamplerChannels<Oversampler> samplers;
    // One oversampler for three channels, so the kernel's count drops to 1. With gain 0, a kernel
    // that reached channels 1 or 2 would silence their 0.5.
    samplers.resize(1);
    std::vector<std::vector<float>> buffers(3, std::vector<float>(16, 0.5f));
    const Probe p = runProbe(arena, samplers, buffers, 16, 2, 0.0f);
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(buffers[1], std::vector<float>(16, 0.5f));
    EXPECT_EQ(buffers[2], std::vector<float>(16, 0.5f));
}

TEST(OversamplingFrame, AnArenaThatCannotGiveTheBuffersLeavesTheChannelsAsTheyCame)
{
    // Growth::Fixed keeps the arena from making room. At exponent 4 two channels of 64 frames need
    // 2 x 64 x 16 = 2048 samples, far beyond 256.
    ScratchArena arena(256, ScratchArena::Growth::Fixed);
    OversamplerChannels<Oversampler> samplers;
    samplers.resize(2);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(64, 0.5f));
    const ScratchArena::Mark before = arena.getMark();
    const Probe p = runProbe(arena, samplers, buffers, 64, 4, 0.0f);
    EXPECT_EQ(p.samples, 0u) << "the kernel did not run";
    EXPECT_EQ(buffers[0], std::vector<float>(64, 0.5f));
    EXPECT_EQ(arena.getMark().position, before.position);
}

TEST(OversamplingFrame, UpsamplingRejectsTheImageOfAToneNearTheTopOfTheBand)
{
    // 18 kHz at 44.1 kHz: the kernel sees the tone and, at fs x 2^n - 18 kHz, its first image,
    // which the oversampler's 78 dB design keeps over 70 dB down at every factor.
    const float rate = 44100.0f;
    // Cycles per sample at the base rate, about 0.408.
    const double f = 18000.0 / rate;
    const std::uint32_t frames = 4096;
    for (int n = 1; n <= 4; ++n)
    {
        ScratchArena arena(1 << 20);
        OversamplerChannels<Oversampler> samplers;
        samplers.resize(1);
        samplers.design(oversamplerEdge(rate), oversamplerAttenuationDb);
        std::vector<std::vector<float>> buffers{sine(frames, f)};
        const Probe p = runProbe(arena, samplers, buffers, frames, n);
        // Stops here if the kernel never ran, because seen[0] is indexed below.
        ASSERT_EQ(p.seen.size(), 1u);
        const double factor = static_cast<double>(1 << n);
        // Leaves out the first quarter, where the filters are still settling.
        const std::size_t skip = p.seen[0].size() / 4;
        const double tone = amplitudeAt(p.seen[0], f / factor, skip);
        // Frequencies are relative to the raised rate. At x2 the tone sits at 0.408 / 2 = 0.204
        // and the image at 0.592 / 2 = 0.296, which is 26.1 kHz at 88.2 kHz.
        const double image = amplitudeAt(p.seen[0], (1.0 - f) / factor, skip);
        const double rejection = 20.0 * std::log10(image / tone);
        EXPECT_NEAR(tone, 1.0, 0.01) << "x" << (1 << n);
        // -70 dB is an amplitude ratio of about 0.0003.
        EXPECT_LT(rejection, -70.0) << "x" << (1 << n);
        std::printf("oversampling frame x%d: image of an 18 kHz tone at 44.1 kHz %.1f dB\n", 1 << n, rejection);
    }
}

TEST(OversamplingFrame, TheValueTextsAndFlagsOfEveryEffectsOversampling)
{
    registerEffectTypes();
    for (const char* key :
         {"SmoothOverdrive", "GarageFuzz", "StraightFuzz", "Drive", "HarmonicDrive", "SineShaper", "WaveShaper"})
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect(key);
        ASSERT_NE(e, nullptr);
        // Looked up by name, since the loop covers different element types and has no shared id to
        // rely on.
        const unsigned id = e->getParameterIdByName("Oversampling");
        ParameterInfo<int>* info = e->getIntParameterInfo(id);
        ASSERT_NE(info, nullptr) << key;
        const ParameterDescription<int>& d = info->getDescription();
        EXPECT_EQ(d.minimum, 0);
        EXPECT_EQ(d.maximum, 4);
        EXPECT_EQ(d.defaultValue, 0);
        EXPECT_EQ(d.displayOption, 4) << key;
        EXPECT_TRUE(d.isElementLevel()) << key;
        EXPECT_FALSE(d.isModulable()) << key;
        EXPECT_TRUE(d.isSaved()) << key;
        EXPECT_EQ(info->getEnvelope(), nullptr) << key;
        // Indexed by the stored value, which is the exponent and not the factor: 3 reads "8x".
        const char* texts[] = {"None", "2x", "4x", "8x", "16x"};
        for (int v = 0; v <= 4; ++v)
            EXPECT_EQ(d.valueToText(e.get(), v), texts[v]) << key << " " << v;
        // A value below the range reads like 0, in line with the way a negative exponent is held
        // at 0.
        EXPECT_EQ(d.valueToText(e.get(), -1), "None");
        // Applied to the element at once, whatever state renders.
        e->setIntParameter(id, 3);
        EXPECT_EQ(e->getIntParameter(id), 3) << key;
    }
}
