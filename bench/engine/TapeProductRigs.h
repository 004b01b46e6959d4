/*
 * Drives four effect kernels over identical input so that their timings compare. Each rig owns its
 * state, parameter fields, scratch arena and two block-sized buffers, and its constructor prepares
 * the state once. Its second() passes a kernel call to renderSecond, which refills the buffers
 * from the shared noise before each block and lets the kernel work on them in place. State carries
 * over between calls, so repeated seconds continue a running effect, and afterwards the buffers
 * hold only the end of the output.
 */
#pragma once

// The four tape products' kernels at their defaults, each rendering one second of stereo noise
// at 48 kHz in 512-frame blocks, for the benchmarks that set them side by side.

#include "engine/omblix/OmblixKernel.h"
#include "engine/samples/MemorySample.h"
#include "engine/savrin/SavrinKernel.h"
#include "engine/wendrel/WendrelKernel.h"
#include "engine/yelmor/YelmorKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeqbench
{

inline constexpr float rigRate = 48000.0f;
inline constexpr std::uint32_t rigBlock = 512;
inline constexpr std::uint32_t rigFrames = 48000;

// A linear congruential step modulo 2^32, relying on unsigned wraparound. The low bits of such a
// generator repeat quickly (bit 0 merely alternates), so callers shift them away and use the high
// ones.
inline std::uint32_t nextRigState(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// One second of reproducible stereo noise at about -10 dBFS, planar.
inline const std::vector<float>& rigNoise()
{
    // Built once, on the first call, so a rig's warm-up second pays for it rather than a timed
    // one.
    static const std::vector<float> input = []
    {
        std::vector<float> v(2 * rigFrames);
        std::uint32_t state = 12345;
        // The top 24 bits divided by 2^24 give 0 to just under 1, which becomes -0.3 to just under
        // 0.3; a shifted value of 8388608 gives exactly 0.
        for (float& x : v)
            x = 0.6f * (static_cast<float>(nextRigState(state) >> 8) / 16777216.0f - 0.5f);
        return v;
    }();
    return input;
}

// Renders the second block by block through run(n, channels).
template <typename Run> void renderSecond(std::vector<float>& left, std::vector<float>& right, Run&& run)
{
    const std::vector<float>& input = rigNoise();
    float* channels[2] = {left.data(), right.data()};
    // 48000 / 512 is 93.75, so 93 full blocks are followed by one of 384 frames. That last block
    // leaves frames 384 to 511 of the buffers unfilled, still holding what the block before put
    // there.
    for (std::uint32_t done = 0; done < rigFrames; done += rigBlock)
    {
        const std::uint32_t n = std::min(rigBlock, rigFrames - done);
        std::copy_n(input.begin() + done, n, left.begin());
        // The right channel is the second half of the planar noise, starting at index 48000.
        std::copy_n(input.begin() + rigFrames + done, n, right.begin());
        run(n, channels);
    }
}

struct WendrelRig
{
    WendrelRig()
    {
        state.prepareChannels(rigRate, rigBlock, 2);
        transport.positionChanged = 0;
    }
    void second()
    {
        renderSecond(left, right, [&](std::uint32_t n, float* const* c)
                     { zeq::runWendrelKernel(fields, rigRate, transport, arena, state, n, c, 2); });
    }
    zeq::WendrelStateData state;
    zeq::WendrelKernelFields fields;
    zeq::TransportInfo transport;
    zeq::ScratchArena arena{1 << 20};
    // The copy form matters: braces around rigBlock would make a vector of one element with the
    // value 512, not 512 zeros.
    std::vector<float> left = std::vector<float>(rigBlock), right = std::vector<float>(rigBlock);
};

struct OmblixRig
{
    OmblixRig()
    {
        state.prepareChannels(rigRate, 2);
        // The 120 matches the value second() passes for every block; change the two together.
        state.applyHeadTimes(false, 120.0f);
    }
    void second()
    {
        renderSecond(left, right, [&](std::uint32_t n, float* const* c)
                     { zeq::runOmblixBlock(fields, 120.0f, arena, state, n, c, 2); });
    }
    zeq::OmblixStateData state;
    zeq::OmblixKernelFields fields;
    zeq::ScratchArena arena{1 << 20};
    std::vector<float> left = std::vector<float>(rigBlock), right = std::vector<float>(rigBlock);
};

struct YelmorRig
{
    YelmorRig()
    {
        state.prepareChannels(rigRate, rigBlock, 2);
        state.resetChannels();
    }
    void second()
    {
        renderSecond(left, right, [&](std::uint32_t n, float* const* c)
                     { zeq::runYelmorKernel(fields, rigRate, arena, state, n, c, 2); });
    }
    zeq::YelmorStateData state;
    zeq::TapeKernelFields fields;
    zeq::ScratchArena arena{1 << 20};
    std::vector<float> left = std::vector<float>(rigBlock), right = std::vector<float>(rigBlock);
};

// The colour at its defaults with a loaded texture (three seconds of 16-bit stereo hiss at
// 44.1 kHz) and a speaker-sized response (0.18 s of decaying noise at 44.1 kHz).
struct SavrinRig
{
    // The benchmarks cast their integer argument, 0 to 5, straight to this enum, so the order is
    // part of their interface and a new stage needs a wider range there.
    enum Stage
    {
        Everything,
        TextureOff,
        GateOff,
        SpeakerOff,
        TapeOff, // record stage, transport and playback head
        EveryStageOff,
    };

    // Texture and response are loaded whatever the stage, so the variants differ only in the apply
    // switches set at the end.
    explicit SavrinRig(Stage stage)
    {
        state.prepareChannels(rigRate, rigBlock, 2);
        fields.texture = makeTexture();
        state.textureFilter.prepare(2, rigRate);
        fields.speakerPath = zeq::Path("bench");
        state.speakerConvolver.setFormat(rigRate, 2);
        const std::vector<float> h = makeResponse();
        state.speakerConvolver.setImpulseResponse(h.data(), static_cast<std::uint32_t>(h.size()), 44100.0f, true);
        // EveryStageOff passes all four of these tests and Everything passes none, leaving the
        // switches at their defaults.
        if (stage == TextureOff || stage == EveryStageOff)
            state.setApplyTexture(false);
        if (stage == GateOff || stage == EveryStageOff)
            state.setApplyGate(false);
        if (stage == SpeakerOff || stage == EveryStageOff)
            state.setApplySpeaker(false);
        if (stage == TapeOff || stage == EveryStageOff)
        {
            state.setApplyRecordHead(false);
            state.setApplyTransport(false);
            state.setApplyPlayheadFilter(false);
        }
    }

    static const char* name(Stage stage)
    {
        switch (stage)
        {
        case TextureOff:
            return "texture off";
        case GateOff:
            return "gate off";
        case SpeakerOff:
            return "speaker off";
        case TapeOff:
            return "tape stages off";
        case EveryStageOff:
            return "every stage off";
        case Everything:
            break;
        }
        return "defaults";
    }

    static std::unique_ptr<zeq::MemorySample> makeTexture()
    {
        const std::uint32_t length = 3 * 44100;
        zeq::SampleInfo info(0, 2, length, 16, 44100.0f);
        // The loop spans all 132300 frames, so the hiss can go on past its three seconds as
        // second() is called again and again.
        info.playback.loop = zeq::SampleLoop(zeq::SampleLoop::forward, 0, length);
        info.playback.hasLoop = true;
        short* buffer = zeq::allocateFrameBuffer<short>(2, length);
        std::uint32_t state = 777;
        // Writing starts at index 2, one stereo frame in, and ends at 2 * length + 1, so the
        // allocation has to hold more than length frames. The shift keeps 12 bits, 0 to 4095, and
        // the offset centres them to -2048 to 2047, a sixteenth of the 16-bit range.
        for (std::uint32_t i = 0; i < 2 * length; ++i)
            buffer[2 + i] = static_cast<short>(static_cast<std::int32_t>(nextRigState(state) >> 20) - 2048);
        return std::make_unique<zeq::MemorySampleImpl<short>>(info, buffer);
    }

    static std::vector<float> makeResponse()
    {
        // 0.18 s at 44.1 kHz is 7938 samples; by the last one the envelope has fallen to
        // exp(-6.1), about 0.002, so the cut-off is slight.
        std::vector<float> h(7938);
        std::uint32_t state = 99;
        for (std::size_t i = 0; i < h.size(); ++i)
            h[i] = std::exp(-static_cast<float>(i) / 1300.0f) *
                   (static_cast<float>(nextRigState(state) >> 8) / 16777216.0f - 0.5f);
        // A unit impulse replaces the first noise sample and stands above the tail, which stays
        // within 0.5.
        h[0] = 1.0f;
        return h;
    }

    void second()
    {
        renderSecond(left, right, [&](std::uint32_t n, float* const* c)
                     { zeq::runSavrinKernel(fields, rigRate, arena, state, n, c, 2); });
    }

    zeq::SavrinKernelFields fields;
    zeq::SavrinStateData state;
    zeq::ScratchArena arena{1 << 20};
    std::vector<float> left = std::vector<float>(rigBlock), right = std::vector<float>(rigBlock);
};

} // namespace zeqbench
